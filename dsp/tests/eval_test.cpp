/*
 * Checks cascade evaluation and its conversion to decibels and degrees at the SIMD levels this
 * machine can run. Stored reference cases are rebuilt into sections and a grid, evaluated, and
 * compared at a subset of grid points. Further tests cover special values, the arctangent around
 * the circle, equality of the two SSE-based levels, and reuse of buffers between calls. A death
 * test at the end expects the evaluator to stop on phasor arrays that do not fill whole vectors.
 */
#include <cmath>
#include <complex>
#include <cstddef>
#include <limits>
#include <numbers>

#include <gtest/gtest.h>

#include <dsp/eval.hpp>

#include "tests/reference/response_reference.inc"
#include "tests/support/levels.hpp"

namespace {

using dsp::Complex;
using dsp::SampleRate;
using dsp::simd::SimdLevel;
using dsp_test::runnable_levels;

// The coefficients lie flat, six doubles per section, so section 2 starts at sos + 12. They are
// passed on in stored order, with a0 fourth and not divided out.
std::vector<dsp::Biquad> sections_of(const CascadeCase& c) {
    std::vector<dsp::Biquad> s;
    for (std::size_t i = 0; i < c.sections; ++i) {
        const double* v = c.sos + 6 * i;
        s.push_back({v[0], v[1], v[2], v[3], v[4], v[5]});
    }
    return s;
}

dsp::LogGrid grid_of(const CascadeCase& c) {
    return dsp::new_log_grid(c.lo, c.hi, c.n, c.rate192 ? SampleRate::Sr192 : SampleRate::Sr96);
}

// Serves as the peak for the error floor in the Scipy comparison. A case without points gives 0.
double largest_magnitude(const CascadeCase& c) {
    double m = 0.0;
    for (std::size_t i = 0; i < c.count; ++i) {
        m = std::max(m, std::abs(Complex(c.re[i], c.im[i])));
    }
    return m;
}

// The reference point k of a case sits at grid index k * stride (the last at n - 1).
std::size_t grid_index(const CascadeCase& c, std::size_t k) {
    // With stride 4 and n = 10, k = 3 would give 12 and is held at 9.
    return std::min(k * c.stride, c.n - 1);
}

TEST(CascadeResponse, MatchesScipySosfreqzAtEveryLevel) {
    for (const CascadeCase& c : kCascadeCases) {
        const auto sections = sections_of(c);
        const dsp::LogGrid grid = grid_of(c);
        // Checked first, because the loop below indexes the grid and the output by positions
        // derived from c.n.
        ASSERT_EQ(grid.size(), c.n);
        const double scale = largest_magnitude(c);
        for (SimdLevel level : runnable_levels()) {
            dsp::EvalScratch scratch;
            std::vector<Complex> out;
            dsp::eval_cascade(level, sections, grid, scratch, out);
            ASSERT_EQ(out.size(), c.n);
            for (std::size_t k = 0; k < c.count; ++k) {
                const std::size_t i = grid_index(c, k);
                // Confirms that both sides mean the same frequency before the responses are
                // compared; otherwise a grid error would show up as a filter error.
                ASSERT_NEAR((*grid.frequencies)[i], c.frequency[k], 1e-7 * c.frequency[k]);
                const Complex expected(c.re[k], c.im[k]);
                // Relative to the point's own size, with a floor far below the peak for the
                // points next to zeros on the unit circle.
                const double tolerance = 1e-9 * (std::abs(expected) + 1e-9 * scale);
                // The distance is taken in the complex plane, so it catches magnitude and phase
                // errors alike. With a peak of 1, a point of size 0.5 may be off by about 5e-10,
                // while an exact zero is still allowed 1e-18.
                EXPECT_NEAR(std::abs(out[i] - expected), 0.0, tolerance)
                    << c.name << " " << dsp_test::name(level) << " at " << c.frequency[k];
            }
        }
    }
}

// Both levels use the 128-bit vectors that round the product and the sum separately, so exact
// equality is expected here. The wider levels fuse them and are held to a tolerance instead.
TEST(CascadeResponse, BaselineAndSse42AreBitIdentical) {
    // Running the SSE4.2 kernels on a CPU without them could raise an illegal-instruction fault,
    // so the test is skipped there.
    if (!dsp::simd::level_runnable_here(SimdLevel::Sse42)) {
        GTEST_SKIP() << "no SSE4.2 here";
    }
    for (const CascadeCase& c : kCascadeCases) {
        const auto sections = sections_of(c);
        const dsp::LogGrid grid = grid_of(c);
        dsp::EvalScratch scratch;
        std::vector<Complex> a;
        std::vector<Complex> b;
        dsp::eval_cascade(SimdLevel::Baseline, sections, grid, scratch, a);
        dsp::eval_cascade(SimdLevel::Sse42, sections, grid, scratch, b);
        // std::complex<double> is laid out as two adjacent doubles, which permits this view of 2 *
        // size() values.
        EXPECT_TRUE(
            dsp_test::same_bits<double>({reinterpret_cast<const double*>(a.data()), 2 * a.size()},
                                        {reinterpret_cast<const double*>(b.data()), 2 * b.size()}))
            << c.name;
    }
}

TEST(ResponseDbPhase, MatchesTheReferenceMagnitudeAndPhase) {
    for (const CascadeCase& c : kCascadeCases) {
        const dsp::LogGrid grid = grid_of(c);
        // Computed once outside the level loop, so the levels differ only in the conversion under
        // test.
        const auto response = dsp::cascade_response(sections_of(c), grid);
        for (SimdLevel level : runnable_levels()) {
            dsp::EvalScratch scratch;
            std::vector<float> magnitude;
            std::vector<float> phase;
            dsp::to_db_phase(level, response, scratch, magnitude, phase);
            ASSERT_EQ(magnitude.size(), c.n);
            ASSERT_EQ(phase.size(), c.n);
            for (std::size_t k = 0; k < c.count; ++k) {
                const std::size_t i = grid_index(c, k);
                const Complex expected(c.re[k], c.im[k]);
                const double db = 20.0 * std::log10(std::abs(expected));
                const double degrees = std::arg(expected) * 180.0 / std::numbers::pi;
                // The allowance grows with the level: at -100 dB it is 2e-5 + 2e-4 = 2.2e-4 dB.
                EXPECT_NEAR(magnitude[i], db, 2e-5 + 2e-6 * std::fabs(db))
                    << c.name << " " << dsp_test::name(level) << " at " << c.frequency[k];
                double diff = static_cast<double>(phase[i]) - degrees;
                // Brings the difference into -180 to 180. A phase of 180 against a reference of
                // -179.99999 differs by 359.99999, which becomes -0.00001 instead of failing.
                diff -= 360.0 * std::round(diff / 360.0);
                EXPECT_NEAR(diff, 0.0, 1e-4) << c.name << " at " << c.frequency[k];
            }
        }
    }
}

TEST(CascadeResponse, EdgeCases) {
    const dsp::LogGrid grid = dsp::new_log_grid(20.0F, 20000.0F, 37, SampleRate::Sr96);
    for (SimdLevel level : runnable_levels()) {
        dsp::EvalScratch scratch;
        // Starts with the wrong size and wrong values, so the checks show that the call both
        // resizes and overwrites its output.
        std::vector<Complex> out(3, Complex(9.0, 9.0));
        // No sections: unity, 0 dB and 0 degrees exactly.
        dsp::eval_cascade(level, {}, grid, scratch, out);
        ASSERT_EQ(out.size(), 37U);
        std::vector<float> magnitude;
        std::vector<float> phase;
        dsp::to_db_phase(level, out, scratch, magnitude, phase);
        for (std::size_t i = 0; i < out.size(); ++i) {
            EXPECT_EQ(out[i], Complex(1.0, 0.0));
            EXPECT_EQ(magnitude[i], 0.0F);
            EXPECT_EQ(phase[i], 0.0F);
        }
        // a0 is used as stored.
        const dsp::Biquad half{1.0, 0.0, 0.0, 2.0, 0.0, 0.0};
        dsp::eval_cascade(level, {&half, 1}, grid, scratch, out);
        for (const Complex& v : out) {
            // b0 / a0 = 1 / 2, which a double holds exactly, so equality is safe to demand at
            // every level.
            EXPECT_EQ(v, Complex(0.5, 0.0));
        }
    }
    // An empty grid gives empty responses and conversions.
    dsp::LogGrid empty;
    dsp::EvalScratch scratch;
    // Two elements beforehand, so an empty result proves that the old contents were dropped.
    std::vector<Complex> out(2);
    const dsp::Biquad unit{};
    dsp::eval_cascade(dsp::simd::simd_level(), {&unit, 1}, empty, scratch, out);
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(dsp::response_db_phase(out).magnitude.empty());
}

// One input with its expected decibels and degrees. The tolerance applies to the magnitude; the
// phase has a fixed limit, and must be exactly zero when both the expected phase and the tolerance
// are zero.
struct Conversion {
    const char* what;
    Complex value;
    float magnitude;
    float phase;
    float tolerance;
};

TEST(ToDbPhase, SpecialValuesAndTheirRepair) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Zero and values too small for a float expect -10000 dB; NaN, infinity and moduli too large
    // for a float expect 10000 dB. In {3e38, -3e38} both parts fit, but the modulus of about
    // 4.2e38 does not. 1e20 and 1e-30 do fit although their squares do not, so they must still
    // give their true 400 and -600 dB.
    const Conversion cases[] = {
        {"zero", {0.0, 0.0}, -10000.0F, 0.0F, 0.0F},
        {"square overflows single precision", {1e20, 0.0}, 400.0F, 0.0F, 1e-4F},
        {"beyond single precision", {1e39, 1e39}, 10000.0F, 45.0F, 0.0F},
        {"not a number", {nan, 0.0}, 10000.0F, 0.0F, 0.0F},
        {"infinite", {inf, 0.0}, 10000.0F, 0.0F, 0.0F},
        {"minus one, positive zero", {-1.0, 0.0}, 0.0F, 180.0F, 0.0F},
        {"minus one, negative zero", {-1.0, -0.0}, 0.0F, -180.0F, 0.0F},
        {"negative zero, positive zero", {-0.0, 0.0}, -10000.0F, 180.0F, 0.0F},
        {"tiny modulus", {1e-30, 0.0}, -600.0F, 0.0F, 1e-3F},
        {"below the smallest denormal", {1e-50, 0.0}, -10000.0F, 0.0F, 0.0F},
        {"huge but narrowable", {3e38, -3e38}, 10000.0F, -45.0F, 0.0F},
        {"large and finite", {1e38, 1e30}, 760.0F, 0.0F, 1e-3F},
        {"plain", {0.0, 2.0}, 6.0206F, 90.0F, 1e-4F},
    };
    std::vector<Complex> values;
    for (const Conversion& c : cases) {
        values.push_back(c.value);
    }
    // Pad to an odd count so the tail is exercised too.
    values.resize(1025, Complex(1.0, 1.0));
    for (SimdLevel level : runnable_levels()) {
        dsp::EvalScratch scratch;
        std::vector<float> magnitude;
        std::vector<float> phase;
        dsp::to_db_phase(level, values, scratch, magnitude, phase);
        ASSERT_EQ(magnitude.size(), 1025U);
        ASSERT_EQ(phase.size(), 1025U);
        for (std::size_t i = 0; i < std::size(cases); ++i) {
            EXPECT_NEAR(magnitude[i], cases[i].magnitude, cases[i].tolerance)
                << cases[i].what << " " << dsp_test::name(level);
            // Compared without wrapping, because the sign matters: -1 with a positive zero
            // imaginary part must give 180 and with a negative zero -180.
            EXPECT_NEAR(phase[i], cases[i].phase, 1e-4F) << cases[i].what;
            if (cases[i].phase == 0.0F && cases[i].tolerance == 0.0F) {
                EXPECT_EQ(phase[i], 0.0F) << cases[i].what;
            }
        }
        // 1024 is a multiple of 4, 8 and 16 lanes, so this element is left over at each width. For
        // 1 + i the modulus is the square root of 2, or 3.0103 dB.
        EXPECT_NEAR(magnitude[1024], 3.0103F, 1e-4F);
        EXPECT_NEAR(phase[1024], 45.0F, 1e-4F);
    }
}

