// The chart in a real window (Xvfb in `make test`): eight traces with phase, the legend and the
// hover readout, screenshot compared with the headless rendering of the same state.
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <SDL.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <quorvane/widget/chart/chart.hpp>
#include <quorvane/widget/chart/testing/scene.hpp>
#include <ui/render/software.hpp>
#include <ui/runtime/application.hpp>
#include <ui/runtime/platform.hpp>
#include <ui/testing/harness.hpp>

#include "tests/chart_test_support.hpp"

namespace {

using namespace std::chrono_literals;
using namespace quorvane::widget::chart;

// Drives a small chart program through one live window, then draws the same scene headless and
// compares the two images. Script is a state machine: a 30 ms timer sends Tick and a presented
// frame sends Frame, and both meet in update, where ticks advance the phase and frames are only
// counted. The window and the harness share chart_view, window_size and pointer, but each gets a
// cell of its own from scene_cell. The picture crosses over as a PNG file, read only after the run
// has returned and screenshot_taken holds.
struct Msg {};
struct Tick {};
struct Frame {};

const ui::Size window_size{1000.0F, 600.0F};
const ui::Point pointer{500.0F, 200.0F};

std::shared_ptr<ChartCell> scene_cell() {
    auto cell = std::make_shared<ChartCell>();
    quorvane::widget::chart::testing::fill_scene(*cell->state.borrow_mut(), 1024, 12);
    return cell;
}

ui::Element chart_view(const std::shared_ptr<ChartCell>& cell) {
    // A Msg from the chart falls through Script::update unanswered, as only Tick and Frame are
    // handled there.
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
    std::string screenshot =
        (std::filesystem::temp_directory_path() / "chart_window_test.png").string();
    bool screenshot_taken = false;

    ui::Task boot() override {
        ui::window::Settings s;
        s.size = window_size;
        s.position = ui::window::Position::specific({0, 0});
        // The screenshot must come out exactly as large as the headless rendering, or the test
        // stops before comparing pixels.
        s.resizable = false;
        auto [id, open] =
            ui::window::open(s, [](ui::window::Id) { return ui::Message::make(Tick{}); });
        main = id;
        // A structured binding is not moved implicitly on return, hence the explicit std::move.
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
        // The ceiling spans all phases: 400 ticks at 30 ms are about 12 s, after which the test
        // fails instead of hanging.
        if (++ticks > 400) {
            ADD_FAILURE() << "the chart window script stalled";
            return ui::exit();
        }
        const auto sdl = ui::runtime::platform_window_id(*main);
        switch (phase) {
            case Phase::Opening:
                if (sdl) {
                    SDL_WarpMouseInWindow(SDL_GetWindowFromID(*sdl), static_cast<int>(pointer.x),
                                          static_cast<int>(pointer.y));
                    phase = Phase::Hovering;
                    // Counting restarts with each phase, so frames presented before the pointer
                    // was moved do not satisfy the next wait.
                    frames = 0;
                }
                break;
            case Phase::Hovering:
                // The hover state alone is not enough: three frames must also have been presented
                // since the first warp.
                if (cell->state.borrow()->hover.over_plot && frames >= 3) {
                    phase = Phase::Shooting;
                    frames = 0;
                } else if (ticks % 20 == 0 && sdl) {
                    // The warp is repeated every 20 ticks, about 600 ms, in case the first one did
                    // not lead to a hover.
                    SDL_WarpMouseInWindow(SDL_GetWindowFromID(*sdl), static_cast<int>(pointer.x),
                                          static_cast<int>(pointer.y));
                }
                break;
            case Phase::Shooting:
                if (frames >= 2) {
                    const auto xid = ui::runtime::native_window_handle(*main);
                    // The command is built even without a window handle, with 0 in its place; the
                    // check below then keeps it from running.
                    const std::string cmd = fmt::format("import -window {} png:{} 2>/dev/null",
                                                        xid.value_or(0), screenshot);
                    // The path is the same on every run, so this flag, not the file's existence,
                    // tells that the picture belongs to this run.
                    screenshot_taken = xid && *xid != 0 && std::system(cmd.c_str()) == 0;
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
    ui::Subscription subscription() override {
        std::vector<ui::Subscription> subs;
        subs.push_back(
            ui::Subscription::every(30ms, [](ui::Instant) { return ui::Message::make(Tick{}); }));
        subs.push_back(ui::Subscription::window_events(
            [](ui::window::Id, const ui::window::Event& e) -> std::optional<ui::Message> {
                if (std::holds_alternative<ui::window::FramePresented>(e)) {
                    return ui::Message::make(Frame{});
                }
                return std::nullopt;
            }));
        return ui::Subscription::batch(std::move(subs));
    }
};

TEST(ChartWindow, EightTracesPhaseLegendAndReadoutMatchTheHeadlessRendering) {
    if (std::getenv("DISPLAY") == nullptr) {
        GTEST_SKIP() << "no display (run under xvfb-run)";
    }
    Script script;
    const auto result = ui::runtime::run(script, ui::runtime::default_settings());
    ASSERT_TRUE(result.has_value()) << ui::runtime::error_text(result.error());
    ASSERT_TRUE(script.screenshot_taken);
    const auto shot = ui::render::read_png(script.screenshot);
    ASSERT_TRUE(shot.has_value()) << shot.error();

    // A fresh cell keeps the hover state left by the window out of the expected picture; the
    // cursor move below has to produce it again.
    const auto cell = scene_cell();
    ui::testing::Harness headless(window_size, [&] { return chart_view(cell); });
    headless.move_cursor(pointer);
    const auto expected = headless.render(ui::Theme::dark());
    (void)ui::render::write_png(
        expected, (std::filesystem::temp_directory_path() / "chart_window_expected.png").string());
    EXPECT_EQ((*cell->hover_labels.borrow())->size(), 3U);
    ASSERT_EQ(shot->width, expected.width);
    ASSERT_EQ(shot->height, expected.height);
    const auto diff = ui::testing::compare(*shot, expected, 8);
    // Half a percent of the pixels may differ: 1000 by 600 gives 600000 / 200 = 3000.
    EXPECT_LE(diff.differing_pixels, expected.width * expected.height / 200)
        << "max channel difference " << diff.max_channel;
}

}  // namespace
