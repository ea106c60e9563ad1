// The toolkit's blocking work runs on the process's one pool, and the runtime's shutdown waits
// for the toolkit's calls there, never for another library's (a download still under way ends
// when its awaiter's context goes, not before the shutdown can return).
// A program of its own: the shutdown ends the runtime for the rest of the process.
#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <thread>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <gtest/gtest.h>

#include <async/blocking_pool.hpp>
#include <ui/runtime/application.hpp>
#include <ui/task.hpp>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

bool on_the_process_pool() {
    return async::blocking_pool().get_executor().running_in_this_thread();
}

// The task's first message, polled for with a generous ceiling.
std::optional<ui::Message> first_message(ui::Task& task) {
    for (const auto deadline = Clock::now() + 60s; Clock::now() < deadline;) {
        ui::Task::Poll p = task.poll(ui::Waker{});
        if (p.kind == ui::Task::Poll::Kind::Ready) {
            return std::move(std::get<ui::Message>(*p.output));
        }
        if (p.kind == ui::Task::Poll::Kind::Done) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(2ms);
    }
    return std::nullopt;
}

TEST(BlockingPool, TheToolkitsWorkRunsOnTheProcessPool) {
    struct Row {
        const char* name;
        ui::Task (*make)();
    };
    const Row rows[] = {
        {"perform",
         [] { return ui::Task::perform([] { return ui::Message::make(on_the_process_pool()); }); }},
        {"stream",
         [] {
             return ui::Task::stream(
                 [](ui::Sender sender) { (void)sender.send(on_the_process_pool()); });
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ui::Task task = row.make();
        auto message = first_message(task);
        ASSERT_TRUE(message.has_value()) << "the work never ran";
        EXPECT_TRUE(std::move(*message).take<bool>());
    }
}

TEST(BlockingPool, TheShutdownWaitsForTheToolkitsCallsOnly) {
    // The toolkit's call and another library's, both under way when the shutdown starts.
    std::promise<void> toolkit_started;
    std::promise<void> release_toolkit;
    auto toolkit_may_end = release_toolkit.get_future().share();
    ui::Task toolkit_call = ui::Task::perform([&toolkit_started, toolkit_may_end] {
        toolkit_started.set_value();
        toolkit_may_end.wait();
        return ui::Message::make(1);
    });
    ASSERT_EQ(toolkit_started.get_future().wait_for(60s), std::future_status::ready);

    std::promise<void> device_started;
    std::promise<void> release_device;
    auto device_may_end = release_device.get_future().share();
    std::atomic<bool> later_call_ran{false};
    asio::io_context io;
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
            auto call = [&device_started, device_may_end] {
                device_started.set_value();
                device_may_end.wait();
            };
            co_await async::run_blocking(std::move(call));
            // The pool still runs calls after the toolkit's runtime has gone.
            auto later = [&later_call_ran] { later_call_ran = true; };
            co_await async::run_blocking(std::move(later));
        },
        asio::detached);
    std::thread runner([&io] { io.run(); });
    ASSERT_EQ(device_started.get_future().wait_for(60s), std::future_status::ready);

    std::promise<void> closed;
    auto done = closed.get_future();
    std::thread closing([&closed] {
        ui::runtime::shutdown();
        closed.set_value();
    });
    // The toolkit's call holds the shutdown (a late return could only hide a fault).
    EXPECT_EQ(done.wait_for(300ms), std::future_status::timeout);
    release_toolkit.set_value();
    // The other call, still blocked, does not.
    EXPECT_EQ(done.wait_for(60s), std::future_status::ready);
    closing.join();
    auto result = first_message(toolkit_call);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(std::move(*result).take<int>(), 1);

    // The toolkit's work handed over after the shutdown never runs; its task stays pending.
    std::atomic<bool> ran_after{false};
    ui::Task after = ui::Task::perform([&ran_after] {
        ran_after = true;
        return ui::Message::make(2);
    });
    EXPECT_EQ(after.poll(ui::Waker{}).kind, ui::Task::Poll::Kind::Pending);

    release_device.set_value();
    runner.join();
    EXPECT_TRUE(later_call_ran);
    EXPECT_FALSE(ran_after);
}

}  // namespace
