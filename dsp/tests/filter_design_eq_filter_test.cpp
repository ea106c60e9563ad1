/*
 * Tests the equaliser designers, which turn a filter type, its parameters and a sample rate into a
 * list of biquad sections. One test compares designs with a table of reference coefficients;
 * others check relations that hold for any correct design, such as the gain at a corner, unit
 * magnitude of an all-pass, or the symmetry between shelves. The designers take frequencies in
 * tenths of a hertz and gains in tenths of a decibel, whereas the response helpers take hertz, so
 * the numbers differ by a factor of ten within a test. The last tests pin what degenerate or
 * out-of-range input does.
 */
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include <dsp/filter_design/eq_filter.hpp>

#include "tests/filter_design_support.hpp"

namespace {

using namespace filter_design_support;
using dsp::filter_design::CustomCoefficients;
using dsp::filter_design::design_eq_filter;
using dsp::filter_design::design_shelf_q;
using dsp::filter_design::design_shelf_rbj;
using dsp::filter_design::design_slope_shelf;
using dsp::filter_design::label;

#include "tests/reference/eq_cases.inc"

TEST(EqFilter, MatchesCookbookAndAnalogueReferences) {
    for (const EqCase& c : kEqCases) {
        const auto sections = design_eq_filter(c.type, c.parameters.parameters(), c.rate);
        EXPECT_TRUE(sections_match(sections, c.sections, 1e-9, 1e-6))
            << label(c.type) << " frequency " << c.parameters.frequency << " gain "
            << c.parameters.gain << " q " << c.parameters.q << " slope " << int{c.parameters.slope}
            << " rate " << dsp::debug_text(c.rate);
        for (const Biquad& s : sections) {
            // The comparison is exact: coefficients are stored already divided by a0, so a0 has to
            // be the literal 1.0 and not a rounded quotient.
            EXPECT_EQ(s.a0, 1.0);
        }
    }
}

TEST(EqFilter, LabelsInEditorOrder) {
    // The position in this array is the numeric value of the filter type, so a new type needs its
    // label at the matching index.
    const char* labels[] = {
        "Peak",         "Notch",      "High Shelf",     "Low Shelf",     "All Pass",
        "All Pass Q",   "Custom",     "High Shelf RBJ", "Low Shelf RBJ", "Linkwitz Transform",
        "High Shelf Q", "Low Shelf Q"};
    for (std::uint8_t i = 0; i < dsp::filter_design::kFilterTypeCount; ++i) {
        EXPECT_EQ(label(static_cast<FilterType>(i)), labels[i]);
    }
}

// At its centre a peak filter has exactly its set gain, whatever the Q or rate. A frequency of
// 12345 is 1234.5 Hz and a gain of -35 is -3.5 dB, hence the division by 10 in the expected value.
TEST(EqFilter, PeakReachesItsGainAtTheCentre) {
    for (const SampleRate rate : {SampleRate::Sr96, SampleRate::Sr192}) {
        for (const std::int64_t gain : {-1200, -35, 60, 300}) {
            const EqFilterParameters p{.frequency = 12345, .gain = gain, .q = 2000};
            const auto s = design_eq_filter(FilterType::Peak, p, rate);
            ASSERT_EQ(s.size(), 1u);
            EXPECT_NEAR(response_db(s, 1234.5, dsp::sample_rate_hz(rate)),
                        static_cast<double>(gain) / 10.0, 1e-9);
        }
    }
    // Gain 0: numerator equals denominator.
    const auto flat = design_eq_filter(FilterType::Peak, {.frequency = 1000, .gain = 0}, {});
    // Equal numerator and denominator cancel to a flat response, and with a0 at 1 this makes b0
    // exactly 1 too. The poles are still there, so b1 and b2 are compared with a1 and a2 and not
    // with zero.
    EXPECT_EQ(flat[0].b0, 1.0);
    EXPECT_EQ(flat[0].b1, flat[0].a1);
    EXPECT_EQ(flat[0].b2, flat[0].a2);
}

TEST(EqFilter, NotchRemovesItsFrequency) {
    const auto s =
        design_eq_filter(FilterType::Notch, {.frequency = 5000, .q = 3000}, SampleRate::Sr96);
    // The zeros lie on the unit circle at 500 Hz, so the magnitude there is zero up to rounding.
    // At 0 Hz the filter must let the signal through with unit gain.
    EXPECT_LT(std::abs(response(s, 500.0, 96000.0)), 1e-12);
    EXPECT_NEAR(std::abs(response(s, 0.0, 96000.0)), 1.0, 1e-12);
}

TEST(EqFilter, AllPassKindsHaveUnitMagnitude) {
    const std::vector<std::pair<FilterType, EqFilterParameters>> cases{
        {FilterType::AllPassQ, {.frequency = 8000, .q = 1500}},
        {FilterType::AllPass, {.frequency = 8000, .all_pass_order = 0, .all_pass1_a1 = 0.7}},
        {FilterType::AllPass,
         {.frequency = 8000, .all_pass_order = 2, .all_pass2_a1 = 1.2, .all_pass2_b1 = 0.4}},
    };
    for (const auto& [type, p] : cases) {
        for (const SampleRate rate : {SampleRate::Sr96, SampleRate::Sr192}) {
            const auto s = design_eq_filter(type, p, rate);
            ASSERT_EQ(s.size(), 1u);
            // An all-pass numerator is the denominator in reverse order: b0 = a2, b1 = a1 and b2 =
            // a0 = 1. On the unit circle the two polynomials then have equal magnitude, which is
            // why the response below is 1 at the sampled frequencies.
            EXPECT_EQ(s[0].b2, 1.0);
            EXPECT_EQ(s[0].a2, s[0].b0);
            EXPECT_EQ(s[0].a1, s[0].b1);
            for (const double f : {10.0, 100.0, 800.0, 5000.0, 20000.0}) {
                EXPECT_NEAR(std::abs(response(s, f, dsp::sample_rate_hz(rate))), 1.0, 1e-12);
            }
        }
    }
    // First order: pole and zero at -1 cancel.
    const auto first = design_eq_filter(
        FilterType::AllPass, {.frequency = 8000, .all_pass_order = 0, .all_pass1_a1 = 0.7},
        SampleRate::Sr96);
    // This is the denominator evaluated at z = -1. A first-order design still fills a whole biquad
    // by multiplying both polynomials by (1 + z^-1); with a pole term c the denominator is 1 + (1
    // + c)z^-1 + c·z^-2, and 1 - (1 + c) + c = 0.
    EXPECT_NEAR(1.0 - first[0].a1 + first[0].a2, 0.0, 1e-15);
}

TEST(EqFilter, CookbookShelvesReachTheirAsymptotes) {
    for (const SampleRate rate : {SampleRate::Sr96, SampleRate::Sr192}) {
        const double fs = dsp::sample_rate_hz(rate);
        for (const std::int64_t gain : {-150, 90}) {
            const double g = static_cast<double>(gain) / 10.0;
            for (const bool low : {true, false}) {
                const auto rbj = design_shelf_rbj(10000, gain, rate, low);
                const auto q = design_shelf_q(10000, gain, 1800, rate, low);
                // Both designers obey the same limits. With gain -150 a low shelf gives -15 dB at
                // 0 Hz, 0 dB at half the sample rate and -7.5 dB at the 1000 Hz corner; a high
                // shelf swaps the two ends.
                for (const auto* s : {&rbj, &q}) {
                    EXPECT_NEAR(response_db(*s, 0.0, fs), low ? g : 0.0, 1e-9);
                    EXPECT_NEAR(response_db(*s, fs / 2.0, fs), low ? 0.0 : g, 1e-9);
                    // Half the gain at the corner.
                    EXPECT_NEAR(response_db(*s, 1000.0, fs), g / 2.0, 1e-9);
                }
            }
        }
    }
}

TEST(EqFilter, CookbookHighShelfMirrorsTheLowShelf) {
    // HS(G) = A² · LS(-G): same denominator, numerator scaled by 10^(G/20).
    for (const std::int64_t gain : {-240, -30, 45, 300}) {
        // Here a2 is the linear gain A², not a denominator coefficient. The gain is in tenths of a
        // decibel, so 10^(G/20) becomes 10^(gain/200): 300 gives 10^1.5, about 31.6. The numerator
        // tolerances are scaled by it to keep the allowed relative error steady.
        const double a2 = std::pow(10.0, static_cast<double>(gain) / 200.0);
        const auto high = design_shelf_rbj(34560, gain, SampleRate::Sr96, false);
        const auto low = design_shelf_rbj(34560, -gain, SampleRate::Sr96, true);
        EXPECT_NEAR(high[0].a1, low[0].a1, 1e-12);
        EXPECT_NEAR(high[0].a2, low[0].a2, 1e-12);
        EXPECT_NEAR(high[0].b0, a2 * low[0].b0, 1e-12 * a2);
        EXPECT_NEAR(high[0].b1, a2 * low[0].b1, 1e-12 * a2);
        EXPECT_NEAR(high[0].b2, a2 * low[0].b2, 1e-12 * a2);
    }
}

TEST(EqFilter, ZeroGainShelves) {
    for (const bool low : {true, false}) {
        // At zero gain these two designers return a single pure identity section with no poles
        // left in it, and the match is exact.
        EXPECT_EQ(design_shelf_rbj(1000, 0, SampleRate::Sr96, low),
                  (std::vector<Biquad>{Biquad{1.0, 0.0, 0.0, 1.0, 0.0, 0.0}}));
        EXPECT_EQ(design_shelf_q(1000, 0, 707, SampleRate::Sr192, low),
                  (std::vector<Biquad>{Biquad{1.0, 0.0, 0.0, 1.0, 0.0, 0.0}}));
        for (std::uint8_t slope = 0; slope < 8; ++slope) {
            const auto s = design_slope_shelf(1000, 0, slope, low, SampleRate::Sr96);
            // The slope designer keeps its full cascade at zero gain, with matching numerator and
            // denominator in each section. The count is integer division: slope 0 gives 2 / 2 = 1,
            // slope 1 gives 3 / 2 = 1, slope 7 gives 9 / 2 = 4.
            ASSERT_EQ(s.size(), (slope + 2u) / 2u);
            for (const Biquad& section : s) {
                EXPECT_DOUBLE_EQ(section.b0, 1.0);
                EXPECT_DOUBLE_EQ(section.b1, section.a1);
                EXPECT_DOUBLE_EQ(section.b2, section.a2);
            }
        }
    }
}

TEST(EqFilter, SlopeShelfSectionsAndAsymptotes) {
    // The filter order is the slope index plus one, and two orders fit in a section, so the count
    // rises at every second index.
    const std::size_t counts[] = {1, 1, 2, 2, 3, 3, 4, 4};
    for (std::uint8_t slope = 0; slope < 8; ++slope) {
        for (const SampleRate rate : {SampleRate::Sr96, SampleRate::Sr192}) {
            const double fs = dsp::sample_rate_hz(rate);
            for (const std::int64_t gain : {-180, 120}) {
                const double g = static_cast<double>(gain) / 10.0;
                const auto low = design_slope_shelf(5000, gain, slope, true, rate);
                const auto high = design_slope_shelf(5000, gain, slope, false, rate);
                ASSERT_EQ(low.size(), counts[slope]);
                ASSERT_EQ(high.size(), counts[slope]);
                // Compares two truth values: an even index means an odd order, whose leftover
                // first-order section must come first. Index 2 is order 3, one first-order section
                // followed by one biquad.
                EXPECT_EQ(low[0].b2 == 0.0 && low[0].a2 == 0.0, slope % 2 == 0);
                EXPECT_NEAR(response_db(low, 0.0, fs), g, 1e-9);
                EXPECT_NEAR(response_db(low, fs / 2.0, fs), 0.0, 1e-9);
                EXPECT_NEAR(response_db(high, 0.0, fs), 0.0, 1e-9);
                EXPECT_NEAR(response_db(high, fs / 2.0, fs), g, 1e-9);
                // Low and high shelf of one corner meet at the corner.
                EXPECT_NEAR(response_db(low, 500.0, fs), response_db(high, 500.0, fs), 1e-9);
            }
        }
    }
}

TEST(EqFilter, SlopeShelfHighIsTheMirroredLowShelf) {
    for (std::uint8_t slope = 0; slope < 8; ++slope) {
        const auto high = design_slope_shelf(31000, 75, slope, false, SampleRate::Sr96);
        // 480000 is half of the 96 kHz rate in tenths of a hertz, so the 3100 Hz corner is
        // reflected to 44900 Hz. Reflecting the spectrum replaces z by -z, which flips the sign of
        // the z^-1 coefficients b1 and a1 and leaves the others alone.
        const auto low = design_slope_shelf(480000 - 31000, 75, slope, true, SampleRate::Sr96);
        ASSERT_EQ(high.size(), low.size());
        for (std::size_t i = 0; i < high.size(); ++i) {
            EXPECT_NEAR(high[i].b0, low[i].b0, 1e-13);
            EXPECT_NEAR(high[i].b1, -low[i].b1, 1e-13);
            EXPECT_NEAR(high[i].b2, low[i].b2, 1e-13);
            EXPECT_NEAR(high[i].a1, -low[i].a1, 1e-13);
            EXPECT_NEAR(high[i].a2, low[i].a2, 1e-13);
        }
    }
}

TEST(EqFilter, SlopeShelfBoostAndCutAreInverses) {
    for (std::uint8_t slope = 0; slope < 8; ++slope) {
        for (const bool low : {true, false}) {
            const auto boost = design_slope_shelf(2500, 96, slope, low, SampleRate::Sr192);
            const auto cut = design_slope_shelf(2500, -96, slope, low, SampleRate::Sr192);
            // Each cut section is its boost section upside down: b_cut = a_boost / b0_boost.
            ASSERT_EQ(boost.size(), cut.size());
            for (std::size_t i = 0; i < boost.size(); ++i) {
                const Biquad& b = boost[i];
                const Biquad& c = cut[i];
                // Inverting a section swaps numerator and denominator, and dividing by the boost's
                // b0 brings the new a0 back to 1. The check goes index by index, so boost and cut
                // must also list their sections in the same order.
                EXPECT_NEAR(c.b0, 1.0 / b.b0, 1e-14);
                EXPECT_NEAR(c.b1, b.a1 / b.b0, 1e-14);
                EXPECT_NEAR(c.b2, b.a2 / b.b0, 1e-14);
                EXPECT_NEAR(c.a1, b.b1 / b.b0, 1e-14);
                EXPECT_NEAR(c.a2, b.b2 / b.b0, 1e-14);
            }
            for (const double f : {20.0, 250.0, 2000.0, 40000.0}) {
                // The product of the complex responses must be 1, so the phases of the two
                // cascades cancel as well as their gains.
                EXPECT_NEAR(std::abs(response(boost, f, 192000.0) * response(cut, f, 192000.0)),
                            1.0, 1e-10);
            }
        }
    }
    // Slope index 2: cm = cos(π/3) = 0.5 in the second-order section.
    const auto s = design_slope_shelf(2500, 60, 2, true, SampleRate::Sr96);
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0].b2, 0.0);
    EXPECT_NE(s[1].b2, 0.0);
}

