/*
 * Decides at connect whether the user must be shown a notice about an unfinished firmware update,
 * and which one. reset_required_notice reads the unit's upgrade status and tests the cases in a
 * fixed order: updates in progress, a failed rebase, a pending rebase, then a failed upgrade. A
 * failed rebase goes to interrupted_rebase, which picks between an ordinary upgrade and a retry.
 * Nothing is sent to the device here; each notice is logged and returned, and an empty result
 * means there is nothing to show.
 */
#include <fmt/format.h>

#include <dsp_device/error.hpp>
#include <quorvane/base/logger.hpp>
#include <quorvane/screen/modal/reset_required.hpp>

namespace quorvane::screen::modal {
namespace {

namespace firmware = dsp_device::capability::firmware;
using Kind = ResetRequired::Kind;
using dsp_protocol::FirmwareImageKind;

constexpr std::string_view log_target = "quorvane::screen::modal::reset_required";

log::Field model_field(const dsp_device::session::UnitDescription& unit) {
    return log::Field::display("model", dsp_protocol::to_string(unit.model));
}

log::Field version_field(const dsp_device::session::UnitDescription& unit) {
    return log::Field::display("firmware_version", dsp_protocol::to_string(unit.firmware));
}

// Covers 1..11; every other byte reads "an unrecognised failure".
log::Field reason_field(const firmware::FirmwareUpgradeStatus& status) {
    return {"reason", dsp_device::upgrade_failure_sentence(status.reason)};
}

// Expects a status already known to be a failed rebase. Each path returns a notice, so the caller
// never falls through to its later checks.
std::optional<ResetRequired> interrupted_rebase(
    const dsp_device::session::UnitDescription& unit, const firmware::FirmwareUpgradeStatus& status,
    const std::optional<firmware::RebaseImage>& rebase_image) {
    constexpr std::uint8_t slot_not_valid = 9;
    // Tested before the image, because this reason leads to an ordinary upgrade whether or not a
    // rebase image is at hand.
    if (status.reason == slot_not_valid) {
        log::error(log_target,
                   "The device reports its last recovery image update as interrupted because its "
                   "upgrade slot is not valid; nothing was erased, so an ordinary firmware "
                   "upgrade is offered instead",
                   {model_field(unit), version_field(unit), reason_field(status)});
        return ResetRequired{Kind::UpgradeNeeded, false};
    }
    if (rebase_image) {
        log::error(log_target,
                   "The device reports its last recovery image update as interrupted; offering to "
                   "retry it",
                   {model_field(unit), reason_field(status)});
        // For a rebase notice the flag tells whether a retry is possible. The dialog ignores a
        // retry request on this kind when the flag is false.
        return ResetRequired{Kind::RebaseInterrupted, true};
    }
    constexpr std::string_view message =
        "The device reports its last recovery image update as interrupted, and this build "
        "carries no recovery image for it; it cannot be retried from here";
    // Both branches below log the same text and differ only in their fields, so the message is
    // bound once.
    const auto log_with = [&](log::Fields fields) { log::error(log_target, message, fields); };
    if (unit.factory_fingerprint) {
        // Logged in hexadecimal with a prefix: 32768 is written as 0x8000.
        const std::uint32_t sector = unit.factory_fingerprint->first_user_sector;
        log_with({model_field(unit), reason_field(status),
                  log::Field::display("first_user_sector", fmt::format("{:#x}", sector))});
    } else {
        // The sector is left out rather than written as a made-up value.
        log_with({model_field(unit), reason_field(status)});
    }
    return ResetRequired{Kind::RebaseInterrupted, false};
}

}  // namespace

std::optional<ResetRequired> reset_required_notice(
    const dsp_device::session::UnitDescription& unit,
    const std::optional<firmware::RebaseImage>& rebase_image) {
    // With no upgrade status, a pending restart is the only hint left. It counts as an interrupted
    // upgrade only on firmware that restarts itself; on other units a pending restart gives no
    // notice here.
    if (!unit.upgrade_status) {
        if (unit.restart_required && unit.capabilities.restarts_after_upgrade) {
            log::error(log_target,
                       "The device holds a restart pending at connect, and its firmware restarts "
                       "itself after an upgrade, so an upgrade was started and never finished; "
                       "offering a retry rather than a power cycle, which would fall back to the "
                       "factory image",
                       {model_field(unit), version_field(unit)});
            return ResetRequired{Kind::UpgradeInterrupted, false};
        }
        return std::nullopt;
    }
    const firmware::FirmwareUpgradeStatus& status = *unit.upgrade_status;
    // An update still in progress wins over the checks below, including a pending rebase. Other
    // states leave the switch and are examined further.
    switch (status.state) {
        case firmware::UpgradeState::Preparing:
        case firmware::UpgradeState::ReadyForData:
        case firmware::UpgradeState::Receiving:
        case firmware::UpgradeState::Committing:
            log::warn(log_target,
                      "An update is still in progress on the device at connect; asking the user "
                      "to keep it powered",
                      {model_field(unit), log::Field::display("state", to_string(status.state)),
                       log::Field::display("kind", dsp_protocol::debug_text(status.kind))});
            return ResetRequired{Kind::UpdateInProgress, false};
        default:
            break;
    }
    const bool failed = status.state == firmware::UpgradeState::Failed;
    // Must stay ahead of the rebase_pending test. That test would answer with RebaseInterrupted
    // even for the invalid slot reason, where an ordinary upgrade is offered instead.
    if (failed && status.kind == FirmwareImageKind::Rebase) {
        return interrupted_rebase(unit, status, rebase_image);
    }
    // Comes before the failed upgrade check, so a unit with both a failed upgrade and a pending
    // rebase is offered the rebase first.
    if (status.rebase_pending) {
        log::warn(log_target,
                  "The device reports a recovery-image update pending even though its last "
                  "transaction is not reported as an interrupted rebase; offering to retry it "
                  "before any upgrade",
                  {model_field(unit), version_field(unit)});
        return ResetRequired{Kind::RebaseInterrupted, rebase_image.has_value()};
    }
    if (failed && status.kind == FirmwareImageKind::Upgrade) {
        log::error(log_target,
                   "The device reports its last firmware upgrade as interrupted; offering a retry",
                   {model_field(unit), version_field(unit), reason_field(status)});
        return ResetRequired{Kind::UpgradeInterrupted, false};
    }
    // Reached when no rebase is pending and the last transaction either did not fail or failed
    // with a kind not handled above.
    return std::nullopt;
}

}  // namespace quorvane::screen::modal
