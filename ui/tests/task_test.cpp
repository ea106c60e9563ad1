/*
 * Polls tasks by hand on the test's own thread, with no runtime behind them, to fix what they
 * yield and when they end. A test builds a task, drains it and unpacks each output as either a
 * message or an action. Where an action carries a reply, the test plays the runtime and calls it.
 * Wake-ups are checked with a waker that counts its calls. The last test hands a queue of messages
 * to the runtime's batch step instead of polling.
 */
#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include <ui/runtime/application.hpp>

namespace ui {
namespace {

using namespace std::chrono_literals;

// Stops at the first poll that is not Ready, so an empty or short result may mean Pending as well
// as Done; a caller that cares polls once more. The task is left usable and can be drained again
// after a reply.
std::vector<Output> drain(Task& task) {
    std::vector<Output> out;
    for (;;) {
        Task::Poll p = task.poll(Waker{});
        if (p.kind != Task::Poll::Kind::Ready) {
            return out;
        }
        out.push_back(std::move(*p.output));
    }
}

// Moves the content out, so call it once per output. An output that holds an action makes
// `std::get` throw, which fails the test.
int value(Output& o) {
    return std::move(std::get<Message>(o)).take<int>();
}

// Traced: 1 and 2 become 10 and 20, then 10 gives 11 and 12, and 20 gives 21 and 22. The empty
// task adds nothing, and the follow-ups of 10 come out before those of 20.
TEST(Task, DoneBatchMapAndThen) {
    std::vector<Task> parts;
    parts.push_back(Task::done(1));
    parts.push_back(Task::none());
    parts.push_back(Task::done(2));
    Task t =
        Task::batch(std::move(parts)).map<int>([](int v) { return v * 10; }).then([](Message&& m) {
            const int v = std::move(m).take<int>();
            std::vector<Task> two;
            two.push_back(Task::done(v + 1));
            two.push_back(Task::done(v + 2));
            return Task::batch(std::move(two));
        });
    auto out = drain(t);
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(value(out[0]), 11);
    EXPECT_EQ(value(out[1]), 12);
    EXPECT_EQ(value(out[2]), 21);
    EXPECT_EQ(value(out[3]), 22);
    EXPECT_EQ(t.poll(Waker{}).kind, Task::Poll::Kind::Done);
}

TEST(Task, DiscardKeepsActionsOnly) {
    std::vector<Task> parts;
    parts.push_back(Task::done(1));
    parts.push_back(ui::exit());
    Task t = Task::batch(std::move(parts)).discard();
    auto out = drain(t);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<Action>(out[0]));
}

// The size is not known when the action comes out, so `map` has to wrap the reply itself: width 41
// becomes the float 41, then the int 42.
TEST(Task, MapReachesActionReplies) {
    Task t = window::get_size(window::Id::unique(), [](Size s) {
                 return Message::make(s.width);
             }).map<float>([](float w) { return static_cast<int>(w) + 1; });
    auto out = drain(t);
    ASSERT_EQ(out.size(), 1u);
    // Both references point into `out`, which must stay alive and unchanged while they are used.
    auto& w = std::get<action::Window>(std::get<Action>(out[0]).kind());
    auto& get = std::get<action::Window::GetSize>(w.request);
    EXPECT_EQ(std::move(get.reply(Size{41, 1})).take<int>(), 42);
}

// The runtime answers a window query by calling its reply; inside `then` that answer feeds the
// continuation and reaches nobody else. A query the runtime drops unanswered ends the chain.
TEST(Task, ThenContinuesOnTheReplyOfAnInnerAction) {
    const window::Id id = window::Id::unique();
    // Makes a fresh task for each block below. A width of 21 is doubled to 42.0 inside `then`, and
    // the outer `map` turns it into the int 42.
    const auto chain = [id] {
        return window::get_size(id, [](Size s) { return Message::make(s.width); })
            .then([](Message&& m) { return Task::done(std::move(m).take<float>() * 2.0f); })
            .map<float>([](float w) { return static_cast<int>(w); });
    };
    {
        Task t = chain();
        auto out = drain(t);
        ASSERT_EQ(out.size(), 1u);
        auto& w = std::get<action::Window>(std::get<Action>(out[0]).kind());
        auto& get = std::get<action::Window::GetSize>(w.request);
        EXPECT_TRUE(get.reply(Size{21, 1}).empty()) << "the reply went past the chain";
        // The first drain stopped at Pending, not at the end, so the same task can go on once the
        // reply has fed it.
        auto next = drain(t);
        ASSERT_EQ(next.size(), 1u);
        EXPECT_EQ(value(next[0]), 42);
        // While the action lives it may still answer; once the runtime has let it go, the end.
        EXPECT_EQ(t.poll(Waker{}).kind, Task::Poll::Kind::Pending);
        out.clear();
        EXPECT_EQ(t.poll(Waker{}).kind, Task::Poll::Kind::Done);
    }
    {
        Task t = chain();
        auto out = drain(t);
        ASSERT_EQ(out.size(), 1u);
        out.clear();  // dropped unanswered: the window had gone
        EXPECT_TRUE(drain(t).empty());
        EXPECT_EQ(t.poll(Waker{}).kind, Task::Poll::Kind::Done);
    }
}

TEST(Task, FutureWakesAndCompletes) {
    auto [promise, future] = oneshot();
    Task t = std::move(future).into_task();
    // Atomic because the waker runs on the thread that sets the promise.
    std::atomic<int> woken{0};
    const Waker waker(std::make_shared<const std::function<void()>>([&] { ++woken; }));
    EXPECT_EQ(t.poll(waker).kind, Task::Poll::Kind::Pending);
    // Joining before the count is read means the wake has already happened, so the check needs no
    // waiting.
    std::thread([p = std::move(promise)]() mutable { p.set(Message::make(7)); }).join();
    EXPECT_EQ(woken.load(), 1);
    Task::Poll p = t.poll(waker);
    ASSERT_EQ(p.kind, Task::Poll::Kind::Ready);
    EXPECT_EQ(value(*p.output), 7);
    EXPECT_EQ(t.poll(waker).kind, Task::Poll::Kind::Done);
}

TEST(Task, DroppedPromiseEndsTheFuture) {
    // The promise dies unset when the lambda returns, while the future lives on in the task.
    Task t = [] {
        auto [promise, future] = oneshot();
        return std::move(future).into_task();
    }();
    EXPECT_EQ(t.poll(Waker{}).kind, Task::Poll::Kind::Done);
}

TEST(Task, PerformRunsOnThePool) {
    const auto caller = std::this_thread::get_id();
    Task t =
        Task::perform([caller] { return Message::make(std::this_thread::get_id() != caller); });
    // The waker is empty, so nothing announces the result and the loop has to look again every 5
    // ms, for up to 30 s.
    for (const auto deadline = Clock::now() + 30s; Clock::now() < deadline;) {
        Task::Poll p = t.poll(Waker{});
        if (p.kind == Task::Poll::Kind::Ready) {
            EXPECT_TRUE(std::move(std::get<Message>(*p.output)).take<bool>());
            return;
        }
        std::this_thread::sleep_for(5ms);
    }
    FAIL() << "the blocking pool never ran the work";
}

TEST(Task, BoundedChannelRefusesWhenFullAndEndsWhenSendersGo) {
    auto [sender, task] = channel(2);
    EXPECT_TRUE(sender.try_send(Message::make(1)));
    EXPECT_TRUE(sender.try_send(Message::make(2)));
    EXPECT_FALSE(sender.try_send(Message::make(3)));
    // Closing keeps the two queued messages but lets the task finish with Done after them, where
    // an open channel would leave it Pending.
    sender.close();
    auto out = drain(task);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(value(out[1]), 2);
    EXPECT_EQ(task.poll(Waker{}).kind, Task::Poll::Kind::Done);
}

TEST(Task, OfferKeepsTheMessageWhenItCannotSend) {
    auto [sender, task] = channel(1);
    Message first = Message::make(1);
    EXPECT_TRUE(sender.offer(first));
    Message second = Message::make(2);
    EXPECT_FALSE(sender.offer(second));  // full: the caller still holds it
    EXPECT_EQ(std::move(second).take<int>(), 2);
    sender.close();
    auto out = drain(task);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(value(out[0]), 1);

    // Capacity 0 is no reason for a refusal, as the next test queues three messages in such a
    // channel; here the refusal comes from the receiver being gone.
    auto [orphan, dropped] = channel(0);
    { auto gone = std::move(dropped); }  // the receiving side ends
    Message kept = Message::make(3);
    EXPECT_FALSE(orphan.offer(kept));
    EXPECT_EQ(std::move(kept).take<int>(), 3);
}

// The receiver takes every queued message before it waits again: a burst from another thread
// wakes it once, and the next message after it has emptied the queue wakes it again.
TEST(Task, ABurstOfMessagesWakesTheReceiverOnce) {
    auto [sender, task] = channel(0);
    int wakes = 0;
    const Waker waker(std::make_shared<const std::function<void()>>([&wakes] { ++wakes; }));
    // The Pending poll leaves the waker with the channel, so it has to come before the first
    // message.
    ASSERT_EQ(task.poll(waker).kind, Task::Poll::Kind::Pending);
    Message health = Message::make(1);
    ASSERT_TRUE(sender.offer(health));
    ASSERT_TRUE(sender.send(Message::make(2)));
    ASSERT_TRUE(sender.try_send(Message::make(3)));
    EXPECT_EQ(wakes, 1);
    std::vector<int> got;
    // The loop ends on a Pending poll, which arms the waker again; that is why message 4 brings
    // the count to 2.
    for (Task::Poll p = task.poll(waker); p.kind == Task::Poll::Kind::Ready; p = task.poll(waker)) {
        got.push_back(std::move(std::get<Message>(*p.output)).take<int>());
    }
    EXPECT_EQ(got, (std::vector<int>{1, 2, 3}));
    ASSERT_TRUE(sender.send(Message::make(4)));
    EXPECT_EQ(wakes, 2);
    // Taken, then waiting again: a message offered without a wake waits for the next one.
    ASSERT_EQ(task.poll(waker).kind, Task::Poll::Kind::Ready);
    ASSERT_EQ(task.poll(waker).kind, Task::Poll::Kind::Pending);
    Message quiet = Message::make(5);
    ASSERT_TRUE(sender.offer_without_wake(quiet));
    EXPECT_EQ(wakes, 2);
    // The quiet message did not use up the armed wake, so this send still wakes the receiver,
    // which then finds 5 and 6 in order.
    ASSERT_TRUE(sender.send(Message::make(6)));
    EXPECT_EQ(wakes, 3);
    got.clear();
    for (Task::Poll p = task.poll(waker); p.kind == Task::Poll::Kind::Ready; p = task.poll(waker)) {
        got.push_back(std::move(std::get<Message>(*p.output)).take<int>());
    }
    EXPECT_EQ(got, (std::vector<int>{5, 6}));
    sender.close();  // the end wakes it as well
    EXPECT_EQ(wakes, 4);
}

TEST(RunBatch, MessagesYieldedAtOnceAreHandledInTheSameStep) {
    std::vector<int> handled;
    auto update = [&](Message&& m) -> Task {
        const int v = std::move(m).take<int>();
        handled.push_back(v);
        if (v == 1) {
            std::vector<Task> follow;
            follow.push_back(Task::done(10));
            follow.push_back(window::close(window::Id::unique()));
            follow.push_back(Task::done(11));
            return Task::batch(std::move(follow));
        }
        if (v == 2) {
            auto [p, f] = oneshot();
            // Static so that the promise outlives the call: if it were dropped here, the future
            // would end and not be among the tasks handed back.
            static std::optional<Promise> keep;
            keep.emplace(std::move(p));
            return std::move(f).into_task();
        }
        return Task::none();
    };
    std::vector<Message> queue;
    queue.push_back(Message::make(1));
    queue.push_back(Message::make(2));
    auto rest = runtime::run_batch(std::move(queue), update);
    // Queue order first, then what the tasks yielded at once.
    EXPECT_EQ(handled, (std::vector<int>{1, 2, 10, 11}));
    // The close action and the unfinished future go back to the runtime.
    ASSERT_EQ(rest.size(), 2u);
}

}  // namespace
}  // namespace ui
