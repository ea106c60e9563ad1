/*
 * Checks the spectrum computed from a list of FIR taps and the median helper for spectra. The FFT
 * length equals the sampling rate in Hz, 96000 or 192000, so bin k is the response at k Hz, and a
 * delay of taps / 2 samples has been taken out of the phase. Reference cases are compared first,
 * then small inputs whose answers follow by hand, then tap lists longer than the FFT. Most tests
 * pass an FftPlans that keeps plans between calls; the death test hands in planner and buffers
 * itself to reach the length checks.
 */
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include <dsp/fir_spectrum.hpp>

#include "tests/reference/response_reference.inc"

namespace {

using dsp::SampleRate;

// The taps of the reference cases, computed as the reference script computes them.
std::vector<double> fir_taps(int kind, std::size_t count) {
    std::vector<double> h(count);
    const double pi = std::numbers::pi;
    for (std::size_t i = 0; i < count; ++i) {
        const auto n = static_cast<double>(i);
        // Kind 0 is a sinc with a cos-squared window, symmetric about c = (count - 1) / 2. The
        // cutoff is 6000 / 96000 = 0.0625 even when the case runs at 192 kHz.
        if (kind == 0) {
            const double c = (static_cast<double>(count) - 1.0) / 2.0;
            const double cutoff = 2.0 * 3000.0 / 96000.0;
            const double x = (n - c) * cutoff;
            // x is exactly 0 only at the middle tap of an odd count, where the quotient would be 0
            // / 0; the limit there is 1.
            const double sinc = x == 0.0 ? 1.0 : std::sin(pi * x) / (pi * x);
            const double window = std::cos(pi * (n - c) / static_cast<double>(count));
            h[i] = sinc * window * window * cutoff;
        } else if (kind == 1) {
            // An asymmetric sweep that decays by a factor e every 40 samples, so its delay is not
            // simply the middle of the list.
            h[i] = std::cos(0.37 * n + 1e-3 * n * n) * std::exp(-n / 40.0);
        } else {
            // The decay takes 30000 samples per factor e, so that even very long lists have tails
            // that matter.
            h[i] = std::sin(0.001 * n + 1e-8 * n * n) * std::exp(-n / 30000.0) * 1e-3;
        }
    }
    return h;
}

TEST(FirSpectrum, MatchesNumpyRfftWithTheCentrePhaseRemoved) {
    dsp::FftPlans plans;
    for (const FirCase& c : kFirCases) {
        const auto taps = fir_taps(c.kind, c.taps);
        const SampleRate rate = c.rate192 ? SampleRate::Sr192 : SampleRate::Sr96;
        const dsp::FirSpectrum s = dsp::fir_spectrum(plans, taps, rate);
        // One bin per Hz; a real input needs only the bins from 0 to half the rate, both included:
        // 48001 or 96001.
        const std::size_t n = c.rate192 ? 192000 : 96000;
        ASSERT_EQ(s.fft_length, n);
        ASSERT_EQ(s.bins.size(), n / 2 + 1);
        EXPECT_EQ(s.taps, c.taps);
        EXPECT_EQ(s.centre, c.taps / 2);
        EXPECT_EQ(s.rate_192k, rate);
        // Errors are measured against the largest reference bin, because bins in a stopband are
        // close to 0 and would give an unusable relative limit.
        double peak = 0.0;
        for (std::size_t k = 0; k < c.count; ++k) {
            peak = std::max(peak, std::abs(std::complex<double>(c.re[k], c.im[k])));
        }
        for (std::size_t k = 0; k < c.count; ++k) {
            const std::complex<double> expected(c.re[k], c.im[k]);
            // The reference holds every stride-th bin, so entry k belongs to bin k * stride. The
            // complex difference covers magnitude and phase together.
            EXPECT_NEAR(std::abs(s.bins[k * c.stride] - expected), 0.0, 1e-11 * peak)
                << c.name << " bin " << k * c.stride;
        }
        // Up to a delay of one sample the limit is 1e-6 samples; above that it grows with the
        // delay.
        EXPECT_NEAR(s.delay, c.delay, 1e-6 * std::max(1.0, std::fabs(c.delay))) << c.name;
    }
    // The table has to contain both rates for this count: one plan for 96000 and one for 192000,
    // however many cases run.
    EXPECT_EQ(plans.planner.plan_count(), 2U) << "one plan per length, reused";
}

TEST(FirSpectrum, WorkedCases) {
    dsp::FftPlans plans;
    {
        // No taps still gives a full-length spectrum of zeros, with a delay of 0 and not the NaN
        // of a 0 / 0 average.
        const dsp::FirSpectrum s = dsp::fir_spectrum(plans, {}, SampleRate::Sr96);
        EXPECT_EQ(s.bins.size(), 48001U);
        EXPECT_EQ(s.delay, 0.0);
        EXPECT_EQ(s.centre, 0U);
        for (const auto& b : s.bins) {
            ASSERT_EQ(b, std::complex<double>(0.0, 0.0));
        }
    }
    {
        // The centre is 1 / 2 = 0, so no phase is removed and each bin is exactly 1.
        const std::vector<double> unit = {1.0};
        const dsp::FirSpectrum s = dsp::fir_spectrum(plans, unit, SampleRate::Sr96);
        EXPECT_EQ(s.delay, 0.0);
        EXPECT_EQ(s.centre, 0U);
        for (const auto& b : s.bins) {
            ASSERT_EQ(b, std::complex<double>(1.0, 0.0));
        }
    }
    {
        const std::vector<double> delayed = {0.0, 0.0, 0.0, 1.0};
        const dsp::FirSpectrum s = dsp::fir_spectrum(plans, delayed, SampleRate::Sr96);
        // The delay counts from tap 0, not from the centre: the centre is 4 / 2 = 2, which leaves
        // 3 - 2 = 1 sample in the bins.
        EXPECT_NEAR(s.delay, 3.0, 1e-9);
        EXPECT_EQ(s.centre, 2U);
        // What is left is the phase of a 1-sample delay.
        for (std::size_t k : {1U, 1000U, 1023U, 1024U, 1025U, 30000U, 48000U}) {
            const std::complex<double> expected =
                std::polar(1.0, -2.0 * std::numbers::pi * static_cast<double>(k) / 96000.0);
            EXPECT_NEAR(std::abs(s.bins[k] - expected), 0.0, 1e-12) << k;
        }
    }
    {
        const dsp::FirSpectrum s =
            dsp::fir_spectrum(plans, std::vector<double>{1.0}, SampleRate::Sr192);
        // The length follows the rate and not the number of taps.
        EXPECT_EQ(s.fft_length, 192000U);
        EXPECT_EQ(s.bins.size(), 96001U);
    }
}

TEST(FirSpectrum, TapsBeyondTheLengthFoldOntoTheStart) {
    // 100000 taps at 96 kHz: tap 96005 lands on input 5, so this is a 5-sample delay.
    std::vector<double> taps(100000, 0.0);
    taps[96005] = 1.0;
    dsp::FftPlans plans;
    const dsp::FirSpectrum s = dsp::fir_spectrum(plans, taps, SampleRate::Sr96);
    // Taps and centre refer to the full list of 100000, not to the 96000 inputs left after
    // folding.
    EXPECT_EQ(s.taps, 100000U);
    EXPECT_EQ(s.centre, 50000U);
    const double shift = 50000.0 - 5.0;  // the centre removal over-corrects by 49995 samples
    for (std::size_t k : {0U, 3U, 777U, 48000U}) {
        // The exponent is positive because more delay was removed than the folded tap has. At k =
        // 48000 the angle is pi * 49995, an odd multiple, so the expected value is -1.
        const std::complex<double> expected =
            std::polar(1.0, 2.0 * std::numbers::pi * static_cast<double>(k) * shift / 96000.0);
        EXPECT_NEAR(std::abs(s.bins[k] - expected), 0.0, 1e-9) << k;
    }
}

TEST(SpectrumMedian, UpperMiddleByTotalOrder) {
    std::vector<double> empty;
    EXPECT_FALSE(dsp::spectrum_median(empty).has_value());
    std::vector<double> two = {0.25, -1.0};
    // An even count takes the entry at size / 2 of the sorted list and does not average: index 1
    // of -1, 0.25.
    EXPECT_EQ(dsp::spectrum_median(two), 0.25);
    std::vector<double> odd = {3.0, -2.0, 7.0, 1.0, 0.0};
    EXPECT_EQ(dsp::spectrum_median(odd), 1.0);
    // Total order: -0 sorts before +0, NaN after everything.
    std::vector<double> zeros = {0.0, -0.0};
    // The two zeros compare equal, so only the sign bit shows that the upper one, +0, was taken.
    EXPECT_FALSE(std::signbit(*dsp::spectrum_median(zeros)));
    std::vector<double> with_nan = {std::numeric_limits<double>::quiet_NaN(), 5.0, 4.0};
    // Sorted as 4, 5, NaN, the entry at index 1 is 5; one NaN shifts the middle but does not
    // become the result.
    EXPECT_EQ(dsp::spectrum_median(with_nan), 5.0);
}

using FirSpectrumDeathTest = ::testing::Test;

TEST(FirSpectrumDeathTest, WorkListsMustFitTheFft) {
    dsp::FftPlanner planner;
    // Default-constructed buffers have no length, and 1000 is too short for the 96000 points of
    // this rate. The two cases stop with different messages.
    dsp::FftBuffers none;
    const std::vector<double> taps = {1.0, 2.0};
    EXPECT_DEATH(dsp::fir_spectrum(planner, taps, SampleRate::Sr96, none),
                 "chunk size must be non-zero");
    dsp::FftBuffers short_input = dsp::FftBuffers::for_length(1000);
    EXPECT_DEATH(dsp::fir_spectrum(planner, taps, SampleRate::Sr96, short_input),
                 "coeffs and spectrum are the correct lengths");
}

}  // namespace
