// A hint in a real window, on an X server of the test's own with the pointer moved through
// XTEST: once the pointer rests on its widget, the hint shows when its delay is up, whether the
// window is otherwise still or animating beside it. Frames that find no overlay open stop
// looking for overlays, and a waiting hint must keep them looking until it opens.

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include <gui_widget/tooltip.hpp>
#include <ui/runtime/application.hpp>
#include <ui/runtime/platform.hpp>
#include <ui/widget.hpp>
#include <ui/widget/container.hpp>
#include <ui/widget/flex.hpp>
#include <ui/widget/space.hpp>

#include "x_desktop.hpp"

namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t hint_rgb = 0xFF0000;
constexpr auto hint_delay = 400ms;
// The hinted box lies at (20, 20), 100 x 60; its hint, 70 x 24 with padding and gap, below it.
constexpr int hint_x = 70;
constexpr int hint_y = 96;

struct Tick {};

// Asks for a frame at every frame, as a falling meter does, and keeps its events to itself no
// more than a meter does: each of its frames finds no overlay open and changes nothing else.
class Ticking final : public ui::Widget {
  public:
    [[nodiscard]] ui::Sizing size() const override {
        return {ui::Length::fixed(40.0f), ui::Length::fixed(40.0f)};
    }
    ui::layout::Node layout(ui::Tree&, const ui::Renderer&, const ui::Limits&) override {
        return ui::layout::Node(ui::Size{40.0f, 40.0f});
    }
    void draw(const ui::Tree&, ui::Renderer&, const ui::Theme&, const ui::Style&, ui::Layout,
              ui::Cursor, const ui::Rectangle&) const override {}
    void update(ui::Tree&, const ui::Event& event, ui::Layout, ui::Cursor, const ui::Renderer&,
                ui::Shell& shell, const ui::Rectangle&) override {
        if (const auto* redraw = ui::event_as<ui::window::RedrawRequested>(event)) {
            shell.request_redraw_at(redraw->now + 16ms);
            ++frames;
        }
    }
    static inline int frames = 0;
};

class HintWindow final : public ui::runtime::Program {
  public:
    HintWindow(desktop_test::XInput& input, bool animating)
        : input_(input), animating_(animating) {}

    std::optional<std::uint32_t> before;  // at the hint's place, before the pointer came
    std::optional<std::uint32_t> after;   // once it showed the hint, or 10 s after the delay
    int frames_while_waiting = 0;         // the animating widget's
    bool timed_out = false;

    ui::Task boot() override {
        ui::window::Settings s;
        s.size = {240, 160};
        s.position = ui::window::Position::specific({0, 0});
        auto [opened, task] = ui::window::open(s);
        window_ = opened;
        return std::move(task);
    }

    ui::Task update(ui::Message m) override {
        if (!m.holds<Tick>()) {
            return {};
        }
        const auto now = std::chrono::steady_clock::now();
        if (now - started_ > 60s) {
            timed_out = true;
            return ui::exit();
        }
        const auto shown = input_.find_window("Hint");
        if (!shown || ui::runtime::frames_presented(window_).value_or(0) == 0) {
            return {};
        }
        if (!moved_at_) {
            const auto origin = input_.origin(*shown);
            before = input_.pixel(*shown, hint_x, hint_y);
            if (!origin || !before) {
                return {};
            }
            input_.move(origin->first + 60, origin->second + 50);
            moved_at_ = now;
            frames_at_move_ = Ticking::frames;
        } else {
            // Waited for rather than timed: a loaded machine may draw the hint's frame late.
            after = input_.pixel(*shown, hint_x, hint_y);
            if (after == hint_rgb || now - *moved_at_ >= hint_delay + 10s) {
                frames_while_waiting = Ticking::frames - frames_at_move_;
                return ui::exit();
            }
        }
        return {};
    }

    ui::Element view(ui::window::Id) override {
        auto hinted = gui_widget::Tooltip(
                          ui::widget::Space(ui::Length::fixed(100.0f), ui::Length::fixed(60.0f)),
                          ui::widget::Space(ui::Length::fixed(60.0f), ui::Length::fixed(14.0f)),
                          gui_widget::TooltipPosition::Bottom)
                          .delay(hint_delay)
                          .gap(4.0f)
                          .padding(5.0f)
                          .style([](const ui::Theme&) {
                              gui_widget::TooltipStyle s;
                              s.background = ui::Background{ui::Color::rgb(1.0f, 0.0f, 0.0f)};
                              return s;
                          });
        std::vector<ui::Element> parts;
        parts.emplace_back(std::move(hinted));
        if (animating_) {
            // Its frames go on all the while, each one finding no overlay open.
            parts.emplace_back(Ticking());
        }
        return ui::widget::Container(ui::widget::row(std::move(parts)))
            .padding(ui::Padding{20.0f, 0.0f, 0.0f, 20.0f});
    }
    // The view never changes: the test's ticks must not rebuild it, which would look for
    // overlays again by itself.
    std::optional<std::uint64_t> view_version(ui::window::Id) override { return 0; }
    std::string title(ui::window::Id) override { return "Hint"; }
    ui::Subscription subscription() override {
        return ui::Subscription::every(50ms, [](ui::Instant) { return ui::Message::make(Tick{}); });
    }

  private:
    desktop_test::XInput& input_;
    bool animating_;
    ui::window::Id window_ = ui::window::Id::unique();
    std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
    std::optional<std::chrono::steady_clock::time_point> moved_at_;
    int frames_at_move_ = 0;
};

// One X server for both cases, kept up by one input connection between them.
class HintShows : public ::testing::TestWithParam<bool> {
  protected:
    static void SetUpTestSuite() {
        server_ = desktop_test::XServer::start(640, 480, why_,
                                               desktop_test::XServer::Ends::with_last_client);
        if (server_) {
            setenv("DISPLAY", server_->display().c_str(), 1);
            unsetenv("WAYLAND_DISPLAY");
            input_.emplace(server_->display());  // the client that keeps the server up
        }
    }
    void SetUp() override {
        if (!server_) {
            GTEST_SKIP() << why_;
        }
        ASSERT_TRUE(input_->connected());
    }

    static inline std::optional<desktop_test::XServer> server_;
    static inline std::optional<desktop_test::XInput> input_;
    static inline std::string why_;
};

TEST_P(HintShows, WhenItsDelayIsUpWithThePointerResting) {
    input_->move(600, 400);  // away from where the window opens
    HintWindow program(*input_, GetParam());
    const auto result = ui::runtime::run(program, ui::runtime::default_settings());
    ASSERT_TRUE(result.has_value()) << ui::runtime::error_text(result.error());
    ASSERT_FALSE(program.timed_out) << "the window was never shown";
    ASSERT_TRUE(program.before && program.after);
    EXPECT_NE(*program.before, hint_rgb) << "no hint before the pointer came";
    EXPECT_EQ(*program.after, hint_rgb) << "the hint, once its delay was up";
    if (GetParam()) {
        EXPECT_GE(program.frames_while_waiting, 5) << "frames went on while the hint waited";
    }
}

INSTANTIATE_TEST_SUITE_P(Window, HintShows, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& case_info) {
                             return case_info.param ? "Animating" : "Still";
                         });

}  // namespace
