// Writing new firmware into a unit by the path its firmware supports.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include <asio/awaitable.hpp>
#include <tl/expected.hpp>

#include <dsp_device/capability/firmware/phases.hpp>
#include <dsp_device/connected_unit.hpp>
#include <dsp_device/transport/transport.hpp>

namespace dsp_device::capability::firmware {

// The bytes followed by zeros up to the next multiple of `unit` (an empty input stays empty).
std::vector<std::uint8_t> pad_to_multiple(std::span<const std::uint8_t> bytes, std::size_t unit);

// Follows the unit's status until `target` for the first attempt seen, `Failed`, or the limit
// (counted in 100 ms sleeps).
asio::awaitable<tl::expected<FirmwareUpgradeStatus, DeviceError>> wait_for_status_change(
    const ConnectedUnit& unit, transport::Timeout limit, std::optional<std::uint8_t>& attempt,
    std::optional<UpgradeState>& last_state, UpgradeState target);

// Runs one of the four paths to its end, without retries or falling back.
asio::awaitable<tl::expected<UpgradeOutcome, DeviceError>> upgrade_firmware(
    const ConnectedUnit& unit, const PhaseSender& phases, const FirmwareImages& images);

}  // namespace dsp_device::capability::firmware
