// The main window with an eight-output demo unit (1600 × 1000 pixels, software renderer): one
// gain edit in a spin box, then rebuilding, laying out and drawing the window. Without traces
// at zoom 1, where the eight strips leave the chart no room; and with a traced output on each
// strip at zoom 0.8, where the overview chart stands below them and the edit moves its trace.
#include <benchmark/benchmark.h>

#include <dsp_protocol/profile/eq_filter.hpp>
#include <quorvane/main_window.hpp>
#include <quorvane/screen/filter_editor/editor_type/eq_filters/eq_filters_editor.hpp>
#include <ui/testing/harness.hpp>

#include "tests/main_window_views_fixture.hpp"

namespace {

namespace profile = dsp_protocol::profile;
using gui_widget::managed_spin_box::SpinBoxChange;
using gui_widget::managed_spin_box::SpinBoxModel;

const ui::Size pixels{1600.0F, 1000.0F};

quorvane::screen::editor::ProfileEditor& slot_one(quorvane::AppState& state) {
    auto& entry = state.devices.normal_units.begin()->second;
    return *quorvane::screen::editor::loaded_editor(entry.slots, dsp_protocol::ProfileId::One);
}

// Output k fed from the left, the right or both, with one peak band: all eight drawn.
void trace_every_output(quorvane::screen::editor::ProfileEditor& editor) {
    const profile::ChannelSource sources[] = {
        profile::ChannelSource::Left, profile::ChannelSource::Right, profile::ChannelSource::Both};
    for (std::size_t k = 0; k < editor.outputs.size(); ++k) {
        editor.outputs[k].source = quorvane::screen::editor::same(sources[k % 3]);
        editor.outputs[k].eq = quorvane::screen::filter_editor::editor_type::eq_filters::
            eq_filters_editor_from_filters({profile::EqFilter{
                true, profile::Peq{
                          static_cast<std::uint32_t>(4000 * (k + 1)),
                          k % 2 == 0 ? static_cast<std::int16_t>(40 * (k + 1)) : std::int16_t{-60},
                          250}}});
    }
}

// Output 3's gain between 0 and 0.5 dB, as the spin box's message leaves it.
void edit_gain(quorvane::screen::editor::ProfileEditor& editor, std::int64_t& gain) {
    gain = gain == 0 ? 5 : 0;
    auto model = std::make_shared<SpinBoxModel>(*editor.outputs[2].gain);
    model->reclamp(SpinBoxChange::Value{gain});
    editor.outputs[2].gain = model;
}

void BM_MainWindowAfterSpinBoxEdit(benchmark::State& bench) {
    auto state = main_window_fixture::demo_state();
    auto& editor = slot_one(state);
    ui::testing::Harness h(pixels, [&] { return quorvane::main_window_view(state); });
    (void)h.render(quorvane::app_theme());
    std::int64_t gain = 0;
    for (auto _ : bench) {
        edit_gain(editor, gain);
        h.rebuild();
        // The runtime uploads the frame buffer as it is: no read-back into an image.
        h.draw(quorvane::app_theme());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MainWindowAfterSpinBoxEdit)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

// The update step's overview refresh is in the frame: the edit changed output 3's response.
void BM_MainWindowWithEightTraceChartAfterSpinBoxEdit(benchmark::State& bench) {
    auto state = main_window_fixture::demo_state();
    auto& editor = slot_one(state);
    trace_every_output(editor);
    quorvane::refresh_overview(state);
    const float zoom = 0.8F;
    ui::testing::Harness h(
        {pixels.width / zoom, pixels.height / zoom},
        [&] { return quorvane::main_window_view(state); }, zoom);
    (void)h.render(quorvane::app_theme());
    if (!state.overview.traces || state.overview.traces->outputs.size() != 8) {
        bench.SkipWithError("the slot should have eight traces");
        return;
    }
    std::int64_t gain = 0;
    for (auto _ : bench) {
        edit_gain(editor, gain);
        quorvane::refresh_overview(state);
        h.rebuild();
        h.draw(quorvane::app_theme());
        benchmark::ClobberMemory();
    }
    bench.counters["traces"] = static_cast<double>(state.overview.traces->outputs.size() +
                                                   state.overview.traces->sums.size());
}
BENCHMARK(BM_MainWindowWithEightTraceChartAfterSpinBoxEdit)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

}  // namespace
