// Waiting on several sources at once: the first ready source wins, checked in a fixed order or
// from a start chosen by the caller. Sources are polled without waiting first; only when none
// is ready does the select wait, and its waits take nothing, so a source that loses never
// loses a value.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <dsp_device/async/channel.hpp>
#include <dsp_device/async/signal.hpp>

namespace dsp_device::async {

enum class Readiness {
    Ready,     // fires now
    Pending,   // may fire later: the select waits on it
    Disabled,  // not this pass
};

class SelectSource {
  public:
    virtual ~SelectSource() = default;
    virtual Readiness poll() = 0;
    // Returns once poll() may say Ready; must be cancellable and consume nothing.
    virtual asio::awaitable<void> wait() = 0;
};

// A channel receiver as a source. A value taken while polling is kept until `take()`.
template <class T>
class ChannelSource final : public SelectSource {
  public:
    // `closed_fires`: a finished channel is Ready (the caller sees `take()` empty) rather than
    // Disabled.
    ChannelSource(Receiver<T>& receiver, bool closed_fires)
        : receiver_(receiver), closed_fires_(closed_fires) {}

    Readiness poll() override {
        if (taken_) {
            return Readiness::Ready;
        }
        taken_ = receiver_.try_recv();
        if (taken_) {
            return Readiness::Ready;
        }
        if (receiver_.finished()) {
            return closed_fires_ ? Readiness::Ready : Readiness::Disabled;
        }
        return Readiness::Pending;
    }
    asio::awaitable<void> wait() override { co_await receiver_.ready(); }

    // The value that made the source ready; nothing when it fired for being closed.
    std::optional<T> take() { return std::exchange(taken_, std::nullopt); }

  private:
    Receiver<T>& receiver_;
    bool closed_fires_;
    std::optional<T> taken_;
};

// A deadline as a source; no deadline means disabled.
class DeadlineSource final : public SelectSource {
  public:
    explicit DeadlineSource(std::optional<std::chrono::steady_clock::time_point> deadline)
        : deadline_(deadline) {}
    Readiness poll() override {
        if (!deadline_) {
            return Readiness::Disabled;
        }
        return std::chrono::steady_clock::now() >= *deadline_ ? Readiness::Ready
                                                              : Readiness::Pending;
    }
    asio::awaitable<void> wait() override {
        asio::steady_timer timer(co_await asio::this_coro::executor, *deadline_);
        // Cancelled when another source wins: end without the exception that would cost.
        (void)co_await timer.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
    }

  private:
    std::optional<std::chrono::steady_clock::time_point> deadline_;
};

// A one-way flag that many tasks can wait for (set once, never cleared).
class Flag {
  public:
    void set() {
        std::vector<std::shared_ptr<Signal>> waiters;
        {
            std::scoped_lock lock(mutex_);
            set_ = true;
            for (auto& weak : waiters_) {
                if (auto signal = weak.lock()) {
                    waiters.push_back(std::move(signal));
                }
            }
            waiters_.clear();
        }
        for (auto& signal : waiters) {
            signal->notify();
        }
    }
    bool is_set() const {
        std::scoped_lock lock(mutex_);
        return set_;
    }
    asio::awaitable<void> wait() {
        auto signal = std::make_shared<Signal>(co_await asio::this_coro::executor);
        {
            std::scoped_lock lock(mutex_);
            if (set_) {
                co_return;
            }
            waiters_.push_back(signal);
        }
        co_await signal->wait();
    }

  private:
    mutable std::mutex mutex_;
    bool set_ = false;
    std::vector<std::weak_ptr<Signal>> waiters_;
};

class FlagSource final : public SelectSource {
  public:
    explicit FlagSource(Flag& flag) : flag_(flag) {}
    Readiness poll() override { return flag_.is_set() ? Readiness::Ready : Readiness::Pending; }
    asio::awaitable<void> wait() override { co_await flag_.wait(); }

  private:
    Flag& flag_;
};

namespace detail {

inline asio::awaitable<void> wait_any(std::span<SelectSource* const> sources) {
    using namespace asio::experimental::awaitable_operators;
    if (sources.size() == 1) {
        co_await sources[0]->wait();
        co_return;
    }
    (void)co_await (sources[0]->wait() || wait_any(sources.subspan(1)));
}

}  // namespace detail

// The index of the first ready source, checking from `start` on and wrapping around. At least
// one source must be able to fire.
asio::awaitable<std::size_t> select_from(std::span<SelectSource* const> sources, std::size_t start);

// Fixed priority: earlier sources win.
inline asio::awaitable<std::size_t> select_in_order(std::span<SelectSource* const> sources) {
    return select_from(sources, 0);
}

// A start drawn uniformly from the sources.
std::size_t random_start(std::size_t count);

}  // namespace dsp_device::async
