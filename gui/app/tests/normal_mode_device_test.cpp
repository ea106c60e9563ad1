// The normal-mode update against the simulated unit behind a real session: one profile write
// and one firmware upgrade from the screen's messages to the unit and back.
#include <map>

#include <gtest/gtest.h>

#include <dsp_device/capability/firmware/bundle.hpp>
#include <dsp_protocol/profile/parse.hpp>

#include "simulated_screen.hpp"

namespace quorvane::screen::normal_mode::test {
namespace {

namespace session = dsp_device::session;
using dsp_device::capability::firmware::FirmwarePhase;
using gui_widget::managed_spin_box::SpinBoxChange;

// The two edits only change the editor, and their results are dropped. The result of SaveChanges
// is the one handed to the unit, so a single write has to carry both the name and the gain.
TEST(NormalModeOnTheSimulatedUnit, AWriteReachesTheUnitAndBecomesTheSlotsBaseline) {
    TestClock clock;
    Screen screen;
    screen.pump();
    // Edits need a loaded editor in the slot, so the test stops here if the first pump did not
    // bring one.
    ASSERT_NE(screen::editor::loaded_editor(screen.entry.slots, ProfileId::One), nullptr);
    (void)send(screen.entry,
               settings_message(ProfileId::One, {ProfileSettingsMessage::NameEdited{"Den"}}));
    (void)send(screen.entry, input_message(ProfileId::One, 0,
                                           {InputCommonMessage::Gain{SpinBoxChange::Value{-60}}}));
    screen.perform(send(screen.entry,
                        settings_message(ProfileId::One, {ProfileSettingsMessage::SaveChanges{}})));
    ASSERT_TRUE(screen.harness.wait_for([&] { return screen.answered(); }));
    screen.pump();

    EXPECT_TRUE(std::holds_alternative<PendingOperation::Idle>(screen.entry.normal.pending.value));
    // Parsed from the bytes the simulated unit holds, not from the editor, so this shows what
    // really arrived.
    const auto written =
        dsp_protocol::profile::parse_profile_image(screen.unit->slot_image(1), DeviceModel::Ostrel);
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(written->name.text(), "Den");
    EXPECT_EQ(written->inputs[0].gain, -60);
    const auto& e = editor(screen.entry, ProfileId::One);
    // Once the write is answered, the written values are the ones the editor compares with, so the
    // same name and gain no longer count as changes.
    EXPECT_FALSE(screen::editor::has_unsaved_changes(e));
    EXPECT_EQ(e.stored_name.text(), "Den");

    // The answer alone leaves the banner open. It closes on a Tick, so the clock has to move
    // before the Tick is sent.
    clock.advance(200ms);
    auto finished = send(screen.entry, {NormalModeMessage::Tick{}});
    EXPECT_FALSE(toast_of(finished));
    EXPECT_FALSE(screen.entry.normal.modal) << "the banner closes once the bar has filled";
    EXPECT_TRUE(screen.harness.every_request_answered_once());
}

TEST(NormalModeOnTheSimulatedUnit, AnUpgradeFollowsTheUnitsPhasesToItsEnd) {
    TestClock clock;
    Screen screen;
    screen.pump();
    auto images = std::make_shared<dsp_device::capability::firmware::FirmwareImages>();
    images->xu316.assign(200'704, 0x5A);
    images->adsp = std::vector<std::uint8_t>(96'016, 0xA5);
    // The entry matches the unit's model and the version requested below, and carries both images,
    // which leads to the combined path.
    const std::vector<dsp_device::capability::firmware::CarriedFirmware> carried{
        {DeviceModel::Ostrel, {1, 10}, images}};
    screen.perform(start_firmware_upgrade(screen.entry, {1, 10}, carried));
    ASSERT_TRUE(screen.entry.normal.progress);
    // The later std::get on the bar would throw if it held another kind, so the kind is settled
    // here.
    ASSERT_TRUE(std::holds_alternative<PhaseBar>(screen.entry.normal.progress->bar))
        << "the combined path reports phases";

    ASSERT_TRUE(screen.harness.wait_for([&] { return screen.answered(); }));
    screen.pump();
    // The answer marks the upgrade as written but leaves the progress in place, so the full bar
    // and its last phase can still be read.
    EXPECT_TRUE(screen.entry.normal.upgrade_written);
    const auto& bar = std::get<PhaseBar>(screen.entry.normal.progress->bar);
    EXPECT_FLOAT_EQ(bar.fraction, 1.0F);
    ASSERT_TRUE(bar.last_phase);
    EXPECT_TRUE(std::holds_alternative<FirmwarePhase::Committed>(bar.last_phase->value));

    (void)send(screen.entry, {NormalModeMessage::Tick{}});
    // The Tick turns the finished progress into a recorded outcome. Unlike the profile write
    // above, no clock step is needed first.
    EXPECT_FALSE(screen.entry.normal.progress);
    ASSERT_TRUE(screen.entry.normal.last_upgrade_outcome);
    EXPECT_TRUE(std::holds_alternative<OperationOutcome::Done>(
        screen.entry.normal.last_upgrade_outcome->value));
    // Clearing the progress does not close the dialog; the upgrade dialog is still the open one.
    EXPECT_TRUE(
        std::holds_alternative<DeviceModal::FirmwareUpgrade>(screen.entry.normal.modal->value));
    EXPECT_TRUE(screen.harness.every_request_answered_once());
}

}  // namespace
}  // namespace quorvane::screen::normal_mode::test
