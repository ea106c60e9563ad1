#pragma once

#include <asio/awaitable.hpp>
#include <tl/expected.hpp>

#include <dsp_device/capability/types.hpp>
#include <dsp_device/connected_unit.hpp>
#include <dsp_device/error.hpp>

namespace dsp_device::capability {

// Request 17 with the unit's settings length; 7-byte replies are completed to 10.
asio::awaitable<tl::expected<SettingsReadout, DeviceError>> read_global_settings(
    const ConnectedUnit& unit);
asio::awaitable<tl::expected<SettingsReadout, DeviceError>> read_settings(
    const ConnectedUnit& unit);

// Writes the defaults and verifies them by reading back.
asio::awaitable<tl::expected<SettingsReadout, DeviceError>> restore_default_settings(
    const ConnectedUnit& unit);

}  // namespace dsp_device::capability
