#pragma once

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <quorvane/call_site.hpp>

// Unexpected failures: a broken internal invariant stops the thread it happens on. Each failure is
// logged once with its thread, place and stack; one on the main thread ends the process at once
// with status 101, one on another thread asks the application to shut down in order (a watchdog
// ends the process with status 101 when that takes longer than 5 seconds).
namespace quorvane {

struct FailureLocation {
    std::string file;
    unsigned line = 0;
    unsigned column = 0;
};

struct Failure {
    std::optional<std::string> payload;  // none when the failure carried no text
    std::optional<FailureLocation> location;
};

inline constexpr int failure_exit_status = 101;

// The process-wide handler of failures; returns the one it replaces so that it can be chained.
// Before logging is installed the handler writes a report to standard error.
using FailureHandler = std::function<void(const Failure&)>;
FailureHandler set_failure_handler(FailureHandler handler);

// Thrown on a background thread after its failure was recorded, so that the thread unwinds.
class BackgroundFailure : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Stops on a broken invariant: reports the failure, then ends the process (main thread) or
// unwinds the calling thread with BackgroundFailure.
[[noreturn]] void panic(std::string_view message, CallSite location = CallSite::here());

// Ends the process at once with `status`: the standard streams are flushed, no destructor or
// exit handler runs. Callers that log flush the log first (logger_shutdown).
[[noreturn]] void end_process(int status);

// Hands a failure to the current handler (panic and the terminate handler use it).
void report_failure(const Failure& failure);

// Called by main after the GUI loop: returns when no background failure was recorded, otherwise
// logs "Re-raising a background panic on the main thread", flushes the log and ends the process
// with status 101 and the recorded description.
void reraise_background_failure();

// The graphics fallback registers how to remove its start marker after a failure; the function
// must only try its lock, never wait for it.
void set_start_marker_cleanup(void (*try_remove_start_marker)());

// Starts the detached "probe-watchdog" thread of a graphics probe child: after 40 seconds the
// process ends with status 3.
void start_probe_watchdog();

}  // namespace quorvane
