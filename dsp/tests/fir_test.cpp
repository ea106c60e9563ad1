/*
 * Follows an FIR spectrum from its bins to values at arbitrary frequencies, and tests the notch
 * search on spectra. The tests build on one another: the Kaiser window table, the signed kernel
 * rows taken from it, the direct interpolation in sample_spectrum_at, and then
 * resample_spectrum_simd, which is held against external references, against its own baseline
 * level and against the direct kernel. A grid and a spectrum must share one sampling rate. The
 * notch tests use short hand-made level lists and do not depend on the resampling.
 */
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include <dsp/fir.hpp>

#include "tests/reference/response_reference.inc"
#include "tests/support/levels.hpp"

namespace {

using dsp::SampleRate;
using dsp::simd::SimdLevel;
using dsp_test::runnable_levels;
using C = std::complex<double>;

// Kind 0 is a windowed sinc; any other kind gives the decaying sweep.
std::vector<double> fir_taps(int kind, std::size_t count) {
    std::vector<double> h(count);
    const double pi = std::numbers::pi;
    for (std::size_t i = 0; i < count; ++i) {
        const auto n = static_cast<double>(i);
        if (kind == 0) {
            const double c = (static_cast<double>(count) - 1.0) / 2.0;
            const double cutoff = 2.0 * 3000.0 / 96000.0;
            const double x = (n - c) * cutoff;
            // Only an odd count has a tap at x = 0: with 5 taps c = 2, and tap 2 becomes 1 * 1 *
            // 0.0625. With 64 taps c = 31.5 and the quotient is always defined.
            const double sinc = x == 0.0 ? 1.0 : std::sin(pi * x) / (pi * x);
            const double window = std::cos(pi * (n - c) / static_cast<double>(count));
            h[i] = sinc * window * window * cutoff;
        } else {
            h[i] = std::cos(0.37 * n + 1e-3 * n * n) * std::exp(-n / 40.0);
        }
    }
    return h;
}

TEST(KaiserTable, MatchesNumpyKaiser) {
    const dsp::KaiserTable& w = dsp::kaiser_table();
    for (std::size_t j = 0; j < w.size(); ++j) {
        EXPECT_NEAR(w[j], kaiser_reference[j], 1e-14) << j;
    }
    EXPECT_EQ(w[0], 1.0);
    // Index 512 is the edge of the window, distance 8 at 64 steps per bin. The Kaiser numerator
    // there is I0(0) = 1, which leaves 1 / I0(beta).
    EXPECT_NEAR(w[512], 1.0 / kaiser_i0_beta, 1e-17);
    // Comparing addresses shows that a second call returns the same table, not an equal copy.
    EXPECT_EQ(&dsp::kaiser_table(), &w) << "built once";
}

// Row p, entry e of before reads the window at 64 * (7 - e) + p, and after reads it at 64 * e + p.
// Odd entries are positive and even ones negative, which is the alternating sign of a sinc across
// neighbouring bins. So before[10][0] is -w[448 + 10].
TEST(KernelRowTables, HoldTheSignedWindowPhases) {
    const dsp::KaiserTable& w = dsp::kaiser_table();
    const dsp::KernelRowTables& t = dsp::kernel_row_tables();
    EXPECT_EQ(t.before[0][7], w[0]);      // distance 0, odd entry: positive
    EXPECT_EQ(t.before[0][6], -w[64]);    // distance 1, even entry: negated
    EXPECT_EQ(t.before[10][0], -w[458]);  // distance 7 + 10/64
    EXPECT_EQ(t.after[3][0], -w[3]);
    EXPECT_EQ(t.after[5][7], w[453]);
    // 64 * 7 + 65 = 513 lies one past the last window index, 512, so the weight is 0; row 64 is
    // the last that still reaches the table at this entry.
    EXPECT_EQ(t.before[65][0], 0.0);  // beyond the window
    EXPECT_EQ(t.after[65][7], 0.0);
    EXPECT_EQ(t.after[64][7], w[512]);
}

// A single unit tap has its centre at 0, so each bin is exactly 1. The plans end with this
// function, and the spectrum is used after them.
dsp::FirSpectrum unit_spectrum(SampleRate rate) {
    dsp::FftPlans plans;
    return dsp::fir_spectrum(plans, std::vector<double>{1.0}, rate);
}

TEST(SampleSpectrumAt, ConstantSpectrumIsReproducedEverywhere) {
    const dsp::FirSpectrum s = unit_spectrum(SampleRate::Sr96);
    // A constant comes back only if the weights sum to 1 at each fractional position. The list
    // also covers the band edge at 48000 and positions beyond both ends.
    for (float f : {0.0F, 0.3F, 3.5F, 1000.25F, 47999.5F, 48000.0F, 60000.7F, -12.5F}) {
        const C v = dsp::sample_spectrum_at(s, f);
        EXPECT_NEAR(v.real(), 1.0, 1e-12) << f;
        EXPECT_NEAR(v.imag(), 0.0, 1e-12) << f;
    }
    // NaN has to come out as NaN; it cannot be turned into a bin index.
    EXPECT_TRUE(
        std::isnan(dsp::sample_spectrum_at(s, std::numeric_limits<float>::quiet_NaN()).real()));
}

TEST(SampleSpectrumAt, NegativeOffsetsReadConjugatesOfTheFirstBins) {
    dsp::FirSpectrum s = unit_spectrum(SampleRate::Sr96);
    // Real part k and imaginary part 0.5 k: reading below 0 through conjugates gives a real part
    // of |k|, while the imaginary part continues as one straight line through 0.
    for (std::size_t k = 0; k < s.bins.size(); ++k) {
        s.bins[k] = {static_cast<double>(k), 0.5 * static_cast<double>(k)};
    }
    // At 0 Hz every tap but the centre has weight 0; at 0.5 Hz the taps below 0 read
    // conj(bins[1..7]), so the imaginary parts cancel pairwise about the midpoint.
    EXPECT_EQ(dsp::sample_spectrum_at(s, 0.0F), C(0.0, 0.0));
    const C half = dsp::sample_spectrum_at(s, 0.5F);
    const C right = dsp::sample_spectrum_at(s, 1.5F);
    EXPECT_GT(half.real(), 0.0);
    // On that line the imaginary part is roughly 0.25 at 0.5 Hz and 0.75 at 1.5 Hz. Bins read
    // without conjugation would bend the line at 0.
    EXPECT_LT(std::fabs(half.imag()), std::fabs(right.imag()));
}

// Uses the same rate flag as the spectrum of the case, because resampling stops when the rates
// differ.
dsp::LogGrid grid_of(const ResampleCase& c) {
    return dsp::new_log_grid(c.lo, c.hi, c.n, c.rate192 ? SampleRate::Sr192 : SampleRate::Sr96);
}

TEST(ResampleSpectrum, MatchesTheExactResponseAtEveryLevel) {
    for (const ResampleCase& c : kResampleCases) {
        const SampleRate rate = c.rate192 ? SampleRate::Sr192 : SampleRate::Sr96;
        dsp::FftPlans plans;
        const dsp::FirSpectrum s = dsp::fir_spectrum(plans, fir_taps(c.kind, c.taps), rate);
        const dsp::LogGrid grid = grid_of(c);
        double peak = 0.0;
        for (std::size_t k = 0; k < c.count; ++k) {
            peak = std::max(peak, std::abs(C(c.re[k], c.im[k])));
        }
        std::vector<C> reference(grid.size());
        // The baseline level is the yardstick for the others, so it has to be filled before the
        // loop.
        dsp::resample_spectrum_simd(SimdLevel::Baseline, s, grid, reference);
        for (SimdLevel level : runnable_levels()) {
            std::vector<C> out(grid.size());
            dsp::resample_spectrum_simd(level, s, grid, out);
            for (std::size_t k = 0; k < c.count; ++k) {
                const C expected(c.re[k], c.im[k]);
                // The reference keeps every stride-th grid point.
                const std::size_t i = k * c.stride;
                // Interpolating between bins is approximate, hence 1e-6 of the peak here, while
                // the levels must agree with each other to 1e-13.
                EXPECT_NEAR(std::abs(out[i] - expected), 0.0, 1e-6 * peak)
                    << c.name << " " << dsp_test::name(level) << " at " << (*grid.frequencies)[i];
            }
            for (std::size_t i = 0; i < out.size(); ++i) {
                ASSERT_NEAR(std::abs(out[i] - reference[i]), 0.0, 1e-13 * peak);
            }
            // A fused multiply-add rounds once where separate operations round twice, so last bits
            // may differ. Levels without it must repeat the baseline bit for bit.
            if (!dsp_test::fused(level)) {
                // An array of std::complex<double> may be read as pairs of doubles, hence twice
                // the size.
                EXPECT_TRUE(dsp_test::same_bits<double>(
                    {reinterpret_cast<const double*>(out.data()), 2 * out.size()},
                    {reinterpret_cast<const double*>(reference.data()), 2 * reference.size()}));
            }
        }
    }
}

TEST(ResampleSpectrum, FastPathAgreesWithTheReferenceKernel) {
    dsp::FftPlans plans;
    const dsp::FirSpectrum s = dsp::fir_spectrum(plans, fir_taps(1, 64), SampleRate::Sr96);
    // The range starts at 1 Hz, where the kernel reaches below bin 0, and ends above the 48000 Hz
    // band edge, so both edge treatments are compared as well as the middle.
    dsp::LogGrid grid = dsp::new_log_grid(1.0F, 50000.0F, 4000, SampleRate::Sr96);
    for (SimdLevel level : runnable_levels()) {
        std::vector<C> out(grid.size());
        dsp::resample_spectrum_simd(level, s, grid, out);
        for (std::size_t i = 0; i < out.size(); ++i) {
            const C direct = dsp::sample_spectrum_at(s, (*grid.frequencies)[i]);
            // The 1.0 keeps an absolute limit of 1e-12 where the response itself is close to 0.
            ASSERT_NEAR(std::abs(out[i] - direct), 0.0, 1e-12 * (1.0 + std::abs(direct)))
                << dsp_test::name(level) << " at " << (*grid.frequencies)[i];
        }
    }
}

TEST(ResampleSpectrum, OnABinIsThatBinAndOnlyMinLengthIsWritten) {
    dsp::FftPlans plans;
    const dsp::FirSpectrum s = dsp::fir_spectrum(plans, fir_taps(1, 64), SampleRate::Sr96);
    dsp::LogGrid grid;
    dsp::GridScratch scratch;
    // 1000 Hz and 2000 Hz fall exactly on bins.
    dsp::log_grid(grid, scratch, 1000.0F, 2000.0F, 2, {}, SampleRate::Sr96);
    for (SimdLevel level : runnable_levels()) {
        // Output longer than the grid: the third entry has no grid point and must keep its marker
        // value.
        std::vector<C> out(3, C(7.0, 7.0));
        dsp::resample_spectrum_simd(level, s, grid, out);
        // On a bin the other weights have to be exactly 0, so equality is tested without a
        // tolerance.
        EXPECT_EQ(out[0], s.bins[1000]);
        EXPECT_EQ(out[1], s.bins[2000]);
        EXPECT_EQ(out[2], C(7.0, 7.0));
        // Output shorter than the grid: only the first point may be written.
        std::vector<C> one(1);
        dsp::resample_spectrum_simd(level, s, grid, one);
        EXPECT_EQ(one[0], s.bins[1000]);
    }
}

using ResampleSpectrumDeathTest = ::testing::Test;

TEST(ResampleSpectrumDeathTest, GridMustBeAtTheSpectrumsRate) {
    const dsp::FirSpectrum s = unit_spectrum(SampleRate::Sr96);
    const dsp::LogGrid grid = dsp::new_log_grid(20.0F, 2000.0F, 8, SampleRate::Sr192);
    std::vector<C> out(8);
    // The pattern is a regular expression, so the brackets are escaped. The numbers are the two
    // rates, the spectrum's first.
    EXPECT_DEATH(
        dsp::resample_spectrum_simd(SimdLevel::Baseline, s, grid, out),
        "a spectrum can only be sampled onto a grid at its own sampling rate \\(0 != 1\\)");
}

// Drains the search into a vector: next() returns a notch or, at the end, an empty optional. With
// 1.0 as the last argument the frequencies come out in bins, so a centred notch in bin 3 reads
// 3.0.
std::vector<dsp::Notch> notches(const std::vector<dsp::BinLevel>& candidates,
                                const std::vector<dsp::BinLevel>& peaks,
                                const std::vector<double>& levels, double floor = -60.0) {
    std::vector<dsp::Notch> out;
    auto it = dsp::spectrum_notches(candidates, peaks, levels, floor, 1.0);
    while (const auto n = it.next()) {
        out.push_back(*n);
    }
    return out;
}

TEST(SpectrumNotches, NeedTwelveDecibelsBelowTheLowerNeighbouringPeak) {
    // Bins: peak at 1 (-10 dB), valley at 3, peak at 5 (-8 dB).
    const auto levels_with = [](double d) {
        return std::vector<double>{-20.0, -10.0, -15.0, d, -15.0, -8.0, -20.0};
    };
    // The lower peak, -10, sets the limit at -22. Measured from -8, the second case at -21.9 would
    // be 13.9 dB down and would pass.
    const std::vector<dsp::BinLevel> peaks = {{1, -10.0}, {5, -8.0}};
    EXPECT_EQ(notches({{3, -22.0}}, peaks, levels_with(-22.0)),
              (std::vector<dsp::Notch>{{3.0F, -22.0F}}))
        << "12.0 dB below: a notch, centred (equal sides give offset 0)";
    EXPECT_TRUE(notches({{3, -21.9}}, peaks, levels_with(-21.9)).empty()) << "11.9 dB below";
}

TEST(SpectrumNotches, NeedPeaksOnBothSidesWithOneAboveTheFloor) {
    const std::vector<double> levels = {-61.0, -70.0, -90.0, -61.0, -100.0, -65.0, -50.0};
    // The valley is at least 20 dB below both peaks, so only the floor of -60 can reject it.
    EXPECT_TRUE(notches({{2, -90.0}}, {{1, -70.0}, {3, -61.0}}, levels).empty())
        << "both neighbouring peaks at or below the floor";
    EXPECT_TRUE(notches({{4, -100.0}}, {{1, -70.0}, {3, -61.0}}, levels).empty())
        << "no peak on the right";
    EXPECT_TRUE(notches({{2, -90.0}}, {{3, -61.0}, {6, -50.0}}, levels).empty())
        << "no peak on the left";
    // The left peak, -61, is below the floor, but -50 on the right is above it, and one is enough.
    // The depth still counts from the lower peak: 39 dB.
    const auto found = notches({{4, -100.0}}, {{3, -61.0}, {6, -50.0}}, levels);
    ASSERT_EQ(found.size(), 1U);
    // Parabola through -61, -100, -65: offset (-61 + 65) * 0.5 / 74.
    EXPECT_FLOAT_EQ(found[0].frequency, static_cast<float>(4.0 + 4.0 * 0.5 / 74.0));
}

TEST(SpectrumNotches, OneSidedParabolaIsClampedToHalfABin) {
    // For bin 1 the offset is (0 + 40) * 0.5 / (0 + 80 - 40) = 0.5, the limit itself.
    const std::vector<double> levels = {0.0, -40.0, -40.0, 0.0};
    const auto found = notches({{1, -40.0}}, {{0, 0.0}, {3, 0.0}}, levels);
    ASSERT_EQ(found.size(), 1U);
    EXPECT_FLOAT_EQ(found[0].frequency, 1.5F);
    // The level stays that of the bin; the vertex of the parabola would lie at -45.
    EXPECT_FLOAT_EQ(found[0].level, -40.0F);
    // Each step continues after the previous one.
    const std::vector<double> two = {0.0, -30.0, 0.0, -30.0, 0.0};
    // The peak at bin 2 serves both notches, as right neighbour of the first and left neighbour of
    // the second.
    const auto both = notches({{1, -30.0}, {3, -30.0}}, {{0, 0.0}, {2, 0.0}, {4, 0.0}}, two);
    EXPECT_EQ(both, (std::vector<dsp::Notch>{{1.0F, -30.0F}, {3.0F, -30.0F}}));
}

}  // namespace
