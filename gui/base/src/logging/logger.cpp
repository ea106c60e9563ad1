/*
 * Turns log events into lines for two outputs, the terminal and a dated file, each with a filter
 * of its own. `event` and `plain` both lead to `dispatch`, which shows the event to the observer,
 * asks the filters, writes the terminal line on the calling thread and queues the file line for a
 * worker thread. The shared state hangs off `facility`, which is null until `init_logging`
 * publishes it; before that an event reaches the observer at most. `set_log_level` can swap the
 * filters while other threads log. `logger_shutdown` ends the worker, after which file lines are
 * dropped and terminal lines still appear.
 */
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <shared_mutex>
#include <thread>

#include <fcntl.h>
#include <fmt/format.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <quorvane/base/file_ops.hpp>
#include <quorvane/base/known_folders.hpp>
#include <quorvane/base/logger.hpp>
#include <quorvane/build_revision.hpp>
#include <quorvane/build_settings.hpp>
#include <quorvane/file_ops/read.hpp>
#include <quorvane/stop.hpp>
#include <unicode_text/escape.hpp>

#include "logging/crash_line.hpp"
#include "logging/logger_internal.hpp"

namespace quorvane::log {
namespace {

// The three tables are indexed by the numeric value of `Level`, and `level_from_word` casts an
// index back to a `Level`, so their order has to follow the enum's.
constexpr std::string_view level_words[] = {"trace", "debug", "info", "warn", "error"};
// Padded to five characters, so that what follows the label starts in the same column at every
// level.
constexpr std::string_view level_labels[] = {"TRACE", "DEBUG", " INFO", " WARN", "ERROR"};
constexpr std::string_view level_colours[] = {"\x1b[35m", "\x1b[34m", "\x1b[32m", "\x1b[33m",
                                              "\x1b[31m"};
constexpr std::string_view dim = "\x1b[2m";
constexpr std::string_view reset = "\x1b[0m";

// Log targets of platform components that are kept at `error` whatever the application's level:
// the desktop-bus client, the clipboard and the window decorations.
// The desktop-bus client (GIO, under the file dialogs' portal) and SDL's video subsystem, which
// holds both its clipboard and its window handling.
constexpr std::string_view quiet_component_targets[] = {"gio", "sdl::video"};

std::size_t level_index(Level level) {
    return static_cast<std::size_t>(level);
}

}  // namespace

std::string_view level_word(Level level) {
    return level_words[level_index(level)];
}

// The match is exact, case included: "warn" gives a level, "WARN" gives none.
// `environment_level_word` lowers its text for that reason.
std::optional<Level> level_from_word(std::string_view word) {
    for (std::size_t i = 0; i < std::size(level_words); ++i) {
        if (level_words[i] == word) {
            return static_cast<Level>(i);
        }
    }
    return std::nullopt;
}

namespace detail {

std::string_view relative_source_path(std::string_view file) {
    // The build maps the source folder to `.`; a compiler cache with a base folder hands the
    // compiler paths relative to the build folder instead.
    while (file.starts_with("../") || file.starts_with("./")) {
        // Takes one prefix per round, so "../../gui/a.cpp" becomes "../gui/a.cpp" and then
        // "gui/a.cpp". The result is a view into the caller's text, not a copy.
        file.remove_prefix(file.starts_with("./") ? 2 : 3);
    }
    return file;
}

// Reads a comma-separated list: "warn,quorvane=debug" sets the base level to warn and adds one
// directive for `quorvane`. Empty parts are skipped, a later bare level replaces an earlier one,
// and a single unknown level word rejects the whole text. An empty text leaves the default base,
// warn.
tl::expected<Filter, std::string> Filter::parse(std::string_view text) {
    Filter filter;
    while (!text.empty()) {
        const std::size_t comma = text.find(',');
        const std::string_view directive = text.substr(0, comma);
        // Without the test for `npos`, `comma + 1` would wrap to 0 after the last directive and
        // the loop would read the same text for ever.
        text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
        if (directive.empty()) {
            continue;
        }
        const std::size_t equals = directive.find('=');
        const auto level = level_from_word(
            equals == std::string_view::npos ? directive : directive.substr(equals + 1));
        if (!level) {
            return tl::unexpected(fmt::format("unknown level in directive `{}`", directive));
        }
        if (equals == std::string_view::npos) {
            filter.base_ = *level;
        } else {
            filter.directives_.push_back({std::string(directive.substr(0, equals)), *level});
        }
    }
    return filter;
}

Level Filter::level_for(std::string_view target) const {
    Level level = base_;
    std::size_t best = 0;
    bool found = false;
    for (const auto& directive : directives_) {
        const std::string_view name = directive.target;
        // The `::` has to follow the name directly, so "quorvane" covers "quorvane::logger" but
        // not "quorvane_tools".
        const bool covers = target == name || (target.starts_with(name) &&
                                               target.substr(name.size()).starts_with("::"));
        // Of two directives with the same name the earlier one stays, as the later is not longer.
        // `found` lets a first match count even when its name has length 0.
        if (covers && (!found || name.size() > best)) {
            level = directive.level;
            best = name.size();
            found = true;
        }
    }
    return level;
}

std::string format_timestamp(std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
    const auto micros = duration_cast<microseconds>(time.time_since_epoch()).count();
    std::time_t seconds = static_cast<std::time_t>(micros / 1'000'000);
    long fraction = static_cast<long>(micros % 1'000'000);
    // Division truncates towards zero, so an instant before 1970 leaves a negative remainder. One
    // microsecond before the epoch gives 0 seconds and -1; borrowing a second makes that -1 and
    // 999999, printed as 23:59:59.999999 of the day before.
    if (fraction < 0) {
        fraction += 1'000'000;
        --seconds;
    }
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z", utc.tm_year + 1900,
                       utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, fraction);
}

void append_escaped(std::string& out, std::string_view text, bool quoted) {
    // C1 controls too (U+0080 to U+009F), NEL among them, which some viewers break lines at;
    // and a log is UTF-8 whatever a unit or a file handed over.
    unicode_text::append_escaped(
        out, text,
        unicode_text::EscapeRules{
            .quotes = quoted, .nul_short = false, .ill_formed_replaced = true});
}

std::size_t value_cut(std::string_view value) {
    if (value.size() <= max_value_bytes) {
        return value.size();
    }
    // Back over the continuation bytes of a character the bound splits, to its lead byte; bytes
    // that are no character's are cut anywhere.
    std::size_t cut = max_value_bytes;
    // `value[cut]` is the first byte left out, and it exists because the value is longer than the
    // bound. If a three-byte character starts at 4095, byte 4096 is a continuation byte, the step
    // back finds the lead byte at 4095, and 4095 bytes are kept. Four looks are enough, as a UTF-8
    // character has at most four bytes.
    for (std::size_t back = 0; back < 4 && cut > 0; ++back, --cut) {
        const auto byte = static_cast<unsigned char>(value[cut]);
        if ((byte & 0xC0U) != 0x80U) {
            // At `back == 0` a character starts right at the bound, so nothing is split. A plain
            // ASCII byte found further back means that the continuation bytes after it belong to
            // no character, and the cut stays at the bound.
            return (byte & 0xC0U) == 0xC0U || back == 0 ? cut : max_value_bytes;
        }
    }
    return max_value_bytes;
}

namespace {

// A value cut by the bound ends, inside its quotes, with its whole length.
void append_value(std::string& out, std::string_view value, bool quoted, bool bounded) {
    const std::size_t kept = bounded ? value_cut(value) : value.size();
    // The bound counts bytes before escaping, so a value full of control characters can take more
    // room in the line than `max_value_bytes`.
    append_escaped(out, value.substr(0, kept), quoted);
    if (kept < value.size()) {
        out += fmt::format("… ({} bytes)", value.size());
    }
}

// Writes the shared tail of both line formats, for example `saved path="/tmp/a" count=3`. The
// message is bounded but not quoted; a field brings its own choice of quotes and bound.
void append_message_and_fields(std::string& out, const Record& record) {
    append_value(out, record.message, false, true);
    for (const auto& field : record.fields) {
        out += ' ';
        append_escaped(out, field.name, false);
        out += '=';
        // A cut value is quoted whatever its kind, so its tail cannot pass for another field.
        const bool cut = field.bounded && field.value.size() > max_value_bytes;
        const bool quoted = field.quoted || cut;
        if (quoted) {
            out += '"';
        }
        append_value(out, field.value, quoted, field.bounded);
        if (quoted) {
            out += '"';
        }
    }
    // The one raw line break of an event, since those inside texts are escaped. `DailyFileWriter`
    // relies on it to tell whether a write ended at the end of a line.
    out += '\n';
}

}  // namespace

// Leaves out the thread and the source location, which `format_file_line` includes.
std::string format_terminal_line(const Record& record, bool colour) {
    std::string out;
    const auto label = level_labels[level_index(record.level)];
    if (colour) {
        // The last `dim` is left open on purpose: it covers the target and the colon appended
        // next, and the `reset` after them gives the message its normal look.
        out += fmt::format("{}{}{} {}{}{} {}", dim, format_timestamp(record.time), reset,
                           level_colours[level_index(record.level)], label, reset, dim);
        append_escaped(out, record.target, false);
        out += ':';
        out += reset;
        out += ' ';
    } else {
        out += fmt::format("{} {} ", format_timestamp(record.time), label);
        append_escaped(out, record.target, false);
        out += ": ";
    }
    append_message_and_fields(out, record);
    return out;
}

// Gives, for example, `2025-01-31T10:00:00.000000Z  INFO main quorvane::logger: gui/a.cpp:12:
// started`. An event with an empty source file loses both the path and the line number.
std::string format_file_line(const Record& record) {
    std::string out = fmt::format("{} {} ", format_timestamp(record.time),
                                  level_labels[level_index(record.level)]);
    append_escaped(out, record.thread, false);
    out += ' ';
    append_escaped(out, record.target, false);
    out += ": ";
    if (!record.file.empty()) {
        append_escaped(out, relative_source_path(record.file), false);
        out += fmt::format(":{}: ", record.line);
    }
    append_message_and_fields(out, record);
    return out;
}

// The name changes exactly when the UTC date does, so `DailyFileWriter::write` compares names to
// notice midnight.
std::string log_file_name(std::chrono::system_clock::time_point time) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    return fmt::format("Quorvane.{:04}-{:02}-{:02}.log", utc.tm_year + 1900, utc.tm_mon + 1,
                       utc.tm_mday);
}

