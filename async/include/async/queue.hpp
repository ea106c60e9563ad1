// The queue every channel here is built on, whether its receiver is a coroutine or a loop that
// polls: values in order from many senders to one receiver, bounded or unbounded, thread-safe.
// It knows nothing of how the receiver waits. `Events` does: its hooks run with the lock held,
// and what `arrived` and `finished` return is called once the lock is released, so a wake-up
// that takes another lock never runs under this one.
//
//   Events::arrived(Wake) -> callable   a value was queued
//   Events::finished()    -> callable   the last sender went
//   Events::taken()                     a value was taken: there is room again
//   Events::closed()                    the receiver closed (or was dropped)
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <mutex>
#include <optional>
#include <utility>

namespace async {

enum class TrySendResult : std::uint8_t { Sent, Full, Closed };

inline constexpr std::size_t unbounded = std::numeric_limits<std::size_t>::max();

// Whether a push wakes the receiver now, or leaves the value for its next wake-up.
enum class Wake : std::uint8_t { Now, Later };

// What the receiver found.
template <class T>
struct Taken {
    std::optional<T> value;
    bool finished = false;  // no value, and no sender left to send one
};

template <class T, class Events>
class Queue {
  public:
    Queue(std::size_t capacity, std::size_t senders, Events events = {})
        : capacity_(capacity), senders_(senders), events_(std::move(events)) {}
    Queue(const Queue&) = delete;
    Queue& operator=(const Queue&) = delete;

    // Senders.

    void add_sender() {
        std::scoped_lock lock(mutex_);
        ++senders_;
    }

    void release_sender() {
        std::optional<Finished> woken;
        {
            std::scoped_lock lock(mutex_);
            if (--senders_ == 0) {
                woken.emplace(events_.finished());
            }
        }
        if (woken) {
            (*woken)();
        }
    }

    // Queues `value` when there is room now; otherwise `value` stays with the caller.
    TrySendResult try_push(T& value, Wake wake) {
        std::optional<Arrived> woken;
        {
            std::scoped_lock lock(mutex_);
            if (!receiver_alive_) {
                return TrySendResult::Closed;
            }
            if (queue_.size() >= capacity_) {
                return TrySendResult::Full;
            }
            queue_.push_back(std::move(value));
            woken.emplace(events_.arrived(wake));
        }
        (*woken)();
        return TrySendResult::Sent;
    }

    // Blocks the calling thread until there is room; false when the receiver is gone (`value`
    // stays with the caller).
    bool push_waiting(T& value) {
        std::optional<Arrived> woken;
        {
            std::unique_lock lock(mutex_);
            room_.wait(lock, [&] { return !receiver_alive_ || queue_.size() < capacity_; });
            if (!receiver_alive_) {
                return false;
            }
            queue_.push_back(std::move(value));
            woken.emplace(events_.arrived(Wake::Now));
        }
        (*woken)();
        return true;
    }

    // A sender's last word, once: queues `value` (if any) and ends the queue in one step, with
    // one wake-up. Later calls do nothing. For a queue of one sender that sends at most once.
    void finish(std::optional<T> value) {
        std::optional<Finished> woken;
        {
            std::scoped_lock lock(mutex_);
            if (senders_ == 0) {
                return;
            }
            if (value) {
                queue_.push_back(std::move(*value));
            }
            senders_ = 0;
            woken.emplace(events_.finished());
        }
        (*woken)();
    }

    // True once the last sender has gone (or `finish` was called).
    [[nodiscard]] bool senders_gone() const {
        std::scoped_lock lock(mutex_);
        return senders_ == 0;
    }

    [[nodiscard]] bool receiver_gone() const {
        std::scoped_lock lock(mutex_);
        return !receiver_alive_;
    }

    // The receiver.

    // The next value; else whether the queue is finished; else `wait(events)` runs with the lock
    // still held, so that no arrival slips between this look and the receiver's registration.
    template <class Wait>
    Taken<T> take_or(Wait&& wait) {
        std::scoped_lock lock(mutex_);
        if (!queue_.empty()) {
            Taken<T> taken{std::move(queue_.front()), false};
            queue_.pop_front();
            room_.notify_one();
            events_.taken();
            return taken;
        }
        if (senders_ == 0) {
            return {std::nullopt, true};
        }
        std::forward<Wait>(wait)(events_);
        return {};
    }

    std::optional<T> try_take() {
        return take_or([](Events&) {}).value;
    }

    // True once every sender is gone and nothing is left to take.
    [[nodiscard]] bool finished() const {
        std::scoped_lock lock(mutex_);
        return senders_ == 0 && queue_.empty();
    }

    // Runs `f(events, ready)` with the lock held; `ready` tells whether a take would return at
    // once (a value is queued, or the queue is finished).
    template <class F>
    void with_events(F&& f) {
        std::scoped_lock lock(mutex_);
        std::forward<F>(f)(events_, !queue_.empty() || senders_ == 0);
    }

    // Refuses further pushes and releases senders waiting for room. `discard` drops what is
    // queued (the receiver is gone for good); otherwise it stays to be taken.
    void close(bool discard) {
        std::scoped_lock lock(mutex_);
        receiver_alive_ = false;
        events_.closed();
        if (discard) {
            queue_.clear();
        }
        room_.notify_all();
    }

  private:
    using Arrived = decltype(std::declval<Events&>().arrived(Wake::Now));
    using Finished = decltype(std::declval<Events&>().finished());

    mutable std::mutex mutex_;
    std::condition_variable room_;
    std::deque<T> queue_;
    std::size_t capacity_;
    std::size_t senders_;
    bool receiver_alive_ = true;
    Events events_;
};

// What a hook returns when it has nothing to do after the lock is released.
struct NoWake {
    void operator()() const {}
};

// The events of a receiver that polls (a loop, not a coroutine). `Waker` is its wake-up: a
// copyable value whose `wake()` may be called from any thread. The receiver takes values until
// the queue is empty before it waits again, so only the first push after that wakes it: a
// burst of values from another thread costs the receiving loop one wake-up, not one per value.
template <class Waker>
struct PolledEvents {
    // A wake-up has been sent since the receiver last found the queue empty.
    bool woken = false;
    Waker waker;

    auto arrived(Wake wake) {
        Waker w;
        if (wake == Wake::Now && !woken) {
            woken = true;
            w = waker;
        }
        return [w] { w.wake(); };
    }
    auto finished() {
        return [w = waker] { w.wake(); };
    }
    void taken() {}
    void closed() { waker = Waker{}; }  // senders that outlive the receiver wake nobody
};

template <class T, class Waker>
using PolledQueue = Queue<T, PolledEvents<Waker>>;

// The polling receiver's step: the next value, or whether the queue is finished; when neither,
// `waker` is woken by the next push (or the end).
template <class T, class Waker>
Taken<T> poll(PolledQueue<T, Waker>& queue, const Waker& waker) {
    return queue.take_or([&](PolledEvents<Waker>& events) {
        events.waker = waker;
        events.woken = false;
    });
}

// Registers `waker` for the next push or end whatever the queue holds now: for a queue whose
// senders come and go, which `poll` may have found finished before its next sender came.
template <class T, class Waker>
void arm(PolledQueue<T, Waker>& queue, const Waker& waker) {
    queue.with_events([&](PolledEvents<Waker>& events, bool) {
        events.waker = waker;
        events.woken = false;
    });
}

}  // namespace async
