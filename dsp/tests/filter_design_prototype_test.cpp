/*
 * Compares the zeros, poles and gain returned by the four prototype functions with a table of
 * reference cases, then pins down exact values, root order, DC gain and the order limit in
 * separate tests. design turns a table row into the matching call, and expect_roots compares the
 * resulting lists index by index, so the order of the roots counts as part of the result. Order
 * indexes are zero-based: index 0 asks for order 1.
 */
#include <cmath>
#include <complex>
#include <numbers>

#include <gtest/gtest.h>

#include <dsp/filter_design/prototype.hpp>

#include "tests/filter_design_support.hpp"

namespace {

using namespace filter_design_support;
using dsp::filter_design::bessel_prototype;
using dsp::filter_design::butterworth_prototype;
using dsp::filter_design::cheby1_prototype;
using dsp::filter_design::cheby2_prototype;
using dsp::filter_design::Zpk;

#include "tests/reference/prototype_cases.inc"

// Only the Chebyshev kinds read c.parameter. The two Bessel kinds differ only in the normalisation
// passed to the same function.
Zpk design(const PrototypeCase& c) {
    switch (c.kind) {
        case PrototypeKind::Butterworth:
            return butterworth_prototype(c.order_index);
        case PrototypeKind::BesselMagnitude:
            return bessel_prototype(c.order_index, Normalisation::Magnitude);
        case PrototypeKind::BesselPhase:
            return bessel_prototype(c.order_index, Normalisation::Phase);
        case PrototypeKind::Chebyshev1:
            return cheby1_prototype(c.order_index, c.parameter);
        case PrototypeKind::Chebyshev2:
            return cheby2_prototype(c.order_index, c.parameter);
    }
    // Reached only if kind holds a value outside the enumerators, because each case returns.
    return {};
}

void expect_roots(const std::vector<std::complex<double>>& actual,
                  const std::vector<Root>& expected, const char* what) {
    // The loop indexes expected by the size of actual, so a length mismatch has to stop here.
    // ASSERT leaves only this helper; the caller still goes on to its next comparison.
    ASSERT_EQ(actual.size(), expected.size()) << what;
    for (std::size_t i = 0; i < actual.size(); ++i) {
        // The tolerance follows the magnitude of the whole root, not of each part: for a root at
        // -1 + 0i the imaginary part may be off by 1e-9. A root at the origin gives scale 0 and
        // must match exactly.
        const double scale = std::hypot(expected[i].re, expected[i].im);
        EXPECT_NEAR(actual[i].real(), expected[i].re, 1e-9 * scale) << what << " " << i;
        EXPECT_NEAR(actual[i].imag(), expected[i].im, 1e-9 * scale) << what << " " << i;
    }
}

TEST(Prototype, MatchesScipyForEveryOrder) {
    for (const PrototypeCase& c : kPrototypeCases) {
        // Adding 1 turns the zero-based index into the order and also promotes the uint8_t to int,
        // so it prints as a number, not as a character.
        SCOPED_TRACE(::testing::Message() << "kind " << static_cast<int>(c.kind) << " order "
                                          << c.order_index + 1 << " parameter " << c.parameter);
        const Zpk zpk = design(c);
        expect_roots(zpk.zeros, c.zeros, "zeros");
        expect_roots(zpk.poles, c.poles, "poles");
        EXPECT_NEAR(zpk.gain, c.gain, 1e-9 * std::abs(c.gain));
    }
}

TEST(Prototype, OrderOneValues) {
    const Zpk butterworth = butterworth_prototype(0);
    ASSERT_EQ(butterworth.poles.size(), 1u);
    EXPECT_EQ(butterworth.poles[0].real(), -1.0);
    // Comparing with 0.0 would accept either sign of zero, so the sign bit is tested on its own.
    EXPECT_TRUE(std::signbit(butterworth.poles[0].imag()));
    EXPECT_EQ(butterworth.gain, 1.0);

    const Zpk magnitude = bessel_prototype(0, Normalisation::Magnitude);
    // EXPECT_EQ allows no rounding, so returning a plain -1.0 here would fail even though the
    // difference is below 1e-15.
    EXPECT_EQ(magnitude.poles[0].real(), -0.99999999999999933);
    EXPECT_EQ(magnitude.gain, 0.9999999999999996);
    const Zpk phase = bessel_prototype(0, Normalisation::Phase);
    EXPECT_EQ(phase.poles[0].real(), -0.99999999999999978);
    EXPECT_EQ(phase.gain, 1.0);

    const Zpk cheby2 = cheby2_prototype(0, 40.0);
    EXPECT_TRUE(cheby2.zeros.empty());
    ASSERT_EQ(cheby2.poles.size(), 1u);
    EXPECT_EQ(cheby2.poles[0].imag(), 0.0);
}

TEST(Prototype, BesselRowsAreListedAsStored) {
    // Largest imaginary part first, the real pole in the middle, conjugates mirrored.
    const Zpk p = bessel_prototype(4, Normalisation::Magnitude);
    ASSERT_EQ(p.poles.size(), 5u);
    EXPECT_EQ(p.poles[0], std::complex<double>(-0.95767654856268147, 1.4711243207303943));
    EXPECT_EQ(p.poles[1], std::complex<double>(-1.3808773258604392, 0.71790958762676804));
    EXPECT_EQ(p.poles[2].real(), -1.5023162714474785);
    EXPECT_EQ(p.poles[3], std::conj(p.poles[1]));
    EXPECT_EQ(p.poles[4], std::conj(p.poles[0]));
    // The gain cancels the product of the negated poles, which makes the DC gain 1: 3.0814 *
    // 2.4222 * 1.5023 is about 11.213, the first two factors being the squared magnitudes of the
    // conjugate pairs.
    EXPECT_EQ(p.gain, 11.212836685370513);
    // Phase-normalised poles lie on the unit circle.
    for (const auto pole : bessel_prototype(1, Normalisation::Phase).poles) {
        EXPECT_NEAR(std::abs(pole), 1.0, 1e-15);
    }
}

// With no zeros, the response at s = 0 is the gain divided by the product of the negated poles.
// Odd orders start at the top of the ripple, with gain 1; even orders start at the bottom,
// 10^(-1.5/20) or about 0.841.
TEST(Prototype, Chebyshev1DcGainFollowsRipple) {
    for (std::uint8_t index = 0; index < 8; ++index) {
        const double ripple = 1.5;
        const Zpk p = cheby1_prototype(index, ripple);
        std::complex<double> product{1.0, 0.0};
        for (const auto pole : p.poles) {
            product *= -pole;
        }
        // Conjugate poles multiply to a real number, so only rounding is left in the imaginary
        // part.
        const double dc = p.gain / product.real();
        const double expected = index % 2 == 0 ? 1.0 : std::pow(10.0, -ripple / 20.0);
        EXPECT_NEAR(dc, expected, 1e-12) << "order " << index + 1;
    }
}

TEST(Prototype, Chebyshev2OrderTwoZeros) {
    const Zpk p = cheby2_prototype(1, 40.0);
    ASSERT_EQ(p.zeros.size(), 2u);
    // The zeros lie at 1/cos(pi/4) = sqrt(2) on the imaginary axis, whatever the attenuation.
    EXPECT_NEAR(p.zeros[0].imag(), -std::numbers::sqrt2, 1e-15);
    EXPECT_NEAR(p.zeros[1].imag(), std::numbers::sqrt2, 1e-15);
    EXPECT_TRUE(std::signbit(p.zeros[0].real()));
    // Odd orders have one zero fewer than poles; the first pole has the most negative imag.
    const Zpk odd = cheby2_prototype(4, 60.0);
    // For order 5 the middle zero would need a division by cos(pi/2) = 0; it lies at infinity and
    // is left out of the list.
    EXPECT_EQ(odd.zeros.size(), 4u);
    EXPECT_EQ(odd.poles.size(), 5u);
    EXPECT_LT(odd.poles[0].imag(), odd.poles[1].imag());
}

TEST(PrototypeDeathTest, OrderIndexAboveSevenStops) {
    // Index 8 would mean order 9, the first one past the limit.
    EXPECT_DEATH(butterworth_prototype(8), "a prototype order index is 0 to 7");
    EXPECT_DEATH(bessel_prototype(8, Normalisation::Phase), "a prototype order index is 0 to 7");
}

}  // namespace
