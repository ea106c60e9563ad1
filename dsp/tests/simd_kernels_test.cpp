/*
 * Tests the vector kernels for logarithm, sine and cosine, complex arithmetic and delay. Seeded
 * generators build the inputs, so a second call with the same arguments recreates the same list
 * for a kernel that works in place. Results are held against the math library, hand-worked values
 * or the Baseline level. Levels that fuse multiply and add are mostly compared within a tolerance,
 * the others bit for bit. Odd lengths and guard values exercise the ends of lists, and the last
 * test checks that mismatched lengths abort.
 */
#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include <dsp/simd/complex.hpp>

#include "tests/support/levels.hpp"

namespace {

using dsp::simd::Complex;
using dsp::simd::SimdLevel;
using dsp_test::runnable_levels;

// The exponents run from -44 to 38, so the draws cover subnormal floats as well as nearly the
// whole normal range.
std::vector<float> ln_inputs() {
    std::vector<float> v;
    std::mt19937 gen(7);
    std::uniform_real_distribution<float> exponent(-44.0F, 38.0F);
    for (int i = 0; i < 4000; ++i) {
        v.push_back(std::pow(10.0F, exponent(gen)));
    }
    // Edges the random draws would probably miss: the two neighbouring floats around sqrt(1/2),
    // the smallest normal and smallest subnormal float, and the largest finite one.
    for (float x : {1.0F, 0.5F, 2.0F, 0.70710677F, 0.7071068F, 1.1754944e-38F, 1e-45F,
                    std::numeric_limits<float>::max(), 3.0F}) {
        v.push_back(x);
    }
    return v;
}

// The output is sized before the call because the kernel fills existing storage.
std::vector<float> ln_at(SimdLevel level, const std::vector<float>& in) {
    std::vector<float> out(in.size());
    dsp::simd::fast_ln(level, in, out);
    return out;
}

TEST(FastLn, IsAccurateAtEveryLevel) {
    const auto in = ln_inputs();
    for (SimdLevel level : runnable_levels()) {
        const auto out = ln_at(level, in);
        for (std::size_t i = 0; i < in.size(); ++i) {
            const double exact = std::log(static_cast<double>(in[i]));
            // The relative part alone would shrink to nothing near x = 1, where the logarithm
            // crosses zero, so a small absolute part is added. For x = 3 the limit is 4e-8 +
            // 1.2e-7 * 1.0986, about 1.7e-7.
            const double tolerance = 4e-8 + 1.2e-7 * std::fabs(exact);
            ASSERT_NEAR(out[i], exact, tolerance) << dsp_test::name(level) << " at " << in[i];
        }
        EXPECT_EQ(ln_at(level, {1.0F})[0], 0.0F) << "ln 1 is exactly 0";
    }
}

// Both signed zeros must give -inf, while negative numbers, -inf included, give NaN.
TEST(FastLn, SpecialValues) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<float> in = {inf, 0.0F, -0.0F, -1.0F, nan, -inf};
    for (SimdLevel level : runnable_levels()) {
        const auto out = ln_at(level, in);
        EXPECT_EQ(out[0], inf);
        EXPECT_EQ(out[1], -inf);
        EXPECT_EQ(out[2], -inf);
        EXPECT_TRUE(std::isnan(out[3]));
        EXPECT_TRUE(std::isnan(out[4]));
        EXPECT_TRUE(std::isnan(out[5]));
    }
}

TEST(FastLn, BaselineAndSse42AreBitIdenticalAndFusedLevelsClose) {
    const auto in = ln_inputs();
    const auto reference = ln_at(SimdLevel::Baseline, in);
    for (SimdLevel level : runnable_levels()) {
        const auto out = ln_at(level, in);
        // A fused multiply-add rounds once where separate operations round twice, so the last bits
        // may differ from the baseline and only closeness is required of those levels.
        if (!dsp_test::fused(level)) {
            EXPECT_TRUE(dsp_test::same_bits<float>(out, reference)) << dsp_test::name(level);
        } else {
            for (std::size_t i = 0; i < in.size(); ++i) {
                ASSERT_NEAR(out[i], reference[i], 2e-7F * std::fabs(reference[i]) + 1e-7F);
            }
        }
    }
}

