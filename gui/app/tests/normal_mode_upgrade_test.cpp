// Starting a firmware upgrade, the entry a unit gets at connect with its finishing rebase, and
// the telemetry branches of the normal-mode update.
#include <gtest/gtest.h>

#include <dsp_device/capability/firmware/bundle.hpp>
#include <dsp_device/connected_unit.hpp>

#include "log_capture.hpp"
#include "normal_mode_support.hpp"

namespace quorvane::screen::normal_mode::test {
namespace {

namespace firmware = dsp_device::capability::firmware;
using dsp_device::session::AdspStatus;
using dsp_device::session::HardwarePresence;

// Two builds for the same model: 1.1 has only the xu316 image, 1.10 has both. Each image has its
// own size, so a test can tell from the size alone which one went into the command.
std::vector<firmware::CarriedFirmware> carried() {
    auto single = std::make_shared<firmware::FirmwareImages>();
    single->xu316.assign(217'088, 1);
    auto combined = std::make_shared<firmware::FirmwareImages>();
    combined->xu316.assign(200'704, 2);
    combined->adsp = std::vector<std::uint8_t>(96'016, 3);
    return {{DeviceModel::Ostrel, {1, 1}, single}, {DeviceModel::Ostrel, {1, 10}, combined}};
}

// The version asked for picks the build, and the build decides both the command's contents and the
// bar. Going to 1.10 sends two images; going to 1.1 sends one, with the adsp part left empty.
TEST(StartFirmwareUpgrade, TheTargetVersionChoosesTheImages) {
    TestClock clock;
    const auto images = carried();
    DeviceEntry combined = physical_entry({1, 4});
    auto both = start_firmware_upgrade(combined, {1, 10}, images);
    ASSERT_NE(request_of(both), nullptr);
    const auto& sent = std::get<Command::UpgradeFirmware>(request_of(both)->value).images;
    EXPECT_EQ(sent.xu316.size(), 200'704U);
    // The ADSP image is optional, so its presence is asserted before it is dereferenced for its
    // size.
    ASSERT_TRUE(sent.adsp);
    EXPECT_EQ(sent.adsp->size(), 96'016U);
    EXPECT_EQ(combined.normal.upgrade_target, (dsp_protocol::FwVersion{1, 10}));
    EXPECT_TRUE(std::holds_alternative<DeviceModal::FirmwareUpgrade>(combined.normal.modal->value));

    DeviceEntry single = physical_entry({1, 0});
    auto one = start_firmware_upgrade(single, {1, 1}, images);
    ASSERT_NE(request_of(one), nullptr);
    EXPECT_FALSE(std::get<Command::UpgradeFirmware>(request_of(one)->value).images.adsp);
    EXPECT_TRUE(std::holds_alternative<TimedBar>(single.normal.progress->bar))
        << "without the combined path the bar is timed";
}

// The carried list does have a 1.10 build, but only for Ostrel. Model and version must both match,
// or a Pellow unit would be sent an image made for another model.
TEST(StartFirmwareUpgrade, NoImageForTheModelToastsAndReturnsToTheChoice) {
    DeviceEntry pellow = physical_entry();
    std::get<dsp_device::session::UnitDescription>(pellow.unit).model = DeviceModel::Pellow;
    auto refused = start_firmware_upgrade(pellow, {1, 10}, carried());
    EXPECT_EQ(request_of(refused), nullptr);
    EXPECT_EQ(toast_of(refused), "Error: no firmware image available for that upgrade");
    EXPECT_TRUE(std::holds_alternative<DeviceModal::FirmwareChoice>(pellow.normal.modal->value));
    // The refusal must not leave a progress bar behind, since no command is running that could end
    // it.
    EXPECT_FALSE(pellow.normal.progress);
}

// retry_offered is the flag that a RebasePending reply sets. While it is set, starting an upgrade
// sends nothing: the version is stored in held_upgrade and the rebase notice is shown instead.
TEST(StartFirmwareUpgrade, APendingRebaseHoldsTheUpgrade) {
    DeviceEntry entry = physical_entry();
    entry.normal.retry_offered = true;
    auto held = start_firmware_upgrade(entry, {1, 10}, carried());
    EXPECT_EQ(request_of(held), nullptr);
    EXPECT_EQ(entry.normal.held_upgrade, (dsp_protocol::FwVersion{1, 10}));
    EXPECT_EQ(std::get<DeviceModal::FirmwareProgress>(entry.normal.modal->value).notice.kind,
              ResetRequired::Kind::RebaseInterrupted);
}

// A unit whose recognised factory image cannot take over from its current firmware.
dsp_device::session::UnitDescription stale_factory_unit() {
    // combined_upgrade is what makes the factory image stale here; clearing that one flag is
    // enough for the viable case further down. The last number of the fingerprint, 0x33000, is the
    // sector that the rebase command must carry later.
    auto unit = ostrel_unit({1, 10});
    unit.capabilities.combined_upgrade = true;
    unit.capabilities.rebase = true;
    unit.factory_fingerprint = dsp_protocol::FactoryFingerprint{202'108, 17, 0x33000};
    unit.factory_release = &dsp_device::known_factory_images()[0];
    return unit;
}

// Stands in for the lookup of rebase images. It ignores the model and hands the requested sector
// back in the image, so a test can follow the sector from the fingerprint to the command. len must
// agree with the size of data.
std::optional<RebaseImage> carried_rebase(DeviceModel, std::uint32_t sector) {
    RebaseImage image;
    image.data = std::make_shared<const std::vector<std::uint8_t>>(4096, 7);
    image.len = 4096;
    image.first_user_sector = sector;
    return image;
}

// finish_firmware_upgrade only prepares the dialog and the bar; the command goes out when
// RetryRebase arrives. The flag true says that an upgrade has just run, which selects the
// FirmwareUpgrade dialog and a bar that is not split.
TEST(FinishFirmwareUpgrade, AStaleFactoryImageIsRewrittenByTheRebaseRetryRebaseSends) {
    dsp_device::session::LoadedState loaded;
    DeviceEntry entry = finish_firmware_upgrade(stale_factory_unit(), loaded, true, carried_rebase);
    EXPECT_TRUE(std::holds_alternative<DeviceModal::FirmwareUpgrade>(entry.normal.modal->value));
    ASSERT_TRUE(entry.normal.progress);
    EXPECT_EQ(entry.normal.progress->kind, DeviceProgress::Kind::FactoryRebase);
    const auto& bar = std::get<PhaseBar>(entry.normal.progress->bar);
    EXPECT_TRUE(bar.single_span);
    EXPECT_FALSE(bar.split) << "after an upgrade";
    auto rebase = send(entry, {NormalModeMessage::RetryRebase{}});
    ASSERT_NE(request_of(rebase), nullptr);
    EXPECT_EQ(std::get<Command::RebaseFactory>(request_of(rebase)->value).image.first_user_sector,
              0x33000U);
    // A repeated RetryRebase must not start a second rewrite of the factory image while the first
    // is still pending.
    EXPECT_EQ(request_of(send(entry, {NormalModeMessage::RetryRebase{}})), nullptr) << "only once";

    // The rebase commits: the upgrade it held up is not there, so it is complete.
    (void)send(entry, reply({CommandResult::RebaseCommitted{}},
                            dsp_device::session::kind_of(Command{Command::RebaseFactory{}})));
    auto done = send(entry, {NormalModeMessage::Tick{}});
    EXPECT_EQ(toast_of(done), "Firmware upgrade complete");
    EXPECT_FALSE(entry.normal.modal);
    // Once the rebase is committed, its image is dropped. After a failure it is kept, because the
    // retry in the last FinishFirmwareUpgrade test needs it.
    EXPECT_FALSE(entry.normal.rebase_images[0]);
}

// A sleeping unit gets the Standby dialog in place of the rebase. Nothing is held ready either, so
// even an explicit RetryRebase has nothing to send.
TEST(FinishFirmwareUpgrade, InStandbyTheRebaseWaitsForTheNextConnect) {
    dsp_device::session::LoadedState loaded;
    loaded.settings.in_standby = true;
    DeviceEntry entry =
        finish_firmware_upgrade(stale_factory_unit(), loaded, false, carried_rebase);
    EXPECT_TRUE(std::holds_alternative<DeviceModal::Standby>(entry.normal.modal->value));
    EXPECT_FALSE(entry.normal.progress);
    EXPECT_EQ(request_of(send(entry, {NormalModeMessage::RetryRebase{}})), nullptr);
}

// Only combined_upgrade differs from the stale unit, so the lookup could still supply an image. No
// dialog, no held rebase and no log line about the factory image may result.
TEST(FinishFirmwareUpgrade, AViableFactoryImageStartsNothing) {
    LogCapture logs;
    auto unit = stale_factory_unit();
    unit.capabilities.combined_upgrade = false;
    DeviceEntry entry =
        finish_firmware_upgrade(unit, dsp_device::session::LoadedState{}, false, carried_rebase);
    EXPECT_FALSE(entry.normal.modal);
    EXPECT_FALSE(entry.normal.held_rebase);
    for (const auto& m : logs.messages()) {
        EXPECT_EQ(m.find("Factory image"), std::string::npos) << m;
    }
}

// The command is rejected as Detached before any phase arrives, and the tick then turns that into
// a notice. Its kind is FinishFailed, not the RebaseInterrupted used when an upgrade is held.
TEST(FinishFirmwareUpgrade, ARebaseFailureBeforeItsFirstPhaseOffersFinishOrLeave) {
    dsp_device::session::LoadedState loaded;
    DeviceEntry entry =
        finish_firmware_upgrade(stale_factory_unit(), loaded, false, carried_rebase);
    (void)send(entry, {NormalModeMessage::RetryRebase{}});
    (void)send(entry, rejected(RejectReason::Detached,
                               dsp_device::session::kind_of(Command{Command::RebaseFactory{}})));
    (void)send(entry, {NormalModeMessage::Tick{}});
    EXPECT_EQ(std::get<DeviceModal::FirmwareProgress>(entry.normal.modal->value).notice.kind,
              ResetRequired::Kind::FinishFailed);
    // "Retry" finishes now with the image still known.
    auto again = send(entry, modal_message({DeviceModalMessage::FirmwareProgress{
                                 FirmwareProgressMessage::RetryFinish}}));
    // RetryRebase works only once, but RetryFinish may send the command again, because the image
    // survived the failure.
    ASSERT_NE(request_of(again), nullptr);
    EXPECT_TRUE(std::holds_alternative<Command::RebaseFactory>(request_of(again)->value));
}

// The accepted count can be varied on its own, so a test can send the same frame twice with
// nothing but the counters changed. The invalid flag is passed separately, since an Absent frame
// is reported as invalid too.
AdspTelemetryStatus status(AdspStatus frame, bool invalid, std::uint32_t accepted = 0) {
    return {frame, dsp_device::session::UartRxStats{accepted, 0, {}}, 40, invalid};
}

NormalModeMessage adsp(AdspTelemetryStatus s) {
    return {NormalModeMessage::AdspStatus{std::move(s)}};
}

// A warning belongs to a change of the frame, not to each report: the second Short frame differs
// only in its counters and must stay quiet. The Ok frame that follows logs the recovery once.
TEST(AdspStatusLog, AnInvalidFrameLogsOnceAndAnAbsentBoardOnlyAtDebug) {
    LogCapture logs;
    DeviceEntry entry = physical_entry();
    const AdspStatus shortened{AdspStatus::Short{73, 40}};
    (void)send(entry, adsp(status(shortened, true)));
    (void)send(entry, adsp(status(shortened, true, 5)));  // only the counters moved
    (void)send(entry, adsp(status(AdspStatus{AdspStatus::Ok{}}, false)));
    std::vector<LogCapture::Event> warnings;
    std::vector<LogCapture::Event> infos;
    for (const auto& e : logs.events()) {
        if (e.level == log::Level::Warn) {
            warnings.push_back(e);
        }
        if (e.message == "ADSP telemetry recovered") {
            infos.push_back(e);
        }
    }
    ASSERT_EQ(warnings.size(), 1U);
    EXPECT_TRUE(warnings[0].message.starts_with(
        "ADSP telemetry frame is invalid, so peak meters and other live telemetry are stale. "));
    EXPECT_EQ(warnings[0].field("adsp_status"), "Short { expected: 73, got: 40 }");
    EXPECT_EQ(infos.size(), 1U);

    // Without the clear, the warning from the first half would fail the check that an absent board
    // causes none.
    logs.clear();
    (void)send(entry, {NormalModeMessage::TelemetryPresence{HardwarePresence::Absent}});
    (void)send(entry, adsp(status(AdspStatus{AdspStatus::Absent{}}, true)));
    for (const auto& e : logs.events()) {
        EXPECT_NE(e.level, log::Level::Warn) << e.message;
    }
    const auto messages = logs.messages();
    // The absent board is still mentioned in the log, so the missing warning does not mean that
    // the report was ignored.
    EXPECT_NE(std::ranges::find(messages,
                                "No ADSP telemetry, as expected for a board without the UART link"),
              messages.end());
}

// Unknown counts as a reason to show the meters; only a definite Absent or one of the unavailable
// states hides them.
TEST(TelemetryPresenceMeters, UnknownShowsTheMetersAndUnavailableHidesThem) {
    DeviceEntry entry = physical_entry();
    // The meters also need a unit that can be polled for telemetry, so this is checked first.
    ASSERT_TRUE(
        std::get<dsp_device::session::UnitDescription>(entry.unit).capabilities.telemetry_poll);
    (void)send(entry, {NormalModeMessage::TelemetryPresence{HardwarePresence::Unknown}});
    EXPECT_TRUE(entry.normal.meters_shown);
    // Present is sent after each hiding state so that every round starts with the meters shown.
    // Otherwise the first state would hide them and the later checks would pass without testing
    // anything.
    for (const auto hidden :
         {HardwarePresence::UnavailableNoFullDumpCapability,
          HardwarePresence::UnavailableSettingsPageNotValid, HardwarePresence::Absent}) {
        (void)send(entry, {NormalModeMessage::TelemetryPresence{hidden}});
        EXPECT_FALSE(entry.normal.meters_shown);
        (void)send(entry, {NormalModeMessage::TelemetryPresence{HardwarePresence::Present}});
        EXPECT_TRUE(entry.normal.meters_shown);
    }
}

}  // namespace
}  // namespace quorvane::screen::normal_mode::test
