// The Signal Generator dialog of a normal-mode unit: waveform, rate, frequency mode, FFT
// length, level and channels, the switch, and the state the unit last reported.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <dsp_device/capability/types.hpp>
#include <ui/element.hpp>

namespace quorvane::normal_mode::modal {

struct SignalGeneratorModal {
    std::optional<dsp_device::capability::SignalGeneratorState> state;
    std::uint32_t frequency = 1'000'000;  // thousandths of a hertz
    std::uint32_t amplitude = 1'073'742;  // linear, 2^30 = full scale
    std::uint8_t fft_length = 0;
    std::uint8_t rate = 0;
    std::uint8_t waveform = 0;
    std::uint8_t frequency_mode = 0;
    std::uint8_t channels = 0;
    std::uint8_t run_flag = 0;
    std::uint16_t spare = 0;
    // The firmware takes the wider generator payload (every level).
    bool wide_payload = false;
    friend bool operator==(const SignalGeneratorModal&, const SignalGeneratorModal&) = default;
};

struct SignalGeneratorMessage {
    enum class Tag : std::uint8_t {
        Waveform = 0,
        Rate = 1,
        FrequencyMode = 2,
        FftLength = 3,
        Amplitude = 4,
        Channels = 5,
        Enable = 6,
        Disable = 7,
        Close = 8,
    };
    Tag tag = Tag::Close;
    std::uint32_t value = 0;  // an index, or the level for Amplitude
    friend bool operator==(const SignalGeneratorMessage&, const SignalGeneratorMessage&) = default;
};

[[nodiscard]] ui::Element signal_generator_view(const SignalGeneratorModal& modal);

// "armed: true   enabled: false   host streaming: false   amplitude: -60.0 dBFS", or
// "No status yet".
[[nodiscard]] std::string signal_generator_status_line(const SignalGeneratorModal& modal);

// Whether the generator is on (a state read with `enabled` set).
[[nodiscard]] bool signal_generator_on(const SignalGeneratorModal& modal);

}  // namespace quorvane::normal_mode::modal
