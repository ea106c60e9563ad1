/*
 * Drives the recovery screen by hand: a state is built from a unit description and a crafted flash
 * image, messages go through recovery_mode_update, and the returned action or task is checked
 * along with the changed state. No command reaches a device; a test takes the request from the
 * update and answers with a reply naming the command's kind. Factory reset and reflash move on
 * when a tick arrives at least 180 ms after a step ended, so those tests advance a clock of their
 * own between messages. The info and view tests compare texts without drawing anything.
 */
#include <chrono>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <gui_widget/clock.hpp>
#include <quorvane/screen/recovery_mode/info.hpp>
#include <quorvane/screen/recovery_mode/update.hpp>
#include <quorvane/screen/recovery_mode/view.hpp>

#include "recovery_fixture.hpp"

namespace quorvane::screen::recovery_mode {
namespace {

namespace dp = dsp_protocol;
namespace profile = dsp_protocol::profile;
namespace firmware = dsp_device::capability::firmware;
using dsp_device::session::Command;
using dsp_device::session::kind_of;
using Kind = ResetRequired::Kind;
using testing::dialog_control;
using testing::Flash;
using namespace std::chrono_literals;

// The test's own clock: `now()` of the update and views.
struct TestClock {
    // Must be declared before scoped, whose function reads it: members are initialised in the
    // order of declaration.
    ui::Instant at = ui::Instant{} + 1000s;
    // Replaces the clock for as long as this object lives. The function holds a pointer to this
    // object, so a copy would go on reading the original's time; the tests keep one local clock
    // and do not copy it.
    gui_widget::ScopedTestClock scoped{[this] { return at; }};
    void advance(std::chrono::nanoseconds d) { at += d; }
};

// Builds a state as it is right after connecting. The defaults give a flash with no usable slots
// or settings and no rebase image, so a test passes just what it cares about.
RecoveryMode make_state(const dsp_device::session::UnitDescription& unit, const Flash& flash = {},
                        const RebaseImageSource& rebase = testing::no_rebase_images()) {
    return RecoveryMode::create(unit.serial_number, unit, flash.shared(), std::nullopt, rebase);
}

// Gives the notice when the firmware dialog is open. No dialog and some other dialog both give
// nothing, so a test that needs to tell them apart looks at state.modal itself.
std::optional<ResetRequired> notice(const RecoveryMode& state) {
    if (!state.modal) {
        return std::nullopt;
    }
    if (const auto* p = std::get_if<RecoveryModal::FirmwareProgress>(&state.modal->value)) {
        return p->notice;
    }
    return std::nullopt;
}

// The pointer leads into the update it was given and is valid as long as that update lives. Null
// covers both no action and an action that is not a request.
const Command* request_of(const RecoveryUpdate& update) {
    if (!update.action) {
        return nullptr;
    }
    const auto* r = std::get_if<AppAction::Request>(&update.action->value);
    return r ? &r->command : nullptr;
}

// Returns a copy of the text, so unlike request_of it can be used freely on a temporary update.
std::optional<std::string> toast_of(const RecoveryUpdate& update) {
    if (!update.action) {
        return std::nullopt;
    }
    const auto* t = std::get_if<AppAction::Toast>(&update.action->value);
    return t ? std::optional<std::string>(t->text) : std::nullopt;
}

template <class C>
dsp_device::session::CommandKind kind() {
    // WriteProfile is given a profile and a slot, the other commands are built empty. The values
    // do not matter, because only the kind is taken. The if constexpr keeps C{} from being
    // compiled for WriteProfile.
    if constexpr (std::is_same_v<C, Command::WriteProfile>) {
        return kind_of(
            Command{C{profile::blank_profile(dp::DeviceModel::Ostrel), dp::ProfileId::One}});
    } else {
        return kind_of(Command{C{}});
    }
}

// A reply carries the kind of the command it answers. The update matches that against the running
// operation, so a wrong kind here would make a test's reply be ignored.
RecoveryMessage reply(ReplyOutcome outcome, dsp_device::session::CommandKind k) {
    return {RecoveryMessage::Reply{std::move(outcome), k}};
}

firmware::FirmwareUpgradeStatus status(firmware::UpgradeState state, dp::FirmwareImageKind kind,
                                       std::uint8_t reason, bool pending = false) {
    firmware::FirmwareUpgradeStatus s;
    s.state = state;
    s.kind = kind;
    s.reason = reason;
    s.rebase_pending = pending;
    return s;
}

// Offers a 4096 byte image for one sector alone, 0x33000. A unit without that sector in its
// fingerprint therefore gets no image, and the retry is not offered.
RebaseImageSource carried_rebase() {
    return [](dp::DeviceModel, std::uint32_t sector) -> std::optional<RebaseImage> {
        if (sector != 0x33000) {
            return std::nullopt;
        }
        RebaseImage image;
        image.data = std::make_shared<const std::vector<std::uint8_t>>(4096, 0x5A);
        image.len = 4096;
        image.first_user_sector = sector;
        return image;
    };
}

TEST(RecoveryModeCreate, NoticeAndRebaseFlagFromTheConnectInformation) {
    // Restart pending with no status: kind 3 when the firmware restarts itself, else kind 0.
    auto unit = testing::recovery_unit(dp::DeviceModel::Ostrel, {1, 10});
    unit.restart_required = true;
    ASSERT_TRUE(unit.capabilities.restarts_after_upgrade);
    EXPECT_EQ(notice(make_state(unit)), (ResetRequired{Kind::UpgradeInterrupted, false}));
    unit = testing::recovery_unit(dp::DeviceModel::Ostrel, {1, 4});
    unit.restart_required = true;
    ASSERT_FALSE(unit.capabilities.restarts_after_upgrade);
    EXPECT_EQ(notice(make_state(unit)), (ResetRequired{Kind::RestartPending, false}));
    unit.restart_required = false;
    EXPECT_FALSE(make_state(unit).modal.has_value());

    // One row gives the reported status and whether the unit names its first user sector, then the
    // expected pending flag and notice. The notice's second value says whether a retry can be
    // offered.
    struct Case {
        firmware::FirmwareUpgradeStatus status;
        bool sector;
        bool pending;
        std::optional<ResetRequired> notice;
    };
    using dp::FirmwareImageKind;
    using firmware::UpgradeState;
    const Case cases[] = {
        // An interrupted rebase: reason 8 stays pending, reason 9 does not.
        {status(UpgradeState::Failed, FirmwareImageKind::Rebase, 8), true, true,
         ResetRequired{Kind::RebaseInterrupted, true}},
        {status(UpgradeState::Failed, FirmwareImageKind::Rebase, 9), true, false,
         ResetRequired{Kind::UpgradeNeeded, false}},
        // Without a first user sector no image is looked up, so no retry.
        {status(UpgradeState::Failed, FirmwareImageKind::Rebase, 8), false, true,
         ResetRequired{Kind::RebaseInterrupted, false}},
        // Bit 4 makes it pending whatever the state.
        {status(UpgradeState::Idle, FirmwareImageKind::Upgrade, 0, true), true, true,
         ResetRequired{Kind::RebaseInterrupted, true}},
        {status(UpgradeState::Idle, FirmwareImageKind::Upgrade, 0), true, false, std::nullopt},
    };
    for (const Case& c : cases) {
        auto u = testing::recovery_unit();
        u.upgrade_status = c.status;
        if (c.sector) {
            // The third value is the sector used to look up the image. The image is loaded
            // whenever the sector is known, even when no rebase is pending, as the last row shows.
            u.factory_fingerprint = dp::FactoryFingerprint{1, 2, 0x33000};
        }
        const RecoveryMode state = make_state(u, {}, carried_rebase());
        EXPECT_EQ(state.rebase_pending, c.pending);
        EXPECT_EQ(notice(state), c.notice);
        EXPECT_EQ(state.rebase_image.has_value(), c.sector);
        // Creating the state may show a notice but must not start anything; the user has to ask
        // for it.
        EXPECT_FALSE(state.operation.has_value());
        EXPECT_FALSE(state.animation.has_value());
    }
}

TEST(RecoveryModeInfo, SlotTextsFromCraftedFlash) {
    profile::Profile custom = profile::blank_profile(dp::DeviceModel::Ostrel);
    custom.name = *profile::ProfileName::from_text("Custom");
    Flash flash;
    // The four slots cover the four texts in order: the untouched blank profile, a renamed one, a
    // torn one that the backup can restore, and one that is complete but cannot be parsed.
    flash.slot(1, profile::blank_profile(dp::DeviceModel::Ostrel))
        .slot(2, custom)
        .slot(3, custom, 0xFF)  // torn: the backup holds it
        .backup_of(3, custom)
        .slot(4, custom)
        .byte(dp::flash_slot_offset(4) + 1, 0x02);  // written, but does not parse
    const RecoveryMode state = make_state(testing::recovery_unit(), flash);
    const std::vector<std::string> expected{
        "Valid (Factory default)", "Valid (Customised)",
        "Damaged - your device will repair it from its backup (about 45 seconds)",
        "Not readable by this version of Quorvane - it may be damaged, or saved by a newer "
        "version"};
    const auto rows = profile_rows(state);
    ASSERT_EQ(rows.size(), 4U);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(rows[i].label, fmt::format("Profile {}:", i + 1));
        EXPECT_EQ(rows[i].value, expected[i]);
    }
    // An erased slot with no backup.
    const auto empty = profile_rows(make_state(testing::recovery_unit()));
    EXPECT_EQ(empty[0].value, "Empty or damaged - your device has no backup of it");
    // A slot whose check says empty (255) reads empty even when its region looks written.
    RecoveryMode held = make_state(testing::recovery_unit(), flash);
    // Replacing the stored check is enough to change the row, so the text follows the state and
    // flash is not examined again.
    held.slot_checks[1] = SlotCheck{SlotCheck::Empty{}};
    EXPECT_EQ(profile_rows(held)[1].value, "Empty or damaged - your device has no backup of it");
}

TEST(RecoveryModeInfo, HardwareAndBootRows) {
    Flash flash;
    // A value outside the known ones is shown with its number, here as "Invalid (2)". Once the
    // byte at 0x3FFFF is 0xFF, the same row reads "Unknown" instead.
    flash.settings_page(0, 12, 1, 0, 0, 12, 3, 10, 2, 2);
    RecoveryMode state = make_state(testing::recovery_unit(), flash);
    EXPECT_EQ(hardware_rows(state), (std::vector<InfoRow>{{"Model:", "Ostrel"},
                                                          {"Serial number:", "0123-4567-89AB-CDEF"},
                                                          {"Encoder version:", "Invalid (2)"},
                                                          {"DSP feedback:", "Unknown"}}));
    flash.byte(0x3FFFF, 0xFF);
    state = make_state(testing::recovery_unit(), flash);
    EXPECT_EQ(hardware_rows(state)[2].value, "Unknown");
    EXPECT_EQ(hardware_rows(state)[3].value, "Unknown");
    EXPECT_EQ(firmware_version_text({1, 4}), "v1.4");
    auto boot = testing::boot_metadata();
    // An unreadable page changes the metadata row alone; the two version rows still show their own
    // version and CRC result.
    boot.page_state = dp::BootPageState::Unreadable;
    const auto rows = adsp_boot_rows(boot);
    EXPECT_EQ(rows[0].value, "2");
    EXPECT_EQ(rows[1], (InfoRow{"Boot metadata:",
                                "unreadable (the page's two verification reads disagreed)", true}));
    EXPECT_EQ(rows[2].value, "v2.3   (CRC not valid)");
    EXPECT_EQ(rows[3].value, "v2.4   (CRC valid)");
}

TEST(RecoveryModeInfo, SettingsCardBySource) {
    Flash flash;
    // This page passes its checks, so there is no note. Values out of range keep their raw number,
    // as in "Invalid (4)", and the volume counts half decibels down, so 40 reads as -20.0dB.
    flash.settings_page(0, 40, 3, 3, 1, 4, 0, 9);
    RecoveryMode state = make_state(testing::recovery_unit(), flash);
    SettingsCard card = settings_card(state);
    EXPECT_FALSE(card.note);
    std::vector<std::string> values;
    for (const auto& r : card.rows) {
        values.push_back(r.value);
    }
    EXPECT_EQ(values, (std::vector<std::string>{"Invalid (4)", "Never", "Fixed", "2.45/4.9V",
                                                "-20.0dB", "Profile 3", "Invalid (3)"}));
    EXPECT_EQ(card.rows[2].label, "Volume mode");
    // A held record with its flag byte set shows -0.0dB whatever the volume.
    dp::GlobalSettings held;
    held.mute = true;
    held.master_volume = 40;
    // From here the held record is the source and the page in flash is no longer shown.
    state.settings = held;
    EXPECT_EQ(settings_card(state).rows[4].value, "-0.0dB");
    // Unfinished: the note and the rows; an unreadable page: the note only.
    Flash unfinished;
    // The last argument leaves the page without its finished mark. Its contents are still
    // readable, so all seven rows stay under the note.
    unfinished.settings_page(0, 12, 1, 0, 0, 12, 3, 10, 1, 1, false).byte(0x3FFFF, 1);
    card = settings_card(make_state(testing::recovery_unit(), unfinished));
    ASSERT_TRUE(card.note);
    EXPECT_TRUE(card.note->starts_with("These settings were never marked as finished"));
    EXPECT_EQ(card.rows.size(), 7U);
    card = settings_card(make_state(testing::recovery_unit()));
    ASSERT_TRUE(card.note);
    EXPECT_TRUE(card.note->starts_with("These settings could not be read, and there is no backup"));
    EXPECT_TRUE(card.rows.empty());
}

// The last two items are joined by "and" with no comma before it. One item stands alone, and an
// empty list gives an empty text.
TEST(RecoveryModeInfo, JoinWithAnd) {
    const std::vector<std::string> three{"a", "b", "c"};
    EXPECT_EQ(join_with_and(three), "a, b and c");
    EXPECT_EQ(join_with_and(std::span(three).first(2)), "a and b");
    EXPECT_EQ(join_with_and(std::span(three).first(1)), "a");
    EXPECT_EQ(join_with_and({}), "");
}

TEST(RecoveryModeUpdate, FactoryResetRunsFiveStepsEachAfterTheEase) {
    // The clock is created before the state, so that every time the update reads comes from the
    // test.
    TestClock clock;
    RecoveryMode state = make_state(testing::recovery_unit());
    bool dialog = false;
    static_cast<void>(recovery_mode_update(state, {RecoveryMessage::OpenFactoryReset{}}, dialog));
    // Control 0 is "Reset". It starts the first of five steps, the settings restore, which is
    // followed by one write for each of the four profiles.
    auto first =
        recovery_mode_update(state, dialog_control<RecoveryModal::FactoryReset>(0), dialog);
    ASSERT_NE(request_of(first), nullptr);
    EXPECT_TRUE(std::holds_alternative<Command::RestoreDefaultSettings>(request_of(first)->value));
    EXPECT_TRUE(state.animation.has_value());
    // A second "Reset" while it runs starts nothing.
    EXPECT_EQ(request_of(recovery_mode_update(state, dialog_control<RecoveryModal::FactoryReset>(0),
                                              dialog)),
              nullptr);

    // The reply ends the first step but sends nothing itself. The next command waits for the bar
    // to ease to full and for a tick.
    static_cast<void>(recovery_mode_update(
        state, reply({ReplyOutcome::Settings{}}, kind<Command::RestoreDefaultSettings>()), dialog));
    for (std::uint8_t slot = 1; slot <= 4; ++slot) {
        // One nanosecond short of the 180 ms hold the tick must send nothing, and at exactly 180
        // ms it sends the next write. Each write carries the blank profile for the slot matching
        // the step.
        clock.advance(179'999'999ns);
        EXPECT_EQ(request_of(recovery_mode_update(state, {RecoveryMessage::Tick{}}, dialog)),
                  nullptr);
        clock.advance(1ns);
        auto next = recovery_mode_update(state, {RecoveryMessage::Tick{}}, dialog);
        ASSERT_NE(request_of(next), nullptr) << int{slot};
        const auto& write = std::get<Command::WriteProfile>(request_of(next)->value);
        EXPECT_EQ(write.slot, static_cast<dp::ProfileId>(slot));
        EXPECT_EQ(write.profile, profile::blank_profile(dp::DeviceModel::Ostrel));
        // The time a write takes, far below the stored 1525 ms. Blending it in once gives 0.7 *
        // 1525 + 0.3 * 300 = 1157.5 ms, so the learned duration checked at the end must have
        // dropped.
        clock.advance(300ms);
        static_cast<void>(recovery_mode_update(
            state, reply({ReplyOutcome::Done{}}, kind<Command::WriteProfile>()), dialog));
    }
    // The last step has its hold too: the toast appears and the dialog closes on the tick after
    // it, not on the final reply.
    clock.advance(180ms);
    auto done = recovery_mode_update(state, {RecoveryMessage::Tick{}}, dialog);
    EXPECT_EQ(toast_of(done),
              "Factory reset complete - settings and all four profiles are back to their defaults");
    EXPECT_FALSE(state.operation);
    EXPECT_FALSE(state.modal);
    EXPECT_FALSE(state.animation);
    // The state now holds the blank profiles and a valid check for all four slots, taken from what
    // was written and not from the flash image, which has not changed.
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(state.slot_profiles[i], profile::blank_profile(dp::DeviceModel::Ostrel));
        EXPECT_EQ(state.slot_checks[i], SlotCheck{SlotCheck::Valid{true}});
    }
    // The measured writes (about 300 ms) were learnt.
    EXPECT_LT(state.phase_durations.of(PhaseKind::ProfileWrite),
              PhaseDurations{}.of(PhaseKind::ProfileWrite));
}

