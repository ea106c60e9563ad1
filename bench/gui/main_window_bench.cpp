// The main window with an eight-output demo unit (1600 × 1000 pixels, software renderer): one
// gain edit in a spin box, then rebuilding, laying out and drawing the window. Without traces
// at zoom 1, where the eight strips leave the chart no room; and with a traced output on each
// strip at zoom 0.8, where the overview chart stands below them and the edit moves its trace.
// Each runs at scale 1 and 2 (the first argument, in tenths): the same logical scene with the
// zoom and the pixels multiplied, 3200 × 2000 pixels at scale 2; and each is drawn as the runtime
// draws it, only where the frame differs from the last (`whole` 0), and whole (`whole` 1, as
// `UI_WHOLE_FRAMES=1` gives). `drawn_share` is the share of the pixels drawn again.
#include <cmath>

#include <benchmark/benchmark.h>

#include <dsp_protocol/profile/eq_filter.hpp>
#include <gui_widget/managed_spin_box/managed_spin_box.hpp>
#include <quorvane/app/app_state.hpp>
#include <quorvane/app/main_window.hpp>
#include <quorvane/screen/filter_editor/editor_type/eq_filters/eq_filters_editor.hpp>
#include <ui/operation.hpp>
#include <ui/testing/harness.hpp>

#include "main_window_views_fixture.hpp"
#include "whole_frames.hpp"

namespace {

namespace profile = dsp_protocol::profile;
using gui_widget::managed_spin_box::SpinBoxChange;
using gui_widget::managed_spin_box::SpinBoxModel;

const ui::Size pixels{1600.0F, 1000.0F};

float scale_of(const benchmark::State& bench) {
    return static_cast<float>(bench.range(0)) / 10.0F;
}

bool whole_of(const benchmark::State& bench) {
    return bench.range(1) != 0;
}

// The share of the window's pixels the timed frames drew again.
class DrawnShare {
  public:
    explicit DrawnShare(const ui::testing::Harness& h) : harness_(h) {}
    void frame_drawn() {
        drawn_ += static_cast<double>(harness_.drawn_pixels());
        ++frames_;
    }
    void report(benchmark::State& bench, ui::Size logical, float scale) const {
        const double all = std::ceil(logical.width * scale) * std::ceil(logical.height * scale);
        bench.counters["drawn_share"] = frames_ == 0 ? 0.0 : drawn_ / (all * frames_);
    }

  private:
    const ui::testing::Harness& harness_;
    double drawn_ = 0;
    double frames_ = 0;
};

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
    const bench_support::WholeFrames frames(whole_of(bench));
    ui::testing::Harness h(
        pixels, [&] { return quorvane::main_window_view(state); }, scale_of(bench));
    (void)h.render(quorvane::app_theme());
    DrawnShare drawn(h);
    std::int64_t gain = 0;
    for (auto _ : bench) {
        edit_gain(editor, gain);
        h.rebuild();
        // The runtime uploads the frame buffer as it is: no read-back into an image.
        h.draw(quorvane::app_theme());
        drawn.frame_drawn();
        benchmark::ClobberMemory();
    }
    drawn.report(bench, pixels, scale_of(bench));
}
BENCHMARK(BM_MainWindowAfterSpinBoxEdit)
    ->ArgNames({"scale_x10", "whole"})
    ->ArgsProduct({{10, 20}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

// The update step's overview refresh is in the frame: the edit changed output 3's response.
void BM_MainWindowWithEightTraceChartAfterSpinBoxEdit(benchmark::State& bench) {
    auto state = main_window_fixture::demo_state();
    auto& editor = slot_one(state);
    trace_every_output(editor);
    quorvane::refresh_overview(state);
    const float zoom = 0.8F * scale_of(bench);
    const bench_support::WholeFrames frames(whole_of(bench));
    ui::testing::Harness h(
        {pixels.width / 0.8F, pixels.height / 0.8F},
        [&] { return quorvane::main_window_view(state); }, zoom);
    (void)h.render(quorvane::app_theme());
    if (!state.overview.traces || state.overview.traces->outputs.size() != 8) {
        bench.SkipWithError("the slot should have eight traces");
        return;
    }
    DrawnShare drawn(h);
    std::int64_t gain = 0;
    for (auto _ : bench) {
        edit_gain(editor, gain);
        quorvane::refresh_overview(state);
        h.rebuild();
        h.draw(quorvane::app_theme());
        drawn.frame_drawn();
        benchmark::ClobberMemory();
    }
    drawn.report(bench, {pixels.width / 0.8F, pixels.height / 0.8F}, zoom);
    bench.counters["traces"] = static_cast<double>(state.overview.traces->outputs.size() +
                                                   state.overview.traces->sums.size());
}
BENCHMARK(BM_MainWindowWithEightTraceChartAfterSpinBoxEdit)
    ->ArgNames({"scale_x10", "whole"})
    ->ArgsProduct({{10, 20}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

// The first spin box of the window (input 1's gain).
class FirstSpinBox final : public ui::operation::Operation {
  public:
    std::optional<ui::Rectangle> bounds;
    void custom(const ui::operation::Id*, const ui::Rectangle& b, void*,
                const char* kind) override {
        if (!bounds &&
            std::string_view(kind) == gui_widget::managed_spin_box::ManagedSpinBox::spin_box_kind) {
            bounds = b;
        }
    }
};

// A key press in input 1's focused gain box to the drawn frame: the key event through the
// window's tree, its edit message through the application's update step (the overview refresh
// included), the rebuild, layout and drawing. Keys alternate between typing "5" over the field's
// text and Backspace, so each one changes the text.
void BM_MainWindowKeyPressInSpinBoxToFrame(benchmark::State& bench) {
    auto state = main_window_fixture::demo_state();
    const bench_support::WholeFrames frames(whole_of(bench));
    ui::testing::Harness h(
        pixels, [&] { return quorvane::main_window_view(state); }, scale_of(bench));
    (void)h.render(quorvane::app_theme());
    FirstSpinBox find;
    h.operate(find);
    if (!find.bounds) {
        bench.SkipWithError("no spin box in the window");
        return;
    }
    h.click({find.bounds->x + 10.0F, find.bounds->center().y});
    (void)app_update_step(state, h.take_messages());
    h.rebuild();
    h.draw(quorvane::app_theme());
    DrawnShare drawn(h);
    bool type_five = true;
    for (auto _ : bench) {
        if (type_five) {
            h.type("5");
        } else {
            h.press_key(ui::keyboard::Named::Backspace);
        }
        type_five = !type_five;
        auto messages = h.take_messages();
        if (messages.empty()) {
            bench.SkipWithError("the key made no edit");
            return;
        }
        (void)app_update_step(state, std::move(messages));
        h.rebuild();
        h.draw(quorvane::app_theme());
        drawn.frame_drawn();
        benchmark::ClobberMemory();
    }
    drawn.report(bench, pixels, scale_of(bench));
}
BENCHMARK(BM_MainWindowKeyPressInSpinBoxToFrame)
    ->ArgNames({"scale_x10", "whole"})
    ->ArgsProduct({{10, 20}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

}  // namespace
