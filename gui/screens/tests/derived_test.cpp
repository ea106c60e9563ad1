/*
 * Checks the FIR spectrum cache, the derived output traces and the chain comparison against
 * reference data and against each other. The included reference cases supply filters, frequencies
 * and expected complex responses; the helpers build a grid that contains those frequencies and a
 * chain that uses the stages. Tests make their own caches and FFT plans, so the entry counts they
 * check depend only on their own calls.
 */
#include <algorithm>
#include <complex>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include <dsp/grid.hpp>
#include <quorvane/screen/filter_editor/derived.hpp>

#include "log_capture.hpp"

namespace quorvane::screen::filter_editor::derived {
namespace {

#include "reference/derived_cases.inc"

using Complex = std::complex<double>;

// Each call allocates a new list, so two calls with equal numbers give different SharedTaps. The
// cache and comparison tests rely on that identity.
SharedTaps taps_of(std::vector<double> values) {
    return std::make_shared<const std::vector<double>>(std::move(values));
}

// A grid holding exactly the reference frequencies (merged in as markers).
dsp::LogGrid reference_grid() {
    std::vector<dsp::GridMarker> markers;
    for (const double f : frequencies) {
        markers.push_back({f, 2});
    }
    dsp::LogGrid grid;
    dsp::GridScratch scratch;
    dsp::log_grid(grid, scratch, 10.0F, 40000.0F, 2, markers, dsp::SampleRate::Sr96);
    return grid;
}

// The grid stores floats, so the double is narrowed before the exact search; comparing it
// unconverted would miss values such as 0.1 that a float cannot hold exactly. The frequency must
// be in the grid.
std::size_t position_of(const dsp::LogGrid& grid, double f) {
    const auto& list = *grid.frequencies;
    const auto found = std::find(list.begin(), list.end(), static_cast<float>(f));
    EXPECT_NE(found, list.end()) << f;
    return static_cast<std::size_t>(found - list.begin());
}

TEST(FirSpectrumCache, LengthLimitWarnsOncePerEntry) {
    const LogCapture capture;
    FirSpectrumCache cache;
    dsp::FftPlans plans;
    // The two lengths sit on either side of the limit: 38400 taps are still accepted and 38401 are
    // refused.
    const auto longest = taps_of(std::vector<double>(38400, 1e-4));
    const auto too_long = taps_of(std::vector<double>(38401, 1e-4));
    const dsp::LogGrid grid = dsp::new_log_grid(20.0F, 20000.0F, 64, dsp::SampleRate::Sr96);
    EXPECT_TRUE(resample_fir_spectrum(cache, longest, grid, plans));
    EXPECT_FALSE(resample_fir_spectrum(cache, too_long, grid, plans));
    // The same refused taps are asked for twice, so the count of one below shows that the repeat
    // stays silent.
    EXPECT_FALSE(resample_fir_spectrum(cache, too_long, grid, plans));
    const auto messages = capture.messages();
    EXPECT_EQ(std::count(messages.begin(), messages.end(),
                         "FIR filter is too long to resample truthfully; leaving it off the chart"),
              1);
    // Empty taps: nothing cached.
    EXPECT_EQ(fir_spectrum_cached(cache, taps_of({}), dsp::SampleRate::Sr96, plans), nullptr);
    // The accepted taps and the refused ones hold an entry each, which is how the refusal is
    // remembered; the empty taps add none.
    EXPECT_EQ(cache.entries.size(), 2U);
}

TEST(FirSpectrumCache, EvictsTheLeastRecentlyUsedAtItsLimit) {
    FirSpectrumCache cache;  // limit 4
    dsp::FftPlans plans;
    std::vector<SharedTaps> taps;
    for (int i = 0; i < 5; ++i) {
        taps.push_back(taps_of({1.0, 0.1 * i}));
    }
    for (int i = 0; i < 4; ++i) {
        fir_spectrum_cached(cache, taps[static_cast<std::size_t>(i)], dsp::SampleRate::Sr96, plans);
    }
    // Entries run from least to most recently used. After the loop the order is 0, 1, 2, 3; this
    // hit makes it 1, 2, 3, 0, and adding 4 drops 1 to leave 2, 3, 0, 4.
    fir_spectrum_cached(cache, taps[0], dsp::SampleRate::Sr96, plans);  // 0 most recent
    fir_spectrum_cached(cache, taps[4], dsp::SampleRate::Sr96, plans);  // evicts 1
    ASSERT_EQ(cache.entries.size(), 4U);
    EXPECT_EQ(cache.entries.front().taps, taps[2]);
    EXPECT_EQ(cache.entries.back().taps, taps[4]);
    EXPECT_TRUE(std::none_of(cache.entries.begin(), cache.entries.end(),
                             [&](const FirSpectrumEntry& e) { return e.taps == taps[1]; }));
}

TEST(ResampleFirSpectrum, MatchesFreqzAndIsSharedForTheSameGrid) {
    FirSpectrumCache cache;
    dsp::FftPlans plans;
    const auto taps = taps_of(fir);
    const dsp::LogGrid grid = reference_grid();
    const auto first = resample_fir_spectrum(cache, taps, grid, plans);
    ASSERT_TRUE(first);
    for (std::size_t i = 0; i < frequencies.size(); ++i) {
        const Complex got = (*first->values)[position_of(grid, frequencies[i])];
        // The difference is taken between complex numbers, so a phase error fails as well as a
        // magnitude error.
        EXPECT_LT(std::abs(got - fir_response[i]), 1e-6) << frequencies[i];
    }
    const auto again = resample_fir_spectrum(cache, taps, grid, plans);
    // These compare pointers, not numbers: the same taps and grid must hand back the very same
    // list, and another grid a different one.
    EXPECT_EQ(again->values, first->values);
    const dsp::LogGrid other = dsp::new_log_grid(20.0F, 20000.0F, 64, dsp::SampleRate::Sr96);
    EXPECT_NE(resample_fir_spectrum(cache, taps, other, plans)->values, first->values);
}

editor::InputChain input_with(const dsp::Biquad& band, float gain, bool muted) {
    editor::InputChain input;
    input.eq = {DesignedSections{{band}, {}, true}};
    input.gain_db = gain;
    input.muted = muted;
    return input;
}

editor::OutputChain reference_chain() {
    editor::OutputChain chain;
    chain.inputs = {input_with(left_eq, left_gain, false), input_with(right_eq, right_gain, false)};
    // The second section is present but switched off, which lets the comparison test below change
    // nothing but its enabled flag.
    chain.eq = {DesignedSections{{out_eq}, {}, true}, DesignedSections{{out_eq}, {}, false}};
    chain.high_pass = DesignedSections{{high_pass}, {}, true};
    chain.low_pass = DesignedSections{{low_pass}, {}, true};
    chain.fir_taps = taps_of(short_fir);
    chain.gain_db = out_gain;
    chain.inverted = true;
    chain.delay_s = delay_s;
    chain.source = dsp_protocol::profile::ChannelSource::Both;
    return chain;
}

TEST(DerivedTraces, AnOutputChainMatchesTheProductOfItsStages) {
    FirSpectrumCache spectra;
    DerivedCache cache;
    dsp::FftPlans plans;
    const dsp::LogGrid grid = reference_grid();
    const DerivedTrace trace = derived_traces(reference_chain(), grid, spectra, cache, plans);
    ASSERT_EQ(trace.values.size(), grid.size());
    for (std::size_t i = 0; i < frequencies.size(); ++i) {
        const Complex got = trace.values[position_of(grid, frequencies[i])];
        // The tolerance is absolute up to a magnitude of 1 and relative above it, so an expected
        // magnitude of 100 allows an error of 1e-4.
        EXPECT_LT(std::abs(got - chain_response[i]),
                  1e-6 * std::max(1.0, std::abs(chain_response[i])))
            << frequencies[i];
    }
    EXPECT_EQ(cache.entries.size(), 2U);
}

TEST(DerivedTraces, MutedInputsAndNoSource) {
    FirSpectrumCache spectra;
    DerivedCache cache;
    dsp::FftPlans plans;
    const dsp::LogGrid grid = dsp::new_log_grid(20.0F, 20000.0F, 64, dsp::SampleRate::Sr96);

    editor::OutputChain one_muted;
    one_muted.inputs = {input_with(left_eq, 0.0F, false), input_with(right_eq, 0.0F, true)};
    editor::OutputChain first_only;
    first_only.inputs = {input_with(left_eq, 0.0F, false)};
    // Input 1 is already muted in the copied chain, so muting input 0 leaves no audible input.
    editor::OutputChain both_muted = one_muted;
    both_muted.inputs[0].muted = true;
    editor::OutputChain both_plain = one_muted;
    both_plain.inputs[1].muted = false;

    // The calls share both caches on purpose of the comparison: a result stored for one mute state
    // and wrongly reused for another would show up here.
    const auto values = [&](const editor::OutputChain& c) {
        return derived_traces(c, grid, spectra, cache, plans).values;
    };
    // One muted input drops out, as if it were not in the chain. When all inputs are muted the
    // mutes are ignored, and the trace equals the unmuted one.
    EXPECT_EQ(values(one_muted), values(first_only));
    EXPECT_EQ(values(both_muted), values(both_plain));

    // With no inputs the trace is zero throughout, even though an enabled output section is
    // present.
    editor::OutputChain none;
    none.eq = {DesignedSections{{out_eq}, {}, true}};
    for (const Complex& v : values(none)) {
        EXPECT_EQ(v, Complex(0.0, 0.0));
    }
}

TEST(ChainInputEquals, NanNeverMatchesAndTapsCompareByIdentity) {
    editor::OutputChain a = reference_chain();
    editor::OutputChain b = a;
    EXPECT_TRUE(chain_input_equals(a, b));
    // Same numbers in a new allocation: the taps must count as different. The plain copy above
    // shares the pointer and so compares equal.
    b.fir_taps = taps_of(*a.fir_taps);
    EXPECT_FALSE(chain_input_equals(a, b));
    // Starting again from a keeps each check down to a single difference.
    b = a;
    b.eq[1].enabled = true;
    EXPECT_FALSE(chain_input_equals(a, b));
    b = a;
    b.inputs[0].eq[0].biquads[0].b1 = std::nan("");
    // NaN is unequal to itself, so the chain must not even match itself; a shortcut that returns
    // true for the same object would break this.
    EXPECT_FALSE(chain_input_equals(b, b));
    EXPECT_FALSE(chain_input_equals(a, editor::InputChain{}));
}

}  // namespace
}  // namespace quorvane::screen::filter_editor::derived