TEST(EqFilter, CustomSectionsPassUnchanged) {
    EqFilterParameters p;
    // With no custom coefficients set the result is an empty list, not an identity section.
    EXPECT_TRUE(design_eq_filter(FilterType::Custom, p, SampleRate::Sr96).empty());
    // The five numbers are b0, b1, b2, a1, a2; the design only inserts a0 = 1 between b2 and a1.
    // 4e38 is above the largest single-precision value, about 3.4e38, so a detour through float
    // would turn it into infinity and fail the comparison.
    p.custom = {CustomCoefficients{2.0, 3.0, 4.0, 5.0, 6.0},
                CustomCoefficients{4e38, 0.0, 0.0, 0.5, 0.25}};
    EXPECT_EQ(
        design_eq_filter(FilterType::Custom, p, SampleRate::Sr96),
        (std::vector<Biquad>{{2.0, 3.0, 4.0, 1.0, 5.0, 6.0}, {4e38, 0.0, 0.0, 1.0, 0.5, 0.25}}));
}

TEST(EqFilter, RatesGiveDifferentDesigns) {
    const EqFilterParameters p{.frequency = 20000, .gain = 60, .q = 900};
    const auto at96 = design_eq_filter(FilterType::Peak, p, SampleRate::Sr96);
    const auto at192 = design_eq_filter(FilterType::Peak, p, SampleRate::Sr192);
    EXPECT_NE(at96, at192);
    // A rate byte of 0x80 has to select the 192 kHz design.
    EXPECT_EQ(design_eq_filter(FilterType::Peak, p, dsp::sample_rate_from_byte(0x80)), at192);
}