// Runs a factory reset until step `step` fails with `error`; gives the dialog's closing text.
std::optional<std::string> reset_failing_at(std::size_t step, const std::string& error) {
    TestClock clock;
    RecoveryMode state = make_state(testing::recovery_unit());
    bool dialog = false;
    static_cast<void>(recovery_mode_update(state, {RecoveryMessage::OpenFactoryReset{}}, dialog));
    static_cast<void>(
        recovery_mode_update(state, dialog_control<RecoveryModal::FactoryReset>(0), dialog));
    // Completes the steps before the failing one. 200 ms is more than the 180 ms hold, so one tick
    // is enough to send the next command. Step 0 is the settings restore, and each later step
    // writes the profile of the same number.
    for (std::size_t s = 0; s < step; ++s) {
        const auto k =
            s == 0 ? kind<Command::RestoreDefaultSettings>() : kind<Command::WriteProfile>();
        static_cast<void>(recovery_mode_update(state, reply({ReplyOutcome::Done{}}, k), dialog));
        clock.advance(200ms);
        static_cast<void>(recovery_mode_update(state, {RecoveryMessage::Tick{}}, dialog));
    }
    const auto k =
        step == 0 ? kind<Command::RestoreDefaultSettings>() : kind<Command::WriteProfile>();
    static_cast<void>(recovery_mode_update(state, reply({ReplyOutcome::Failed{error}}, k), dialog));
    clock.advance(200ms);
    static_cast<void>(recovery_mode_update(state, {RecoveryMessage::Tick{}}, dialog));
    // After a failure the operation is gone but the dialog stays open, as it holds the text to
    // show. std::get throws if some other dialog is open.
    EXPECT_FALSE(state.operation);
    const auto& d = std::get<RecoveryModal::FactoryReset>(state.modal->value);
    return d.outcome;
}

