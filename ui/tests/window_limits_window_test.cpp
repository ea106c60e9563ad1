// What the window system refuses or cannot hold, through the real runtime under a display: a
// later window that cannot be made is reported to the program, which goes on (and may ask
// again); a minimum size larger than the screen is held at the screen's usable area.

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <SDL.h>
#include <gtest/gtest.h>

#include <ui/runtime/application.hpp>
#include <ui/runtime/platform.hpp>

#include "tests/support/widgets.hpp"

namespace ui {
namespace {

using namespace std::chrono_literals;

struct Tick {};
struct Refused {
    window::Id id;
    std::string reason;
};

void refuse_visual() {
    SDL_SetHintWithPriority(SDL_HINT_VIDEO_X11_WINDOW_VISUALID, "0x7ffffff0", SDL_HINT_OVERRIDE);
}

bool has_display() {
    return std::getenv("DISPLAY") != nullptr;
}

window::Settings small_window() {
    window::Settings s;
    s.size = {200, 120};
    s.position = window::Position::specific({0, 0});
    return s;
}

// Opens a main window, then the windows of `later` one after another: each is made, or refused
// and reported, before the next. The last that opens ends the run by closing everything.
class Later final : public runtime::Program {
  public:
    struct Ask {
        window::Settings settings;
        bool refused_visual = false;  // asks X11 for a visual it has not: no window can be made
    };
    explicit Later(std::vector<Ask> asks) : asks_(std::move(asks)) {}

    window::Id main = window::Id::unique();
    std::vector<std::optional<window::Id>> asked;  // per ask: its id
    std::vector<bool> opened;
    std::vector<Refused> refused;
    bool main_open_at_end = false;
    int ticks = 0;

    Task boot() override {
        auto [id, open] = window::open(small_window());
        main = id;
        return std::move(open);
    }
    Task update(Message m) override {
        if (auto* r = m.get_if<Refused>()) {
            refused.push_back(*r);
            answered_ = true;
            return {};
        }
        if (!m.holds<Tick>()) {
            return {};
        }
        if (++ticks > 600) {
            ADD_FAILURE() << "stalled at ask " << asked.size();
            return ui::exit();
        }
        if (!runtime::platform_window_id(main)) {
            return {};
        }
        if (!asked.empty() && !answered_ && runtime::platform_window_id(*asked.back())) {
            answered_ = true;
            opened.back() = true;
        }
        if (!asked.empty() && !answered_) {
            return {};
        }
        SDL_ResetHint(SDL_HINT_VIDEO_X11_WINDOW_VISUALID);
        if (asked.size() == asks_.size()) {
            main_open_at_end = runtime::platform_window_id(main).has_value();
            return ui::exit();
        }
        const Ask& next = asks_[asked.size()];
        if (next.refused_visual) {
            refuse_visual();
        }
        auto [id, open] = window::open(next.settings);
        asked.emplace_back(id);
        opened.push_back(false);
        answered_ = false;
        return std::move(open);
    }
    Element view(window::Id) override { return test::Label("window"); }
    std::string title(window::Id) override { return "Limits"; }
    Subscription subscription() override {
        std::vector<Subscription> subs;
        subs.push_back(Subscription::every(20ms, [](Instant) { return Message::make(Tick{}); }));
        subs.push_back(Subscription::window_events(
            [](window::Id id, const window::Event& e) -> std::optional<Message> {
                if (const auto* f = std::get_if<window::OpenFailed>(&e)) {
                    return Message::make(Refused{id, f->reason});
                }
                return std::nullopt;
            }));
        return Subscription::batch(std::move(subs));
    }

  private:
    std::vector<Ask> asks_;
    bool answered_ = true;
};

TEST(WindowLimits, ALaterWindowThatCannotBeMadeIsReportedAndTheRunGoesOn) {
    if (!has_display()) {
        GTEST_SKIP() << "no display (run under xvfb-run)";
    }
    window::Settings too_large = small_window();
    too_large.size = {20000, 20000};  // past what a window can be
    Later program({{small_window(), true}, {too_large}, {small_window()}});
    const auto result = runtime::run(program, runtime::default_settings());
    ASSERT_TRUE(result.has_value())
        << runtime::error_text(result.error()) << ": " << result.error().detail;
    EXPECT_TRUE(program.main_open_at_end);
    ASSERT_EQ(program.asked.size(), 3U);
    // No visual for it: refused, with the platform's reason, under the id it was asked with.
    ASSERT_GE(program.refused.size(), 1U);
    EXPECT_EQ(program.refused[0].id, *program.asked[0]);
    EXPECT_FALSE(program.refused[0].reason.empty());
    EXPECT_FALSE(program.opened[0]);
    // Too large: refused, or made smaller by the platform; either way the run went on.
    EXPECT_NE(program.opened[1], program.refused.size() == 2U);
    // A window asked for after the refusals opens.
    EXPECT_TRUE(program.opened[2]);
}

TEST(WindowLimits, TheFirstWindowThatCannotBeMadeEndsTheRun) {
    if (!has_display()) {
        GTEST_SKIP() << "no display (run under xvfb-run)";
    }
    struct Refusing final : runtime::Program {
        Task boot() override {
            window::Settings s = small_window();
            refuse_visual();
            return window::open(s).second;
        }
        Task update(Message) override { return {}; }
        Element view(window::Id) override { return test::Label("never"); }
        std::string title(window::Id) override { return "Never"; }
    } program;
    const auto result = runtime::run(program, runtime::default_settings());
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, runtime::Error::Kind::Window);
}

// A minimum larger than the screen: SDL would grow the window to it, past the screen's edges.
TEST(WindowLimits, AMinimumSizeIsHeldWithinTheUsableArea) {
    if (!has_display()) {
        GTEST_SKIP() << "no display (run under xvfb-run)";
    }
    struct Minimum final : runtime::Program {
        window::Id id = window::Id::unique();
        std::optional<std::pair<int, int>> minimum;
        std::optional<SDL_Rect> usable;
        int ticks = 0;
        Task boot() override {
            window::Settings s = small_window();
            s.size = {400, 300};
            s.min_size = Size{10000, 300};
            auto [i, open] = window::open(s);
            id = i;
            return std::move(open);
        }
        Task update(Message m) override {
            if (!m.holds<Tick>()) {
                return {};
            }
            const auto sdl = runtime::platform_window_id(id);
            if (sdl) {
                SDL_Window* w = SDL_GetWindowFromID(*sdl);
                int mw = 0;
                int mh = 0;
                SDL_GetWindowMinimumSize(w, &mw, &mh);
                minimum = std::pair{mw, mh};
                SDL_Rect r{};
                if (SDL_GetDisplayUsableBounds(SDL_GetWindowDisplayIndex(w), &r) == 0) {
                    usable = r;
                }
                return ui::exit();
            }
            return ++ticks > 300 ? ui::exit() : Task{};
        }
        Element view(window::Id) override { return test::Label("minimum"); }
        std::string title(window::Id) override { return "Minimum"; }
        Subscription subscription() override {
            return Subscription::every(20ms, [](Instant) { return Message::make(Tick{}); });
        }
    } program;
    const auto result = runtime::run(program, runtime::default_settings());
    ASSERT_TRUE(result.has_value()) << runtime::error_text(result.error());
    ASSERT_TRUE(program.minimum && program.usable);
    EXPECT_EQ(program.minimum->first, program.usable->w);
    EXPECT_EQ(program.minimum->second, 300);
}

}  // namespace
}  // namespace ui
