// A notes file at its size bound: notes typed into the Profile Notes dialog that would take it
// past the bound are refused with a toast, the dialog reopened shows the notes as kept, and the
// file, read again, holds what it held.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include <dsp_device/testing/simulated_unit.hpp>
#include <quorvane/base/background_task.hpp>
#include <quorvane/base/notes_store.hpp>

#include "tests/e2e/driver.hpp"
#include "tests/e2e/fixture.hpp"

namespace e2e {
namespace {

namespace dp = dsp_protocol;
namespace ns = quorvane::notes_store;

std::string file_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Another unit's slots, filled through the store to exactly the bound and saved: the largest
// slot (nine texts of 1,000,000 four-byte characters), then one that tops the file up.
ns::NotesStore fill_to_the_bound() {
    ns::NotesStore store = ns::load_notes_store();
    const auto other = *dp::parse_serial_number("FEDCBA9876543210");
    std::string text;
    for (int i = 0; i < 1'000'000; ++i) {
        text += "\xF0\x9F\x98\x80";
    }
    ns::set_slot_notes(store, other, dp::ProfileId::One, {text, std::vector<std::string>(8, text)});
    ns::Entries with = store.entries;
    with[ns::notes_key(other, dp::ProfileId::Two)] = ns::Entry{"x", {}};
    const std::size_t short_by = ns::max_notes_file_bytes - ns::notes_document_size(with);
    std::string filler(1 + short_by % 4, 'x');
    for (std::size_t i = 0; i < short_by / 4; ++i) {
        filler += "\xF0\x9F\x98\x80";
    }
    ns::set_slot_notes(store, other, dp::ProfileId::Two, {filler, {}});
    std::vector<quorvane::BackgroundTask> saves;
    saves.push_back(ns::notes_save_body(store));
    quorvane::run_to_completion(std::move(saves));
    return store;
}

using NotesBound = Scenario;

TEST_F(NotesBound, NotesThatWouldPassTheFilesBoundAreRefusedAndNothingStoredIsLost) {
    const ns::NotesStore filled = fill_to_the_bound();
    ASSERT_EQ(std::filesystem::file_size(notes_file()), ns::max_notes_file_bytes);
    const std::string before = file_text(notes_file());
    auto host = dsp_device::testing::SimulatedHost::create(0.01);
    host->plug(unit_with_profiles(dp::DeviceModel::Ostrel, "E2E"));
    Driver driver(inputs(), host, nullptr);
    ASSERT_EQ(driver.state().devices.notes.entries, filled.entries);
    constexpr std::string_view typed = "One note too many";
    driver.script(after_profile_notes_typed(
        std::string(typed),
        {
            {"the refusal's toast, the dialog closed",
             [](Driver& d) {
                 return toast_up(d.state(), ns::notes_too_large_text) &&
                        !d.shown().ids.contains("profile-notes-editor");
             },
             [](Driver& d) { d.click_text("File"); }},
            {"the File menu again", [](Driver& d) { return d.shown().has("Profile Notes..."); },
             [](Driver& d) { d.click_text("Profile Notes..."); }},
            // The refused text is not left on show as if kept: the dialog opens on the notes
            // the store keeps for the slot (none).
            {"the notes dialog reopened",
             [](Driver& d) {
                 const auto* open = open_notes_dialog(*first_physical(d.state()));
                 return open != nullptr && open->content &&
                        d.shown().ids.contains("profile-notes-editor");
             },
             [typed](Driver& d) {
                 const auto* open = open_notes_dialog(*first_physical(d.state()));
                 EXPECT_EQ(open->content->text(), "");
                 EXPECT_FALSE(d.shown().has(typed)) << "the refused text is on show";
             }},
        }));
    const auto failures = run(driver);
    EXPECT_TRUE(failures.empty()) << joined(failures);
    EXPECT_EQ(driver.state().devices.notes.entries, filled.entries);
    EXPECT_TRUE(file_text(notes_file()) == before) << "the notes file changed";
    EXPECT_EQ(ns::load_notes_store().entries, filled.entries);
}

}  // namespace
}  // namespace e2e
