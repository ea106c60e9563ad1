// The SIMD levels this machine can run, for tests that compare every level with the baseline.
#pragma once

#include <bit>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <dsp/simd/level.hpp>

namespace dsp_test {

inline std::vector<dsp::simd::SimdLevel> runnable_levels() {
    using dsp::simd::SimdLevel;
    std::vector<SimdLevel> levels;
    for (SimdLevel level :
         {SimdLevel::Baseline, SimdLevel::Sse42, SimdLevel::Avx512, SimdLevel::Avx2}) {
        // Running a level the processor lacks could stop the test on an illegal instruction, so
        // such levels are skipped.
        if (dsp::simd::level_runnable_here(level)) {
            levels.push_back(level);
        }
    }
    return levels;
}

// Marks the levels whose results may differ from the baseline in the last bits; tests demand
// identical bits only where this is false.
inline bool fused(dsp::simd::SimdLevel level) {
    return level == dsp::simd::SimdLevel::Avx512 || level == dsp::simd::SimdLevel::Avx2;
}

// Compares representations, so 0.0 and -0.0 differ while NaNs with equal bits match. Passing
// vectors requires naming T, as deduction does not see through their conversion to span.
template <class T>
bool same_bits(std::span<const T> a, std::span<const T> b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if constexpr (sizeof(T) == 4) {
            if (std::bit_cast<std::uint32_t>(a[i]) != std::bit_cast<std::uint32_t>(b[i])) {
                return false;
            }
        } else {
            if (std::bit_cast<std::uint64_t>(a[i]) != std::bit_cast<std::uint64_t>(b[i])) {
                return false;
            }
        }
    }
    return true;
}

// Ulps between two finite doubles.
inline std::uint64_t ulps(double a, double b) {
    // Maps sign-and-magnitude bits to ordered integers: both zeros become 0 and the smallest
    // negative subnormal becomes -1, so it lies 2 steps from its positive twin.
    auto key = [](double x) {
        const auto bits = std::bit_cast<std::int64_t>(x);
        return bits < 0 ? INT64_MIN - bits : bits;
    };
    const std::int64_t d = key(a) - key(b);
    return static_cast<std::uint64_t>(d < 0 ? -d : d);
}

inline std::string name(dsp::simd::SimdLevel level) {
    return std::string(dsp::simd::debug_text(level));
}

}  // namespace dsp_test
