// Runs the real runtime under a display (Xvfb in `make test`): a toast expires on time with
// nothing but the widgets' own timed redraws driving the loop, and another is dismissed by a
// click on its close mark through synthetic SDL input. A toast that appears with no input at
// all (a task's reply shows it) is drawn frame after frame through its timer and once more
// when it has gone.

#include <cstdlib>

#include <SDL.h>
#include <gtest/gtest.h>

#include <gui_widget/toast.hpp>
#include <ui/runtime/application.hpp>
#include <ui/runtime/platform.hpp>
#include <ui/testing/harness.hpp>
#include <ui/widget/space.hpp>

#include "window_test.hpp"

namespace gui_widget {
namespace {

using namespace std::chrono_literals;

const ui::Size window_size{400, 300};

struct Dismiss {
    ToastId id;
};
struct Watchdog {};

ui::Element view(const std::vector<Toast>& toasts) {
    return ToastStack(ui::widget::Space(ui::Length::fill(), ui::Length::fill()), toasts,
                      [](ToastId id) { return Dismiss{id}; });
}

using window_test::push_click;

class Script final : public ui::runtime::Program {
  public:
    std::vector<Toast> toasts;
    ToastId expiring;
    ToastId clicked;
    ui::Point close_mark;  // of the remaining toast, from the headless layout
    std::optional<ui::window::Id> window;
    ui::Instant started = ui::Clock::now();
    std::optional<Duration> expired_after;
    std::optional<Duration> clicked_after;

    ui::Task boot() override {
        started = ui::Clock::now();
        ui::window::Settings s;
        s.size = window_size;
        s.position = ui::window::Position::specific({0, 0});
        s.resizable = false;
        auto [id, open] = ui::window::open(s, [](ui::window::Id) { return ui::Message::make(0); });
        window = id;
        return std::move(open);
    }

    ui::Task update(ui::Message m) override {
        if (m.holds<Watchdog>()) {
            ADD_FAILURE() << "the toasts were never dismissed";
            return ui::exit();
        }
        const auto* d = m.get_if<Dismiss>();
        if (d == nullptr) {
            return {};
        }
        const Duration elapsed = ui::Clock::now() - started;
        std::erase_if(toasts, [&](const Toast& t) { return t.id == d->id; });
        if (d->id == expiring) {
            expired_after = elapsed;
            // The other toast now rests alone in the lowest place: click its close mark.
            if (const auto sdl = ui::runtime::platform_window_id(*window)) {
                push_click(*sdl, close_mark);
            }
        } else if (d->id == clicked) {
            clicked_after = elapsed;
        }
        if (toasts.empty()) {
            return ui::window::close(*window);
        }
        return {};
    }

    ui::Element view(ui::window::Id) override { return gui_widget::view(toasts); }
    std::string title(ui::window::Id) override { return "Toasts"; }
    ui::Subscription subscription() override {
        return ui::Subscription::every(watchdog, [this](ui::Instant at) {
            return at - started > watchdog - 1s ? ui::Message::make(Watchdog{})
                                                : ui::Message::make(0);
        });
    }
    // Long enough for a loaded machine; the test's bounds stay well below it.
    static constexpr Duration watchdog = 30s;
};

TEST(ToastWindow, ExpiresOnTimeAndClosesOnAClick) {
    if (std::getenv("DISPLAY") == nullptr) {
        GTEST_SKIP() << "no display (run under xvfb-run)";
    }
    Script script;
    Toast expiring = Toast::make("Demo Pellow created");
    expiring.duration = 1500ms;
    // Longer than the watchdog: only the click can dismiss it.
    Toast clicked = Toast::make("New FIR filter imported and applied");
    clicked.duration = 60s;
    script.expiring = expiring.id;
    script.clicked = clicked.id;
    script.toasts = {expiring, clicked};
    {
        // Where the remaining toast's close mark lies once it rests alone at the bottom.
        std::vector<Toast> alone{clicked};
        ui::testing::Harness headless(window_size, [&] { return view(alone); });
        headless.redraw(ui::Clock::now() + 3s);
        (void)headless.mouse_interaction();
        const ui::Tree& node = headless.ui().tree().children.at(1);
        const auto n = ui::layout::Node(node.bounds.size()).moved_to(node.bounds.position());
        script.close_mark = toast_part_offset(ui::Layout(n), node).center();
    }
    const auto result = ui::runtime::run(script, ui::runtime::default_settings());
    ASSERT_TRUE(result.has_value()) << ui::runtime::error_text(result.error());

    ASSERT_TRUE(script.expired_after.has_value());
    EXPECT_GE(*script.expired_after, 1500ms);
    // Driven by the toast's own timed redraw, not by the watchdog's tick (a loop that nothing
    // wakes would see it expire only then); the margin is for a loaded machine.
    EXPECT_LT(*script.expired_after, 10s);
    ASSERT_TRUE(script.clicked_after.has_value());  // by the click: its own time is a minute
    EXPECT_TRUE(script.toasts.empty());
}

// Shows one toast as soon as the window has presented its first frame, from no input: the
// frames subscription is the only source of messages. Frames are stamped with the time since
// the toast appeared.
class Untouched final : public ui::runtime::Program {
  public:
    static constexpr Duration toast_time = 4s;
    std::vector<Toast> toasts;
    std::optional<ui::window::Id> window;
    std::uint64_t version = 0;
    std::optional<ui::Instant> shown_at;
    std::optional<Duration> dismissed_after;
    std::vector<Duration> frames;  // presented after the toast appeared
    int frames_after_dismissal = 0;
    bool timed_out = false;

