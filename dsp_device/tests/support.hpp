// Test helpers: run a coroutine to its end, capture the library's log events.
#pragma once

#include <future>
#include <mutex>
#include <string>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>

#include <dsp_device/log.hpp>

namespace dsp_device::test {

template <class T>
T run(asio::awaitable<T> operation) {
    asio::io_context io;
    auto future = asio::co_spawn(io, std::move(operation), asio::use_future);
    io.run();
    return future.get();
}

class LogCapture {
  public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<log::Event> events() const;
    // Events with this message.
    std::vector<log::Event> find(const std::string& message) const;

  private:
    mutable std::mutex mutex_;
    std::vector<log::Event> events_;
};

std::string field(const log::Event& event, const std::string& name);

}  // namespace dsp_device::test
