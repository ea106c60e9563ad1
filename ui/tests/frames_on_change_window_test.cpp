// Frames only on change in the real runtime (Xvfb in `make test`): two windows and a 16 ms
// timer; one window's view version changes at every tick, the other's never does. Over one
// second the unchanged window presents no frame while the other goes on being drawn, as the
// frames' messages and the runtime's own count of them both tell.

#include <cstdlib>
#include <map>

#include <gtest/gtest.h>

#include <ui/runtime/application.hpp>
#include <ui/runtime/platform.hpp>

#include "tests/support/widgets.hpp"

namespace ui {
namespace {

using namespace std::chrono_literals;

// Carries the timer's own instant, so the 30 s limit and the measured second are both reckoned in
// tick time.
struct Tick {
    Instant now;
};
struct Presented {
    window::Id id;
};

// Runs as a small state machine driven by the ticks. While settling it waits for both windows to
// show a frame and for the unchanged one to fall quiet; then it notes the frame counts, lets a
// second pass, stores the differences and exits. Presented messages feed one set of counts, and
// the runtime's own counter the other.
class Windows final : public runtime::Program {
  public:
    enum class Phase { Settling, Measuring, Done };

    Phase phase = Phase::Settling;
    // The ids made here are replaced in boot by those of the opened windows.
    window::Id changing = window::Id::unique();
    window::Id unchanged = window::Id::unique();
    std::uint64_t version = 0;
    std::map<window::Id, int> frames;
    // The default instant means that no tick has arrived yet.
    Instant started{};
    Instant last_unchanged_frame{};
    int unchanged_at_start = 0;
    int changing_at_start = 0;
    // -1 marks a measurement that was never taken, so a run that ends early cannot pass for one
    // with zero frames.
    int unchanged_during = -1;
    int changing_during = -1;
    // The runtime's own count of the frames each window presented, beside the messages'.
    std::map<window::Id, std::uint64_t> counted_at_start;
    std::map<window::Id, std::uint64_t> counted_during;
    bool count_behind_messages = false;
    bool timed_out = false;

    // A window the runtime has no count for reads as 0, which keeps the comparisons and
    // differences free of special cases.
    [[nodiscard]] std::uint64_t counted(window::Id id) const {
        return runtime::frames_presented(id).value_or(0);
    }

    Task boot() override {
        std::vector<Task> open;
        // Pairs hold pointers to the members so that the loop can write the new ids back. The
        // windows are 300 wide and start at 0 and 400, so the requested places do not overlap.
        for (auto [id, x] : {std::pair{&changing, 0.0f}, std::pair{&unchanged, 400.0f}}) {
            window::Settings s;
            s.size = {300, 200};
            s.position = window::Position::specific({x, 0});
            auto [opened, task] = window::open(s);
            *id = opened;
            open.push_back(std::move(task));
        }
        return Task::batch(std::move(open));
    }

    Task update(Message m) override {
        if (const auto* p = m.get_if<Presented>()) {
            ++frames[p->id];
            // Messages come after their frames, so the count may be ahead of them, never behind.
            count_behind_messages =
                count_behind_messages || counted(p->id) < static_cast<std::uint64_t>(frames[p->id]);
            // Settling needs the time of this window's latest frame, as it waits for 300 ms
            // without one.
            if (p->id == unchanged) {
                last_unchanged_frame = Clock::now();
            }
            return {};
        }
        const auto* tick = m.get_if<Tick>();
        if (tick == nullptr) {
            return {};
        }
        // Raised at each tick in all phases, and reported as the changing window's view version,
        // so that window has something new to draw throughout.
        ++version;
        if (started == Instant{}) {
            started = tick->now;
        }
        // Ends the run when settling takes too long; without it a window that never falls quiet
        // would keep the test running for good.
        if (tick->now - started > 30s) {
            timed_out = true;
            return ui::exit();
        }
        switch (phase) {
            case Phase::Settling:
                // Both windows have shown their first frame and the window system is quiet.
                if (frames[unchanged] > 0 && frames[changing] > 0 &&
                    Clock::now() - last_unchanged_frame > 300ms) {
                    // The phase changes before the counts are taken, but both happen within one
                    // update, so no Presented message can slip between the two sets of starting
                    // counts.
                    phase = Phase::Measuring;
                    started_measuring_ = tick->now;
                    unchanged_at_start = frames[unchanged];
                    changing_at_start = frames[changing];
                    for (const auto id : {unchanged, changing}) {
                        counted_at_start[id] = counted(id);
                    }
                }
                break;
            case Phase::Measuring:
                // At 16 ms a tick this is reached after about 63 ticks, more if the machine is
                // slow.
                if (tick->now - started_measuring_ >= 1s) {
                    unchanged_during = frames[unchanged] - unchanged_at_start;
                    changing_during = frames[changing] - changing_at_start;
                    for (const auto id : {unchanged, changing}) {
                        // Taken before exit, because the runtime's counts are gone once the
                        // windows close.
                        counted_during[id] = counted(id) - counted_at_start[id];
                    }
                    phase = Phase::Done;
                    return ui::exit();
                }
                break;
            case Phase::Done:
                break;
        }
        return {};
    }

    Element view(window::Id id) override {
        const std::string label = id == changing ? "tick " + std::to_string(version) : "still";
        return test::column(test::elements(test::Label(label), test::Counter({80, 40})));
    }
    std::optional<std::uint64_t> view_version(window::Id id) override {
        // The constant 0 tells the runtime that this window's view has not changed, though the
        // program is updated at each tick.
        return id == changing ? version : 0;
    }
    std::string title(window::Id id) override { return id == changing ? "Changing" : "Still"; }
    Subscription subscription() override {
        std::vector<Subscription> subs;
        subs.push_back(
            Subscription::every(16ms, [](Instant now) { return Message::make(Tick{now}); }));
        subs.push_back(Subscription::window_events(
            [](window::Id id, const window::Event& e) -> std::optional<Message> {
                // Other window events are dropped here, so they cause no update of their own.
                if (std::holds_alternative<window::FramePresented>(e)) {
                    return Message::make(Presented{id});
                }
                return std::nullopt;
            }));
        return Subscription::batch(std::move(subs));
    }

  private:
    Instant started_measuring_{};
};

TEST(FramesOnChangeWindow, TheUnchangedWindowPresentsNoFrameForASecond) {
    // A real window is needed, so without a display the test is skipped, not failed.
    if (std::getenv("DISPLAY") == nullptr) {
        GTEST_SKIP() << "no display (run under xvfb-run)";
    }
    Windows program;
    const auto result = runtime::run(program, runtime::default_settings());
    ASSERT_TRUE(result.has_value()) << runtime::error_text(result.error());
    ASSERT_FALSE(program.timed_out) << "the windows never settled";
    EXPECT_EQ(program.unchanged_during, 0);
    EXPECT_GT(program.changing_during, 0);
    EXPECT_FALSE(program.count_behind_messages);
    EXPECT_EQ(program.counted_during[program.unchanged], 0U);
    EXPECT_GT(program.counted_during[program.changing], 0U);
    // After the run the counter no longer knows the window and returns nothing, where counted()
    // would have given 0.
    EXPECT_EQ(runtime::frames_presented(program.changing), std::nullopt) << "closed windows";
}

}  // namespace
}  // namespace ui
