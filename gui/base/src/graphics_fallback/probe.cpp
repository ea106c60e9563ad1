/*
 * Runs a probe: starts an executable with a variable that names a back-end, then judges from its
 * exit and output whether it drew a frame. run_probe polls the child while two detached threads
 * read its pipes, one passing marker lines through a ReportChannel, the other keeping the last
 * error lines in an ErrorTail. Once the child has ended, judge_probe turns exit, report line and
 * error lines into a success or a failure. Channel and tail are shared with the threads and
 * guarded by their own mutexes, as the threads may outlive the call.
 */
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <future>
#include <thread>

#include <fcntl.h>
#include <fmt/format.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <quorvane/base/file_ops.hpp>
#include <quorvane/base/logger.hpp>
#include <quorvane/graphics_fallback/probe.hpp>
#include <unicode_text/classes.hpp>
#include <unicode_text/escape.hpp>
#include <unicode_text/utf8.hpp>

extern char** environ;  // NOLINT(readability-redundant-declaration): POSIX leaves it undeclared

namespace quorvane::graphics_fallback {
namespace {

constexpr std::size_t tail_lines = 3;
// Counted in code points, not bytes, so a cut never splits a UTF-8 sequence.
constexpr std::size_t tail_characters = 200;

// The first `count` characters (code points) of valid UTF-8 text.
std::string_view first_characters(std::string_view text, std::size_t count) {
    std::size_t end = 0;
    for (std::size_t k = 0; k < count && end < text.size(); ++k) {
        end += unicode_text::decode_utf8(text, end).length;
    }
    return text.substr(0, end);
}

std::string os_error_text(int error) {
    return error_text(io_error_from_errno(error));
}

// Reads whole lines (line feed removed, and a carriage return before it) until the output ends,
// a read fails or a line is not UTF-8; `on_line` sees each.
template <class OnLine>
void read_lines(int fd, OnLine&& on_line) {
    std::vector<char> buffer(reader_buffer_size);
    // Carries the unfinished end of one read into the next. Reads of "ab" and then "c\nde" give
    // the line "abc" and leave "de" pending.
    std::string pending;
    auto finish_line = [&](std::string line) {
        if (!unicode_text::is_valid_utf8(line)) {
            return false;
        }
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        on_line(std::move(line));
        return true;
    };
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            // At the end of the output a last line without a line feed still counts; after a
            // failed read the partial line is dropped.
            if (got == 0 && !pending.empty()) {
                (void)finish_line(std::move(pending));
            }
            return;
        }
        std::string_view chunk(buffer.data(), static_cast<std::size_t>(got));
        for (auto end = chunk.find('\n'); end != std::string_view::npos; end = chunk.find('\n')) {
            pending.append(chunk.substr(0, end));
            chunk.remove_prefix(end + 1);
            if (!finish_line(std::exchange(pending, {}))) {
                return;
            }
        }
        pending.append(chunk);
    }
}

bool starts_with_marker(std::string_view line) {
    return line.starts_with(probe_ok_marker) || line.starts_with(probe_error_marker);
}

std::optional<std::string> exit_code_suffix(std::uint32_t code) {
    switch (code) {
        case 0xC0000005:
            return " (access violation)";
        case 0xC000001D:
            return " (illegal instruction)";
        case 0xC00000FD:
            return " (stack overflow)";
        case 0xC0000374:
            return " (heap corruption)";
        case 0xC0000409:
            return " (fail fast)";
        case 0x40000015:
            return " (abort)";
        default:
            return std::nullopt;
    }
}

std::string_view signal_suffix(std::uint32_t signal) {
    switch (signal) {
        case SIGSEGV:
        case SIGBUS:
            return " (access violation)";
        case SIGILL:
            return " (illegal instruction)";
        case SIGABRT:
            return " (abort)";
        default:
            return "";
    }
}

// Quotes, backslashes and line breaks escaped; other controls kept.
constexpr unicode_text::EscapeRules failure_text_rules{.controls = false, .c1_controls = false};

// The parent's environment with the probe's two variables set.
std::vector<std::string> probe_environment(GraphicsBackend backend) {
    std::vector<std::string> out;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        // Inherited settings are left out, since getenv would usually find the first of two
        // entries and the probe's own come last.
        if (text.starts_with(fmt::format("{}=", probe_variable)) ||
            text.starts_with("QUORVANE_NO_USB=")) {
            continue;
        }
        out.emplace_back(text);
    }
    out.push_back(fmt::format("{}={}", probe_variable, identifier(backend)));
    out.emplace_back("QUORVANE_NO_USB=1");
    return out;
}

