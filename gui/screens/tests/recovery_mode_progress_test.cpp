/*
 * Checks the arithmetic behind the recovery screen's progress bars, with times passed in or taken
 * from a pinned clock. A timed progress follows a curve while it runs, is frozen at its first end,
 * and then eases to full over 180 ms. Measured times are blended into the stored durations, which
 * set the expected time of later runs. For an operation of several steps those durations also
 * weigh each step's share of the whole bar.
 */
#include <chrono>
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include <gui_widget/clock.hpp>
#include <quorvane/screen/recovery_mode/progress.hpp>

namespace quorvane::screen::recovery_mode {
namespace {

using namespace std::chrono_literals;

// All the times below are offsets from this instant, which lies far enough from the clock's zero
// to allow earlier ones.
const ui::Instant origin = ui::Instant{} + 1000s;

// Up to t = 1 the value is 0.9 * t, after that it is 1 - 0.1 / t. Both give 0.9 at t = 1, so the
// bar does not jump there. At t = 1000 it is 0.9999, still below 1, because only a real end may
// fill the bar.
TEST(RunningFraction, RisesToNinetyTenthsThenApproachesOne) {
    struct Case {
        float t;
        float expected;
    };
    for (const Case c :
         {Case{0.0F, 0.0F}, Case{0.5F, 0.45F}, Case{0.999F, 0.8991F}, Case{1.0F, 0.9F},
          Case{2.0F, 0.95F}, Case{10.0F, 0.99F}, Case{1000.0F, 0.9999F}}) {
        EXPECT_NEAR(running_fraction(c.t), c.expected, 1e-6F) << "t = " << c.t;
        EXPECT_LT(running_fraction(c.t), 1.0F);
    }
}

TEST(TimedProgress, StartsNowWithTheKindsDurationRaisedToAQuarterSecond) {
    // start_timed_progress reads the clock itself, so the clock is pinned for this scope and
    // started_at can be compared exactly.
    const gui_widget::ScopedTestClock clock([] { return origin; });
    PhaseDurations durations;
    EXPECT_EQ(start_timed_progress(durations, PhaseKind::ProfileWrite).expected, 1525ms);
    EXPECT_EQ(start_timed_progress(durations, PhaseKind::FirmwareUpgrade).expected, 5s);
    // Entry 4 belongs to the settings restore. A stored 100 ms is raised to 250 ms when the
    // progress starts.
    durations.entries[4] = 100ms;
    const TimedProgress progress = start_timed_progress(durations, PhaseKind::SettingsRestore);
    EXPECT_EQ(progress.expected, 250ms);
    EXPECT_EQ(progress.started_at, origin);
    EXPECT_FALSE(progress.finished_at);
    EXPECT_FALSE(progress.outcome);
}

TEST(TimedProgress, FirstEndFreezesTheBarAndFirstOutcomeWins) {
    // 4 s against an expected 2 s is t = 2, so the bar freezes at 1 - 0.1 / 2 = 0.95.
    TimedProgress progress{.started_at = origin, .expected = 2s};
    advance_progress(progress, origin + 4s, ProgressOutcome{ProgressOutcome::Done{1}});
    EXPECT_EQ(progress.finished_at, origin + 4s);
    EXPECT_NEAR(progress.frozen, 0.95F, 1e-6F);

    // A second end is ignored as a whole: the time, the frozen value and the outcome all stay
    // those of the first.
    advance_progress(progress, origin + 9s, ProgressOutcome{ProgressOutcome::Failed{"late"}});
    EXPECT_EQ(progress.finished_at, origin + 4s);
    EXPECT_NEAR(progress.frozen, 0.95F, 1e-6F);
    EXPECT_EQ(progress.outcome, ProgressOutcome{ProgressOutcome::Done{1}});

    // A progress frozen by someone else still takes its first outcome.
    TimedProgress frozen{.finished_at = origin, .frozen = 0.3F, .started_at = origin};
    // The end time and the outcome are guarded separately. Here finished_at is already set, so it
    // and frozen stay as they are, while the empty outcome is filled.
    advance_progress(frozen, origin + 1s, ProgressOutcome{ProgressOutcome::Failed{"x"}});
    EXPECT_EQ(frozen.outcome, ProgressOutcome{ProgressOutcome::Failed{"x"}});
    EXPECT_EQ(frozen.finished_at, origin);
    EXPECT_FLOAT_EQ(frozen.frozen, 0.3F);
}

// A start that lies ahead of "now" counts as zero elapsed time, both for the running value and for
// the value frozen at the end.
TEST(TimedProgress, StartLaterThanNowCountsNothing) {
    TimedProgress progress{.started_at = origin + 5s, .expected = 1s};
    EXPECT_EQ(progress_fraction(progress, origin), 0.0F);
    advance_progress(progress, origin, ProgressOutcome{ProgressOutcome::Done{}});
    EXPECT_EQ(progress.frozen, 0.0F);
}

TEST(TimedProgress, EasesFromFrozenToFullWithinTheHold) {
    // Halfway through the 180 ms hold the bar is 0.6 + 0.4 * 0.5 = 0.8, and after the hold it
    // stays at 1.
    const TimedProgress progress{.finished_at = origin, .frozen = 0.6F, .started_at = origin - 1s};
    EXPECT_FLOAT_EQ(progress_fraction(progress, origin), 0.6F);
    EXPECT_NEAR(progress_fraction(progress, origin + 90ms), 0.8F, 1e-6F);
    EXPECT_FLOAT_EQ(progress_fraction(progress, origin + 180ms), 1.0F);
    EXPECT_FLOAT_EQ(progress_fraction(progress, origin + 5s), 1.0F);
    // The hold is over at exactly 180 ms and not one nanosecond earlier. A progress without an end
    // is not held over, however long it has run.
    EXPECT_FALSE(finish_held(progress, origin + 179'999'999ns));
    EXPECT_TRUE(finish_held(progress, origin + 180ms));
    EXPECT_FALSE(finish_held(TimedProgress{.started_at = origin}, origin + 1h));
}

// The new duration is 0.7 * old + 0.3 * measured. A profile write stored as 1525 ms and measured
// at 3525 ms becomes 1067.5 + 1057.5 = 2125 ms, and an upgrade goes from 5 s to 3.5 + 4.5 = 8 s
// when 15 s is measured.
TEST(LearnPhaseDuration, BlendsSeventyThirtyAndNeverGoesBelowAQuarterSecond) {
    struct Case {
        PhaseKind kind;
        std::chrono::nanoseconds measured;
        std::chrono::nanoseconds expected;
    };
    // Entries start at 1.525, 2, 3, 5 and 0.5 s.
    for (const Case c :
         {Case{PhaseKind::SettingsRestore, 0s, 350ms},
          Case{PhaseKind::ProfileWrite, 3525ms, 2125ms}, Case{PhaseKind::FirmwareUpgrade, 15s, 8s},
          Case{PhaseKind::SlotRepair, 2s, 2s}, Case{PhaseKind::Unused, 0s, 2100ms}}) {
        PhaseDurations durations;
        const PhaseDurations before = durations;
        learn_phase_duration(durations, c.kind, c.measured);
        const auto index = static_cast<std::size_t>(c.kind);
        // One microsecond of tolerance leaves room for rounding in the blend.
        EXPECT_NEAR(static_cast<double>(durations.entries[index].count()),
                    static_cast<double>(c.expected.count()), 1000.0)
            << "kind " << index;
        // Learning one kind must leave the entries of the other kinds exactly as they were.
        for (std::size_t other = 0; other < phase_kind_count; ++other) {
            if (other != index) {
                EXPECT_EQ(durations.entries[other], before.entries[other]);
            }
        }
    }
}

// From 500 ms the zeros give 350 ms, then 245 ms, which is raised to 250 ms. Each later blend
// gives 175 ms and is raised again, so the value stays there.
TEST(LearnPhaseDuration, RepeatedZeroMeasurementsStopAtAQuarterSecond) {
    PhaseDurations durations;
    for (int i = 0; i < 40; ++i) {
        learn_phase_duration(durations, PhaseKind::SettingsRestore, 0s);
        ASSERT_GE(durations.entries[4], 250ms);
    }
    EXPECT_EQ(durations.entries[4], 250ms);
}

TEST(LearnPhaseDuration, HugeValuesKeepWholeSeconds) {
    PhaseDurations durations;
    // 2^30 seconds is about 1.07e18 ns, which still fits a signed 64-bit count. Blending two equal
    // values should give the same value back; the test allows 1000 s of rounding but requires a
    // whole number of seconds.
    durations.entries[3] = std::chrono::seconds(1LL << 30);
    learn_phase_duration(durations, PhaseKind::FirmwareUpgrade, std::chrono::seconds(1LL << 30));
    EXPECT_EQ(durations.entries[3].count() % 1'000'000'000, 0);
    EXPECT_NEAR(static_cast<double>(durations.entries[3].count()) / 1e9,
                static_cast<double>(1LL << 30), 1e3);
}

// The length runs to finished_at when there is one and to "now" otherwise, so asking late does not
// lengthen a finished phase.
TEST(MeasuredDuration, EndOrNowMinusStart) {
    TimedProgress progress{.started_at = origin, .expected = 1s};
    EXPECT_EQ(measured_duration(progress, origin + 3s), 3s);
    progress.finished_at = origin + 2s;
    EXPECT_EQ(measured_duration(progress, origin + 3s), 2s);
}

TEST(PhaseProgressEstimate, WeighsPhasesByTheirDurations) {
    // The weights add up to 0.5 + 4 * 1.525 = 6.6 s, the divisor in the expected values.
    const std::array<std::chrono::nanoseconds, phase_kind_count> phases{500ms, 1525ms, 1525ms,
                                                                        1525ms, 1525ms};
    const float total = 6.6F;
    struct Case {
        const char* name;
        PhasedProgress progress;
        ui::Instant now;
        float expected;
    };
    // The estimate is the full weight of the steps before the current one, plus the current step's
    // weight times its own bar value, over the total. For the third phase the bar has eased from
    // 0.5 to 0.75, so (0.5 + 1.525 + 1.525 * 0.75) / 6.6 is about 0.48. When all durations are
    // zero the answer is 0, not a division by zero.
    const Case cases[] = {
        {"all zero", PhasedProgress{.progress = {.started_at = origin}, .step_durations = {}},
         origin + 1s, 0.0F},
        {"first phase just started",
         {.progress = {.started_at = origin, .expected = 500ms},
          .step_durations = phases,
          .step = 0},
         origin,
         0.0F},
        {"first phase at its expected time",
         {.progress = {.started_at = origin, .expected = 500ms}, .step_durations = phases},
         origin + 500ms,
         0.9F * 0.5F / total},
        {"third phase finished 90 ms ago, frozen 0.5",
         {.progress = {.finished_at = origin, .frozen = 0.5F, .started_at = origin - 1s},
          .step_durations = phases,
          .step = 2},
         origin + 90ms,
         (0.5F + 1.525F + 1.525F * 0.75F) / total},
        {"last phase eased to full",
         {.progress = {.finished_at = origin, .frozen = 0.9F, .started_at = origin - 1s},
          .step_durations = phases,
          .step = 4},
         origin + 1s,
         1.0F},
        {"started later than now",
         {.progress = {.started_at = origin + 1s, .expected = 1525ms},
          .step_durations = phases,
          .step = 1},
         origin,
         0.5F / total},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(phase_progress_estimate(c.progress, c.now), c.expected, 1e-6F) << c.name;
    }
}

}  // namespace
}  // namespace quorvane::screen::recovery_mode
