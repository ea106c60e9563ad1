/*
 * Declares the coroutines that enter, configure, leave and query a unit's calibration mode. None
 * starts until it is awaited or spawned, and a DeviceError comes back in the result.
 */
#pragma once

#include <array>
#include <cstdint>

#include <asio/awaitable.hpp>
#include <tl/expected.hpp>

#include <dsp_device/capability/types.hpp>
#include <dsp_device/connected_unit.hpp>
#include <dsp_device/error.hpp>

namespace dsp_device::capability {

asio::awaitable<tl::expected<void, DeviceError>> calibration_mode_enter(const ConnectedUnit& unit);
asio::awaitable<tl::expected<void, DeviceError>> calibration_mode_leave(const ConnectedUnit& unit);
// `parameters` holds p0 to p5 in order and is taken by reference, so it must outlive the awaited
// call.
asio::awaitable<tl::expected<void, DeviceError>> calibration_mode_configure(
    const ConnectedUnit& unit, const std::array<std::uint8_t, 6>& parameters);

asio::awaitable<tl::expected<CalibrationModeState, DeviceError>> read_calibration_mode_state(
    const ConnectedUnit& unit);
asio::awaitable<tl::expected<CalibrationModeState, DeviceError>> calibration_mode_refresh(
    const ConnectedUnit& unit);
asio::awaitable<tl::expected<CalibrationModeState, DeviceError>> calibration_mode_state(
    const ConnectedUnit& unit);

}  // namespace dsp_device::capability
