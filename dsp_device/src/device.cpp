/*
 * Opens a unit and collects what later calls need to know about it. open_device first judges the
 * descriptor alone, then claims the interface and queries the unit, filling in a ConnectedUnit as
 * the answers arrive. Capability flags gate the mode, summary and upgrade status queries. A failed
 * claim or mode query ends the open, while the other queries only log a failure. Beside that path
 * stand the per-unit caches, a process-wide USB switch and a routine that discards leftover bulk
 * data.
 */
#include <array>
#include <atomic>
#include <utility>

#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <fmt/format.h>

#include <dsp_device/capability/firmware/status.hpp>
#include <dsp_device/capability/request.hpp>
#include <dsp_device/device.hpp>
#include <dsp_device/log.hpp>
#include <dsp_protocol/connect.hpp>
#include <quorvane/build_settings.hpp>

#include "transport/async_transfer.hpp"

namespace dsp_device {

using namespace asio::experimental::awaitable_operators;
using dsp_protocol::DeviceModel;
using dsp_protocol::FwVersion;

namespace {

constexpr std::string_view device_target = "dsp_device::device";
constexpr std::string_view self_reset_target = "dsp_device::capability::self_reset";
// Highest minor versions whose capability rows are used without the caller's trust. An Ostrel at
// 1.10 is accepted as it is, one at 1.11 needs trust_device.
constexpr std::uint8_t newest_ostrel_minor = 10;
constexpr std::uint8_t newest_pellow_minor = 0;

// Read at the start of each open, so turning USB off blocks new opens. Nothing here closes a unit
// that is already open.
std::atomic<bool> usb_off{false};

// This table must keep static storage: take_factory_image stores pointers to its entries in units,
// and known_factory_images returns a view of it.
const std::array<KnownFactoryImage, 2> factory_images{{
    {"v1.5", {202108, quorvane::build_settings::factory_image_crc_v1_5, 0x33000}},
    {"v1.6", {235120, quorvane::build_settings::factory_image_crc_v1_6, 0x3B000}},
}};

// The numbers come out in decimal: the bytes 0x4C and 0x56 print as [76, 86], and an empty input
// prints as [].
std::string hex_bytes(std::span<const std::uint8_t> bytes) {
    std::string out = "[";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        out += fmt::format("{}{}", i == 0 ? "" : ", ", bytes[i]);
    }
    return out + "]";
}

}  // namespace

void set_usb_turned_off(bool off) {
    usb_off.store(off);
}
bool usb_turned_off() {
    return usb_off.load();
}

std::span<const KnownFactoryImage> known_factory_images() {
    return factory_images;
}

std::string debug_text(const dsp_protocol::FactoryFingerprint& fingerprint) {
    return fmt::format("FactoryFingerprint {{ size: {}, crc: {}, first_user_sector: {} }}",
                       fingerprint.size, fingerprint.crc, fingerprint.first_user_sector);
}

// Each cached value has its own mutex, so using one never waits for another. Getters return a copy
// made under the lock. A get followed by a set is not one atomic step, so two threads may both
// find a value empty and both store it.
std::optional<std::size_t> UnitCaches::calibration_len() const {
    std::scoped_lock lock(calibration_mutex_);
    return calibration_len_;
}
void UnitCaches::set_calibration_len(std::size_t length) {
    std::scoped_lock lock(calibration_mutex_);
    calibration_len_ = length;
}
std::optional<bool> UnitCaches::calibration_mode_present() const {
    std::scoped_lock lock(mode_mutex_);
    return calibration_mode_present_;
}
void UnitCaches::set_calibration_mode_present(bool present) {
    std::scoped_lock lock(mode_mutex_);
    calibration_mode_present_ = present;
}
std::optional<bool> UnitCaches::legacy_calibration_block() const {
    std::scoped_lock lock(legacy_mutex_);
    return legacy_calibration_block_;
}
void UnitCaches::set_legacy_calibration_block(bool supported) {
    std::scoped_lock lock(legacy_mutex_);
    legacy_calibration_block_ = supported;
}

