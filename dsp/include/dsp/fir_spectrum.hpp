// The spectrum of an FIR filter on 1-hertz bins, and the FFT plans and buffers behind it.
#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include <dsp/types.hpp>

namespace dsp {

// Bin k lies at k hertz (the FFT length equals the sampling rate); the linear phase of a
// `centre`-sample delay has been removed so the bins vary smoothly between neighbours.
struct FirSpectrum {
    std::vector<std::complex<double>> bins;  // fft_length / 2 + 1 values
    std::uint64_t fft_length = 0;
    std::uint64_t taps = 0;
    std::uint64_t centre = 0;  // taps / 2
    double delay = 0.0;        // estimated bulk delay in samples, 0 when unknown
    SampleRate rate_192k = SampleRate::Sr96;
};

// Forward real-input FFTs, one plan per length, planned on first use.
class FftPlanner {
  public:
    FftPlanner();
    ~FftPlanner();
    FftPlanner(FftPlanner&&) noexcept;
    FftPlanner& operator=(FftPlanner&&) noexcept;
    FftPlanner(const FftPlanner&) = delete;
    FftPlanner& operator=(const FftPlanner&) = delete;

    // X[k] = sum x[n] e^(-2 pi i k n / N) for k = 0..N/2, unnormalised. Returns false (and
    // writes nothing) unless N is even and positive and `out` has N/2 + 1 values.
    bool forward_real(std::span<const double> in, std::span<std::complex<double>> out);

    std::size_t plan_count() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Work lists of one FFT length, kept by the caller: the time-domain input (zeros on entry to
// fir_spectrum), the raw output bins, and the phase-step lists of the delay estimate.
struct FftBuffers {
    std::vector<double> input;
    std::vector<std::complex<double>> output;
    std::vector<double> steps_all;
    std::vector<double> steps_strong;

    static FftBuffers for_length(std::size_t n);
};

// What a chart owns for its FIR spectra: the planner and one buffer bundle per rate, sized on
// first use.
struct FftPlans {
    FftPlanner planner;
    FftBuffers sr96;
    FftBuffers sr192;

    FftBuffers& buffers(SampleRate rate);
};

// FFT length of a rate: 96000 or 192000.
std::size_t fir_fft_length(SampleRate rate);

// The spectrum of `coefficients` at `rate`. buffers.input must hold only zeros; coefficients
// beyond its length are folded onto its start. Stops the process when more coefficients than
// an empty input list are given, or when the lists do not fit the FFT length.
FirSpectrum fir_spectrum(FftPlanner& planner, std::span<const double> coefficients, SampleRate rate,
                         FftBuffers& buffers);

// Convenience: clears (and on first use sizes) the bundle of the rate, then runs fir_spectrum.
FirSpectrum fir_spectrum(FftPlans& plans, std::span<const double> coefficients, SampleRate rate);

// The value at position n/2 of the list ordered by the IEEE total order (the upper middle
// for an even count); none for an empty list. Reorders the list.
std::optional<double> spectrum_median(std::span<double> values);

}  // namespace dsp
