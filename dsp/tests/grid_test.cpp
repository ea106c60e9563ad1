/*
 * Checks log-spaced frequency grids and the markers that add points to them. new_log_grid builds a
 * grid, while log_grid refills an existing one with the help of a scratch object and merges extra
 * frequencies given as markers. A grid holds its frequency list and its phasor block through
 * pointers that copies share, so a refill must leave earlier copies unchanged. resonance_markers
 * derives such markers from the poles and zeros of biquad sections, with a tag that ranks them
 * when points fall together.
 */
#include <cmath>
#include <limits>
#include <numbers>

#include <gtest/gtest.h>

#include <dsp/grid.hpp>

namespace {

using dsp::GridMarker;
using dsp::SampleRate;

TEST(LogGrid, TwoPointsAreTheExactLimitsPaddedToEight) {
    const dsp::LogGrid grid = dsp::new_log_grid(20.0F, 20000.0F, 2, SampleRate::Sr96);
    ASSERT_EQ(grid.size(), 2U);
    // Float equality holds only if the limits are stored as given; going through log and exp could
    // move them by a rounding step.
    EXPECT_EQ((*grid.frequencies)[0], 20.0F);
    EXPECT_EQ((*grid.frequencies)[1], 20000.0F);
    EXPECT_EQ(grid.phasors->z1_re.size(), 8U);
    // The unused slots repeat the last real point, so a loop over blocks of eight reads valid
    // values. size() still reports 2.
    for (std::size_t i = 2; i < 8; ++i) {
        EXPECT_EQ(grid.phasors->z1_re[i], grid.phasors->z1_re[1]);
        EXPECT_EQ(grid.phasors->z2_im[i], grid.phasors->z2_im[1]);
    }
    // The step is the ratio between neighbouring points, here 20000 / 20, not a difference in Hz.
    EXPECT_DOUBLE_EQ(grid.step, 1000.0);
    EXPECT_EQ(grid.rate, SampleRate::Sr96);
}

TEST(LogGrid, WorkedConstantsOfTheChartGrids) {
    const dsp::LogGrid grid = dsp::new_log_grid(20.0F, 96000.0F, 1024, SampleRate::Sr192);
    EXPECT_EQ(grid.size(), 1024U);
    EXPECT_EQ(grid.phasors->z1_re.size(), 1024U);
    // 1024 points have 1023 intervals, which together span the ratio 96000 / 20 = 4800.
    EXPECT_DOUBLE_EQ(grid.step, std::pow(4800.0, 1.0 / 1023.0));
    EXPECT_NEAR(grid.step, 1.00832, 1e-5);
    const dsp::LogGrid odd = dsp::new_log_grid(20.0F, 96000.0F, 1023, SampleRate::Sr192);
    EXPECT_EQ(odd.size(), 1023U);
    // The block is rounded up to a multiple of eight: 1023 points get one padding entry, and 1024
    // get none.
    EXPECT_EQ(odd.phasors->z1_re.size(), 1024U);
    // The editor's marker step: a 2048-point grid from 10 Hz to Nyquist.
    EXPECT_DOUBLE_EQ(dsp::new_log_grid(10.0F, 48000.0F, 2048, SampleRate::Sr96).step,
                     1.004149460304236);
    EXPECT_DOUBLE_EQ(dsp::new_log_grid(10.0F, 96000.0F, 2048, SampleRate::Sr192).step,
                     1.00448953906483);
}

TEST(LogGrid, PhasorsAreTheUnitDelaysAtEachFrequency) {
    for (SampleRate rate : {SampleRate::Sr96, SampleRate::Sr192}) {
        const dsp::LogGrid grid = dsp::new_log_grid(20.0F, 40000.0F, 301, rate);
        const double fs = dsp::sample_rate_hz(rate);
        const auto& f = *grid.frequencies;
        for (std::size_t i = 1; i < f.size(); ++i) {
            // Neighbours must still differ after narrowing to float.
            EXPECT_LT(f[i - 1], f[i]);
        }
        for (std::size_t i = 0; i < f.size(); i += 7) {
            // Phasors come from the double-precision frequency, before narrowing.
            const double w = 2.0 * std::numbers::pi * static_cast<double>(f[i]) / fs;
            // At 40 kHz and a 96 kHz rate w is about 2.62, so the angle 2w of the second delay may
            // be off by about 3e-7, still inside this limit.
            const double tol = 1e-6;  // the narrowing of f moves w by at most ~6e-8 relative
            EXPECT_NEAR(grid.phasors->z1_re[i], std::cos(w), tol);
            // A delay of one sample is cos(w) - j sin(w), hence the minus sign.
            EXPECT_NEAR(grid.phasors->z1_im[i], -std::sin(w), tol);
            EXPECT_NEAR(grid.phasors->z2_re[i], std::cos(2 * w), tol);
            EXPECT_NEAR(grid.phasors->z2_im[i], -std::sin(2 * w), tol);
        }
    }
}

TEST(LogGrid, MarkersAreMergedAndFoldedByPriority) {
    dsp::LogGrid grid = dsp::new_log_grid(100.0F, 1000.0F, 3, SampleRate::Sr96);
    dsp::GridScratch scratch;
    // The middle base point is the geometric mean of the limits, about 316.23 Hz.
    const double base_mid = std::exp(0.5 * (std::log(100.0) + std::log(1000.0)));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const GridMarker markers[] = {
        {500.0, 1},                 // plain extra point
        {50.0, 2},                  // below the range: ignored
        {2000.0, 2},                // above: ignored
        {nan, 2},                   // not a number: ignored
        {inf, 2},                   // infinite: ignored
        {100.0, 2},                 // at lo: folded into the end point, which stays exact
        {base_mid * 1.0000005, 0},  // just above a base point: replaces it
        {700.0, 1},                 // two markers at one frequency: one point
        {700.0, 2},
        {700.0 * 1.0000004, 0},  // and a neighbour within 1 ppm of them: dropped
    };
    log_grid(grid, scratch, 100.0F, 1000.0F, 3, markers, SampleRate::Sr96);
    const auto& f = *grid.frequencies;
    // Three base points plus 500 and 700. Each other marker is out of range, not finite or merged
    // into a point that is there already.
    ASSERT_EQ(f.size(), 5U);
    EXPECT_EQ(f[0], 100.0F);
    // Even the lowest tag wins over a base point. The shift of 0.5 ppm is about 1.6e-4 Hz, some
    // five float steps at 316 Hz, so the comparison can tell the two apart.
    EXPECT_EQ(f[1], static_cast<float>(base_mid * 1.0000005));
    // The neighbour at 0.4 ppm has tag 0 and loses to the markers with tags 1 and 2, so exactly
    // 700 remains.
    EXPECT_EQ(f[2], 500.0F);
    EXPECT_EQ(f[3], 700.0F);
    EXPECT_EQ(f[4], 1000.0F);
    EXPECT_EQ(grid.phasors->z1_re.size(), 8U);
}

// The mirror case of the previous test: the marker comes first in order, and the base point that
// follows within 1 ppm must give way to it.
TEST(LogGrid, ABasePointJustAboveAMarkerIsDropped) {
    dsp::LogGrid grid;
    dsp::GridScratch scratch;
    const double mid = std::exp(0.5 * (std::log(100.0) + std::log(1000.0)));
    const GridMarker markers[] = {{mid / 1.0000005, 0}};
    log_grid(grid, scratch, 100.0F, 1000.0F, 3, markers, SampleRate::Sr96);
    ASSERT_EQ(grid.size(), 3U);
    EXPECT_EQ((*grid.frequencies)[1], static_cast<float>(mid / 1.0000005));
}

TEST(LogGrid, RefillKeepsCopiesIntactAndReusesAnUnsharedBlock) {
    dsp::LogGrid grid = dsp::new_log_grid(20.0F, 20000.0F, 64, SampleRate::Sr96);
    dsp::GridScratch scratch;
    // The copy shares both blocks with grid, so the next refill may not write into either of them.
    const dsp::LogGrid copy = grid;
    // Copies of the values, so a change made through the shared pointers would show.
    const auto old_frequencies = *copy.frequencies;
    const auto old_z1 = copy.phasors->z1_re;
    log_grid(grid, scratch, 30.0F, 3000.0F, 64, {}, SampleRate::Sr192);
    EXPECT_NE(grid.frequencies, copy.frequencies);
    EXPECT_NE(grid.phasors, copy.phasors);
    EXPECT_EQ(*copy.frequencies, old_frequencies);
    EXPECT_EQ(copy.phasors->z1_re, old_z1);

    // After the first refill grid alone owns its phasor block; the copy still holds the old one.
    const auto* block = grid.phasors.get();
    const auto* list = grid.frequencies.get();
    log_grid(grid, scratch, 40.0F, 4000.0F, 64, {}, SampleRate::Sr192);
    EXPECT_EQ(grid.phasors.get(), block) << "an unshared phasor block is refilled in place";
    EXPECT_NE(grid.frequencies.get(), list) << "the frequency list is always new";
    EXPECT_EQ((*grid.frequencies)[0], 40.0F);
}

using LogGridDeathTest = ::testing::Test;

TEST(LogGridDeathTest, RangeMustBePositiveAndNonEmpty) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const char* message = "a log-spaced grid needs a positive, non-empty range, got ";
    EXPECT_DEATH(dsp::new_log_grid(0.0F, 100.0F, 10, SampleRate::Sr96),
                 std::string(message) + "0\\.\\.=100");
    EXPECT_DEATH(dsp::new_log_grid(-1.0F, 100.0F, 10, SampleRate::Sr96),
                 std::string(message) + "-1\\.\\.=100");
    // Equal limits count as empty: no ratio above 1 would lead from one to the other.
    EXPECT_DEATH(dsp::new_log_grid(100.0F, 100.0F, 10, SampleRate::Sr96),
                 std::string(message) + "100\\.\\.=100");
    EXPECT_DEATH(dsp::new_log_grid(200.0F, 100.0F, 10, SampleRate::Sr96),
                 std::string(message) + "200\\.\\.=100");
    // NaN makes each ordered comparison false, so tests such as lo <= 0 or lo >= hi alone would
    // let it through.
    EXPECT_DEATH(dsp::new_log_grid(nan, 100.0F, 10, SampleRate::Sr96),
                 std::string(message) + "nan\\.\\.=100");
    EXPECT_DEATH(dsp::new_log_grid(20.0F, 100.0F, 0, SampleRate::Sr96),
                 "a log-spaced grid needs at least one base point");
}

