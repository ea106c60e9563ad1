#pragma once
// What the window tests share: a fixed window at the screen's corner, a tick and a frame message
// from the runtime, SDL input pushed into a window, screenshots through ImageMagick's `import`,
// and the comparison of a screenshot with the headless rendering of the same state.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include <ui/image.hpp>
#include <ui/runtime/application.hpp>
#include <ui/subscription.hpp>
#include <ui/task.hpp>
#include <ui/window.hpp>

namespace window_test {

// The test's own clock for scripts: polled, never slept on.
struct Tick {};
// A frame the runtime presented in `window`.
struct Frame {
    ui::window::Id window;
};

// Window tests need an X display (xvfb-run in `make test`).
[[nodiscard]] bool has_display();
#define WINDOW_TEST_NEEDS_DISPLAY()                            \
    do {                                                       \
        if (!window_test::has_display()) {                     \
            GTEST_SKIP() << "no display (run under xvfb-run)"; \
        }                                                      \
    } while (false)

// A window of exactly `size` at `position`, not resizable, so screenshots compare pixel for pixel.
[[nodiscard]] ui::window::Settings fixed_window(ui::Size size, ui::Point position = {0.0F, 0.0F});

// `Tick` every `period` and a `Frame` for each presented frame.
[[nodiscard]] ui::Subscription ticks_and_frames(
    std::chrono::milliseconds period = std::chrono::milliseconds(30));
// Only the `Frame` messages.
[[nodiscard]] ui::Subscription frames();

// The SDL window id of an open window (the `windowID` of SDL events).
[[nodiscard]] std::optional<std::uint32_t> sdl_window(ui::window::Id window);

// Real input, queued through SDL_PushEvent and read by the runtime as the platform's own.
void push_motion(std::uint32_t sdl_window, ui::Point p);
void push_click(std::uint32_t sdl_window, ui::Point p);  // move, press, release
// Press at `from`, move to `to` in `steps` moves, release there.
void push_drag(std::uint32_t sdl_window, ui::Point from, ui::Point to, int steps = 8);
// A wheel turned by `notches` with the pointer at `p` (positive: up, away from the user).
void push_wheel(std::uint32_t sdl_window, ui::Point p, int notches);
void push_key(std::uint32_t sdl_window, std::int32_t keycode, std::uint16_t modifiers = 0);
void push_text(std::uint32_t sdl_window, std::string_view text);  // typed, key by key
void push_close(std::uint32_t sdl_window);                        // the close button

// A file in the temporary folder.
[[nodiscard]] std::string temp_png(std::string_view name);
// The window's pixels as the X server shows them, written to `path`; false when it failed.
[[nodiscard]] bool screenshot(ui::window::Id window, const std::string& path);

// The screenshot at `shot_path` against `expected`: same size, and at most one pixel in 200
// differs by more than 8 in a channel. The expected image is written as `<name>_expected.png`
// in the temporary folder for a look when it fails.
[[nodiscard]] ::testing::AssertionResult matches_rendering(const std::string& shot_path,
                                                           const ui::image::Pixels& expected,
                                                           std::string_view name);

// The skeleton every scripted window test shares: one window opened at boot, the frames the
// runtime presents and the script's ticks counted, and a script that stalls failed and ended
// after `tick_limit` ticks. A test writes its steps in `on_tick`, its view, and takes the view's
// own messages in `on_message`.
class ScriptedWindow : public ui::runtime::Program {
  public:
    struct Options {
        std::string name;  // the script's name in its stall failure and its screenshot's file
        std::string title;
        ui::window::Settings window;
        int tick_limit = 400;
    };
    explicit ScriptedWindow(Options options);

    ui::Task boot() override;
    ui::Task update(ui::Message m) final;
    std::string title(ui::window::Id) override { return options_.title; }
    ui::Subscription subscription() override { return ticks_and_frames(); }

    std::optional<ui::window::Id> main;
    int frames = 0;
    int ticks = 0;
    std::string screenshot;
    bool screenshot_taken = false;

  protected:
    // The window's id, as soon as it is asked for (before its first frame).
    virtual void opened(ui::window::Id) {}
    virtual void on_frame() {}
    // One tick of the script; the stall check has passed.
    virtual ui::Task on_tick() = 0;
    // Any message that is neither a tick nor a frame: the view's own, a task's reply.
    virtual ui::Task on_message(ui::Message&) { return {}; }

    // The SDL id of the main window once it is open.
    [[nodiscard]] std::optional<std::uint32_t> sdl() const;
    // A screenshot of the main window (`screenshot_taken` says whether it worked), then its close.
    ui::Task shoot_and_close();

  private:
    Options options_;
};

}  // namespace window_test