    ui::Task boot() override {
        ui::window::Settings s;
        s.size = window_size;
        s.position = ui::window::Position::specific({0, 0});
        s.resizable = false;
        auto [id, open] = ui::window::open(s);
        window = id;
        return std::move(open);
    }

    ui::Task update(ui::Message m) override {
        if (const auto* f = m.get_if<ui::Instant>()) {
            return presented(*f);
        }
        if (const auto* d = m.get_if<Dismiss>()) {
            std::erase_if(toasts, [&](const Toast& t) { return t.id == d->id; });
            ++version;
            if (shown_at) {
                dismissed_after = ui::Clock::now() - *shown_at;
            }
        }
        return {};
    }

    ui::Element view(ui::window::Id) override { return gui_widget::view(toasts); }
    // Frames come only from the view's changes and the widgets' own redraw requests.
    std::optional<std::uint64_t> view_version(ui::window::Id) override { return version; }
    std::string title(ui::window::Id) override { return "Toast"; }
    ui::Subscription subscription() override {
        return ui::Subscription::window_events(
            [](ui::window::Id, const ui::window::Event& e) -> std::optional<ui::Message> {
                if (const auto* f = std::get_if<ui::window::FramePresented>(&e)) {
                    return ui::Message::make(f->at);
                }
                return std::nullopt;
            });
    }

  private:
    ui::Task presented(ui::Instant at) {
        if (!shown_at) {
            Toast t = Toast::make("EQ filters imported");
            t.duration = toast_time;
            toasts.push_back(std::move(t));
            ++version;
            shown_at = ui::Clock::now();
            return {};
        }
        if (dismissed_after) {
            ++frames_after_dismissal;
            return ui::window::close(*window);
        }
        frames.push_back(at - *shown_at);
        if (at - *shown_at > 30s) {
            timed_out = true;
            return ui::window::close(*window);
        }
        return {};
    }
};

TEST(ToastWindow, PresentsFramesThroughItsTimerAndItsExpiryWithNoInput) {
    if (std::getenv("DISPLAY") == nullptr) {
        GTEST_SKIP() << "no display (run under xvfb-run)";
    }
    Untouched program;
    const auto result = ui::runtime::run(program, ui::runtime::default_settings());
    ASSERT_TRUE(result.has_value()) << ui::runtime::error_text(result.error());
    ASSERT_FALSE(program.timed_out) << "the toast never went";
    ASSERT_TRUE(program.dismissed_after.has_value());
    EXPECT_GE(*program.dismissed_after, Untouched::toast_time);
    // The window is drawn while the toast slides in, while only its bar grows (the second and
    // third second of its time) and while it slides out, and once more without it.
    const auto between = [&](Duration from, Duration to) {
        return std::ranges::count_if(program.frames,
                                     [&](Duration d) { return d >= from && d < to; });
    };
    EXPECT_GE(between(0s, 1s), 2) << "sliding in";
    EXPECT_GE(between(1500ms, 2500ms), 2) << "the bar growing";
    EXPECT_GE(between(3s, Untouched::toast_time), 2) << "sliding out";
    EXPECT_EQ(program.frames_after_dismissal, 1);
}

}  // namespace
}  // namespace gui_widget