struct Pipe {
    int read = -1;
    int write = -1;
};

tl::expected<Pipe, int> make_pipe() {
    int fds[2];
    // Close-on-exec keeps these ends out of other programs started meanwhile; one that inherited a
    // write end would hold the pipe open and the reader would not see its end.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return tl::unexpected(errno);
    }
    return Pipe{fds[0], fds[1]};
}

// Sets the descriptor to -1, so closing it again does nothing and cannot hit a reused number.
void close_fd(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

// Starts the child; its standard output and error go to the two pipes.
tl::expected<pid_t, int> spawn_child(const std::filesystem::path& executable,
                                     GraphicsBackend backend, const Pipe& out, const Pipe& err) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // The duplicates do not carry the close-on-exec flag, so the child keeps these two while the
    // pipes' original ends close.
    posix_spawn_file_actions_adddup2(&actions, out.write, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err.write, STDERR_FILENO);
    // Has to outlive the spawn call, as `envp` holds pointers into its strings.
    const std::vector<std::string> environment = probe_environment(backend);
    std::vector<char*> envp;
    envp.reserve(environment.size() + 1);
    for (const std::string& entry : environment) {
        envp.push_back(const_cast<char*>(entry.c_str()));
    }
    envp.push_back(nullptr);
    std::string program = executable.string();
    char* argv[] = {program.data(), nullptr};
    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        return tl::unexpected(rc);
    }
    return pid;
}

}  // namespace

std::string log_form(const ProbeFailure& failure) {
    return std::visit(
        [](const auto& f) -> std::string {
            using F = std::decay_t<decltype(f)>;
            if constexpr (std::is_same_v<F, ProbeTimedOut>) {
                return "TimedOut";
            } else if constexpr (std::is_same_v<F, ProbeFailed>) {
                return "Failed(" + unicode_text::quoted(f.text, failure_text_rules) + ")";
            } else {
                return "Unavailable(" + unicode_text::quoted(f.text, failure_text_rules) + ")";
            }
        },
        failure);
}

std::vector<GraphicsBackend> probe_candidates(State& state) {
    std::vector<GraphicsBackend> out;
    for (const GraphicsBackend backend : all_backends) {
        if (!has_failure(state, backend)) {
            out.push_back(backend);
        }
    }
    // When every back-end has failed, the failures are forgotten and all are tried again, so the
    // list does not come back empty. This changes the caller's state, which has to be saved for
    // that to last.
    if (out.empty()) {
        state.failures.clear();
        out.assign(all_backends.begin(), all_backends.end());
    }
    return out;
}

bool ReportChannel::send(std::string line) {
    {
        std::lock_guard lock(mutex_);
        // After close_receiving nobody would take the line; false tells the sender so, and nothing
        // piles up in the queue.
        if (!receiving_open_) {
            return false;
        }
        lines_.push_back(std::move(line));
    }
    ready_.notify_all();
    return true;
}

void ReportChannel::close_sending() {
    {
        std::lock_guard lock(mutex_);
        sending_open_ = false;
    }
    ready_.notify_all();
}

void ReportChannel::close_receiving() {
    std::lock_guard lock(mutex_);
    receiving_open_ = false;
    lines_.clear();
}

std::optional<std::string> ReportChannel::receive_until(
    std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    // Wakes for a line, for the end of sending or at the deadline. Lines queued before the sender
    // closed are still handed out, one per call; nothing is returned only when the queue is empty.
    ready_.wait_until(lock, deadline, [&] { return !lines_.empty() || !sending_open_; });
    if (lines_.empty()) {
        return std::nullopt;
    }
    std::string line = std::move(lines_.front());
    lines_.pop_front();
    return line;
}

ReportSender::~ReportSender() {
    // Tells a waiting receiver that no line will follow, so it need not wait for its deadline. A
    // sender that holds no channel has nothing to close.
    if (channel_) {
        channel_->close_sending();
    }
}

void ErrorTail::add(std::string line) {
    std::lock_guard lock(mutex_);
    // Drops the oldest line first, so the tail holds at most three: after a, b, c, d it is b, c,
    // d.
    if (lines_.size() == tail_lines) {
        lines_.pop_front();
    }
    lines_.push_back(std::move(line));
}

