#include <algorithm>

#include <async/blocking_pool.hpp>

namespace async {

asio::thread_pool& blocking_pool() {
    static asio::thread_pool pool(2);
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
