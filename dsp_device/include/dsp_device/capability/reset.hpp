#pragma once

#include <asio/awaitable.hpp>
#include <tl/expected.hpp>

#include <dsp_device/connected_unit.hpp>
#include <dsp_device/error.hpp>

namespace dsp_device::capability {

// Restarts the unit, refusing while its last upgrade is unfinished; a stalled request is tried
// again every 250 ms, 21 attempts in all.
asio::awaitable<tl::expected<void, DeviceError>> reset_device(const ConnectedUnit& unit);

}  // namespace dsp_device::capability
