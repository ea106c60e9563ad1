/*
 * Checks what reset_required_notice decides from a unit's reported upgrade status, its restart
 * flags and the recovery image at hand, and what it logs while deciding. The helpers build a unit
 * and an image from the few values a case cares about. The table test calls the function once per
 * row under a fresh log capture, then compares the returned notice and the single expected event,
 * or the absence of both. A second test changes one unit step by step under a shared capture and
 * reads the structured fields of the four events in call order.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <quorvane/screen/modal/reset_required.hpp>

#include "log_capture.hpp"

namespace quorvane::screen::modal {
namespace {

namespace firmware = dsp_device::capability::firmware;
using dsp_protocol::FirmwareImageKind;
using firmware::UpgradeState;
using Kind = ResetRequired::Kind;
using quorvane::log::Level;

// Expected for reason codes with no text of their own: the table gets it for 12 and 0 on a rebase
// and for 12 on an upgrade.
const std::string unrecognised = "an unrecognised failure";
// The message texts are compared whole, so a change of wording in the notice code has to be
// repeated here.
const std::string restart_pending_text =
    "The device holds a restart pending at connect, and its firmware restarts itself after an "
    "upgrade, so an upgrade was started and never finished; offering a retry rather than a power "
    "cycle, which would fall back to the factory image";
const std::string in_progress_text =
    "An update is still in progress on the device at connect; asking the user to keep it powered";
const std::string pending_text =
    "The device reports a recovery-image update pending even though its last transaction is not "
    "reported as an interrupted rebase; offering to retry it before any upgrade";
const std::string upgrade_interrupted_text =
    "The device reports its last firmware upgrade as interrupted; offering a retry";
const std::string slot_not_valid_text =
    "The device reports its last recovery image update as interrupted because its upgrade slot "
    "is not valid; nothing was erased, so an ordinary firmware upgrade is offered instead";
const std::string rebase_retry_text =
    "The device reports its last recovery image update as interrupted; offering to retry it";
const std::string rebase_no_image_text =
    "The device reports its last recovery image update as interrupted, and this build carries no "
    "recovery image for it; it cannot be retried from here";

// The defaults describe a status with no rebase pending and reason 0; reason only shows in the
// expected results of the Failed rows.
firmware::FirmwareUpgradeStatus status(UpgradeState state, FirmwareImageKind kind,
                                       bool pending = false, std::uint8_t reason = 0) {
    firmware::FirmwareUpgradeStatus s;
    s.state = state;
    s.kind = kind;
    s.rebase_pending = pending;
    s.reason = reason;
    return s;
}

// Passing nullopt gives a unit that reports no upgrade status at all, which differs from one
// reporting Idle: only then do the two restart flags lead to a notice in the table.
dsp_device::session::UnitDescription unit_with(
    std::optional<firmware::FirmwareUpgradeStatus> upgrade_status, bool restart_required = false,
    bool restarts_itself = false) {
    dsp_device::session::UnitDescription unit;
    unit.model = dsp_protocol::DeviceModel::Pellow;
    unit.firmware = dsp_protocol::FwVersion{1, 10};
    unit.upgrade_status = upgrade_status;
    unit.restart_required = restart_required;
    unit.capabilities.restarts_after_upgrade = restarts_itself;
    // The optional has to hold a fingerprint before its member can be written through the arrow on
    // the next line.
    unit.factory_fingerprint = dsp_protocol::FactoryFingerprint{};
    unit.factory_fingerprint->first_user_sector = 0x33000;
    return unit;
}

// The address 0x33000 equals the first user sector that unit_with gives the unit, so image and
// unit agree. The content is just 16 zero bytes, matching the size given beside it.
firmware::RebaseImage carried_image() {
    return firmware::RebaseImage{std::make_shared<const std::vector<std::uint8_t>>(16, 0), 16,
                                 0x33000, 7};
}

// An empty level means that no event may be logged at all. An empty reason means that the field is
// not compared, not that it must be empty.
struct Case {
    const char* name;
    dsp_device::session::UnitDescription unit;
    bool image;
    std::optional<ResetRequired> expected;
    std::optional<Level> level;
    std::string message;
    std::string reason;
};

TEST(ResetRequiredNotice, PerConnectStatus) {
    const auto R = FirmwareImageKind::Rebase;
    const auto U = FirmwareImageKind::Upgrade;
    // Several rows fix which condition wins. Receiving with a rebase pending is still an update in
    // progress; a failed upgrade with a rebase pending asks for the rebase, at Warn, not for the
    // upgrade; reason 9 on a failed rebase asks for an upgrade even though an image is carried.
    // Committed with both restart flags set gives nothing, while the same flags without a status
    // give UpgradeInterrupted. The flag in ResetRequired is true only in the RebaseInterrupted
    // rows that carry an image.
    const Case cases[] = {
        {"nothing reported", unit_with(std::nullopt), true, std::nullopt, std::nullopt, "", ""},
        {"restart pending, firmware does not restart itself", unit_with(std::nullopt, true, false),
         false, std::nullopt, std::nullopt, "", ""},
        {"restart pending, firmware restarts itself", unit_with(std::nullopt, true, true), false,
         ResetRequired{Kind::UpgradeInterrupted, false}, Level::Error, restart_pending_text, ""},
        {"preparing", unit_with(status(UpgradeState::Preparing, U)), false,
         ResetRequired{Kind::UpdateInProgress, false}, Level::Warn, in_progress_text, ""},
        {"committing a rebase", unit_with(status(UpgradeState::Committing, R)), true,
         ResetRequired{Kind::UpdateInProgress, false}, Level::Warn, in_progress_text, ""},
        {"receiving with a pending rebase", unit_with(status(UpgradeState::Receiving, U, true)),
         true, ResetRequired{Kind::UpdateInProgress, false}, Level::Warn, in_progress_text, ""},
        {"failed rebase, slot not valid, image carried",
         unit_with(status(UpgradeState::Failed, R, true, 9)), true,
         ResetRequired{Kind::UpgradeNeeded, false}, Level::Error, slot_not_valid_text,
         "the upgrade slot is not valid, upgrade first"},
        {"failed rebase, image carried", unit_with(status(UpgradeState::Failed, R, false, 3)), true,
         ResetRequired{Kind::RebaseInterrupted, true}, Level::Error, rebase_retry_text,
         "the erase failed or timed out"},
        {"failed rebase, reason 12, no image", unit_with(status(UpgradeState::Failed, R, true, 12)),
         false, ResetRequired{Kind::RebaseInterrupted, false}, Level::Error, rebase_no_image_text,
         unrecognised},
        {"failed rebase, reason 0", unit_with(status(UpgradeState::Failed, R, false, 0)), true,
         ResetRequired{Kind::RebaseInterrupted, true}, Level::Error, rebase_retry_text,
         unrecognised},
        {"failed upgrade with a pending rebase, image carried",
         unit_with(status(UpgradeState::Failed, U, true, 1)), true,
         ResetRequired{Kind::RebaseInterrupted, true}, Level::Warn, pending_text, ""},
        {"idle with a pending rebase, no image", unit_with(status(UpgradeState::Idle, U, true)),
         false, ResetRequired{Kind::RebaseInterrupted, false}, Level::Warn, pending_text, ""},
        {"failed upgrade", unit_with(status(UpgradeState::Failed, U, false, 4)), true,
         ResetRequired{Kind::UpgradeInterrupted, false}, Level::Error, upgrade_interrupted_text,
         "a flash page write failed"},
        {"failed upgrade, reason 12", unit_with(status(UpgradeState::Failed, U, false, 12)), false,
         ResetRequired{Kind::UpgradeInterrupted, false}, Level::Error, upgrade_interrupted_text,
         unrecognised},
        {"idle", unit_with(status(UpgradeState::Idle, U)), true, std::nullopt, std::nullopt, "",
         ""},
        {"committed", unit_with(status(UpgradeState::Committed, R), true, true), true, std::nullopt,
         std::nullopt, "", ""},
    };
    for (const Case& c : cases) {
        // Made anew for each row, so that the event count below covers this row's call alone.
        const LogCapture capture;
        const auto image = c.image ? std::optional(carried_image()) : std::nullopt;
        EXPECT_EQ(reset_required_notice(c.unit, image), c.expected) << c.name;
        const auto events = capture.events();
        // Rows without a level end here, since there is no event whose fields could be read.
        if (!c.level) {
            EXPECT_TRUE(events.empty()) << c.name;
            continue;
        }
        // Has to be fatal, because events[0] is read next; a failure therefore also ends the rows
        // that follow.
        ASSERT_EQ(events.size(), 1U) << c.name;
        EXPECT_EQ(events[0].level, *c.level) << c.name;
        EXPECT_EQ(events[0].target, "quorvane::screen::modal::reset_required");
        EXPECT_EQ(events[0].message, c.message) << c.name;
        EXPECT_EQ(events[0].field("model"), "Pellow") << c.name;
        if (!c.reason.empty()) {
            EXPECT_EQ(events[0].field("reason"), c.reason) << c.name;
        }
    }
}

// No image is passed in any of the calls. Each call adds one event to the same capture, so the
// index of an event is the number of the call that made it.
TEST(ResetRequiredNotice, LogFieldsOfEachEvent) {
    const LogCapture capture;
    auto unit = unit_with(status(UpgradeState::Failed, FirmwareImageKind::Rebase, false, 2));
    (void)reset_required_notice(unit, std::nullopt);
    // The failed rebase with reason 2 stays in place, so the second event differs from the first
    // in the missing fingerprint alone.
    unit.factory_fingerprint.reset();
    (void)reset_required_notice(unit, std::nullopt);
    unit.upgrade_status = status(UpgradeState::ReadyForData, FirmwareImageKind::Rebase);
    (void)reset_required_notice(unit, std::nullopt);
    unit.upgrade_status = status(UpgradeState::Failed, FirmwareImageKind::Upgrade, false, 5);
    (void)reset_required_notice(unit, std::nullopt);

    const auto events = capture.events();
    ASSERT_EQ(events.size(), 4U);
    // The sector is logged in hexadecimal with its prefix, and a failed rebase carries no firmware
    // version.
    EXPECT_EQ(events[0].field("first_user_sector"), "0x33000");
    EXPECT_EQ(events[0].field("firmware_version"), "<absent>");
    // Without a fingerprint the sector reads as absent, yet the event is still logged with its
    // reason.
    EXPECT_EQ(events[1].field("first_user_sector"), "<absent>");
    EXPECT_EQ(events[1].field("reason"), "a bulk packet was the wrong length");
    EXPECT_EQ(events[2].field("state"), "ReadyForData");
    EXPECT_EQ(events[2].field("kind"), "Rebase");
    // Version {1, 10} is written as v1.10, with the minor part as a whole number and not as a
    // decimal fraction.
    EXPECT_EQ(events[3].field("firmware_version"), "v1.10");
    EXPECT_EQ(events[3].field("reason"), "the ADSP bootstream's CRC read-back did not match");
}

}  // namespace
}  // namespace quorvane::screen::modal
