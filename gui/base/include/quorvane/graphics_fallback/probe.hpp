#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

#include <quorvane/graphics_fallback/backend.hpp>
#include <quorvane/graphics_fallback/state.hpp>

// Probing a back-end in a throw-away child process of the program: the parent's side (candidates,
// one run within its limit, the child's report and error output) and the child's side (the probe
// window and its report line).
namespace quorvane::graphics_fallback {

inline constexpr std::string_view probe_variable = "QUORVANE_GRAPHICS_PROBE";
inline constexpr std::string_view probe_ok_marker = "QUORVANE_PROBE ok";
inline constexpr std::string_view probe_error_marker = "QUORVANE_PROBE error";
// What a probe child of a back-end this system has no renderer for prints after its marker.
inline constexpr std::string_view not_available_text = "not available on this system";

struct ProbeSuccess {
    std::string drew_with;
    std::string adapter;
    friend bool operator==(const ProbeSuccess&, const ProbeSuccess&) = default;
};

struct ProbeTimedOut {
    friend bool operator==(ProbeTimedOut, ProbeTimedOut) = default;
};
struct ProbeFailed {
    std::string text;
    friend bool operator==(const ProbeFailed&, const ProbeFailed&) = default;
};
struct ProbeUnavailable {
    std::string text;
    friend bool operator==(const ProbeUnavailable&, const ProbeUnavailable&) = default;
};
using ProbeFailure = std::variant<ProbeTimedOut, ProbeFailed, ProbeUnavailable>;
using ProbeOutcome = std::variant<ProbeSuccess, ProbeFailure>;

// "TimedOut", "Failed(\"…\")", "Unavailable(\"…\")".
std::string log_form(const ProbeFailure& failure);

// The back-ends no failure names, in probing order; when every one has a failure the failures
// are cleared and all four are returned. Never empty.
std::vector<GraphicsBackend> probe_candidates(State& state);

// The unbounded channel of report lines from the output reader to the probe run. The reader
// holds the only sender; dropping it closes the channel.
class ReportChannel {
  public:
    // False when the receiving side is gone (the line is dropped).
    bool send(std::string line);
    void close_sending();
    void close_receiving();
    // The next line, waiting until `deadline`; none when the time passed or the channel closed.
    std::optional<std::string> receive_until(std::chrono::steady_clock::time_point deadline);

  private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::string> lines_;
    bool sending_open_ = true;
    bool receiving_open_ = true;
};

class ReportSender {
  public:
    explicit ReportSender(std::shared_ptr<ReportChannel> channel) : channel_(std::move(channel)) {}
    ReportSender(ReportSender&&) noexcept = default;
    ReportSender& operator=(ReportSender&&) noexcept = default;
    ReportSender(const ReportSender&) = delete;
    ReportSender& operator=(const ReportSender&) = delete;
    ~ReportSender();
    bool send(std::string line) { return channel_->send(std::move(line)); }

  private:
    std::shared_ptr<ReportChannel> channel_;
};

// The last non-empty lines of a child's standard error: at most 3, of at most 200 characters.
class ErrorTail {
  public:
    void add(std::string line);
    [[nodiscard]] std::vector<std::string> lines() const;

  private:
    mutable std::mutex mutex_;
    std::deque<std::string> lines_;
};

inline constexpr std::size_t reader_buffer_size = 8192;

// Body of the thread that reads the child's standard output: forwards whole lines starting with
// a report marker, drops the rest, keeps draining until the output ends, a read fails or a line
// is not UTF-8. Owns and closes `fd`.
void probe_output_reader(int fd, ReportSender sender);
// Body of the thread that reads the child's standard error into `tail`. Owns and closes `fd`.
void collect_error_tail(int fd, std::shared_ptr<ErrorTail> tail);

// How a child ended.
struct ChildExit {
    enum class Kind : std::uint8_t { Exited, Signalled };
    Kind kind = Kind::Exited;
    std::uint32_t code = 0;  // the exit status or the signal number
};
// "exited without presenting a frame", "exit code 3", "exit code 0xC0000005 (access
// violation)", "signal 11 (access violation)".
std::string describe_exit(const ChildExit& exit);

// The outcome of a child that has ended, from its first report line and its error output.
ProbeOutcome judge_probe(const ChildExit& exit, const std::optional<std::string>& line,
                         const std::vector<std::string>& error_tail);

// The process operations of a probe run; tests replace them to stand for a child stuck in a
// driver call.
struct ProcessOps {
    // Asks without waiting: the exit when the child has ended, none while it runs, an errno
    // value when the question fails.
    std::function<tl::expected<std::optional<ChildExit>, int>(int pid)> try_wait;
    std::function<void(int pid)> kill;
    // Waits without limit for the child to end (and reaps it).
    std::function<void(int pid)> reap;
};
ProcessOps system_process_ops();

struct ProbeRunOptions {
    std::filesystem::path executable = "/proc/self/exe";
    ProcessOps ops = system_process_ops();
    std::chrono::milliseconds poll_interval{20};
    std::chrono::milliseconds report_wait{1000};
    std::chrono::milliseconds error_grace{50};
    // How long a killed child may take to end before it is left to a reaping thread.
    std::chrono::milliseconds kill_wait{5000};
};

// Starts the program with QUORVANE_GRAPHICS_PROBE naming `backend` and QUORVANE_NO_USB=1,
// watches it within `limit` and judges it. On return the child has ended, or was killed and
// left to a thread that reaps it.
ProbeOutcome run_probe(GraphicsBackend backend, std::chrono::nanoseconds limit,
                       const ProbeRunOptions& options = {});

// The probe child, first thing in the process: none when QUORVANE_GRAPHICS_PROBE is absent (or not
// UTF-8) and the normal start follows; otherwise the probe runs and its exit code is returned.
std::optional<int> run_graphics_probe_child();

}  // namespace quorvane::graphics_fallback

namespace quorvane::graphics_fallback::probe {

// The state of the probe program.
struct Probe {
    std::uint64_t window = 0;  // the toolkit window id
    std::uint32_t redraws = 0;
    bool information_requested = false;
};

}  // namespace quorvane::graphics_fallback::probe
