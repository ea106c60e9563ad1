/*
 * Checks that byte 0 selects 96 kHz, that sample nonzero bytes up to 0xFF select 192 kHz, and that
 * rates convert to hertz and text.
 */
#include <gtest/gtest.h>

#include <dsp/types.hpp>

namespace {

TEST(SampleRate, AnyNonZeroByteIs192k) {
    EXPECT_EQ(dsp::sample_rate_from_byte(0), dsp::SampleRate::Sr96);
    for (int byte : {1, 2, 0x7F, 0xFF}) {
        EXPECT_EQ(dsp::sample_rate_from_byte(static_cast<std::uint8_t>(byte)),
                  dsp::SampleRate::Sr192);
    }
    EXPECT_EQ(dsp::sample_rate_hz(dsp::SampleRate::Sr96), 96000.0);
    EXPECT_EQ(dsp::sample_rate_hz(dsp::SampleRate::Sr192), 192000.0);
    EXPECT_EQ(dsp::debug_text(dsp::SampleRate::Sr192), "Sr192");
}

}  // namespace
