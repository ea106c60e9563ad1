// Input and output channels of a profile.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include <dsp_protocol/profile/crossover.hpp>
#include <dsp_protocol/profile/enums.hpp>
#include <dsp_protocol/profile/eq_filter.hpp>
#include <dsp_protocol/profile/names.hpp>

namespace dsp_protocol::profile {

struct FirFilter {
    std::vector<float> taps;  // time order, tap 0 first; every tap finite
    bool enabled = true;      // a filter without taps counts as enabled wherever it is stored

    friend bool operator==(const FirFilter&, const FirFilter&) = default;
};

// Whether the filter runs: its flag, or true when it has no taps.
inline bool counts_as_enabled(const FirFilter& fir) {
    return fir.enabled || fir.taps.empty();
}

struct InputChannel {
    std::int16_t gain = 0;  // tenths of a dB, -1200..=300
    bool muted = false;
    bool inverted = false;
    bool linked = false;
    std::vector<EqFilter> eq;  // processing order
    FirFilter fir;

    friend bool operator==(const InputChannel&, const InputChannel&) = default;
};

struct OutputChannel {
    ChannelName name;
    ChannelSource source = ChannelSource::None;
    std::int16_t gain = 0;    // tenths of a dB, -1200..=300
    std::uint16_t delay = 0;  // hundredths of a millisecond
    bool muted = false;
    bool inverted = false;
    AnalogueOutputMode analogue_output_mode = AnalogueOutputMode::Rca;
    std::optional<std::size_t> linked_to;  // another output's index; absent when not linked
    std::vector<EqFilter> eq;              // processing order
    FirFilter fir;
    std::optional<CrossoverFilter> high_pass;
    std::optional<CrossoverFilter> low_pass;

    friend bool operator==(const OutputChannel&, const OutputChannel&) = default;
};

}  // namespace dsp_protocol::profile
