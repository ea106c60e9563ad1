// The main window in a real window (Xvfb in `make test`): an eight-output demo unit with its slot
// tabs, settings, strips, menu bar, device selector and master volume, screenshot compared with
// the headless rendering of the same state.
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include <quorvane/app/application.hpp>
#include <quorvane/main_window.hpp>
#include <ui/runtime/application.hpp>
#include <ui/testing/harness.hpp>

#include "tests/main_window_views_fixture.hpp"
#include "tests/support/window_test.hpp"

namespace {

using window_test::Frame;
using window_test::Tick;

// Shared by the real window and the headless harness, so both images are drawn at the same size
// and can be compared.
const ui::Size window_size{1600.0F, 1000.0F};

// Frames and ticks drive the script: boot opens the window, update counts both, and the first tick
// after the third frame takes the screenshot and closes the window.
class Script final : public ui::runtime::Program {
  public:
    quorvane::AppState state = main_window_fixture::demo_state();
    std::optional<ui::window::Id> main;
    int frames = 0;
    int ticks = 0;
    std::string screenshot = window_test::temp_png("main_window_window_test");
    bool screenshot_taken = false;

    ui::Task boot() override {
        auto [id, open] =
            ui::window::open(window_test::fixed_window(window_size),
                             [](ui::window::Id) { return ui::Message::make(Tick{}); });
        main = id;
        // The state needs the id as well, because view and theme pass the runtime's window id on
        // to it.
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
        // Tick 401 gives up. ADD_FAILURE only records the failure, so the exit task is what ends
        // the run.
        if (++ticks > 400) {
            ADD_FAILURE() << "the main window script stalled";
            return ui::exit();
        }
        if (frames >= 3 && !screenshot_taken) {
            // A failed capture leaves the flag false but the window is closed all the same; the
            // test's assertion after the run then reports it.
            screenshot_taken = window_test::screenshot(*main, screenshot);
            return ui::window::close(*main);
        }
        return {};
    }
    ui::Element view(ui::window::Id window) override { return state.view(window); }
    std::string title(ui::window::Id) override { return "Quorvane"; }
    ui::Theme theme(ui::window::Id window) override { return state.theme(window); }
    ui::Subscription subscription() override { return window_test::ticks_and_frames(); }
};

TEST(MainWindowWindow, DemoOstrelMatchesTheHeadlessRendering) {
    WINDOW_TEST_NEEDS_DISPLAY();
    Script script;
    const auto result = ui::runtime::run(script, quorvane::application_fonts());
    ASSERT_TRUE(result.has_value()) << ui::runtime::error_text(result.error());
    ASSERT_TRUE(script.screenshot_taken);

    // A fresh state rather than the script's, rendered through main_window_view directly, so no
    // window id is needed. The harness's lambda refers to it, so it must outlive the harness.
    const quorvane::AppState state = main_window_fixture::demo_state();
    ui::testing::Harness headless(window_size, [&] { return quorvane::main_window_view(state); });
    EXPECT_TRUE(window_test::matches_rendering(
        script.screenshot, headless.render(quorvane::app_theme()), "main_window"));
}

}  // namespace