// Even positions draw from the wide range, which stresses the reduction to a small angle, and odd
// ones from a few turns around zero. The fixed values add quadrant edges, both zeros and a tiny
// angle.
std::vector<double> angles() {
    std::vector<double> v;
    std::mt19937 gen(11);
    std::uniform_real_distribution<double> wide(-1e6, 1e6);
    std::uniform_real_distribution<double> narrow(-10.0, 10.0);
    for (int i = 0; i < 3000; ++i) {
        v.push_back(i % 2 == 0 ? wide(gen) : narrow(gen));
    }
    for (double x : {0.0, -0.0, std::numbers::pi / 2, std::numbers::pi, -std::numbers::pi / 4,
                     1e-300, 3.0 * std::numbers::pi / 2}) {
        v.push_back(x);
    }
    return v;
}

TEST(FastSincos, MatchesTheLibraryAtEveryLevel) {
    const auto in = angles();
    std::vector<double> s0(in.size()), c0(in.size());
    dsp::simd::fast_sincos(SimdLevel::Baseline, in, s0, c0);
    for (SimdLevel level : runnable_levels()) {
        std::vector<double> s(in.size()), c(in.size());
        dsp::simd::fast_sincos(level, in, s, c);
        for (std::size_t i = 0; i < in.size(); ++i) {
            // The reduction keeps |theta| * 2^-52-ish absolute accuracy up to 1e6 radians.
            const double tolerance = 2e-16 * std::max(1.0, std::fabs(in[i])) + 2e-16;
            ASSERT_NEAR(s[i], std::sin(in[i]), tolerance) << dsp_test::name(level) << in[i];
            ASSERT_NEAR(c[i], std::cos(in[i]), tolerance) << dsp_test::name(level) << in[i];
        }
        if (!dsp_test::fused(level)) {
            EXPECT_TRUE(dsp_test::same_bits<double>(s, s0));
            EXPECT_TRUE(dsp_test::same_bits<double>(c, c0));
        }
        // Zero must come out exact, since the tolerance above would accept a cosine slightly off
        // 1. A single element also tests a list shorter than a vector.
        std::vector<double> zs(1), zc(1);
        dsp::simd::fast_sincos(level, std::vector<double>{0.0}, zs, zc);
        EXPECT_EQ(zs[0], 0.0);
        EXPECT_EQ(zc[0], 1.0);
    }
}

// The generator and distribution are created anew on each call, so no state carries over and equal
// arguments give equal lists within one build.
std::vector<Complex> random_complex(std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::normal_distribution<double> d(0.0, 3.0);
    std::vector<Complex> v;
    for (std::size_t i = 0; i < n; ++i) {
        v.emplace_back(d(gen), d(gen));
    }
    return v;
}

// Views each complex number as its real part followed by its imaginary part, so n values become 2n
// doubles. The span borrows the vector's storage, so the vector must outlive it.
std::span<const double> flat(const std::vector<Complex>& v) {
    return {reinterpret_cast<const double*>(v.data()), 2 * v.size()};
}

// Addition rounds once per component and has no product to fuse, so even the fused levels must
// match the scalar sum bit for bit.
TEST(ComplexKernels, AddIsBitIdenticalAtEveryLevelForAnyLength) {
    for (std::size_t n : {0U, 1U, 3U, 17U, 33U}) {
        const auto addend = random_complex(n, 3);
        auto expected = random_complex(n, 4);
        for (std::size_t i = 0; i < n; ++i) {
            expected[i] = {expected[i].real() + addend[i].real(),
                           expected[i].imag() + addend[i].imag()};
        }
        for (SimdLevel level : runnable_levels()) {
            auto sum = random_complex(n, 4);
            dsp::simd::complex_add_assign(level, sum, addend);
            EXPECT_TRUE(dsp_test::same_bits(flat(sum), flat(expected)))
                << dsp_test::name(level) << " n=" << n;
        }
    }
}

