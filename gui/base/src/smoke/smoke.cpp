/*
 * Runs a start-up check when QUORVANE_SMOKE is set: the program must present frames before a time
 * limit, then exits. start_smoke records the start time and launches a detached watchdog thread
 * that sleeps through the limit. The UI side passes its record to smoke_first_frame, which sets
 * the shared atomic flag, prints the verdict and asks the UI to exit. The watchdog and
 * finish_smoke both read that flag, and end the process with a failure status if it is still
 * unset.
 */
#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include <quorvane/base/failure.hpp>
#include <quorvane/base/logger.hpp>
#include <quorvane/base/smoke.hpp>
#include <unicode_text/classes.hpp>

namespace quorvane::smoke {

namespace {

constexpr std::string_view target = "quorvane::smoke";

std::once_flag started_once;
std::optional<std::chrono::steady_clock::time_point> started_at;  // written once, before threads
std::atomic<bool> presented{false};

void smoke_timeout(std::uint64_t timeout_s) {
    // Seconds count in a signed 64-bit number: a time-out above its range would turn negative
    // and end the wait at once, so it is held at the largest wait instead.
    constexpr auto longest = static_cast<std::uint64_t>(std::chrono::seconds::max().count());
    std::this_thread::sleep_for(std::chrono::seconds(std::min(timeout_s, longest)));
    // A frame came during the wait, so the thread ends quietly and leaves the exit to the UI.
    if (presented.load()) {
        return;
    }
    log::error(target, "Startup smoke failed: no frame presented in time",
               {{"timeout_s", timeout_s}});
    logger_shutdown();
    end_process(status_no_frame_in_time);
}

}  // namespace

std::uint64_t parse_timeout(std::optional<std::string_view> value) {
    if (!value) {
        return default_timeout_s;
    }
    // Accepts surrounding white space and one plus sign, so " +90 " gives 90. The digit test then
    // refuses a second sign, as in "+-5".
    std::string_view text = unicode_text::trim_ascii_white_space(*value);
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    if (text.empty() || text.front() < '0' || text.front() > '9') {
        return default_timeout_s;
    }
    std::uint64_t seconds = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    // Trailing text such as "90s", a number too large for 64 bits and zero all fall back to the
    // default.
    if (error != std::errc{} || end != text.data() + text.size() || seconds == 0) {
        return default_timeout_s;
    }
    return seconds;
}

void start_smoke() {
    // Only the variable's presence counts; its value is not read.
    if (std::getenv("QUORVANE_SMOKE") == nullptr) {
        return;
    }
    std::call_once(started_once, [] {
        const char* value = std::getenv("QUORVANE_SMOKE_TIMEOUT");
        const std::uint64_t timeout_s =
            parse_timeout(value != nullptr ? std::optional<std::string_view>(value) : std::nullopt);
        // From here on smoke_active returns true, so initial_record has to be called after
        // start_smoke to get the Waiting state.
        started_at = std::chrono::steady_clock::now();
        log::info(target,
                  "QUORVANE_SMOKE set: exiting once the main window has presented its first frame",
                  {{"timeout_s", timeout_s}});
        try {
            std::thread([timeout_s] {
                set_current_thread_name("smoke-watchdog");
                smoke_timeout(timeout_s);
            }).detach();
        } catch (const std::system_error& e) {
            log::error(target, "Startup smoke failed: could not start its watchdog",
                       {{"error", e.what()}});
            logger_shutdown();
            end_process(status_no_frame_in_time);
        }
    });
}

bool smoke_active() {
    return started_at.has_value();
}

bool frame_presented() {
    return presented.load();
}

SmokeRecord initial_record() {
    SmokeRecord record;
    record.state = smoke_active() ? SmokeRecord::State::Waiting : SmokeRecord::State::Off;
    return record;
}

std::string verdict_line(const SmokeRecord& record, std::chrono::nanoseconds elapsed) {
    return fmt::format("QUORVANE_SMOKE ok backend={} adapter={} frames={} elapsed_ms={}",
                       record.backend, record.adapter, record.frames,
                       std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

// Returns no task until the record is Reported and holds enough frames. Then it empties the
// caller's record and returns the exit task.
ui::Task smoke_first_frame(SmokeRecord& record) {
    if (record.state != SmokeRecord::State::Reported || record.frames < frames_needed) {
        return ui::Task::none();
    }
    const auto elapsed = started_at ? std::chrono::steady_clock::now() - *started_at
                                    : std::chrono::steady_clock::duration::zero();
    SmokeRecord verdict = std::exchange(record, SmokeRecord{});
    // Set before the logging and printing, so a watchdog that wakes meanwhile does not report a
    // failure.
    presented.exchange(true);
    const auto elapsed_ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
    log::info(target, "Startup smoke: first frame presented",
              {{"backend", verdict.backend},
               {"adapter", verdict.adapter},
               {"frames", verdict.frames},
               {"elapsed_ms", elapsed_ms}});
    const std::string line = verdict_line(verdict, elapsed);
    std::fputs((line + "\n").c_str(), stdout);
    // Standard output is usually fully buffered when it goes to a pipe or file, so the line is
    // pushed out now.
    std::fflush(stdout);
    return ui::exit();
}

// Belongs at the end of a run: with the check active and no frame presented, it ends the process.
void finish_smoke() {
    if (!smoke_active() || presented.load()) {
        return;
    }
    log::error(target, "Startup smoke failed: Quorvane exited without presenting a frame");
    logger_shutdown();
    end_process(status_exited_without_frame);
}

}  // namespace quorvane::smoke
