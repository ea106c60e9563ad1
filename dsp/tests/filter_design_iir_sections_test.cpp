/*
 * Tests the crossover designers and the steps beneath them. An analogue prototype of zeros, poles
 * and gain is turned into a digital low-pass or high-pass, its roots are split into conjugate
 * pairs and reals, and these are grouped into biquad sections. The crossover tests go through the
 * parameter struct, with frequency in tenths of a hertz, while the lower-level tests pass hertz
 * and prototypes directly. Expected values come from a reference table, closed formulas,
 * hand-worked root lists and known response levels. Many comparisons are exact, so a change in the
 * order of sections or of arithmetic can break them.
 */
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include <dsp/filter_design/crossover.hpp>
#include <dsp/filter_design/iir_sections.hpp>

#include "tests/filter_design_support.hpp"

namespace {

using namespace filter_design_support;
using dsp::filter_design::butterworth_prototype;
using dsp::filter_design::cheby1_prototype;
using dsp::filter_design::CrossoverParameters;
using dsp::filter_design::design_crossover_biquads;
using dsp::filter_design::design_iir_sections;
using dsp::filter_design::kHighPassSide;
using dsp::filter_design::kLowPassSide;
using dsp::filter_design::pair_conjugates;
using dsp::filter_design::Zpk;
using dsp::filter_design::zpk2sos;
using C = std::complex<double>;

#include "tests/reference/crossover_cases.inc"

TEST(CrossoverDesign, MatchesScipyIirfilterSections) {
    for (const CrossoverCase& c : kCrossoverCases) {
        // The order index counts from zero, so index 0 designs a first-order filter; the failure
        // message adds one to print the real order.
        const CrossoverParameters parameters{.shape = c.shape,
                                             .order_index = c.order_index,
                                             .normalisation = c.normalisation,
                                             .frequency = c.frequency,
                                             .ripple = c.ripple,
                                             .attenuation = c.attenuation,
                                             .side = c.side,
                                             .rate = c.rate};
        const std::vector<Biquad> sections = design_crossover_biquads(parameters);
        EXPECT_TRUE(sections_match(sections, c.sections, 1e-9, 0.0))
            << "shape " << static_cast<int>(c.shape) << " order " << c.order_index + 1
            << " normalisation " << static_cast<int>(c.normalisation) << " frequency "
            << c.frequency << " side " << static_cast<int>(c.side) << " rate "
            << dsp::debug_text(c.rate);
        for (const Biquad& s : sections) {
            EXPECT_EQ(s.a0, 1.0);
        }
    }
}

// Gives a 1000 Hz Butterworth crossover at 96 kHz, the common starting point for several tests.
// The argument is the order minus one, so butterworth(3, side) is fourth order; fields not named
// keep their defaults.
CrossoverParameters butterworth(std::uint8_t order_index, std::uint8_t side) {
    return {.shape = CrossoverShape::Butterworth,
            .order_index = order_index,
            .frequency = 10000,
            .side = side,
            .rate = SampleRate::Sr96};
}

TEST(CrossoverDesign, ButterworthOrderTwoIsTheTextbookBilinearDesign) {
    // k is the prewarped corner of the bilinear transform, about 0.0327 here, and d is the
    // denominator's leading term, by which everything is divided to make a0 equal 1.
    const double k = std::tan(std::numbers::pi * 1000.0 / 96000.0);
    const double d = 1.0 + std::numbers::sqrt2 * k + k * k;
    const double a1 = 2.0 * (k * k - 1.0) / d;
    const double a2 = (1.0 - std::numbers::sqrt2 * k + k * k) / d;

    const auto low = design_crossover_biquads(butterworth(1, kLowPassSide));
    ASSERT_EQ(low.size(), 1u);
    // Low-pass and high-pass share a1 and a2, since they have the same poles. They differ in the
    // numerator: k²(1 + z^-1)² / d puts a double zero at half the sample rate, while (1 - z^-1)² /
    // d further down puts it at 0 Hz.
    const Row expected_low{k * k / d, 2.0 * k * k / d, k * k / d, 1.0, a1, a2};
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_NEAR(row_of(low[0])[i], expected_low[i], 1e-15) << i;
    }
    // Fixed numbers back up the formula, so a mistake shared by the formula and the design would
    // still show.
    EXPECT_NEAR(low[0].b0, 0.00102321763847, 1e-14);
    EXPECT_NEAR(low[0].a1, -1.90750162604608, 1e-14);
    EXPECT_NEAR(low[0].a2, 0.911594496600, 1e-12);

