// A watch channel: one latest value. Receivers wake only when a sender stores a value that
// differs from the stored one; the channel closes after the last sender is gone.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include <async/signal.hpp>

namespace async {

namespace detail {

template <class T>
struct WatchCore {
    WatchCore(asio::any_io_executor ex, T initial, std::function<bool(const T&, const T&)> same)
        : executor(std::move(ex)), value(std::move(initial)), is_same(std::move(same)) {}

    asio::any_io_executor executor;
    std::mutex mutex;
    T value;
    std::uint64_t version = 0;
    std::size_t senders = 1;
    std::function<bool(const T&, const T&)> is_same;
    std::vector<std::weak_ptr<Signal>> waiters;

    void wake_all() {
        for (auto& weak : waiters) {
            if (auto signal = weak.lock()) {
                signal->notify();
            }
        }
        std::erase_if(waiters, [](const std::weak_ptr<Signal>& w) { return w.expired(); });
    }
};

}  // namespace detail

template <class T>
class WatchSender {
  public:
    explicit WatchSender(std::shared_ptr<detail::WatchCore<T>> core) : core_(std::move(core)) {}
    WatchSender(const WatchSender& other) : core_(other.core_) {
        if (core_) {
            std::scoped_lock lock(core_->mutex);
            ++core_->senders;
        }
    }
    WatchSender(WatchSender&&) noexcept = default;
    WatchSender& operator=(WatchSender other) noexcept {
        std::swap(core_, other.core_);
        return *this;
    }
    ~WatchSender() {
        if (!core_) {
            return;
        }
        std::scoped_lock lock(core_->mutex);
        if (--core_->senders == 0) {
            core_->wake_all();
        }
    }

    // Stores the value; true (and receivers woken) only when it differs from the stored one.
    bool send_if_changed(T value) const {
        std::scoped_lock lock(core_->mutex);
        if (core_->is_same(core_->value, value)) {
            return false;
        }
        core_->value = std::move(value);
        ++core_->version;
        core_->wake_all();
        return true;
    }

    T borrow() const {
        std::scoped_lock lock(core_->mutex);
        return core_->value;
    }

  private:
    std::shared_ptr<detail::WatchCore<T>> core_;
};

template <class T>
class WatchReceiver {
  public:
    explicit WatchReceiver(std::shared_ptr<detail::WatchCore<T>> core)
        : core_(std::move(core)), signal_(std::make_shared<Signal>(core_->executor)) {
        std::scoped_lock lock(core_->mutex);
        seen_ = core_->version;
        core_->waiters.push_back(signal_);
    }

    // Waits for a value newer than the last one seen; false once the channel is closed and
    // nothing new is left.
    asio::awaitable<bool> changed() {
        for (;;) {
            {
                std::scoped_lock lock(core_->mutex);
                if (core_->version != seen_) {
                    seen_ = core_->version;
                    co_return true;
                }
                if (core_->senders == 0) {
                    co_return false;
                }
            }
            co_await signal_->wait();
        }
    }

    T borrow() const {
        std::scoped_lock lock(core_->mutex);
        return core_->value;
    }

  private:
    std::shared_ptr<detail::WatchCore<T>> core_;
    std::shared_ptr<Signal> signal_;
    std::uint64_t seen_ = 0;
};

// `same` decides when a new value counts as unchanged (the default is equality).
template <class T>
std::pair<WatchSender<T>, WatchReceiver<T>> watch_channel(
    const asio::any_io_executor& executor, T initial,
    std::function<bool(const T&, const T&)> same = std::equal_to<T>{}) {
    auto core =
        std::make_shared<detail::WatchCore<T>>(executor, std::move(initial), std::move(same));
    return {WatchSender<T>(core), WatchReceiver<T>(core)};
}

}  // namespace async
