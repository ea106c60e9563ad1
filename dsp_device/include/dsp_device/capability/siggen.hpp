/*
 * Declares the coroutines that arm, configure, stop and query a unit's signal generator, and two
 * refusal texts.
 */
#pragma once

#include <asio/awaitable.hpp>
#include <tl/expected.hpp>

#include <dsp_device/capability/types.hpp>
#include <dsp_device/connected_unit.hpp>
#include <dsp_device/error.hpp>

namespace dsp_device::capability {

// Full scale is siggen_full_scale, the default amplitude, so only a changed amplitude can conflict
// with a J-Test waveform.
inline constexpr std::string_view jtest_full_scale_only =
    "a J-Test waveform is only defined at full scale";
// The two levels are amplitudes 0x40000000 and 1,073,742, a thousandth of it; arbitrary frequency
// is frequency_mode 2.
inline constexpr std::string_view narrow_siggen_refusal =
    "this firmware's signal generator has only full-scale and -60 dBFS levels and no arbitrary "
    "frequency; it predates Orvik ae18c4e and wants reflashing";

// `guard` is the unit firmware's arm guard word, sent little-endian.
asio::awaitable<tl::expected<void, DeviceError>> siggen_arm(const ConnectedUnit& unit,
                                                            std::uint32_t guard);
asio::awaitable<tl::expected<void, DeviceError>> siggen_stop(const ConnectedUnit& unit);
asio::awaitable<tl::expected<void, DeviceError>> siggen_configure(
    const ConnectedUnit& unit, const SignalGeneratorParameters& parameters);
// The state gives actual_frequency in mHz, so 1 kHz reads as 1,000,000.
asio::awaitable<tl::expected<SignalGeneratorState, DeviceError>> siggen_read_state(
    const ConnectedUnit& unit);

}  // namespace dsp_device::capability