    const auto high = design_crossover_biquads(butterworth(1, kHighPassSide));
    ASSERT_EQ(high.size(), 1u);
    const Row expected_high{1.0 / d, -2.0 / d, 1.0 / d, 1.0, a1, a2};
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_NEAR(row_of(high[0])[i], expected_high[i], 1e-15) << i;
    }
    EXPECT_NEAR(high[0].b0, 0.954774030662, 1e-12);
}

TEST(CrossoverDesign, OddOrderPairsTheRealPoleFirst) {
    // Low-pass: the real pole with both zeros at -1 and the gain, then the complex pair with
    // the remaining zero at -1 and the zero at 0 added for the odd count.
    const auto low = design_crossover_biquads(butterworth(2, kLowPassSide));
    ASSERT_EQ(low.size(), 2u);
    // The first section carries the gain of the whole cascade, and the later one has b0 = 1. Its
    // numerator is k(1 + z^-1)², hence b1 = 2k and b2 = k; a2 is zero because the real pole is
    // paired with a pole added at the origin.
    const double k = low[0].b0;
    EXPECT_DOUBLE_EQ(low[0].b1, 2.0 * k);
    EXPECT_DOUBLE_EQ(low[0].b2, k);
    EXPECT_EQ(low[0].a2, 0.0);
    EXPECT_EQ(low[1].b0, 1.0);
    EXPECT_EQ(low[1].b1, 1.0);
    EXPECT_EQ(low[1].b2, 0.0);

    const auto high = design_crossover_biquads(butterworth(2, kHighPassSide));
    ASSERT_EQ(high.size(), 2u);
    // The high-pass has its three zeros at +1 and groups them the other way round: the real pole
    // takes one of them plus the added zero at the origin, giving 1 - z^-1, and the complex pair
    // takes the other two, giving 1 - 2z^-1 + z^-2.
    EXPECT_DOUBLE_EQ(high[0].b1, -high[0].b0);
    EXPECT_EQ(high[0].b2, 0.0);
    EXPECT_EQ(high[1].b0, 1.0);
    EXPECT_EQ(high[1].b1, -2.0);
    EXPECT_EQ(high[1].b2, 1.0);
    // Both sides place their poles identically at the same corner, so the match is exact.
    EXPECT_EQ(high[1].a1, low[1].a1);
}

TEST(CrossoverDesign, LinkwitzRileyIsButterworthTwice) {
    for (std::uint8_t index = 0; index < 4; ++index) {
        for (const std::uint8_t side : {kLowPassSide, kHighPassSide}) {
            CrossoverParameters parameters = butterworth(index, side);
            const auto single = design_crossover_biquads(parameters);
            parameters.shape = CrossoverShape::LinkwitzRiley;
            const auto doubled = design_crossover_biquads(parameters);
            ASSERT_EQ(doubled.size(), 2 * single.size());
            for (std::size_t i = 0; i < doubled.size(); ++i) {
                // The doubled cascade is the complete Butterworth list followed by the same list
                // again, not each section repeated in place. With two sections the order is 0, 1,
                // 0, 1.
                EXPECT_EQ(doubled[i], single[i % single.size()]);
            }
            // -6 dB at the crossover frequency: two half-power filters in cascade.
            EXPECT_NEAR(response_db(doubled, 1000.0, 96000.0), -6.0206, 1e-3);
        }
    }
}