TEST(EqFilter, DegenerateInputsYieldNonFiniteCoefficients) {
    const auto zero_q = design_eq_filter(FilterType::Peak, {.frequency = 1000, .gain = 30, .q = 0},
                                         SampleRate::Sr96);
    // Bad parameters are neither rejected nor replaced here, so a caller can receive infinities or
    // NaN. One non-finite value of the two is enough to pass.
    EXPECT_FALSE(std::isfinite(zero_q[0].b0) && std::isfinite(zero_q[0].a2));
    const auto zero_f = design_eq_filter(FilterType::LinkwitzTransform,
                                         {.f_zero = 0, .q_zero = 707, .f_pole = 0, .q_pole = 707},
                                         SampleRate::Sr96);
    EXPECT_TRUE(std::isnan(zero_f[0].b0));
}

TEST(EqFilterDeathTest, BrokenKindsStop) {
    // 12 is the first value past the last filter type, and 8 below is the first past the last
    // slope index. Both must end the process with the given message instead of returning sections.
    EXPECT_DEATH(design_eq_filter(static_cast<FilterType>(12), {}, SampleRate::Sr96),
                 "an EQ filter type is 0 to 11");
    EXPECT_DEATH(design_slope_shelf(1000, 30, 8, true, SampleRate::Sr96),
                 "a shelf slope index is 0 to 7");
}

}  // namespace
