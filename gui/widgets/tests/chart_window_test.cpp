// The chart in a real window (Xvfb in `make test`): eight traces with phase, the legend and the
// hover readout, screenshot compared with the headless rendering of the same state.
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include <quorvane/widget/chart/chart.hpp>
#include <quorvane/widget/chart/testing/scene.hpp>
#include <ui/runtime/application.hpp>
#include <ui/testing/harness.hpp>

#include "chart_test_support.hpp"
#include "window_test.hpp"

namespace {

using namespace quorvane::widget::chart;

struct Msg {};

// Used by both the real window and the headless harness, so the two images being compared have the
// same dimensions; `pointer` is shared for the same reason.
const ui::Size window_size{1000.0F, 600.0F};
const ui::Point pointer{500.0F, 200.0F};

// Each call builds a separate, identically filled cell, so hovering in the real window cannot leak
// into the state of the headless rendering.
std::shared_ptr<ChartCell> scene_cell() {
    auto cell = std::make_shared<ChartCell>();
    quorvane::widget::chart::testing::fill_scene(*cell->state.borrow_mut(), 1024, 12);
    return cell;
}

ui::Element chart_view(const std::shared_ptr<ChartCell>& cell) {
    return Chart<Msg>::create(cell, chart_test::Toolbar(ResetView{}),
                              [](ChartOptions) { return Msg{}; });
}

class Script final : public window_test::ScriptedWindow {
  public:
    // The phases only move forward, one step at most per tick.
    enum class Phase { Opening, Hovering, Shooting, Done };

    Script()
        : ScriptedWindow({"chart_window_test", "Chart", window_test::fixed_window(window_size)}) {}

    std::shared_ptr<ChartCell> cell = scene_cell();
    Phase phase = Phase::Opening;

    ui::Task on_tick() override {
        const auto sdl = this->sdl();
        switch (phase) {
            case Phase::Opening:
                // Until the handle is there the phase stays Opening, and the next tick tries
                // again.
                if (sdl) {
                    window_test::push_motion(*sdl, pointer);
                    phase = Phase::Hovering;
                    frames = 0;
                }
                break;
            case Phase::Hovering:
                // The hover must have reached the chart's state and three frames must have passed
                // since the phase began; either one alone keeps the script waiting.
                if (cell->state.borrow()->hover.over_plot && frames >= 3) {
                    phase = Phase::Shooting;
                    frames = 0;
                } else if (ticks % 20 == 0 && sdl) {
                    // Repeats the motion on every 20th tick while the condition above does not
                    // hold, so one lost event cannot stall the script.
                    window_test::push_motion(*sdl, pointer);
                }
                break;
            case Phase::Shooting:
                if (frames >= 2) {
                    // Set before the task is returned, so a later tick falls into Done and takes
                    // no second screenshot.
                    phase = Phase::Done;
                    return shoot_and_close();
                }
                break;
            case Phase::Done:
                break;
        }
        return {};
    }
    ui::Element view(ui::window::Id) override { return chart_view(cell); }
    ui::Theme theme(ui::window::Id) override { return ui::Theme::dark(); }
};

TEST(ChartWindow, EightTracesPhaseLegendAndReadoutMatchTheHeadlessRendering) {
    WINDOW_TEST_NEEDS_DISPLAY();
    Script script;
    const auto result = ui::runtime::run(script, ui::runtime::default_settings());
    ASSERT_TRUE(result.has_value()) << ui::runtime::error_text(result.error());
    // A run can end without error and still have no picture, so this is checked before the
    // comparison.
    ASSERT_TRUE(script.screenshot_taken);

    const auto cell = scene_cell();
    ui::testing::Harness headless(window_size, [&] { return chart_view(cell); });
    headless.move_cursor(pointer);
    const auto expected = headless.render(ui::Theme::dark());
    // Guards the comparison below: two images that both lacked the hover labels would still match.
    EXPECT_EQ((*cell->hover_labels.borrow())->size(), 3U);
    EXPECT_TRUE(window_test::matches_rendering(script.screenshot, expected, "chart_window"));
}

}  // namespace
