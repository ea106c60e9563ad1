// A standard header first, so that Asio's configuration sees the library's features (aligned
// allocation) exactly as every other translation unit does.
#include <memory>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

#include <async/blocking_pool.hpp>
#include <quorvane/base/async.hpp>
#include <quorvane/base/file_aside.hpp>

namespace quorvane {
namespace {

// Adapts a plain callable to the Body interface. The callable stays a member because a coroutine
// lambda reads its captures from the stored object, so this object must outlive the awaitable that
// run() returns.
class FunctionBody final : public BackgroundTask::Body {
  public:
    explicit FunctionBody(std::function<asio::awaitable<void>()> body) : body_(std::move(body)) {}
    asio::awaitable<void> run() override { return body_(); }

  private:
    std::function<asio::awaitable<void>()> body_;
};

// Takes the body by value so that the coroutine frame owns it until run() has finished; a spawned
// task has no other owner.
asio::awaitable<void> run_body(std::unique_ptr<BackgroundTask::Body> body) {
    co_await body->run();
}

// Runs a blocking function on the blocking pool and resumes the caller on its own executor. The
// job is shared so that nothing of it moves while the awaiting frame is suspended.
template <class Result>
asio::awaitable<Result> on_blocking_pool(std::shared_ptr<std::function<Result()>> job) {
    // Named, not a temporary inside co_await: g++ 12 destroys that twice.
    auto call = [job] { return (*job)(); };
    co_return co_await async::run_blocking(std::move(call));
}

}  // namespace

BackgroundTask::BackgroundTask() = default;
BackgroundTask::BackgroundTask(std::unique_ptr<Body>&& body) : body_(std::move(body)) {}
BackgroundTask::BackgroundTask(BackgroundTask&&) noexcept = default;
BackgroundTask& BackgroundTask::operator=(BackgroundTask&&) noexcept = default;
BackgroundTask::~BackgroundTask() = default;

// Moving the pointer out leaves the task empty, so a task runs at most once: a second take yields
// null and both runners then do nothing.
std::unique_ptr<BackgroundTask::Body> BackgroundTask::take_body() {
    return std::move(body_);
}

BackgroundTask make_background_task(std::function<asio::awaitable<void>()> body) {
    return BackgroundTask(std::make_unique<FunctionBody>(std::move(body)));
}

asio::awaitable<void> run_background_task(BackgroundTask task) {
    if (auto body = task.take_body()) {
        co_await body->run();
    }
}

// Returns at once. With asio::detached nobody receives the outcome, so a body has to report its
// own failures.
void spawn_background_task(const asio::any_io_executor& executor, BackgroundTask task) {
    if (auto body = task.take_body()) {
        asio::co_spawn(executor, run_body(std::move(body)), asio::detached);
    }
}

// Blocks the calling thread, which runs the tasks interleaved on one local context, until no work
// is left on it.
void run_to_completion(std::vector<BackgroundTask> tasks) {
    asio::io_context context;
    for (auto& task : tasks) {
        spawn_background_task(context.get_executor(), std::move(task));
    }
    context.run();
}

// Waits without blocking a thread: a free lock is taken at once, otherwise the handler joins the
// queue. Both paths post the handler to its own executor instead of calling it here.
asio::awaitable<SaveLock::Guard> SaveLock::lock() {
    co_await asio::async_initiate<const asio::use_awaitable_t<>, void()>(
        [this](auto handler) {
            auto executor = asio::get_associated_executor(handler);
            std::unique_lock guard(mutex_);
            if (!locked_) {
                locked_ = true;
                guard.unlock();
                asio::post(executor, std::move(handler));
                return;
            }
            // std::function needs a copyable target; the handler is move-only.
            auto shared = std::make_shared<decltype(handler)>(std::move(handler));
            waiters_.emplace_back([shared, executor] { asio::post(executor, std::move(*shared)); });
        },
        asio::use_awaitable);
    co_return Guard(*this);
}

// Waiters are served in order of arrival. With B and C queued behind A, A's unlock starts B while
// locked_ stays true, so no newcomer can slip in between; only an empty queue clears the flag.
void SaveLock::unlock() {
    std::function<void()> next;
    {
        std::lock_guard guard(mutex_);
        if (waiters_.empty()) {
            locked_ = false;
            return;
        }
        next = std::move(waiters_.front());
        waiters_.pop_front();
    }
    // Called after the mutex is released; it only posts, so the waiter's code does not run inside
    // unlock().
    next();  // ownership passes straight to the next waiter
}

SaveLock::KeptAside SaveLock::Guard::pending_aside() const {
    std::lock_guard guard(lock_->mutex_);
    return lock_->pending_aside_;
}

void SaveLock::Guard::clear_pending_aside() {
    std::lock_guard guard(lock_->mutex_);
    lock_->pending_aside_ = nullptr;
}

// Needs only the mutex, not the save lock, so it may be called while a write is under way. A
// second call replaces the callback still pending.
void SaveLock::keep_aside_before_first_write(KeptAside kept) {
    std::lock_guard guard(mutex_);
    pending_aside_ = std::move(kept);
}

// One lock for the whole process, built on first use. Configuration and notes have separate locks,
// so their saves do not wait for each other.
SaveLock& config_save_lock() {
    static SaveLock lock;
    return lock;
}

SaveLock& notes_save_lock() {
    static SaveLock lock;
    return lock;
}

// The path is copied into the job but the bytes are only viewed, so the caller must keep them
// alive and unchanged until the task completes. An exception on the pool comes back as an IoError
// with code 0.
asio::awaitable<tl::expected<void, IoError>> file_io_task(std::filesystem::path target,
                                                          std::span<const std::byte> content) {
    using Result = tl::expected<void, IoError>;
    auto job = std::make_shared<std::function<Result()>>([target, content]() -> Result {
        try {
            return replace_file_atomically(target, content);
        } catch (...) {
            return tl::unexpected(IoError{0, "background task failed"});
        }
    });
    Result result = co_await on_blocking_pool<Result>(job);
    co_return result;
}

asio::awaitable<tl::expected<void, IoError>> write_file_locked(SaveLock& lock,
                                                               std::filesystem::path target,
                                                               std::span<const std::byte> content,
                                                               std::uint64_t sequence) {
    auto guard = co_await lock.lock();
    // A save overtaken by a newer one counts as success without touching the file: after 5 was
    // written, 4 is skipped, while 5 again is written.
    if (sequence < guard.last_written()) {
        co_return tl::expected<void, IoError>{};
    }
    if (const SaveLock::KeptAside kept = guard.pending_aside()) {
        using Kept = tl::expected<std::optional<std::filesystem::path>, IoError>;
        auto job = std::make_shared<std::function<Kept()>>([target]() -> Kept {
            try {
                return keep_aside(target);
            } catch (...) {
                return tl::unexpected(IoError{0, "background task failed"});
            }
        });
        const Kept aside = co_await on_blocking_pool<Kept>(job);
        if (!aside) {
            co_return tl::unexpected(aside.error());  // never replaced without its copy aside
        }
        // Cleared only once the copy step succeeded, so a failed one is tried again by the next
        // write. The local copy of the callback is still valid here, and is called only if a path
        // came back.
        guard.clear_pending_aside();
        if (*aside) {
            kept(**aside);
        }
    }
    auto result = co_await file_io_task(std::move(target), content);
    // A failed write leaves the number alone: if 7 fails after 5, a later 6 is still written.
    if (result) {
        guard.last_written() = sequence;
    }
    co_return result;
}

}  // namespace quorvane
