/*
 * Turns a broken invariant, an explicit panic or an uncaught exception into a report and an end of
 * the process. Each builds a Failure and passes it to the current handler, which is panic_hook
 * once install_failure_hook has run. On the main thread, or while that thread is still unknown,
 * the process ends right there. On another thread the first failure's text is stored, the
 * coroutine in wait_for_background_failure is woken and a watchdog limits how long shutdown may
 * take; reraise_background_failure then prints the stored text and exits with the failure status.
 */
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include <asio/associated_cancellation_slot.hpp>
#include <asio/async_result.hpp>
#include <asio/error.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>
#include <execinfo.h>
#include <fmt/format.h>

#include <quorvane/base/async.hpp>
#include <quorvane/base/failure.hpp>
#include <quorvane/base/logger.hpp>
#include <quorvane/stop.hpp>

#include "logging/logger_internal.hpp"

namespace quorvane {
namespace {

constexpr std::string_view logger_target = "quorvane::logger";
constexpr std::string_view non_text_payload = "<non-string panic payload>";

std::string location_text(const std::optional<FailureLocation>& location) {
    if (!location) {
        return "an unknown location";
    }
    return fmt::format("{}:{}:{}", location->file, location->line, location->column);
}

std::string thread_name_for_failure() {
    if (auto name = log::detail::current_thread_name()) {
        return *name;
    }
    return "<unnamed>";
}

// Only prints and returns, so ending the process or unwinding the thread is left to the caller.
void default_report(const Failure& failure) {
    const std::string text = fmt::format("thread '{}' panicked at {}:\n{}\n",
                                         thread_name_for_failure(), location_text(failure.location),
                                         failure.payload.value_or(std::string(non_text_payload)));
    std::fwrite(text.data(), 1, text.size(), stderr);
}

std::mutex handler_mutex;
FailureHandler current_handler = default_report;

std::mutex background_failure_mutex;
// Set by the first failure and kept against later ones until reraise_background_failure takes it,
// so the text printed at the end is that of the earliest failure.
std::optional<std::string> background_failure_text;

std::atomic<void (*)()> start_marker_cleanup{nullptr};

// The single-permit notification raised by the first recorded background failure. A waiter is
// completed once, by whichever takes it from `signal_waiter` first: the failure or a cancel.
struct SignalWaiter {
    std::function<void(asio::error_code)> complete;
};
std::mutex signal_mutex;
// True when a failure came while nobody was waiting; the next wait consumes it and completes at
// once, so the wake-up isn't lost.
bool signal_permit = false;
// There is room for one waiter, so only one coroutine may wait at a time.
std::shared_ptr<SignalWaiter> signal_waiter;

void raise_background_failure_signal() {
    std::shared_ptr<SignalWaiter> waiter;
    {
        std::lock_guard lock(signal_mutex);
        waiter = std::exchange(signal_waiter, nullptr);
        if (!waiter) {
            signal_permit = true;
        }
    }
    // Completed after the lock is released, so signal_mutex is not held while the completion is
    // posted.
    if (waiter) {
        waiter->complete(asio::error_code{});
    }
}

std::string capture_backtrace() {
    const char* wanted = std::getenv("QUORVANE_BACKTRACE");
    // Unset, empty and "0" all turn the capture off; any other value turns it on.
    if (wanted == nullptr || std::string_view(wanted).empty() || std::string_view(wanted) == "0") {
        return "disabled backtrace (set QUORVANE_BACKTRACE=1 to capture one)";
    }
    void* frames[64];
    const int count = ::backtrace(frames, 64);
    char** symbols = ::backtrace_symbols(frames, count);
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += fmt::format("{:>3}: {}\n", i, symbols != nullptr ? symbols[i] : "?");
    }
    std::free(symbols);  // NOLINT: allocated by backtrace_symbols
    return text;
}

// Runs on its own detached thread, so it can end the process after five seconds even when the main
// thread is stuck.
void failure_watchdog() {
    set_current_thread_name("panic-watchdog");
    std::this_thread::sleep_for(std::chrono::seconds(5));
    if (log::enabled(log::Level::Error, logger_target)) {
        log::error(logger_target, "Shutdown after a panic didn't complete in time; exiting");
    }
    logger_shutdown();
    end_process(failure_exit_status);
}

// Logs first, then calls the handler that was there before, then removes the start marker. All of
// that must precede the thread check, because on the main thread this function doesn't return.
void panic_hook(const Failure& failure, const FailureHandler& previous) {
    const std::string thread = thread_name_for_failure();
    const std::string location = location_text(failure.location);
    const std::string payload = failure.payload.value_or(std::string(non_text_payload));

    if (log::enabled(log::Level::Error, logger_target)) {
        log::error(logger_target, fmt::format("Panicked: {}", payload),
                   {{"thread", thread},
                    {"location", location},
                    log::Field::unbounded("backtrace", capture_backtrace())});
    }
    if (previous) {
        previous(failure);
    }
    if (auto cleanup = start_marker_cleanup.load()) {
        cleanup();
    }

    const std::string description =
        fmt::format("{} (on thread {}, at {})", payload, thread, location);
    bool recorded = false;
    {
        std::lock_guard lock(background_failure_mutex);
        if (!background_failure_text) {
            background_failure_text = description;
            recorded = true;
        }
    }
    if (!log::detail::main_thread_known() || log::detail::is_main_thread()) {
        logger_shutdown();
        end_process(failure_exit_status);
    }
    // The text is stored before the signal is raised, so a woken waiter already finds it. Later
    // failures skip this block, which keeps it to one signal and one watchdog.
    if (recorded) {
        raise_background_failure_signal();
        // Without a watchdog nothing would limit a hanging shutdown, so if the thread can't be
        // started the process ends here.
        try {
            std::thread(failure_watchdog).detach();
        } catch (const std::system_error&) {
            logger_shutdown();
            end_process(failure_exit_status);
        }
    }
}

// Never returns: it ends the process on the main thread and throws BackgroundFailure elsewhere, so
// the failing thread unwinds while the others shut down. The thread check repeats the one in
// panic_hook because another handler, such as default_report, simply returns.
[[noreturn]] void fail(std::string_view message, FailureLocation location) {
    report_failure(Failure{std::string(message), std::move(location)});
    if (!log::detail::main_thread_known() || log::detail::is_main_thread()) {
        logger_shutdown();
        end_process(failure_exit_status);
    }
    throw BackgroundFailure(std::string(message));
}

// Every library's broken-invariant stop becomes a panic at the place that stopped.
void stop_by_panicking(std::string_view invariant, const char* file, unsigned line) {
    fail(invariant, FailureLocation{std::string(log::detail::relative_source_path(file)), line, 0});
}

[[noreturn]] void park_failed_thread() {
    // The failure is recorded and the application is shutting down; the watchdog ends the process
    // if that does not finish in time.
    for (;;) {
        std::this_thread::sleep_for(std::chrono::hours(1));
    }
}

// A terminate handler must not return. A BackgroundFailure that escaped its thread was reported
// when it was thrown, so that thread is only parked; ending the process here would cut the
// shutdown short. Any other exception is reported first.
[[noreturn]] void on_terminate() {
    const std::exception_ptr current = std::current_exception();
    if (current) {
        try {
            std::rethrow_exception(current);
        } catch (const BackgroundFailure&) {
            park_failed_thread();  // already reported where it happened
        } catch (const std::exception& error) {
            report_failure(Failure{std::string(error.what()), std::nullopt});
        } catch (...) {
            report_failure(Failure{std::nullopt, std::nullopt});
        }
    } else {
        report_failure(
            Failure{std::string("terminate called without an active exception"), std::nullopt});
    }
    if (!log::detail::main_thread_known() || log::detail::is_main_thread()) {
        logger_shutdown();
        end_process(failure_exit_status);
    }
    park_failed_thread();
}

}  // namespace

