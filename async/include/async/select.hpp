// Waiting on several sources at once: the first ready source wins, checked in a fixed order or
// from a start chosen by the caller. Sources are polled without waiting first; only when none
// is ready does the select wait, and its wait takes nothing, so a source that loses never
// loses a value. The wait is one wake-up signal that every pending source is armed on, with a
// timer for the earliest deadline: a device's poll loop waits this way at every turn, and a race
// of one coroutine per source cost more than the poll itself.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include <asio/awaitable.hpp>
#include <asio/this_coro.hpp>

#include <async/channel.hpp>
#include <async/signal.hpp>

namespace async {

enum class Readiness {
    Ready,     // fires now
    Pending,   // may fire later: the select waits on it
    Disabled,  // not this pass
};

class SelectSource {
  public:
    virtual ~SelectSource() = default;
    virtual Readiness poll() = 0;
    // Until disarm(), `waker` is notified (from any thread) once poll() may say Ready; at once if
    // it may already. Consumes nothing.
    virtual void arm(const std::shared_ptr<Signal>& waker) = 0;
    virtual void disarm() = 0;
    // When poll() turns Ready on its own, for a source that no notification wakes.
    virtual std::optional<std::chrono::steady_clock::time_point> deadline() const {
        return std::nullopt;
    }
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
    void arm(const std::shared_ptr<Signal>& waker) override { receiver_.arm_select(waker); }
    void disarm() override { receiver_.disarm_select(); }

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
    void arm(const std::shared_ptr<Signal>& /*waker*/) override {}
    void disarm() override {}
    std::optional<std::chrono::steady_clock::time_point> deadline() const override {
        return deadline_;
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
        if (!add_waiter(signal)) {
            co_return;
        }
        co_await signal->wait();
    }

    // `signal` is notified when the flag is set, or at once if it is; until remove_waiter.
    void add_waiter_or_notify(const std::shared_ptr<Signal>& signal) {
        if (!add_waiter(signal)) {
            signal->notify();
        }
    }
    void remove_waiter(const Signal* signal) {
        std::scoped_lock lock(mutex_);
        std::erase_if(waiters_, [signal](const std::weak_ptr<Signal>& weak) {
            const auto held = weak.lock();
            return !held || held.get() == signal;
        });
    }

    // Waiters not yet notified, those whose wait has ended included until the next one comes.
    std::size_t waiters() const {
        std::scoped_lock lock(mutex_);
        return waiters_.size();
    }

  private:
    // False when the flag is set already. A waiter whose wait ended (the loser of a race) is
    // dropped here, so a flag that is never set does not collect one per wait.
    bool add_waiter(const std::shared_ptr<Signal>& signal) {
        std::scoped_lock lock(mutex_);
        if (set_) {
            return false;
        }
        std::erase_if(waiters_, [](const std::weak_ptr<Signal>& weak) { return weak.expired(); });
        waiters_.push_back(signal);
        return true;
    }

    mutable std::mutex mutex_;
    bool set_ = false;
    std::vector<std::weak_ptr<Signal>> waiters_;
};

class FlagSource final : public SelectSource {
  public:
    explicit FlagSource(Flag& flag) : flag_(flag) {}
    Readiness poll() override { return flag_.is_set() ? Readiness::Ready : Readiness::Pending; }
    void arm(const std::shared_ptr<Signal>& waker) override {
        flag_.add_waiter_or_notify(waker);
        armed_ = waker.get();
    }
    void disarm() override {
        if (armed_ != nullptr) {
            flag_.remove_waiter(std::exchange(armed_, nullptr));
        }
    }

  private:
    Flag& flag_;
    const Signal* armed_ = nullptr;
};

// The index of the first ready source, checking from `start` on and wrapping around. At least
// one source must be able to fire.
asio::awaitable<std::size_t> select_from(std::span<SelectSource* const> sources, std::size_t start);

// Fixed priority: earlier sources win.
inline asio::awaitable<std::size_t> select_in_order(std::span<SelectSource* const> sources) {
    return select_from(sources, 0);
}

// A start drawn uniformly from the sources.
std::size_t random_start(std::size_t count);

}  // namespace async
