/*
 * Turns the library's typed errors into sentences for people and logs, and answers whether an
 * error is a stall or worth another attempt. Each variant error is visited and the fields of the
 * alternative it holds are formatted. Transport failures go through one shared function, so they
 * read the same whether they happened while opening the device or later. Numeric upgrade reasons
 * are looked up apart, once for what happened and once for what to do next, then joined into the
 * upgrade sentence. No function here keeps state.
 */
#include <fmt/format.h>

#include <dsp_device/error.hpp>
#include <dsp_device/open_error.hpp>
#include <quorvane/overloaded.hpp>

namespace dsp_device {
using quorvane::Overloaded;

std::string transport::to_string(const TransportError& error) {
    switch (error.kind) {
        case TransportError::Kind::Disconnected:
            return "device disconnected";
        case TransportError::Kind::TimedOut:
            return "transfer timed out";
        case TransportError::Kind::Stalled:
            return "device stalled the request";
        case TransportError::Kind::Io:
            // This kind carries its own text: an io_text of "pipe error" gives "usb i/o error:
            // pipe error".
            return fmt::format("usb i/o error: {}", error.io_text);
    }
    // Reached when kind holds a value with no case above. Leaving out a default lets compilers
    // that check enum switches point out a kind added later.
    return "usb i/o error";
}

// True just for a transport failure that is not a stall. The other alternatives, such as a claimed
// interface or an unsupported model, give a null pointer from get_if and so false.
bool OpenError::retryable() const {
    const auto* transport = std::get_if<Transport>(&value);
    return transport != nullptr && !transport->error.is_stall();
}

std::string to_string(const OpenError& error) {
    // std::visit needs the same return type from each lambda, which is why those returning a
    // literal spell out std::string.
    return std::visit(
        Overloaded{
            [](const OpenError::InterfaceClaimed&) -> std::string {
                return "configurator interface is already claimed by another process";
            },
            [](const OpenError::FirmwareTooNew& e) {
                return fmt::format(
                    "{} firmware {} exceeds the {} this library supports for "
                    "that model",
                    dsp_protocol::to_string(e.model), dsp_protocol::to_string(e.firmware),
                    dsp_protocol::to_string(e.max));
            },
            [](const OpenError::UnsupportedModel& e) {
                return fmt::format("{} is not a model this build of the library supports",
                                   dsp_protocol::to_string(e.model));
            },
            [](const OpenError::NotRecognised&) -> std::string {
                return "device not recognised as a Ostrel or Pellow";
            },
            [](const OpenError::ModeDecode& e) {
                return fmt::format("could not decode UsbGetMode response: {}", e.text);
            },
            [](const OpenError::Transport& e) { return transport::to_string(e.error); },
            [](const OpenError::UsbDisabled&) -> std::string {
                return "USB is turned off in this process";
            },
        },
        error.value);
}

// The views point at string literals, so they stay valid for the whole run. The clauses have no
// capital or full stop because callers set them between dashes. Reason 0 and values above 11 fall
// to the default.
std::string_view upgrade_failure_sentence(std::uint8_t reason) {
    switch (reason) {
        case 1:
            return "the data-phase watchdog fired, or the host went away";
        case 2:
            return "a bulk packet was the wrong length";
        case 3:
            return "the erase failed or timed out";
        case 4:
            return "a flash page write failed";
        case 5:
            return "the ADSP bootstream's CRC read-back did not match";
        case 6:
            return "there was not enough room in the boot partition";
        case 7:
            return "an internal failure";
        case 8:
            return "the rebase image's loader does not match this unit's (wrong first user "
                   "sector or a different loader build)";
        case 9:
            return "the upgrade slot is not valid, upgrade first";
        case 10:
            return "the factory image does not fit under this unit's first user sector";
        case 11:
            return "an upgrade was refused because a recovery-image update is pending; retry "
                   "that first";
        default:
            return "an unrecognised failure";
    }
}

// Reason 11 says that a recovery image update is pending and has to go first, so advising another
// upgrade would contradict the sentence for it. The other reasons, unknown ones included, share
// the second advice.
std::string_view upgrade_failure_advice(std::uint8_t reason) {
    return reason == 11 ? "retry the recovery image update from Quorvane"
                        : "retry the upgrade from Quorvane";
}

// False for non-transport errors. The background profile read relies on this to choose between one
// delayed retry and giving up.
bool DeviceError::is_stall() const {
    const auto* transport = std::get_if<Transport>(&value);
    return transport != nullptr && transport->error.is_stall();
}

namespace {

// One sentence per alternative, picked by overload: an alternative without one fails to compile.
using E = DeviceError;

std::string sentence(const E::Transport& e) {
    return transport::to_string(e.error);
}
std::string sentence(const E::Decode& e) {
    return fmt::format("could not decode device response: {}", e.text);
}
std::string sentence(const E::UnexpectedLength& e) {
    return fmt::format("unexpected length: expected {}, got {}", e.expected, e.got);
}
std::string sentence(const E::RefusedParameters& e) {
    return fmt::format("parameters the device would refuse: {}", e.sentence);
}
std::string sentence(const E::NoCombinedUpgradePath&) {
    return "device firmware predates the combined upgrade path and cannot receive "
           "an ADSP image";
}
std::string sentence(const E::SettingsRestoreDeclined&) {
    return "device declined the settings restore: the settings read back are not "
           "the defaults";
}
std::string sentence(const E::ReducedSpeed&) {
    return "the DSP is connected at reduced USB speed - plug it directly into the "
           "computer with a different cable or port, not through a hub";
}
std::string sentence(const E::UpgradeRefused&) {
    return "the firmware upgrade did not start - the device refused it and is "
           "unchanged; it is safe to try again";
}
// Reason 3 gives "... failed - the erase failed or timed out - the DSP is still running its
// previous firmware; do not power off, retry the upgrade ...".
std::string sentence(const E::UpgradeFailed& e) {
    return fmt::format(
        "the firmware upgrade failed - {} - the DSP is still running its previous "
        "firmware; do not power off, {}",
        upgrade_failure_sentence(e.reason), upgrade_failure_advice(e.reason));
}
std::string sentence(const E::UpgradeTimedOut&) {
    return "the device did not confirm the firmware upgrade's progress in time";
}
std::string sentence(const E::RestartRefused&) {
    return "the device would not restart - it may still be writing to flash, or a "
           "previous firmware upgrade may need to be retried first";
}
std::string sentence(const E::UpgradeUnfinished&) {
    return "the last firmware upgrade did not finish - the DSP is still running its "
           "previous firmware; do not power off, retry the upgrade from Quorvane";
}
std::string sentence(const E::RebaseRefused&) {
    return "the DSP refused the recovery image update - nothing was changed";
}
std::string sentence(const E::RebaseWrongSector& e) {
    // The unit's sector is optional and is dereferenced only when set. An image value of 16 prints
    // as 0x10, and a unit without a value prints as "none".
    const std::string unit = e.unit ? fmt::format("{:#x}", *e.unit) : std::string("none");
    return fmt::format(
        "the recovery image is for a unit whose first user sector is {:#x}, but this "
        "unit reports {}; nothing was changed",
        e.image, unit);
}
// Shares the reason table with the upgrade but not its advice, since the advice table speaks of
// retrying an upgrade.
std::string sentence(const E::RebaseFailed& e) {
    return fmt::format("the recovery image update failed - {} - keep the DSP powered and try again",
                       upgrade_failure_sentence(e.reason));
}
std::string sentence(const E::RebaseTimedOut&) {
    return "the DSP did not confirm the recovery image update's progress in time - "
           "keep it powered";
}
std::string sentence(const E::RebaseNotWholeSectors& e) {
    return fmt::format(
        "the recovery image is {} bytes, not a whole number of 4096-byte sectors; "
        "nothing was changed",
        e.length);
}
// The slot named here is the one whose read failed, not the one this error is reported for.
std::string sentence(const E::ReadAbandoned& e) {
    return fmt::format(
        "not read: the read of {} failed first, and the reads queued behind it were "
        "abandoned",
        dsp_protocol::to_string(e.slot));
}

}  // namespace

std::string to_string(const DeviceError& error) {
    // The generic lambda finds the sentence overloads by ordinary lookup at this point, so they
    // have to be declared above it.
    return std::visit([](const auto& e) { return sentence(e); }, error.value);
}

// Covers the two ways a status reply can fail to decode: a wrong byte count, reported with both
// lengths, or a state number without a matching value, reported raw.
std::string to_string(const StatusDecodeError& error) {
    return std::visit(
        Overloaded{
            [](const StatusDecodeError::Length& e) {
                return fmt::format("UsbGetFirmwareUpgradeStatus reply is {} bytes, expected {}",
                                   e.found, e.expected);
            },
            [](const StatusDecodeError::State& e) {
                return fmt::format(
                    "UsbGetFirmwareUpgradeStatus reported state {}, which this library has no "
                    "value for",
                    e.raw);
            },
        },
        error.value);
}

}  // namespace dsp_device
