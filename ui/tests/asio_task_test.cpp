#include <atomic>
#include <memory>
#include <thread>

#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include <ui/runtime/asio.hpp>

namespace ui {
namespace {

using namespace std::chrono_literals;

TEST(AsioRuntime, CoroutineResultBecomesTheTaskMessage) {
    // The coroutine ends only once released, so the first poll finds it under way however
    // late this thread gets to it.
    auto released = std::make_shared<std::atomic<bool>>(false);
    auto work = [](std::shared_ptr<std::atomic<bool>> gate) -> asio::awaitable<Message> {
        asio::steady_timer timer(co_await asio::this_coro::executor);
        while (!*gate) {
            timer.expires_after(1ms);
            co_await timer.async_wait(asio::use_awaitable);
        }
        co_return Message::make(std::string("designed"));
    };
    Task t = runtime::from_awaitable(work(released));
    std::atomic<bool> woken{false};
    const Waker waker(std::make_shared<const std::function<void()>>([&] { woken = true; }));
    EXPECT_EQ(t.poll(waker).kind, Task::Poll::Kind::Pending);
    *released = true;
    for (const auto deadline = Clock::now() + 30s; !woken && Clock::now() < deadline;) {
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_TRUE(woken);
    Task::Poll p = t.poll(waker);
    ASSERT_EQ(p.kind, Task::Poll::Kind::Ready);
    EXPECT_EQ(std::move(std::get<Message>(*p.output)).take<std::string>(), "designed");
}

}  // namespace
}  // namespace ui

#include <asio/this_coro.hpp>

namespace ui {
namespace {

TEST(AsioRuntime, CoroutineSubscriptionStreamsUntilDropped) {
    subscription::Tracker tracker([] {});
    auto stream = [](Sender s) -> asio::awaitable<void> {
        asio::steady_timer timer(co_await asio::this_coro::executor);
        for (int i = 0;; ++i) {
            s.send(Message::make(i));
            timer.expires_after(2ms);
            co_await timer.async_wait(asio::use_awaitable);  // cancelled when dropped
        }
    };
    (void)tracker.update(runtime::subscription_from_awaitable("ticks", stream), Clock::now());
    std::vector<Message> out;
    for (const auto deadline = Clock::now() + 30s; out.size() < 3 && Clock::now() < deadline;) {
        tracker.collect(Clock::now(), out);
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_GE(out.size(), 3u);
    EXPECT_EQ(std::move(out[2]).take<int>(), 2);
    // Dropped: the coroutine is cancelled and its thread ends, so clearing returns.
    tracker.clear();
    EXPECT_EQ(tracker.size(), 0u);
}

}  // namespace
}  // namespace ui

#include <asio/post.hpp>

namespace ui {
namespace {

// A coroutine that is always running or about to run: the cancel lands while it is on a worker
// thread, and it still ends. Many rounds, so each lands at a different point.
TEST(AsioRuntime, CancelWhileTheCoroutineRunsEndsTheStream) {
    for (int round = 0; round < 200; ++round) {
        subscription::Tracker tracker([] {});
        std::atomic<int> steps{0};
        auto stream = [&steps](Sender) -> asio::awaitable<void> {
            for (;;) {
                steps.fetch_add(1, std::memory_order_relaxed);
                co_await asio::post(asio::use_awaitable);
            }
        };
        (void)tracker.update(runtime::subscription_from_awaitable("busy", stream), Clock::now());
        const int wanted = round % 7;
        for (const auto deadline = Clock::now() + 30s;
             steps.load() < wanted && Clock::now() < deadline;) {
            std::this_thread::yield();
        }
        tracker.clear();  // returns only once the coroutine has ended
        EXPECT_EQ(tracker.size(), 0u);
    }
}

}  // namespace
}  // namespace ui
