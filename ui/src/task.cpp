/*
 * Tasks are streams that are pulled: a poll yields one output (a message, or an action for the
 * runtime), or says that nothing is ready yet or that the stream has ended. Combinators own the
 * task they wrap and pass the caller's waker inward, so a whole tree is driven from its root. Work
 * on other threads comes in through queues shared by a sending side (`Promise`, `Sender`) and a
 * stream that polls them. Actions are not carried out here; `Action::map` rewrites their reply
 * callbacks as they pass outward.
 */
#include <algorithm>

#include <async/queue.hpp>
#include <ui/task.hpp>

#include "runtime/executor.hpp"

namespace ui {

namespace {

// Yields its output on the first poll and ends on the second.
class OnceStream final : public Task::Stream {
  public:
    explicit OnceStream(Output output) : output_(std::move(output)) {}
    Task::Poll poll(const Waker&) override {
        if (!output_) {
            return Task::Poll::done();
        }
        Output o = std::move(*output_);
        // A moved-from optional still holds a value, so without the reset the next poll would
        // yield an empty shell of the output.
        output_.reset();
        return Task::Poll::ready(std::move(o));
    }

  private:
    std::optional<Output> output_;
};

// A message is converted now. An action has no message yet, so its reply callbacks are changed to
// convert the answer when it comes.
Output map_output(Output o, const Mapper& mapper) {
    if (auto* m = std::get_if<Message>(&o)) {
        return mapper(std::move(*m));
    }
    std::get<Action>(o).map(mapper);
    return o;
}

class MapStream final : public Task::Stream {
  public:
    MapStream(Task inner, Mapper mapper) : inner_(std::move(inner)), mapper_(std::move(mapper)) {}
    Task::Poll poll(const Waker& waker) override {
        Task::Poll p = inner_.poll(waker);
        if (p.kind == Task::Poll::Kind::Ready) {
            return Task::Poll::ready(map_output(std::move(*p.output), mapper_));
        }
        return p;
    }

  private:
    Task inner_;
    Mapper mapper_;
};

// Runs tasks side by side and ends when all have ended. Each poll starts again at the first task,
// so a task with much ready output goes ahead of those after it. The caller has to poll on until
// Pending; only then has every remaining task been given the waker.
class BatchStream final : public Task::Stream {
  public:
    explicit BatchStream(std::vector<Task> tasks) : tasks_(std::move(tasks)) {}
    Task::Poll poll(const Waker& waker) override {
        // Every task is polled so each holds the waker; the first ready output is returned.
        for (std::size_t i = 0; i < tasks_.size();) {
            Task::Poll p = tasks_[i].poll(waker);
            switch (p.kind) {
                case Task::Poll::Kind::Ready:
                    return p;
                case Task::Poll::Kind::Done:
                    // `i` stays put because the next task slides into this slot: if A of A, B, C
                    // ends, B is now at index 0.
                    tasks_.erase(tasks_.begin() + static_cast<std::ptrdiff_t>(i));
                    break;
                case Task::Poll::Kind::Pending:
                    ++i;
                    break;
            }
        }
        return tasks_.empty() ? Task::Poll::done() : Task::Poll::pending();
    }

  private:
    std::vector<Task> tasks_;
};

// The replies to the actions a `then` passes on come back to its queue, in the order they were
// given, to continue the chain instead of reaching the application. Each passed action whose
// replies may still come counts as one sender: the queue is finished once none is left.
using ReplyInbox = async::PolledQueue<Message, Waker>;

// Held by the replies of one passed action; once the action has run (or was dropped) and its
// replies are gone, nothing more can come from it.
class AwaitedReplies {
  public:
    // Counted on construction, before the action leaves the chain, so the inbox cannot look
    // finished while the action is on its way to the runtime.
    explicit AwaitedReplies(std::shared_ptr<ReplyInbox> inbox) : inbox_(std::move(inbox)) {
        inbox_->add_sender();
    }
    AwaitedReplies(const AwaitedReplies&) = delete;
    AwaitedReplies& operator=(const AwaitedReplies&) = delete;
    ~AwaitedReplies() { inbox_->release_sender(); }
    // A reply that comes after its chain has gone is dropped here.
    void deliver(Message reply) { inbox_->try_push(reply, async::Wake::Now); }