namespace {

// Creation time where the file system records it, else the last change of content.
std::optional<std::pair<std::int64_t, std::uint32_t>> creation_time(
    const std::filesystem::path& path) {
    struct statx info {};
    // A symbolic link is asked for its own times, not for those of the file it points to.
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME | STATX_MTIME, &info) !=
        0) {
        return std::nullopt;
    }
    // A successful call does not mean that every requested time was filled in; the returned mask
    // says which ones were.
    if ((info.stx_mask & STATX_BTIME) != 0) {
        return std::pair{info.stx_btime.tv_sec, info.stx_btime.tv_nsec};
    }
    if ((info.stx_mask & STATX_MTIME) != 0) {
        return std::pair{info.stx_mtime.tv_sec, info.stx_mtime.tv_nsec};
    }
    return std::nullopt;
}

}  // namespace

void prune_log_files(const std::filesystem::path& folder, std::size_t keep,
                     std::string_view opening) {
    std::error_code error;
    std::filesystem::directory_iterator entries(folder, error);
    if (error) {
        // A missing folder is normal at a first start, as `DailyFileWriter::create` prunes before
        // it makes the folder, so only other errors are reported.
        if (error != std::errc::no_such_file_or_directory) {
            std::fprintf(stderr, "Couldn't list the log folder %s: %s\n", folder.c_str(),
                         error.message().c_str());
        }
        return;
    }
    struct Candidate {
        std::pair<std::int64_t, std::uint32_t> created;
        std::filesystem::path path;
    };
    std::vector<Candidate> candidates;
    for (const auto& entry : entries) {
        const std::string name = entry.path().filename().string();
        std::error_code type_error;
        if (!entry.is_regular_file(type_error) || !name.starts_with("Quorvane") ||
            !name.ends_with("log") || name == opening) {
            continue;
        }
        // A file whose times can't be read is no candidate: it is neither counted nor deleted.
        if (const auto created = creation_time(entry.path())) {
            candidates.push_back({*created, entry.path()});
        }
    }
    // A `keep` of 0 switches pruning off, which also protects `keep - 1` below from wrapping. With
    // fewer candidates than `keep`, the file about to be opened still fits.
    if (keep == 0 || candidates.size() < keep) {
        return;
    }
    std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        // Files with equal times are ordered by path, so which of them goes first does not depend
        // on the order of the folder listing.
        return a.created != b.created ? a.created < b.created : a.path < b.path;
    });
    // The file being opened takes one of the `keep` places. With `keep` 7 and 9 candidates, 9 - 6
    // = 3 are deleted and 6 stay beside it.
    const std::size_t remove = candidates.size() - (keep - 1);
    for (std::size_t i = 0; i < remove; ++i) {
        std::error_code remove_error;
        // `remove` returns false without an error when the file is already gone, for instance
        // because another process pruned it too; that is not reported.
        if (!std::filesystem::remove(candidates[i].path, remove_error) && remove_error) {
            std::fprintf(stderr, "Couldn't delete the old log file %s: %s\n",
                         candidates[i].path.c_str(), remove_error.message().c_str());
        }
    }
}