TEST(ResonanceMarkers, PolePairWithItsNeighbours) {
    // Poles r = 0.99 at 1000 Hz, 96 kHz; real zeros give nothing.
    const double r = 0.99;
    const double w = 2.0 * std::numbers::pi * 1000.0 / 96000.0;
    // A conjugate pair of radius r at angle w gives a1 = -2 r cos(w) and a2 = r * r. The numerator
    // has roots 0 and -0.5, both real, so no marker comes from it.
    const dsp::Biquad section{1.0, 0.5, 0.0, 1.0, -2.0 * r * std::cos(w), r * r};
    const double r_step = 1.004149460304236;
    const auto markers = dsp::resonance_markers({&section, 1}, SampleRate::Sr96, r_step);
    ASSERT_EQ(markers.size(), 3U);
    // Hz per radian at this rate, 96000 / (2 pi); it turns the distance 1 - r from the unit circle
    // into a bandwidth.
    const double k = 15278.874536821953;
    EXPECT_NEAR(markers[0].frequency, 1000.0, 1e-9);
    EXPECT_EQ(markers[0].tag, 1);
    // The neighbours sit one bandwidth away but at least one grid step: 0.01 * 15278.9 = 152.8 Hz
    // against 0.00415 * 1000 = 4.1 Hz, so the bandwidth decides.
    const double half_width = std::max(0.01 * k, (r_step - 1.0) * markers[0].frequency);
    EXPECT_NEAR(half_width, 152.8, 0.05);
    // The resonance comes first, then its lower and upper neighbour, both with the lowest tag.
    EXPECT_NEAR(markers[1].frequency, markers[0].frequency - half_width, 1e-9);
    EXPECT_NEAR(markers[2].frequency, markers[0].frequency + half_width, 1e-9);
    EXPECT_EQ(markers[1].tag, 0);
    EXPECT_EQ(markers[2].tag, 0);
}