std::vector<std::string> ErrorTail::lines() const {
    std::lock_guard lock(mutex_);
    return {lines_.begin(), lines_.end()};
}

// Runs on a detached thread and closes `fd` at the end. Lines without a marker are dropped but
// still read, because a full pipe would block the child. The sender is destroyed when the function
// is done, which closes the channel's sending side.
void probe_output_reader(int fd, ReportSender sender) {
    read_lines(fd, [&](std::string line) {
        if (starts_with_marker(line)) {
            (void)sender.send(std::move(line));  // a gone receiver: keep draining
        }
    });
    ::close(fd);
}

void collect_error_tail(int fd, std::shared_ptr<ErrorTail> tail) {
    read_lines(fd, [&](const std::string& line) {
        const std::string_view trimmed = unicode_text::trim_ascii_white_space(line);
        if (!trimmed.empty()) {
            tail->add(std::string(first_characters(trimmed, tail_characters)));
        }
    });
    ::close(fd);
}

std::string describe_exit(const ChildExit& exit) {
    if (exit.kind == ChildExit::Kind::Signalled) {
        return fmt::format("signal {}{}", exit.code, signal_suffix(exit.code));
    }
    if (exit.code == 0) {
        return "exited without presenting a frame";
    }
    // Small codes are shown in decimal, larger ones in hex with a name if known: 3 gives "exit
    // code 3", 0xC0000005 gives "exit code 0xC0000005 (access violation)".
    if (exit.code <= 65535) {
        return fmt::format("exit code {}", exit.code);
    }
    return fmt::format("exit code 0x{:08X}{}", exit.code, exit_code_suffix(exit.code).value_or(""));
}

ProbeOutcome judge_probe(const ChildExit& exit, const std::optional<std::string>& line,
                         const std::vector<std::string>& error_tail) {
    const bool clean_exit = exit.kind == ChildExit::Kind::Exited && exit.code == 0;
    // An ok line counts only together with exit code 0; a child that reported a frame and then
    // crashed is a failure.
    if (clean_exit && line && line->starts_with(probe_ok_marker)) {
        const std::string_view rest = unicode_text::trim_ascii_white_space(
            std::string_view(*line).substr(probe_ok_marker.size()));
        constexpr std::string_view backend_field = "backend=";
        constexpr std::string_view adapter_field = " adapter=";
        if (rest.starts_with(backend_field)) {
            const std::string_view after = rest.substr(backend_field.size());
            // Takes the first " adapter=", with its leading space, as the border: "backend=gl
            // adapter=Mesa X" gives "gl" and "Mesa X", so the adapter may hold spaces. Without
            // both fields, the whole rest becomes `drew_with` and the adapter stays empty.
            if (const auto at = after.find(adapter_field); at != std::string_view::npos) {
                return ProbeSuccess{std::string(after.substr(0, at)),
                                    std::string(after.substr(at + adapter_field.size()))};
            }
        }
        return ProbeSuccess{std::string(rest), {}};
    }
    const std::string description = describe_exit(exit);
    if (line && line->starts_with(probe_error_marker)) {
        const std::string_view rest = unicode_text::trim_ascii_white_space(
            std::string_view(*line).substr(probe_error_marker.size()));
        return ProbeFailure{ProbeFailed{fmt::format("{}: {}", description, rest)}};
    }
    if (error_tail.empty()) {
        return ProbeFailure{ProbeFailed{description}};
    }
    return ProbeFailure{
        ProbeFailed{fmt::format("{}: {}", description, fmt::join(error_tail, " | "))}};
}

ProcessOps system_process_ops() {
    ProcessOps ops;
    ops.try_wait = [](int pid) -> tl::expected<std::optional<ChildExit>, int> {
        int status = 0;
        const pid_t rc = ::waitpid(pid, &status, WNOHANG);
        if (rc < 0) {
            return tl::unexpected(errno);
        }
        if (rc == 0) {
            return std::nullopt;
        }
        if (WIFSIGNALED(status)) {
            return ChildExit{ChildExit::Kind::Signalled,
                             static_cast<std::uint32_t>(WTERMSIG(status))};
        }
        return ChildExit{ChildExit::Kind::Exited, static_cast<std::uint32_t>(WEXITSTATUS(status))};
    };
    ops.kill = [](int pid) { (void)::kill(pid, SIGKILL); };
    ops.reap = [](int pid) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    };
    return ops;
}

