/*
 * Computes scale * ln(f) + offset for a list of frequencies; the overload without a level takes it
 * from `simd_level()`.
 */
#include <dsp/log_map.hpp>

#include "simd/kernels.hpp"

namespace dsp {

void log_map_frequencies(std::span<const float> frequencies, float scale, float offset,
                         std::vector<float>& out) {
    log_map_frequencies(simd::simd_level(), frequencies, scale, offset, out);
}

void log_map_frequencies(simd::SimdLevel level, std::span<const float> frequencies, float scale,
                         float offset, std::vector<float>& out) {
    // `frequencies` must not view `out`, which is zeroed before the kernel reads.
    out.clear();
    out.resize(frequencies.size());
    simd::kernels(level).log_map(frequencies.data(), frequencies.size(), scale, offset, out.data());
}

}  // namespace dsp
