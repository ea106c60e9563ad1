// Response evaluation speed: cascades for a full chart refresh, FIR spectra and resampling.
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include <dsp/eval.hpp>
#include <dsp/fir.hpp>
#include <dsp/fir_spectrum.hpp>
#include <dsp/grid.hpp>
#include <dsp/log_map.hpp>
#include <dsp/simd/level.hpp>

namespace {

using dsp::simd::SimdLevel;

constexpr std::size_t kChannels = 8;
constexpr std::size_t kSections = 24;
constexpr std::size_t kPoints = 2048;

// Places one zero pair and one pole pair per section in polar form. A conjugate pair at radius r
// and angle a gives the coefficients 1, -2r cos(a), r*r, so r = 0.5 with cos(a) = 0.5 gives 1,
// -0.5, 0.25. Pole radii stay below 1, which keeps every section stable. The generator is taken by
// reference, so successive calls continue its sequence and return different sections.
std::vector<dsp::Biquad> random_sections(std::mt19937& gen) {
    std::uniform_real_distribution<double> radius(0.3, 0.99);
    std::uniform_real_distribution<double> angle(0.001, 3.0);
    std::vector<dsp::Biquad> s;
    for (std::size_t i = 0; i < kSections; ++i) {
        const double pr = radius(gen);
        const double pa = angle(gen);
        const double zr = radius(gen);
        const double za = angle(gen);
        s.push_back(
            {1.0, -2.0 * zr * std::cos(za), zr * zr, 1.0, -2.0 * pr * std::cos(pa), pr * pr});
    }
    return s;
}

// Returns true when the caller must return before its timing loop: SkipWithError only marks the
// run and does not leave the benchmark function. Otherwise the level's name becomes the label of
// the result row.
bool skip_unless_runnable(benchmark::State& state, SimdLevel level) {
    if (!dsp::simd::level_runnable_here(level)) {
        state.SkipWithError("level not supported on this processor");
        return true;
    }
    state.SetLabel(std::string(dsp::simd::debug_text(level)));
    return false;
}

// (a) Eight channels of 24 sections each on a 2048-point grid, as a chart refresh does.
void BM_CascadeEightChannels(benchmark::State& state) {
    const auto level = static_cast<SimdLevel>(state.range(0));
    if (skip_unless_runnable(state, level)) {
        return;
    }
    // The fixed seed gives every level the same coefficients, so their timings can be compared.
    std::mt19937 gen(1);
    std::vector<std::vector<dsp::Biquad>> channels;
    for (std::size_t c = 0; c < kChannels; ++c) {
        channels.push_back(random_sections(gen));
    }
    const dsp::LogGrid grid = dsp::new_log_grid(20.0F, 96000.0F, kPoints, dsp::SampleRate::Sr192);
    // Scratch and outputs live outside the loop, so storage they have grown can be reused by later
    // iterations.
    dsp::EvalScratch scratch;
    std::vector<std::vector<dsp::Complex>> out(kChannels);
    for (auto _ : state) {
        for (std::size_t c = 0; c < kChannels; ++c) {
            dsp::eval_cascade(level, channels[c], grid, scratch, out[c]);
        }
        benchmark::DoNotOptimize(out.back().data());
        benchmark::ClobberMemory();
    }
    // One iteration covers 8 * 24 * 2048 = 393216 section-points. The rate flag scales this by the
    // iteration count and divides by the time, and the invert flag turns the result into seconds
    // per section-point: an iteration of 393.216 microseconds shows as 1 nanosecond.
    const double section_points = static_cast<double>(kChannels * kSections * kPoints);
    state.counters["per_section_point"] =
        benchmark::Counter(section_points, benchmark::Counter::kIsIterationInvariantRate |
                                               benchmark::Counter::kInvert);
}

void BM_ToDbPhase(benchmark::State& state) {
    const auto level = static_cast<SimdLevel>(state.range(0));
    if (skip_unless_runnable(state, level)) {
        return;
    }
    std::mt19937 gen(2);
    const dsp::LogGrid grid = dsp::new_log_grid(20.0F, 96000.0F, kPoints, dsp::SampleRate::Sr192);
    // Computed once before timing and without a level argument, so the loop measures the
    // conversion alone, on the same input for each level.
    const auto response = dsp::cascade_response(random_sections(gen), grid);
    dsp::EvalScratch scratch;
    std::vector<float> magnitude;
    std::vector<float> phase;
    for (auto _ : state) {
        dsp::to_db_phase(level, response, scratch, magnitude, phase);
        benchmark::DoNotOptimize(magnitude.data());
        benchmark::ClobberMemory();
    }
    // Counts grid points, 2048 per iteration, so the reported items per second are points per
    // second.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(kPoints));
}

void BM_LogMap(benchmark::State& state) {
    const auto level = static_cast<SimdLevel>(state.range(0));
    if (skip_unless_runnable(state, level)) {
        return;
    }
    const dsp::LogGrid grid = dsp::new_log_grid(20.0F, 96000.0F, kPoints, dsp::SampleRate::Sr192);
    std::vector<float> x;
    for (auto _ : state) {
        dsp::log_map_frequencies(level, *grid.frequencies, 150.0F, -450.0F, x);
        // Exposing the pointer and then clobbering memory makes the compiler treat the written
        // values as observed, so it cannot drop the stores.
        benchmark::DoNotOptimize(x.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(kPoints));
}

std::vector<double> fir_taps(std::size_t count) {
    std::vector<double> h(count);
    const double c = static_cast<double>(count - 1) / 2.0;
    for (std::size_t i = 0; i < count; ++i) {
        const double x = (static_cast<double>(i) - c) * 0.05;
        // With an odd count the middle tap has x = 0, where the quotient would be 0/0 and yield
        // NaN; its limit, 1, is used instead.
        h[i] = x == 0.0 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
    }
    return h;
}

// (b) The spectrum of an FIR filter at 192 kHz (plans and buffers kept, as the charts do).
void BM_FirSpectrum192k(benchmark::State& state) {
    const auto taps = fir_taps(static_cast<std::size_t>(state.range(0)));
    dsp::FftPlans plans;
    // This untimed call prepares the plans for this length, so the first measured iteration does
    // not pay for them.
    benchmark::DoNotOptimize(dsp::fir_spectrum(plans, taps, dsp::SampleRate::Sr192));
    for (auto _ : state) {
        // The spectrum is a new object in each iteration, so creating and destroying it counts
        // towards the time.
        auto spectrum = dsp::fir_spectrum(plans, taps, dsp::SampleRate::Sr192);
        benchmark::DoNotOptimize(spectrum.bins.data());
    }
}

// (c) Resampling a 192 kHz spectrum onto a 2048-point grid.
void BM_ResampleSpectrum(benchmark::State& state) {
    const auto level = static_cast<SimdLevel>(state.range(0));
    if (skip_unless_runnable(state, level)) {
        return;
    }
    dsp::FftPlans plans;
    const auto spectrum = dsp::fir_spectrum(plans, fir_taps(4096), dsp::SampleRate::Sr192);
    const dsp::LogGrid grid = dsp::new_log_grid(20.0F, 96000.0F, kPoints, dsp::SampleRate::Sr192);
    // Sized to the grid before the loop, which keeps this allocation out of the measurement.
    std::vector<std::complex<double>> out(grid.size());
    for (auto _ : state) {
        dsp::resample_spectrum_simd(level, spectrum, grid, out);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(kPoints));
}

// The numbers reach the benchmarks through state.range(0) and are cast to SimdLevel unchecked, so
// they must stay in step with that enum's values. A level this processor cannot run is reported as
// skipped.
void levels(benchmark::internal::Benchmark* b) {
    for (int level : {0, 1, 3, 2}) {
        b->Arg(level);
    }
}

BENCHMARK(BM_CascadeEightChannels)->Apply(levels)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ToDbPhase)->Apply(levels)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LogMap)->Apply(levels)->Unit(benchmark::kMicrosecond);
// The arguments here are tap counts, not levels.
BENCHMARK(BM_FirSpectrum192k)->Arg(512)->Arg(16384)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResampleSpectrum)->Apply(levels)->Unit(benchmark::kMicrosecond);

}  // namespace