TEST(ComplexKernels, ScaleAndMultiplyWorkedCases) {
    for (SimdLevel level : runnable_levels()) {
        std::vector<Complex> v = {{1.5, -2.0}, {3.0, 4.0}, {-1.0, 0.25}};
        dsp::simd::complex_scale(level, v, {2.0, 0.0});
        EXPECT_EQ(v[0], Complex(3.0, -4.0));
        EXPECT_EQ(v[2], Complex(-2.0, 0.5));

        // Multiplying 1 by i needs the full complex product, unlike the purely real factor above.
        std::vector<Complex> one = {{1.0, 0.0}};
        dsp::simd::complex_scale(level, one, {0.0, 1.0});
        EXPECT_EQ(one[0], Complex(0.0, 1.0));

        // A negative-zero imaginary part is still a real scaling: signs of zeros survive.
        std::vector<Complex> z = {{0.0, -0.0}};
        dsp::simd::complex_scale(level, z, {2.0, -0.0});
        // Comparing with == cannot tell -0.0 from 0.0, so the sign bits are read directly.
        EXPECT_FALSE(std::signbit(z[0].real()));
        EXPECT_TRUE(std::signbit(z[0].imag()));

        // (1 + 2i)(3 + 4i) = 3 + 4i + 6i - 8 = -5 + 10i; the -8 shows that the imaginary product
        // is subtracted.
        std::vector<Complex> m = {{1.0, 2.0}};
        dsp::simd::complex_mul_assign(level, m, std::vector<Complex>{{3.0, 4.0}});
        EXPECT_EQ(m[0], Complex(-5.0, 10.0));

        std::vector<Complex> empty;
        dsp::simd::complex_mul_assign(level, empty, empty);
        dsp::simd::complex_scale(level, empty, {1.0, 1.0});
        EXPECT_TRUE(empty.empty());
    }
}

// The lists hold one element more than the kernel is given, so a tail that writes a whole vector
// would overwrite the guard. The odd lengths leave a remainder for vectors of two or more complex
// values.
TEST(ComplexKernels, LevelsAgreeAndTailsStayInBounds) {
    for (std::size_t n : {1U, 5U, 7U, 9U, 31U}) {
        const auto factors = random_complex(n, 5);
        auto reference = random_complex(n + 1, 6);
        reference.back() = {123.0, 456.0};  // a guard value just past the list
        dsp::simd::complex_mul_assign(SimdLevel::Baseline, std::span(reference).first(n), factors);
        auto scaled_reference = random_complex(n, 7);
        dsp::simd::complex_scale(SimdLevel::Baseline, scaled_reference, {0.3, -1.7});
        for (SimdLevel level : runnable_levels()) {
            auto v = random_complex(n + 1, 6);
            v.back() = {123.0, 456.0};
            dsp::simd::complex_mul_assign(level, std::span(v).first(n), factors);
            EXPECT_EQ(v.back(), Complex(123.0, 456.0));
            auto s = random_complex(n, 7);
            dsp::simd::complex_scale(level, s, {0.3, -1.7});
            if (!dsp_test::fused(level)) {
                EXPECT_TRUE(dsp_test::same_bits(flat(v), flat(reference)));
                EXPECT_TRUE(dsp_test::same_bits(flat(s), flat(scaled_reference)));
            }
            for (std::size_t i = 0; i < n; ++i) {
                // The error is measured on the complex difference relative to the modulus. A real
                // or imaginary part can nearly cancel in a product, which would make a relative
                // limit on that part alone far too strict.
                EXPECT_NEAR(std::abs(v[i] - reference[i]), 0.0, 1e-14 * std::abs(reference[i]));
                EXPECT_NEAR(std::abs(s[i] - scaled_reference[i]), 0.0,
                            1e-14 * std::abs(scaled_reference[i]));
            }
        }
    }
}

// The angle is 250 * -2 pi * 0.001 = -pi / 2, so 1 turns into -i. The real part is only near zero
// because pi / 2 has no exact double.
TEST(ApplyDelay, QuarterTurnAtOneMillisecondAnd250Hz) {
    for (SimdLevel level : runnable_levels()) {
        std::vector<Complex> v = {{1.0, 0.0}};
        dsp::simd::apply_delay(level, v, std::vector<float>{250.0F},
                               -2.0 * std::numbers::pi * 0.001);
        EXPECT_NEAR(v[0].real(), 0.0, 1e-15);
        EXPECT_NEAR(v[0].imag(), -1.0, 1e-15);
    }
}