namespace {

// A file that another process left with a cut last line (a full disk, a kill mid-write).
bool ends_inside_a_line(const std::filesystem::path& path) {
    const auto opened = file_ops::open_regular_file(path, std::numeric_limits<std::uint64_t>::max(),
                                                    {.follow_links = false});
    struct stat info {};
    // A file that is empty or can't be opened or examined counts as ending cleanly, so no extra
    // line break is written to it.
    if (!opened || ::fstat(opened->get(), &info) != 0 || info.st_size == 0) {
        return false;
    }
    char last = '\n';
    return ::pread(opened->get(), &last, 1, info.st_size - 1) == 1 && last != '\n';
}

}  // namespace

DailyFileWriter::DailyFileWriter(std::filesystem::path folder, Clock clock, std::size_t keep)
    : folder_(std::move(folder)), clock_(std::move(clock)), keep_(keep) {}

DailyFileWriter::~DailyFileWriter() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

// Changes the members only once the new file is open. After a failure the old descriptor, name and
// cut state still hold, and `write` can go on with the previous file.
tl::expected<void, IoError> DailyFileWriter::open_for(std::chrono::system_clock::time_point time) {
    std::string name = log_file_name(time);
    // As every file read at start is opened: a FIFO, a device or a link there is no log file.
    auto opened = file_ops::open_regular_file(
        folder_ / name, std::numeric_limits<std::uint64_t>::max(),
        {.follow_links = false, .write = false, .create = true, .append = true});
    if (!opened) {
        return tl::unexpected(std::move(opened.error()));
    }
    const int fd = opened->release();
    // The observer hears of the new descriptor before the old one is closed. In the other order it
    // would hold, for a moment, a number that the system may already have given to another file.
    if (file_change_) {
        file_change_(fd);
    }
    if (fd_ >= 0) {
        ::close(fd_);
    }
    fd_ = fd;
    // The file may exist already, from an earlier run on the same date, so its real ending decides
    // whether the first write must finish a line.
    line_cut_ = ends_inside_a_line(folder_ / name);
    current_name_ = std::move(name);
    return {};
}