// What the design frequency marks depends on the shape: the half-power point for Butterworth and
// for Bessel with its default normalisation, the end of the ripple band for Chebyshev I, and the
// start of the stop band for Chebyshev II.
TEST(CrossoverDesign, ResponsesAtTheDesignFrequency) {
    for (std::uint8_t index = 0; index < 8; ++index) {
        for (const std::uint8_t side : {kLowPassSide, kHighPassSide}) {
            for (const SampleRate rate : {SampleRate::Sr96, SampleRate::Sr192}) {
                const double fs = dsp::sample_rate_hz(rate);
                CrossoverParameters p{.order_index = index,
                                      .frequency = 25000,
                                      .ripple = 150,
                                      .attenuation = 500,
                                      .side = side,
                                      .rate = rate};
                p.shape = CrossoverShape::Butterworth;
                EXPECT_NEAR(response_db(design_crossover_biquads(p), 2500.0, fs), -3.0103, 1e-4);
                p.shape = CrossoverShape::Bessel;
                EXPECT_NEAR(response_db(design_crossover_biquads(p), 2500.0, fs), -3.0103, 1e-4);
                p.shape = CrossoverShape::Chebyshev1;
                // Ripple is in hundredths of a decibel, so 150 is 1.5 dB, while attenuation is in
                // tenths, so the 500 used for Chebyshev II is 50 dB.
                EXPECT_NEAR(response_db(design_crossover_biquads(p), 2500.0, fs), -1.5, 1e-9);
                p.shape = CrossoverShape::Chebyshev2;
                EXPECT_NEAR(response_db(design_crossover_biquads(p), 2500.0, fs), -50.0, 1e-7);
                // Pass-band edge: unity for Butterworth, odd Chebyshev I.
                p.shape = CrossoverShape::Butterworth;
                // The point farthest inside the pass band is 0 Hz for a low-pass and half the
                // sample rate for a high-pass.
                const double pass = side == kLowPassSide ? 0.0 : fs / 2.0;
                EXPECT_NEAR(std::abs(response(design_crossover_biquads(p), pass, fs)), 1.0, 1e-9);
            }
        }
    }
}

TEST(CrossoverDesign, PhaseBesselOrdersOneAndTwoHaveFortyFiveDegreesPerOrder) {
    for (std::uint8_t index = 0; index < 2; ++index) {
        const CrossoverParameters p{.shape = CrossoverShape::Bessel,
                                    .order_index = index,
                                    .normalisation = Normalisation::Phase,
                                    .frequency = 10000,
                                    .side = kLowPassSide,
                                    .rate = SampleRate::Sr96};
        const double phase = std::arg(response(design_crossover_biquads(p), 1000.0, 96000.0));
        // Each order contributes 45 degrees of lag at the design frequency: -π/4 for the first
        // order and -π/2 for the second.
        EXPECT_NEAR(phase, -std::numbers::pi / 4.0 * (index + 1), 1e-12);
    }
}

TEST(CrossoverDesign, Chebyshev2ZerosAtNyquistOnlyForOddOrders) {
    for (std::uint8_t index = 0; index < 8; ++index) {
        const CrossoverParameters p{.shape = CrossoverShape::Chebyshev2,
                                    .order_index = index,
                                    .frequency = 30000,
                                    .attenuation = 400,
                                    .side = kLowPassSide,
                                    .rate = SampleRate::Sr96};
        const double nyquist = std::abs(response(design_crossover_biquads(p), 48000.0, 96000.0));
        // An even index is an odd order. Such a Chebyshev II prototype has one zero at infinity,
        // which the bilinear transform moves to half the sample rate, so the response vanishes
        // there. Even orders have all their zeros at finite frequencies and end at the stop-band
        // level, -40 dB for an attenuation of 400.
        if (index % 2 == 0) {
            EXPECT_LT(nyquist, 1e-9) << "order " << index + 1;
        } else {
            EXPECT_NEAR(20.0 * std::log10(nyquist), -40.0, 1e-6) << "order " << index + 1;
        }
    }
}

TEST(CrossoverDesign, AnyRateByteOtherThanZeroIs192k) {
    CrossoverParameters p = butterworth(3, kLowPassSide);
    p.rate = SampleRate::Sr192;
    const auto expected = design_crossover_biquads(p);
    p.rate = dsp::sample_rate_from_byte(7);
    EXPECT_EQ(design_crossover_biquads(p), expected);
    p.rate = SampleRate::Sr96;
    // Without this check the equality above would also pass if the design ignored the rate.
    EXPECT_NE(design_crossover_biquads(p), expected);
}

