// A wake-up signal between threads that coroutines can await: notify() never blocks and a
// notification given while nobody waits is kept (once) for the next wait.
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/experimental/concurrent_channel.hpp>
#include <asio/use_awaitable.hpp>

namespace dsp_device::async {

class Signal {
  public:
    explicit Signal(const asio::any_io_executor& executor) : channel_(executor, 1) {}

    void notify() { channel_.try_send(asio::error_code{}, 0); }

    // Returns after a notification; a cancelled wait throws operation_aborted, as Asio
    // operations do.
    asio::awaitable<void> wait() { (void)co_await channel_.async_receive(asio::use_awaitable); }

  private:
    asio::experimental::concurrent_channel<void(asio::error_code, int)> channel_;
};

}  // namespace dsp_device::async