// With a zero factor each angle is 0 and the rotation is 1, so the bits must survive. The empty
// call uses a nonzero factor to show that having no elements is enough to do nothing.
TEST(ApplyDelay, ZeroDelayAndEmptyListsChangeNothing) {
    for (SimdLevel level : runnable_levels()) {
        auto v = random_complex(11, 8);
        const auto before = v;
        std::vector<float> f(11, 1000.0F);
        dsp::simd::apply_delay(level, v, f, 0.0);
        EXPECT_TRUE(dsp_test::same_bits(flat(v), flat(before)));
        std::vector<Complex> empty;
        dsp::simd::apply_delay(level, empty, std::vector<float>{}, 5.0);
    }
}

TEST(ApplyDelay, FastAndCarefulPathsAgreeAroundTheirBoundary) {
    // |d| * max f = 1e6 exactly stays on the fast path; just above takes the library path.
    const std::vector<float> f = {1000.0F, 500.0F, std::numeric_limits<float>::quiet_NaN()};
    for (double d : {-1000.0, -1000.0 * (1.0 + 1e-12)}) {
        // Only the first two values have a library reference; the third belongs to the NaN
        // frequency and is checked separately.
        std::vector<Complex> expected = {{1.0, 0.5}, {-0.25, 2.0}};
        for (std::size_t k = 0; k < 2; ++k) {
            expected[k] *= std::polar(1.0, d * static_cast<double>(f[k]));
        }
        for (SimdLevel level : runnable_levels()) {
            std::vector<Complex> v = {{1.0, 0.5}, {-0.25, 2.0}, {1.0, 1.0}};
            dsp::simd::apply_delay(level, v, f, d);
            for (std::size_t k = 0; k < 2; ++k) {
                // Near 1e6 radians neighbouring doubles are about 1.2e-10 apart, so the angle's
                // own rounding rules out a much tighter limit than 1e-9.
                EXPECT_NEAR(std::abs(v[k] - expected[k]), 0.0, 1e-9) << d;
            }
            EXPECT_TRUE(std::isnan(v[2].real()));  // the NaN frequency's own value only
        }
    }
}

TEST(ApplyDelay, LevelsAgreeWithTheBaseline) {
    std::vector<float> f;
    for (int i = 0; i < 37; ++i) {
        f.push_back(20.0F * std::pow(1.2F, static_cast<float>(i)));
    }
    const double d = -2.0 * std::numbers::pi * 37.0 / 96000.0;
    auto reference = random_complex(f.size(), 9);
    dsp::simd::apply_delay(SimdLevel::Baseline, reference, f, d);
    for (SimdLevel level : runnable_levels()) {
        auto v = random_complex(f.size(), 9);
        dsp::simd::apply_delay(level, v, f, d);
        if (!dsp_test::fused(level)) {
            EXPECT_TRUE(dsp_test::same_bits(flat(v), flat(reference)));
        }
        for (std::size_t i = 0; i < v.size(); ++i) {
            EXPECT_NEAR(std::abs(v[i] - reference[i]), 0.0, 1e-13 * std::abs(reference[i]));
        }
    }
}

using ComplexKernelsDeathTest = ::testing::Test;

// Each statement runs in a child process, which must die and print text matching the pattern. The
// parentheses are escaped because the pattern is a regular expression, and the lengths appear in
// argument order.
TEST(ComplexKernelsDeathTest, LengthMismatchesStopWithTheKernelsMessage) {
    std::vector<Complex> two(2);
    std::vector<Complex> three(3);
    EXPECT_DEATH(dsp::simd::complex_add_assign(two, three),
                 "the sum and the addend must be the same length \\(lengths 2 and 3\\)");
    EXPECT_DEATH(dsp::simd::complex_mul_assign(two, three),
                 "values and factors must be the same length \\(lengths 2 and 3\\)");
    EXPECT_DEATH(dsp::simd::apply_delay(SimdLevel::Baseline, two, std::vector<float>(3), 1.0),
                 "values and frequencies must be the same length \\(lengths 2 and 3\\)");
}

}  // namespace
