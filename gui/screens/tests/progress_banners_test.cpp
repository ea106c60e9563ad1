// The device dialogs without controls: bar values, time and status texts, and their cards.
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include <quorvane/screen/normal_mode/modal/progress_banners.hpp>
#include <ui/testing/harness.hpp>
#include <ui/widget/container.hpp>

#include "dialog_report.hpp"

namespace {

using namespace quorvane::screen::normal_mode::modal;
using namespace std::chrono_literals;
using quorvane::testing::keep_png;
using quorvane::testing::report_of;

// A fixed point well after the clock's zero, so a test can subtract from it and still hold an
// ordinary instant. Each test passes its own "now" as an offset from here, and no real clock is
// read.
const ui::Instant start = ui::Instant{} + 1000s;

// Builds a progress that has not ended: with no finished_at the bar follows the time since start
// divided by expected, and frozen has no effect yet. A test ends it by setting both finished_at
// and frozen, since the ease to full begins at the frozen value.
TimedProgress running(Duration expected) {
    return TimedProgress{.outcome = std::nullopt,
                         .finished_at = std::nullopt,
                         .frozen = 0.0F,
                         .started_at = start,
                         .expected = expected};
}

// The thresholds are inclusive at both ends: up to 500 ms reads as almost done, and up to 89 s is
// given in seconds. Both units round up, so 1200 ms gives 2 seconds and 121 s gives 3 minutes.
// Minutes begin just past 89 s, which already rounds up to 2, so "1 minute" does not appear. A
// negative time counts as nothing left.
TEST(RemainingTimeText, RoundsUpToSecondsThenMinutes) {
    const std::vector<std::pair<Duration, std::string>> cases = {
        {0ns, "Almost done"},
        {500ms, "Almost done"},
        {500ms + 1ns, "About 1 second remaining"},
        {1s, "About 1 second remaining"},
        {1200ms, "About 2 seconds remaining"},
        {88500ms, "About 89 seconds remaining"},
        {89s, "About 89 seconds remaining"},
        {89200ms, "About 2 minutes remaining"},
        {120s, "About 2 minutes remaining"},
        {121s, "About 3 minutes remaining"},
        {-5s, "Almost done"},
    };
    // Several rows share one text, so the failure message adds the count in nanoseconds to show
    // which row failed.
    for (const auto& [remaining, text] : cases) {
        EXPECT_EQ(remaining_time_text(remaining), text) << remaining.count() << " ns";
    }
}

// Before the expected time the bar is 0.9 times the elapsed share: 5 s of 10 s gives 0.45. After
// it the value is 1 - 0.1 / share: 20 s is share 2 and gives 0.95, 100 s is share 10 and gives
// 0.99. A running bar therefore keeps moving but does not reach full.
TEST(TimedBar, RunsTowardsFullAndEasesThereAfterTheEnd) {
    const TimedProgress progress = running(10s);
    EXPECT_NEAR(timed_bar_value(progress, start + 5s), 0.45F, 1e-6);
    EXPECT_NEAR(timed_bar_value(progress, start + 20s), 0.95F, 1e-6);
    EXPECT_NEAR(timed_bar_value(progress, start + 100s), 0.99F, 1e-6);
    EXPECT_EQ(timed_bar_value(progress, start - 1s), 0.0F) << "a clock before the start";

    // Once ended, the bar goes in a straight line from frozen to 1 over 180 ms. Halfway, at 90 ms,
    // it is 0.6 + 0.4 * 0.5 = 0.8. The running curve would give 0.27 at 3 s, so the 0.8 also shows
    // that the ease starts from the stored value and does not work it out again.
    TimedProgress finished = running(10s);
    finished.finished_at = start + 3s;
    finished.frozen = 0.6F;
    EXPECT_NEAR(timed_bar_value(finished, start + 3s + 90ms), 0.8F, 1e-6);
    // The exact comparison holds because the ease is clamped at its end and does not run past 1.
    EXPECT_EQ(timed_bar_value(finished, start + 3s + 180ms), 1.0F);
    EXPECT_EQ(timed_bar_value(finished, start + 60s), 1.0F);
}

// The time left is expected minus elapsed, never below zero. After the end the elapsed time is
// taken at finished_at and no longer at "now": ended at 2 s of 10 s, it still reads 8 s when asked
// at 9 s.
TEST(TimedBar, RemainingTimeFreezesAtTheEnd) {
    TimedProgress progress = running(10s);
    EXPECT_EQ(remaining_time(progress, start + 4s), 6s);
    EXPECT_EQ(remaining_time(progress, start + 12s), 0s);
    progress.finished_at = start + 2s;
    EXPECT_EQ(remaining_time(progress, start + 9s), 8s);
}

TEST(UpgradeStatusLine, NamesEachPhase) {
    // The final false is the flag that marks an update left over from before. It does not matter
    // for the status line here; the upgrade dialog test sets it to get another title.
    const auto phase = [](std::uint8_t p, std::uint8_t argument = 0, std::uint32_t done = 0,
                          std::uint32_t total = 0, float fraction = 0, bool finishing = false) {
        return PhaseProgress{p, argument, done, total, fraction, finishing, false};
    };
    // The percentage is the smaller of done / total and fraction: 50 of 100 with 0.3 gives 30%,
    // and 30 of 100 with 0.9 gives 30% too. A total of 0 counts as 100%, and a negative fraction
    // is raised to 0%. An argument outside the known slots falls back to the plain firmware
    // wording. With finishing set, phase 4 means complete, phase 5 drops its reason, and phases
    // without a byte count show no percentage.
    const std::vector<std::pair<PhaseProgress, std::string>> cases = {
        {phase(255), "Starting"},
        {phase(0), "Starting"},
        {phase(1, 0), "Preparing the firmware slot"},
        {phase(1, 1), "Preparing the DSP slot"},
        {phase(1, 2), "Preparing the controller slot"},
        {phase(1, 3), "Preparing the firmware slot"},
        {phase(2, 1, 0, 0, 0.0F), "Sending DSP firmware 100%"},
        {phase(2, 2, 50, 100, 0.3F), "Sending controller firmware 30%"},
        {phase(2, 0, 30, 100, 0.9F), "Sending firmware 30%"},
        {phase(2, 3, 0, 100, -0.5F), "Sending firmware 0%"},
        {phase(3), "Verifying"},
        {phase(4), "Restarting"},
        {phase(5, 3), "Stopped: the erase failed or timed out"},
        {phase(5, 12), "Stopped: an unrecognised failure"},
        {phase(5, 0), "Stopped: an unrecognised failure"},
        {phase(2, 0, 1, 4, 1.0F, true), "Finishing the update 25%"},
        {phase(4, 0, 0, 0, 0, true), "Update complete"},
        {phase(5, 3, 0, 0, 0, true), "Stopped"},
        {phase(1, 0, 0, 0, 0, true), "Finishing the update"},
        {phase(255, 0, 0, 0, 0, true), "Finishing the update"},
    };
    for (const auto& [progress, text] : cases) {
        EXPECT_EQ(upgrade_status_line(progress), text);
    }
}

// Whole sentences are compared, so a change of wording must be made here too. A failure's reason
// is appended after the colon exactly as given.
TEST(UpgradeOutcomeText, OneSentencePerEnding) {
    EXPECT_EQ(upgrade_outcome_text({UpgradeOutcome::Installed{false}}),
              "Firmware installed. Your device is restarting itself and will reconnect in a "
              "moment to finish the upgrade. Keep it connected.");
    // Two endings share this text: Installed with its flag true, and InstalledPowerCycle.
    // Comparing both with one string keeps them the same.
    const std::string power_cycle =
        "Firmware installed. Please turn your device off and then on again, and keep it "
        "connected to Quorvane to finish the upgrade.";
    EXPECT_EQ(upgrade_outcome_text({UpgradeOutcome::Installed{true}}), power_cycle);
    EXPECT_EQ(upgrade_outcome_text({UpgradeOutcome::InstalledPowerCycle{}}), power_cycle);
    EXPECT_EQ(upgrade_outcome_text({UpgradeOutcome::Failed{"the erase failed"}}),
              "Firmware upgrade failed: the erase failed");
}

// Centres one card in an 800 by 600 harness. The card function is moved into the harness, but the
// tests' lambdas capture their progress and time by reference, so those locals must be declared
// before the harness and outlive it.
ui::testing::Harness show(std::function<ui::Element()> card) {
    return ui::testing::Harness({800, 600}, [card = std::move(card)] {
        return ui::widget::container(card()).center(ui::Length::fill());
    });
}

// How far along the bar is filled: the share of its row whose colour is the fill's.
float shown_fill(ui::testing::Harness& harness) {
    // The frame comes from the layout report and its coordinates are used directly as pixel
    // positions, so the scan follows the card wherever centring puts it.
    const auto report = report_of(harness);
    const ui::Rectangle frame = report.ids.at("modal-frame");
    const ui::image::Pixels pixels = harness.render(ui::Theme::dark());
    // The bar sits under the banner text; find its row by the first strongly coloured pixel.
    const auto at = [&](int x, int y) {
        // Pixels lie row by row with four bytes each. The fourth byte is ignored, and the casts
        // come before the multiplication so that the index is computed in size_t.
        const std::size_t i =
            (static_cast<std::size_t>(y) * pixels.width + static_cast<std::size_t>(x)) * 4;
        return std::array<int, 3>{pixels.rgba[i], pixels.rgba[i + 1], pixels.rgba[i + 2]};
    };
    // The bar is taken to start 24 inside the frame on each side, and 2 more pixels keep the
    // samples off its ends. For a 450 wide frame that leaves 450 - 48 - 4 = 398 pixels to measure,
    // so the tests' tolerance of 0.02 is about 8 pixels.
    const int left = static_cast<int>(frame.x + 24) + 2;
    const int right = static_cast<int>(frame.x + frame.width - 24) - 2;
    for (int y = static_cast<int>(frame.y); y < static_cast<int>(frame.y + frame.height); ++y) {
        const auto c = at(left, y);
        // Greys have nearly equal channels, so a gap above 60 between red and blue or green and
        // red picks out the fill. Only the leftmost column is searched, so nothing above the bar
        // may show a strong colour there.
        const bool coloured = std::abs(c[0] - c[2]) > 60 || std::abs(c[1] - c[0]) > 60;
        if (!coloured) {
            continue;
        }
        int x = left;
        // The run ends at the first pixel that differs at all, so this works for a fill of one
        // flat colour. A full bar stops at right and gives exactly 1.
        while (x < right && at(x, y) == c) {
            ++x;
        }
        return static_cast<float>(x - left) / static_cast<float>(right - left);
    }
    // No coloured row was found. The value lies outside 0 to 1, so a missing bar fails the
    // comparison and is not taken for an empty one.
    return -1.0F;
}

TEST(ProgressBanners, SavingAndRepairingShowTheirOwnOperationOrAFullBar) {
    // Halfway through the expected time, so the saving bar should be 0.45 full and the repair text
    // should show 5 seconds.
    const TimedProgress progress = running(10s);
    const ui::Instant now = start + 5s;
    auto saving = show([&] { return saving_banner(&progress, now); });
    // A null progress stands for an operation that is not this banner's own: the bar is then full,
    // and the repairing banner says "Almost done".
    auto other = show([&] { return saving_banner(nullptr, now); });
    const auto saving_report = report_of(saving);
    EXPECT_TRUE(saving_report.shows("Saving profile - do not turn off your device"));
    EXPECT_EQ(saving_report.texts.size(), 1U) << "no header, no buttons, no time";
    EXPECT_FLOAT_EQ(saving_report.ids.at("modal-frame").width, 450);
    keep_png(saving, "saving_banner");
    EXPECT_NEAR(shown_fill(saving), 0.45F, 0.02F);
    EXPECT_NEAR(shown_fill(other), 1.0F, 0.02F);

    auto repairing = show([&] { return repairing_banner(&progress, now); });
    auto repair_other = show([&] { return repairing_banner(nullptr, now); });
    keep_png(repairing, "repairing_banner");
    EXPECT_TRUE(report_of(repairing).shows("About 5 seconds remaining"));
    EXPECT_TRUE(report_of(repair_other).shows("Almost done"));
    EXPECT_TRUE(report_of(repair_other).shows("Repairing profile - do not turn off your device"));
}

TEST(ProgressBanners, UpgradeDialogPicksItsTitleAndStatus) {
    const ui::Instant now = start + 5s;
    // The running value holds either a timed progress or a phase progress. The timed kind shows
    // the time left under the message, the phase kind shows the upgrade status line.
    const UpgradeRunning timed = running(10s);
    auto timed_dialog = show([&] { return firmware_upgrade_dialog(&timed, nullptr, now); });
    keep_png(timed_dialog, "upgrade_timed");
    const auto timed_report = report_of(timed_dialog);
    EXPECT_EQ(timed_report.all_texts(),
              (std::vector<std::string>{
                  "Firmware Upgrade",
                  "Firmware upgrade in progress - do not turn off or disconnect your device",
                  "About 5 seconds remaining"}));

    // The last flag alone selects the title and message for a previous update. The status is 10 of
    // 40, which is 25% and below the given fraction of 0.5.
    const UpgradeRunning previous = PhaseProgress{2, 1, 10, 40, 0.5F, true, true};
    auto previous_dialog = show([&] { return firmware_upgrade_dialog(&previous, nullptr, now); });
    EXPECT_EQ(report_of(previous_dialog).all_texts(),
              (std::vector<std::string>{"Update In Progress",
                                        "Finishing the previous update - keep it powered and do "
                                        "not disconnect your device",
                                        "Finishing the update 25%"}));

    // The same numbers with the last flag cleared bring back the usual title, so finishing by
    // itself does not change it.
    const UpgradeRunning this_one = PhaseProgress{2, 1, 10, 40, 0.5F, true, false};
    auto this_dialog = show([&] { return firmware_upgrade_dialog(&this_one, nullptr, now); });
    EXPECT_TRUE(report_of(this_dialog).shows("Firmware Upgrade"));

    // With an outcome and no running progress, the text list is just title and result, which also
    // proves that no time or status line is left over.
    const UpgradeOutcome failed{UpgradeOutcome::Failed{"it stopped"}};
    auto outcome_dialog = show([&] { return firmware_upgrade_dialog(nullptr, &failed, now); });
    keep_png(outcome_dialog, "upgrade_outcome");
    const auto outcome_report = report_of(outcome_dialog);
    EXPECT_EQ(
        outcome_report.all_texts(),
        (std::vector<std::string>{"Firmware Upgrade", "Firmware upgrade failed: it stopped"}));
    EXPECT_FLOAT_EQ(outcome_report.ids.at("modal-frame").width, 450);
}

// The whole notice is one text with a blank line inside, so a single entry in the list proves
// there is no title. Its frame is 350 wide, against 450 for the saving and upgrade cards.
TEST(ProgressBanners, StandbyNoticeIsNarrowAndHasNoHead) {
    auto notice = show([] { return standby_notice(); });
    keep_png(notice, "standby");
    const auto report = report_of(notice);
    EXPECT_EQ(report.all_texts(),
              (std::vector<std::string>{
                  "Your device is currently in standby.\n\nControls won't respond until it "
                  "wakes up."}));
    EXPECT_FLOAT_EQ(report.ids.at("modal-frame").width, 350);
}

}  // namespace
