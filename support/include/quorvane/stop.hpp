// Stopping the process on a broken internal invariant. Every library stops through here, so the
// application can send each stop through its failure logging; tools and tests keep the default.
#pragma once

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include <quorvane/call_site.hpp>

namespace quorvane {

// Receives the invariant's text and where it broke (source file and line). It must not return
// normally: it ends the process, or unwinds the calling thread by throwing.
using StopHandler = void (*)(std::string_view invariant, const char* file, unsigned line);

namespace detail {
inline std::atomic<StopHandler> stop_handler{nullptr};
}  // namespace detail

// Installs the handler every stop calls (nullptr restores the default) and returns the previous.
inline StopHandler set_stop_handler(StopHandler handler) {
    return detail::stop_handler.exchange(handler);
}

// Hands the invariant to the installed handler; without one (or should it return) writes
// "invariant broken: <invariant>" to standard error and aborts.
[[noreturn]] inline void stop_on_broken_invariant(std::string_view invariant,
                                                  CallSite where = CallSite::here()) {
    if (const StopHandler handler = detail::stop_handler.load()) {
        handler(invariant, where.file, where.line);
    }
    std::fprintf(stderr, "invariant broken: %.*s\n", static_cast<int>(invariant.size()),
                 invariant.data());
    std::fflush(stderr);
    std::abort();
}

}  // namespace quorvane
