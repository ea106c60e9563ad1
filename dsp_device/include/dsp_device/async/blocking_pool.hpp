// The pool that runs blocking calls (listing, opening and claiming USB devices) off the async
// runtime's threads. A call already started runs to its end even when its awaiter is
// cancelled; its result is then released.
#pragma once

#include <functional>
#include <type_traits>
#include <utility>

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>

namespace dsp_device::async {

// The process-wide blocking pool.
asio::thread_pool& blocking_pool();

namespace detail {

// A coroutine of its own (not a capturing lambda) so the function lives in the frame.
template <class F>
auto invoke_blocking(F function) -> asio::awaitable<std::invoke_result_t<F&>> {
    co_return function();
}

}  // namespace detail

template <class F>
auto run_blocking(F function) -> asio::awaitable<std::invoke_result_t<F&>> {
    co_return co_await asio::co_spawn(blocking_pool().get_executor(),
                                      detail::invoke_blocking(std::move(function)),
                                      asio::use_awaitable);
}

}  // namespace dsp_device::async
