#pragma once
// Tasks: what `update` returns. A task is a stream of outputs, each a message for the
// application or an action for the toolkit. The runtime polls a new task once at once, so
// messages it yields at once are handled in the same step; work that waits runs on the
// runtime's executor and wakes the loop when it has something.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <ui/event.hpp>
#include <ui/message.hpp>
#include <ui/operation.hpp>
#include <ui/system.hpp>
#include <ui/window.hpp>

namespace ui {

// Wakes the loop to poll a task again; callable from any thread.
class Waker {
  public:
    Waker() = default;
    explicit Waker(std::shared_ptr<const std::function<void()>> wake) : wake_(std::move(wake)) {}
    void wake() const {
        if (wake_) {
            (*wake_)();
        }
    }

  private:
    std::shared_ptr<const std::function<void()>> wake_;
};

namespace action {

struct Widget {
    std::unique_ptr<operation::Operation> operation;
};

struct Clipboard {
    clipboard::Kind kind = clipboard::Kind::Standard;
    std::optional<std::string> write;  // a write when set, else a read
    std::function<Message(std::optional<std::string>)> on_read;
    std::function<Message(std::optional<std::string>)> on_written;  // error text on failure
};

struct Window {
    struct Open {
        window::Id id;
        window::Settings settings;
        std::function<Message(window::Id)> on_open;
    };
    struct Close {
        window::Id id;
    };
    struct Resize {
        window::Id id;
        Size size;
    };
    struct Move {
        window::Id id;
        Point position;
    };
    struct Focus {
        window::Id id;
    };
    struct Maximize {
        window::Id id;
        bool maximized = false;
    };
    struct GetSize {
        window::Id id;
        std::function<Message(Size)> reply;
    };
    struct GetScaleFactor {
        window::Id id;
        std::function<Message(float)> reply;
    };
    struct GetMonitorSize {
        window::Id id;
        std::function<Message(std::optional<Size>)> reply;
    };
    struct IsMaximized {
        window::Id id;
        std::function<Message(bool)> reply;
    };
    std::variant<Open, Close, Resize, Move, Focus, Maximize, GetSize, GetScaleFactor,
                 GetMonitorSize, IsMaximized>
        request;
};

struct System {
    std::function<Message(SystemInformation)> reply;
};

struct Exit {};

}  // namespace action

// A request to the toolkit; its replies become messages.
class Action {
  public:
    using Kind = std::variant<action::Widget, action::Clipboard, action::Window, action::System,
                              action::Exit>;
    explicit Action(Kind kind) : kind_(std::move(kind)) {}
    [[nodiscard]] Kind& kind() { return kind_; }
    [[nodiscard]] const Kind& kind() const { return kind_; }
    // Passes every reply (and a widget operation's outcome) through `mapper`.
    void map(const Mapper& mapper);

    // A widget operation's outcome message passes through this before it is published.
    [[nodiscard]] const std::optional<Mapper>& outcome_mapper() const { return outcome_mapper_; }

  private:
    Kind kind_;
    std::optional<Mapper> outcome_mapper_;
};

using Output = std::variant<Message, Action>;

class Task {
  public:
    struct Poll {
        enum class Kind : std::uint8_t { Ready, Pending, Done };
        Kind kind = Kind::Done;
        std::optional<Output> output;
        static Poll ready(Output o) { return {Kind::Ready, std::move(o)}; }
        static Poll pending() { return {Kind::Pending, std::nullopt}; }
        static Poll done() { return {Kind::Done, std::nullopt}; }
    };

    class Stream {
      public:
        virtual ~Stream() = default;
        // Ready with an output, Pending (the waker is called when polling again helps), Done.
        virtual Poll poll(const Waker& waker) = 0;
    };

    Task() = default;  // none
    explicit Task(std::unique_ptr<Stream> stream) : stream_(std::move(stream)) {}
    Task(Task&&) noexcept = default;
    Task& operator=(Task&&) noexcept = default;

    static Task none() { return {}; }
    static Task done(Message message);
    template <class T>
    requires(!std::is_same_v<std::decay_t<T>, Message>) static Task done(T&& value) {
        return done(Message::make(std::forward<T>(value)));
    }
    static Task action(Action action);
    // Runs `work` on the runtime's blocking pool; its result is the task's one message.
    static Task perform(std::function<Message()> work);
    // Runs `producer` on a pool thread; every message it sends is an output; ends when the
    // producer returns.
    static Task stream(std::function<void(class Sender)> producer);
    static Task batch(std::vector<Task> tasks);