TEST(ToDbPhase, ArctangentIsAccurateAroundTheCircle) {
    std::vector<Complex> values;
    for (int i = 0; i < 3600; ++i) {
        // Steps of 0.1 degrees from -180 upwards. The offset of 1e-4 radians keeps the points off
        // the axes and off the jump at 180 degrees, where rounding could flip the sign.
        const double angle = (i - 1800) * std::numbers::pi / 1800.0 + 1e-4;
        // The modulus cycles through 1 to 7, so the result is also shown not to depend on the
        // radius.
        values.push_back(std::polar(1.0 + i % 7, angle));
    }
    for (SimdLevel level : runnable_levels()) {
        dsp::EvalScratch scratch;
        std::vector<float> magnitude;
        std::vector<float> phase;
        dsp::to_db_phase(level, values, scratch, magnitude, phase);
        for (std::size_t i = 0; i < values.size(); ++i) {
            // The exact angle is taken from the parts after narrowing to float, so the loss from
            // narrowing is not counted against the arctangent.
            const auto r = static_cast<float>(values[i].real());
            const auto im = static_cast<float>(values[i].imag());
            const double exact = std::atan2(static_cast<double>(im), static_cast<double>(r)) *
                                 180.0 / std::numbers::pi;
            // Floats near 180 are about 1.5e-5 apart, so this allows roughly three steps there.
            ASSERT_NEAR(phase[i], exact, 5e-5) << dsp_test::name(level) << " " << i;
        }
    }
}