tl::expected<std::unique_ptr<DailyFileWriter>, std::string> DailyFileWriter::create(
    std::filesystem::path folder, Clock clock, std::size_t keep) {
    std::unique_ptr<DailyFileWriter> writer(
        new DailyFileWriter(std::move(folder), std::move(clock), keep));
    // The clock is read once, so the name spared by pruning and the file opened are the same even
    // around midnight.
    const auto now = writer->clock_();
    prune_log_files(writer->folder_, keep, log_file_name(now));
    // The folder normally exists, so opening is tried first; the folders are made only after that
    // fails, and then the opening is tried once more.
    if (writer->open_for(now)) {
        return writer;
    }
    std::error_code error;
    create_private_directories(writer->folder_, error);
    if (error) {
        return tl::unexpected(fmt::format("{}: failed to create log directory: {}",
                                          writer->folder_.string(),
                                          io_error_from_errno(error.value()).text));
    }
    if (auto opened = writer->open_for(now); !opened) {
        return tl::unexpected(fmt::format("{}: failed to create log file: {}",
                                          writer->folder_.string(), opened.error().text));
    }
    return writer;
}

void DailyFileWriter::write(std::string_view lines) {
    const auto now = clock_();
    // The date at the time of writing picks the file for the whole batch. A line stamped just
    // before midnight can therefore land in the next day's file.
    if (log_file_name(now) != current_name_) {
        prune_log_files(folder_, keep_, log_file_name(now));
        if (auto opened = open_for(now); !opened) {
            // Keep writing to the previous day's file until the next change of date.
            std::fprintf(stderr, "Couldn't open the log file for %s: %s\n",
                         log_file_name(now).c_str(), opened.error().text.c_str());
            // Taking the new name without a new file stops every later write of the day from
            // pruning, trying to open and printing the error again.
            current_name_ = log_file_name(now);
        }
    }
    // A line cut short by a full disk is ended first, so that no later line continues it.
    if (line_cut_ && write_all("\n") != 1) {
        return;
    }
    const std::size_t written = write_all(lines);
    // When 4 bytes of "ab\ncd\n" are written the file ends after "c" and the line counts as cut;
    // with 3 it ends at the line break and does not. With 0 the file still ends where a line may
    // start. The unwritten rest is not tried again.
    line_cut_ = written > 0 && lines[written - 1] != '\n';
}

