// The chart refreshes after one edit, software renderer at 1600 × 1000: one drag step of a
// band's frequency on an output with 24 bands and a 4,096-tap FIR at 192 kHz, from the edited
// value through refresh_editor_chart to the drawn chart; and refresh_overview of eight outputs
// after one output changed.
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#include <dsp_protocol/profile/eq_filter.hpp>
#include <quorvane/screen/editor/profile_editor.hpp>
#include <quorvane/screen/filter_editor/chart/editor_chart.hpp>
#include <quorvane/screen/overview/overview.hpp>
#include <quorvane/widget/chart/chart.hpp>
#include <quorvane/widget/chart/toolbar.hpp>
#include <ui/testing/harness.hpp>

#include "chart_refresh_fixture.hpp"

namespace {

namespace profile = dsp_protocol::profile;
namespace eq = quorvane::screen::filter_editor::editor_type::eq_filters;
using namespace quorvane::widget::chart;
using quorvane::screen::editor::ProfileEditor;

using chart_refresh_fixture::bands;
using chart_refresh_fixture::demo;
using chart_refresh_fixture::fir_taps;

// The message type Chart is instantiated with. It carries nothing, since the frames are only drawn
// and no message is handled here.
struct Msg {};

// Each step swaps two prepared sets of bands in the first output, so every refresh meets an edited
// value while the bands themselves are built outside the timing.
void BM_EditorChartDragStep(benchmark::State& st) {
    ProfileEditor editor = quorvane::screen::editor::default_editor_state(
        dsp_protocol::ProfileId::One, dsp_protocol::DeviceModel::Ostrel);
    editor.outputs[0].source = quorvane::screen::editor::same(profile::ChannelSource::Both);
    editor.outputs[0].eq = bands(20000);
    editor.outputs[0].fir.applied_taps = fir_taps();
    eq::EqFiltersEditor other = bands(21000);
    ChartOptionsByType options = default_chart_options_by_type();
    options.show_chain = true;
    options.eq.show_all_traces = true;
    options.eq.show_phase = st.range(0) != 0;
    // The target keeps the editor's address, so a swap inside the editor shows through it without
    // a new target. The editor must outlive it.
    const EditorTarget target{demo, &editor, 0, EditorType::Eq, true};

    EditorChart chart = initial_editor_chart();
    ui::testing::Harness harness{
        {1600.0F, 1000.0F}, [&] {
            return Chart<Msg>::create(
                chart.cell, chart_toolbar(ChartOptions{}, EditorType::Eq, 20.0F, 96000.0F, true),
                [](ChartOptions) { return Msg{}; });
        }};
    const ui::Theme theme = ui::Theme::dark();
    const auto frame = [&] {
        auto& r = harness.renderer();
        r.begin_frame(1600, 1000, 1.0F, ui::Color::black);
        harness.ui().draw(r, theme, ui::Style{ui::Color::white}, harness.cursor());
        r.end_frame();
    };
    // The widget tree is built once. Later frames draw the same tree and see a refresh through the
    // shared cell, so the timed steps do not pay for a rebuild.
    harness.rebuild();
    refresh_editor_chart(chart, target, options);
    frame();
    // Untimed steps let the caches settle. Three swaps leave the bands of 21000 in the editor
    // (21000, 20000, 21000), so the first timed swap is again a change, back to 20000.
    for (int warm = 0; warm < 3; ++warm) {
        std::swap(editor.outputs[0].eq, other);
        refresh_editor_chart(chart, target, options);
        frame();
    }
    for (auto _ : st) {
        std::swap(editor.outputs[0].eq, other);
        refresh_editor_chart(chart, target, options);
        frame();
    }
    // Read after the loop, outside the timing: the counters show how many responses the refresh
    // left in the chart and whether the chain's underlay was among the work.
    const auto state = chart.cell->state.borrow();
    st.counters["responses"] = static_cast<double>(state->responses.size());
    st.counters["chain"] = state->underlay_response ? 1.0 : 0.0;
}
// Argument: phase shown (1) or not (0).
BENCHMARK(BM_EditorChartDragStep)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

void BM_RefreshOverviewOneOutputChanged(benchmark::State& st) {
    ProfileEditor editor = chart_refresh_fixture::overview_slot();
    eq::EqFiltersEditor other = bands(50000);
    quorvane::screen::overview::Overview overview;
    const quorvane::screen::overview::OverviewSource source{demo, &editor};
    // The first refresh fills the empty overview before the timing, so the loop starts from one
    // that already holds all outputs.
    quorvane::screen::overview::refresh_overview(overview, source);
    for (auto _ : st) {
        // Only the fourth output alternates between its own bands and the spare ones; the rest of
        // the slot stays as it was.
        std::swap(editor.outputs[3].eq, other);
        quorvane::screen::overview::refresh_overview(overview, source);
    }
}
BENCHMARK(BM_RefreshOverviewOneOutputChanged)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

}  // namespace
