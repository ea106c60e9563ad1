// The runtime's holds: a wait for them, and a shutdown that waits for them, lets a task under
// way end and runs nothing after.
// A program of its own: the shutdown ends the runtime for the rest of the process.
#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include <ui/runtime/application.hpp>
#include <ui/runtime/asio.hpp>

namespace {

using namespace std::chrono_literals;

// Before the shutdown: a wait for the holds returns once the last copy of the last one is gone.
TEST(RuntimeShutdown, AWaitForHoldsReturnsWhenTheLastHoldIsDropped) {
    EXPECT_TRUE(ui::runtime::wait_for_holds(0ms));
    auto first = ui::runtime::hold_shutdown();
    auto second = ui::runtime::hold_shutdown();
    auto copy = second;
    EXPECT_FALSE(ui::runtime::wait_for_holds(20ms));
    first.reset();
    second.reset();
    EXPECT_FALSE(ui::runtime::wait_for_holds(20ms));  // a copy still holds
    std::thread dropping([held = std::move(copy)]() mutable { held.reset(); });
    EXPECT_TRUE(ui::runtime::wait_for_holds(60s));
    dropping.join();
}

TEST(RuntimeShutdown, WaitsForHoldsEndsTasksUnderWayAndRunsNoneAfter) {
    auto hold = ui::runtime::hold_shutdown();
    // A task under way when the shutdown starts: it still ends, a timer later.
    std::atomic<bool> ended{false};
    std::promise<void> started;
    asio::co_spawn(
        ui::runtime::executor(),
        [&]() -> asio::awaitable<void> {
            started.set_value();
            asio::steady_timer timer(co_await asio::this_coro::executor, 50ms);
            co_await timer.async_wait(asio::use_awaitable);
            ended = true;
        },
        asio::detached);
    ASSERT_EQ(started.get_future().wait_for(60s), std::future_status::ready);

    std::promise<void> closed;
    auto done = closed.get_future();
    std::thread closing([&] {
        ui::runtime::shutdown();
        closed.set_value();
    });
    // Still held: the shutdown waits (a late return could only hide a fault, never invent one).
    EXPECT_EQ(done.wait_for(300ms), std::future_status::timeout);
    hold.reset();
    EXPECT_EQ(done.wait_for(60s), std::future_status::ready);
    closing.join();
    EXPECT_TRUE(ended);

    // Nothing runs after the shutdown, and asking again is harmless.
    std::atomic<bool> ran{false};
    asio::post(ui::runtime::executor(), [&] { ran = true; });
    ui::runtime::shutdown();
    EXPECT_FALSE(ran);
}

}  // namespace