TEST(RecoveryModeUpdate, FactoryResetFailureTexts) {
    // A declined settings restore has its own explanation, recognised by the error text. Any other
    // error in the first step is quoted as it stands. Both say that nothing has changed, since no
    // profile has been written yet.
    EXPECT_EQ(reset_failing_at(0, "the device declined the settings restore"),
              "Your device would not restore its settings.\n\nIt accepted the request and then "
              "ignored it, which is what a device does while it is waiting to be restarted, while "
              "it is in standby, or when it cannot vouch for its stored settings.\n\nTurn the "
              "device off and on again, then run the factory reset once more. Nothing has been "
              "changed.");
    EXPECT_EQ(reset_failing_at(0, "timed out"),
              "Your device's settings could not be restored.\n\ntimed out\n\nNothing has been "
              "changed. Turn the device off and on again, then try once more.");
    // From the second step on, the text lists what was restored and what was left. The failing
    // profile counts as left: when step 2 fails, Profile 1 was restored and 2, 3 and 4 were not.
    EXPECT_EQ(reset_failing_at(1, "E"),
              "Profile 1 could not be written.\n\nE\n\nThe factory reset stopped there: the device "
              "settings were restored, and Profile 1, Profile 2, Profile 3 and Profile 4 left as "
              "they were. Turn the device off and on again, then run the factory reset once more.");
    EXPECT_EQ(reset_failing_at(2, "E"),
              "Profile 2 could not be written.\n\nE\n\nThe factory reset stopped there: the device "
              "settings and Profile 1 were restored, and Profile 2, Profile 3 and Profile 4 left "
              "as they were. Turn the device off and on again, then run the factory reset once "
              "more.");
    // With one profile left, the wording changes from "they were" to "it were".
    EXPECT_EQ(reset_failing_at(4, "E"),
              "Profile 4 could not be written.\n\nE\n\nThe factory reset stopped there: the device "
              "settings and Profile 1, Profile 2 and Profile 3 were restored, and Profile 4 left "
              "as it were. Turn the device off and on again, then run the factory reset once "
              "more.");
}