  private:
    std::shared_ptr<ReplyInbox> inbox_;
};

// Feeds each message of the inner task to `f` and yields what the resulting tasks yield; the inner
// messages themselves never come out. Example: the inner task yields a clipboard read, which is
// passed on. Its answer lands in the inbox, the next poll calls `f` with it, and the task `f`
// returns is polled from `next_`. The chain ends when the inner task, the follow-up tasks and the
// awaited replies are all used up.
class ThenStream final : public Task::Stream {
  public:
    ThenStream(Task inner, std::function<Task(Message&&)> f)
        : inner_(std::move(inner)), f_(std::move(f)) {}
    ThenStream(const ThenStream&) = delete;
    ThenStream& operator=(const ThenStream&) = delete;
    // Reply callbacks share the inbox and may outlive the chain; closing it lets `deliver` drop
    // what they bring.
    ~ThenStream() override { inbox_->close(true); }
    Task::Poll poll(const Waker& waker) override {
        // Comes first so that tasks made from replies are polled further down in this same call,
        // and so that the inbox has the waker before any early return.
        take_replies(waker);
        while (inner_open_) {
            Task::Poll p = inner_.poll(waker);
            if (p.kind == Task::Poll::Kind::Done) {
                inner_open_ = false;
                break;
            }
            if (p.kind == Task::Poll::Kind::Pending) {
                break;
            }
            if (auto* m = std::get_if<Message>(&*p.output)) {
                // The loop goes on instead of returning: all messages that are ready become tasks
                // before the first of those is polled.
                next_.push_back(f_(std::move(*m)));
            } else {
                // The runtime answers the action; the answer continues the chain here and
                // leaves the runtime as an empty message, which it drops.
                auto awaited = std::make_shared<AwaitedReplies>(inbox_);
                // The callbacks are std::functions, which must be copyable, so they share one
                // `AwaitedReplies` by pointer. The last copy to go releases the sender, even when
                // the action is dropped without an answer.
                std::get<Action>(*p.output).map([awaited](Message&& reply) {
                    awaited->deliver(std::move(reply));
                    return Message{};
                });
                return p;
            }
        }
        for (std::size_t i = 0; i < next_.size();) {
            Task::Poll p = next_[i].poll(waker);
            switch (p.kind) {
                case Task::Poll::Kind::Ready:
                    return p;
                case Task::Poll::Kind::Done:
                    next_.erase(next_.begin() + static_cast<std::ptrdiff_t>(i));
                    break;
                case Task::Poll::Kind::Pending:
                    ++i;
                    break;
            }
        }
        // All three tests are needed. Without the inbox test, a chain whose only action is still
        // unanswered would end here and the answer would be lost.
        return (!inner_open_ && next_.empty() && inbox_->finished()) ? Task::Poll::done()
                                                                     : Task::Poll::pending();
    }

  private:
    // Replies become follow-up tasks just as inner messages do, through the same `f`.
    void take_replies(const Waker& waker) {
        while (std::optional<Message> reply = inbox_->try_take()) {
            next_.push_back(f_(std::move(*reply)));
        }
        // Armed even when no action is awaited now: this poll may pass on the next one.
        async::arm(*inbox_, waker);
    }

    Task inner_;
    bool inner_open_ = true;
    std::function<Task(Message&&)> f_;
    std::vector<Task> next_;
    // Unbounded, so a reply is not turned away for lack of room. It starts with no senders, so a
    // chain that passes on no action is not held open by it.
    std::shared_ptr<ReplyInbox> inbox_ = std::make_shared<ReplyInbox>(async::unbounded, 0);
};

// Swallows messages but lets actions through, so the effects still happen.
class DiscardStream final : public Task::Stream {
  public:
    explicit DiscardStream(Task inner) : inner_(std::move(inner)) {}
    Task::Poll poll(const Waker& waker) override {
        // After a dropped message the inner task must be polled again: answering Pending while it
        // had more ready could leave nobody to wake the caller.
        for (;;) {
            Task::Poll p = inner_.poll(waker);
            if (p.kind != Task::Poll::Kind::Ready || std::holds_alternative<Action>(*p.output)) {
                return p;
            }
        }
    }

