// The unit pulled out in the middle of a save: it leaves with its unsaved edits, its notes are
// kept, and plugged in again its torn slot is repaired from the copy the unit took before the
// write.
#include <fstream>
#include <sstream>

#include <SDL.h>
#include <gtest/gtest.h>

#include <dsp_device/testing/simulated_unit.hpp>

#include "tests/e2e/driver.hpp"
#include "tests/e2e/fixture.hpp"

namespace e2e {
namespace {

namespace dp = dsp_protocol;
namespace testing = dsp_device::testing;
using quorvane::screen::editor::has_unsaved_changes;

// The same text is typed into the notes dialog and then looked for in the shown notes, the notes
// file and the notes after the repair.
constexpr std::string_view typed_notes = "Measured in the living room";

// A file that does not exist yet reads as empty text, not as an error, so a step can call this
// repeatedly until the notes have been written.
std::string file_text(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A null entry counts as not damaged, which lets a waiting step ask while no unit is listed. Slot
// 1 is at index 0.
bool slot_one_damaged(const quorvane::DeviceEntry* entry) {
    return entry != nullptr && std::holds_alternative<quorvane::screen::editor::SlotState::Damaged>(
                                   entry->slots.at(0).value);
}

using UnplugMidSave = Scenario;

TEST_F(UnplugMidSave, TheUnitLeavesWithItsEditsKeepsItsNotesAndItsTornSlotIsRepaired) {
    auto host = testing::SimulatedHost::create(0.01);
    auto unit = unit_with_profiles(dp::DeviceModel::Ostrel, "E2E");
    // Read before the unit is plugged in, as the baseline for each later comparison. It must hold
    // a value: two empty optionals compare equal, so an unreadable slot could otherwise pass for a
    // restored one.
    const auto original = flash_profile(*unit, 1);
    ASSERT_TRUE(original.has_value());
    host->plug(unit);
    Driver driver(inputs(), host, nullptr);
    // The steps capture host, unit and original by reference, so these must stay in scope until
    // run(driver) has returned.
    driver.script(after_profile_notes_typed(
        std::string(typed_notes),
        {
            {"the notes kept for slot 1 and the dialog closed",
             [](Driver& d) {
                 const auto* entry = first_physical(d.state());
                 return shown_profile_notes(*entry, dp::ProfileId::One) == typed_notes &&
                        d.shown().has("96kHz") && !d.shown().ids.contains("profile-notes-editor");
             },
             [](Driver& d) { d.click_text("96kHz"); }},
            {"the sampling rates", [](Driver& d) { return d.shown().has("192kHz"); },
             [](Driver& d) { d.click_text("192kHz"); }},
            {"slot 1 edited",
             [](Driver& d) {
                 // The rate goes from 96 to 192 kHz so that the save has a change to write, and
                 // one that can be told from the original profile afterwards.
                 const auto* editor = slot_one(first_physical(d.state()));
                 return editor != nullptr && has_unsaved_changes(*editor) &&
                        editor->sampling_rate.current == dp::profile::SamplingRate::Sr192;
             },
             [&](Driver& d) {
                 // The cable comes out after the first 64 KiB of the image.
                 unit->with([](testing::UnitState& s) {
                     // The fault has to be set before the click on "Save Changes", or the write
                     // could start without it. 65536 is 64 * 1024 bytes.
                     s.bulk_fault = testing::BulkFault{false, 65536, testing::Fault::Disconnect};
                 });
                 d.click_text("Save Changes");
             }},
            {"the write broken off",
             [&](Driver&) {
                 // This asks the simulated unit itself, not the application, so the host unplugs
                 // it only once the fault has struck.
                 return unit->with([](testing::UnitState& s) { return s.disconnected; });
             },
             [&](Driver&) { host->unplug(unit); }},
            {"the disconnect toast and the unit gone from the selector",
             [](Driver& d) {
                 return toast_up(d.state(), "Ostrel disconnected") &&
                        first_physical(d.state()) == nullptr &&
                        d.shown().has("Try out a demo device:");
             },
             [](Driver& d) { d.click_id("device-selector-button"); }},
            // The notes are written to the notes file as the unit leaves, by a save of their
            // own: the step waits for the file rather than reading it at once.
            {"the selector lists no connected unit, and its notes are in the notes file",
             [&](Driver& d) {
                 return d.shown().ids.contains("device-selector-menu") &&
                        d.shown().has("Demo Devices") &&
                        file_text(notes_file()).find(typed_notes) != std::string::npos;
             },
             [&](Driver& d) {
                 // The menu is already known to be drawn, as "Demo Devices" was seen in it, so the
                 // missing heading means that no unit is listed.
                 EXPECT_FALSE(d.shown().has("Connected Devices")) << d.shown().all_texts();
                 d.click_id("device-selector-button");
                 EXPECT_TRUE(unit->slot_write_unfinished(1));
                 // Passes if slot 1 cannot be read or reads as another profile; it fails only if
                 // the original is still there whole.
                 EXPECT_FALSE(flash_profile(*unit, 1).has_value() &&
                              flash_profile(*unit, 1) == original);
                 // The flag raised by the fault is cleared before plugging in. It is the same unit
                 // object, so the half-written slot comes back with it.
                 unit->with([](testing::UnitState& s) { s.disconnected = false; });
                 host->plug(unit);
             }},
            {"plugged again: announced, selected, and slot 1 is offered for repair",
             [](Driver& d) {
                 return !d.shown().ids.contains("device-selector-menu") &&
                        toast_up(d.state(), "Ostrel connected") &&
                        slot_one_damaged(first_physical(d.state())) &&
                        d.shown().has(
                            "This profile is damaged, but the device has a backup of it.") &&
                        d.shown().has("Repair and load");
             },
             [](Driver& d) { d.click_text("Repair and load"); }},
            {"slot 1 repaired and loaded as it was before the save, with its notes",
             [&](Driver& d) {
                 const auto* entry = first_physical(d.state());
                 // The editor is tested first, so entry is dereferenced only once slot 1 has
                 // loaded. Equality with the original also shows that the 192 kHz edit did not
                 // return.
                 const auto* editor = slot_one(entry);
                 // The repair's progress has run out too: a busy unit holds the window's close.
                 return editor != nullptr && !entry->normal.progress &&
                        !has_unsaved_changes(*editor) && editor->loaded_profile == original &&
                        shown_profile_notes(*entry, dp::ProfileId::One) == typed_notes &&
                        d.shown().contains("Profile 1 (E2E)") &&
                        d.state().devices.pending_requests.empty();
             }},
        }));
    // The script is played here; the checks below then look at the unit's own flash and counters,
    // independently of what the screen showed.
    const auto failures = run(driver);
    EXPECT_TRUE(failures.empty()) << joined(failures);
    EXPECT_EQ(flash_profile(*unit, 1), original);
    EXPECT_FALSE(unit->slot_write_unfinished(1));
    // Exactly one repair: the slot was restored by the unit's repair, and that was not asked for
    // twice.
    EXPECT_EQ(unit->with([](testing::UnitState& s) { return s.repairs; }), 1);
    EXPECT_TRUE(driver.state().devices.pending_requests.empty());
}

}  // namespace
}  // namespace e2e
