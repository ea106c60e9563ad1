// Multi-producer, single-consumer channels: bounded (send waits for room, try_send tells full
// from closed) and unbounded. The channel closes when the last sender is gone or the receiver
// is dropped; values sent before the close are still received.
#pragma once

#include <cstddef>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include <asio/error.hpp>
#include <asio/post.hpp>
#include <asio/system_error.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <async/signal.hpp>

namespace async {

enum class TrySendResult { Sent, Full, Closed };

namespace detail {

template <class T>
struct ChannelCore {
    ChannelCore(const asio::any_io_executor& executor, std::size_t cap)
        : capacity(cap), readable(executor), room(executor) {}

    std::mutex mutex;
    std::deque<T> queue;
    std::size_t capacity;
    std::size_t senders = 1;
    bool receiver_alive = true;
    Signal readable;
    Signal room;
    // A select waiting on this channel among other sources: one at most, as there is one receiver.
    std::shared_ptr<Signal> select_waker;

    // With the mutex held.
    void notify_readable() {
        readable.notify();
        if (select_waker) {
            select_waker->notify();
        }
    }
};

}  // namespace detail

template <class T>
class Sender {
  public:
    explicit Sender(std::shared_ptr<detail::ChannelCore<T>> core) : core_(std::move(core)) {}
    Sender(const Sender& other) : core_(other.core_) {
        if (core_) {
            std::scoped_lock lock(core_->mutex);
            ++core_->senders;
        }
    }
    Sender(Sender&& other) noexcept = default;
    Sender& operator=(Sender other) noexcept {
        std::swap(core_, other.core_);
        return *this;
    }
    ~Sender() { release(); }

    TrySendResult try_send(T value) const {
        std::scoped_lock lock(core_->mutex);
        if (!core_->receiver_alive) {
            return TrySendResult::Closed;
        }
        if (core_->queue.size() >= core_->capacity) {
            return TrySendResult::Full;
        }
        core_->queue.push_back(std::move(value));
        core_->notify_readable();
        return TrySendResult::Sent;
    }

    // Waits for room; false when the receiver is gone (the value is dropped).
    asio::awaitable<bool> send(T value) const {
        for (;;) {
            {
                std::scoped_lock lock(core_->mutex);
                if (!core_->receiver_alive) {
                    // The close wakes one waiting sender; each passes the wake-up on, so every
                    // sender waiting for room learns of the close.
                    core_->room.notify();
                    co_return false;
                }
                if (core_->queue.size() < core_->capacity) {
                    core_->queue.push_back(std::move(value));
                    core_->notify_readable();
                    co_return true;
                }
            }
            co_await core_->room.wait();
        }
    }

    bool is_closed() const {
        std::scoped_lock lock(core_->mutex);
        return !core_->receiver_alive;
    }

  private:
    void release() {
        if (!core_) {
            return;
        }
        std::scoped_lock lock(core_->mutex);
        if (--core_->senders == 0) {
            core_->notify_readable();
        }
    }

    std::shared_ptr<detail::ChannelCore<T>> core_;
};

template <class T>
class Receiver {
  public:
    explicit Receiver(std::shared_ptr<detail::ChannelCore<T>> core) : core_(std::move(core)) {}
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&&) noexcept = default;
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    ~Receiver() { close(); }

    // The next value, or nothing once every sender is gone and the queue is empty. A receive
    // cancelled before it returns takes nothing: the value stays for the next receive.
    asio::awaitable<std::optional<T>> recv() {
        // A value is taken only after resuming from the executor and finding no cancellation:
        // the completion then reaches a racing `||` at once, before any rival can win, so a
        // receive that loses has taken nothing. (Holds where the racing branches run one at a
        // time: one thread or a strand, as every task here does.)
        co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
        for (;;) {
            const asio::cancellation_state state = co_await asio::this_coro::cancellation_state;
            if (state.cancelled() != asio::cancellation_type::none) {
                throw asio::system_error(asio::error::operation_aborted);
            }
            if (auto value = try_recv()) {
                co_return value;
            }
            {
                std::scoped_lock lock(core_->mutex);
                if (core_->senders == 0 && core_->queue.empty()) {
                    co_return std::nullopt;
                }
            }
            co_await core_->readable.wait();
        }
    }

    // Until `disarm_select`, `waker` is notified whenever a value is queued or the last sender
    // goes, and at once if either has happened already. Takes nothing from the queue.
    void arm_select(const std::shared_ptr<Signal>& waker) {
        std::scoped_lock lock(core_->mutex);
        if (!core_->queue.empty() || core_->senders == 0) {
            waker->notify();
        }
        core_->select_waker = waker;
    }
    void disarm_select() {
        std::scoped_lock lock(core_->mutex);
        core_->select_waker.reset();
    }

    // True once every sender is gone and nothing is left to receive.
    bool finished() const {
        std::scoped_lock lock(core_->mutex);
        return core_->senders == 0 && core_->queue.empty();
    }

    std::optional<T> try_recv() {
        std::scoped_lock lock(core_->mutex);
        if (core_->queue.empty()) {
            return std::nullopt;
        }
        T value = std::move(core_->queue.front());
        core_->queue.pop_front();
        core_->room.notify();
        return value;
    }

    // Refuses further sends; values already queued stay receivable.
    void close() {
        if (!core_) {
            return;
        }
        std::scoped_lock lock(core_->mutex);
        core_->receiver_alive = false;
        core_->room.notify();
    }

  private:
    std::shared_ptr<detail::ChannelCore<T>> core_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> bounded_channel(const asio::any_io_executor& executor,
                                                  std::size_t capacity) {
    auto core = std::make_shared<detail::ChannelCore<T>>(executor, capacity);
    return {Sender<T>(core), Receiver<T>(core)};
}

template <class T>
std::pair<Sender<T>, Receiver<T>> unbounded_channel(const asio::any_io_executor& executor) {
    return bounded_channel<T>(executor, std::numeric_limits<std::size_t>::max());
}

}  // namespace async