// As much of `lines` as the file takes; the count written.
std::size_t DailyFileWriter::write_all(std::string_view lines) const {
    std::size_t done = 0;
    while (done < lines.size() && fd_ >= 0) {
        const ssize_t written = ::write(fd_, lines.data() + done, lines.size() - done);
        // A signal interrupted the call before it wrote anything, so the same bytes are tried
        // again.
        if (written < 0 && errno == EINTR) {
            continue;
        }
        // A result of 0 ends the loop as an error does; otherwise a file that takes nothing would
        // keep the worker spinning.
        if (written <= 0) {
            break;
        }
        done += static_cast<std::size_t>(written);
    }
    return done;
}

namespace {

// Runs on the detached worker thread. Holding the state by shared pointer keeps the queue and the
// sink alive even if the `NonBlockingWriter` is destroyed first.
void run_worker(std::shared_ptr<WriterState> state) {
    set_current_thread_name("log-writer");
    std::string batch;
    for (;;) {
        std::vector<QueueItem> flushes;
        {
            std::unique_lock lock(state->mutex);
            state->changed.wait(lock, [&] { return !state->queue.empty(); });
            // Everything waiting is moved into one batch under the lock and written after the lock
            // is released, so threads that log wait for a few moves, not for the disk.
            while (!state->queue.empty()) {
                QueueItem item = std::move(state->queue.front());
                state->queue.pop_front();
                if (item.done == nullptr) {
                    batch += item.line;
                } else {
                    flushes.push_back(std::move(item));
                    break;  // lines after a marker belong to the next round
                }
            }
            state->changed.notify_all();  // room for waiting stop messages
        }
        if (!batch.empty()) {
            state->sink->write(batch);
            batch.clear();
        }
        // The batch is with the sink by now, so answering the marker tells the waiting side that
        // the lines before it have been handled. Nothing can be queued behind a stop marker,
        // because `stopped` is set under the same lock that queues it.
        for (const auto& flush : flushes) {
            flush.done->set_value();
            if (flush.stop) {
                return;
            }
        }
    }
}

}  // namespace

NonBlockingWriter::NonBlockingWriter(std::unique_ptr<LineSink> sink, std::size_t capacity)
    : state_(std::make_shared<WriterState>()) {
    // Set before the thread starts, so these two need no lock.
    state_->capacity = capacity;
    state_->sink = std::move(sink);
    try {
        // Detached, so nothing joins it; the end of logging waits for it through `WorkerGuard`,
        // which has time limits that a join would lack.
        std::thread(run_worker, state_).detach();
    } catch (const std::system_error&) {
        quorvane::stop_on_broken_invariant("the logging worker thread could not be started");
    }
}

bool NonBlockingWriter::push(std::string line) {
    {
        std::lock_guard lock(state_->mutex);
        // Refused lines are counted, both when the queue is full and after a stop. With a capacity
        // of 2 and two items waiting, the third line is dropped.
        if (state_->stopped || state_->queue.size() >= state_->capacity) {
            ++state_->dropped;
            return false;
        }
        state_->queue.push_back(QueueItem{std::move(line), nullptr, false});
    }
    // The worker and a guard waiting for room share this condition variable. Waking a single
    // waiter could pick the guard and leave the worker asleep.
    state_->changed.notify_all();
    return true;
}

std::uint64_t NonBlockingWriter::dropped() const {
    std::lock_guard lock(state_->mutex);
    return state_->dropped;
}

// Queues a marker and waits for its answer without a time limit. After a stop it returns at once,
// since a marker might then find no worker to answer it.
void NonBlockingWriter::sync() {
    auto done = std::make_shared<std::promise<void>>();
    auto future = done->get_future();
    {
        std::lock_guard lock(state_->mutex);
        if (state_->stopped) {
            return;
        }
        // The marker goes in even when the queue is full, unlike a line in `push`.
        state_->queue.push_back(QueueItem{{}, done, false});
    }
    state_->changed.notify_all();
    future.wait();
}

std::unique_ptr<NonBlockingWriter::WorkerGuard> NonBlockingWriter::make_guard() const {
    return std::make_unique<WorkerGuard>(state_);
}

