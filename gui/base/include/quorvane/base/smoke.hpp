#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <ui/task.hpp>

// Smoke mode (`QUORVANE_SMOKE`): the program starts as usual and ends by itself once the main
// window has presented two frames and the toolkit has named its back-end, printing one verdict
// line. A watchdog thread ends it with status 3 when that takes longer than the time-out.
namespace quorvane::smoke {

inline constexpr std::uint64_t default_timeout_s = 60;
inline constexpr std::uint32_t frames_needed = 2;
inline constexpr int status_no_frame_in_time = 3;
inline constexpr int status_exited_without_frame = 4;

// `QUORVANE_SMOKE_TIMEOUT`: trimmed, an optional "+", decimal digits, above 0 and within 64 bits;
// anything else (none included) gives 60.
std::uint64_t parse_timeout(std::optional<std::string_view> value);

struct SmokeRecord {
    enum class State : std::uint8_t { Off, Waiting, Reported };
    State state = State::Off;
    std::string backend;
    std::string adapter;
    std::uint32_t frames = 0;
};

// Reads the switches; in smoke mode records the start and starts the watchdog (status 3 when
// it cannot be started).
void start_smoke();
bool smoke_active();
bool frame_presented();

// Waiting in smoke mode, off otherwise.
SmokeRecord initial_record();

// The verdict once two main-window frames and the back-end report are in: logs, prints the
// verdict line and returns the task that ends the event loop; no task before or after.
ui::Task smoke_first_frame(SmokeRecord& record);

// After a run without error: in smoke mode without a presented frame, status 4.
void finish_smoke();

// The verdict line printed on standard output.
std::string verdict_line(const SmokeRecord& record, std::chrono::nanoseconds elapsed);

}  // namespace quorvane::smoke