TEST(IirSections, AnySideCodeButLowPassDesignsAHighPass) {
    const auto high = design_iir_sections(1000.0, 96000.0, kHighPassSide, butterworth_prototype(3));
    // The side is compared with the low-pass code alone, so 0 and 255 fall through to the
    // high-pass design and give the identical sections.
    EXPECT_EQ(design_iir_sections(1000.0, 96000.0, 0, butterworth_prototype(3)), high);
    EXPECT_EQ(design_iir_sections(1000.0, 96000.0, 255, butterworth_prototype(3)), high);
}

TEST(Zpk2sos, EmptyRootListsGiveTheGainAlone) {
    const auto sections = zpk2sos({}, {}, 0.25);
    // Even without roots there is one section, so the gain is not lost. In the full design below
    // the gain of 2.0 stays unchanged, as there are no roots for the transform to adjust it by.
    ASSERT_EQ(sections.size(), 1u);
    EXPECT_EQ(sections[0], (Biquad{0.25, 0.0, 0.0, 1.0, 0.0, 0.0}));
    const auto from_design = design_iir_sections(1000.0, 96000.0, kLowPassSide, Zpk{{}, {}, 2.0});
    EXPECT_EQ(from_design, (std::vector<Biquad>{{2.0, 0.0, 0.0, 1.0, 0.0, 0.0}}));
}

TEST(Zpk2sos, NearestPairingExample) {
    // Three zeros and poles: the extra roots at the origin go to different sections.
    const auto sections = zpk2sos({C{-1.0, 0.0}, C{-0.5, -0.5}, C{-0.5, 0.5}},
                                  {C{0.75, 0.0}, C{0.8, 0.1}, C{0.8, -0.1}}, 1.0);
    ASSERT_EQ(sections.size(), 2u);
    // Three roots are odd, so a pole and a zero at the origin are added. The zeros -0.5 ± 0.5i
    // give 1, 1, 0.5 and go with the real pole 0.75; the zero at -1 goes with the poles 0.8 ±
    // 0.1i, which give -1.6 and 0.64 + 0.01 = 0.65. The pole pair nearest the unit circle comes
    // last.
    const std::vector<Row> expected{{1.0, 1.0, 0.5, 1.0, -0.75, 0.0},
                                    {1.0, 1.0, 0.0, 1.0, -1.6, 0.65}};
    EXPECT_TRUE(sections_match(sections, expected, 1e-15, 1e-15));
}

TEST(Zpk2sos, SingleZeroIsRightAligned) {
    // One real zero, two real poles: the numerator becomes z^-1 - r·z^-2.
    const auto sections = zpk2sos({C{0.5, 0.0}, C{0.0, 0.0}}, {C{0.2, 0.0}, C{0.9, 0.0}}, 3.0);
    ASSERT_EQ(sections.size(), 1u);
    // Both real poles share the section: a1 is minus their sum, -(0.2 + 0.9), and a2 their
    // product, 0.2 · 0.9.
    EXPECT_NEAR(sections[0].a1, -1.1, 1e-15);
    EXPECT_NEAR(sections[0].a2, 0.18, 1e-15);
    EXPECT_EQ(sections[0].b0, 3.0);
}

TEST(PairConjugates, SplitsAndSorts) {
    const std::vector<C> values{C{4, 0}, C{3, 0},  C{1, 0}, C{2, -2}, C{2, 2}, C{2, -1},
                                C{2, 1}, C{2, -1}, C{2, 1}, C{1, 1},  C{1, -1}};
    const auto pairs = pair_conjugates(values);
    // Each pair is represented by its member with the positive imaginary part, sorted by real part
    // and then by imaginary part. The pair 2 ± i occurs twice in the input and so must stay twice
    // in the result; merging duplicates would lose filter order.
    EXPECT_EQ(pairs.complex, (std::vector<C>{C{1, 1}, C{2, 1}, C{2, 1}, C{2, 2}}));
    EXPECT_EQ(pairs.real, (std::vector<double>{1, 3, 4}));
    const auto empty = pair_conjugates({});
    EXPECT_TRUE(empty.complex.empty());
    EXPECT_TRUE(empty.real.empty());
    // Nearly real within the relative tolerance counts as real; pairs are averaged.
    const auto near =
        pair_conjugates(std::vector<C>{C{2.0, 1e-14}, C{1.0, 1.0 + 1e-15}, C{1.0, -1.0}});
    EXPECT_EQ(near.real, (std::vector<double>{2.0}));
    ASSERT_EQ(near.complex.size(), 1u);
    // The expected value repeats the averaging in floating point, because the comparison is exact.
    EXPECT_EQ(near.complex[0].imag(), (1.0 + 1e-15 + 1.0) * 0.5);
}

