// The main window in a real window (Xvfb in `make test`): an eight-output demo unit with its slot
// tabs, settings, strips, menu bar, device selector and master volume, screenshot compared with
// the headless rendering of the same state.
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include <SDL.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <quorvane/app/application.hpp>
#include <quorvane/main_window.hpp>
#include <ui/render/software.hpp>
#include <ui/runtime/application.hpp>
#include <ui/runtime/platform.hpp>
#include <ui/testing/harness.hpp>

#include "tests/main_window_views_fixture.hpp"

namespace {

using namespace std::chrono_literals;

struct Tick {};
struct Frame {};

const ui::Size window_size{1600.0F, 1000.0F};

class Script final : public ui::runtime::Program {
  public:
    quorvane::AppState state = main_window_fixture::demo_state();
    std::optional<ui::window::Id> main;
    int frames = 0;
    int ticks = 0;
    std::string screenshot =
        (std::filesystem::temp_directory_path() / "main_window_window_test.png").string();
    bool screenshot_taken = false;

    ui::Task boot() override {
        ui::window::Settings s;
        s.size = window_size;
        s.position = ui::window::Position::specific({0, 0});
        s.resizable = false;
        auto [id, open] =
            ui::window::open(s, [](ui::window::Id) { return ui::Message::make(Tick{}); });
        main = id;
        state.main_window = id;
        return std::move(open);
    }
    ui::Task update(ui::Message m) override {
        if (m.holds<Frame>()) {
            ++frames;
            return {};
        }
        if (!m.holds<Tick>()) {
            return {};  // the view's own messages change nothing here
        }
        if (++ticks > 400) {
            ADD_FAILURE() << "the main window script stalled";
            return ui::exit();
        }
        if (frames >= 3 && !screenshot_taken) {
            const auto xid = ui::runtime::native_window_handle(*main);
            const std::string cmd =
                fmt::format("import -window {} png:{} 2>/dev/null", xid.value_or(0), screenshot);
            screenshot_taken = xid && *xid != 0 && std::system(cmd.c_str()) == 0;
            return ui::window::close(*main);
        }
        return {};
    }
    ui::Element view(ui::window::Id window) override { return state.view(window); }
    std::string title(ui::window::Id) override { return "Quorvane"; }
    ui::Theme theme(ui::window::Id window) override { return state.theme(window); }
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

TEST(MainWindowWindow, DemoOstrelMatchesTheHeadlessRendering) {
    if (std::getenv("DISPLAY") == nullptr) {
        GTEST_SKIP() << "no display (run under xvfb-run)";
    }
    Script script;
    const auto result = ui::runtime::run(script, quorvane::application_fonts());
    ASSERT_TRUE(result.has_value()) << ui::runtime::error_text(result.error());
    ASSERT_TRUE(script.screenshot_taken);
    const auto shot = ui::render::read_png(script.screenshot);
    ASSERT_TRUE(shot.has_value()) << shot.error();

    const quorvane::AppState state = main_window_fixture::demo_state();
    ui::testing::Harness headless(window_size, [&] { return quorvane::main_window_view(state); });
    const auto expected = headless.render(quorvane::app_theme());
    (void)ui::render::write_png(
        expected, (std::filesystem::temp_directory_path() / "main_window_expected.png").string());
    ASSERT_EQ(shot->width, expected.width);
    ASSERT_EQ(shot->height, expected.height);
    const auto diff = ui::testing::compare(*shot, expected, 8);
    EXPECT_LE(diff.differing_pixels, expected.width * expected.height / 200)
        << "max channel difference " << diff.max_channel;
}

}  // namespace
