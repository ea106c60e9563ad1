/*
 * Computes the complex frequency response and the delay in samples of an input or output chain
 * over a logarithmic frequency grid. derived_traces_into dispatches on the kind of chain; an
 * output sums its inputs' responses, then multiplies in its own gain, filters, FIR and delay. Two
 * caches carry the cost: one keeps FIR spectra by taps and rate, the other whole input responses
 * by grid and input settings. Both keep the most recently used entry last and evict from the
 * front. The equality functions here decide when a cached input response may be reused, so they
 * must cover whatever affects it.
 */
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <span>
#include <string>

#include <fmt/format.h>

#include <dsp/eval.hpp>
#include <dsp/fir.hpp>
#include <dsp/simd/complex.hpp>
#include <dsp/simd/level.hpp>
#include <quorvane/base/logger.hpp>
#include <quorvane/member_count.hpp>
#include <quorvane/screen/filter_editor/derived.hpp>

namespace quorvane::screen::filter_editor::derived {

namespace {

using Complex = std::complex<double>;

// Any rate other than Sr192 counts as 96000 Hz.
double rate_hz(dsp::SampleRate rate) {
    return rate == dsp::SampleRate::Sr192 ? 192000.0 : 96000.0;
}

// Orders doubles as the IEEE total order does.
std::int64_t total_order_key(double x) {
    // Negative doubles have bit patterns that grow with magnitude, so flipping all bits but the
    // sign reverses them and puts -60.0 before -24.0. NaN gets a fixed place too, which keeps the
    // sort's comparison consistent.
    const auto bits = std::bit_cast<std::int64_t>(x);
    return bits < 0 ? bits ^ INT64_MAX : bits;
}

// Finds local peaks and valleys in the level of each bin, lets dsp::spectrum_notches turn them
// into notches, and returns the notch frequencies by rising level, not by frequency.
std::vector<double> spectrum_notch_frequencies(const dsp::FirSpectrum& spectrum) {
    const auto& bins = spectrum.bins;
    // A valley needs a neighbour on both sides, so two bins or fewer cannot have one. This also
    // keeps bins.size() - 1 from wrapping on an empty spectrum.
    if (bins.size() <= 2) {
        return {};
    }
    const double hz_per_bin =
        rate_hz(spectrum.rate_192k) / static_cast<double>(spectrum.fft_length);
    std::vector<double> levels(bins.size());
    for (std::size_t i = 0; i < bins.size(); ++i) {
        // Magnitude in decibels: 0.1 gives -20, and a bin of exactly zero gives minus infinity,
        // which still passes the valley test below.
        levels[i] = 20.0 * std::log10(std::hypot(bins[i].real(), bins[i].imag()));
    }
    std::vector<dsp::BinLevel> peaks;
    std::vector<dsp::BinLevel> valleys;
    const std::size_t last = bins.size() - 1;
    for (std::size_t i = 0; i <= last; ++i) {
        const double d = levels[i];
        // An edge bin can be a peak, judged by its one neighbour. Since equal levels pass, each
        // bin of a flat top is listed.
        if ((i == 0 || d >= levels[i - 1]) && (i == last || d >= levels[i + 1])) {
            peaks.push_back({i, d});
        }
        // Valleys are interior bins at -24 dB or lower; a dip to -20 dB is ignored however sharp
        // it is.
        if (i > 0 && i < last && d <= -24.0 && d <= levels[i - 1] && d <= levels[i + 1]) {
            valleys.push_back({i, d});
        }
    }
    std::vector<dsp::Notch> found;
    auto walk = dsp::spectrum_notches(valleys, peaks, levels, -60.0, hz_per_bin);
    while (auto notch = walk.next()) {
        found.push_back(*notch);
    }
    // Stable, so notches of equal level keep the order in which the walk gave them.
    std::stable_sort(found.begin(), found.end(), [](const dsp::Notch& a, const dsp::Notch& b) {
        return total_order_key(static_cast<double>(a.level)) <
               total_order_key(static_cast<double>(b.level));
    });
    std::vector<double> frequencies;
    frequencies.reserve(found.size());
    for (const auto& n : found) {
        frequencies.push_back(static_cast<double>(n.frequency));
    }
    return frequencies;
}

// The four-iterator std::equal returns false for lists of different length; order matters too.
bool sections_list_equal(const std::vector<DesignedSections>& a,
                         const std::vector<DesignedSections>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), sections_equal);
}

