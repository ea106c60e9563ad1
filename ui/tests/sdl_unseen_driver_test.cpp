// The runtime on a video driver that draws nowhere (offscreen here, which needs no display): it
// refuses to run there unless SDL_VIDEODRIVER names the driver, so that a start that lost its
// display ends with the no-display error instead of running unseen.

#include <cstdlib>
#include <optional>
#include <string>

#include <SDL.h>
#include <gtest/gtest.h>

#include <ui/runtime/application.hpp>

#include "tests/support/widgets.hpp"

namespace ui {
namespace {

struct Presented {};

struct OneFrame final : runtime::Program {
    bool booted = false;
    Task boot() override {
        booted = true;
        window::Settings s;
        s.size = {120, 80};
        return window::open(s).second;
    }
    Task update(Message m) override { return m.holds<Presented>() ? exit() : Task{}; }
    Element view(window::Id) override { return test::Label("unseen"); }
    std::string title(window::Id) override { return "Unseen"; }
    // Its first frame ends the run.
    Subscription subscription() override {
        return Subscription::window_events(
            [](window::Id, const window::Event& e) -> std::optional<Message> {
                if (std::holds_alternative<window::FramePresented>(e)) {
                    return Message::make(Presented{});
                }
                return std::nullopt;
            });
    }
};

class UnseenDriver : public ::testing::Test {
  protected:
    void SetUp() override {
        if (const char* named = std::getenv("SDL_VIDEODRIVER")) {
            named_ = named;
        }
    }
    void TearDown() override {
        SDL_ResetHint(SDL_HINT_VIDEODRIVER);
        if (named_) {
            ::setenv("SDL_VIDEODRIVER", named_->c_str(), 1);
        } else {
            ::unsetenv("SDL_VIDEODRIVER");
        }
    }
    std::optional<std::string> named_;
};

// SDL reaches the driver without SDL_VIDEODRIVER naming it (here a hint set in the process, as
// SDL's own fallback would land there): the run ends at once, before the program's boot.
TEST_F(UnseenDriver, NotNamedTheRunEndsWithTheNoDisplayError) {
    ::unsetenv("SDL_VIDEODRIVER");
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
    OneFrame program;
    const auto result = runtime::run(program, runtime::default_settings());
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, runtime::Error::Kind::Display);
    EXPECT_EQ(runtime::error_text(result.error()), "no display to show windows on");
    EXPECT_NE(result.error().detail.find("no display to show windows on"), std::string::npos)
        << result.error().detail;
    EXPECT_FALSE(program.booted);
}

// Named by SDL_VIDEODRIVER, the same driver is the one the user asked for: the program runs.
TEST_F(UnseenDriver, NamedTheProgramRuns) {
    ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
    OneFrame program;
    const auto result = runtime::run(program, runtime::default_settings());
    EXPECT_TRUE(result.has_value()) << (result ? "" : result.error().detail);
    EXPECT_TRUE(program.booted);
}

}  // namespace
}  // namespace ui
