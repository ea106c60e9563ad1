// The Signal Generator dialog of a normal-mode unit: waveform, rate, frequency mode, FFT
// length, level and channels, the switch, and the state the unit last reported.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <quorvane/screen/normal_mode/device_modal.hpp>
#include <ui/element.hpp>

namespace quorvane::screen::normal_mode::modal {

[[nodiscard]] ui::Element signal_generator_view(const SignalGeneratorModal& modal);

// What the card says instead of its controls on a build without the arm guard word.
inline constexpr std::string_view signal_generator_unavailable =
    "This build of Quorvane cannot drive the signal generator: it was built without the unit's "
    "arm guard word.";

// "armed: true   enabled: false   host streaming: false   amplitude: -60.0 dBFS", or
// "No status yet".
[[nodiscard]] std::string signal_generator_status_line(const SignalGeneratorModal& modal);

// Whether the generator is on (a state read with `enabled` set).
[[nodiscard]] bool signal_generator_on(const SignalGeneratorModal& modal);

}  // namespace quorvane::screen::normal_mode::modal
