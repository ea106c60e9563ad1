// A profile reduced to the quantities that cost DSP cycles.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sharc_cycles {

struct BandSections {
    std::uint8_t enabled = 1;   // 0 or 1
    std::uint8_t sections = 0;  // biquad sections the band occupies on the unit

    friend bool operator==(const BandSections&, const BandSections&) = default;
};

struct InputWorkload {
    std::vector<BandSections> bands;
    std::uint64_t fir_taps = 0;  // stored taps, whether or not FIR is enabled
    std::uint8_t fir_enabled = 0;

    friend bool operator==(const InputWorkload&, const InputWorkload&) = default;
};

struct OutputWorkload {
    // EQ bands in order, then the low-pass crossover side, then the high-pass side, when present.
    std::vector<BandSections> bands;
    std::uint64_t fir_taps = 0;
    std::uint32_t delay_us = 0;
    std::uint8_t fir_enabled = 0;
    std::uint8_t source_code = 0;  // 0 none, 1 left, 2 right, 3 both

    friend bool operator==(const OutputWorkload&, const OutputWorkload&) = default;
};

struct Workload {
    std::string name;
    std::vector<InputWorkload> inputs;
    std::vector<OutputWorkload> outputs;
    std::uint64_t model_outputs = 8;
    std::uint32_t sample_rate = 96000;
    std::uint8_t audio_output = 0;  // 0 analogue, 1 digital
    // Only version 1 honours the band and FIR enable flags; otherwise everything runs.
    std::uint8_t profile_version = 1;

    friend bool operator==(const Workload&, const Workload&) = default;
};

// Sections of a slope shelf by its slope index (0..7 for 6..48 dB/octave).
constexpr std::uint8_t slope_shelf_sections(std::uint8_t slope_index) {
    return static_cast<std::uint8_t>(slope_index / 2 + 1);
}

// Sections of a crossover side by its order index (0..7 for orders 1..8): second-order sections
// of the order, except Linkwitz-Riley, which cascades two filters of half the order.
constexpr std::uint8_t crossover_sections(bool linkwitz_riley, std::uint8_t order_index) {
    if (linkwitz_riley) {
        return order_index < 2 ? 2 : 4;
    }
    return static_cast<std::uint8_t>(order_index / 2 + 1);
}

}  // namespace sharc_cycles
