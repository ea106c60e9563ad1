#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <gtest/gtest.h>

#include <async/channel.hpp>
#include <async/select.hpp>
#include <async/testing/run.hpp>

namespace async {
namespace {

using namespace asio::experimental::awaitable_operators;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::run;

// What wakes a select that found nothing ready: each from another thread, once the select has
// armed its sources, except the deadline, which nobody notifies.
enum class Wake { Value, LastSenderGone, FlagSet, Deadline };

std::string wake_name(const ::testing::TestParamInfo<Wake>& info) {
    switch (info.param) {
        case Wake::Value:
            return "Value";
        case Wake::LastSenderGone:
            return "LastSenderGone";
        case Wake::FlagSet:
            return "FlagSet";
        case Wake::Deadline:
            return "Deadline";
    }
    return "Unknown";
}

class SelectWakes : public ::testing::TestWithParam<Wake> {};

TEST_P(SelectWakes, OnTheSourceThatFiredAndLeavesTheOthersAsTheyWere) {
    const Wake wake = GetParam();
    run([wake]() -> asio::awaitable<void> {
        const auto ex = co_await asio::this_coro::executor;
        auto [quiet_tx, quiet_rx] = bounded_channel<int>(ex, 4);
        auto [tx, rx] = bounded_channel<int>(ex, 4);
        Flag flag;
        ChannelSource<int> quiet(quiet_rx, true);
        ChannelSource<int> values(rx, true);
        FlagSource flagged(flag);
        DeadlineSource never(std::nullopt);
        const auto due = Clock::now() + (wake == Wake::Deadline ? 20ms : 1h);
        DeadlineSource deadline(due);
        std::array<SelectSource*, 5> sources{&quiet, &never, &values, &flagged, &deadline};

        std::optional<Sender<int>> sender(std::move(tx));
        std::thread other([&] {
            if (wake == Wake::Deadline) {
                return;
            }
            // The select arms every pending source before it waits: the flag's waiter shows it.
            while (flag.waiters() == 0) {
                std::this_thread::yield();
            }
            switch (wake) {
                case Wake::Value:
                    EXPECT_EQ(sender->try_send(7), TrySendResult::Sent);
                    break;
                case Wake::LastSenderGone:
                    sender.reset();
                    break;
                case Wake::FlagSet:
                    flag.set();
                    break;
                case Wake::Deadline:
                    break;
            }
        });
        const std::size_t fired = co_await select_in_order(sources);
        other.join();

        switch (wake) {
            case Wake::Value:
                EXPECT_EQ(fired, 2U);
                EXPECT_EQ(values.take(), std::optional<int>(7));
                break;
            case Wake::LastSenderGone:
                EXPECT_EQ(fired, 2U);
                EXPECT_FALSE(values.take().has_value()) << "a closed channel fires empty";
                break;
            case Wake::FlagSet:
                EXPECT_EQ(fired, 3U);
                break;
            case Wake::Deadline:
                EXPECT_EQ(fired, 4U);
                EXPECT_GE(Clock::now(), due) << "the deadline fired early";
                break;
        }
        EXPECT_EQ(flag.waiters(), 0U) << "the select left itself armed on the flag";
        // The sources that lost took nothing and still work.
        EXPECT_EQ(quiet_tx.try_send(1), TrySendResult::Sent);
        EXPECT_EQ(co_await select_in_order(sources), 0U);
        EXPECT_EQ(quiet.take(), std::optional<int>(1));
    }());
}

INSTANTIATE_TEST_SUITE_P(Sources, SelectWakes,
                         ::testing::Values(Wake::Value, Wake::LastSenderGone, Wake::FlagSet,
                                           Wake::Deadline),
                         wake_name);

TEST(Select, ReadySourcesWinInOrderFromTheStartWrappingAround) {
    run([]() -> asio::awaitable<void> {
        const auto ex = co_await asio::this_coro::executor;
        auto [a_tx, a_rx] = bounded_channel<int>(ex, 4);
        auto [b_tx, b_rx] = bounded_channel<int>(ex, 4);
        Flag flag;
        flag.set();
        ChannelSource<int> a(a_rx, false);
        ChannelSource<int> b(b_rx, false);
        FlagSource set(flag);
        DeadlineSource past(Clock::now() - 1s);
        EXPECT_EQ(a_tx.try_send(1), TrySendResult::Sent);
        EXPECT_EQ(b_tx.try_send(2), TrySendResult::Sent);
        std::array<SelectSource*, 4> sources{&a, &b, &set, &past};
        EXPECT_EQ(co_await select_from(sources, 0), 0U);
        EXPECT_EQ(co_await select_from(sources, 1), 1U);
        EXPECT_EQ(co_await select_from(sources, 3), 3U);
        // A value polled but not taken stays with its source for the next select.
        EXPECT_EQ(co_await select_from(sources, 0), 0U);
        EXPECT_EQ(a.take(), std::optional<int>(1));
        EXPECT_EQ(b.take(), std::optional<int>(2));
        // Disabled sources never win: a channel whose senders are gone, without closed_fires.
        { auto gone = std::move(a_tx); }
        EXPECT_EQ(co_await select_from(sources, 0), 2U);
    }());
}

// Raced and lost: the select ends, is disarmed everywhere and took nothing.
TEST(Select, CancelledWhileWaitingTakesNothingAndStaysArmedNowhere) {
    run([]() -> asio::awaitable<void> {
        const auto ex = co_await asio::this_coro::executor;
        auto [tx, rx] = bounded_channel<int>(ex, 4);
        Flag flag;
        ChannelSource<int> values(rx, false);
        FlagSource flagged(flag);
        DeadlineSource far(Clock::now() + 1h);
        std::array<SelectSource*, 3> sources{&values, &flagged, &far};
        asio::steady_timer rival(ex, 2ms);
        const auto outcome =
            co_await (select_in_order(sources) || rival.async_wait(asio::use_awaitable));
        EXPECT_EQ(outcome.index(), 1U);
        EXPECT_EQ(flag.waiters(), 0U);
        EXPECT_EQ(tx.try_send(5), TrySendResult::Sent);
        EXPECT_EQ(*co_await rx.recv(), 5);
    }());
}

// A flag that is never set is raced at every turn of a task's loop (an event posted or the
// receiver gone): the waits that lost must not pile up on it.
TEST(Flag, KeepsNoWaiterOfAWaitThatEnded) {
    run([]() -> asio::awaitable<void> {
        const auto ex = co_await asio::this_coro::executor;
        Flag flag;
        for (int i = 0; i < 100; ++i) {
            asio::steady_timer now(ex, 0ms);
            const auto outcome = co_await (flag.wait() || now.async_wait(asio::use_awaitable));
            EXPECT_EQ(outcome.index(), 1U);
        }
        EXPECT_LE(flag.waiters(), 1U);
        flag.set();
        EXPECT_EQ(flag.waiters(), 0U);
        co_await flag.wait();  // set: returns at once
    }());
}

}  // namespace
}  // namespace async