// Chooses the capability flags for a model and minor version. An Ostrel at 1.12 with trust gets
// the row for 1.10 and a note holding 1.10 and 1.12; without trust it fails with FirmwareTooNew. A
// Pellow is refused at any minor version unless the caller trusts it.
tl::expected<CapabilityChoice, OpenError> choose_capability_row(DeviceModel model,
                                                                std::uint8_t minor,
                                                                bool trust_device) {
    if (model == DeviceModel::Pellow && !trust_device) {
        return tl::unexpected(OpenError{OpenError::UnsupportedModel{model}});
    }
    const std::uint8_t newest =
        model == DeviceModel::Ostrel ? newest_ostrel_minor : newest_pellow_minor;
    // The note stays empty here even when trust_device is set, so a note always means the firmware
    // is above the table.
    if (minor <= newest) {
        return CapabilityChoice{dsp_protocol::capability_row(model, 1, minor), std::nullopt};
    }
    const FwVersion table_max{1, newest};
    const FwVersion found{1, minor};
    if (trust_device) {
        return CapabilityChoice{dsp_protocol::capability_row(model, 1, newest),
                                TrustNote{table_max, found}};
    }
    return tl::unexpected(OpenError{OpenError::FirmwareTooNew{model, found, table_max}});
}

// Decodes a self-reset reply. An empty result means that the reply was no record at all, whereas a
// record with raw reason 0 is still returned with its count and times.
std::optional<SelfResetRecord> read_self_reset_record(std::span<const std::uint8_t> reply) {
    // The size test has to come first, because it guards the tag bytes at 2 and 3 as well as the
    // later reads, which go up to index 11.
    if (reply.size() < 16 || reply[2] != 0x4C || reply[3] != 0x56) {
        log::emit(log::Level::Debug, self_reset_target,
                  "UsbGetSelfResetRecord answered without the record's length or tag; reading it "
                  "as no record",
                  {{"reply", hex_bytes(reply)}});
        return std::nullopt;
    }
    // Little-endian, like the other multi-byte reads: bytes 10 27 00 00 in hex give 10000.
    auto u32 = [&reply](std::size_t at) {
        return static_cast<std::uint32_t>(reply[at]) |
               (static_cast<std::uint32_t>(reply[at + 1]) << 8) |
               (static_cast<std::uint32_t>(reply[at + 2]) << 16) |
               (static_cast<std::uint32_t>(reply[at + 3]) << 24);
    };
    SelfResetRecord record;
    record.raw_reason = reply[0];
    record.count = reply[1];
    record.uptime_ms = u32(4);
    record.abandoned = u32(8);
    switch (reply[0]) {
        case 0:
            break;
        case 1:
            record.reason = SelfResetReason{SelfResetReason::Kind::Controller, 1};
            break;
        case 2:
            record.reason = SelfResetReason{SelfResetReason::Kind::Flash, 2};
            break;
        case 3:
            record.reason = SelfResetReason{SelfResetReason::Kind::Hold, 3};
            break;
        default:
            // An unlisted code keeps its number here instead of costing the caller the whole
            // record.
            record.reason = SelfResetReason{SelfResetReason::Kind::Unknown, reply[0]};
            break;
    }
    return record;
}

asio::awaitable<tl::expected<ModeReading, OpenError>> usb_get_mode(
    const transport::Interface& interface) {
    // The record takes value, length and request in that order, so this is request 1 with value 0
    // and a two-byte reply. request_in takes the request number first, which is easy to mix up.
    transport::ControlIn request{transport::default_timeout, interface, 0, 2, 1};
    auto reply = co_await transport::control_in(std::move(request));
    if (!reply) {
        co_return tl::unexpected(OpenError{OpenError::Transport{std::move(reply.error())}});
    }
    const auto& bytes = *reply;
    // Guards the two index reads below, since a control transfer may return fewer bytes than were
    // asked for.
    if (bytes.size() < 2) {
        co_return tl::unexpected(OpenError{OpenError::ModeDecode{
            fmt::format("UsbGetMode expects at least 2 bytes, got {}", bytes.size())}});
    }
    if (bytes[0] > 2) {
        co_return tl::unexpected(OpenError{
            OpenError::ModeDecode{fmt::format("unrecognised operating mode byte {}", bytes[0])}});
    }
    // Only 0 and 1 are accepted. Another value is reported as a decode error rather than read as
    // true.
    if (bytes[1] > 1) {
        co_return tl::unexpected(OpenError{
            OpenError::ModeDecode{fmt::format("unrecognised requires_restart byte {}", bytes[1])}});
    }
    co_return ModeReading{bytes[0], bytes[1] == 1};
}

