/*
 * Checks the map from a frequency f to scale * ln(f) + offset at the SIMD levels this machine can
 * run. The tests cover worked values, lengths that leave a partial block, zero, negative and
 * non-finite input, and agreement with the baseline level and a double-precision logarithm. The
 * caller owns the output vector and the map sets its size to the input length, so earlier contents
 * must not show through.
 */
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include <dsp/log_map.hpp>

#include "tests/support/levels.hpp"

namespace {

using dsp::simd::SimdLevel;
using dsp_test::runnable_levels;

// ln(20000 / 20) = ln 1000, so the scale is about 14.48 and the offset about -43.37. The geometric
// middle is sqrt(20 * 20000) = 632.456; 632.5 lies just above it and maps to about 50.001, hence
// the wider third tolerance.
TEST(LogMap, TwentyHertzToTwentyKilohertzOverAHundredUnits) {
    const float scale = 100.0F / std::log(1000.0F);
    const float offset = -std::log(20.0F) * scale;
    for (SimdLevel level : runnable_levels()) {
        std::vector<float> out;
        dsp::log_map_frequencies(level, std::vector<float>{20.0F, 20000.0F, 632.5F}, scale, offset,
                                 out);
        ASSERT_EQ(out.size(), 3U);
        EXPECT_NEAR(out[0], 0.0F, 2e-5F);
        EXPECT_NEAR(out[1], 100.0F, 2e-5F);
        EXPECT_NEAR(out[2], 50.0F, 2e-3F);
    }
}

TEST(LogMap, TailsEqualFullBlocksAndEmptyInputGivesEmptyOutput) {
    std::vector<float> f;
    for (int i = 0; i < 53; ++i) {
        f.push_back(10.0F * std::pow(1.17F, static_cast<float>(i)));
    }
    for (SimdLevel level : runnable_levels()) {
        std::vector<float> whole;
        dsp::log_map_frequencies(level, f, 3.5F, -1.25F, whole);
        ASSERT_EQ(whole.size(), f.size());
        for (std::size_t n : {1U, 4U, 5U, 17U}) {
            // The 99 stale sevens make a map that appends, or keeps a longer output, fail the size
            // check.
            std::vector<float> part(99, 7.0F);
            dsp::log_map_frequencies(level, std::span(f).first(n), 3.5F, -1.25F, part);
            ASSERT_EQ(part.size(), n);
            for (std::size_t i = 0; i < n; ++i) {
                // Equality is exact even at fused levels: both runs use the same level, so a value
                // must not depend on whether it falls in a block or a tail.
                EXPECT_EQ(part[i], whole[i]) << dsp_test::name(level) << " n=" << n;
            }
        }
        std::vector<float> none(4);
        dsp::log_map_frequencies(level, {}, 1.0F, 0.0F, none);
        EXPECT_TRUE(none.empty());
    }
}

TEST(LogMap, SpecialFrequencies) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (SimdLevel level : runnable_levels()) {
        std::vector<float> out;
        dsp::log_map_frequencies(level, std::vector<float>{0.0F, -5.0F, nan, inf}, 2.0F, 1.0F, out);
        EXPECT_EQ(out[0], -inf);
        EXPECT_TRUE(std::isnan(out[1]));
        EXPECT_TRUE(std::isnan(out[2]));
        EXPECT_EQ(out[3], inf);
    }
}

TEST(LogMap, LevelsAgreeWithTheBaseline) {
    std::vector<float> f;
    for (int i = 0; i < 1000; ++i) {
        f.push_back(20.0F * std::pow(1.0085F, static_cast<float>(i)));
    }
    std::vector<float> reference;
    dsp::log_map_frequencies(SimdLevel::Baseline, f, 123.0F, -368.0F, reference);
    for (SimdLevel level : runnable_levels()) {
        std::vector<float> out;
        dsp::log_map_frequencies(level, f, 123.0F, -368.0F, out);
        if (!dsp_test::fused(level)) {
            EXPECT_TRUE(dsp_test::same_bits<float>(out, reference)) << dsp_test::name(level);
        }
        for (std::size_t i = 0; i < f.size(); ++i) {
            const double exact = std::log(static_cast<double>(f[i])) * 123.0 - 368.0;
            // Results reach about 1040, where neighbouring floats are 1.2e-4 apart, so 3e-4 allows
            // only a few rounding steps.
            ASSERT_NEAR(out[i], exact, 3e-4) << dsp_test::name(level);
        }
    }
    std::vector<float> at_process_level;
    dsp::log_map_frequencies(f, 123.0F, -368.0F, at_process_level);
    EXPECT_EQ(at_process_level.size(), f.size());
}

}  // namespace
