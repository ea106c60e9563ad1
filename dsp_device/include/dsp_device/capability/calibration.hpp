#pragma once

#include <array>
#include <cstdint>

#include <asio/awaitable.hpp>
#include <tl/expected.hpp>

#include <dsp_device/capability/types.hpp>
#include <dsp_device/connected_unit.hpp>
#include <dsp_device/error.hpp>

namespace dsp_device::capability {

using CalibrationBlock = std::array<std::uint8_t, 32>;

// Request 19; records the reply length as the unit's calibration format.
asio::awaitable<tl::expected<CalibrationData, DeviceError>> read_calibration_data(
    const ConnectedUnit& unit);
// The write's error if it failed, else a fresh read.
asio::awaitable<tl::expected<CalibrationData, DeviceError>> reload_calibration_data(
    const ConnectedUnit& unit, tl::expected<void, DeviceError> write_result);

// The unit's calibration format: the length of its last calibration reply, else the length its
// capability row names.
std::size_t calibration_format(const ConnectedUnit& unit);

asio::awaitable<tl::expected<void, DeviceError>> send_calibration_word(const ConnectedUnit& unit,
                                                                       float value);
asio::awaitable<tl::expected<void, DeviceError>> send_calibration_indexed_word(
    const ConnectedUnit& unit, std::uint8_t index, float value);
asio::awaitable<tl::expected<void, DeviceError>> send_calibration_block(
    const ConnectedUnit& unit, const CalibrationBlock& block);
asio::awaitable<tl::expected<void, DeviceError>> send_calibration_action(const ConnectedUnit& unit);
asio::awaitable<tl::expected<void, DeviceError>> send_calibration_block_alt(
    const ConnectedUnit& unit, const CalibrationBlock& block);
asio::awaitable<tl::expected<void, DeviceError>> send_legacy_calibration_block(
    const ConnectedUnit& unit, const CalibrationBlock& block);
asio::awaitable<tl::expected<void, DeviceError>> override_analogue_output_mode(
    const ConnectedUnit& unit, bool flag);

// Whether the unit takes the legacy calibration block; an Ostrel on 1.6 is asked once (through
// its flash dump) and the answer kept.
asio::awaitable<bool> supports_legacy_calibration_block(const ConnectedUnit& unit);

}  // namespace dsp_device::capability
