#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <gtest/gtest.h>

#include <async/blocking_pool.hpp>
#include <async/channel.hpp>
#include <async/oneshot.hpp>
#include <async/testing/run.hpp>
#include <async/watch.hpp>

namespace async {
namespace {

using namespace asio::experimental::awaitable_operators;
using namespace std::chrono_literals;
using testing::run;

TEST(BoundedChannel, TrySendTellsFullFromClosed) {
    run([]() -> asio::awaitable<void> {
        auto [tx, rx] = bounded_channel<int>(co_await asio::this_coro::executor, 2);
        EXPECT_EQ(tx.try_send(1), TrySendResult::Sent);
        EXPECT_EQ(tx.try_send(2), TrySendResult::Sent);
        EXPECT_EQ(tx.try_send(3), TrySendResult::Full);
        EXPECT_EQ(*co_await rx.recv(), 1);
        EXPECT_EQ(tx.try_send(4), TrySendResult::Sent);
        rx.close();
        EXPECT_EQ(tx.try_send(5), TrySendResult::Closed);
        // What was queued before the close is still delivered.
        EXPECT_EQ(*co_await rx.recv(), 2);
        EXPECT_EQ(*co_await rx.recv(), 4);
    }());
}

TEST(BoundedChannel, ClosesAfterTheLastSenderWithQueuedValuesDelivered) {
    run([]() -> asio::awaitable<void> {
        auto [tx, rx] = bounded_channel<std::string>(co_await asio::this_coro::executor, 4);
        {
            auto second = tx;
            EXPECT_EQ(second.try_send("a"), TrySendResult::Sent);
            auto moved = std::move(tx);
            EXPECT_EQ(moved.try_send("b"), TrySendResult::Sent);
        }
        EXPECT_EQ(*co_await rx.recv(), "a");
        EXPECT_EQ(*co_await rx.recv(), "b");
        EXPECT_FALSE((co_await rx.recv()).has_value());
    }());
}

TEST(BoundedChannel, SendWaitsForRoom) {
    run([]() -> asio::awaitable<void> {
        auto ex = co_await asio::this_coro::executor;
        auto [tx, rx] = bounded_channel<int>(ex, 1);
        EXPECT_EQ(tx.try_send(1), TrySendResult::Sent);
        auto sender = [](Sender<int> s) -> asio::awaitable<bool> { co_return co_await s.send(2); };
        auto receiver = [](Receiver<int>& r) -> asio::awaitable<int> {
            asio::steady_timer t(co_await asio::this_coro::executor, 5ms);
            co_await t.async_wait(asio::use_awaitable);
            int a = *co_await r.recv();
            int b = *co_await r.recv();
            co_return a * 10 + b;
        };
        auto [sent, value] = co_await (sender(tx) && receiver(rx));
        EXPECT_TRUE(sent);
        EXPECT_EQ(value, 12);
    }());
}

TEST(UnboundedChannel, NeverFull) {
    run([]() -> asio::awaitable<void> {
        auto [tx, rx] = unbounded_channel<int>(co_await asio::this_coro::executor);
        for (int i = 0; i < 10000; ++i) {
            EXPECT_EQ(tx.try_send(i), TrySendResult::Sent);
        }
        EXPECT_EQ(*co_await rx.recv(), 0);
    }());
}

TEST(Receiving, IsCancelledWhenDropped) {
    run([]() -> asio::awaitable<void> {
        auto [tx, rx] = bounded_channel<int>(co_await asio::this_coro::executor, 1);
        asio::steady_timer t(co_await asio::this_coro::executor, 2ms);
        auto outcome = co_await (rx.recv() || t.async_wait(asio::use_awaitable));
        EXPECT_EQ(outcome.index(), 1u);
        // The channel still works after the cancelled wait.
        EXPECT_EQ(tx.try_send(7), TrySendResult::Sent);
        EXPECT_EQ(*co_await rx.recv(), 7);
    }());
}

// A receive that loses a race in `||` must leave its value queued. Each case arranges, on one
// thread, a different order of the rival's completion and the value's arrival.
enum class Race {
    RivalFirstThenValue,  // rival fires, then the value arrives before the receive resumes
    ValueFirstThenRival,  // value arrives, then the rival fires before the receive resumes
    BothReadyAtStart,     // both ready before the receive starts
    RivalOnlyThenValue,   // rival alone wins; the value arrives after the race
};

class CancelledReceive : public ::testing::TestWithParam<Race> {};

TEST_P(CancelledReceive, NeverLosesTheValue) {
    const Race race = GetParam();
    run([race]() -> asio::awaitable<void> {
        auto ex = co_await asio::this_coro::executor;
        auto [tx, rx] = bounded_channel<int>(ex, 4);
        auto [rival_tx, rival_rx] = bounded_channel<int>(ex, 4);
        auto fire = [](Sender<int>& first, int a, Sender<int>& second,
                       int b) -> asio::awaitable<void> {
            co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
            EXPECT_EQ(first.try_send(a), TrySendResult::Sent);
            EXPECT_EQ(second.try_send(b), TrySendResult::Sent);
        };
        switch (race) {
            case Race::RivalFirstThenValue:
                asio::co_spawn(ex, fire(rival_tx, 0, tx, 1), asio::detached);
                break;
            case Race::ValueFirstThenRival:
                asio::co_spawn(ex, fire(tx, 1, rival_tx, 0), asio::detached);
                break;
            case Race::BothReadyAtStart:
                EXPECT_EQ(rival_tx.try_send(0), TrySendResult::Sent);
                EXPECT_EQ(tx.try_send(1), TrySendResult::Sent);
                break;
            case Race::RivalOnlyThenValue:
                EXPECT_EQ(rival_tx.try_send(0), TrySendResult::Sent);
                break;
        }
        int received = 0;
        for (int round = 0; round < 2; ++round) {
            // The rival first and the receive second, then the other way round.
            auto outcome = round == 0 ? co_await (rival_rx.recv() || rx.recv())
                                      : co_await (rx.recv() || rival_rx.recv());
            const std::size_t mine = round == 0 ? 1 : 0;
            if (outcome.index() == mine) {
                const auto& value = mine == 1 ? std::get<1>(outcome) : std::get<0>(outcome);
                EXPECT_EQ(value, std::optional<int>(1));
                ++received;
            }
            if (race == Race::RivalOnlyThenValue && round == 0) {
                EXPECT_EQ(tx.try_send(1), TrySendResult::Sent);
            }
            (void)rival_tx.try_send(0);
        }
        while (rx.try_recv()) {
            ++received;
        }
        EXPECT_EQ(received, 1) << "the value must be received exactly once";
    }());
}

INSTANTIATE_TEST_SUITE_P(Orders, CancelledReceive,
                         ::testing::Values(Race::RivalFirstThenValue, Race::ValueFirstThenRival,
                                           Race::BothReadyAtStart, Race::RivalOnlyThenValue),
                         [](const ::testing::TestParamInfo<Race>& param_info) -> std::string {
                             switch (param_info.param) {
                                 case Race::RivalFirstThenValue:
                                     return "RivalFirstThenValue";
                                 case Race::ValueFirstThenRival:
                                     return "ValueFirstThenRival";
                                 case Race::BothReadyAtStart:
                                     return "BothReadyAtStart";
                                 case Race::RivalOnlyThenValue:
                                     return "RivalOnlyThenValue";
                             }
                             return "Unknown";
                         });

TEST(BoundedChannel, CloseWakesEveryWaitingSender) {
    // Its own context, run for a bounded time: a sender left waiting must fail the test, not hang
    // it.
    asio::io_context io;
    constexpr std::size_t senders = 4;
    std::vector<std::optional<bool>> results(senders);
    bool queued_kept = false;
    // The coroutine takes what it uses as parameters: a capturing lambda would be gone (with its
    // captures) before `co_spawn` first resumes the frame.
    asio::co_spawn(
        io,
        [](std::vector<std::optional<bool>>& outcomes, bool& kept) -> asio::awaitable<void> {
            auto ex = co_await asio::this_coro::executor;
            auto [tx, rx] = bounded_channel<int>(ex, 1);
            EXPECT_EQ(tx.try_send(0), TrySendResult::Sent);
            for (std::size_t i = 0; i < senders; ++i) {
                asio::co_spawn(
                    ex,
                    [](Sender<int> s, std::optional<bool>& out) -> asio::awaitable<void> {
                        out = co_await s.send(1);
                    }(tx, outcomes[i]),
                    asio::detached);
            }
            // Let every sender reach its wait for room.
            for (int i = 0; i < 4; ++i) {
                co_await asio::post(ex, asio::use_awaitable);
            }
            EXPECT_TRUE(std::ranges::none_of(outcomes, [](const auto& r) { return r.has_value(); }))
                << "the channel is full: nobody sends yet";
            rx.close();
            co_await asio::post(ex, asio::use_awaitable);
            // Only the value queued before the close is received.
            kept = rx.try_recv() == std::optional<int>(0) && !rx.try_recv().has_value();
        }(results, queued_kept),
        asio::detached);
    io.run_for(30s);  // returns as soon as every coroutine has ended
    EXPECT_TRUE(queued_kept);
    for (std::size_t i = 0; i < senders; ++i) {
        EXPECT_EQ(results[i], std::optional<bool>(false))
            << "sender " << i << " was not told the channel closed";
    }
}

TEST(Oneshot, DeliversOrReportsADroppedSender) {
    run([]() -> asio::awaitable<void> {
        auto ex = co_await asio::this_coro::executor;
        auto [tx, rx] = oneshot<int>(ex);
        EXPECT_TRUE(std::move(tx).send(5));
        EXPECT_EQ(co_await rx.receive(), 5);

        auto [tx2, rx2] = oneshot<int>(ex);
        { auto gone = std::move(tx2); }
        EXPECT_FALSE((co_await rx2.receive()).has_value());
    }());
}

TEST(Watch, WakesOnlyOnChangeAndClosesAfterLastSender) {
    run([]() -> asio::awaitable<void> {
        auto ex = co_await asio::this_coro::executor;
        auto [tx, rx] = watch_channel<int>(ex, 0);
        EXPECT_FALSE(tx.send_if_changed(0));
        EXPECT_TRUE(tx.send_if_changed(3));
        EXPECT_TRUE(tx.send_if_changed(4));
        EXPECT_TRUE(co_await rx.changed());
        EXPECT_EQ(rx.borrow(), 4);  // latest wins
        EXPECT_FALSE(tx.send_if_changed(4));
        asio::steady_timer t(ex, 2ms);
        auto outcome = co_await (rx.changed() || t.async_wait(asio::use_awaitable));
        EXPECT_EQ(outcome.index(), 1u);  // nothing changed, nobody woken
        { auto gone = std::move(tx); }
        EXPECT_FALSE(co_await rx.changed());
        EXPECT_EQ(rx.borrow(), 4);
    }());
}

TEST(BlockingPool, RunsOffTheCallingThreadAndResumesOnIt) {
    run([]() -> asio::awaitable<void> {
        const auto caller = std::this_thread::get_id();
        auto which = [] { return std::this_thread::get_id(); };
        const auto worker = co_await run_blocking(std::move(which));
        EXPECT_NE(worker, caller);
        EXPECT_EQ(std::this_thread::get_id(), caller);
    }());
}

// The awaiter's context is destroyed while the call still runs: when the call ends, its result
// is released on the pool thread and nothing is posted to the dead context.
TEST(BlockingPool, AContextDestroyedDuringACallIsNeverTouchedAgain) {
    struct Released {
        explicit Released(std::promise<void>& on_release) : done(on_release) {}
        Released(const Released&) = delete;
        Released& operator=(const Released&) = delete;
        ~Released() { done.set_value(); }
        std::promise<void>& done;
    };
    std::promise<void> started;
    std::promise<void> release;
    std::promise<void> result_released;
    auto may_end = release.get_future().share();
    {
        asio::io_context io;
        asio::co_spawn(
            io,
            [&]() -> asio::awaitable<void> {
                // Named, not a temporary inside co_await: g++ 12 destroys that twice, and with
                // it the shared_future it holds.
                auto call = [&started, may_end, &result_released] {
                    started.set_value();
                    may_end.wait();
                    return std::make_unique<Released>(result_released);
                };
                auto result = co_await run_blocking(std::move(call));
                ADD_FAILURE() << "resumed after its context was destroyed";
            },
            asio::detached);
        std::thread runner([&] { io.run(); });
        started.get_future().wait();
        io.stop();
        runner.join();
    }
    release.set_value();
    EXPECT_EQ(result_released.get_future().wait_for(10s), std::future_status::ready);
}

// A call's function, with everything it holds, ends on the pool before its awaiter resumes:
// what it holds may belong to the awaiter's context, which may end as soon as the awaiter has.
TEST(BlockingPool, TheFunctionEndsBeforeItsAwaiterResumes) {
    enum class Holds { Nothing, SenderOfTheContext };
    enum class ContextEnds { AfterTheAwaiter, RacingTheCompletion };
    struct Row {
        const char* name;
        Holds holds;
        ContextEnds ends;
    };
    const Row rows[] = {
        {"result only", Holds::Nothing, ContextEnds::AfterTheAwaiter},
        {"a sender of the awaiter's context", Holds::SenderOfTheContext,
         ContextEnds::AfterTheAwaiter},
        {"completion racing the context's end", Holds::SenderOfTheContext,
         ContextEnds::RacingTheCompletion},
    };
    // Ends with the function. It gives the awaiter a moment to resume first, which the awaiter
    // can only do when the function outlives its call; it tells whether that happened.
    struct Probe {
        Probe(std::shared_future<void> awaiter_resumed, std::promise<bool>& on_end)
            : resumed(std::move(awaiter_resumed)), ended(on_end) {}
        Probe(const Probe&) = delete;
        Probe& operator=(const Probe&) = delete;
        ~Probe() { ended.set_value(resumed.wait_for(200ms) == std::future_status::ready); }
        std::shared_future<void> resumed;
        std::promise<bool>& ended;
    };
    // Members end in reverse order: the sender before the probe reports.
    struct Held {
        std::unique_ptr<Probe> probe;
        std::optional<Sender<int>> sender;
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::promise<void> resumed;
        std::promise<bool> ended;
        auto ended_seen = ended.get_future();
        {
            asio::io_context io;
            Held held{std::make_unique<Probe>(resumed.get_future().share(), ended), std::nullopt};
            std::optional<Receiver<int>> receiver;
            if (row.holds == Holds::SenderOfTheContext) {
                auto [tx, rx] = bounded_channel<int>(io.get_executor(), 1);
                held.sender.emplace(std::move(tx));
                receiver.emplace(std::move(rx));
            }
            asio::co_spawn(
                io,
                [&resumed, held = std::move(held),
                 receiver = std::move(receiver)]() mutable -> asio::awaitable<void> {
                    auto call = [held = std::move(held)] { return 7; };
                    const int value = co_await run_blocking(std::move(call));
                    EXPECT_EQ(value, 7);
                    resumed.set_value();
                },
                asio::detached);
            std::thread runner([&] { io.run(); });
            if (row.ends == ContextEnds::RacingTheCompletion) {
                EXPECT_EQ(ended_seen.wait_for(10s), std::future_status::ready);
                io.stop();
            }
            runner.join();
        }
        ASSERT_EQ(ended_seen.wait_for(10s), std::future_status::ready);
        EXPECT_FALSE(ended_seen.get()) << "the function outlived its call";
    }
}

}  // namespace
}  // namespace async
