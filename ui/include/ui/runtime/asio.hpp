#pragma once
// The bridge to the Asio runtime that executes tasks. Include only where coroutines are
// written: it pulls in Asio.

#include <exception>
#include <future>
#include <string_view>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>
#include <asio/strand.hpp>

#include <ui/subscription.hpp>
#include <ui/task.hpp>

namespace ui::runtime {

// The executor of the process-wide runtime (worker threads; started on first use). Blocking
// calls go to the process's one pool (async/blocking_pool.hpp).
[[nodiscard]] asio::any_io_executor executor();

// A task whose one message is the coroutine's result.
[[nodiscard]] inline Task from_awaitable(asio::awaitable<Message> work) {
    auto [promise, future] = oneshot();
    asio::co_spawn(
        executor(),
        [w = std::move(work), p = std::move(promise)]() mutable -> asio::awaitable<void> {
            p.set(co_await std::move(w));
        },
        asio::detached);
    return std::move(future).into_task();
}

// A subscription whose stream is a coroutine on the runtime: started once per identity, it
// sends messages through `sender`; dropping the subscription cancels it (terminal
// cancellation at its next suspension point). With a bounded capacity, send with `try_send`
// from the coroutine: a blocking `send` would hold a worker thread.
[[nodiscard]] inline Subscription subscription_from_awaitable(
    std::string_view id, std::function<asio::awaitable<void>(Sender)> make,
    std::size_t capacity = 0) {
    return Subscription::run(
        id,
        [make = std::move(make)](Sender sender, const std::stop_token& stop) {
            // The runtime has several workers: the coroutine and the cancel run on one strand,
            // or a cancel could land while the coroutine runs on another thread and be lost.
            const auto strand = asio::make_strand(executor());
            auto signal = std::make_shared<asio::cancellation_signal>();
            std::promise<void> finished;
            auto done = finished.get_future();
            asio::co_spawn(strand, make(std::move(sender)),
                           asio::bind_cancellation_slot(
                               signal->slot(),
                               [&finished](const std::exception_ptr&) { finished.set_value(); }));
            std::stop_callback cancel(stop, [signal, strand] {
                asio::post(strand, [signal] { signal->emit(asio::cancellation_type::terminal); });
            });
            done.wait();
        },
        capacity);
}

}  // namespace ui::runtime
