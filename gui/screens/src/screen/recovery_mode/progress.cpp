/*
 * Works out how full a progress bar should be from clock instants and an expected duration. While
 * work runs, the bar follows a curve that slows down as it nears full. advance_progress then
 * freezes the reached value, and the bar eases from there to full during finish_ease, after which
 * finish_held turns true. Measured durations are blended back into PhaseDurations, so later
 * estimates follow the real device.
 */
#include <algorithm>
#include <cmath>
#include <numeric>

#include <gui_widget/clock.hpp>
#include <quorvane/screen/recovery_mode/progress.hpp>

namespace quorvane::screen::recovery_mode {
namespace {

constexpr std::int64_t nanos_per_second = 1'000'000'000;
// From here on a float holds no fraction of a second worth keeping.
constexpr float whole_seconds_only = 8'388'608.0F;  // 2^23

struct Split {
    std::uint64_t seconds;
    std::uint32_t nanos;
};

// Negative durations count as zero, which keeps the casts to unsigned valid. 1,500,000,000 ns
// splits into 1 second and 500,000,000 ns.
Split split(Duration duration) {
    const auto count = std::max<std::int64_t>(duration.count(), 0);
    return {static_cast<std::uint64_t>(count / nanos_per_second),
            static_cast<std::uint32_t>(count % nanos_per_second)};
}

float in_seconds(Duration duration) {
    const Split parts = split(duration);
    return static_cast<float>(parts.seconds) + static_cast<float>(parts.nanos) / 1e9F;
}

float in_nanoseconds(Duration duration) {
    const Split parts = split(duration);
    return static_cast<float>(parts.seconds) * 1e9F + static_cast<float>(parts.nanos);
}

Duration from_seconds(float seconds) {
    // Written as a negated test so that NaN, which fails every comparison, also ends up as zero.
    if (!(seconds > 0.0F)) {
        return Duration::zero();
    }
    const double whole = std::floor(static_cast<double>(seconds));
    if (seconds >= whole_seconds_only) {
        return std::chrono::duration_cast<Duration>(std::chrono::duration<double>(whole));
    }
    // The fraction is scaled apart from the whole seconds: 2.5 gives 2 * 1,000,000,000 +
    // 500,000,000 ns.
    const auto nanos = static_cast<std::int64_t>(std::llround(
        (static_cast<double>(seconds) - whole) * static_cast<double>(nanos_per_second)));
    return Duration(static_cast<std::int64_t>(whole) * nanos_per_second + nanos);
}

Duration elapsed_since(ui::Instant then, ui::Instant now) {
    // An instant earlier than the start counts as no time passed, so a bar cannot run backwards
    // below its start.
    if (now <= then) {
        return Duration::zero();
    }
    return std::chrono::duration_cast<Duration>(now - then);
}

Duration at_least_shortest(Duration duration) {
    return duration <= shortest_expected ? shortest_expected : duration;
}

float running_fraction_of(Duration elapsed, Duration expected) {
    // Guards the division below: without an expected duration, the bar is full as soon as any time
    // has passed.
    if (expected <= Duration::zero()) {
        return elapsed > Duration::zero() ? 1.0F : 0.0F;
    }
    return running_fraction(in_nanoseconds(elapsed) / in_nanoseconds(expected));
}

}  // namespace

// The expectation is read once here, so durations learned later do not make a running bar jump.
TimedProgress start_timed_progress(const PhaseDurations& durations, PhaseKind kind) {
    return TimedProgress{.outcome = std::nullopt,
                         .finished_at = std::nullopt,
                         .frozen = 0.0F,
                         .started_at = gui_widget::now(),
                         .expected = at_least_shortest(durations.of(kind))};
}

// t is elapsed over expected time. 0.5 gives 0.45 and 1 gives 0.9 on either branch, so the curve
// has no jump there; 2 gives 0.95. Overdue work thus keeps creeping towards 1.
float running_fraction(float t) {
    return t < 1.0F ? 0.9F * t : 1.0F - 0.1F / t;
}

float progress_fraction(const TimedProgress& progress, ui::Instant now) {
    if (progress.finished_at) {
        const float eased = std::min(
            in_seconds(elapsed_since(*progress.finished_at, now)) / in_seconds(finish_ease), 1.0F);
        // Covers the remaining distance linearly: frozen at 0.6 and halfway through the ease, it
        // gives 0.6 + 0.4 * 0.5 = 0.8.
        return progress.frozen + (1.0F - progress.frozen) * eased;
    }
    return running_fraction_of(elapsed_since(progress.started_at, now), progress.expected);
}

void advance_progress(TimedProgress& progress, ui::Instant now, ProgressOutcome outcome) {
    // The first call fixes the frozen value and the finish time, and the first outcome stays. A
    // repeated reply therefore cannot restart the ease or turn a failure into a success.
    if (!progress.finished_at) {
        progress.frozen =
            running_fraction_of(elapsed_since(progress.started_at, now), progress.expected);
        progress.finished_at = now;
    }
    if (!progress.outcome) {
        progress.outcome = std::move(outcome);
    }
}

void learn_phase_duration(PhaseDurations& durations, PhaseKind kind, Duration measured) {
    Duration& entry = durations.entries.at(static_cast<std::size_t>(kind));
    // Weighs the old estimate at 70 percent: 10 s known and 20 s measured become 13 s. The result
    // never drops below shortest_expected.
    float blended = 0.7F * in_seconds(entry) + 0.3F * in_seconds(measured);
    if (std::isnan(blended) || blended < 0.0F) {
        blended = 0.0F;
    }
    entry = at_least_shortest(from_seconds(blended));
}

Duration measured_duration(const TimedProgress& progress, ui::Instant now) {
    // Stops at the finish time when there is one, so the closing ease is not counted as device
    // time.
    return elapsed_since(progress.started_at, progress.finished_at.value_or(now));
}

// Weighs phases by their expected length. With durations of 2, 4, 4, 4 and 4 s and step 1 half
// full, the result is (2 + 4 * 0.5) / 18, about 0.22.
float phase_progress_estimate(const PhasedProgress& progress, ui::Instant now) {
    const auto seconds_sum = [](auto first, auto last) {
        return std::accumulate(first, last, 0.0F,
                               [](float sum, Duration d) { return sum + in_seconds(d); });
    };
    const float total = seconds_sum(progress.step_durations.begin(), progress.step_durations.end());
    // Durations that add up to zero would make the division below meaningless.
    if (!(total > 0.0F)) {
        return 0.0F;
    }
    const std::size_t index = std::min(progress.step, phase_kind_count - 1);
    const auto current_phase = progress.step_durations.begin() + static_cast<std::ptrdiff_t>(index);
    const float done = seconds_sum(progress.step_durations.begin(), current_phase);
    const float current = in_seconds(*current_phase);
    const float result = (done + current * progress_fraction(progress.progress, now)) / total;
    return std::clamp(result, 0.0F, 1.0F);
}

bool finish_held(const TimedProgress& progress, ui::Instant now) {
    return progress.finished_at && elapsed_since(*progress.finished_at, now) >= finish_ease;
}

}  // namespace quorvane::screen::recovery_mode