NonBlockingWriter::WorkerGuard::~WorkerGuard() {
    auto done = std::make_shared<std::promise<void>>();
    auto future = done->get_future();
    {
        std::unique_lock lock(state_->mutex);
        // Another guard has already stopped the writer; a second stop marker might never be
        // answered.
        if (state_->stopped) {
            return;
        }
        // The wait releases the lock, which the worker needs in order to drain the queue and make
        // room.
        const bool room = state_->changed.wait_for(lock, std::chrono::milliseconds(100), [&] {
            return state_->queue.size() < state_->capacity;
        });
        if (!room) {
            // No stop marker is queued on this path: later lines are refused, while the worker may
            // still write what is queued and then stays waiting.
            state_->stopped = true;
            std::printf(
                "Failed to send shutdown signal to logging worker. Error: Timeout(Shutdown)\n");
            std::fflush(stdout);
            return;
        }
        state_->queue.push_back(QueueItem{{}, done, true});
        state_->stopped = true;
    }
    state_->changed.notify_all();
    (void)future.wait_for(std::chrono::seconds(1));
}

}  // namespace detail

namespace {

using detail::Filter;

// Many threads ask the filter at once under a shared lock; `replace` takes the lock alone, so no
// thread sees a half-moved filter.
struct Output {
    mutable std::shared_mutex mutex;
    Filter filter;

    bool admits(Level level, std::string_view target) const {
        std::shared_lock lock(mutex);
        return filter.admits(level, target);
    }
    void replace(Filter replacement) {
        std::unique_lock lock(mutex);
        filter = std::move(replacement);
    }
};

// `file` and `file_writer` are set together or not at all. `dispatch` tests just `file` before it
// uses the writer, so a change must keep them paired.
struct Facility {
    bool colour = true;
    Output terminal;
    std::unique_ptr<Output> file;  // none when file logging could not be set up
    std::unique_ptr<detail::NonBlockingWriter> file_writer;
};

std::atomic<Facility*> facility{nullptr};
std::atomic<bool> installing{false};
// Means something only once `main_thread_set` is true; `init_logging` stores the id first and the
// flag second.
std::atomic<std::thread::id> main_thread_id{};
std::atomic<bool> main_thread_set{false};

std::mutex logger_lock;
std::unique_ptr<detail::NonBlockingWriter::WorkerGuard> log_worker_guard;

// Guards the replaceable writer and also keeps lines from several threads from mixing on the
// terminal.
std::mutex terminal_mutex;
std::function<void(std::string_view)> terminal_writer;

thread_local std::optional<std::string> own_thread_name;

// Lets an event skip `observer_mutex` when no observer is set.
std::atomic<bool> observer_set{false};
std::mutex observer_mutex;
detail::EventObserver observer;

void notify_observer(Level level, std::string_view target, std::string_view message,
                     std::span<const Field> fields) {
    if (!observer_set.load()) {
        return;
    }
    // The observer runs with this lock held, so it must not log or call `set_event_observer`
    // itself: both would lock the same mutex again on the same thread.
    std::lock_guard lock(observer_mutex);
    // Tested again under the lock, as the observer may have been removed after the flag was read.
    if (observer) {
        observer(level, target, message, fields);
    }
}

void write_terminal(std::string_view line) {
    std::lock_guard lock(terminal_mutex);
    if (terminal_writer) {
        // Called with the lock held, so the writer must not log to the terminal or replace itself.
        terminal_writer(line);
        return;
    }
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

// For texts built from level words that were checked beforehand; a parse failure here is a
// programming error and stops the program.
Filter parse_fixed(const std::string& text) {
    auto filter = Filter::parse(text);
    if (!filter) {
        quorvane::stop_on_broken_invariant(
            "filter directives are built from a fixed set of levels");
    }
    return *filter;
}

std::string file_thread_label() {
    if (auto name = detail::current_thread_name()) {
        return *name;
    }
    // A thread without a name appears under its kernel thread number.
    return fmt::format("{}", ::syscall(SYS_gettid));
}

}  // namespace

namespace detail {

void set_terminal_writer(std::function<void(std::string_view)> writer) {
    std::lock_guard lock(terminal_mutex);
    terminal_writer = std::move(writer);
}

void set_event_observer(EventObserver replacement) {
    std::lock_guard lock(observer_mutex);
    observer = std::move(replacement);
    // Stored under the same lock as the observer, so that after concurrent replacements the flag
    // matches the last one.
    observer_set.store(static_cast<bool>(observer));
}

void sync_file_output() {
    if (Facility* current = facility.load(); current != nullptr && current->file_writer) {
        current->file_writer->sync();
    }
}

bool main_thread_known() {
    return main_thread_set.load();
}

bool is_main_thread() {
    return main_thread_set.load() && main_thread_id.load() == std::this_thread::get_id();
}

std::optional<std::string> current_thread_name() {
    // A name given with `set_current_thread_name` wins even on the main thread.
    if (own_thread_name) {
        return own_thread_name;
    }
    if (is_main_thread()) {
        return std::string("main");
    }
    return std::nullopt;
}

}  // namespace detail

// Tells whether either output would take such an event. The observer is not considered: it also
// sees events for which this is false.
bool enabled(Level level, std::string_view target) {
    const Facility* current = facility.load();
    if (current == nullptr) {
        return false;
    }
    return current->terminal.admits(level, target) ||
           (current->file && current->file->admits(level, target));
}

namespace detail {

void dispatch(Level level, std::string_view target, std::string_view message,
              std::span<const Field> fields, std::string_view file, unsigned line) {
    // Comes before the test for a facility, so the observer gets events that no output will take.
    notify_observer(level, target, message, fields);
    Facility* current = facility.load();
    if (current == nullptr) {
        return;
    }
    const bool to_terminal = current->terminal.admits(level, target);
    const bool to_file = current->file && current->file->admits(level, target);
    if (!to_terminal && !to_file) {
        return;
    }
    // Built after the filters have spoken, so a rejected event costs neither a system call nor any
    // formatting.
    const std::string thread = file_thread_label();
    // The record holds views of the caller's data and lives for this call only. The file line is
    // therefore formatted here, into a string of its own, before it goes to the worker. Both
    // outputs show the same time.
    const Record record{
        std::chrono::system_clock::now(), level, target, thread, file, line, message, fields};
    if (to_terminal) {
        write_terminal(format_terminal_line(record, current->colour));
    }
    if (to_file) {
        // The result is ignored: a dropped line shows up only in the writer's count.
        current->file_writer->push(format_file_line(record));
    }
}

}  // namespace detail

void event(Level level, std::string_view target, std::string_view message, Fields fields,
           CallSite location) {
    detail::dispatch(level, target, message, std::span(fields.begin(), fields.size()),
                     location.file, location.line);
}

// `file` must not be null, because it is turned into a string view.
void plain(Level level, std::string_view target, std::string_view text, const char* file,
           unsigned line) {
    detail::dispatch(level, target, text, {}, file, line);
}

}  // namespace quorvane::log

