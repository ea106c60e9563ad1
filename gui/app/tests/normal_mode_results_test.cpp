// The normal-mode update's device results: writes and their retry, reloads, settings replies
// and rejections, upgrade phases and the tick that ends an operation; demo units' answers.
#include <gtest/gtest.h>

#include <dsp_device/capability/firmware/bundle.hpp>
#include <quorvane/screen/normal_mode/message.hpp>

#include "log_capture.hpp"
#include "normal_mode_support.hpp"

namespace quorvane::screen::normal_mode::test {
namespace {

using dsp_device::capability::firmware::FirmwarePhase;
using dsp_device::capability::firmware::ImageHalf;
using dsp_device::session::Setting;
using dsp_device::session::SettingKind;

// Replies name the command they answer by kind alone, so a default-made WriteProfile is enough:
// the same kind answers the writes of slots One, Two and Three below.
CommandKind write_kind() {
    return kind_of(Command{Command::WriteProfile{}});
}

// The kind of a Set includes which setting it changes, so it is built from the SettingKind and
// needs no value.
CommandKind set_kind(SettingKind setting) {
    return CommandKind::of<Command::Set>(setting);
}

// A slot name edit, so the slot has something to save.
void rename(DeviceEntry& entry, ProfileId slot, std::string name) {
    (void)send(entry,
               settings_message(slot, {ProfileSettingsMessage::NameEdited{std::move(name)}}));
}

// The returned update carries the write request, while the entry itself moves to Writing and shows
// the SavingProfile dialog. Call rename first, so that the slot differs from what is stored.
NormalModeUpdate save(DeviceEntry& entry, ProfileId slot) {
    return send(entry, settings_message(slot, {ProfileSettingsMessage::SaveChanges{}}));
}

// Walks one save through both of its failures. The first is answered at once by a second write;
// the second leaves the error on screen for a while before a tick ends the operation. With the
// save at 0 ms and the second failure at 50 ms, a tick at 229 ms does nothing and a tick at 230 ms
// shows the toast, so the hold is 180 ms from the second failure.
TEST(NormalModeWrite, AWriteFailingTwiceIsSentTwiceAndToastsOnTheTickAfterItsHold) {
    TestClock clock;
    LogCapture logs;
    DeviceEntry entry = physical_entry();
    rename(entry, ProfileId::One, "Bass");
    auto first = save(entry, ProfileId::One);
    ASSERT_NE(request_of(first), nullptr);
    EXPECT_TRUE(std::holds_alternative<Command::WriteProfile>(request_of(first)->value));
    EXPECT_TRUE(std::holds_alternative<DeviceModal::SavingProfile>(entry.normal.modal->value));

    // The reply carries only an error and a kind. The slot and the profile of the repeated write
    // must therefore come from what the entry kept when it sent the first one, which is why both
    // are compared below.
    auto retry = send(entry, reply({CommandResult::Failed{"the device timed out"}}, write_kind()));
    ASSERT_NE(request_of(retry), nullptr) << "the one automatic retry";
    const auto& again = std::get<Command::WriteProfile>(request_of(retry)->value);
    EXPECT_EQ(again.slot, ProfileId::One);
    EXPECT_EQ(again.profile.name.text(), "Bass");

    clock.advance(50ms);
    auto last = send(entry, reply({CommandResult::Failed{"the device timed out"}}, write_kind()));
    EXPECT_EQ(request_of(last), nullptr) << "no third attempt";
    // The pending operation ends with the reply, but the progress bar and the dialog outlive it
    // until a tick finds the hold over. Code that asks whether the device is busy and code that
    // draws the dialog thus look at different state.
    EXPECT_TRUE(std::holds_alternative<PendingOperation::Idle>(entry.normal.pending.value));

    // These two ticks pin the boundary: 179 ms after the last failure is too early, and 180 ms is
    // already enough.
    clock.advance(179ms);
    EXPECT_FALSE(toast_of(send(entry, {NormalModeMessage::Tick{}})));
    EXPECT_TRUE(entry.normal.progress.has_value());
    clock.advance(1ms);
    EXPECT_EQ(toast_of(send(entry, {NormalModeMessage::Tick{}})),
              "Error: failed to save profile to device");
    EXPECT_FALSE(entry.normal.progress);
    EXPECT_FALSE(entry.normal.modal);

    const auto messages = logs.messages();
    // The count compares whole messages, so the longer retry line is not counted again as the
    // plain failure line. One of each shows that the two failures are logged differently.
    EXPECT_EQ(std::count(messages.begin(), messages.end(), "Failed to save profile; retrying"), 1);
    EXPECT_EQ(std::count(messages.begin(), messages.end(), "Failed to save profile"), 1);
}

// Slot Three is the active one in the entry used here. Writing it must be followed by a reload,
// while writing slot Two must end with the reply to the write.
TEST(NormalModeWrite, OnlyTheActiveSlotsWriteIsFollowedByOneReload) {
    TestClock clock;
    for (const ProfileId slot : {ProfileId::Three, ProfileId::Two}) {
        DeviceEntry entry = physical_entry();
        rename(entry, slot, "Mains");
        ASSERT_NE(request_of(save(entry, slot)), nullptr);
        // The reload request comes back in the same update that takes the write's reply, so no
        // tick is needed between the two commands.
        auto done = send(entry, reply({CommandResult::Done{}}, write_kind()));
        if (slot == ProfileId::Three) {
            ASSERT_NE(request_of(done), nullptr);
            const auto& reload = std::get<Command::ReloadActiveProfile>(request_of(done)->value);
            EXPECT_EQ(reload.slot, ProfileId::Three);
            // Its answer ends the reload; nothing more is sent.
            auto reloaded = send(entry, reply({CommandResult::Done{}}, kind_of(*request_of(done))));
            EXPECT_EQ(request_of(reloaded), nullptr);
        } else {
            EXPECT_EQ(request_of(done), nullptr);
        }
        // Both slots end Idle, but by different paths: slot Two directly after its write, slot
        // Three only after the reload has been answered as well.
        EXPECT_TRUE(std::holds_alternative<PendingOperation::Idle>(entry.normal.pending.value));
        // The written profile is the slot's new baseline.
        EXPECT_FALSE(screen::editor::has_unsaved_changes(editor(entry, slot)));
        EXPECT_EQ(editor(entry, slot).stored_name.text(), "Mains");
    }
}

// A reply is matched to the pending operation by its kind. If any Done were accepted, a late
// answer to a reload or a repair would mark a profile as saved while its write is still under way.
TEST(NormalModeWrite, ADoneOfAnotherKindLeavesThePendingWrite) {
    TestClock clock;
    DeviceEntry entry = physical_entry();
    rename(entry, ProfileId::One, "Sub");
    ASSERT_NE(request_of(save(entry, ProfileId::One)), nullptr);
    (void)send(entry,
               reply({CommandResult::Done{}}, kind_of(Command{Command::ReloadActiveProfile{}})));
    (void)send(entry, reply({CommandResult::Done{}}, kind_of(Command{Command::RepairProfile{}})));
    // The alternative is asserted first because std::get throws when the variant holds another
    // one.
    ASSERT_TRUE(std::holds_alternative<PendingOperation::Writing>(entry.normal.pending.value));
    EXPECT_EQ(std::get<PendingOperation::Writing>(entry.normal.pending.value).slot, ProfileId::One);
}

// A change shows in settings as soon as it is sent, while confirmed_settings keeps what the unit
// last reported. A Backlogged rejection treats the two changes differently: the volume stays at
// 90, but the mute goes back. Both are sent as MasterVolume, so the rejected kind alone cannot
// tell them apart.
TEST(NormalModeSettings, ABusyRejectionKeepsANewVolumeAndRestoresAToggledMute) {
    DeviceEntry entry = physical_entry();
    auto volume = send(entry, {NormalModeMessage::SetVolume{90}});
    ASSERT_NE(request_of(volume), nullptr);
    // One setting carries the mute flag and the volume together, so a volume change also sends the
    // mute state, here false.
    EXPECT_EQ(std::get<Command::Set>(request_of(volume)->value).setting,
              (Setting{Setting::MasterVolume{false, 90}}));
    (void)send(entry, rejected(RejectReason::Backlogged, set_kind(SettingKind::MasterVolume)));
    EXPECT_EQ(entry.normal.settings.master_volume, 90);

    (void)send(entry, {NormalModeMessage::ToggleMute{}});
    EXPECT_TRUE(entry.normal.settings.muted);
    (void)send(entry, rejected(RejectReason::Backlogged, set_kind(SettingKind::MasterVolume)));
    EXPECT_FALSE(entry.normal.settings.muted) << "the toggle went back";
    // Undoing the toggle touches only the mute. The volume stays at the unconfirmed 90 and does
    // not fall back to the confirmed 60.
    EXPECT_EQ(entry.normal.settings.master_volume, 90);

    // Another reason puts both back and says why.
    auto refused =
        send(entry, rejected(RejectReason::NotAccepted, set_kind(SettingKind::MasterVolume)));
    // 60 is the confirmed volume. 90 was shown but never confirmed by a reply, so a rejection that
    // is not about a full queue drops it.
    EXPECT_EQ(entry.normal.settings.master_volume, 60);
    ASSERT_TRUE(refused.action);
    const auto& t = std::get<NormalModeAction::ShowSettingToast>(refused.action->value);
    EXPECT_EQ(t.text, "Error: could not change setting (the device did not accept the value)");
    EXPECT_EQ(t.kind, SettingKind::MasterVolume);
}

TEST(NormalModeSettings, AVolumeDragAgainstAFullQueueEndsAtTheReadBackVolume) {
    // Forty steps; the first sixteen are queued, the rest find the queue full. The queued Sets
    // go out as one batch whose reply carries what the unit read back.
    DeviceEntry entry = physical_entry();
    std::vector<Command> sent;
    for (std::uint8_t step = 1; step <= 40; ++step) {
        // The steps ask for volumes 61 to 100. The sum is computed as int and cast back, and its
        // largest value, 100, fits the byte.
        auto update =
            send(entry, {NormalModeMessage::SetVolume{static_cast<std::uint8_t>(60 + step)}});
        ASSERT_NE(request_of(update), nullptr);
        sent.push_back(*request_of(update));
        // Steps 17 to 40 are rejected one by one while the drag goes on, so each new step has to
        // start from a state that a rejection has just passed through.
        if (step > 16) {
            (void)send(entry,
                       rejected(RejectReason::Backlogged, set_kind(SettingKind::MasterVolume)));
        }
    }
    EXPECT_EQ(entry.normal.settings.master_volume, 100) << "busy rejections keep the new value";
    // The read-back starts as a copy of the confirmed settings, so the volume is the only field in
    // which the replies differ from them.
    dsp_protocol::GlobalSettings read_back = entry.normal.confirmed_settings;
    read_back.master_volume = 76;  // the sixteenth step, as the unit applied it
    // Each queued Set gets a reply, and all sixteen carry the same final read-back. Taking it
    // repeatedly must settle on one value: 60 + 16 = 76, for the shown and the confirmed volume
    // alike, although the drag itself ended at 100.
    for (int i = 0; i < 16; ++i) {
        (void)send(entry, reply({CommandResult::Settings{read_back}},
                                set_kind(SettingKind::MasterVolume)));
    }
    EXPECT_EQ(entry.normal.settings.master_volume, 76);
    EXPECT_EQ(entry.normal.confirmed_settings.master_volume, 76);
}

// The second toggle is sent before the first is answered. It must flip the shown mute, giving true
// and then false; flipping the confirmed one would send true twice.
TEST(NormalModeSettings, TwoMuteTogglesSendTwoChangesAndAVolumeUnmutes) {
    DeviceEntry entry = physical_entry();
    const auto first = send(entry, {NormalModeMessage::ToggleMute{}});
    const auto second = send(entry, {NormalModeMessage::ToggleMute{}});
    EXPECT_EQ(std::get<Command::Set>(request_of(first)->value).setting,
              (Setting{Setting::MasterVolume{true, 60}}));
    EXPECT_EQ(std::get<Command::Set>(request_of(second)->value).setting,
              (Setting{Setting::MasterVolume{false, 60}}));
    (void)send(entry, {NormalModeMessage::ToggleMute{}});
    (void)send(entry, {NormalModeMessage::SetVolume{10}});
    // A new volume clears the shown mute and also the mute_toggled flag that the toggle before it
    // left behind.
    EXPECT_FALSE(entry.normal.settings.muted);
    EXPECT_FALSE(entry.normal.mute_toggled);
}

// What a failure restores depends on the kind that failed. Against a confirmed state of unmuted at
// 60, a failed MasterVolume puts back the mute and the volume, while a failed Mute puts back only
// the mute and leaves the volume at 99.
TEST(NormalModeSettings, AFailedSetPutsItsSettingBack) {
    struct Case {
        SettingKind kind;
        bool muted_back;
        bool volume_back;
    };
    for (const Case c :
         {Case{SettingKind::MasterVolume, true, true}, Case{SettingKind::Mute, true, false}}) {
        DeviceEntry entry = physical_entry();
        // Both values are written straight into settings, without a message, so confirmed_settings
        // still holds the state to return to.
        entry.normal.settings.muted = true;
        entry.normal.settings.master_volume = 99;
        (void)send(entry, reply({CommandResult::Failed{"stalled"}}, set_kind(c.kind)));
        EXPECT_EQ(entry.normal.settings.muted, !c.muted_back);
        EXPECT_EQ(entry.normal.settings.master_volume, c.volume_back ? 60 : 99);
    }
}

// The same SettingsRead message opens and closes the Standby dialog. A dialog that is already open
// wins: the first read arrives over CopyProfile and must not replace it.
TEST(NormalModeSettings, StandbyOpensOnlyOverNoDialogAndClosesOnWaking) {
    DeviceEntry entry = physical_entry();
    dsp_protocol::GlobalSettings asleep = entry.normal.confirmed_settings;
    asleep.in_standby = true;
    (void)send(entry,
               {NormalModeMessage::Screen{{ScreenMessage::OpenCopyProfile{ProfileId::One}}}});
    (void)send(entry, {NormalModeMessage::SettingsRead{asleep}});
    EXPECT_TRUE(std::holds_alternative<DeviceModal::CopyProfile>(entry.normal.modal->value));
    // The same asleep settings are read again once the dialog is gone, and this time Standby
    // opens. It thus depends on the state being reported with no dialog open, not on a change from
    // awake to asleep.
    entry.normal.modal.reset();
    (void)send(entry, {NormalModeMessage::SettingsRead{asleep}});
    EXPECT_TRUE(std::holds_alternative<DeviceModal::Standby>(entry.normal.modal->value));
    asleep.in_standby = false;
    (void)send(entry, {NormalModeMessage::SettingsRead{asleep}});
    EXPECT_FALSE(entry.normal.modal);
}

// For a demo unit the update returns no action. The answer comes out of its task as a message, and
// it takes effect only once that message is sent back into the entry.
TEST(NormalModeDemo, ASetIsConfirmedAndEveryOtherCommandRejectedAsUnsupported) {
    DeviceEntry entry = demo_entry();
    auto volume = send(entry, {NormalModeMessage::SetVolume{42}});
    EXPECT_FALSE(volume.action) << "demo commands never leave the application";
    auto confirmed = first_message(std::move(volume.task));
    ASSERT_TRUE(confirmed);
    const auto& r = std::get<NormalModeMessage::CommandReply>(confirmed->value);
    EXPECT_EQ(std::get<CommandResult::Settings>(r.result.value).settings.master_volume, 42);
    (void)send(entry, *confirmed);
    // The confirmed volume is checked after the task's message has been delivered, which closes
    // the same loop that a real unit's reply would.
    EXPECT_EQ(entry.normal.confirmed_settings.master_volume, 42);

    entry.normal.siggen_drivable = true;  // a build with the arm guard word
    auto generator =
        send(entry, {NormalModeMessage::Screen{{ScreenMessage::OpenSignalGenerator{}}}});
    auto refusal = first_message(std::move(generator.task));
    ASSERT_TRUE(refusal);
    const auto& no = std::get<NormalModeMessage::CommandRejected>(refusal->value);
    EXPECT_EQ(no.reason, RejectReason::Unsupported);
    EXPECT_EQ(command_kind_code(no.kind), 21);
    EXPECT_EQ(dsp_device::session::to_string(no.reason), "not supported by this device");
}

// Phase-driven upgrade bars.
DeviceEntry upgrading_entry(bool with_adsp) {
    // Puts the entry directly into the state of a running upgrade to 1.10, with no command sent,
    // so that a test can feed in phases and replies from there. Without an ADSP image the bar is a
    // single span.
    DeviceEntry entry = physical_entry();
    entry.normal.progress =
        DeviceProgress{DeviceProgress::Kind::FirmwareUpgrade, PhaseBar{.outcome = std::nullopt,
                                                                       .last_phase = std::nullopt,
                                                                       .fraction = 0.0F,
                                                                       .single_span = !with_adsp,
                                                                       .split = true}};
    entry.normal.modal = DeviceModal{DeviceModal::FirmwareUpgrade{}};
    entry.normal.upgrade_target = dsp_protocol::FwVersion{1, 10};
    return entry;
}

// Use this only while a phase bar is up: progress must hold a value, and std::get throws if the
// bar is a TimedBar.
float bar_of(const DeviceEntry& entry) {
    return std::get<PhaseBar>(entry.normal.progress->bar).fraction;
}

NormalModeMessage phase(FirmwarePhase p) {
    return {NormalModeMessage::UpgradePhase{std::move(p)}};
}

// With two images the ADSP half ends at 0.4 and the Xu316 half runs from there to 0.9; the last
// tenth is left for the commit. Halfway through the second half, 50 of 100 gives 0.4 + 0.5 × 0.5 =
// 0.65.
TEST(NormalModeUpgrade, PhasesMoveTheBarForwardOnly) {
    DeviceEntry entry = upgrading_entry(true);
    (void)send(entry, phase({FirmwarePhase::Streaming{ImageHalf::Adsp, 0, 0}}));
    EXPECT_FLOAT_EQ(bar_of(entry), 0.4F) << "total 0 jumps to the span's end";
    (void)send(entry, phase({FirmwarePhase::Preparing{ImageHalf::Adsp}}));
    EXPECT_FLOAT_EQ(bar_of(entry), 0.4F) << "a later Preparing never lowers the bar";
    (void)send(entry, phase({FirmwarePhase::Streaming{ImageHalf::Xu316, 50, 100}}));
    EXPECT_FLOAT_EQ(bar_of(entry), 0.65F);
    (void)send(entry, phase({FirmwarePhase::Committing{ImageHalf::Xu316}}));
    EXPECT_FLOAT_EQ(bar_of(entry), 0.9F);

    // With one image the same phases are scaled differently: 1 of 4 gives 0.25 × 0.9 = 0.225, with
    // no offset for an ADSP half.
    DeviceEntry single = upgrading_entry(false);
    (void)send(single, phase({FirmwarePhase::Streaming{ImageHalf::Xu316, 1, 4}}));
    EXPECT_FLOAT_EQ(bar_of(single), 0.225F) << "one image spans 0 to 0.9";
}

// An upgrade ends in three steps: the last phase moves the bar, the command's reply records the
// result, and the next tick clears the progress. Unlike the failed profile write, no hold is
// waited out before that tick.
TEST(NormalModeUpgrade, AnUpgradeEndsCommittedOrFailed) {
    DeviceEntry committed = upgrading_entry(true);
    (void)send(committed, phase({FirmwarePhase::Committed{}}));
    EXPECT_FLOAT_EQ(bar_of(committed), 1.0F);
    (void)send(committed,
               reply({CommandResult::UpgradeWritten{
                         dsp_device::capability::firmware::UpgradeOutcome::RestartsItself}},
                     kind_of(Command{Command::UpgradeFirmware{}})));
    EXPECT_TRUE(committed.normal.upgrade_written);
    auto done = send(committed, {NormalModeMessage::Tick{}});
    EXPECT_FALSE(done.action);
    EXPECT_FALSE(committed.normal.progress);
    // The outcome is kept apart from the progress, because the tick clears the progress while the
    // dialog stays open and still needs the result.
    ASSERT_TRUE(committed.normal.last_upgrade_outcome);
    EXPECT_TRUE(std::holds_alternative<OperationOutcome::Done>(
        committed.normal.last_upgrade_outcome->value));
    EXPECT_TRUE(committed.normal.modal) << "the dialog shows the outcome";

    struct Case {
        std::string error;
        std::string toast;
    };
    // A plain error gets advice added about the previous firmware and a retry. An error that
    // already says what to do is shown as it is, so the user never reads two sets of instructions.
    for (const Case& c :
         {Case{"the image did not verify",
               "Error: firmware upgrade failed: the image did not verify. The DSP is still running "
               "its previous firmware: keep it powered and retry the upgrade."},
          Case{"Power cycle, then RETRY",
               "Error: firmware upgrade failed: Power cycle, then RETRY"}}) {
        DeviceEntry failing = upgrading_entry(true);
        (void)send(failing, phase({FirmwarePhase::Failed{3}}));
        (void)send(failing, reply({CommandResult::Failed{c.error}},
                                  kind_of(Command{Command::UpgradeFirmware{}})));
        auto ended = send(failing, {NormalModeMessage::Tick{}});
        EXPECT_EQ(toast_of(ended), c.toast);
        // A failure closes the dialog and forgets the target version, whereas a committed upgrade
        // leaves its dialog open.
        EXPECT_FALSE(failing.normal.modal);
        EXPECT_FALSE(failing.normal.upgrade_target);
    }
}

// This refusal is not handled as a failure. The progress goes away with the reply itself, without
// a tick, and the target 1.10 moves to held_upgrade so that it is not lost while the rebase is
// dealt with.
TEST(NormalModeUpgrade, ARebasePendingRefusalHoldsTheUpgradeAndOffersTheRebase) {
    DeviceEntry entry = upgrading_entry(true);
    (void)send(entry, reply({CommandResult::RebasePending{"pending"}},
                            kind_of(Command{Command::UpgradeFirmware{}})));
    EXPECT_FALSE(entry.normal.progress);
    EXPECT_EQ(entry.normal.held_upgrade, (dsp_protocol::FwVersion{1, 10}));
    EXPECT_TRUE(entry.normal.retry_offered);
    const auto& notice = std::get<DeviceModal::FirmwareProgress>(entry.normal.modal->value).notice;
    EXPECT_EQ(notice.kind, ResetRequired::Kind::RebaseInterrupted);
    EXPECT_FALSE(notice.flag) << "no rebase image is known";
}

}  // namespace
}  // namespace quorvane::screen::normal_mode::test
