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
using window_test::Frame;
using window_test::Tick;

struct Msg {};

const ui::Size window_size{1000.0F, 600.0F};
const ui::Point pointer{500.0F, 200.0F};

std::shared_ptr<ChartCell> scene_cell() {
    auto cell = std::make_shared<ChartCell>();
    quorvane::widget::chart::testing::fill_scene(*cell->state.borrow_mut(), 1024, 12);
    return cell;
}

ui::Element chart_view(const std::shared_ptr<ChartCell>& cell) {
    return Chart<Msg>::create(cell, chart_test::Toolbar(ResetView{}),
                              [](ChartOptions) { return Msg{}; });
}

class Script final : public ui::runtime::Program {
  public:
    enum class Phase { Opening, Hovering, Shooting, Done };

    std::shared_ptr<ChartCell> cell = scene_cell();
    std::optional<ui::window::Id> main;
    Phase phase = Phase::Opening;
    int frames = 0;
    int ticks = 0;
    std::string screenshot = window_test::temp_png("chart_window_test");
    bool screenshot_taken = false;

    ui::Task boot() override {
        auto [id, open] =
            ui::window::open(window_test::fixed_window(window_size),
                             [](ui::window::Id) { return ui::Message::make(Tick{}); });
        main = id;
        return std::move(open);
    }
    ui::Task update(ui::Message m) override {
        if (m.holds<Frame>()) {
            ++frames;
            return {};
        }
        if (!m.holds<Tick>()) {
            return {};
        }
        if (++ticks > 400) {
            ADD_FAILURE() << "the chart window script stalled";
            return ui::exit();
        }
        const auto sdl = window_test::sdl_window(*main);
        switch (phase) {
            case Phase::Opening:
                if (sdl) {
                    window_test::push_motion(*sdl, pointer);
                    phase = Phase::Hovering;
                    frames = 0;
                }
                break;
            case Phase::Hovering:
                if (cell->state.borrow()->hover.over_plot && frames >= 3) {
                    phase = Phase::Shooting;
                    frames = 0;
                } else if (ticks % 20 == 0 && sdl) {
                    window_test::push_motion(*sdl, pointer);
                }
                break;
            case Phase::Shooting:
                if (frames >= 2) {
                    screenshot_taken = window_test::screenshot(*main, screenshot);
                    phase = Phase::Done;
                    return ui::window::close(*main);
                }
                break;
            case Phase::Done:
                break;
        }
        return {};
    }
    ui::Element view(ui::window::Id) override { return chart_view(cell); }
    std::string title(ui::window::Id) override { return "Chart"; }
    ui::Theme theme(ui::window::Id) override { return ui::Theme::dark(); }
    ui::Subscription subscription() override { return window_test::ticks_and_frames(); }
};

TEST(ChartWindow, EightTracesPhaseLegendAndReadoutMatchTheHeadlessRendering) {
    WINDOW_TEST_NEEDS_DISPLAY();
    Script script;
    const auto result = ui::runtime::run(script, ui::runtime::default_settings());
    ASSERT_TRUE(result.has_value()) << ui::runtime::error_text(result.error());
    ASSERT_TRUE(script.screenshot_taken);

    const auto cell = scene_cell();
    ui::testing::Harness headless(window_size, [&] { return chart_view(cell); });
    headless.move_cursor(pointer);
    const auto expected = headless.render(ui::Theme::dark());
    EXPECT_EQ((*cell->hover_labels.borrow())->size(), 3U);
    EXPECT_TRUE(window_test::matches_rendering(script.screenshot, expected, "chart_window"));
}

}  // namespace
