// Frames only on change: with view versions, a batch of messages rebuilds and draws only the
// windows whose version changed; their own events still draw them.
#include <map>

#include <gtest/gtest.h>

#include <ui/testing/program_harness.hpp>
#include <ui/widget/button.hpp>
#include <ui/widget/container.hpp>
#include <ui/widget/text.hpp>

namespace ui {
namespace {

// Drives a program with two windows through a test harness, one message batch and one frame at a
// time, and checks which windows each frame draws and how often their views were rebuilt. A Change
// message raises a window's view version, a Live message its redraw version, and a Tick touches
// neither. The fixture opens both windows and uses up their first frame, so each test starts from
// one rebuild and one frame per window.
struct Tick {};
struct Change {
    window::Id window;
};
struct Pressed {};
struct Live {
    window::Id window;
};

class TwoWindows : public runtime::Program {
  public:
    explicit TwoWindows(bool versioned) : versioned_(versioned) {}

    Task boot() override { return Task::none(); }
    Task update(Message message) override {
        if (const auto* change = message.get_if<Change>()) {
            // A window without an entry starts at 0, so its first change gives version 1.
            ++versions_[change->window];
        }
        if (const auto* live = message.get_if<Live>()) {
            ++redraws_[live->window];
        }
        return Task::none();
    }
    Element view(window::Id window) override {
        (void)window;
        return widget::Container(widget::button(widget::Text("Press")).on_press(Pressed{}))
            .padding(10.0f);
    }
    std::optional<std::uint64_t> view_version(window::Id window) override {
        // Without a version the view counts as changed on each batch; the last test relies on
        // this.
        if (!versioned_) {
            return std::nullopt;
        }
        return versions_[window];
    }
    std::optional<std::uint64_t> redraw_version(window::Id window) override {
        // Given in both modes, whatever versioned_ says; a window that never got a Live stays at
        // 0.
        return redraws_[window];
    }
    std::string title(window::Id window) override {
        (void)window;
        return "window";
    }
    // A window missing from zooms_ would get a factor of 0, so zoom() has to run before the window
    // is opened.
    float scale_factor(window::Id window) override { return zooms_[window]; }

    void zoom(window::Id window, float factor) { zooms_[window] = factor; }

  private:
    bool versioned_;
    std::map<window::Id, std::uint64_t> versions_;
    std::map<window::Id, std::uint64_t> redraws_;
    std::map<window::Id, float> zooms_;
};

struct Fixture {
    explicit Fixture(bool versioned) : program(versioned), harness(program) {
        program.zoom(first, 1.0f);
        program.zoom(second, 1.0f);
        harness.open(first, {300, 200});
        harness.open(second, {300, 200});
        // The first frames after opening.
        EXPECT_EQ(harness.frame(now).size(), 2u);
    }
    void tick() {
        std::vector<Message> batch;
        batch.push_back(Message::make(Tick{}));
        harness.deliver(std::move(batch));
    }
    void live(window::Id window) {
        std::vector<Message> batch;
        batch.push_back(Message::make(Live{window}));
        harness.deliver(std::move(batch));
    }
    void change(window::Id window) {
        std::vector<Message> batch;
        batch.push_back(Message::make(Change{window}));
        harness.deliver(std::move(batch));
    }
    std::vector<window::Id> next_frame() {
        // Moves the clock on by 16 ms, about one frame at 60 Hz, so no two frames share a time.
        now += std::chrono::milliseconds(16);
        return harness.frame(now);
    }

    window::Id first = window::Id::unique();
    window::Id second = window::Id::unique();
    // Members are initialised in declaration order, so program has to stay above harness, which is
    // built from it.
    TwoWindows program;
    testing::ProgramHarness harness;
    Instant now = Clock::now();
};

using Drawn = std::vector<window::Id>;

TEST(FramesOnChange, ATimerTickDrawsNoWindowWhoseVersionStays) {
    Fixture f(true);
    for (int i = 0; i < 10; ++i) {
        f.tick();
        EXPECT_EQ(f.next_frame(), Drawn{});
    }
    EXPECT_EQ(f.harness.rebuilds(f.first), 1u);
    EXPECT_EQ(f.harness.rebuilds(f.second), 1u);
    EXPECT_EQ(f.harness.frames(f.second), 1u);
}

TEST(FramesOnChange, AChangedVersionRebuildsAndDrawsOnlyThatWindow) {
    Fixture f(true);
    f.change(f.second);
    EXPECT_EQ(f.next_frame(), Drawn{f.second});
    EXPECT_EQ(f.harness.rebuilds(f.first), 1u);
    EXPECT_EQ(f.harness.rebuilds(f.second), 2u);
    // The version is still 1, as at the last rebuild, so this batch draws nothing.
    f.tick();
    EXPECT_EQ(f.next_frame(), Drawn{});
}

// Live values (meters) read at each frame: a new redraw version draws that window once, with
// the view it has.
TEST(FramesOnChange, ANewRedrawVersionDrawsOnlyThatWindowWithoutARebuild) {
    Fixture f(true);
    f.live(f.first);
    EXPECT_EQ(f.next_frame(), Drawn{f.first});
    EXPECT_EQ(f.next_frame(), Drawn{});
    f.tick();
    EXPECT_EQ(f.next_frame(), Drawn{});
    f.live(f.first);
    f.change(f.second);
    // The vectors compare in order: first, opened before second, has to be drawn before it.
    EXPECT_EQ(f.next_frame(), (Drawn{f.first, f.second}));
    EXPECT_EQ(f.harness.rebuilds(f.first), 1u);
    EXPECT_EQ(f.harness.rebuilds(f.second), 2u);
}

TEST(FramesOnChange, HoverStillDrawsItsWindowWithoutARebuild) {
    Fixture f(true);
    f.harness.move_cursor(f.first, {250, 150});  // outside the button: nothing to show
    EXPECT_EQ(f.next_frame(), Drawn{});
    f.harness.move_cursor(f.first, {30, 20});  // over the button: its hover look
    EXPECT_EQ(f.next_frame(), Drawn{f.first});
    f.harness.move_cursor(f.first, {250, 150});
    // Leaving the button draws once more, to take the hover look away.
    EXPECT_EQ(f.next_frame(), Drawn{f.first});
    EXPECT_EQ(f.harness.rebuilds(f.first), 1u);
    EXPECT_EQ(f.harness.frames(f.second), 1u);
}

TEST(FramesOnChange, ANewZoomRebuildsTheWindowWhoseVersionStays) {
    Fixture f(true);
    // No version tells of the new factor; the tick supplies the batch after which it is picked up.
    f.program.zoom(f.first, 1.5f);
    f.tick();
    EXPECT_EQ(f.next_frame(), Drawn{f.first});
    EXPECT_EQ(f.harness.rebuilds(f.first), 2u);
    EXPECT_EQ(f.harness.rebuilds(f.second), 1u);
}

TEST(FramesOnChange, WithoutVersionsEveryBatchRebuildsAndDrawsEveryWindow) {
    Fixture f(false);
    for (int i = 0; i < 3; ++i) {
        f.tick();
        EXPECT_EQ(f.next_frame(), (Drawn{f.first, f.second}));
    }
    // One rebuild at opening plus one for each of the three ticks.
    EXPECT_EQ(f.harness.rebuilds(f.first), 4u);
    EXPECT_EQ(f.harness.rebuilds(f.second), 4u);
}

}  // namespace
}  // namespace ui
