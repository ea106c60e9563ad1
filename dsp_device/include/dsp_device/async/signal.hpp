// A wake-up signal between threads that coroutines can await: notify() never blocks and a
// notification given while nobody waits is kept (once) for the next wait.
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/experimental/concurrent_channel.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>

namespace dsp_device::async {

class Signal {
  public:
    explicit Signal(const asio::any_io_executor& executor) : channel_(executor, 1) {}

    void notify() { channel_.try_send(asio::error_code{}, 0); }

    // Returns after a notification; cancellable like any Asio operation.
    asio::awaitable<void> wait() {
        asio::error_code ignored;
        (void)co_await channel_.async_receive(asio::redirect_error(asio::use_awaitable, ignored));
    }

  private:
    asio::experimental::concurrent_channel<void(asio::error_code, int)> channel_;
};

}  // namespace dsp_device::async