namespace {

// What the descriptor says of a unit before anything is asked of it.
struct Recognised {
    DeviceModel model = DeviceModel::Ostrel;
    dsp_protocol::SerialNumber serial;
    std::uint8_t minor = 0;
    CapabilityChoice choice;
};

// Judges the descriptor alone, so a refusal claims nothing and sends nothing. A foreign id, a
// missing or unparsable serial number and a major version other than 1 all give the same
// NotRecognised. Errors about the model or a too new firmware appear only once those checks have
// passed.
tl::expected<Recognised, OpenError> recognise(const transport::DeviceInfo& device,
                                              bool trust_device) {
    // Comes before the id checks, so while USB is off even a foreign device is answered with
    // UsbDisabled.
    if (usb_turned_off()) {
        return tl::unexpected(OpenError{OpenError::UsbDisabled{}});
    }
    const OpenError not_recognised{OpenError::NotRecognised{}};

    DeviceModel model = DeviceModel::Ostrel;
    if (device.vendor_id != quorvane::build_settings::usb_vendor_id) {
        return tl::unexpected(not_recognised);
    }
    if (device.product_id == quorvane::build_settings::usb_product_id_ostrel) {
        model = DeviceModel::Ostrel;
    } else if (device.product_id == quorvane::build_settings::usb_product_id_pellow) {
        model = DeviceModel::Pellow;
    } else {
        return tl::unexpected(not_recognised);
    }
    if (!device.serial) {
        return tl::unexpected(not_recognised);
    }
    auto serial = dsp_protocol::parse_serial_number(*device.serial);
    if (!serial) {
        return tl::unexpected(not_recognised);
    }
    if ((device.release >> 8) != 1) {
        return tl::unexpected(not_recognised);
    }
    // The high byte of the release is the major version and the next four bits are the minor one:
    // 0x01A0 gives major 1 and minor 10. The lowest four bits are ignored.
    const auto minor = static_cast<std::uint8_t>((device.release & 0xF0) >> 4);
    auto choice = choose_capability_row(model, minor, trust_device);
    if (!choice) {
        return tl::unexpected(std::move(choice.error()));
    }
    return Recognised{model, *serial, minor, *choice};
}

// A slow link is worth a warning but does not stop the open, since the profile transfers check the
// speed themselves. An unreported speed is logged as plain information.
void log_connected(const transport::DeviceInfo& device, const std::string& serial_text) {
    if (!device.link_speed) {
        log::emit(log::Level::Info, device_target, "device connected; link speed not reported",
                  {{"serial_number", serial_text}});
    } else if (transport::below_high_speed(device.link_speed)) {
        log::emit(log::Level::Warn, device_target, "device connected below USB high speed",
                  {{"speed", std::string(transport::to_string(*device.link_speed))},
                   {"serial_number", serial_text}});
    } else {
        log::emit(log::Level::Info, device_target, "device connected",
                  {{"speed", std::string(transport::to_string(*device.link_speed))},
                   {"serial_number", serial_text}});
    }
}

// A unit that cannot answer keeps its empty record: the read only informs.
asio::awaitable<void> read_self_reset_at_open(ConnectedUnit& unit) {
    transport::ControlIn reset_request{transport::default_timeout, unit.interface, 0, 16, 240};
    auto reset = co_await transport::control_in(std::move(reset_request));
    if (reset) {
        // A reply without the right length or tag gives no record, and then self_reset is left as
        // it was.
        if (auto record = read_self_reset_record(*reset)) {
            unit.self_reset = *record;
        }
    } else if (!reset.error().is_stall()) {
        // Stalls are left out of the log because a USB device answers a control request it does
        // not support with one.
        log::emit(log::Level::Debug, self_reset_target,
                  "UsbGetSelfResetRecord failed at open; reading it as no record",
                  {{"error", transport::to_string(reset.error())}});
    }
}

// An unsupported query, a failed read and an undecodable reply all come back as an empty value.
// Only the log tells them apart, and the open continues in each case.
asio::awaitable<std::optional<dsp_protocol::SummaryTail>> read_summary_tail_at_open(
    const ConnectedUnit& unit) {
    if (!unit.capabilities.connect_summary) {
        co_return std::nullopt;
    }
    transport::ControlIn reply_request{transport::default_timeout, unit.interface, 0, 113, 28};
    auto reply = co_await transport::control_in(std::move(reply_request));
    if (!reply) {
        log::emit(log::Level::Warn, device_target, "could not read the connect summary at open",
                  {{"error", transport::to_string(reply.error())}});
    } else if (auto summary = dsp_protocol::parse_connect_summary(*reply); !summary) {
        log::emit(log::Level::Warn, device_target, "could not decode the connect summary at open",
                  {{"error", dsp_protocol::to_string(summary.error())}});
    } else {
        co_return summary->tail;
    }
    co_return std::nullopt;
}

// The fingerprint is recorded for both models, but it is matched against the table only for an
// Ostrel. factory_release is left untouched when nothing matches. The pointer stays valid when the
// unit is moved or copied, because it refers to the static table.
void take_factory_image(ConnectedUnit& unit, const dsp_protocol::SummaryTail& tail) {
    unit.factory_fingerprint = tail.factory;
    if (unit.model == DeviceModel::Ostrel) {
        for (const auto& known : factory_images) {
            if (known.fingerprint == tail.factory) {
                unit.factory_release = &known;
            }
        }
    }
}

// Stores the status as it was at open. reset_device does not rely on this copy and sends the same
// request 34 again.
asio::awaitable<void> read_upgrade_status_at_open(ConnectedUnit& unit,
                                                  const std::string& serial_text) {
    transport::ControlIn reply_request{transport::default_timeout, unit.interface, 0, 8, 34};
    auto reply = co_await transport::control_in(std::move(reply_request));
    if (!reply) {
        log::emit(log::Level::Warn, device_target,
                  "could not read the firmware upgrade status at open",
                  {{"error", transport::to_string(reply.error())}});
    } else if (auto status = capability::firmware::decode_upgrade_status(*reply); !status) {
        log::emit(log::Level::Warn, device_target,
                  "could not decode the firmware upgrade status at open",
                  {{"error", to_string(status.error())}});
    } else {
        unit.upgrade_status = *status;
        log::emit(log::Level::Info, device_target, "firmware upgrade status at connect",
                  {{"serial_number", serial_text},
                   {"state", std::string(capability::firmware::to_string(status->state))},
                   {"reason", fmt::format("{}", status->reason)},
                   {"kind", std::string(dsp_protocol::debug_text(status->kind))}});
    }
}

}  // namespace

