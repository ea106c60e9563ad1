#pragma once
// The bridge to the Asio runtime that executes tasks. Include only where coroutines are
// written: it pulls in Asio.

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/thread_pool.hpp>

#include <ui/subscription.hpp>
#include <ui/task.hpp>

namespace ui::runtime {

// The executor of the process-wide runtime (worker threads; started on first use).
[[nodiscard]] asio::any_io_executor executor();
// The pool for blocking calls.
[[nodiscard]] asio::thread_pool& blocking_pool();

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

}  // namespace ui::runtime