TEST(RecoveryModeUpdate, RestartAcknowledgedRefusedOrStuck) {
    TestClock clock;
    auto unit = testing::recovery_unit();
    RecoveryMode state = make_state(unit);
    bool dialog = false;
    static_cast<void>(recovery_mode_update(state, {RecoveryMessage::OpenRestart{}}, dialog));
    // "Cancel" is action 0, "Restart" 1.
    auto sent =
        recovery_mode_update(state, dialog_control<RecoveryModal::RestartDevice>(1), dialog);
    ASSERT_NE(request_of(sent), nullptr);
    EXPECT_TRUE(std::holds_alternative<Command::ResetDevice>(request_of(sent)->value));
    // The dialog closes as soon as the request is sent, while the operation stays in the state
    // until the outcome is known.
    EXPECT_FALSE(state.modal);
    // An accepted restart is not the end. The operation goes on waiting, and a device still
    // present 10 s later counts as stuck: nothing happens at 9999 ms, and the toast comes at 10000
    // ms.
    static_cast<void>(recovery_mode_update(
        state, reply({ReplyOutcome::Done{}}, kind<Command::ResetDevice>()), dialog));
    clock.advance(9999ms);
    EXPECT_FALSE(recovery_mode_update(state, {RecoveryMessage::Tick{}}, dialog).action);
    clock.advance(1ms);
    auto stuck = recovery_mode_update(state, {RecoveryMessage::Tick{}}, dialog);
    EXPECT_EQ(toast_of(stuck),
              "Your device could not be restarted. Please turn it off and on again");
    EXPECT_FALSE(state.operation);
    // The operation ended with the toast, so later ticks do not repeat it.
    EXPECT_FALSE(recovery_mode_update(state, {RecoveryMessage::Tick{}}, dialog).action);

    // Refused: its last upgrade was interrupted.
    static_cast<void>(start_restart(state));
    // Here the device answers that its last upgrade was interrupted. That ends the restart at once
    // and opens the matching notice in place of the toast.
    static_cast<void>(recovery_mode_update(
        state,
        reply({ReplyOutcome::InterruptedUpgrade{"interrupted"}}, kind<Command::ResetDevice>()),
        dialog));
    EXPECT_EQ(notice(state), (ResetRequired{Kind::UpgradeInterrupted, false}));
    EXPECT_FALSE(state.operation);
    // Rejected: the toast.
    static_cast<void>(start_restart(state));
    // A rejection is a message of its own, not a reply. It also names the command's kind, and it
    // ends in the same toast as a device that is stuck.
    auto rejected = recovery_mode_update(
        state,
        {RecoveryMessage::Rejected{dsp_device::session::RejectReason::Backlogged,
                                   kind<Command::ResetDevice>()}},
        dialog);
    EXPECT_EQ(toast_of(rejected),
              "Your device could not be restarted. Please turn it off and on again");
}

