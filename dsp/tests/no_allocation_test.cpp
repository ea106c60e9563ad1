// Once plans and scratch buffers exist, evaluations allocate nothing: this executable counts
// every heap allocation through a replaced global operator new.
#include <atomic>
#include <cstdlib>
#include <new>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include <dsp/eval.hpp>
#include <dsp/fir.hpp>
#include <dsp/fir_spectrum.hpp>
#include <dsp/grid.hpp>
#include <dsp/log_map.hpp>
#include <dsp/simd/complex.hpp>

namespace {
std::atomic<std::size_t> allocations{0};
}  // namespace

// The replacements pair malloc with free; GCC takes the inlined pair for a mismatch.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
#pragma GCC diagnostic pop

namespace {

using dsp::Complex;

TEST(NoAllocation, RepeatedEvaluationsWithKeptBuffers) {
    const dsp::LogGrid grid = dsp::new_log_grid(20.0F, 96000.0F, 2048, dsp::SampleRate::Sr192);
    std::vector<dsp::Biquad> sections;
    for (int i = 0; i < 24; ++i) {
        sections.push_back({1.0, -1.2, 0.5, 1.0, -1.5, 0.7});
    }
    std::vector<double> taps(1000, 0.001);
    dsp::FftPlans plans;
    const auto spectrum = dsp::fir_spectrum(plans, taps, dsp::SampleRate::Sr192);
    dsp::EvalScratch scratch;
    std::vector<Complex> response;
    std::vector<Complex> other;
    std::vector<float> magnitude;
    std::vector<float> phase;
    std::vector<float> x;
    std::vector<Complex> resampled(grid.size());

    for (dsp::simd::SimdLevel level : {dsp::simd::SimdLevel::Baseline, dsp::simd::simd_level()}) {
        const auto run = [&] {
            dsp::eval_cascade(level, sections, grid, scratch, response);
            dsp::eval_cascade(level, std::span(sections).first(3), grid, scratch, other);
            dsp::simd::complex_mul_assign(level, response, other);
            dsp::simd::complex_add_assign(level, response, other);
            dsp::simd::complex_scale(level, response, {0.5, 0.0});
            dsp::simd::apply_delay(level, response, *grid.frequencies,
                                   -2.0 * std::numbers::pi * 0.001);
            dsp::to_db_phase(level, response, scratch, magnitude, phase);
            dsp::log_map_frequencies(level, *grid.frequencies, 100.0F, -300.0F, x);
            dsp::resample_spectrum_simd(level, spectrum, grid, resampled);
        };
        run();  // buffers grow here
        const std::size_t before = allocations.load();
        for (int i = 0; i < 5; ++i) {
            run();
        }
        EXPECT_EQ(allocations.load(), before) << dsp::simd::debug_text(level);
    }

    // The spectrum itself is a new value per call; the plan and work lists are kept.
    const std::size_t before = allocations.load();
    const auto again = dsp::fir_spectrum(plans, taps, dsp::SampleRate::Sr192);
    EXPECT_EQ(allocations.load(), before + 1) << "only the returned bins";
    EXPECT_EQ(plans.planner.plan_count(), 1U);
}

// A response into a fresh list: the evaluation's three work lists and the list itself, reserved
// once rather than grown point by point.
TEST(FewAllocations, ACascadeResponseIntoAFreshList) {
    const dsp::LogGrid grid = dsp::new_log_grid(20.0F, 96000.0F, 2048, dsp::SampleRate::Sr192);
    const std::vector<dsp::Biquad> sections(24, {1.0, -1.2, 0.5, 1.0, -1.5, 0.7});
    const std::size_t before = allocations.load();
    const auto response = dsp::cascade_response(sections, grid);
    EXPECT_LE(allocations.load() - before, 4U);
    EXPECT_EQ(response.size(), 2048U);
}

// A refill with a kept scratch allocates only the grid's new frequency list, with or without
// markers to sort in.
TEST(FewAllocations, AGridRefillSortsItsMarkersInTheKeptScratch) {
    const auto refill_allocations = [](std::span<const dsp::GridMarker> markers) {
        dsp::LogGrid grid = dsp::new_log_grid(20.0F, 20000.0F, 512, dsp::SampleRate::Sr96);
        dsp::GridScratch scratch;
        dsp::log_grid(grid, scratch, 20.0F, 20000.0F, 512, markers, dsp::SampleRate::Sr96);
        const std::size_t before = allocations.load();
        dsp::log_grid(grid, scratch, 20.0F, 20000.0F, 512, markers, dsp::SampleRate::Sr96);
        return allocations.load() - before;
    };
    const std::vector<dsp::GridMarker> two{{3000.0, 1}, {150.0, 2}};
    const std::vector<dsp::GridMarker> many{{3000.0, 1}, {150.0, 2},  {150.0, 0}, {7000.5, 0},
                                            {40.0, 1},   {3000.0, 2}, {999.9, 0}};
    const std::size_t none = refill_allocations({});
    EXPECT_EQ(refill_allocations(two), none);
    EXPECT_EQ(refill_allocations(many), none);
    EXPECT_LE(none, 2U) << "only the new frequency list and its shared holder";
}

}  // namespace
