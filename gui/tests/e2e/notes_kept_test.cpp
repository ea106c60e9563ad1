// Notes typed into an open notes dialog and never saved by its button are kept when the unit is
// unplugged and when the main window closes, for a profile's notes and for an output's; a dialog
// closed with Cancel drops its text.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <SDL.h>
#include <gtest/gtest.h>

#include <dsp_device/testing/simulated_unit.hpp>
#include <quorvane/base/notes_store.hpp>
#include <quorvane/screen/normal_mode/operations.hpp>

#include "tests/e2e/driver.hpp"
#include "tests/e2e/fixture.hpp"

namespace e2e {
namespace {

namespace dp = dsp_protocol;
namespace testing = dsp_device::testing;

// The simulated unit is created with this serial and stored_slot_one parses it for the store's
// key, so both name the same slot. The parse result is used unchecked: the text has to stay a
// serial that parses.
constexpr std::string_view serial = "0123456789ABCDEF";

// A file that cannot be opened reads as an empty string, so a search that expects to find nothing
// proves something only after another check has shown that the file holds notes.
std::string file_text(const std::filesystem::path& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Gives the entry itself for open_notes_editor to work on; the conditions read through
// first_physical instead. Entries whose id is not a physical unit's are passed over, and with no
// unit plugged the result is null.
quorvane::DeviceEntry* physical_entry(Driver& d) {
    for (auto& [id, entry] : d.state().devices.normal_units) {
        if (std::holds_alternative<quorvane::DeviceId::Physical>(id.value)) {
            return &entry;
        }
    }
    return nullptr;
}

// Polled while the unit may still be absent, hence the null test first. "File" has to be on screen
// too, because the step that waits for this clicks it next.
bool loaded(Driver& d) {
    const auto* entry = first_physical(d.state());
    return entry != nullptr && all_slots_loaded(*entry) && d.shown().has("File");
}

// Index 0 is slot 1, and at() throws if it is not there, so callers test loaded() first. A slot
// with no output notes reads as an empty string instead of indexing an empty list.
std::string shown_output_notes(const quorvane::DeviceEntry& entry) {
    const auto& notes = quorvane::screen::editor::shown_notes(entry.notes.at(0));
    return notes.output_notes.empty() ? std::string() : notes.output_notes[0];
}

// Slot 1's stored notes as the next start reads the notes file.
quorvane::notes_store::Entry stored_slot_one() {
    // Loaded afresh on each call, so a condition that polls this sees the file change, whatever
    // the running program holds in memory.
    const auto store = quorvane::notes_store::load_notes_store();
    const auto key =
        quorvane::notes_store::notes_key(*dp::parse_serial_number(serial), dp::ProfileId::One);
    const auto found = store.entries.find(key);
    // No entry for the slot gives an empty one: a condition polled before the save compares
    // unequal and is tried again.
    return found == store.entries.end() ? quorvane::notes_store::Entry{} : found->second;
}

// Output 1 is index 0. The list can be empty when the slot has only profile notes, or no entry
// yet.
std::string stored_output_notes() {
    const auto entry = stored_slot_one();
    return entry.output_notes.empty() ? std::string() : entry.output_notes[0];
}

// The dialog's text as typed, and marked edited.
bool dialog_holds(Driver& d, std::string_view text) {
    const auto* entry = first_physical(d.state());
    // open_notes_dialog takes a reference, so the entry is tested before it is followed; the
    // dialog's content is tested in the same way before its text is read.
    const auto* open = entry != nullptr ? open_notes_dialog(*entry) : nullptr;
    return open != nullptr && open->edited && open->content && open->content->text() == text &&
           d.shown().ids.contains("profile-notes-editor");
}

// Unlike dialog_holds this does not ask for the edited mark, so it fits a dialog just opened: ""
// for a slot without notes, the stored text otherwise.
bool dialog_shows(Driver& d, std::string_view text) {
    const auto* entry = first_physical(d.state());
    const auto* open = entry != nullptr ? open_notes_dialog(*entry) : nullptr;
    return open != nullptr && open->content && open->content->text() == text &&
           d.shown().ids.contains("profile-notes-editor");
}

// The dialog of slot 1's notes opened from the File menu, as a person opens it.
std::vector<Step> open_profile_notes(std::string what) {
    // The last click only asks for the dialog, so the step after these has to wait until it shows.
    // The caller names the first step, which tells one opening from another when a script fails.
    return {
        {std::move(what), loaded, [](Driver& d) { d.click_text("File"); }},
        {"the File menu", [](Driver& d) { return d.shown().has("Profile Notes..."); },
         [](Driver& d) { d.click_text("Profile Notes..."); }},
    };
}

// Output 1's notes dialog: no control of the profile view opens it, so the step calls the
// screen's own opening.
void open_output_notes(Driver& d) {
    // The last argument is the output's index, 0 for output 1. The entry is followed unchecked, so
    // this may only run in a step that comes while the unit is plugged and loaded.
    quorvane::screen::normal_mode::open_notes_editor(*physical_entry(d), dp::ProfileId::One, true,
                                                     0);
}

// The click puts the keyboard focus in the editor before the text is sent. Nothing already there
// is selected, so this is for an empty dialog.
void type_into_dialog(Driver& d, std::string_view text) {
    d.click_id("profile-notes-editor");
    d.type(text);
}

// Keeps the order of the parts and of the steps in each: the two of open_profile_notes followed by
// a list of three give five. Braced lists are copied into their vectors before this moves them
// out, so what a step captures has to be copyable.
std::vector<Step> joined_steps(std::vector<std::vector<Step>> parts) {
    std::vector<Step> out;
    for (auto& part : parts) {
        std::move(part.begin(), part.end(), std::back_inserter(out));
    }
    return out;
}

using NotesKept = Scenario;

// The unit is unplugged three times: with edited profile notes open, after a cancelled edit, and
// with edited output notes open. After each, the script waits for the file to hold the right text,
// plugs the unit in and checks what the program shows.
TEST_F(NotesKept, AnEditedDialogIsKeptWhenItsUnitIsUnpluggedAndACancelledOneIsNot) {
    constexpr std::string_view profile_notes = "Kept through the unplug";
    constexpr std::string_view dropped = "Cancelled, never kept";
    constexpr std::string_view output_notes = "Tweeter, kept as well";
    auto host = testing::SimulatedHost::create(0.01);
    auto unit = unit_with_profiles(dp::DeviceModel::Ostrel, "E2E", std::string(serial));
    host->plug(unit);
    Driver driver(inputs(), host, nullptr);
    // The predicate is captured by value because the returned condition outlives this call. It is
    // asked last, so the notes file is read only once the unit has left both the state and the
    // screen.
    const auto gone_with = [&](auto stored) {
        return [&, stored](Driver& d) {
            return first_physical(d.state()) == nullptr &&
                   d.shown().has("Try out a demo device:") && stored();
        };
    };
    // The same unit object is plugged in again, so its serial, and with it the key of its notes,
    // stays the same.
    const auto unplug = [&](Driver&) { host->unplug(unit); };
    const auto plug = [&](Driver&) { host->plug(unit); };
    driver.script(joined_steps({
        open_profile_notes("the unit loaded"),
        {
            {"the profile notes dialog", [](Driver& d) { return dialog_shows(d, ""); },
             [&](Driver& d) { type_into_dialog(d, profile_notes); }},
            {"the notes typed", [&](Driver& d) { return dialog_holds(d, profile_notes); }, unplug},
            {"the unit gone, the typed notes in the notes file",
             gone_with([&] { return stored_slot_one().notes == profile_notes; }), plug},
        },
        open_profile_notes("plugged again"),
        {
            {"the dialog shows the kept notes",
             [&](Driver& d) {
                 // The dialog's text and the slot's notes outside it are compared separately: the
                 // kept text has to reach both.
                 return dialog_shows(d, profile_notes) &&
                        shown_profile_notes(*first_physical(d.state()), dp::ProfileId::One) ==
                            profile_notes;
             },
             [&](Driver& d) {
                 // Ctrl+A selects the kept notes so that typing replaces them. Without it both
                 // texts would stand in the editor, and dialog_holds, which compares the whole
                 // text, would never be true.
                 d.click_id("profile-notes-editor");
                 d.key(SDLK_a, KMOD_LCTRL);
                 d.type(dropped);
             }},
            {"other notes typed over them", [&](Driver& d) { return dialog_holds(d, dropped); },
             [](Driver& d) { d.click_text("Cancel"); }},
            {"the dialog cancelled",
             [](Driver& d) {
                 // Waits until the dialog has left the state and the screen. Unplugged any sooner,
                 // the unit could still have an edited dialog open, which is the case where text
                 // is kept.
                 const auto* entry = first_physical(d.state());
                 return entry != nullptr && open_notes_dialog(*entry) == nullptr &&
                        !d.shown().ids.contains("profile-notes-editor");
             },
             unplug},
            {"the unit gone, the old notes in the notes file",
             gone_with([&] { return stored_slot_one().notes == profile_notes; }), plug},
            {"plugged again with the old notes",
             [&](Driver& d) {
                 return loaded(d) && shown_profile_notes(*first_physical(d.state()),
                                                         dp::ProfileId::One) == profile_notes;
             },
             open_output_notes},
            {"output 1's notes dialog", [](Driver& d) { return dialog_shows(d, ""); },
             [&](Driver& d) { type_into_dialog(d, output_notes); }},
            {"the output's notes typed", [&](Driver& d) { return dialog_holds(d, output_notes); },
             unplug},
            {"the unit gone, the output's notes in the notes file",
             gone_with([&] { return stored_output_notes() == output_notes; }), plug},
            {"plugged again with the output's notes",
             [&](Driver& d) {
                 return loaded(d) && shown_output_notes(*first_physical(d.state())) == output_notes;
             },
             open_output_notes},
            {"the output's dialog shows them",
             [&](Driver& d) { return dialog_shows(d, output_notes); }},
        },
    }));
    const auto failures = run(driver);
    EXPECT_TRUE(failures.empty()) << joined(failures);
    // Profile and output notes share one entry, so this also shows that saving the output's notes
    // at the last unplug left the profile's in place.
    const auto stored = stored_slot_one();
    EXPECT_EQ(stored.notes, profile_notes) << file_text(notes_file());
    EXPECT_EQ(stored_output_notes(), output_notes);
    // The raw file is searched, so the cancelled text would be found under any slot's key, not
    // only slot 1's.
    EXPECT_EQ(file_text(notes_file()).find(dropped), std::string::npos);
}

// Three starts: the first closes on edited profile notes, the second finds them and closes on
// edited output notes, the third finds those.
TEST_F(NotesKept, AnEditedDialogIsKeptWhenTheMainWindowCloses) {
    constexpr std::string_view profile_notes = "Kept through the close";
    constexpr std::string_view output_notes = "Sub, kept through the close";
    // Each run a start of the program on the same home, with the unit plugged in.
    const auto start = [&](std::vector<Step> steps) {
        // The host, unit and driver are local to one call, so nothing but the files in the home
        // passes from one start to the next.
        auto host = testing::SimulatedHost::create(0.01);
        host->plug(unit_with_profiles(dp::DeviceModel::Ostrel, "E2E", std::string(serial)));
        Driver driver(inputs(), host, nullptr);
        driver.script(std::move(steps));  // the driver then closes the main window
        return run(driver);
    };
    // The last step has no action: the script ends with the dialog open and edited, and closing
    // the window is what has to save it.
    auto failures = start(joined_steps({
        open_profile_notes("the unit loaded"),
        {
            {"the profile notes dialog", [](Driver& d) { return dialog_shows(d, ""); },
             [&](Driver& d) { type_into_dialog(d, profile_notes); }},
            {"the notes typed", [&](Driver& d) { return dialog_holds(d, profile_notes); }},
        },
    }));
    // The next start looks for what this one stored, so the test stops here on a failure.
    ASSERT_TRUE(failures.empty()) << joined(failures);
    EXPECT_EQ(stored_slot_one().notes, profile_notes) << file_text(notes_file());

    // Cancel here closes a dialog whose text was not changed, which must leave the stored notes
    // alone. The output's notes are then typed and again left open for the close.
    failures = start(joined_steps({
        open_profile_notes("started again"),
        {
            {"the dialog shows the kept notes",
             [&](Driver& d) { return dialog_shows(d, profile_notes); },
             [](Driver& d) { d.click_text("Cancel"); }},
            {"the dialog closed",
             [](Driver& d) { return !d.shown().ids.contains("profile-notes-editor"); },
             open_output_notes},
            {"output 1's notes dialog", [](Driver& d) { return dialog_shows(d, ""); },
             [&](Driver& d) { type_into_dialog(d, output_notes); }},
            {"the output's notes typed", [&](Driver& d) { return dialog_holds(d, output_notes); }},
        },
    }));
    ASSERT_TRUE(failures.empty()) << joined(failures);
    EXPECT_EQ(stored_output_notes(), output_notes) << file_text(notes_file());

    failures = start({
        {"started again with the output's notes",
         [&](Driver& d) {
             return loaded(d) && shown_output_notes(*first_physical(d.state())) == output_notes;
         },
         open_output_notes},
        {"the output's dialog shows them",
         [&](Driver& d) { return dialog_shows(d, output_notes); }},
    });
    EXPECT_TRUE(failures.empty()) << joined(failures);
    // The profile's notes have by now outlasted a Cancel, the write of the output's notes into the
    // same entry and two more closes.
    EXPECT_EQ(stored_slot_one().notes, profile_notes);
}

}  // namespace
}  // namespace e2e
