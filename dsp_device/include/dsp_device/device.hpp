// Opening a unit, its mode read and the stale bulk-IN drain.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include <asio/awaitable.hpp>
#include <tl/expected.hpp>

#include <dsp_device/connected_unit.hpp>
#include <dsp_device/open_error.hpp>
#include <dsp_device/transport/transport.hpp>

namespace dsp_device {

struct ModeReading {
    OperatingMode mode = 0;
    bool restart_required = false;
    friend bool operator==(const ModeReading&, const ModeReading&) = default;
};

struct CapabilityChoice {
    dsp_protocol::FirmwareCapabilities capabilities;
    std::optional<TrustNote> trusted_above_table;
};

// Recognises the device, chooses its capability row, claims its interface and reads what it
// says about itself. Only identification, opening and the mode read can fail it.
asio::awaitable<tl::expected<ConnectedUnit, OpenError>> open_device(
    const transport::DeviceInfo& device, bool trust_device);

asio::awaitable<tl::expected<ModeReading, OpenError>> usb_get_mode(
    const transport::Interface& interface);

// The decoded record, or nothing for a short or untagged reply.
std::optional<SelfResetRecord> read_self_reset_record(std::span<const std::uint8_t> reply);

tl::expected<CapabilityChoice, OpenError> choose_capability_row(dsp_protocol::DeviceModel model,
                                                                std::uint8_t minor,
                                                                bool trust_device);

// Collects and drops a bulk-IN packet an earlier host left armed; only logs its outcome.
asio::awaitable<void> drain_stale_bulk_in(const ConnectedUnit& unit);

}  // namespace dsp_device