TEST(PairConjugatesDeathTest, BrokenInputsStop) {
    // A lone complex root has no partner, and in the next case -1.1 is too far from -1.0 to count
    // as one. Real coefficients need conjugate pairs, so both stop the process. A NaN stops it as
    // well, since it has no place in the sort order.
    EXPECT_DEATH(pair_conjugates(std::vector<C>{C{1.0, 1.0}}),
                 "Array contains complex value with no matching conjugate.");
    EXPECT_DEATH(pair_conjugates(std::vector<C>{C{1.0, 1.0}, C{1.0, -1.1}}),
                 "Array contains complex value with no matching conjugate.");
    EXPECT_DEATH(pair_conjugates(std::vector<C>{C{std::numeric_limits<double>::quiet_NaN(), 0}}),
                 "Cannot sort because element is not normal.");
}

TEST(CrossoverDesign, RippleAndAttenuationOutOfRangeDesignAsTheNearestInRange) {
    struct Case {
        CrossoverShape shape;
        std::uint32_t given;
        std::uint32_t designed_as;
    };
    // Ripple is held to 1 to 500, which is 0.01 to 5 dB, and attenuation to 200 to 1200, which is
    // 20 to 120 dB. 4000000000 fits in 32 unsigned bits but would be negative as a signed number,
    // so a signed comparison would wrongly pick the lower limit.
    const Case cases[]{
        {CrossoverShape::Chebyshev1, 0, 1},
        {CrossoverShape::Chebyshev1, 501, 500},
        {CrossoverShape::Chebyshev1, 4000000000, 500},
        {CrossoverShape::Chebyshev2, 0, 200},
        {CrossoverShape::Chebyshev2, 199, 200},
        {CrossoverShape::Chebyshev2, 4000000000, 1200},
    };
    for (const Case& c : cases) {
        for (const int order_index : {0, 1, 2, 7}) {
            for (const std::uint8_t side : {kLowPassSide, kHighPassSide}) {
                CrossoverParameters given{.shape = c.shape,
                                          .order_index = static_cast<std::uint8_t>(order_index),
                                          .frequency = 10000,
                                          .side = side};
                // The copy is taken before either value is set, so the two parameter sets differ
                // in that one field alone.
                CrossoverParameters in_range = given;
                if (c.shape == CrossoverShape::Chebyshev1) {
                    given.ripple = c.given;
                    in_range.ripple = c.designed_as;
                } else {
                    given.attenuation = c.given;
                    in_range.attenuation = c.designed_as;
                }
                EXPECT_EQ(design_crossover_biquads(given), design_crossover_biquads(in_range))
                    << static_cast<int>(c.shape) << " " << c.given << " order index " << order_index
                    << " side " << int{side};
            }
        }
    }
}

TEST(CrossoverDesignDeathTest, ZeroRippleStopsTheDesign) {
    // Outside the editable range (0.01 to 5 dB): the poles are not finite.
    EXPECT_DEATH(design_iir_sections(1000.0, 96000.0, kLowPassSide, cheby1_prototype(3, 0.0)),
                 "Cannot sort because element is not normal.");
    // Two zeros against one pole would make the analogue gain grow without bound with frequency,
    // so the design refuses such a prototype.
    EXPECT_DEATH(design_iir_sections(1000.0, 96000.0, kLowPassSide,
                                     Zpk{{C{1, 0}, C{2, 0}}, {C{-1, 0}}, 1.0}),
                 "a prototype has no more zeros than poles");
}

}  // namespace