bool optional_sections_equal(const std::optional<DesignedSections>& a,
                             const std::optional<DesignedSections>& b) {
    if (a.has_value() != b.has_value()) {
        return false;
    }
    return !a || sections_equal(*a, *b);
}

// The stages compared here with the inputs, audio output and source that `chain_input_equals`
// compares: every member of an output chain.
static_assert(member_count<editor::OutputChain>() == 12);

bool output_stages_equal(const editor::OutputChain& a, const editor::OutputChain& b) {
    return a.delay_s == b.delay_s && sections_list_equal(a.eq, b.eq) &&
           optional_sections_equal(a.high_pass, b.high_pass) &&
           optional_sections_equal(a.low_pass, b.low_pass) && a.fir_enabled == b.fir_enabled &&
           a.fir_taps == b.fir_taps && a.gain_db == b.gain_db && a.inverted == b.inverted &&
           a.muted == b.muted;
}

// The usual amplitude rule: 20 dB gives 10, -20 dB gives 0.1, and inversion makes that -0.1, a
// half turn of phase at every frequency.
double linear_gain(float gain_db, bool inverted) {
    const double g = std::pow(10.0, static_cast<double>(gain_db) / 20.0);
    return inverted ? -g : g;
}

// Evaluates the stage's biquads into work, then multiplies that into values point by point.
// Callers pass the same scratch and work for successive stages so that the buffers can be reused.
// The caller tests whether the stage is enabled.
void multiply_cascade(std::vector<Complex>& values, const DesignedSections& stage,
                      const dsp::LogGrid& grid, dsp::EvalScratch& scratch,
                      std::vector<Complex>& work) {
    dsp::eval_cascade(dsp::simd::simd_level(), stage.biquads, grid, scratch, work);
    dsp::simd::complex_mul_assign(dsp::simd::simd_level(), values,
                                  std::span<const Complex>(work.data(), values.size()));
}

// The FIR's resampled values multiplied in; its delay, or 0 when it takes no part.
double multiply_fir(std::vector<Complex>& values, const SharedTaps& taps, bool enabled,
                    const dsp::LogGrid& grid, FirSpectrumCache& spectra, dsp::FftPlans& plans) {
    if (!enabled) {
        return 0.0;
    }
    // Missing, empty or refused taps give no result; the values then stay as they were and the
    // delay is 0, just as for a disabled FIR.
    const auto fir = resample_fir_spectrum(spectra, taps, grid, plans);
    if (!fir) {
        return 0.0;
    }
    dsp::simd::complex_mul_assign(dsp::simd::simd_level(), values,
                                  std::span<const Complex>(fir->values->data(), values.size()));
    return fir->delay_samples;
}

}  // namespace

// Too few transform points per tap means refusal: 4096 points for 1024 taps is a ratio of 4,
// refused only if min_oversampling is higher. Zero taps are tested first to avoid dividing by
// zero.
bool FirSpectrumEntry::refused() const {
    return spectrum.taps != 0 &&
           static_cast<double>(spectrum.fft_length) / static_cast<double>(spectrum.taps) <
               min_oversampling;
}

