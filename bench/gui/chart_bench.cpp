// The chart at 1600 × 1000 on the software renderer: a full redraw of eight channels (eight
// responses of 24 sections evaluated on a 2048-point grid, every path built and every trace drawn
// with phase), one band's drag step (one response replaced, its path and the total rebuilt,
// drawn) and an unchanged frame.
#include <memory>

#include <benchmark/benchmark.h>

#include <quorvane/widget/chart/chart.hpp>
#include <quorvane/widget/chart/testing/scene.hpp>
#include <ui/testing/harness.hpp>

#include "chart_test_support.hpp"

namespace {

using namespace quorvane::widget::chart;

constexpr std::size_t grid_points = 2048;
constexpr std::size_t sections = 24;

struct Msg {};

struct Bench {
    std::shared_ptr<ChartCell> cell = std::make_shared<ChartCell>();
    ui::testing::Harness harness{{1600.0F, 1000.0F}, [this] {
                                     return Chart<Msg>::create(cell,
                                                               chart_test::Toolbar(ResetView{}),
                                                               [](ChartOptions) { return Msg{}; });
                                 }};
    ui::Theme theme = ui::Theme::dark();
    dsp::EvalScratch scratch;

    // Three frames first: the renderer keeps a trace's raster from its second drawing and a run
    // of rasters from the third, so the timed frames are the steady ones.
    Bench() {
        testing::fill_scene(*cell->state.borrow_mut(), grid_points, sections);
        harness.rebuild();
        for (int i = 0; i < 3; ++i) {
            frame();
        }
    }
    void frame() {
        auto& r = harness.renderer();
        r.begin_frame(1600, 1000, 1.0F, ui::Color::black);
        harness.ui().draw(r, theme, ui::Style{ui::Color::white}, harness.cursor());
        r.end_frame();
    }
    void evaluate(ChartState& state, std::size_t channel) {
        Response& r = state.responses[channel];
        const double fs = state.grid.rate == dsp::SampleRate::Sr192 ? 192000.0 : 96000.0;
        dsp::eval_cascade(dsp::simd::simd_level(), testing::channel_sections(channel, sections, fs),
                          state.grid, scratch, r.values);
        dsp::to_db_phase(dsp::simd::simd_level(), r.values, scratch, r.magnitude_db, r.phase_deg);
    }
};

void BM_ChartFullRedraw(benchmark::State& st) {
    Bench b;
    for (auto _ : st) {
        {
            auto state = b.cell->state.borrow_mut();
            for (std::size_t c = 0; c < 8; ++c) {
                b.evaluate(*state, c);
            }
            state->paths_dirty = true;
            invalidate_chart_caches(*b.cell, *state);
        }
        b.frame();
    }
}
BENCHMARK(BM_ChartFullRedraw)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

// The same without drawing: evaluation, paths and total only.
void BM_ChartFullRebuildWithoutDrawing(benchmark::State& st) {
    Bench b;
    for (auto _ : st) {
        auto state = b.cell->state.borrow_mut();
        for (std::size_t c = 0; c < 8; ++c) {
            b.evaluate(*state, c);
        }
        rebuild_all_paths(*state);
    }
}
BENCHMARK(BM_ChartFullRebuildWithoutDrawing)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

void BM_ChartDragStep(benchmark::State& st) {
    Bench b;
    const auto step = [&b] {
        {
            auto state = b.cell->state.borrow_mut();
            b.evaluate(*state, 3);
            state->trace_paths[3].built = false;
            rebuild_dirty_paths(*state);
            evaluate_chart_responses(*state);
        }
        b.frame();
    };
    // The first steps keep the other traces' rasters and runs, as a drag's first frames do.
    for (int i = 0; i < 3; ++i) {
        step();
    }
    for (auto _ : st) {
        step();
    }
}
BENCHMARK(BM_ChartDragStep)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

void BM_ChartUnchangedFrame(benchmark::State& st) {
    Bench b;
    for (auto _ : st) {
        b.frame();
    }
}
BENCHMARK(BM_ChartUnchangedFrame)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

}  // namespace
