// What the response charts derive from a channel's designed chain: the FIR spectra (cached per
// taps list and rate, resampled onto a grid) and the chain's complex response with its delay.
#pragma once

#include <complex>
#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include <dsp/eval.hpp>
#include <dsp/fir_spectrum.hpp>
#include <dsp/grid.hpp>
#include <quorvane/screen/editor/chain.hpp>

namespace quorvane::screen::filter_editor::derived {

using editor::ChannelChain;
using editor::DesignedSections;
using editor::InputChain;
using filter_editor::editor_type::fir::SharedTaps;
using SharedValues = std::shared_ptr<const std::vector<std::complex<double>>>;
using GridFrequencies = std::shared_ptr<const std::vector<float>>;

inline constexpr char log_target[] = "quorvane::screen::filter_editor::derived";
// FFT length must be at least this many times the tap count for the interpolator to hold.
inline constexpr double min_oversampling = 2.5;
inline constexpr std::size_t editor_fir_cache_limit = 4;
inline constexpr std::size_t overview_fir_cache_limit = 10;
inline constexpr std::size_t derived_cache_limit = 2;

struct ResampledSpectrum {
    GridFrequencies grid;  // compared by identity
    SharedValues values;
};

struct FirSpectrumEntry {
    dsp::FirSpectrum spectrum;
    std::vector<double> notches;  // Hz, deepest first
    SharedTaps taps;              // compared by identity
    std::optional<ResampledSpectrum> resampled;
    dsp::SampleRate rate = dsp::SampleRate::Sr96;

    // FFT length below 2.5 times the tap count: kept only so the warning is logged once.
    [[nodiscard]] bool refused() const;
};

// Least recently used first.
struct FirSpectrumCache {
    std::vector<FirSpectrumEntry> entries;
    std::size_t limit = editor_fir_cache_limit;
};

// The entry of these taps at this rate, computed on a miss (the oldest entry evicted at the
// limit); none without taps. A refused FIR logs its warning when its entry is made.
const FirSpectrumEntry* fir_spectrum_cached(FirSpectrumCache& cache, const SharedTaps& taps,
                                            dsp::SampleRate rate, dsp::FftPlans& plans);

struct ResampledFir {
    SharedValues values;  // one per grid frequency
    double delay_samples = 0.0;
};

// The FIR's response on the grid's frequencies with its spectrum's bulk-delay estimate; none
// without taps or for a FIR too long to resample. Cached per entry for the last grid asked.
std::optional<ResampledFir> resample_fir_spectrum(FirSpectrumCache& cache, const SharedTaps& taps,
                                                  const dsp::LogGrid& grid, dsp::FftPlans& plans);

struct DerivedCacheEntry {
    InputChain input;
    GridFrequencies grid;
    SharedValues values;
    double fir_delay_samples = 0.0;
};

// Input responses, least recently used first, at most two.
struct DerivedCache {
    std::vector<DerivedCacheEntry> entries;
};

struct DerivedTrace {
    std::vector<std::complex<double>> values;  // one per grid frequency
    double delay_samples = 0.0;
};

struct InputResponse {
    SharedValues values;
    double fir_delay_samples = 0.0;
};

InputResponse derived_cache_lookup(DerivedCache& cache, const InputChain& input,
                                   const dsp::LogGrid& grid, FirSpectrumCache& spectra,
                                   dsp::FftPlans& plans);

// The chain's complex response on the grid and its delay in samples. An empty chain gives zeros.
DerivedTrace derived_traces(const ChannelChain& chain, const dsp::LogGrid& grid,
                            FirSpectrumCache& spectra, DerivedCache& cache, dsp::FftPlans& plans);

// The working lists of a derivation, kept between refreshes.
struct DerivedScratch {
    dsp::EvalScratch eval;
    std::vector<std::complex<double>> work;
    std::vector<std::complex<double>> turn;
};
// The same into `out`, whose value list keeps its storage: a warmed refresh allocates nothing
// for it unless an input's response is derived anew.
void derived_traces_into(const ChannelChain& chain, const dsp::LogGrid& grid,
                         FirSpectrumCache& spectra, DerivedCache& cache, dsp::FftPlans& plans,
                         DerivedScratch& scratch, DerivedTrace& out);

// Coefficients compare by IEEE equality (a NaN never matches), taps lists by identity.
bool sections_equal(const DesignedSections& a, const DesignedSections& b);
bool chain_input_equals(const ChannelChain& a, const ChannelChain& b);
bool input_chain_equals(const InputChain& a, const InputChain& b);

DesignedSections clone_designed_sections(const DesignedSections& sections);
std::vector<DesignedSections> clone_designed_sections_list(
    const std::vector<DesignedSections>& list);

}  // namespace quorvane::screen::filter_editor::derived