TEST(ToDbPhase, BaselineAndSse42AreBitIdentical) {
    if (!dsp::simd::level_runnable_here(SimdLevel::Sse42)) {
        GTEST_SKIP() << "no SSE4.2 here";
    }
    std::vector<Complex> values;
    for (int i = 0; i < 1000; ++i) {
        // Moduli run from 1e-20 to 1e19, so the squares span 1e-40, a denormal in single
        // precision, to 1e38, close to its upper limit.
        values.push_back(std::polar(std::pow(10.0, (i % 40) - 20.0), i * 0.37));
    }
    dsp::EvalScratch scratch;
    std::vector<float> m0, p0, m1, p1;
    dsp::to_db_phase(SimdLevel::Baseline, values, scratch, m0, p0);
    dsp::to_db_phase(SimdLevel::Sse42, values, scratch, m1, p1);
    EXPECT_TRUE(dsp_test::same_bits<float>(m0, m1));
    EXPECT_TRUE(dsp_test::same_bits<float>(p0, p1));
}

TEST(EvalScratch, RepeatedEvaluationsReuseTheirStorage) {
    const dsp::LogGrid grid = dsp::new_log_grid(20.0F, 20000.0F, 1024, SampleRate::Sr96);
    const auto sections = sections_of(kCascadeCases[2]);
    dsp::EvalScratch scratch;
    std::vector<Complex> out;
    std::vector<float> magnitude;
    std::vector<float> phase;
    const SimdLevel level = dsp::simd::simd_level();
    // The first round sizes the buffers. The pointers are taken after it, and further rounds of
    // the same size must leave them unchanged, which shows that these buffers were not
    // reallocated.
    dsp::eval_cascade(level, sections, grid, scratch, out);
    dsp::to_db_phase(level, out, scratch, magnitude, phase);
    const auto* data = out.data();
    const auto* block = scratch.coefficients.data();
    const auto* m = magnitude.data();
    for (int i = 0; i < 3; ++i) {
        dsp::eval_cascade(level, sections, grid, scratch, out);
        dsp::to_db_phase(level, out, scratch, magnitude, phase);
    }
    EXPECT_EQ(out.data(), data);
    EXPECT_EQ(scratch.coefficients.data(), block);
    EXPECT_EQ(magnitude.data(), m);
}

}  // namespace

namespace {

using EvalCascadeDeathTest = ::testing::Test;

// The four arrays agree in length, so what breaks the rule is 5 not being a multiple of the 2
// baseline lanes. The section list is empty, so the check must run even when there is nothing to
// filter.
TEST(EvalCascadeDeathTest, SlicesMustBeWholeVectorsOfOneLength) {
    dsp::LogGrid grid;
    dsp::Phasors odd;
    odd.z1_re.assign(5, 1.0);
    odd.z1_im.assign(5, 0.0);
    odd.z2_re.assign(5, 1.0);
    odd.z2_im.assign(5, 0.0);
    grid.phasors = std::make_shared<const dsp::Phasors>(odd);
    dsp::EvalScratch scratch;
    std::vector<dsp::Complex> out;
    // The call runs in a child process, which must die with this text on stderr; the text is
    // matched as a regular expression, so rewording the message breaks the test.
    EXPECT_DEATH(dsp::eval_cascade(dsp::simd::SimdLevel::Baseline, {}, grid, scratch, out),
                 "the cascade's slices must be one length, a whole number of 2-lane vectors");
}

}  // namespace
