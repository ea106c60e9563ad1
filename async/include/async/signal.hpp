// A wake-up signal between threads that coroutines can await: notify() never blocks and a
// notification given while nobody waits is kept (once) for the next wait. A notification that
// comes once the executor's context has begun to shut down does nothing.
#pragma once

#include <atomic>
#include <cstddef>
#include <thread>
#include <utility>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/execution_context.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/concurrent_channel.hpp>
#include <asio/use_awaitable.hpp>

namespace async {

namespace detail {

// Shuts the context's wake-ups off before its channel service shuts down. That service drops
// the channels' waiting receivers but leaves each channel marked as having one, so a wake after
// it (from a frame the shutdown destroys: a last sender, a dropped receiver) would complete a
// receive that is gone. Services shut down newest first, and every signal registers this one
// right after its channel has registered the channel service.
class WakeGate final : public asio::execution_context::service {
  public:
    using key_type = WakeGate;
    static inline asio::execution_context::id id;

    explicit WakeGate(asio::execution_context& context)
        : asio::execution_context::service(context) {}

    // Runs `wake` unless the shutdown has begun; a shutdown on another thread waits for it.
    template <class Wake>
    void pass(Wake&& wake) {
        passing_.fetch_add(1);
        if (!closed_.load()) {
            std::forward<Wake>(wake)();
        }
        passing_.fetch_sub(1);
    }

  private:
    void shutdown() override {
        closed_.store(true);
        while (passing_.load() != 0) {
            std::this_thread::yield();
        }
    }

    std::atomic<bool> closed_{false};
    std::atomic<std::size_t> passing_{0};
};

}  // namespace detail

class Signal {
  public:
    explicit Signal(const asio::any_io_executor& executor)
        : channel_(executor, 1),
          gate_(asio::use_service<detail::WakeGate>(
              asio::query(executor, asio::execution::context))) {}

    void notify() {
        gate_.pass([this] { channel_.try_send(asio::error_code{}, 0); });
    }

    // Returns after a notification, or quietly when cancelled: the losing side of a race (a send
    // against "the receiver has gone", every session event) throws nothing. A coroutine that
    // was cancelled still ends at its next Asio operation, which throws operation_aborted.
    asio::awaitable<void> wait() {
        (void)co_await channel_.async_receive(asio::experimental::as_tuple(asio::use_awaitable));
    }

  private:
    // First: the channel service it registers must be older than the gate.
    asio::experimental::concurrent_channel<void(asio::error_code, int)> channel_;
    detail::WakeGate& gate_;
};

}  // namespace async