// _Exit skips static destructors and atexit handlers, which could touch state that other threads
// still use. It isn't required to flush stdio, hence the explicit flush of all output streams.
void end_process(int status) {
    std::fflush(nullptr);
    std::_Exit(status);
}

FailureHandler set_failure_handler(FailureHandler handler) {
    std::lock_guard lock(handler_mutex);
    return std::exchange(current_handler, std::move(handler));
}

void report_failure(const Failure& failure) {
    FailureHandler handler;
    {
        std::lock_guard lock(handler_mutex);
        // Copied so that the call runs without handler_mutex; a handler that panics or sets
        // another handler would otherwise deadlock.
        handler = current_handler;
    }
    if (handler) {
        handler(failure);
    }
}

void panic(std::string_view message, CallSite location) {
    fail(message, FailureLocation{std::string(log::detail::relative_source_path(location.file)),
                                  location.line, location.column});
}

// Returns normally when no failure is stored; otherwise it doesn't return. It writes to stderr
// directly instead of using report_failure, which would log and record the same failure again.
void reraise_background_failure() {
    std::optional<std::string> description;
    {
        std::lock_guard lock(background_failure_mutex);
        description = std::exchange(background_failure_text, std::nullopt);
    }
    if (!description) {
        return;
    }
    if (log::enabled(log::Level::Warn, logger_target)) {
        log::warn(logger_target, "Re-raising a background panic on the main thread");
    }
    const std::string text = fmt::format("thread 'main' panicked:\n{}\n", *description);
    std::fwrite(text.data(), 1, text.size(), stderr);
    logger_shutdown();
    end_process(failure_exit_status);
}

