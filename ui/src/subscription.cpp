/*
 * Describes sources of messages (timers, event filters, producer threads) and keeps the running
 * set in step with the latest description. Every recipe carries an identity hash: `update` matches
 * new recipes to running ones by it, keeps the matches, starts the new ones and stops the rest.
 * Messages leave through `dispatch` for events and through `collect` for ticks and stream output,
 * and pass the recipe's mappers on both ways. `next_deadline` tells when a timer next needs
 * `collect`.
 */
#include <functional>
#include <string_view>
#include <thread>
#include <unordered_set>

#include <ui/subscription.hpp>

namespace ui {

namespace {
// Not symmetric: the seed is also mixed in shifted, the value is not, so swapping the two
// arguments generally gives another hash. Overflow wraps, as the arithmetic is unsigned.
std::uint64_t combine(std::uint64_t seed, std::uint64_t value) {
    return seed ^ (value + 0x9E3779B97F4A7C15ull + (seed << 6) + (seed >> 2));
}
std::uint64_t hash_text(std::string_view s) {
    return std::hash<std::string_view>{}(s);
}

Subscription single(Subscription::Recipe recipe) {
    Subscription s;
    s.recipes().push_back(std::move(recipe));
    return s;
}
}  // namespace

Subscription Subscription::batch(std::vector<Subscription> subscriptions) {
    Subscription out;
    for (auto& s : subscriptions) {
        for (auto& r : s.recipes_) {
            out.recipes_.push_back(std::move(r));
        }
    }
    return out;
}

Subscription Subscription::every(std::chrono::nanoseconds period,
                                 std::function<Message(Instant)> on_tick) {
    Recipe r;
    r.kind = Recipe::Kind::Timer;
    // The callback has no part in the identity, as a std::function cannot be compared. Two timers
    // of equal period therefore count as one unless `map` or `with_key` tells them apart.
    r.identity = combine(hash_text("every"), static_cast<std::uint64_t>(period.count()));
    // A zero or negative period would leave the next tick at or before now, so the deadline would
    // never lie ahead.
    r.period = std::max(period, std::chrono::nanoseconds(1));
    r.on_tick = std::move(on_tick);
    return single(std::move(r));
}

Subscription Subscription::events(
    std::function<std::optional<Message>(window::Id, const Event&, Status)> f, std::uint64_t key) {
    Recipe r;
    r.kind = Recipe::Kind::Events;
    r.identity = combine(hash_text("events"), key);
    r.on_event = std::move(f);
    return single(std::move(r));
}

// The identity comes from a fixed text, so of two keyboard subscriptions in one update only the
// first runs unless keys separate them. The same holds for `window_events` and `frames`.
Subscription Subscription::keyboard(
    std::function<std::optional<Message>(window::Id, const keyboard::Event&, Status)> f) {
    auto s = events(
        [f = std::move(f)](window::Id w, const Event& e, Status st) -> std::optional<Message> {
            if (const auto* k = std::get_if<keyboard::Event>(&e)) {
                return f(w, *k, st);
            }
            return std::nullopt;
        },
        hash_text("keyboard"));
    return s;
}

Subscription Subscription::window_events(
    std::function<std::optional<Message>(window::Id, const window::Event&)> f) {
    return events(
        [f = std::move(f)](window::Id w, const Event& e, Status) -> std::optional<Message> {
            if (const auto* we = std::get_if<window::Event>(&e)) {
                return f(w, *we);
            }
            return std::nullopt;
        },
        hash_text("window"));
}

Subscription Subscription::frames(std::function<std::optional<Message>(window::Id, Instant)> f) {
    return events(
        [f = std::move(f)](window::Id w, const Event& e, Status) -> std::optional<Message> {
            if (const auto* r = event_as<window::RedrawRequested>(e)) {
                return f(w, r->now);
            }
            return std::nullopt;
        },
        hash_text("frames"));
}

Subscription Subscription::run(std::string_view id,
                               std::function<void(Sender, std::stop_token)> producer,
                               std::size_t capacity) {
    Recipe r;
    r.kind = Recipe::Kind::Stream;
    // The id alone decides whether a stream is already running; a changed producer or capacity
    // under the same id does not restart it.
    r.identity = combine(hash_text("run"), hash_text(id));
    r.producer = std::move(producer);
    r.capacity = capacity;
    return single(std::move(r));
}

// The key goes into the identity so that one component's subscriptions, mapped once per instance,
// stay apart. Mappers are appended, so the innermost runs first.
Subscription Subscription::map(const Mapper& mapper, std::uint64_t key) && {
    for (auto& r : recipes_) {
        r.identity = combine(r.identity, key);
        r.mappers.push_back(mapper);
    }
    return std::move(*this);
}

Subscription Subscription::with_key(std::uint64_t key) && {
    for (auto& r : recipes_) {
        // Mixing in the "key" text first makes `with_key(5)` differ from a `map` with key 5.
        r.identity = combine(r.identity, combine(hash_text("key"), key));
    }
    return std::move(*this);
}

namespace subscription {

// A started recipe. `next` matters to timers, `receiver` and `thread` to streams. Members are
// destroyed in reverse order, so the thread would be joined while the receiver is still open; the
// tracker closes the receiver itself before it gets that far.
struct Tracker::Running {
    Subscription::Recipe recipe;
    Instant next{};
    std::optional<Task> receiver;
    std::jthread thread;