// The same flag is later expected as the second value of the installed notice: true asks for a
// power cycle, false means the device restarts itself.
firmware::UpgradeOutcome outcome_of(bool power_cycle) {
    return power_cycle ? firmware::UpgradeOutcome::NeedsPowerCycle
                       : firmware::UpgradeOutcome::RestartsItself;
}

// Two made-up images for one model: version 1.1 with a single part, version 1.10 with two. The
// three parts differ in size, which is how the tests tell which one was sent.
std::vector<firmware::CarriedFirmware> synthetic_images() {
    firmware::FirmwareImages single;
    single.xu316.assign(217'088, 0x11);
    firmware::FirmwareImages combined;
    combined.adsp = std::vector<std::uint8_t>(200'704, 0x22);
    combined.xu316.assign(96'016, 0x33);
    return {
        {dp::DeviceModel::Ostrel, {1, 1}, std::make_shared<const firmware::FirmwareImages>(single)},
        {dp::DeviceModel::Ostrel,
         {1, 10},
         std::make_shared<const firmware::FirmwareImages>(combined)},
    };
}

TEST(RecoveryModeUpdate, ReflashWithCarriedImages) {
    TestClock clock;
    const auto carried = synthetic_images();
    const CarriedImages images{carried};
    bool dialog = false;
    // A unit on 1.10 upgrades in two parts and must get both images. One on 1.0 must get the
    // single image, although the carried version is 1.1, so the choice follows the unit's
    // capability and not an equal version.
    for (const bool two_part : {true, false}) {
        auto unit = testing::recovery_unit(dp::DeviceModel::Ostrel,
                                           two_part ? dp::FwVersion{1, 10} : dp::FwVersion{1, 0});
        ASSERT_EQ(unit.capabilities.two_part_upgrade, two_part);
        RecoveryMode state = make_state(unit);
        static_cast<void>(
            recovery_mode_update(state, {RecoveryMessage::OpenReflash{}}, dialog, images));
        auto sent = recovery_mode_update(state, dialog_control<RecoveryModal::ReflashFirmware>(0),
                                         dialog, images);
        ASSERT_NE(request_of(sent), nullptr);
        const auto& upgrade = std::get<Command::UpgradeFirmware>(request_of(sent)->value);
        if (two_part) {
            ASSERT_TRUE(upgrade.images.adsp);
            EXPECT_EQ(upgrade.images.adsp->size(), 200'704U);
            EXPECT_EQ(upgrade.images.xu316.size(), 96'016U);
        } else {
            EXPECT_FALSE(upgrade.images.adsp);
            EXPECT_EQ(upgrade.images.xu316.size(), 217'088U);
        }
        // Ended: the notice follows 180 ms after the report; a second report changes nothing.
        static_cast<void>(
            recovery_mode_update(state,
                                 reply({ReplyOutcome::UpgradeWritten{outcome_of(two_part)}},
                                       kind<Command::UpgradeFirmware>()),
                                 dialog, images));
        // The second report says the opposite of the first. If it were accepted, the notice
        // checked below would ask for the wrong kind of restart.
        static_cast<void>(
            recovery_mode_update(state,
                                 reply({ReplyOutcome::UpgradeWritten{outcome_of(!two_part)}},
                                       kind<Command::UpgradeFirmware>()),
                                 dialog, images));
        EXPECT_TRUE(state.reflash_finished);
        // 100 ms and then 80 ms make up the 180 ms hold: the operation is still there at the first
        // tick and is replaced by the notice at the second.
        clock.advance(100ms);
        static_cast<void>(recovery_mode_update(state, {RecoveryMessage::Tick{}}, dialog, images));
        EXPECT_TRUE(state.operation);
        clock.advance(80ms);
        static_cast<void>(recovery_mode_update(state, {RecoveryMessage::Tick{}}, dialog, images));
        EXPECT_EQ(notice(state), (ResetRequired{Kind::Installed, two_part}));
        EXPECT_FALSE(state.operation);
    }
    // A failure.
    RecoveryMode state = make_state(testing::recovery_unit());
    // Starts the reflash directly, without its dialog. A failure goes through the same hold before
    // its notice appears.
    static_cast<void>(start_recovery_reflash(state, images));
    static_cast<void>(recovery_mode_update(
        state, reply({ReplyOutcome::Failed{"stall"}}, kind<Command::UpgradeFirmware>()), dialog,
        images));
    clock.advance(180ms);
    static_cast<void>(recovery_mode_update(state, {RecoveryMessage::Tick{}}, dialog, images));
    EXPECT_EQ(notice(state), (ResetRequired{Kind::UpgradeFailed, false}));
    // No image carried, or the four-output model: the toast only.
    for (RecoveryMode s : {make_state(testing::recovery_unit()),
                           make_state(testing::recovery_unit(dp::DeviceModel::Pellow, {1, 0}))}) {
        // Two ways to have no image: the first unit is given an empty list, the second a list with
        // entries for the other model only.
        const CarriedImages chosen =
            s.model == dp::DeviceModel::Pellow ? images : CarriedImages{{}};
        auto update = start_recovery_reflash(s, chosen);
        EXPECT_EQ(toast_of(update), "Error: no firmware image available for this model");
        EXPECT_FALSE(s.operation);
    }
    // A reflash replaces a running factory reset.
    state = make_state(testing::recovery_unit());
    static_cast<void>(start_factory_reset(state));
    // The new operation takes the place of the factory reset and sends its own request. The
    // request is compared with null at once because the update is a temporary.
    ASSERT_NE(request_of(start_recovery_reflash(state, images)), nullptr);
    EXPECT_TRUE(std::holds_alternative<RecoveryOperation::Reflash>(state.operation->value));
}

TEST(RecoveryModeUpdate, RebaseRetryAndItsOutcomes) {
    TestClock clock;
    auto unit = testing::recovery_unit();
    // Sector and status together make the rebase pending with a retry on offer: the sector finds
    // the carried image, and a failed rebase with reason 8 remains pending.
    unit.factory_fingerprint = dp::FactoryFingerprint{1, 2, 0x33000};
    unit.upgrade_status = status(firmware::UpgradeState::Failed, dp::FirmwareImageKind::Rebase, 8);
    bool dialog = false;
    RecoveryMode state = make_state(unit, {}, carried_rebase());
    ASSERT_EQ(notice(state), (ResetRequired{Kind::RebaseInterrupted, true}));
    // A reflash is refused while the rebase is pending.
    const auto carried = synthetic_images();
    // No operation starts and the notice stays as it was, so the rebase has to be dealt with
    // before the firmware can be written again.
    static_cast<void>(start_recovery_reflash(state, CarriedImages{carried}));
    EXPECT_FALSE(state.operation);
    EXPECT_EQ(notice(state), (ResetRequired{Kind::RebaseInterrupted, true}));

    // Control 2 of the notice retries the rebase. The image found at creation goes out with the
    // request, and the notice changes to an update in progress with no retry.
    auto retry =
        recovery_mode_update(state, dialog_control<RecoveryModal::FirmwareProgress>(2), dialog);
    ASSERT_NE(request_of(retry), nullptr);
    EXPECT_EQ(std::get<Command::RebaseFactory>(request_of(retry)->value).image.len, 4096U);
    EXPECT_EQ(notice(state), (ResetRequired{Kind::UpdateInProgress, false}));
    // A committed rebase ends on the reply itself, with no hold or tick: the flag is cleared, the
    // dialog closes and the toast is returned.
    auto committed = recovery_mode_update(
        state, reply({ReplyOutcome::RebaseCommitted{}}, kind<Command::RebaseFactory>()), dialog);
    EXPECT_EQ(toast_of(committed), "The update finished");
    EXPECT_FALSE(state.rebase_pending);
    EXPECT_FALSE(state.modal);

    // A reflash the unit refuses because a rebase is pending.
    static_cast<void>(start_recovery_reflash(state, CarriedImages{carried}));
    // The unit knows better than the state, which had no rebase pending. Its reply sets the flag
    // again, and the image is still held, so the notice offers the retry.
    static_cast<void>(recovery_mode_update(
        state, reply({ReplyOutcome::RebasePending{"pending"}}, kind<Command::UpgradeFirmware>()),
        dialog));
    EXPECT_TRUE(state.rebase_pending);
    EXPECT_FALSE(state.operation);
    EXPECT_EQ(notice(state), (ResetRequired{Kind::RebaseInterrupted, true}));

    // The upgrade slot is not valid: a reflash is offered instead.
    static_cast<void>(retry_recovery_rebase(state));
    // The rebase cannot go on with an invalid upgrade slot, so the pending flag is cleared. Were
    // it left set, the reflash now offered would be refused.
    static_cast<void>(recovery_mode_update(
        state, reply({ReplyOutcome::UpgradeSlotInvalid{"slot"}}, kind<Command::RebaseFactory>()),
        dialog));
    EXPECT_FALSE(state.rebase_pending);
    EXPECT_EQ(notice(state), (ResetRequired{Kind::UpgradeNeeded, false}));
    // Its "Retry" opens the reflash dialog and reflashes.
    auto reflash = recovery_mode_update(state, dialog_control<RecoveryModal::FirmwareProgress>(1),
                                        dialog, CarriedImages{carried});
    // One message does both steps: the request is already in this update while the reflash dialog
    // is the one left open.
    ASSERT_NE(request_of(reflash), nullptr);
    EXPECT_TRUE(std::holds_alternative<RecoveryModal::ReflashFirmware>(state.modal->value));

    // Another failure of the rebase offers it again.
    state = make_state(unit, {}, carried_rebase());
    static_cast<void>(retry_recovery_rebase(state));
    // A plain failure leaves the rebase pending, so the user gets the same notice as at connect
    // and can retry again.
    static_cast<void>(recovery_mode_update(
        state, reply({ReplyOutcome::Failed{"reason 8"}}, kind<Command::RebaseFactory>()), dialog));
    EXPECT_TRUE(state.rebase_pending);
    EXPECT_EQ(notice(state), (ResetRequired{Kind::RebaseInterrupted, true}));
    // Without a carried image there is no retry.
    state = make_state(unit);
    // The rebase is still pending, but the state was made without an image source. The notice says
    // no retry is possible, and pressing the control anyway sends nothing.
    EXPECT_EQ(notice(state), (ResetRequired{Kind::RebaseInterrupted, false}));
    EXPECT_FALSE(
        recovery_mode_update(state, dialog_control<RecoveryModal::FirmwareProgress>(2), dialog)
            .action);
}

TEST(RecoveryModeUpdate, RepliesOfAnotherKindAreIgnored) {
    TestClock clock;
    RecoveryMode state = make_state(testing::recovery_unit());
    bool dialog = false;
    const auto carried = synthetic_images();
    static_cast<void>(start_recovery_reflash(state, CarriedImages{carried}));
    // Neither success nor failure of a profile write may touch the reflash, which waits for the
    // kind of its own command. A late reply to an earlier operation would otherwise end it.
    static_cast<void>(recovery_mode_update(
        state, reply({ReplyOutcome::Done{}}, kind<Command::WriteProfile>()), dialog));
    static_cast<void>(recovery_mode_update(
        state, reply({ReplyOutcome::Failed{"x"}}, kind<Command::WriteProfile>()), dialog));
    // The reference leads into the running operation and holds only while that operation is not
    // replaced.
    const auto& reflash = std::get<RecoveryOperation::Reflash>(state.operation->value);
    EXPECT_FALSE(reflash.progress.finished_at);
    // A settings reply is kept whatever runs.
    dp::GlobalSettings s;
    // The value differs from a fresh record, so the comparison proves that the reply was stored
    // while the reflash was still running.
    s.master_volume = 9;
    static_cast<void>(recovery_mode_update(
        state, reply({ReplyOutcome::Settings{s}}, kind<Command::ReadSettings>()), dialog));
    EXPECT_EQ(state.settings, s);
    // A dialog message for a dialog that is not open changes nothing.
    static_cast<void>(recovery_mode_update(state, {RecoveryMessage::OpenRestart{}}, dialog));
    // Control 6 would close the export dialog. The restart dialog is the open one, so it must
    // stay.
    static_cast<void>(
        recovery_mode_update(state, dialog_control<RecoveryModal::ExportProfiles>(6), dialog));
    EXPECT_TRUE(std::holds_alternative<RecoveryModal::RestartDevice>(state.modal->value));
}

// Each dialog with the control that closes it, the dialog named by its type: sent while another
// dialog is open, the control reaches nothing; sent to its own, it closes it.
TEST(RecoveryModeUpdate, AControlReachesOnlyTheDialogItNames) {
    // The name is used in failure messages; dialog is put into the state as the open one, and
    // closing is the message that should shut that dialog and no other.
    struct Row {
        const char* name;
        RecoveryModal dialog;
        RecoveryMessage closing;
    };
    const std::vector<Row> rows = {
        {"Export Profiles", RecoveryModal{RecoveryModal::ExportProfiles{}},
         dialog_control<RecoveryModal::ExportProfiles>(6)},
        {"Factory Reset", RecoveryModal{RecoveryModal::FactoryReset{}},
         dialog_control<RecoveryModal::FactoryReset>(1)},
        {"Restart", RecoveryModal{RecoveryModal::RestartDevice{}},
         dialog_control<RecoveryModal::RestartDevice>(0)},
        {"Reflash Firmware", RecoveryModal{RecoveryModal::ReflashFirmware{}},
         dialog_control<RecoveryModal::ReflashFirmware>(1)},
        {"firmware notice",
         RecoveryModal{RecoveryModal::FirmwareProgress{{Kind::UpgradeFailed, false}}},
         dialog_control<RecoveryModal::FirmwareProgress>(0)},
    };
    // Ties the table to the list of dialog types: adding a dialog without a row here fails at
    // once.
    ASSERT_EQ(rows.size(), std::variant_size_v<decltype(RecoveryModal::value)>);
    for (const Row& open : rows) {
        for (const Row& sent : rows) {
            SCOPED_TRACE(std::string(open.name) + " open, the control of " + sent.name);
            RecoveryMode state = make_state(testing::recovery_unit());
            // The dialog is set directly, without the message that opens it, so each of the 25
            // pairs starts from a fresh state with just that dialog.
            state.modal = open.dialog;
            bool file_dialog = false;
            const RecoveryUpdate update = recovery_mode_update(state, sent.closing, file_dialog);
            EXPECT_FALSE(update.action);
            EXPECT_FALSE(update.task);
            // Both loops refer to elements of the same table, so equal addresses mean the dialog
            // gets its own control.
            if (&open == &sent) {
                EXPECT_FALSE(state.modal.has_value());
            } else {
                ASSERT_TRUE(state.modal.has_value());
                // Comparing the variant's index shows that the same type of dialog is still open;
                // its contents are not compared.
                EXPECT_EQ(state.modal->value.index(), open.dialog.value.index());
            }
        }
    }
}

TEST(RecoveryModeUpdate, ExportKindsTasksAndOutcomes) {
    Flash flash;
    // Slot 1 is readable, slot 2 is written but cannot be parsed, and slots 3 and 4 stay erased.
    // Byte 9 gets a value that can be recognised later in the exported image.
    flash.slot(1, profile::blank_profile(dp::DeviceModel::Ostrel))
        .slot(2, profile::blank_profile(dp::DeviceModel::Ostrel))
        .byte(dp::flash_slot_offset(2) + 1, 0x02)  // does not parse
        .byte(dp::flash_slot_offset(2) + 9, 0xAB);
    RecoveryMode state = make_state(testing::recovery_unit(), flash);
    bool dialog = false;
    static_cast<void>(recovery_mode_update(state, {RecoveryMessage::OpenExport{}}, dialog));
    // What can be exported is worked out when the dialog opens: a readable slot as a profile, an
    // unreadable one as its raw bytes, an empty one not at all. Slot 1 is already selected.
    const auto& exp = std::get<RecoveryModal::ExportProfiles>(state.modal->value);
    EXPECT_EQ(exp.exports, (std::array<SlotExport, 4>{SlotExport::Profile, SlotExport::RawImage,
                                                      SlotExport::Nothing, SlotExport::Nothing}));
    EXPECT_EQ(exp.selected, 1);

    // Control 5 exports the selected slot. The task carries its own profile and file stem, and the
    // flag now says that a file dialog is open.
    auto task =
        recovery_mode_update(state, dialog_control<RecoveryModal::ExportProfiles>(5), dialog);
    ASSERT_TRUE(task.task);
    EXPECT_TRUE(dialog);
    const auto& p = std::get<RecoveryTask::ExportProfile>(task.task->value);
    EXPECT_EQ(p.stem, "profile_1");
    EXPECT_EQ(p.profile, profile::blank_profile(dp::DeviceModel::Ostrel));
    // A second export while the dialog is open is ignored.
    EXPECT_FALSE(
        recovery_mode_update(state, dialog_control<RecoveryModal::ExportProfiles>(5), dialog).task);
    // Cancelled: the flag cleared, nothing shown.
    EXPECT_FALSE(
        recovery_mode_update(state,
                             {RecoveryMessage::ExportSaved{{file_ops::SaveOutcome::Cancelled{}},
                                                           dp::ProfileId::One}},
                             dialog)
            .action);
    // Even a cancelled save must clear the flag, or no later export could start.
    EXPECT_FALSE(dialog);

    static_cast<void>(
        recovery_mode_update(state, dialog_control<RecoveryModal::ExportProfiles>(2), dialog));
    auto raw =
        recovery_mode_update(state, dialog_control<RecoveryModal::ExportProfiles>(5), dialog);
    ASSERT_TRUE(raw.task);
    // The image is the whole slot as it lies in flash. Both changed bytes are found at their
    // offsets within the slot, so the copy starts at the right place and nothing was repaired on
    // the way.
    const auto& image = std::get<RecoveryTask::SaveRawImage>(raw.task->value).image;
    ASSERT_EQ(image.size(), 228'352U);
    EXPECT_EQ(image[1], 0x02);
    EXPECT_EQ(image[9], 0xAB);
    EXPECT_EQ(raw.task->slot, dp::ProfileId::Two);

    // The toast takes the slot number from the message and not from the current selection, which
    // is why slot 3 can be named below while slot 2 is selected.
    EXPECT_EQ(toast_of(recovery_mode_update(
                  state,
                  {RecoveryMessage::ExportSaved{{file_ops::SaveOutcome::Saved{"/tmp/p.dspprofile"}},
                                                dp::ProfileId::Two}},
                  dialog)),
              "Profile 2 saved to \"/tmp/p.dspprofile\"");
    EXPECT_EQ(toast_of(recovery_mode_update(
                  state,
                  {RecoveryMessage::ExportSaved{{file_ops::SaveOutcome::Failed{"/tmp/x", nullptr}},
                                                dp::ProfileId::Three}},
                  dialog)),
              "Failed to save profile 3 to disk");
    // An empty slot, and no slot, export nothing.
    static_cast<void>(
        recovery_mode_update(state, dialog_control<RecoveryModal::ExportProfiles>(3), dialog));
    // Slot 3 can be selected although it is empty, and the export then gives no task.
    EXPECT_FALSE(
        recovery_mode_update(state, dialog_control<RecoveryModal::ExportProfiles>(5), dialog).task);
    // Control 0 selects no slot, so there is nothing to export either.
    static_cast<void>(
        recovery_mode_update(state, dialog_control<RecoveryModal::ExportProfiles>(0), dialog));
    EXPECT_FALSE(
        recovery_mode_update(state, dialog_control<RecoveryModal::ExportProfiles>(5), dialog).task);
    // A slot the factory reset wrote exports the blank profile from memory.
    state.slot_profiles[3] = profile::blank_profile(dp::DeviceModel::Ostrel);
    // Slot 4 is erased in flash, so the profile held in memory must take precedence over what the
    // dump says.
    EXPECT_EQ(slot_export(state, dp::ProfileId::Four), SlotExport::Profile);
}

TEST(RecoveryModeUpdate, SettingsSnapshotByPageStatus) {
    Flash flash;
    flash.settings_page(1, 60, 5, 3, 2, 7, 4, 11);
    RecoveryMode state = make_state(testing::recovery_unit(), flash);
    // The page's flag byte is not read: the page fails its range checks, yet carries a CRC.
    const auto snapshot = settings_snapshot(state);
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->display_brightness, (SettingsSnapshot::Value{true, 7}));
    // The flag stays 0 for a page, so the volume row is worked out from the stored 60 and not
    // replaced by -0.0dB.
    EXPECT_EQ(snapshot->flag, 0);
    const auto changes = setting_changes(*snapshot);
    // A row gives the current text, the default and whether they differ. A brightness of 7 is
    // invalid and so would change, while a volume of 60 is -30.0dB, which is already the default.
    EXPECT_EQ(changes[0], (SettingChange{"Display brightness:", "Invalid (7)", "Five", true}));
    EXPECT_EQ(changes[4], (SettingChange{"Master volume:", "-30.0dB", "-30.0dB", false}));
    EXPECT_EQ(changes[5].current, "Invalid (5)");
    // A held record: -0.0dB with its flag byte.
    dp::GlobalSettings held;
    // Everything is at its default except the mute flag. Volume 60 is the default number as well,
    // so the one changed row comes from the flag alone.
    held.mute = true;
    held.master_volume = 60;
    held.display_brightness = 12;
    held.display_timeout = 3;
    held.target_fs_voltage = 10;
    state.settings = held;
    const auto from_held = setting_changes(*settings_snapshot(state));
    EXPECT_EQ(from_held[4], (SettingChange{"Master volume:", "-0.0dB", "-30.0dB", true}));
    // All rows other than the volume at index 4 must be unchanged.
    for (std::size_t i : {0U, 1U, 2U, 3U, 5U, 6U}) {
        EXPECT_FALSE(from_held[i].changed) << i;
    }
    held.mute = false;
    // An odd value keeps its half decibel: 121 / 2 gives -60.5dB.
    held.master_volume = 121;
    state.settings = held;
    EXPECT_EQ(setting_changes(*settings_snapshot(state))[4].current, "-60.5dB");
    // No usable page: no snapshot.
    EXPECT_FALSE(settings_snapshot(make_state(testing::recovery_unit())));
}

TEST(RecoveryModeView, FactoryResetStepsAndTimeLeft) {
    // The index counts from 0 and the text from 1. Index 0 is the settings restore, so index 3 is
    // the fourth step and clears Profile 3.
    EXPECT_EQ(factory_reset_step_text(0), "Step 1 of 5: Restoring the device settings");
    EXPECT_EQ(factory_reset_step_text(3), "Step 4 of 5: Clearing Profile 3");
    PhasedProgress phases;
    phases.step_durations = {1s, 1s, 1s, 1s, 1s};
    // The last step has no others after it, so the time left is its own: 1 s less 250 ms gives 750
    // ms, and a step that has run for 10 s gives zero and not a negative time.
    phases.step = 4;
    phases.progress.started_at = ui::Instant{};
    EXPECT_EQ(factory_reset_remaining(phases, ui::Instant{} + 10s), 0ns);
    EXPECT_EQ(factory_reset_remaining(phases, ui::Instant{} + 250ms), 750ms);
}

}  // namespace
}  // namespace quorvane::screen::recovery_mode
