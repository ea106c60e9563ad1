#pragma once

// One line in the log file when a fatal signal (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT) ends
// the process. Everything but the time and the thread is formatted at installation; the handler
// itself only makes system calls that are safe in a signal handler, then hands the signal back
// to the action it had before, which ends the process as it always did.

#include <string_view>

namespace quorvane::log::detail {

// Installs the handlers for the calling (main) thread's process, writing to a duplicate of
// `log_fd`. Once per process; later calls do nothing.
void install_crash_line(int log_fd, std::string_view version);

// The log file changed (a new day): the crash line goes to `log_fd` from now on.
void follow_log_file(int log_fd);

// The signal's action before the handler becomes the default one (the crash test switch wants
// the plain default end, whatever a sanitizer or library set); the line is still written.
void reset_to_default_keeping_crash_line(int signal);

}  // namespace quorvane::log::detail
