// The main window with an eight-output demo unit (1600 × 1000, software renderer): one gain edit
// in a spin box, then rebuilding, laying out and drawing the window.
#include <benchmark/benchmark.h>

#include <quorvane/main_window.hpp>
#include <ui/testing/harness.hpp>

#include "tests/main_window_views_fixture.hpp"

namespace {

void BM_MainWindowAfterSpinBoxEdit(benchmark::State& bench) {
    auto state = main_window_fixture::demo_state();
    auto& entry = state.devices.normal_units.begin()->second;
    auto* editor =
        quorvane::screen::editor::loaded_editor(entry.slots, dsp_protocol::ProfileId::One);
    ui::testing::Harness h({1600, 1000}, [&] { return quorvane::main_window_view(state); });
    (void)h.render(quorvane::app_theme());
    std::int64_t gain = 0;
    for (auto _ : bench) {
        gain = gain == 0 ? 5 : 0;
        auto model =
            std::make_shared<gui_widget::managed_spin_box::SpinBoxModel>(*editor->outputs[2].gain);
        model->reclamp(gui_widget::managed_spin_box::SpinBoxChange::Value{gain});
        editor->outputs[2].gain = model;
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

}  // namespace