    Message mapped(Message m) const {
        for (const auto& mapper : recipe.mappers) {
            m = mapper(std::move(m));
        }
        return m;
    }
};

Tracker::Tracker(std::function<void()> wake) : wake_(std::move(wake)) {}

Tracker::~Tracker() {
    clear();
}

void Tracker::clear() {
    // Every producer is told to stop before the first join, so they wind down side by side instead
    // of one after another. This blocks until each has returned.
    for (auto& r : running_) {
        r->thread.request_stop();
    }
    for (auto& r : running_) {
        r->receiver.reset();  // a producer blocked on a full queue is released
        if (r->thread.joinable()) {
            r->thread.join();
        }
    }
    running_.clear();
}

Tracker::Changes Tracker::update(Subscription subscription, Instant now) {
    Changes changes;
    std::vector<std::unique_ptr<Running>> next;
    std::unordered_set<std::uint64_t> seen;
    for (auto& recipe : subscription.recipes()) {
        if (!seen.insert(recipe.identity).second) {
            continue;  // the same identity twice runs once
        }
        // Kept entries are moved out below and leave null slots in `running_`, hence the test.
        // Whatever is still non-null after the loop is no longer wanted.
        auto it = std::find_if(running_.begin(), running_.end(), [&](const auto& r) {
            return r && r->recipe.identity == recipe.identity;
        });
        if (it != running_.end()) {
            // Kept: newest callbacks, same timer phase and stream.
            (*it)->recipe.on_tick = std::move(recipe.on_tick);
            (*it)->recipe.on_event = std::move(recipe.on_event);
            (*it)->recipe.mappers = std::move(recipe.mappers);
            next.push_back(std::move(*it));
            ++changes.kept;
            continue;
        }
        auto r = std::make_unique<Running>();
        r->recipe = std::move(recipe);
        if (r->recipe.kind == Subscription::Recipe::Kind::Timer) {
            // The first tick comes one full period after the start, not at once.
            r->next = now + r->recipe.period;
        } else if (r->recipe.kind == Subscription::Recipe::Kind::Stream) {
            auto [sender, receiver] = channel(r->recipe.capacity);
            r->receiver = std::move(receiver);
            // The jthread supplies the stop token. The producer gets the only sender, so the
            // stream ends once it has let go of it and of any copies.
            r->thread = std::jthread([producer = r->recipe.producer,
                                      s = std::move(sender)](std::stop_token stop) mutable {
                producer(std::move(s), std::move(stop));
            });
        }
        next.push_back(std::move(r));
        ++changes.started;
    }
    for (auto& r : running_) {
        if (r) {
            ++changes.stopped;
            // The closed receiver frees a producer blocked in `send`, and the token tells one that
            // is busy elsewhere. Without the detach, the jthread's destructor would join when
            // `running_` is replaced.
            r->thread.request_stop();
            r->receiver.reset();
            if (r->thread.joinable()) {
                r->thread.detach();  // never wait on the GUI thread for a stream to notice
            }
        }
    }
    running_ = std::move(next);
    // Streams started or kept need the waker to reach the loop.
    std::vector<Message> early;
    // `collect` polls each stream and so hands it the waker. Messages it finds on the way have no
    // taker here and wait in `pending_` for the next call. Older pending ones went into `early`
    // first, so the order holds.
    collect(now, early);
    pending_.insert(pending_.end(), std::make_move_iterator(early.begin()),
                    std::make_move_iterator(early.end()));
    return changes;
}

void Tracker::dispatch(window::Id window, const Event& event, Status status,
                       std::vector<Message>& out) {
    for (auto& r : running_) {
        if (r->recipe.kind == Subscription::Recipe::Kind::Events && r->recipe.on_event) {
            if (auto m = r->recipe.on_event(window, event, status)) {
                out.push_back(r->mapped(std::move(*m)));
            }
        }
    }
}

void Tracker::collect(Instant now, std::vector<Message>& out) {
    for (auto& m : pending_) {
        out.push_back(std::move(m));
    }
    pending_.clear();
    // The wake function is copied into shared ownership, so a waker does not refer back to the
    // tracker's member.
    const Waker waker(std::make_shared<const std::function<void()>>(wake_));
    for (auto& r : running_) {
        if (r->recipe.kind == Subscription::Recipe::Kind::Timer) {
            if (now >= r->next && r->recipe.on_tick) {
                out.push_back(r->mapped(r->recipe.on_tick(now)));
                // Stepping from the planned time, not from `now`, keeps the phase. With period 10
                // and a tick due at 100, a call at 103 sets 110. A call at 125 also ticks once,
                // finds 110 already past and sets 135.
                r->next += r->recipe.period;
                if (r->next <= now) {
                    r->next = now + r->recipe.period;  // late: no burst of missed ticks
                }
            }
        } else if (r->recipe.kind == Subscription::Recipe::Kind::Stream && r->receiver) {
            // Drained until nothing is ready: leaving after one message would strand the others
            // until some later wake-up.
            for (;;) {
                Task::Poll p = r->receiver->poll(waker);
                if (p.kind != Task::Poll::Kind::Ready) {
                    break;
                }
                if (auto* m = std::get_if<Message>(&*p.output)) {
                    out.push_back(r->mapped(std::move(*m)));
                }
            }
        }
    }
}

// Empty when no timer runs, so timers then put no limit on the loop's sleep. A deadline already
// past is returned as it is.
std::optional<Instant> Tracker::next_deadline() const {
    std::optional<Instant> earliest;
    for (const auto& r : running_) {
        if (r->recipe.kind == Subscription::Recipe::Kind::Timer) {
            earliest = earliest ? std::min(*earliest, r->next) : r->next;
        }
    }
    return earliest;
}

std::size_t Tracker::size() const {
    return running_.size();
}

}  // namespace subscription
}  // namespace ui
