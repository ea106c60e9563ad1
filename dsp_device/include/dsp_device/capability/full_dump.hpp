/*
 * Declares the read of a unit's flash into one byte vector.
 */
#pragma once

#include <cstdint>
#include <vector>

#include <asio/awaitable.hpp>
#include <tl/expected.hpp>

#include <dsp_device/connected_unit.hpp>
#include <dsp_device/error.hpp>

namespace dsp_device::capability {

// 1,572,864 bytes (1.5 MiB), more than the 16-bit length of one request_in can express.
inline constexpr std::size_t full_dump_bytes = 0x180000;

// UsbGetFullDump: exactly 0x180000 bytes of flash.
asio::awaitable<tl::expected<std::vector<std::uint8_t>, DeviceError>> read_full_dump(
    const ConnectedUnit& unit);

}  // namespace dsp_device::capability