  private:
    Task inner_;
};

}  // namespace

// An empty task counts as ended. Dropping the stream on Done frees what it holds at once and makes
// every later poll answer Done too.
Task::Poll Task::poll(const Waker& waker) {
    if (!stream_) {
        return Poll::done();
    }
    Poll p = stream_->poll(waker);
    if (p.kind == Poll::Kind::Done) {
        stream_.reset();
    }
    return p;
}

Task Task::done(Message message) {
    return Task(std::make_unique<OnceStream>(Output{std::move(message)}));
}

Task Task::action(Action action) {
    return Task(std::make_unique<OnceStream>(Output{std::move(action)}));
}

// Empty tasks are left out, and a single remaining one is returned unwrapped with its own final
// mark.
Task Task::batch(std::vector<Task> tasks) {
    std::erase_if(tasks, [](const Task& t) { return t.is_none(); });
    if (tasks.empty()) {
        return none();
    }
    if (tasks.size() == 1) {
        return std::move(tasks.front());
    }
    // Read before the tasks move into the stream. One final member makes the whole batch final.
    const bool any_final =
        std::any_of(tasks.begin(), tasks.end(), [](const Task& t) { return t.is_final(); });
    Task batched(std::make_unique<BatchStream>(std::move(tasks)));
    batched.final_ = any_final;
    return batched;
}

Task Task::mark_final() && {
    // An empty task cannot be final, as it has nothing to run.
    final_ = !is_none();
    return std::move(*this);
}

Task Task::map(Mapper mapper) && {
    if (is_none()) {
        return none();
    }
    // Saved first, as the move below takes this task's contents. `then` and `discard` carry the
    // mark over in the same way.
    const bool was_final = final_;
    Task wrapped(std::make_unique<MapStream>(std::move(*this), std::move(mapper)));
    wrapped.final_ = was_final;
    return wrapped;
}

Task Task::then(std::function<Task(Message&&)> f) && {
    if (is_none()) {
        return none();
    }
    const bool was_final = final_;
    Task wrapped(std::make_unique<ThenStream>(std::move(*this), std::move(f)));
    wrapped.final_ = was_final;
    return wrapped;
}

Task Task::discard() && {
    if (is_none()) {
        return none();
    }
    const bool was_final = final_;
    Task wrapped(std::make_unique<DiscardStream>(std::move(*this)));
    wrapped.final_ = was_final;
    return wrapped;
}

namespace {
using LoopQueue = async::PolledQueue<Message, Waker>;

// The value is looked at before the finished flag, so a last message that arrives together with
// the end is still delivered; the poll after it reports Done.
Task::Poll poll_queue(LoopQueue& queue, const Waker& waker) {
    async::Taken<Message> taken = async::poll(queue, waker);
    if (taken.value) {
        return Task::Poll::ready(std::move(*taken.value));
    }
    return taken.finished ? Task::Poll::done() : Task::Poll::pending();
}
}  // namespace

// One-shot: a queue of one value whose one sender, shared by every promise, finishes it.
struct Promise::Shared {
    LoopQueue queue{1, 1};
};

namespace {
// Shared by the copies of a promise. When the last goes without a `set`, the queue is finished
// empty and the future ends instead of staying Pending for good.
struct PromiseGuard {
    explicit PromiseGuard(std::shared_ptr<Promise::Shared> s) : shared(std::move(s)) {}
    PromiseGuard(const PromiseGuard&) = delete;
    PromiseGuard& operator=(const PromiseGuard&) = delete;
    ~PromiseGuard() { shared->queue.finish(std::nullopt); }
    std::shared_ptr<Promise::Shared> shared;
};

// A dropped future leaves the promise as it is: a late `set` still stores its message.
class FutureStream final : public Task::Stream {
  public:
    explicit FutureStream(std::shared_ptr<Promise::Shared> s) : shared_(std::move(s)) {}
    Task::Poll poll(const Waker& waker) override { return poll_queue(shared_->queue, waker); }

  private:
    std::shared_ptr<Promise::Shared> shared_;
};
}  // namespace

void Promise::set(Message message) {
    shared_->queue.finish(std::move(message));
}

// Looks at the sender, not at the stored value, so it stays true after the future has taken the
// message.
bool Promise::is_set() const {
    return shared_->queue.senders_gone();
}

Task Future::into_task() && {
    return Task(std::make_unique<FutureStream>(std::move(shared_)));
}

// The guard goes to the promise side alone. If the future held it too, the loss of all promises
// would go unnoticed while somebody still waited.
std::pair<Promise, Future> oneshot() {
    auto shared = std::make_shared<Promise::Shared>();
    auto guard = std::make_shared<PromiseGuard>(shared);
    return {Promise(shared, std::move(guard)), Future(shared)};
}

// Channels. Every `Sender` with a queue counts as one of its senders.
struct Sender::Shared {
    explicit Shared(std::size_t capacity) : queue(capacity, 0) {}
    LoopQueue queue;
};

namespace {
class ReceiverStream final : public Task::Stream {
  public:
    explicit ReceiverStream(std::shared_ptr<Sender::Shared> s) : shared_(std::move(s)) {}
    // Releases producers that are blocked on a full queue and makes `is_closed` true for every
    // sender.
    ~ReceiverStream() override { shared_->queue.close(true); }
    ReceiverStream(const ReceiverStream&) = delete;
    ReceiverStream& operator=(const ReceiverStream&) = delete;

