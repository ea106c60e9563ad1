#pragma once

// The asynchronous side of the file writes and the failure notification. Only code that runs
// tasks on the runtime includes this header: it brings in Asio.

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <span>
#include <utility>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include <quorvane/base/background_task.hpp>
#include <quorvane/base/file_ops.hpp>

namespace quorvane {

struct BackgroundTask::Body {
    virtual ~Body() = default;
    virtual asio::awaitable<void> run() = 0;
};

BackgroundTask make_background_task(std::function<asio::awaitable<void>()> body);

// Runs a task to its end (an empty task ends at once); the toolkit's Task wraps this coroutine.
asio::awaitable<void> run_background_task(BackgroundTask task);

// Starts a task on the executor; it runs detached and reports nothing.
void spawn_background_task(const asio::any_io_executor& executor, BackgroundTask task);

// An asynchronous lock around the number of the last save written to one file. Waiting tasks are
// suspended (in arrival order), never blocking a thread.
class SaveLock {
  public:
    using KeptAside = std::function<void(const std::filesystem::path& moved_to)>;

    explicit SaveLock(std::uint64_t last_written = 0) : last_written_(last_written) {}
    SaveLock(const SaveLock&) = delete;
    SaveLock& operator=(const SaveLock&) = delete;

    class Guard {
      public:
        explicit Guard(SaveLock& lock) : lock_(&lock) {}
        Guard(Guard&& other) noexcept : lock_(std::exchange(other.lock_, nullptr)) {}
        Guard& operator=(Guard&&) = delete;
        ~Guard() {
            if (lock_ != nullptr) {
                lock_->unlock();
            }
        }
        std::uint64_t& last_written() { return lock_->last_written_; }
        // The pending keeping aside of the file found at start (empty when there is none).
        KeptAside pending_aside() const;
        void clear_pending_aside();

      private:
        SaveLock* lock_;
    };

    // Marks the file found at start as one this session read and could not use: the first save
    // that writes keeps it aside first (`keep_aside`) and then tells `kept` where it went. An
    // empty function clears the mark. Set before the first save of the file starts.
    void keep_aside_before_first_write(KeptAside kept);

    asio::awaitable<Guard> lock();
    // Read without waiting; for tests and diagnostics only.
    std::uint64_t last_written_unsafe() const { return last_written_; }

  private:
    void unlock();

    mutable std::mutex mutex_;
    bool locked_ = false;
    std::deque<std::function<void()>> waiters_;
    std::uint64_t last_written_;
    KeptAside pending_aside_;
};

SaveLock& config_save_lock();
SaveLock& notes_save_lock();

// Atomic replacement of the target (see replace_file_atomically), with the blocking steps on the
// blocking pool. A worker that fails gives "background task failed".
asio::awaitable<tl::expected<void, IoError>> file_io_task(std::filesystem::path target,
                                                          std::span<const std::byte> content);

// Under the file's lock: skips (with success) a save numbered below the last one written;
// otherwise keeps the file found at start aside when the lock says so (a failure there fails the
// save, and the next one tries again), then replaces the file and, on success only, records the
// number.
asio::awaitable<tl::expected<void, IoError>> write_file_locked(SaveLock& lock,
                                                               std::filesystem::path target,
                                                               std::span<const std::byte> content,
                                                               std::uint64_t sequence);

// Completes once a failure on a background thread has been recorded (at once when it already
// has). The application's subscription turns it into its background-failure message. A cancelled
// wait throws operation_aborted and leaves the notification to the next wait.
asio::awaitable<void> wait_for_background_failure();

}  // namespace quorvane
