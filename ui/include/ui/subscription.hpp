#pragma once
// Subscriptions: long-lived sources of messages, rebuilt after every update step and kept
// running while their identity stays (a timer keeps its phase, a stream is not restarted).

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string_view>
#include <vector>

#include <ui/event.hpp>
#include <ui/message.hpp>
#include <ui/task.hpp>
#include <ui/window.hpp>

namespace ui {

class Subscription {
  public:
    struct Recipe {
        enum class Kind : std::uint8_t { Timer, Events, Stream };
        Kind kind = Kind::Timer;
        std::uint64_t identity = 0;
        std::chrono::nanoseconds period{};                                                 // Timer
        std::function<Message(Instant)> on_tick;                                           // Timer
        std::function<std::optional<Message>(window::Id, const Event&, Status)> on_event;  // Events
        std::function<void(Sender, std::stop_token)> producer;                             // Stream
        std::size_t capacity = 0;     // Stream: 0 unbounded
        std::vector<Mapper> mappers;  // applied in order
    };

    Subscription() = default;
    static Subscription none() { return {}; }
    static Subscription batch(std::vector<Subscription> subscriptions);

    // A tick every `period`; late ticks are not caught up in a burst.
    static Subscription every(std::chrono::nanoseconds period,
                              std::function<Message(Instant)> on_tick);
    // Every keyboard event of every window, captured ones included.
    static Subscription keyboard(
        std::function<std::optional<Message>(window::Id, const keyboard::Event&, Status)> f);
    static Subscription window_events(
        std::function<std::optional<Message>(window::Id, const window::Event&)> f);
    // The instant of every frame about to be drawn.
    static Subscription frames(std::function<std::optional<Message>(window::Id, Instant)> f);
    // Any event (with its status), for listeners of their own.
    static Subscription events(
        std::function<std::optional<Message>(window::Id, const Event&, Status)> f,
        std::uint64_t key = 0);
    // A custom stream identified by `id`: `producer` runs on its own thread until the
    // subscription is dropped (its stop token is then set) or it returns.
    static Subscription run(std::string_view id,
                            std::function<void(Sender, std::stop_token)> producer,
                            std::size_t capacity = 0);

    // `key` tells mappers apart in the identity (the typed facade uses the function's type).
    [[nodiscard]] Subscription map(const Mapper& mapper, std::uint64_t key) &&;
    template <class From, class F>
    [[nodiscard]] Subscription map(F&& f) && {
        return std::move(*this).map(make_mapper<From>(std::forward<F>(f)),
                                    typeid(std::decay_t<F>).hash_code());
    }
    // Adds `key` to the identity (the same listener kept twice with different keys).
    [[nodiscard]] Subscription with_key(std::uint64_t key) &&;

    [[nodiscard]] const std::vector<Recipe>& recipes() const { return recipes_; }
    [[nodiscard]] std::vector<Recipe>& recipes() { return recipes_; }

  private:
    std::vector<Recipe> recipes_;
};

namespace subscription {

// Keeps the running subscriptions: `update` starts what is new, stops what disappeared and
// refreshes the callbacks of what stayed. Used by the runtime; public so it can be tested.
class Tracker {
  public:
    struct Changes {
        std::size_t started = 0;
        std::size_t stopped = 0;
        std::size_t kept = 0;
    };
    // `wake` is called from stream threads when they have sent something.
    explicit Tracker(std::function<void()> wake);
    Tracker(const Tracker&) = delete;
    Tracker& operator=(const Tracker&) = delete;
    ~Tracker();

    Changes update(Subscription subscription, Instant now);
    // Routes one event to the listeners.
    void dispatch(window::Id window, const Event& event, Status status, std::vector<Message>& out);
    // Ticks due at `now` and messages sent by streams.
    void collect(Instant now, std::vector<Message>& out);
    // The next instant a timer is due.
    [[nodiscard]] std::optional<Instant> next_deadline() const;
    [[nodiscard]] std::size_t size() const;
    void clear();

  private:
    struct Running;
    std::function<void()> wake_;
    std::vector<std::unique_ptr<Running>> running_;
    std::vector<Message> pending_;
};

}  // namespace subscription
}  // namespace ui