    [[nodiscard]] bool is_none() const { return stream_ == nullptr; }
    [[nodiscard]] Task map(Mapper mapper) &&;
    template <class From, class F>
    [[nodiscard]] Task map(F&& f) && {
        return std::move(*this).map(make_mapper<From>(std::forward<F>(f)));
    }
    // For each message and each reply to an action it asks for, the task `f` makes runs next.
    [[nodiscard]] Task then(std::function<Task(Message&&)> f) &&;
    // Runs to its end but yields no messages (actions still run).
    [[nodiscard]] Task discard() &&;
    // Marks a final task (a save at exit): once the last window has closed, the runtime waits
    // for final tasks only and drops every other one (an open dialog, a download). A batch with
    // a final part is final; map, then and discard keep the mark.
    [[nodiscard]] Task mark_final() &&;
    [[nodiscard]] bool is_final() const { return final_; }

    // Polls once; pulls every output that is ready now.
    Poll poll(const Waker& waker);

  private:
    std::unique_ptr<Stream> stream_;
    bool final_ = false;
};

// One-shot: a promise fulfilled once from any thread, and the future a task waits on.
class Future;
class Promise {
  public:
    void set(Message message);
    [[nodiscard]] bool is_set() const;
    struct Shared;

  private:
    friend std::pair<Promise, Future> oneshot();
    Promise(std::shared_ptr<Shared> s, std::shared_ptr<void> guard)
        : shared_(std::move(s)), guard_(std::move(guard)) {}
    std::shared_ptr<Shared> shared_;
    std::shared_ptr<void> guard_;  // the last copy gone unset ends the future empty
};
class Future {
  public:
    // The task completes with the message once set; a promise dropped unset ends it empty.
    [[nodiscard]] Task into_task() &&;

  private:
    friend std::pair<Promise, Future> oneshot();
    explicit Future(std::shared_ptr<Promise::Shared> s) : shared_(std::move(s)) {}
    std::shared_ptr<Promise::Shared> shared_;
};
[[nodiscard]] std::pair<Promise, Future> oneshot();

// The sending side of a message stream; copies share one queue; the stream ends when the last
// copy is gone or `close` is called. Thread-safe.
class Sender {
  public:
    struct Shared;
    explicit Sender(std::shared_ptr<Shared> shared);
    Sender(const Sender&);
    Sender& operator=(const Sender&);
    Sender(Sender&&) noexcept;
    Sender& operator=(Sender&&) noexcept;
    ~Sender();

    // False when the receiving side is gone, or (try_send) when the queue is full.
    bool send(Message message);
    bool try_send(Message message);
    // Sends when there is room now; otherwise (full, or the receiver gone) leaves `message` with
    // the caller and returns false.
    bool offer(Message& message);
    // As `offer`, but the receiver is not woken for it: the message waits for the receiver's
    // next wake-up (by another message, or its own). For news that can wait that long.
    bool offer_without_wake(Message& message);
    template <class T>
    requires(!std::is_same_v<std::decay_t<T>, Message>) bool send(T&& value) {
        return send(Message::make(std::forward<T>(value)));
    }
    [[nodiscard]] bool is_closed() const;
    void close();

  private:
    std::shared_ptr<Shared> shared_;
};
// A bounded (capacity > 0) or unbounded (0) stream; the receiving side becomes a task.
[[nodiscard]] std::pair<Sender, Task> channel(std::size_t capacity = 0);

// Task builders of the toolkit's actions.
namespace widget {
[[nodiscard]] Task operate(std::unique_ptr<operation::Operation> operation);
[[nodiscard]] Task focus(const Id& id);
[[nodiscard]] Task focus_next();
[[nodiscard]] Task focus_previous();
}  // namespace widget

namespace clipboard {
[[nodiscard]] Task read(Kind kind, std::function<Message(std::optional<std::string>)> on_read);
[[nodiscard]] Task write(Kind kind, std::string text,
                         std::function<Message(std::optional<std::string>)> on_written = {});
}  // namespace clipboard

namespace window {
// The id the window will have and the task that opens it.
[[nodiscard]] std::pair<Id, Task> open(Settings settings, std::function<Message(Id)> on_open = {});
[[nodiscard]] Task close(Id id);
[[nodiscard]] Task resize(Id id, Size size);
[[nodiscard]] Task move_to(Id id, Point position);
[[nodiscard]] Task gain_focus(Id id);
[[nodiscard]] Task maximize(Id id, bool maximized);
[[nodiscard]] Task get_size(Id id, std::function<Message(Size)> reply);
[[nodiscard]] Task get_scale_factor(Id id, std::function<Message(float)> reply);
[[nodiscard]] Task get_monitor_size(Id id, std::function<Message(std::optional<Size>)> reply);
[[nodiscard]] Task is_maximized(Id id, std::function<Message(bool)> reply);
}  // namespace window

namespace system {
[[nodiscard]] Task information(std::function<Message(SystemInformation)> reply);
}

[[nodiscard]] Task exit();

}  // namespace ui