// Returns the spectrum for these taps at this rate, computing it on a miss, or null without taps.
// The pointer leads into the cache and holds only until the next call, which may reorder, evict or
// add entries.
const FirSpectrumEntry* fir_spectrum_cached(FirSpectrumCache& cache, const SharedTaps& taps,
                                            dsp::SampleRate rate, dsp::FftPlans& plans) {
    if (!taps || taps->empty()) {
        return nullptr;
    }
    auto& entries = cache.entries;
    const auto hit = std::find_if(entries.begin(), entries.end(), [&](const FirSpectrumEntry& e) {
        return e.rate == rate && e.taps == taps;
    });
    if (hit != entries.end()) {
        // Moves the hit to the end and keeps the others in order: a hit on A turns A, B, C into B,
        // C, A. The front is thus the least recently used entry.
        std::rotate(hit, hit + 1, entries.end());
        return &entries.back();
    }
    // A limit of 0 is treated as 1, because the result must live in the cache and erase must not
    // run on an empty list.
    if (entries.size() >= std::max<std::size_t>(cache.limit, 1)) {
        entries.erase(entries.begin());
    }
    FirSpectrumEntry entry;
    entry.spectrum = dsp::fir_spectrum(plans, *taps, rate);
    entry.taps = taps;
    entry.rate = rate;
    // A refused spectrum is cached as well, so the transform and the warning are not repeated
    // while the entry stays. Its notches remain empty.
    if (entry.refused()) {
        const double ratio = static_cast<double>(entry.spectrum.fft_length) /
                             static_cast<double>(entry.spectrum.taps);
        log::warn(log_target,
                  "FIR filter is too long to resample truthfully; leaving it off the chart",
                  {{"taps", entry.spectrum.taps}, {"oversampling", ratio}});
    } else {
        entry.notches = spectrum_notch_frequencies(entry.spectrum);
    }
    entries.push_back(std::move(entry));
    return &entries.back();
}

// Gives the FIR's response at the grid's frequencies. The values are shared and constant, so a
// result already handed out outlives the eviction of its cache entry.
std::optional<ResampledFir> resample_fir_spectrum(FirSpectrumCache& cache, const SharedTaps& taps,
                                                  const dsp::LogGrid& grid, dsp::FftPlans& plans) {
    const FirSpectrumEntry* found = fir_spectrum_cached(cache, taps, grid.rate, plans);
    if (found == nullptr || found->refused()) {
        return std::nullopt;
    }
    auto& entry = const_cast<FirSpectrumEntry&>(*found);  // the cache owns it; we update it
    // Each entry remembers one resampling, that of the last grid used; switching between two grids
    // computes it anew each time.
    if (entry.resampled && entry.resampled->grid == grid.frequencies) {
        return ResampledFir{entry.resampled->values, entry.spectrum.delay};
    }
    const auto& frequencies = *grid.frequencies;
    std::vector<Complex> values(frequencies.size());
    dsp::resample_spectrum_simd(dsp::simd::simd_level(), entry.spectrum, grid, values);
    const double fs = rate_hz(grid.rate);
    // Phase per hertz for a delay of centre samples: 48 samples at 96000 Hz last 0.5 ms, which at
    // 1000 Hz is half a turn, or -pi.
    const double slope = -2.0 * std::numbers::pi * static_cast<double>(entry.spectrum.centre) / fs;
    dsp::simd::apply_delay(dsp::simd::simd_level(), values, frequencies, slope);
    auto shared = std::make_shared<const std::vector<Complex>>(std::move(values));
    entry.resampled = ResampledSpectrum{grid.frequencies, shared};
    return ResampledFir{std::move(shared), entry.spectrum.delay};
}

// A member added to either type stops the build here until the comparisons below are looked at
// again. One left out of them could make derived_cache_lookup return the response of different
// settings.
static_assert(member_count<DesignedSections>() == 3);
static_assert(member_count<InputChain>() == 6);

bool sections_equal(const DesignedSections& a, const DesignedSections& b) {
    return a.enabled == b.enabled && a.biquads == b.biquads && a.sections == b.sections;
}

// The mute flag counts here although the response does not depend on it, so a muted and an unmuted
// copy of one input take separate cache entries.
bool input_chain_equals(const InputChain& a, const InputChain& b) {
    return sections_list_equal(a.eq, b.eq) && a.fir_enabled == b.fir_enabled &&
           a.fir_taps == b.fir_taps && a.gain_db == b.gain_db && a.inverted == b.inverted &&
           a.muted == b.muted;
}

bool chain_input_equals(const ChannelChain& a, const ChannelChain& b) {
    if (a.index() != b.index()) {
        return false;
    }
    if (const auto* x = std::get_if<InputChain>(&a)) {
        return input_chain_equals(*x, std::get<InputChain>(b));
    }
    if (const auto* x = std::get_if<editor::OutputChain>(&a)) {
        const auto& y = std::get<editor::OutputChain>(b);
        return x->audio_output == y.audio_output && x->source == y.source &&
               std::equal(x->inputs.begin(), x->inputs.end(), y.inputs.begin(), y.inputs.end(),
                          input_chain_equals) &&
               output_stages_equal(*x, y);
    }
    // Only the empty kind is left, and it has nothing to compare.
    return true;
}

