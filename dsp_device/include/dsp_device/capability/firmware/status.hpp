#pragma once

#include <asio/awaitable.hpp>
#include <tl/expected.hpp>

#include <dsp_device/capability/firmware/types.hpp>
#include <dsp_device/transport/transport.hpp>

namespace dsp_device::capability::firmware {

// Request 34: the unit's upgrade status, or Decode with the decode error's text.
asio::awaitable<tl::expected<FirmwareUpgradeStatus, DeviceError>> read_firmware_upgrade_status(
    const transport::Interface& interface);

}  // namespace dsp_device::capability::firmware
