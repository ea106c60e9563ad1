// Frequencies to positions on a logarithmic axis.
#pragma once

#include <span>
#include <vector>

#include <dsp/simd/level.hpp>

namespace dsp {

// out[k] = ln(frequencies[k]) * scale + offset, single precision; `out` is refilled with one
// entry per frequency (storage reused).
void log_map_frequencies(std::span<const float> frequencies, float scale, float offset,
                         std::vector<float>& out);
void log_map_frequencies(simd::SimdLevel level, std::span<const float> frequencies, float scale,
                         float offset, std::vector<float>& out);

}  // namespace dsp
