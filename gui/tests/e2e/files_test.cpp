// A profile exported to a file through the File menu and imported into another slot: the
// settings and the notes come with it, and the imported slot saves to the unit's flash.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include <dsp_device/testing/simulated_unit.hpp>
#include <quorvane/screen/editor/conversion.hpp>

#include "tests/e2e/driver.hpp"
#include "tests/e2e/fixture.hpp"

namespace e2e {
namespace {

namespace dp = dsp_protocol;
namespace testing = dsp_device::testing;
using quorvane::screen::editor::has_unsaved_changes;

// Compared with what the notes dialog and the slots show, and searched for in the exported file's
// raw bytes. It holds just letters, spaces and a comma, so it reads the same typed, stored and
// written out.
constexpr std::string_view typed_notes = "Front stack, tuned on site";

using Files = Scenario;

TEST_F(Files, AnExportedProfileImportsIntoSlotTwoWithItsNotes) {
    auto host = testing::SimulatedHost::create(0.01);
    auto unit = unit_with_profiles(dp::DeviceModel::Ostrel, "E2E");
    // Read before the unit is plugged in, so the comparison at the end is with the flash as it was
    // before the application could touch it.
    const auto original = flash_profile(*unit, 1);
    ASSERT_TRUE(original.has_value());
    host->plug(unit);
    // Shared with the driver: the test queues the answers and reads the counts while the
    // application asks for its dialogs through the same object.
    auto dialogs = std::make_shared<ScriptedDialogs>();
    // The name chosen in the save dialog; the export gives it the profile extension.
    const std::filesystem::path chosen = dir.path() / "exported profile";
    // The path the export is expected to write. `chosen` has no extension, so "exported profile"
    // becomes "exported profile.dspprofile", and that full name is what the import is answered
    // with.
    const std::filesystem::path file = dir.path() / "exported profile.dspprofile";
    Driver driver(inputs(), host, dialogs);
    // The helper puts its own steps first: unit loaded, File menu, notes dialog, text typed,
    // "Save" clicked. The first step below therefore waits for the outcome of that "Save", and may
    // dereference first_physical because an earlier step has already found the unit.
    driver.script(after_profile_notes_typed(
        std::string(typed_notes),
        {
            {"the notes kept for slot 1 and the dialog closed",
             [](Driver& d) {
                 return shown_profile_notes(*first_physical(d.state()), dp::ProfileId::One) ==
                            typed_notes &&
                        !d.shown().ids.contains("profile-notes-editor");
             },
             [&](Driver& d) {
                 // Queued before the menu entry is clicked, since the scripted dialog answers at
                 // once from its queue and gives no path when the queue is empty.
                 dialogs->answer_save(chosen);
                 d.click_text("File");
             }},
            {"the File menu again", [](Driver& d) { return d.shown().has("Export Profile..."); },
             [](Driver& d) { d.click_text("Export Profile..."); }},
            {"the file written",
             [&](Driver&) {
                 // The dialog's count goes up before its answer is even handed over, so the file
                 // itself has to be looked at too. On a missing file file_size returns the largest
                 // value, which is above 0; it is `!error`, read after the call, that keeps the
                 // step waiting.
                 std::error_code error;
                 return dialogs->saved() == 1 && std::filesystem::file_size(file, error) > 0 &&
                        !error;
             },
             [](Driver& d) { d.click_id("profile-tab-2"); }},
            {"slot 2 shown",
             [](Driver& d) {
                 return d.shown().contains("Profile 2") &&
                        slot_editor(first_physical(d.state()), dp::ProfileId::Two) != nullptr;
             },
             [&](Driver& d) {
                 dialogs->answer_open(file);
                 d.click_text("File");
             }},
            {"the File menu for slot 2",
             [](Driver& d) { return d.shown().has("Import Profile..."); },
             [](Driver& d) { d.click_text("Import Profile..."); }},
            // An import that brings notes shows them in the notes dialog; they wait, staged, until
            // the slot is saved.
            {"slot 2 holds slot 1's profile, unsaved, with slot 1's notes in the notes dialog",
             [&](Driver& d) {
                 // Each part rules out a half-done import: the dialog was asked once, the editor
                 // differs from the flash, and "E2E" is a name that only slot 1 was given. The
                 // notes are counted from zero, so `at(1)` is slot 2.
                 const auto* entry = first_physical(d.state());
                 const auto* editor = slot_editor(entry, dp::ProfileId::Two);
                 const auto* notes = open_notes_dialog(*entry);
                 return dialogs->opened() == 1 && editor != nullptr &&
                        has_unsaved_changes(*editor) &&
                        quorvane::screen::editor::unchecked_profile_from_editor(*editor)
                                .name.text() == "E2E" &&
                        shown_profile_notes(*entry, dp::ProfileId::Two) == typed_notes &&
                        entry->notes.at(1).staged.has_value() && notes != nullptr &&
                        notes->slot == dp::ProfileId::Two &&
                        notes->content->text() == typed_notes && d.shown().has("Profile 2 Notes");
             },
             [](Driver& d) { d.click_text("Cancel"); }},
            {"the notes dialog closed",
             [](Driver& d) {
                 // "Cancel" closes the dialog without dropping the staged notes: the last step
                 // expects them as the slot's current notes once it is saved.
                 return open_notes_dialog(*first_physical(d.state())) == nullptr &&
                        d.shown().has("Save Changes");
             },
             [](Driver& d) { d.click_text("Save Changes"); }},
            {"slot 2 saved to the unit, its notes now its own",
             [&](Driver& d) {
                 // The flash is read from the unit, not from the application's state. The step
                 // also waits for the progress and the pending requests to clear, so the run
                 // doesn't end in the middle of the save.
                 const auto* entry = first_physical(d.state());
                 const auto* editor = slot_editor(entry, dp::ProfileId::Two);
                 const auto saved = flash_profile(*unit, 2);
                 return editor != nullptr && !has_unsaved_changes(*editor) && saved &&
                        saved->name.text() == "E2E" && !entry->normal.progress &&
                        d.state().devices.pending_requests.empty() &&
                        !entry->notes.at(1).staged.has_value() &&
                        entry->notes.at(1).current.notes == typed_notes;
             }},
        }));
    const auto failures = run(driver);
    EXPECT_TRUE(failures.empty()) << joined(failures);
    const auto slot_two = flash_profile(*unit, 2);
    ASSERT_TRUE(slot_two.has_value());
    // Compares the whole profile, where the step above looked at the name alone; a setting lost on
    // the way through the file shows up here.
    EXPECT_EQ(*slot_two, *original);
    EXPECT_EQ(flash_profile(*unit, 1), original);  // the source slot untouched
    EXPECT_TRUE(driver.state().devices.pending_requests.empty());
    // The notes travelled in the file.
    std::ifstream in(file);
    // Stream buffer iterators keep spaces and line breaks, which `>>` would skip. A file that
    // can't be opened gives an empty text, and the search below then fails.
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_NE(text.find(typed_notes), std::string::npos) << text;
}

// Two exports put two toasts up at the bottom left; the second card lies over "Save Changes"
// once it has slid in, and takes a click aimed there. The click waits for the cards to go, as a
// person waits, and the save then reaches the unit.
TEST_F(Files, ASaveClickedWhereToastsLieWaitsForThemAndSaves) {
    auto host = testing::SimulatedHost::create(0.01);
    auto unit = unit_with_profiles(dp::DeviceModel::Ostrel, "E2E");
    host->plug(unit);
    auto dialogs = std::make_shared<ScriptedDialogs>();
    Driver driver(inputs(), host, dialogs);
    // False while "Save Changes" isn't shown at all, so a step waiting on this needs both the
    // button and something lying over its centre.
    const auto save_covered = [](Driver& d) {
        const auto at = d.shown().centre_of_text("Save Changes");
        return at && d.shown_in(d.state().main_window).covered(*at);
    };
    driver.script({
        {"the unit loaded",
         [](Driver& d) {
             const auto* entry = first_physical(d.state());
             return entry != nullptr && all_slots_loaded(*entry) && d.shown().has("File");
         },
         [&](Driver& d) {
             // Both answers are queued up front and taken in order: the first export gets "first",
             // the second gets "second".
             dialogs->answer_save(dir.path() / "first");
             dialogs->answer_save(dir.path() / "second");
             d.click_text("File");
         }},
        {"the File menu", [](Driver& d) { return d.shown().has("Export Profile..."); },
         [](Driver& d) { d.click_text("Export Profile..."); }},
        {"the first file written", [&](Driver&) { return dialogs->saved() == 1; },
         [](Driver& d) { d.click_text("File"); }},
        {"the File menu again", [](Driver& d) { return d.shown().has("Export Profile..."); },
         [](Driver& d) { d.click_text("Export Profile..."); }},
        {"the second file written", [&](Driver&) { return dialogs->saved() == 2; },
         [](Driver& d) { d.click_text("Right"); }},  // output 1's: the first strip
        {"output 1 fed from both inputs, unsaved, and a toast card over \"Save Changes\"",
         [&](Driver& d) {
             // unit_with_profiles feeds output 1 from the left input, so clicking "Right" adds the
             // second input and gives Both. The step holds on until a card covers the button; a
             // click made earlier could land before there was anything to wait for.
             const auto* editor = slot_one(first_physical(d.state()));
             return editor != nullptr &&
                    editor->outputs[0].source.current == dp::profile::ChannelSource::Both &&
                    has_unsaved_changes(*editor) && save_covered(d);
         },
         [](Driver& d) { d.click_text("Save Changes"); }},
        {"slot 1 saved to the unit once the toasts had gone",
         [&](Driver& d) {
             const auto* entry = first_physical(d.state());
             const auto* editor = slot_one(entry);
             const auto saved = flash_profile(*unit, 1);
             return editor != nullptr && !has_unsaved_changes(*editor) && saved &&
                    saved->outputs[0].source == dp::profile::ChannelSource::Both &&
                    !entry->normal.progress && d.state().devices.pending_requests.empty();
         }},
    });
    const auto failures = run(driver);
    EXPECT_TRUE(failures.empty()) << joined(failures);
    // Shows that the driver did hold an input back. The saved profile alone would look the same
    // had the click met no card.
    EXPECT_GE(driver.held_inputs(), 1);
    const auto saved = flash_profile(*unit, 1);
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(saved->outputs[0].source, dp::profile::ChannelSource::Both);
}

}  // namespace
}  // namespace e2e