void set_start_marker_cleanup(void (*try_remove_start_marker)()) {
    start_marker_cleanup.store(try_remove_start_marker);
}

void start_probe_watchdog() {
    std::thread([] {
        set_current_thread_name("probe-watchdog");
        std::this_thread::sleep_for(std::chrono::seconds(40));
        end_process(3);
    }).detach();
}

// Completes without an error when a failure is raised, or with operation_aborted when cancelled. A
// cancel leaves the permit alone, so a failure after it is kept for the next wait.
asio::awaitable<void> wait_for_background_failure() {
    return asio::async_initiate<const asio::use_awaitable_t<>, void(asio::error_code)>(
        [](auto handler) {
            auto executor = asio::get_associated_executor(handler);
            auto slot = asio::get_associated_cancellation_slot(handler);
            std::unique_lock lock(signal_mutex);
            if (signal_permit) {
                signal_permit = false;
                lock.unlock();
                // Posted rather than called, so the coroutine is never resumed from inside the
                // call that starts the wait.
                asio::post(executor, [h = std::move(handler)]() mutable {
                    std::move(h)(asio::error_code{});
                });
                return;
            }
            // The completion handler can only be moved, while std::function needs a copyable
            // callable, so the lambda shares it through a pointer.
            auto shared = std::make_shared<decltype(handler)>(std::move(handler));
            auto waiter = std::make_shared<SignalWaiter>();
            waiter->complete = [shared, executor, slot](asio::error_code error) {
                asio::post(executor, [shared, slot, error]() mutable {
                    // The cancel handler is dropped before the coroutine resumes, because its next
                    // operation may use the same slot.
                    slot.clear();
                    auto completion = std::move(*shared);
                    std::move(completion)(error);
                });
            };
            signal_waiter = waiter;
            lock.unlock();
            // The cancel is emitted on the waiting coroutine's executor, which is running this.
            if (slot.is_connected()) {
                slot.assign([weak = std::weak_ptr(waiter)](asio::cancellation_type) {
                    std::shared_ptr<SignalWaiter> taken;
                    {
                        std::lock_guard cancel_lock(signal_mutex);
                        // Matches only while this very waiter is still registered. If the failure
                        // took it first, or a later wait replaced it, the cancel does nothing. The
                        // null check matters because an expired weak pointer would equal an empty
                        // signal_waiter.
                        if (signal_waiter && signal_waiter == weak.lock()) {
                            taken = std::exchange(signal_waiter, nullptr);
                        }
                    }
                    if (taken) {
                        taken->complete(asio::error::operation_aborted);
                    }
                });
            }
        },
        asio::use_awaitable);
}

namespace log::detail {

// The handler in place now is kept and called from within the hook. One set later through
// set_failure_handler replaces the hook itself, and with it the logging, the recording and the
// watchdog, unless it calls the handler it got back.
void install_failure_hook() {
    std::lock_guard lock(handler_mutex);
    FailureHandler previous = std::move(current_handler);
    current_handler = [previous = std::move(previous)](const Failure& failure) {
        panic_hook(failure, previous);
    };
    std::set_terminate(on_terminate);
    set_stop_handler(stop_by_panicking);
}

}  // namespace log::detail

}  // namespace quorvane
