// Timed progress bars for device operations whose progress the unit does not report: each has an
// expected duration, learnt from the operations the unit really performs.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include <ui/mouse.hpp>

namespace quorvane::screen::recovery_mode {

using Duration = std::chrono::nanoseconds;

// The timed phases, by kind byte.
enum class PhaseKind : std::uint8_t {
    ProfileWrite = 0,
    SlotRepair = 1,
    Unused = 2,
    FirmwareUpgrade = 3,
    SettingsRestore = 4,
};

inline constexpr std::size_t phase_kind_count = 5;
inline constexpr Duration shortest_expected = std::chrono::milliseconds(250);
// The ease from the frozen value to full, also the hold before a finished phase is followed up.
inline constexpr Duration finish_ease = std::chrono::milliseconds(180);

// Expected durations by phase kind; learnt values live only as long as their screen state.
struct PhaseDurations {
    std::array<Duration, phase_kind_count> entries{
        std::chrono::milliseconds(1525), std::chrono::seconds(2), std::chrono::seconds(3),
        std::chrono::seconds(5), std::chrono::milliseconds(500)};

    [[nodiscard]] Duration of(PhaseKind kind) const {
        return entries.at(static_cast<std::size_t>(kind));
    }
    friend bool operator==(const PhaseDurations&, const PhaseDurations&) = default;
};

struct ProgressOutcome {
    // `detail` is the operation's (the reflash: whether a power cycle is needed to finish).
    struct Done {
        std::uint8_t detail = 0;
        friend bool operator==(const Done&, const Done&) = default;
    };
    struct Failed {
        std::string error;
        friend bool operator==(const Failed&, const Failed&) = default;
    };
    std::variant<Done, Failed> value;
    friend bool operator==(const ProgressOutcome&, const ProgressOutcome&) = default;
};

struct TimedProgress {
    std::optional<ProgressOutcome> outcome = std::nullopt;
    std::optional<ui::Instant> finished_at = std::nullopt;
    float frozen = 0.0F;
    ui::Instant started_at{};
    Duration expected = shortest_expected;
};

// The current phase of a phased operation (the factory reset) with all its phases' durations.
struct PhasedProgress {
    TimedProgress progress{};
    std::array<Duration, phase_kind_count> step_durations{};
    std::size_t step = 0;
};

// A progress started now (`gui_widget::now()`), expecting the kind's duration (at least 0.25 s).
[[nodiscard]] TimedProgress start_timed_progress(const PhaseDurations& durations, PhaseKind kind);

// 0.9 t below the expected time, then 1 - 0.1 / t: 0.9 at t = 1, never 1.
[[nodiscard]] float running_fraction(float t);

// The elapsed part of a running progress, 0..1 (eased to full after its end).
[[nodiscard]] float progress_fraction(const TimedProgress& progress, ui::Instant now);

// The unit reported the end: the first call freezes the bar, the first outcome wins.
void advance_progress(TimedProgress& progress, ui::Instant now, ProgressOutcome outcome);

// Blends a measured duration into the kind's entry (70 % old, 30 % new; never below 0.25 s).
void learn_phase_duration(PhaseDurations& durations, PhaseKind kind, Duration measured);

// What a phase that ended took: its end (or now) minus its start.
[[nodiscard]] Duration measured_duration(const TimedProgress& progress, ui::Instant now);

// The whole bar of a phased operation, 0..1.
[[nodiscard]] float phase_progress_estimate(const PhasedProgress& progress, ui::Instant now);

// Whether a finished phase has been held long enough to be followed up.
[[nodiscard]] bool finish_held(const TimedProgress& progress, ui::Instant now);

}  // namespace quorvane::screen::recovery_mode