TEST(ResonanceMarkers, ZerosComeBeforePolesAndEdgesAreLeftOut) {
    const double wz = 2.0 * std::numbers::pi * 5000.0 / 192000.0;
    const double wp = 2.0 * std::numbers::pi * 3.0 / 192000.0;
    // Zeros on the unit circle at 5 kHz (w = one grid step); poles at 3 Hz with a wide
    // bandwidth: the lower neighbour would fall below 0 Hz.
    const dsp::Biquad section{1.0, -2.0 * std::cos(wz), 1.0, 1.0, -2.0 * 0.9 * std::cos(wp), 0.81};
    const auto markers = dsp::resonance_markers({&section, 1}, SampleRate::Sr192, 1.01);
    // Three markers for the zeros and two for the poles. With r = 0.9 the half width is about 3056
    // Hz, so the pole at 3 Hz has no lower neighbour.
    ASSERT_EQ(markers.size(), 5U);
    EXPECT_EQ(markers[0].tag, 2);
    EXPECT_NEAR(markers[0].frequency, 5000.0, 1e-6);
    // Zeros on the unit circle have no bandwidth, so the grid step decides: 0.01 * 5000 = 50 Hz.
    EXPECT_NEAR(markers[1].frequency, 5000.0 - 50.0, 1e-6);
    EXPECT_NEAR(markers[2].frequency, 5000.0 + 50.0, 1e-6);
    EXPECT_EQ(markers[3].tag, 1);
    EXPECT_NEAR(markers[3].frequency, 3.0, 1e-6);
    EXPECT_EQ(markers[4].tag, 0);
    EXPECT_GT(markers[4].frequency, 3.0);

    // A zero b0, or b2/b0 = 0, gives no candidate.
    const dsp::Biquad empty_zeros{0.0, 1.0, 1.0, 1.0, 0.0, 0.0};
    EXPECT_TRUE(dsp::resonance_markers({&empty_zeros, 1}, SampleRate::Sr96, 1.01).empty());
}

}  // namespace
