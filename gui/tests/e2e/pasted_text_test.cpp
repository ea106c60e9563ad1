// Ill-formed UTF-8 that another program put on the X clipboard, pasted into a profile's notes,
// then ill-formed text an input method commits: the notes show a replacement character for each
// ill-formed piece, the notes file stays readable at the next start, and a profile exported with
// the notes imports. The test starts an X server of its own: the clipboard is the whole server's.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <SDL.h>
#include <gtest/gtest.h>

#include <dsp_device/testing/simulated_unit.hpp>
#include <quorvane/base/notes_store.hpp>
#include <unicode_text/utf8.hpp>

#include "tests/e2e/driver.hpp"
#include "tests/e2e/fixture.hpp"
#include "window_test.hpp"
#include "x_desktop.hpp"

namespace e2e {
namespace {

namespace dp = dsp_protocol;

// Both starts plug in a unit with this serial, and the final lookup in the store uses it, so all
// three mean the same slots.
constexpr std::string_view serial = "0123456789ABCDEF";
// A stray byte, an overlong slash and a sequence cut short by '('.
constexpr std::string_view pasted = "Pasted \xFF, \xC0\xAF and \xE2\x82( end";
// Four replacement characters: FF begins no sequence, one; C0 is no valid lead byte and AF follows
// none, two; E2 82 is the start of a three-byte sequence, one for the pair, and the '(' that cuts
// it short is kept. In the literals a \x escape takes in every hex digit after it, so the
// character that follows one must not be a hex digit.
constexpr std::string_view pasted_shown = "Pasted \uFFFD, \uFFFD\uFFFD and \uFFFD( end";
// Then an input method commits text with a four-byte sequence cut short.
constexpr std::string_view composed = " \xF0\x9F(";
// The pasted result followed by the committed text: F0 9F, two bytes of a four-byte sequence,
// become one replacement character between the space and the kept '('.
constexpr std::string_view shown = "Pasted \uFFFD, \uFFFD\uFFFD and \uFFFD( end \uFFFD(";

// Text that an input method commits: a text event with no key press before it.
void commit_text(Driver& d, std::string_view text) {
    // The event starts zeroed and the copy leaves at least the last byte of its buffer alone, so
    // the text stays terminated; a text longer than the buffer would be cut. SDL copies the event
    // into its queue, so a local one will do.
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    e.text.windowID = window_test::sdl_window(d.state().main_window).value_or(0);
    text.copy(e.text.text, sizeof(e.text.text) - 1);
    SDL_PushEvent(&e);
}

// Read as binary so that the validity check sees the very bytes on disk. An unreadable file gives
// an empty string, which holds nothing ill-formed, so the script first makes sure that both files
// have content.
std::string file_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

using PastedText = OwnDisplayScenario;

// A first run of the program pastes, commits, saves and exports; a second, on the same home, reads
// the notes back and imports the export into the other slot.
TEST_F(PastedText, IllFormedClipboardTextIsKeptWithReplacementCharacters) {
    std::string why;
    const auto server = desktop_test::XServer::start(1920, 1080, why);
    ASSERT_TRUE(server) << why;
    // Set before any driver is made, so that the program's window opens on this server. The
    // objects go in reverse order: the clipboard's owner ends first, then the variable is
    // restored, then the server stops.
    ScopedEnv display("DISPLAY", server->display().c_str());
    const auto clipboard = desktop_test::SelectionOwner::start(server->display(), "CLIPBOARD",
                                                               std::string(pasted), why);
    ASSERT_TRUE(clipboard) << why;
    // The save dialog is answered with a name that has no extension; the file is expected with the
    // extension added.
    const std::filesystem::path chosen = dir.path() / "pasted";
    const std::filesystem::path exported = dir.path() / "pasted.dspprofile";

    {
        // The block ends the first run, its driver and host included, before the files are read
        // and the program is started again.
        auto host = dsp_device::testing::SimulatedHost::create(0.01);
        host->plug(unit_with_profiles(dp::DeviceModel::Ostrel, "E2E", std::string(serial)));
        auto dialogs = std::make_shared<ScriptedDialogs>();
        Driver driver(inputs(), host, dialogs);
        // The notes begin empty, so after the paste the whole text can be compared with
        // pasted_shown.
        std::vector<Step> steps = with_profile_notes_dialog([](Driver& d) {
            d.click_id("profile-notes-editor");
            d.key(SDLK_v, KMOD_LCTRL);
        });
        steps.insert(steps.end(),
                     {
                         {"the clipboard's text pasted, well-formed",
                          [](Driver& d) {
                              const auto* open = open_notes_dialog(*first_physical(d.state()));
                              return open != nullptr && open->content &&
                                     open->content->text() == pasted_shown;
                          },
                          [](Driver& d) { commit_text(d, composed); }},
                         {"the input method's text committed, well-formed",
                          [](Driver& d) {
                              const auto* open = open_notes_dialog(*first_physical(d.state()));
                              return open != nullptr && open->content &&
                                     open->content->text() == shown;
                          },
                          [](Driver& d) { d.click_text("Save"); }},
                         {"the notes saved in the notes file",
                          [&](Driver& d) {
                              // The piece looked for spans the end of the pasted text and the
                              // start of the committed one, so finding it shows that both reached
                              // the file, with the replacement characters written as plain UTF-8.
                              return shown_profile_notes(*first_physical(d.state()),
                                                         dp::ProfileId::One) == shown &&
                                     file_bytes(notes_file()).find("\uFFFD( end \uFFFD(") !=
                                         std::string::npos;
                          },
                          [&](Driver& d) {
                              // The answer is given before the click that opens the save dialog,
                              // so it is ready when the program asks.
                              dialogs->answer_save(chosen);
                              d.click_text("File");
                          }},
                         {"the File menu again",
                          [](Driver& d) { return d.shown().has("Export Profile..."); },
                          [](Driver& d) { d.click_text("Export Profile..."); }},
                         {"the profile exported",
                          [&](Driver&) {
                              // With an error code the size can be asked before the file exists
                              // without a throw. On failure the size returned is the largest
                              // value, which is above 0, so the error has to be tested as well.
                              std::error_code error;
                              return dialogs->saved() == 1 &&
                                     std::filesystem::file_size(exported, error) > 0 && !error;
                          }},
                     });
        driver.script(std::move(steps));
        const auto failures = run(driver);
        // The second run needs the saved notes and the exported file, so there is no point in
        // going on without them.
        ASSERT_TRUE(failures.empty()) << joined(failures);
    }
    const std::string notes_text = file_bytes(notes_file());
    EXPECT_TRUE(unicode_text::is_valid_utf8(notes_text)) << notes_text;
    EXPECT_TRUE(unicode_text::is_valid_utf8(file_bytes(exported)));

    // The next start reads the notes back, and the exported profile imports into slot 2.
    auto host = dsp_device::testing::SimulatedHost::create(0.01);
    host->plug(unit_with_profiles(dp::DeviceModel::Ostrel, "E2E", std::string(serial)));
    auto dialogs = std::make_shared<ScriptedDialogs>();
    Driver driver(inputs(), host, dialogs);
    driver.exit_at_end = true;  // slot 2 is left with the unsaved import
    driver.script({
        {"started again with the notes",
         [](Driver& d) {
             const auto* entry = first_physical(d.state());
             return entry != nullptr && all_slots_loaded(*entry) &&
                    shown_profile_notes(*entry, dp::ProfileId::One) == shown &&
                    d.shown().ids.contains("profile-tab-2");
         },
         [](Driver& d) { d.click_id("profile-tab-2"); }},
        {"slot 2 shown",
         [](Driver& d) {
             // The import goes into the slot in view, so slot 2's editor has to be there before
             // the File menu is opened.
             return d.shown().contains("Profile 2") &&
                    slot_editor(first_physical(d.state()), dp::ProfileId::Two) != nullptr;
         },
         [&](Driver& d) {
             dialogs->answer_open(exported);
             d.click_text("File");
         }},
        {"the File menu", [](Driver& d) { return d.shown().has("Import Profile..."); },
         [](Driver& d) { d.click_text("Import Profile..."); }},
        {"the profile imported into slot 2 with its notes",
         [&](Driver& d) {
             // No step opens a notes dialog in this run: the import itself brings it up, for slot
             // 2 and with the imported text.
             const auto* entry = first_physical(d.state());
             const auto* notes = open_notes_dialog(*entry);
             return dialogs->opened() == 1 && notes != nullptr &&
                    notes->slot == dp::ProfileId::Two && notes->content->text() == shown &&
                    shown_profile_notes(*entry, dp::ProfileId::Two) == shown;
         }},
    });
    const auto failures = run(driver);
    EXPECT_TRUE(failures.empty()) << joined(failures);
    const auto store = quorvane::notes_store::load_notes_store();
    // Looked for after the load above, so it covers that read of the notes file as well as the
    // second start's.
    EXPECT_FALSE(std::filesystem::exists(notes_file().string() + ".unreadable"));
    const auto kept = store.entries.find(
        quorvane::notes_store::notes_key(*dp::parse_serial_number(serial), dp::ProfileId::One));
    // The iterator is followed on the next line, so a missing entry has to end the test here.
    ASSERT_NE(kept, store.entries.end());
    EXPECT_EQ(kept->second.notes, shown);
}

}  // namespace
}  // namespace e2e
