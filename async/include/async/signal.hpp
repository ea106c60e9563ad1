// A wake-up signal between threads that coroutines can await: notify() never blocks and a
// notification given while nobody waits is kept (once) for the next wait.
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/concurrent_channel.hpp>
#include <asio/use_awaitable.hpp>

namespace async {

class Signal {
  public:
    explicit Signal(const asio::any_io_executor& executor) : channel_(executor, 1) {}

    void notify() { channel_.try_send(asio::error_code{}, 0); }

    // Returns after a notification, or quietly when cancelled: the losing side of a race (a send
    // against "the receiver has gone", every session event) throws nothing. A coroutine that
    // was cancelled still ends at its next Asio operation, which throws operation_aborted.
    asio::awaitable<void> wait() {
        (void)co_await channel_.async_receive(asio::experimental::as_tuple(asio::use_awaitable));
    }

  private:
    asio::experimental::concurrent_channel<void(asio::error_code, int)> channel_;
};

}  // namespace async