namespace quorvane {

using log::Level;

// Upper and lower case count the same: "INFO" gives "info". An unset variable and an unknown word
// such as "verbose" give "warn", which is why "warn" itself needs no test.
std::string environment_level_word(std::optional<std::string_view> value) {
    if (!value) {
        return "warn";
    }
    std::string word(*value);
    std::transform(word.begin(), word.end(), word.begin(), [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    if (word == "trace" || word == "debug" || word == "info" || word == "error") {
        return word;
    }
    return "warn";
}

std::string environment_level_word() {
    const char* value = std::getenv("QUORVANE_LOG");
    return environment_level_word(value == nullptr ? std::nullopt
                                                   : std::optional<std::string_view>(value));
}

namespace {

// Gives ",gio=error,sdl::video=error". The leading comma lets it be appended straight to another
// filter text.
std::string component_directives() {
    std::string text;
    for (const auto target : log::quiet_component_targets) {
        text += fmt::format(",{}=error", target);
    }
    return text;
}

}  // namespace

// For "debug" the text is "warn,quorvane=debug,dsp_device=debug" plus the component directives;
// for "warn" it starts with "error,quorvane=warn". `level` must be one of the level words, or
// `parse_fixed` stops the program.
std::string terminal_filter_text(std::string_view level) {
    // Other targets stay one step quieter than the application, never louder than warn.
    const std::string_view base = level == "warn" || level == "error" ? "error" : "warn";
    return fmt::format("{},quorvane={},dsp_device={}{}", base, level, level,
                       component_directives());
}

// For "error" the application still gets info here, so "warn,quorvane=info,dsp_device=info" plus
// the component directives; only "debug" and "trace" change the text.
std::string file_filter_text(std::string_view level) {
    // The file always records the application's events from info up.
    const std::string_view app = level == "debug" || level == "trace" ? level : "info";
    return fmt::format("warn,quorvane={},dsp_device={}{}", app, app, component_directives());
}

void set_current_thread_name(std::string_view name) {
    // Log lines use this full name. The kernel's copy is shorter: "background-loader" becomes
    // "background-load" there.
    log::own_thread_name = std::string(name);
    // The kernel keeps at most 15 bytes of a thread's name.
    const std::string truncated(name.substr(0, 15));
    ::pthread_setname_np(::pthread_self(), truncated.c_str());
}

// Call it on the main thread, since the caller is recorded as such, and keep the returned guard
// for as long as the file should be written: an active guard shuts the file output down when it is
// destroyed.
LoggingGuard init_logging() {
    if (log::installing.exchange(true)) {
        quorvane::stop_on_broken_invariant("logging is installed once per process");
    }
    log::main_thread_id.store(std::this_thread::get_id());
    log::main_thread_set.store(true);

    const std::string level = environment_level_word();
    // Deliberately leaked: any thread reads it through `facility` until the process ends.
    auto* installed = new log::Facility();  // NOLINT(cppcoreguidelines-owning-memory)
    const char* no_color = std::getenv("NO_COLOR");
    installed->colour = no_color == nullptr || no_color[0] == '\0';
    // Set without the lock, as no other thread can reach the object before it is stored in
    // `facility`.
    installed->terminal.filter = log::parse_fixed(terminal_filter_text(level));

    // Exactly one of these two ends up set: the folder when the file is open, else the reason why
    // it isn't.
    std::optional<std::filesystem::path> log_dir;
    std::optional<std::string> setup_error;
    if (const auto local = local_data_dir()) {
        const auto folder = *local / product_folder / "logs";
        auto writer = log::detail::DailyFileWriter::create(
            folder, [] { return std::chrono::system_clock::now(); });
        if (writer) {
            // The line a fatal signal leaves goes to the same file, formatted now.
            log::detail::install_crash_line((*writer)->descriptor(), build_settings::version_text);
            (*writer)->on_file_change(log::detail::follow_log_file);
            // From here on the worker thread uses the file writer, so its descriptor had to be
            // read and its observer set before this move.
            installed->file_writer =
                std::make_unique<log::detail::NonBlockingWriter>(std::move(*writer), 128'000);
            {
                std::lock_guard lock(log::logger_lock);
                log::log_worker_guard = installed->file_writer->make_guard();
            }
            installed->file = std::make_unique<log::Output>();
            installed->file->filter = log::parse_fixed(file_filter_text(level));
            log_dir = folder;
        } else {
            setup_error = writer.error();
        }
    } else {
        setup_error = "couldn't find the local data directory";
    }
    // Published once both outputs are complete, because other threads use the object without
    // further checks from this moment. The start message below needs it too.
    log::facility.store(installed);

    const std::string_view revision = build_settings::revision_id;
    if (log_dir) {
        log::info("quorvane::logger", "Quorvane starting; log timestamps are UTC",
                  {{"version", build_settings::version_text},
                   {"commit", revision.substr(0, 7)},
                   {"os", "linux"},
                   {"arch", "x86_64"},
                   {"log_dir", *log_dir}});
    } else {
        log::info("quorvane::logger", "Quorvane starting; log timestamps are UTC",
                  {{"version", build_settings::version_text},
                   {"commit", revision.substr(0, 7)},
                   {"os", "linux"},
                   {"arch", "x86_64"}});
    }
    // Reported only now, as before the publication the warning would have reached no output.
    if (setup_error) {
        log::warn("quorvane::logger", "Couldn't set up file logging; logging to the terminal only",
                  {{"error", *setup_error}});
    }
    log::detail::route_device_logging();
    log::detail::route_platform_logging();
    log::detail::install_failure_hook();
    return LoggingGuard(log_dir);
}

// The word must match exactly; "DEBUG" or no word at all falls back to the environment's level.
// The outputs are changed one after the other, so an event in between can meet the new terminal
// filter and the old file filter.
void set_log_level(std::optional<std::string_view> level_word) {
    log::Facility* current = log::facility.load();
    if (current == nullptr) {
        return;
    }
    // Only the five level words make filters; anything else counts as no chosen level.
    const std::string level = level_word && log::level_from_word(*level_word)
                                  ? std::string(*level_word)
                                  : environment_level_word();
    current->terminal.replace(log::parse_fixed(terminal_filter_text(level)));
    if (current->file) {
        current->file->replace(log::parse_fixed(file_filter_text(level)));
    }
}

void logger_shutdown() {
    // Comes first, while the worker still accepts lines for the file.
    log::detail::log_glib_repeats();
    std::unique_ptr<log::detail::NonBlockingWriter::WorkerGuard> guard;
    {
        std::lock_guard lock(log::logger_lock);
        // Moving the guard out leaves null behind, so a second call, such as the one from
        // `LoggingGuard` after an explicit shutdown, finds no worker to stop.
        guard = std::move(log::log_worker_guard);
    }
    guard.reset();  // outside the lock: the flush may take up to a second
}

LoggingGuard::~LoggingGuard() {
    if (active_) {
        logger_shutdown();
    }
}

}  // namespace quorvane