// Gives Unavailable when the child could not be found, started or waited for, TimedOut when it ran
// past `limit`, and otherwise what judge_probe makes of its end.
ProbeOutcome run_probe(GraphicsBackend backend, std::chrono::nanoseconds limit,
                       const ProbeRunOptions& options) {
    using Clock = std::chrono::steady_clock;
    std::error_code found_error;
    const std::filesystem::path executable =
        std::filesystem::canonical(options.executable, found_error);
    if (found_error) {
        return ProbeFailure{ProbeUnavailable{"not found: " + found_error.message()}};
    }

    auto out = make_pipe();
    if (!out) {
        return ProbeFailure{ProbeUnavailable{"could not start: " + os_error_text(out.error())}};
    }
    auto err = make_pipe();
    if (!err) {
        close_fd(out->read);
        close_fd(out->write);
        return ProbeFailure{ProbeUnavailable{"could not start: " + os_error_text(err.error())}};
    }
    const auto spawned = spawn_child(executable, backend, *out, *err);
    // Closed here whether or not the spawn worked: while this process holds a write end, the
    // readers could not see the end of the output.
    close_fd(out->write);
    close_fd(err->write);
    if (!spawned) {
        close_fd(out->read);
        close_fd(err->read);
        return ProbeFailure{ProbeUnavailable{"could not start: " + os_error_text(spawned.error())}};
    }
    const pid_t pid = *spawned;

    // Shared, because a reader thread can outlive this call, for instance when the killed child
    // does not end.
    auto channel = std::make_shared<ReportChannel>();
    auto tail = std::make_shared<ErrorTail>();
    std::thread(probe_output_reader, out->read, ReportSender(channel)).detach();
    std::thread(collect_error_tail, err->read, tail).detach();
    // Closes the receiving side on every return from here on, so a late line is refused instead of
    // stored.
    struct CloseReceiving {
        std::shared_ptr<ReportChannel> channel;
        ~CloseReceiving() { channel->close_receiving(); }
    } receiving{channel};

    const Clock::time_point started = Clock::now();
    std::optional<ChildExit> exit;
    for (;;) {
        // Polled before the limit is tested, so a child that has ended counts by its exit even if
        // the limit has just passed.
        auto polled = options.ops.try_wait(pid);
        if (!polled) {
            return ProbeFailure{
                ProbeUnavailable{"could not wait for it: " + os_error_text(polled.error())}};
        }
        if (*polled) {
            exit = **polled;
            break;
        }
        if (Clock::now() - started > limit) {
            options.ops.kill(pid);
            // A child stuck in a driver call dies only when the call returns: wait a bounded time,
            // then leave it to a thread that reaps it.
            auto reaped = std::make_shared<std::promise<void>>();
            std::future<void> done = reaped->get_future();
            std::thread([reap = options.ops.reap, pid, reaped] {
                reap(pid);
                reaped->set_value();
            }).detach();
            if (done.wait_for(options.kill_wait) == std::future_status::timeout) {
                log::warn(log_target,
                          "Graphics probe did not end after it was killed; leaving it behind",
                          {{"backend", shown_text(backend)}, {"pid", pid}});
            }
            return ProbeFailure{ProbeTimedOut{}};
        }
        std::this_thread::sleep_for(options.poll_interval);
    }

    // The exit can be noticed before the reader thread has passed on the last line, so the line
    // gets a bounded wait of its own.
    const std::optional<std::string> line =
        channel->receive_until(Clock::now() + options.report_wait);
    // An ok line from a child that ended badly is no report, so the error lines are needed as they
    // would be without a line.
    const bool reported = line && (line->starts_with(probe_error_marker) ||
                                   (line->starts_with(probe_ok_marker) &&
                                    exit->kind == ChildExit::Kind::Exited && exit->code == 0));
    std::vector<std::string> error_lines;
    if (!reported) {
        // Gives the other thread time to read what the child wrote last; the tail is fetched only
        // after that.
        std::this_thread::sleep_for(options.error_grace);
        error_lines = tail->lines();
    }
    return judge_probe(*exit, line, error_lines);
}

}  // namespace quorvane::graphics_fallback
