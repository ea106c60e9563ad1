// Profile slots: read, read and parse, write, reload.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include <asio/awaitable.hpp>
#include <tl/expected.hpp>

#include <dsp_device/connected_unit.hpp>
#include <dsp_device/error.hpp>
#include <dsp_device/transport/transport.hpp>
#include <dsp_protocol/profile/profile.hpp>
#include <dsp_protocol/types.hpp>

namespace dsp_device::capability {

inline constexpr std::size_t profile_image_bytes = 0x37C00;
inline constexpr transport::Timeout profile_bulk_timeout = std::chrono::seconds(15);
inline constexpr transport::Timeout parse_read_bulk_timeout = std::chrono::seconds(120);

asio::awaitable<tl::expected<std::vector<std::uint8_t>, DeviceError>> read_profile_image(
    const ConnectedUnit& unit, dsp_protocol::ProfileId slot, transport::Timeout bulk_timeout);

// The raw image with the ordinary 15 s bulk time-out.
asio::awaitable<tl::expected<std::vector<std::uint8_t>, DeviceError>> read_profile(
    const ConnectedUnit& unit, dsp_protocol::ProfileId slot);

// The image read with a 120 s bulk time-out and parsed for the unit's model.
asio::awaitable<tl::expected<dsp_protocol::profile::Profile, DeviceError>> read_and_parse_profile(
    const ConnectedUnit& unit, dsp_protocol::ProfileId slot);

// `image` must be exactly 0x37C00 bytes, encoded in the unit's profile version.
asio::awaitable<tl::expected<void, DeviceError>> write_profile(const ConnectedUnit& unit,
                                                               dsp_protocol::ProfileId slot,
                                                               std::span<const std::uint8_t> image);

asio::awaitable<tl::expected<void, DeviceError>> reload_active_profile(
    const ConnectedUnit& unit, dsp_protocol::ProfileId slot);

}  // namespace dsp_device::capability
