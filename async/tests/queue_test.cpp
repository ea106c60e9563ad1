#include <algorithm>
#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <async/queue.hpp>

namespace async {
namespace {

// What the hooks saw. Hooks run under the queue's lock, so plain fields do.
struct Log {
    int arrived_now = 0;
    int arrived_later = 0;
    int finished = 0;
    int closed = 0;
    std::size_t depth = 0;  // values queued, as the hooks count them
    std::size_t deepest = 0;
    int wakes = 0;         // deferred calls made
    bool waiting = false;  // the receiver found nothing and registered
};

// Counts what the queue tells its receiver.
struct Recorded {
    Log* log;

    auto arrived(Wake wake) {
        ++(wake == Wake::Now ? log->arrived_now : log->arrived_later);
        log->deepest = std::max(log->deepest, ++log->depth);
        return [log = log] { ++log->wakes; };
    }
    auto finished() {
        ++log->finished;
        return [log = log] { ++log->wakes; };
    }
    void taken() { --log->depth; }
    void closed() { ++log->closed; }
};

using TestQueue = Queue<int, Recorded>;

Taken<int> take(TestQueue& queue, Log& log) {
    return queue.take_or([&](Recorded&) { log.waiting = true; });
}

TEST(Queue, DeliversInOrderAndEndsAfterTheLastSender) {
    Log log;
    TestQueue queue(unbounded, 2, Recorded{&log});
    for (int i = 0; i < 5; ++i) {
        int value = i;
        ASSERT_EQ(queue.try_push(value, Wake::Now), TrySendResult::Sent);
    }
    queue.release_sender();
    EXPECT_EQ(log.finished, 0);  // one sender is left
    queue.release_sender();
    EXPECT_EQ(log.finished, 1);
    EXPECT_TRUE(queue.senders_gone());
    EXPECT_FALSE(queue.finished());  // values are still queued
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(take(queue, log).value, i);
    }
    const Taken<int> last = take(queue, log);
    EXPECT_FALSE(last.value);
    EXPECT_TRUE(last.finished);
    EXPECT_FALSE(log.waiting);  // a finished queue has nothing to wait for
    EXPECT_TRUE(queue.finished());
}

// A polling receiver's wake-up: counts its calls.
struct CountingWaker {
    std::shared_ptr<std::atomic<int>> count;
    void wake() const {
        if (count) {
            ++*count;
        }
    }
};

// A burst costs the receiver one wake-up; a push that may wait wakes nobody and is still taken
// at the next wake-up.
TEST(PolledQueue, WakeUpsCoalesceUntilTheReceiverFindsTheQueueEmpty) {
    struct Case {
        const char* name;
        std::vector<Wake> pushes;
        int wakes_expected;
    };
    const std::vector<Case> cases = {
        {"one push", {Wake::Now}, 1},
        {"a burst", {Wake::Now, Wake::Now, Wake::Now}, 1},
        {"without wake only", {Wake::Later, Wake::Later}, 0},
        {"without wake, then a wake", {Wake::Later, Wake::Now}, 1},
        {"a wake, then without, then a wake", {Wake::Now, Wake::Later, Wake::Now}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CountingWaker waker{std::make_shared<std::atomic<int>>(0)};
        PolledQueue<int, CountingWaker> queue(unbounded, 1);
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            const int before = *waker.count;
            EXPECT_FALSE(poll(queue, waker).value);  // registers
            for (std::size_t i = 0; i < c.pushes.size(); ++i) {
                int value = static_cast<int>(i);
                ASSERT_EQ(queue.try_push(value, c.pushes[i]), TrySendResult::Sent);
            }
            EXPECT_EQ(*waker.count - before, c.wakes_expected);
            std::vector<int> expected;
            for (std::size_t i = 0; i < c.pushes.size(); ++i) {
                expected.push_back(static_cast<int>(i));
            }
            EXPECT_EQ(poll(queue, waker).value, 0);
            if (c.wakes_expected == 1) {
                // Taking while values are left does not re-arm the wake-up.
                int more = 100;
                ASSERT_EQ(queue.try_push(more, Wake::Now), TrySendResult::Sent);
                EXPECT_EQ(*waker.count - before, 1);
                expected.push_back(100);
            }
            std::vector<int> rest;
            while (std::optional<int> v = poll(queue, waker).value) {
                rest.push_back(*v);
            }
            EXPECT_EQ(rest, std::vector<int>(expected.begin() + 1, expected.end()));
        }
    }
}

// The end wakes the receiver; once it is closed, senders that outlive it wake nobody.
TEST(PolledQueue, TheLastSenderWakesTheReceiverUntilItCloses) {
    for (const bool closed_first : {false, true}) {
        SCOPED_TRACE(closed_first);
        const CountingWaker waker{std::make_shared<std::atomic<int>>(0)};
        PolledQueue<int, CountingWaker> queue(unbounded, 2);
        EXPECT_FALSE(poll(queue, waker).value);
        if (closed_first) {
            queue.close(true);
        }
        queue.release_sender();
        EXPECT_EQ(*waker.count, 0);  // a sender is left
        queue.release_sender();
        EXPECT_EQ(*waker.count, closed_first ? 0 : 1);
        EXPECT_TRUE(poll(queue, waker).finished);
    }
}

TEST(Queue, BoundedTellsFullFromClosedAndLeavesTheValueWithTheCaller) {
    Log log;
    TestQueue queue(2, 1, Recorded{&log});
    int a = 1;
    int b = 2;
    int c = 3;
    EXPECT_EQ(queue.try_push(a, Wake::Now), TrySendResult::Sent);
    EXPECT_EQ(queue.try_push(b, Wake::Now), TrySendResult::Sent);
    EXPECT_EQ(queue.try_push(c, Wake::Now), TrySendResult::Full);
    EXPECT_EQ(c, 3);
    EXPECT_EQ(take(queue, log).value, 1);
    EXPECT_EQ(queue.try_push(c, Wake::Later), TrySendResult::Sent);
    queue.close(false);
    EXPECT_TRUE(queue.receiver_gone());
    int d = 4;
    EXPECT_EQ(queue.try_push(d, Wake::Now), TrySendResult::Closed);
    EXPECT_FALSE(queue.push_waiting(d));
    EXPECT_EQ(d, 4);
    // Closed but kept: what was queued is still taken.
    EXPECT_EQ(take(queue, log).value, 2);
    EXPECT_EQ(take(queue, log).value, 3);
    EXPECT_EQ(log.closed, 1);
}

// A receiver that is dropped for good discards what waits in its queue at once, instead of
// leaving it to the last sender.
TEST(Queue, ClosingForGoodDiscardsTheQueuedValues) {
    for (const bool discard : {false, true}) {
        SCOPED_TRACE(discard);
        struct Quiet {
            NoWake arrived(Wake) { return {}; }
            NoWake finished() { return {}; }
            void taken() {}
            void closed() {}
        };
        Queue<std::shared_ptr<std::string>, Quiet> queue(unbounded, 1);
        auto value = std::make_shared<std::string>("kept?");
        std::weak_ptr<std::string> watched = value;
        ASSERT_EQ(queue.try_push(value, Wake::Now), TrySendResult::Sent);
        value.reset();
        queue.close(discard);
        EXPECT_EQ(watched.expired(), discard);
        EXPECT_EQ(queue.try_take().has_value(), !discard);
    }
}

TEST(Queue, FinishQueuesTheLastWordOnceWithOneWakeUp) {
    struct Case {
        const char* name;
        std::optional<int> first;
        std::optional<int> taken;
    };
    for (const Case& c : {Case{"with a value", 7, 7}, Case{"empty", std::nullopt, std::nullopt}}) {
        SCOPED_TRACE(c.name);
        Log log;
        TestQueue queue(1, 1, Recorded{&log});
        EXPECT_FALSE(take(queue, log).value);
        queue.finish(c.first);
        queue.finish(8);  // too late: ignored
        queue.finish(std::nullopt);
        EXPECT_EQ(log.wakes, 1);
        EXPECT_EQ(log.finished, 1);
        EXPECT_EQ(log.arrived_now + log.arrived_later, 0);  // the last word wakes as the end
        EXPECT_TRUE(queue.senders_gone());
        EXPECT_EQ(take(queue, log).value, c.taken);
        EXPECT_TRUE(take(queue, log).finished);
    }
}

// Hooks whose wake-ups use the queue they came from.
struct Reentrant;
using ReentrantQueue = Queue<int, Reentrant>;
struct Reentrant {
    struct Look {
        ReentrantQueue* const* queue;
        int* calls;
        void operator()() const;
    };
    ReentrantQueue* const* queue;
    int* calls;
    Look arrived(Wake /*wake*/) const { return {queue, calls}; }
    Look finished() const { return {queue, calls}; }
    void taken() {}
    void closed() {}
};
void Reentrant::Look::operator()() const {
    (void)(*queue)->finished();
    ++*calls;
}

// The hooks' wake-ups run after the lock is released: a wake-up may use the queue (a lock taken
// twice would hang here).
TEST(Queue, WakeUpsRunOutsideTheLock) {
    ReentrantQueue* self = nullptr;
    int calls = 0;
    ReentrantQueue queue(1, 1, Reentrant{&self, &calls});
    self = &queue;
    int value = 1;
    EXPECT_EQ(queue.try_push(value, Wake::Now), TrySendResult::Sent);
    queue.finish(std::nullopt);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(queue.try_take(), 1);
}

// A blocking push waits for room (the queue never holds more than its capacity) and gives up
// when the receiver goes.
TEST(Queue, BlockingPushWaitsForRoomAndForTheReceiver) {
    Log log;
    TestQueue queue(1, 2, Recorded{&log});
    constexpr int count = 200;
    std::thread producer([&] {
        for (int i = 0; i < count; ++i) {
            int value = i;
            ASSERT_TRUE(queue.push_waiting(value));
        }
        queue.release_sender();
    });
    std::vector<int> received;
    while (received.size() < static_cast<std::size_t>(count)) {
        if (std::optional<int> v = queue.try_take()) {
            received.push_back(*v);
        } else {
            std::this_thread::yield();
        }
    }
    producer.join();
    std::vector<int> expected(count);
    for (int i = 0; i < count; ++i) {
        expected[static_cast<std::size_t>(i)] = i;
    }
    EXPECT_EQ(received, expected);
    EXPECT_EQ(log.deepest, 1U);

    // The queue is full; a pusher waits until the receiver closes and keeps its value.
    int first = 1;
    ASSERT_EQ(queue.try_push(first, Wake::Now), TrySendResult::Sent);
    std::atomic<bool> refused{false};
    int blocked_value = 2;
    std::thread blocked([&] { refused = !queue.push_waiting(blocked_value); });
    queue.close(true);
    blocked.join();
    EXPECT_TRUE(refused);
    EXPECT_EQ(blocked_value, 2);
}

}  // namespace
}  // namespace async
