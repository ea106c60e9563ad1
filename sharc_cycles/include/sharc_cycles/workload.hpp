// A profile reduced to the quantities that cost DSP cycles.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <dsp_protocol/profile/profile.hpp>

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

// The workload of a profile on a unit of `model` (0 Ostrel, 1 Pellow) whose firmware uses
// profile format `profile_version`.
Workload workload_from_profile(const dsp_protocol::profile::Profile& profile, std::uint8_t model,
                               std::uint8_t profile_version);

}  // namespace sharc_cycles