DesignedSections clone_designed_sections(const DesignedSections& sections) {
    return sections;
}

std::vector<DesignedSections> clone_designed_sections_list(
    const std::vector<DesignedSections>& list) {
    return list;
}

// The response of one input: its gain, times each enabled EQ stage, times its FIR. Muting is not
// looked at; add_inputs deals with that.
InputResponse derived_cache_lookup(DerivedCache& cache, const InputChain& input,
                                   const dsp::LogGrid& grid, FirSpectrumCache& spectra,
                                   dsp::FftPlans& plans) {
    auto& entries = cache.entries;
    const auto hit = std::find_if(entries.begin(), entries.end(), [&](const DerivedCacheEntry& e) {
        return e.grid == grid.frequencies && input_chain_equals(e.input, input);
    });
    if (hit != entries.end()) {
        // The same order of use as in the FIR cache: the hit goes last, and the front is evicted
        // first.
        std::rotate(hit, hit + 1, entries.end());
        return {entries.back().values, entries.back().fir_delay_samples};
    }
    if (entries.size() >= derived_cache_limit) {
        entries.erase(entries.begin());
    }
    const std::size_t n = grid.size();
    // Every grid point starts at the signed gain, a real number, and the stages are multiplied
    // onto it.
    std::vector<Complex> values(n, Complex(linear_gain(input.gain_db, input.inverted), 0.0));
    dsp::EvalScratch scratch;
    std::vector<Complex> work;
    for (const auto& stage : input.eq) {
        if (stage.enabled) {
            multiply_cascade(values, stage, grid, scratch, work);
        }
    }
    const double fir_delay =
        multiply_fir(values, input.fir_taps, input.fir_enabled, grid, spectra, plans);
    auto shared = std::make_shared<const std::vector<Complex>>(std::move(values));
    // The entry keeps its own copy of the input, so a later edit of the caller's chain shows up as
    // a mismatch instead of changing the key.
    entries.push_back({input, grid.frequencies, shared, fir_delay});
    return {std::move(shared), fir_delay};
}

// For a single derivation; repeated callers can use derived_traces_into and keep the scratch and
// the trace's storage between calls.
DerivedTrace derived_traces(const ChannelChain& chain, const dsp::LogGrid& grid,
                            FirSpectrumCache& spectra, DerivedCache& cache, dsp::FftPlans& plans) {
    DerivedScratch scratch;
    DerivedTrace trace;
    derived_traces_into(chain, grid, spectra, cache, plans, scratch, trace);
    return trace;
}

