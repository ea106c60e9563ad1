// Value types shared by every DSP computation: the sampling rate and the biquad section.
#pragma once

#include <cstdint>
#include <string_view>

namespace dsp {

// One byte on the wire: 0 is 96 kHz, any other value counts as 192 kHz.
enum class SampleRate : std::uint8_t { Sr96 = 0, Sr192 = 1 };

constexpr SampleRate sample_rate_from_byte(std::uint8_t byte) {
    return byte == 0 ? SampleRate::Sr96 : SampleRate::Sr192;
}

constexpr double sample_rate_hz(SampleRate rate) {
    return rate == SampleRate::Sr96 ? 96000.0 : 192000.0;
}

constexpr std::string_view debug_text(SampleRate rate) {
    return rate == SampleRate::Sr96 ? "Sr96" : "Sr192";
}

// H(z) = (b0 + b1 z^-1 + b2 z^-2) / (a0 + a1 z^-1 + a2 z^-2), double precision.
struct Biquad {
    double b0 = 1.0;
    double b1 = 0.0;
    double b2 = 0.0;
    double a0 = 1.0;
    double a1 = 0.0;
    double a2 = 0.0;

    friend constexpr bool operator==(const Biquad&, const Biquad&) = default;
};

}  // namespace dsp
