/*
 * Checks how subscriptions are told apart and how a Tracker runs them. A program describes its
 * subscriptions afresh each time; the tracker compares identities on update, starting new ones,
 * keeping matching ones and stopping those left out. Timer and stream messages are gathered with
 * collect, while listener messages come out of dispatch. Timer tests pass in made-up instants
 * instead of waiting, but streams run concurrently with the test, so those tests share atomics or
 * a latch with them and poll up to a deadline.
 */
#include <atomic>
#include <latch>
#include <thread>

#include <gtest/gtest.h>

#include <ui/subscription.hpp>

namespace ui {
namespace {

using namespace std::chrono_literals;

TEST(Subscription, IdentityFollowsKindParametersAndKeys) {
    auto id = [](Subscription s) { return s.recipes().at(0).identity; };
    auto tick = [](Instant) { return Message::make(0); };
    EXPECT_EQ(id(Subscription::every(16ms, tick)), id(Subscription::every(16ms, tick)));
    EXPECT_NE(id(Subscription::every(16ms, tick)), id(Subscription::every(250ms, tick)));
    EXPECT_NE(id(Subscription::every(16ms, tick)), id(Subscription::every(16ms, tick).with_key(1)));
    auto noop = [](Sender, std::stop_token) {};
    EXPECT_EQ(id(Subscription::run("session", noop)), id(Subscription::run("session", noop)));
    EXPECT_NE(id(Subscription::run("session", noop)), id(Subscription::run("other", noop)));
    // Both mappers take and return int, so only the lambda itself differs; that alone must give
    // the mapped subscriptions separate identities.
    auto a = [](int v) { return v; };
    auto b = [](int v) { return v + 1; };
    EXPECT_NE(id(Subscription::every(16ms, tick).map<int>(a)),
              id(Subscription::every(16ms, tick).map<int>(b)));
}

TEST(Tracker, KeepsRunningSubscriptionsAcrossRebuilds) {
    subscription::Tracker tracker([] {});
    const Instant t0 = Clock::now();
    std::atomic<int> starts{0};
    auto stream = [&] {
        return Subscription::run("stream", [&](Sender, std::stop_token stop) {
            // Counted before the stop check, so a stream told to stop before it first runs still
            // registers its start.
            ++starts;
            while (!stop.stop_requested()) {
                std::this_thread::sleep_for(1ms);
            }
        });
    };
    auto tick = [](Instant) { return Message::make(1); };
    std::vector<Subscription> both;
    both.push_back(Subscription::every(100ms, tick));
    both.push_back(stream());
    auto c = tracker.update(Subscription::batch(std::move(both)), t0);
    EXPECT_EQ(c.started, 2u);

    std::vector<Subscription> again;
    again.push_back(Subscription::every(100ms, tick));
    again.push_back(stream());
    c = tracker.update(Subscription::batch(std::move(again)), t0 + 50ms);
    EXPECT_EQ(c.kept, 2u);
    EXPECT_EQ(c.started, 0u);
    // The timer kept its phase: due at t0 + 100 ms, not 50 ms later.
    EXPECT_EQ(tracker.next_deadline(), t0 + 100ms);

    // Leaving the stream out of the new description is what stops it; the timer stays.
    c = tracker.update(Subscription::every(100ms, tick), t0 + 60ms);
    EXPECT_EQ(c.stopped, 1u);
    EXPECT_EQ(tracker.size(), 1u);
    // The stream may not have run yet, so wait for its first start, for 30 s at most to keep a
    // failure from hanging. A final count of 1 also shows that the second update did not start it
    // again.
    for (const auto deadline = Clock::now() + 30s; starts.load() == 0 && Clock::now() < deadline;) {
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(starts.load(), 1);
}

TEST(Tracker, LateTimersDoNotBurst) {
    subscription::Tracker tracker([] {});
    const Instant t0 = Clock::now();
    (void)tracker.update(Subscription::every(10ms, [](Instant) { return Message::make(1); }), t0);
    std::vector<Message> out;
    // The overdue periods collapse into one message, and the next deadline counts from this
    // collection: 95 + 10 = 105 ms, not the 100 ms of the original rhythm. Collecting at 100 ms
    // therefore yields nothing.
    tracker.collect(t0 + 95ms, out);  // nine periods late
    EXPECT_EQ(out.size(), 1u);
    EXPECT_EQ(tracker.next_deadline(), t0 + 105ms);
    out.clear();
    tracker.collect(t0 + 100ms, out);
    EXPECT_TRUE(out.empty());
}

TEST(Tracker, StreamMessagesWakeAndArriveMapped) {
    // Atomic because the stream's sends may wake the tracker from another thread, and declared
    // before the tracker so that it outlives the callback referring to it.
    std::atomic<int> wakes{0};
    subscription::Tracker tracker([&] { ++wakes; });
    // The stream sends only after the tracker has polled it once: messages queued before the
    // first poll are collected without a wake.
    std::latch started(1);
    (void)tracker.update(Subscription::run("numbers",
                                           [&started](Sender s, std::stop_token) {
                                               started.wait();
                                               s.send(Message::make(1));
                                               s.send(Message::make(2));
                                           })
                             .map<int>([](int v) { return v * 100; }),
                         Clock::now());
    started.count_down();
    std::vector<Message> out;
    // The two messages may arrive in different rounds; collect appends to the same vector, so they
    // add up until both are there.
    for (const auto deadline = Clock::now() + 30s; out.size() < 2 && Clock::now() < deadline;) {
        tracker.collect(Clock::now(), out);
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(std::move(out[0]).take<int>(), 100);
    EXPECT_EQ(std::move(out[1]).take<int>(), 200);
    // At least one wake is required, not one for each message, so the test does not depend on how
    // the sends and polls interleave.
    EXPECT_GT(wakes.load(), 0);
}

TEST(Tracker, KeyboardListenerSeesCapturedEvents) {
    subscription::Tracker tracker([] {});
    (void)tracker.update(Subscription::keyboard([](window::Id, const keyboard::Event&, Status s) {
                             // The message carries whether the event was captured, so the test can
                             // see which status reached the listener.
                             return std::optional<Message>(Message::make(s == Status::Captured));
                         }),
                         Clock::now());
    std::vector<Message> out;
    const Event key{keyboard::Event{keyboard::KeyPressed{}}};
    tracker.dispatch(window::Id::unique(), key, Status::Captured, out);
    // A mouse event adds nothing for a keyboard listener, which leaves the single message from the
    // key press.
    tracker.dispatch(window::Id::unique(), Event{mouse::Event{mouse::CursorLeft{}}},
                     Status::Ignored, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_TRUE(std::move(out[0]).take<bool>());
}

}  // namespace
}  // namespace ui
