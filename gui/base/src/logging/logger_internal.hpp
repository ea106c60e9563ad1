#pragma once

// The pieces of the logging facility, apart so that tests can drive them with their own clock and
// sinks.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include <quorvane/base/file_ops.hpp>
#include <quorvane/base/logger.hpp>

namespace quorvane::log::detail {

struct Directive {
    std::string target;
    Level level;
};

// A base level and per-target levels; the longest matching target wins, and a target covers every
// module below it ("quorvane" covers "quorvane::logger").
class Filter {
  public:
    static tl::expected<Filter, std::string> parse(std::string_view text);
    Level level_for(std::string_view target) const;
    bool admits(Level level, std::string_view target) const { return level >= level_for(target); }

  private:
    Level base_ = Level::Warn;
    std::vector<Directive> directives_;
};

struct Record {
    std::chrono::system_clock::time_point time;
    Level level;
    std::string_view target;
    std::string_view thread;
    std::string_view file;
    unsigned line;
    std::string_view message;
    std::span<const Field> fields;
};

std::string format_timestamp(std::chrono::system_clock::time_point time);
std::string format_terminal_line(const Record& record, bool colour);
std::string format_file_line(const Record& record);
// The most bytes of a value a line holds; a longer value is cut back to a whole character.
inline constexpr std::size_t max_value_bytes = 4096;
// The length of the value's kept part: all of it, or its characters that fit the bound.
std::size_t value_cut(std::string_view value);

// Control characters become escapes so one event can never look like two lines; quoted values
// also escape quotes and backslashes.
void append_escaped(std::string& out, std::string_view text, bool quoted);

class LineSink {
  public:
    virtual ~LineSink() = default;
    virtual void write(std::string_view lines) = 0;
};

using Clock = std::function<std::chrono::system_clock::time_point()>;

// "Quorvane.2025-01-31.log" for the UTC date of the instant.
std::string log_file_name(std::chrono::system_clock::time_point time);

// Deletes the oldest log files (by creation time) until at most keep - 1 remain beside
// `opening`, the file about to be opened, which is neither counted nor deleted (a second start on
// the same day finds it already there). Other files in the folder are never touched.
void prune_log_files(const std::filesystem::path& folder, std::size_t keep,
                     std::string_view opening);

// One file per UTC date, opened for appending, switched at the first write after midnight UTC.
class DailyFileWriter final : public LineSink {
  public:
    static tl::expected<std::unique_ptr<DailyFileWriter>, std::string> create(
        std::filesystem::path folder, Clock clock, std::size_t keep = 7);
    ~DailyFileWriter() override;
    void write(std::string_view lines) override;
    // The open file's descriptor, and a call with the new one at every change of file.
    int descriptor() const { return fd_; }
    void on_file_change(std::function<void(int)> observer) { file_change_ = std::move(observer); }

  private:
    DailyFileWriter(std::filesystem::path folder, Clock clock, std::size_t keep);
    tl::expected<void, IoError> open_for(std::chrono::system_clock::time_point time);
    std::size_t write_all(std::string_view lines) const;

    std::filesystem::path folder_;
    Clock clock_;
    std::size_t keep_;
    std::string current_name_;
    int fd_ = -1;
    bool line_cut_ = false;  // the file ends inside a line a failed write cut short
    std::function<void(int)> file_change_;
};

// Lines go to a bounded queue; a worker thread writes them in order. A full queue drops the new
// line instead of making the logging thread wait.
class NonBlockingWriter {
  public:
    NonBlockingWriter(std::unique_ptr<LineSink> sink, std::size_t capacity);
    // Returns false when the line was dropped.
    bool push(std::string line);
    std::uint64_t dropped() const;
    // Waits until every line pushed before has been written (tests only).
    void sync();

    // Destroying the guard stops the worker after it has written everything queued before: at most
    // 100 ms to hand over the stop, then at most 1 s for the worker's answer.
    class WorkerGuard {
      public:
        explicit WorkerGuard(std::shared_ptr<struct WriterState> state)
            : state_(std::move(state)) {}
        WorkerGuard(const WorkerGuard&) = delete;
        WorkerGuard& operator=(const WorkerGuard&) = delete;
        ~WorkerGuard();

      private:
        std::shared_ptr<struct WriterState> state_;
    };
    std::unique_ptr<WorkerGuard> make_guard() const;

  private:
    std::shared_ptr<struct WriterState> state_;
};

// A line to write, or (with `done` set) a marker that is answered once everything before it has
// been written; a stop marker ends the worker.
struct QueueItem {
    std::string line;
    std::shared_ptr<std::promise<void>> done;
    bool stop = false;
};

struct WriterState {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<QueueItem> queue;
    std::size_t capacity;
    bool stopped = false;
    std::uint64_t dropped = 0;
    std::unique_ptr<LineSink> sink;
};

// Source paths relative to the project folder, as log lines and failure locations show them.
std::string_view relative_source_path(std::string_view file);

// Test hook: replaces the terminal output's writer (standard output by default).
void set_terminal_writer(std::function<void(std::string_view)> writer);
// Test hook: sees every event whatever the filters, also before init_logging.
using EventObserver = std::function<void(Level, std::string_view target, std::string_view message,
                                         std::span<const Field> fields)>;
void set_event_observer(EventObserver observer);

// Test hook: waits until the file output has written everything queued.
void sync_file_output();

// Every event passes here: the observer, then the two outputs' filters.
void dispatch(Level level, std::string_view target, std::string_view message,
              std::span<const Field> fields, std::string_view file, unsigned line);

// Forwards SDL's and GLib's log output into this facility (part of init_logging): SDL's
// categories as `sdl::<category>`, GLib's domains as `gio` (GLib-GIO), `glib` (GLib) or
// `glib::<domain>`.
void route_platform_logging();
std::string_view sdl_log_target(int category);
std::string glib_log_target(std::string_view domain);
// Logs how many identical GLib lines were held back after the last one logged (logger_shutdown).
void log_glib_repeats();

// Forwards the device library's events into this facility (part of init_logging).
void route_device_logging();

// The failure hook of the failure-logging module, installed as the last step of init_logging.
void install_failure_hook();
bool is_main_thread();
bool main_thread_known();
// The calling thread's name: its own name, "main" for the main thread, else none.
std::optional<std::string> current_thread_name();

}  // namespace quorvane::log::detail
