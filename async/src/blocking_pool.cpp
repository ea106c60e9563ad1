#include <algorithm>

#include <async/blocking_pool.hpp>

namespace async {

asio::thread_pool& blocking_pool() {
    // Two threads for the device session's listing and opening calls and four for the toolkit's
    // tasks: a few calls that hold a thread for long (a download, a task's stream, a delivery
    // waiting for room) still leave the others a thread.
    static asio::thread_pool pool(6);
    return pool;
}

namespace detail {

void PendingCalls::add(std::weak_ptr<PendingCall> call) {
    const std::lock_guard lock(mutex_);
    std::erase_if(calls_, [](const std::weak_ptr<PendingCall>& c) { return c.expired(); });
    calls_.push_back(std::move(call));
}

void PendingCalls::shutdown() {
    std::vector<std::weak_ptr<PendingCall>> calls;
    {
        const std::lock_guard lock(mutex_);
        calls.swap(calls_);
    }
    for (const auto& weak : calls) {
        if (const auto call = weak.lock()) {
            call->abandon();
        }
    }
}

}  // namespace detail

}  // namespace async