// The order of the steps matters: descriptor checks, claim, mode, self-reset record, summary tail,
// completed flags, upgrade status. The returned unit owns what was learned on the way, and fields
// whose query was skipped or failed keep their defaults.
asio::awaitable<tl::expected<ConnectedUnit, OpenError>> open_device(
    const transport::DeviceInfo& device, bool trust_device) {
    auto recognised = recognise(device, trust_device);
    if (!recognised) {
        co_return tl::unexpected(std::move(recognised.error()));
    }
    const std::string serial_text = dsp_protocol::format_serial_number(recognised->serial);
    // Logged before the claim, so this message can also appear for a unit whose open fails
    // afterwards.
    log_connected(device, serial_text);

    auto claimed = co_await transport::open_configurator_interface(device);
    if (!claimed) {
        co_return tl::unexpected(std::move(claimed.error()));
    }

    ConnectedUnit unit;
    // The descriptor's findings go in before any query, because the helpers below take the
    // interface and the flags from `unit`.
    unit.capabilities = recognised->choice.capabilities;
    unit.trusted_above_table = recognised->choice.trusted_above_table;
    unit.serial_number = recognised->serial;
    unit.firmware = FwVersion{1, recognised->minor};
    unit.model = recognised->model;
    unit.link_speed = device.link_speed;
    unit.interface = std::move(*claimed);
    // From here on a failure returns with `unit`, which releases the interface.

    if (unit.capabilities.mode_query) {
        auto mode = co_await usb_get_mode(unit.interface);
        if (!mode) {
            co_return tl::unexpected(std::move(mode.error()));
        }
        unit.mode = mode->mode;
        unit.restart_required = mode->restart_required;
    }
    co_await read_self_reset_at_open(unit);
    const std::optional<dsp_protocol::SummaryTail> tail = co_await read_summary_tail_at_open(unit);
    // Has to stay between the summary read and the upgrade status test, which uses the flags as
    // they stand after this call. It also runs when there is no tail.
    unit.capabilities = dsp_protocol::complete_upgrade_flags(unit.capabilities, tail);
    if (tail) {
        take_factory_image(unit, *tail);
    }
    if (unit.capabilities.upgrade_status) {
        co_await read_upgrade_status_at_open(unit, serial_text);
    }

    // Logs a fingerprint whether or not it is known: the release reads "none" when no table entry
    // was matched.
    if (unit.factory_fingerprint) {
        log::emit(log::Level::Info, device_target, "factory image fingerprint at connect",
                  {{"serial_number", serial_text},
                   {"fingerprint", debug_text(*unit.factory_fingerprint)},
                   {"release", unit.factory_release ? std::string(unit.factory_release->release)
                                                    : std::string("none")}});
    }
    co_return unit;
}