namespace {

// What a derivation reads and the caches and lists it keeps.
struct Derivation {
    // These are references to the caller's objects, so a Derivation must not outlive the
    // derived_traces_into call that builds it.
    const dsp::LogGrid& grid;
    FirSpectrumCache& spectra;
    DerivedCache& cache;
    dsp::FftPlans& plans;
    DerivedScratch& scratch;
};

// The inputs' responses added into `values`, the muted ones left out unless all are; the least
// of their FIR delays, none without an input.
std::optional<double> add_inputs(const Derivation& d, const std::vector<InputChain>& inputs,
                                 std::vector<Complex>& values) {
    const bool all_muted =
        std::all_of(inputs.begin(), inputs.end(), [](const InputChain& i) { return i.muted; });
    std::optional<double> input_delay;
    for (const auto& input : inputs) {
        // With one of two inputs muted, only the other is summed; with both muted, both are, so
        // the trace still shows a response.
        if (input.muted && !all_muted) {
            continue;
        }
        const auto response = derived_cache_lookup(d.cache, input, d.grid, d.spectra, d.plans);
        dsp::simd::complex_add_assign(
            dsp::simd::simd_level(), values,
            std::span<const Complex>(response.values->data(), values.size()));
        const double delay = response.fir_delay_samples;
        // The least delay wins: inputs with 512 and 0 samples give 0. A NaN never replaces a delay
        // already held.
        if (!input_delay || (!std::isnan(delay) && delay < *input_delay)) {
            input_delay = delay;
        }
    }
    return input_delay;
}

// The output's delay in whole samples at the grid's rate, turned into `values`.
double apply_output_delay(const Derivation& d, const editor::OutputChain& output,
                          std::vector<Complex>& values) {
    const double fs = rate_hz(d.grid.rate);
    // The delay passes through float before it is divided by the sample period; 0.0001 s at 96000
    // Hz is about 9.6 samples, cut to 9 below.
    const double samples = static_cast<double>(static_cast<float>(output.delay_s)) / (1.0 / fs);
    // NaN is replaced first because std::clamp would let it through. Negative delays become 0, and
    // the top is the largest unsigned 32-bit number.
    const double delay =
        std::trunc(std::clamp(std::isnan(samples) ? 0.0 : samples, 0.0, 4294967295.0));
    if (delay > 0.0) {
        d.scratch.turn.assign(values.size(), Complex(1.0, 0.0));
        dsp::simd::apply_delay(dsp::simd::simd_level(), d.scratch.turn, *d.grid.frequencies,
                               -2.0 * std::numbers::pi * delay / fs);
        dsp::simd::complex_mul_assign(dsp::simd::simd_level(), values, d.scratch.turn);
    }
    return delay;
}

// One function per kind of chain: a kind without its function here fails to compile.
void trace_into(const Derivation& d, const std::monostate&, DerivedTrace& out) {
    // An empty chain gives zeros over the whole grid, and the delay stays at the 0 set by
    // derived_traces_into.
    out.values.assign(d.grid.size(), Complex(0.0, 0.0));
}

void trace_into(const Derivation& d, const InputChain& input, DerivedTrace& out) {
    auto response = derived_cache_lookup(d.cache, input, d.grid, d.spectra, d.plans);
    // Copied, since the cached values are shared and constant while the trace belongs to the
    // caller. The input's own mute flag plays no part.
    out.values.assign(response.values->begin(), response.values->end());
    out.delay_samples = response.fir_delay_samples;
}

// Sums the inputs first, since everything after that applies to the sum. Without inputs the sum is
// zero, and no later product changes that. The output's mute flag is not read.
void trace_into(const Derivation& d, const editor::OutputChain& output, DerivedTrace& out) {
    auto& values = out.values;
    values.assign(d.grid.size(), Complex(0.0, 0.0));
    const std::optional<double> input_delay = add_inputs(d, output.inputs, values);
    dsp::simd::complex_scale(dsp::simd::simd_level(), values,
                             Complex(linear_gain(output.gain_db, output.inverted), 0.0));
    for (const auto& stage : output.eq) {
        if (stage.enabled) {
            multiply_cascade(values, stage, d.grid, d.scratch.eval, d.scratch.work);
        }
    }
    // Either crossover side may be absent or disabled, and then leaves the values alone.
    for (const auto* side : {&output.high_pass, &output.low_pass}) {
        if (side->has_value() && (*side)->enabled) {
            multiply_cascade(values, **side, d.grid, d.scratch.eval, d.scratch.work);
        }
    }
    const double fir_delay =
        multiply_fir(values, output.fir_taps, output.fir_enabled, d.grid, d.spectra, d.plans);
    const double delay = apply_output_delay(d, output, values);
    // All three are in samples at the grid's rate: an output FIR of 256, an output delay of 9 and
    // a least input delay of 512 give 777.
    out.delay_samples = (fir_delay + delay) + input_delay.value_or(0.0);
}

}  // namespace

void derived_traces_into(const ChannelChain& chain, const dsp::LogGrid& grid,
                         FirSpectrumCache& spectra, DerivedCache& cache, dsp::FftPlans& plans,
                         DerivedScratch& scratch, DerivedTrace& out) {
    // Reset here because the empty kind does not write the delay, and a reused trace would keep
    // its previous one.
    out.delay_samples = 0.0;
    const Derivation derivation{grid, spectra, cache, plans, scratch};
    std::visit([&](const auto& kind) { trace_into(derivation, kind, out); }, chain);
}

}  // namespace quorvane::screen::filter_editor::derived
