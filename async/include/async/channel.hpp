// Multi-producer, single-consumer channels: bounded (send waits for room, try_send tells full
// from closed) and unbounded. The channel closes when the last sender is gone or the receiver
// is dropped; values sent before the close are still received.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <utility>

#include <asio/error.hpp>
#include <asio/post.hpp>
#include <asio/system_error.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <async/queue.hpp>
#include <async/signal.hpp>

namespace async {

namespace detail {

// How a coroutine receiver and the senders waiting for room are woken: at once, under the lock.
struct ChannelEvents {
    Signal* readable;
    Signal* room;
    // A select waiting on this channel among other sources: one at most, as there is one receiver.
    std::shared_ptr<Signal> select_waker;

    void notify_readable() {
        readable->notify();
        if (select_waker) {
            select_waker->notify();
        }
    }
    NoWake arrived(Wake /*every push wakes*/) {
        notify_readable();
        return {};
    }
    NoWake finished() {
        notify_readable();
        return {};
    }
    void taken() { room->notify(); }
    void closed() { room->notify(); }
};

template <class T>
struct ChannelCore {
    ChannelCore(const asio::any_io_executor& executor, std::size_t capacity)
        : readable(executor),
          room(executor),
          queue(capacity, 1, ChannelEvents{&readable, &room, nullptr}) {}

    // Safe from any thread, so awaited without the queue's lock.
    Signal readable;
    Signal room;
    Queue<T, ChannelEvents> queue;
};

}  // namespace detail

template <class T>
class Sender {
  public:
    explicit Sender(std::shared_ptr<detail::ChannelCore<T>> core) : core_(std::move(core)) {}
    Sender(const Sender& other) : core_(other.core_) {
        if (core_) {
            core_->queue.add_sender();
        }
    }
    Sender(Sender&& other) noexcept = default;
    Sender& operator=(Sender other) noexcept {
        std::swap(core_, other.core_);
        return *this;
    }
    ~Sender() {
        if (core_) {
            core_->queue.release_sender();
        }
    }

    TrySendResult try_send(T value) const { return core_->queue.try_push(value, Wake::Now); }

    // Waits for room; false when the receiver is gone (the value is dropped).
    asio::awaitable<bool> send(T value) const {
        for (;;) {
            switch (core_->queue.try_push(value, Wake::Now)) {
                case TrySendResult::Sent:
                    co_return true;
                case TrySendResult::Closed:
                    // The close wakes one waiting sender; each passes the wake-up on, so every
                    // sender waiting for room learns of the close.
                    core_->room.notify();
                    co_return false;
                case TrySendResult::Full:
                    break;
            }
            co_await core_->room.wait();
        }
    }

    bool is_closed() const { return core_->queue.receiver_gone(); }

  private:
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
            Taken<T> taken = core_->queue.take_or([](detail::ChannelEvents&) {});
            if (taken.value) {
                co_return std::move(taken.value);
            }
            if (taken.finished) {
                co_return std::nullopt;
            }
            co_await core_->readable.wait();
        }
    }

    // Until `disarm_select`, `waker` is notified whenever a value is queued or the last sender
    // goes, and at once if either has happened already. Takes nothing from the queue.
    void arm_select(const std::shared_ptr<Signal>& waker) {
        core_->queue.with_events([&](detail::ChannelEvents& events, bool ready) {
            if (ready) {
                waker->notify();
            }
            events.select_waker = waker;
        });
    }
    void disarm_select() {
        core_->queue.with_events(
            [](detail::ChannelEvents& events, bool /*ready*/) { events.select_waker.reset(); });
    }

    // True once every sender is gone and nothing is left to receive.
    bool finished() const { return core_->queue.finished(); }

    std::optional<T> try_recv() { return core_->queue.try_take(); }

    // Refuses further sends; values already queued stay receivable.
    void close() {
        if (core_) {
            core_->queue.close(false);
        }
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
    return bounded_channel<T>(executor, unbounded);
}

}  // namespace async