// Reads at most one bulk IN transfer and throws its data away, so that a packet left from earlier
// is not taken for the start of a later reply. It must not overlap a wanted bulk read, whose data
// it could swallow. The caller gets no result, as each outcome ends in a log line. The unit has to
// stay alive until the coroutine is done.
asio::awaitable<void> drain_stale_bulk_in(const ConnectedUnit& unit) {
    const std::string serial = dsp_protocol::format_serial_number(unit.serial_number);
    auto& interface = *unit.interface;
    auto endpoint = interface.endpoint(transport::bulk_in_endpoint);
    // Two failures meet here: a lookup error brings its own text, while an endpoint that exists
    // but is not bulk gets a fixed one.
    if (!endpoint || !endpoint->is_bulk) {
        const auto error = transport::TransportError::io(
            endpoint ? std::string("incorrect endpoint type") : endpoint.error().text);
        log::emit(log::Level::Debug, device_target, "Could not check for a stale bulk IN packet",
                  {{"serial", serial}, {"error", transport::to_string(error)}});
        co_return;
    }
    const auto scale = interface.time_scale();
    // The interface's time scale stretches or shortens the wait: a scale of 0.5 halves it. The
    // product is computed in floating point so that fractions survive. The count is taken as
    // nanoseconds, so drain_timeout has to be in that unit.
    asio::steady_timer deadline(
        co_await asio::this_coro::executor,
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double, std::nano>(
                static_cast<double>(transport::drain_timeout.count()) * scale)));
    // On the deadline the transfer is cancelled and its completion still collected: a packet
    // that arrives meanwhile counts as found. The race below waits for the cancelled transfer to
    // complete, so its result is in `completion` by the time the race is over.
    auto completion = std::make_shared<std::optional<transport::TransferResult>>();
    // The callback keeps a copy of the result because the race returns only the winner's value and
    // would lose the outcome of a cancelled transfer. The copy sits behind a shared pointer that
    // the callback owns a share of, so the write has a valid target for as long as the callback
    // exists.
    auto transfer = transport::detail::async_transfer([&interface, completion](
                                                          transport::TransferCallback done) {
        return interface.submit_bulk(
            transport::bulk_in_endpoint, std::vector<std::uint8_t>(transport::bulk_transfer_bytes),
            [completion, done = std::move(done)](transport::TransferResult r) mutable {
                *completion = r;
                // Has to follow the copy above, because this call moves the result away.
                done(std::move(r));
            });
    });
    // The deadline's wait ends as a value when it loses, so a transfer that wins throws nothing.
    auto outcome =
        co_await (std::move(transfer) ||
                  deadline.async_wait(asio::experimental::as_tuple(asio::use_awaitable)));
    transport::TransferResult result;
    // Index 0 means the transfer won the race. If the deadline won, the callback's copy tells how
    // the transfer really ended, and Cancelled stands in when there is no copy.
    if (auto* r = std::get_if<0>(&outcome)) {
        result = std::move(*r);
    } else if (*completion) {
        result = std::move(**completion);
    } else {
        result.status = transport::UsbStatus::Cancelled;
    }
    // A transfer that completed with no data counts as nothing waiting and falls through to the
    // next branch.
    if (result.status == transport::UsbStatus::Completed && !result.data.empty()) {
        log::emit(log::Level::Warn, device_target,
                  "Discarded a stale bulk IN packet an earlier host left armed",
                  {{"serial", serial}, {"bytes", fmt::format("{}", result.data.size())}});
    } else if (result.status == transport::UsbStatus::Cancelled ||
               result.status == transport::UsbStatus::Completed) {
        log::emit(log::Level::Debug, device_target, "No stale bulk IN packet was waiting",
                  {{"serial", serial}});
    } else {
        // Other statuses are logged and not returned, so a caller goes on just as it would after
        // an empty drain.
        log::emit(log::Level::Debug, device_target, "Could not check for a stale bulk IN packet",
                  {{"serial", serial},
                   {"error", transport::to_string(
                                 transport::map_bulk_outcome(result.status, result.error_text))}});
    }
}

}  // namespace dsp_device