    Task::Poll poll(const Waker& waker) override { return poll_queue(shared_->queue, waker); }

  private:
    std::shared_ptr<Sender::Shared> shared_;
};
}  // namespace

// Adds to the sender count; `close` takes it off again. The two must stay paired, since the stream
// ends when the count reaches zero.
Sender::Sender(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {
    shared_->queue.add_sender();
}

Sender::Sender(const Sender& other) : Sender(other.shared_) {}

Sender& Sender::operator=(const Sender& other) {
    if (this != &other) {
        // The copy is counted before the old queue is released. If both senders share one queue,
        // its count goes from 2 to 3 and back, and never touches zero.
        Sender copy(other);
        *this = std::move(copy);
    }
    return *this;
}

// The count is unchanged: the pointer moves over, and the empty source releases nothing when
// destroyed.
Sender::Sender(Sender&& other) noexcept = default;

Sender& Sender::operator=(Sender&& other) noexcept {
    if (this != &other) {
        // Gives up this sender's place in its old queue before it takes over the other's.
        close();
        shared_ = std::move(other.shared_);
    }
    return *this;
}

Sender::~Sender() {
    close();
}

// May be called repeatedly: the pointer is cleared, so a sender is released once only.
void Sender::close() {
    if (!shared_) {
        return;
    }
    shared_->queue.release_sender();
    shared_.reset();
}

// May block while the queue is full, so it belongs on a producer's thread; the loop that drains
// the queue would wait for itself. False without a queue.
bool Sender::send(Message message) {
    return shared_ && shared_->queue.push_waiting(message);
}

bool Sender::try_send(Message message) {
    return offer(message);
}

bool Sender::offer(Message& message) {
    return shared_ &&
           shared_->queue.try_push(message, async::Wake::Now) == async::TrySendResult::Sent;
}

bool Sender::offer_without_wake(Message& message) {
    return shared_ &&
           shared_->queue.try_push(message, async::Wake::Later) == async::TrySendResult::Sent;
}

bool Sender::is_closed() const {
    return !shared_ || shared_->queue.receiver_gone();
}

std::pair<Sender, Task> channel(std::size_t capacity) {
    // Zero asks for an unbounded stream.
    auto shared = std::make_shared<Sender::Shared>(capacity == 0 ? async::unbounded : capacity);
    // Created before the stream can be polled, since a queue with no senders yet would count as
    // finished.
    Sender sender(shared);
    return {std::move(sender), Task(std::make_unique<ReceiverStream>(std::move(shared)))};
}

// Runs `work` away from the loop and brings its message back through a oneshot. If the job is
// dropped before it runs, its promise goes with it and the task ends without a message.
Task Task::perform(std::function<Message()> work) {
    auto [promise, future] = oneshot();
    runtime::detail::post_blocking(
        [w = std::move(work), p = std::move(promise)]() mutable { p.set(w()); });
    return std::move(future).into_task();
}

// The channel is unbounded, so the producer does not wait for the loop. The task ends when the
// producer has dropped its sender and every copy.
Task Task::stream(std::function<void(Sender)> producer) {
    auto [sender, task] = channel(0);
    runtime::detail::post_blocking(
        [f = std::move(producer), s = std::move(sender)]() mutable { f(std::move(s)); });
    // The move must be spelled out: a structured binding is not moved implicitly on return.
    return std::move(task);
}

// Actions.
namespace {
template <class... Args>
void wrap(std::function<Message(Args...)>& reply, const Mapper& mapper) {
    // An unset callback stays unset. Wrapped, it would look callable and throw when invoked.
    if (reply) {
        reply = [r = std::move(reply), mapper](Args... args) {
            Message m = r(std::forward<Args>(args)...);
            // An empty reply went to a chain already (`then`): nothing to map.
            return m.empty() ? std::move(m) : mapper(std::move(m));
        };
    }
}
}  // namespace

// Makes the answer to this action pass through `mapper`. Clipboard, system and window actions have
// their callbacks wrapped in place, while a widget operation has its mapper kept beside it for the
// outcome. Actions without a reply are left alone.
void Action::map(const Mapper& mapper) {
    std::visit(
        [&](auto& a) {
            using A = std::decay_t<decltype(a)>;
            if constexpr (std::is_same_v<A, action::Widget>) {
                Mapper skip_empty = [mapper](Message&& m) {
                    return m.empty() ? std::move(m) : mapper(std::move(m));
                };
                // Only a mapper added later can meet the empty message that `then` leaves behind.
                // The first is therefore stored as it is, and those after it let an empty message
                // through.
                outcome_mapper_ =
                    outcome_mapper_ ? compose(*outcome_mapper_, std::move(skip_empty)) : mapper;
            } else if constexpr (std::is_same_v<A, action::Clipboard>) {
                wrap(a.on_read, mapper);
                wrap(a.on_written, mapper);
            } else if constexpr (std::is_same_v<A, action::System>) {
                wrap(a.reply, mapper);
            } else if constexpr (std::is_same_v<A, action::Window>) {
                std::visit(
                    [&](auto& r) {
                        using R = std::decay_t<decltype(r)>;
                        // `Open` names its callback differently. Other requests are recognised by
                        // having a `reply` member, so a new request with one is mapped without a
                        // change here.
                        if constexpr (std::is_same_v<R, action::Window::Open>) {
                            wrap(r.on_open, mapper);
                        } else if constexpr (requires { r.reply; }) {
                            wrap(r.reply, mapper);
                        }
                    },
                    a.request);
            }
        },
        kind_);
}

namespace widget {
Task operate(std::unique_ptr<operation::Operation> operation) {
    return Task::action(Action(action::Widget{std::move(operation)}));
}
Task focus(const Id& id) {
    return operate(operation::focus(id));
}
Task focus_next() {
    return operate(operation::focus_next());
}
Task focus_previous() {
    return operate(operation::focus_previous());
}
}  // namespace widget

namespace clipboard {
Task read(Kind kind, std::function<Message(std::optional<std::string>)> on_read) {
    // A clipboard action without text is a read; `write` fills the text in.
    return Task::action(Action(action::Clipboard{kind, std::nullopt, std::move(on_read), {}}));
}
Task write(Kind kind, std::string text,
           std::function<Message(std::optional<std::string>)> on_written) {
    return Task::action(
        Action(action::Clipboard{kind, std::move(text), {}, std::move(on_written)}));
}
}  // namespace clipboard

namespace window {
namespace {
Task window_action(action::Window w) {
    return Task::action(Action(std::move(w)));
}
}  // namespace
std::pair<Id, Task> open(Settings settings, std::function<Message(Id)> on_open) {
    // The id is made before the window exists, so the caller can store it at once and not wait for
    // `on_open`.
    const Id id = Id::unique();
    return {id, window_action({action::Window::Open{id, std::move(settings), std::move(on_open)}})};
}
Task close(Id id) {
    return window_action({action::Window::Close{id}});
}
Task resize(Id id, Size size) {
    return window_action({action::Window::Resize{id, size}});
}
Task move_to(Id id, Point p) {
    return window_action({action::Window::Move{id, p}});
}
Task gain_focus(Id id) {
    return window_action({action::Window::Focus{id}});
}
Task maximize(Id id, bool maximized) {
    return window_action({action::Window::Maximize{id, maximized}});
}
Task get_size(Id id, std::function<Message(Size)> reply) {
    return window_action({action::Window::GetSize{id, std::move(reply)}});
}
Task get_scale_factor(Id id, std::function<Message(float)> reply) {
    return window_action({action::Window::GetScaleFactor{id, std::move(reply)}});
}
Task get_monitor_size(Id id, std::function<Message(std::optional<Size>)> reply) {
    return window_action({action::Window::GetMonitorSize{id, std::move(reply)}});
}
Task is_maximized(Id id, std::function<Message(bool)> reply) {
    return window_action({action::Window::IsMaximized{id, std::move(reply)}});
}
}  // namespace window

namespace system {
Task information(std::function<Message(SystemInformation)> reply) {
    return Task::action(Action(action::System{std::move(reply)}));
}
}  // namespace system

// Only builds the request; nothing ends until the task is polled and its action handled.
Task exit() {
    return Task::action(Action(action::Exit{}));
}

}  // namespace ui
