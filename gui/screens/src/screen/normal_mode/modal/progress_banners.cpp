/*
 * Turns the progress and outcome of long operations into banners and dialogs. Timed operations get
 * their bar from a start time and an expected duration, phased ones from a fraction and a phase
 * number. Measured values are limited to 0 to 1, with NaN shown as 0, before they reach the bar.
 * saving_banner and repairing_banner share timed_banner, while firmware_upgrade_dialog shows
 * either a running upgrade or the last outcome. The text helpers take the time and progress as
 * arguments and keep no state.
 */
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include <dsp_device/error.hpp>
#include <quorvane/base/styles.hpp>
#include <quorvane/modal/dialog_card.hpp>
#include <quorvane/modal/modal_card.hpp>
#include <quorvane/screen/normal_mode/modal/progress_banners.hpp>
#include <ui/widget/flex.hpp>
#include <ui/widget/progress_bar.hpp>
#include <ui/widget/text.hpp>

namespace quorvane::screen::normal_mode::modal {
namespace {

using namespace ui::widget;
using quorvane::modal::body_text;
using quorvane::modal::dialog_card;
using quorvane::modal::ModalHeader;

constexpr std::int64_t nanos_per_second = 1'000'000'000;

// An end at or before the start counts as zero, so a clock value that lags behind cannot push the
// remaining time above the expected time.
Duration elapsed_between(ui::Instant from, ui::Instant to) {
    return to <= from ? Duration::zero() : std::chrono::duration_cast<Duration>(to - from);
}

ui::Font banner_font() {
    return ui::Font::with_name("Open Sans").with_weight(ui::font::Weight::Semibold);
}

ui::Element bar(float value) {
    return progress_bar(0.0F, 1.0F, value)
        .width(ui::Length::fill())
        .height(ui::Length::fixed(10.0F));
}

// The banner's column of text, bar and (optional) status line, centred.
Flex banner_column(std::string banner, float value) {
    // The result stays a Flex so that callers can still push a status line below the bar.
    return column(elements(text(std::move(banner))
                               .font(banner_font())
                               .align_x(ui::text::Horizontal::Center),
                           bar(value)))
        .spacing(12)
        .align_items(ui::Alignment::Center)
        .width(ui::Length::fill());
}

// The short names fit before the word "slot" and the long ones after "Sending": argument 1 gives
// "Preparing the DSP slot" here and "Sending DSP firmware 40%" through image_long_name. Values
// other than 1 and 2 fall back to "firmware" in both.
std::string_view image_short_name(std::uint8_t argument) {
    switch (argument) {
        case 1:
            return "DSP";
        case 2:
            return "controller";
        default:
            return "firmware";
    }
}

std::string_view image_long_name(std::uint8_t argument) {
    switch (argument) {
        case 1:
            return "DSP firmware";
        case 2:
            return "controller firmware";
        default:
            return "firmware";
    }
}

// Takes the smaller of the reported fraction and the ratio sent, rounded down, so 100 appears only
// when both are complete. A fraction of 0.5 with 30 of 40 sent gives 50; a fraction of 1 with 199
// of 200 sent gives 99.
int sent_percent(const PhaseProgress& progress) {
    // A total of zero counts as fully sent, which also avoids dividing by zero below.
    if (progress.total == 0) {
        return 100;
    }
    const float ratio = static_cast<float>(progress.done) / static_cast<float>(progress.total);
    // NaN or infinity becomes 0, because converting NaN to int further down would be undefined.
    const float fraction = std::isfinite(progress.fraction) ? progress.fraction : 0.0F;
    const float percent = std::floor(std::min(fraction, ratio) * 100.0F);
    // The limit must come before the cast, since converting a float outside the range of int is
    // undefined.
    return static_cast<int>(std::clamp(percent, 0.0F, 100.0F));
}

// A null progress means there is no timing to go by: the bar is drawn full and, if a time is
// wanted, the line reads "Almost done".
ui::Element timed_banner(std::string banner, const TimedProgress* progress, ui::Instant now,
                         bool with_time) {
    Flex inner =
        banner_column(std::move(banner), progress ? timed_bar_value(*progress, now) : 1.0F);
    if (with_time) {
        inner.push(
            text(progress ? remaining_time_text(remaining_time(*progress, now)) : "Almost done")
                .style(styles::muted_text_style));
    }
    return dialog_card(quorvane::modal::wide_card, 24, ui::Alignment::Start,
                       elements(std::move(inner)));
}

}  // namespace

float timed_bar_value(const TimedProgress& progress, ui::Instant now) {
    // NaN needs its own test because std::clamp compares with less-than and would hand it back
    // unchanged.
    const float value = screen::recovery_mode::progress_fraction(progress, now);
    return std::isnan(value) ? 0.0F : std::clamp(value, 0.0F, 1.0F);
}

// Once finished_at is set it replaces now, so the figure stops changing. With 60 s expected, 45 s
// elapsed leaves 15 s, and 70 s elapsed leaves zero, not a negative time.
Duration remaining_time(const TimedProgress& progress, ui::Instant now) {
    const Duration elapsed =
        elapsed_between(progress.started_at, progress.finished_at.value_or(now));
    return std::max(progress.expected - elapsed, Duration::zero());
}

// The count is read as nanoseconds, so Duration has to keep that unit. Half a second or less reads
// "Almost done", 0.6 s reads "1 second" and 1.2 s reads "2 seconds".
std::string remaining_time_text(Duration remaining) {
    const std::int64_t count = std::max<std::int64_t>(remaining.count(), 0);
    const std::int64_t whole = count / nanos_per_second;
    const std::int64_t nanos = count % nanos_per_second;
    if (whole == 0 && nanos <= nanos_per_second / 2) {
        return "Almost done";
    }
    // Rounding up happens before the unit is chosen, so 89.5 s becomes 90 and is already shown in
    // minutes. The early return above means the result is at least 1.
    const auto seconds = static_cast<std::uint64_t>(
        std::ceil(static_cast<float>(whole) + static_cast<float>(nanos) / static_cast<float>(1e9)));
    std::string count_text;
    if (seconds < 2) {
        count_text = "1 second";
    } else if (seconds < 90) {
        count_text = fmt::format("{} seconds", seconds);
    } else {
        // Minutes round up as well: 90 gives 2, 120 gives 2 and 121 gives 3.
        count_text = fmt::format("{} minutes", seconds / 60 + (seconds % 60 != 0 ? 1 : 0));
    }
    return fmt::format("About {} remaining", count_text);
}

// The phase numbers are those set by phase_progress. While finishing, the wording leaves out the
// image name and the failure reason, so phase 5 reads just "Stopped".
std::string upgrade_status_line(const PhaseProgress& progress) {
    if (progress.finishing) {
        switch (progress.phase) {
            case 2:
                return fmt::format("{} {}%", "Finishing the update", sent_percent(progress));
            case 4:
                return "Update complete";
            case 5:
                return "Stopped";
            default:
                return "Finishing the update";
        }
    }
    switch (progress.phase) {
        case 1:
            return fmt::format("Preparing the {} slot", image_short_name(progress.argument));
        case 2:
            return fmt::format("Sending {} {}%", image_long_name(progress.argument),
                               sent_percent(progress));
        case 3:
            return "Verifying";
        case 4:
            return "Restarting";
        case 5:
            return fmt::format("Stopped: {}",
                               dsp_device::upgrade_failure_sentence(progress.argument));
        // Covers phase 0 and numbers not listed above.
        default:
            return "Starting";
    }
}

std::string upgrade_outcome_text(const UpgradeOutcome& outcome) {
    constexpr std::string_view power_cycle =
        "Firmware installed. Please turn your device off and then on again, and keep it connected "
        "to Quorvane to finish the upgrade.";
    if (const auto* installed = std::get_if<UpgradeOutcome::Installed>(&outcome.value)) {
        return installed->power_cycle
                   ? std::string(power_cycle)
                   : "Firmware installed. Your device is restarting itself and will reconnect in a "
                     "moment to finish the upgrade. Keep it connected.";
    }
    if (const auto* failed = std::get_if<UpgradeOutcome::Failed>(&outcome.value)) {
        return fmt::format("Firmware upgrade failed: {}", failed->message);
    }
    // Reached by InstalledPowerCycle, which shares its wording with an Installed whose power_cycle
    // is true.
    return std::string(power_cycle);
}

ui::Element saving_banner(const TimedProgress* saving, ui::Instant now) {
    return timed_banner("Saving profile - do not turn off your device", saving, now, false);
}

ui::Element repairing_banner(const TimedProgress* repairing, ui::Instant now) {
    return timed_banner("Repairing profile - do not turn off your device", repairing, now, true);
}

// running takes priority: an outcome passed along with it is not shown. With both null the dialog
// has its title and an empty body.
ui::Element firmware_upgrade_dialog(const UpgradeRunning* running, const UpgradeOutcome* outcome,
                                    ui::Instant now) {
    const std::string upgrade_title = "Firmware Upgrade";
    if (running == nullptr) {
        std::vector<ui::Element> body;
        if (outcome != nullptr) {
            body.push_back(body_text(upgrade_outcome_text(*outcome)));
        }
        return dialog_card(quorvane::modal::wide_card, 24, ui::Alignment::Start,
                           ModalHeader{upgrade_title, nullptr, std::nullopt}, std::move(body));
    }
    std::string title = upgrade_title;
    std::string banner = "Firmware upgrade in progress - do not turn off or disconnect your device";
    float value = 1.0F;
    std::string status;
    if (const auto* timed = std::get_if<TimedProgress>(running)) {
        value = timed_bar_value(*timed, now);
        status = remaining_time_text(remaining_time(*timed, now));
    } else {
        const auto& phases = std::get<PhaseProgress>(*running);
        // Both flags are needed for the other title and banner. finishing alone keeps the usual
        // ones and changes only the status line.
        if (phases.finishing && phases.previous) {
            title = "Update In Progress";
            banner =
                "Finishing the previous update - keep it powered and do not disconnect your "
                "device";
        }
        // The bar follows the reported fraction alone, whereas the percentage in the status line
        // can be lower because sent_percent also weighs the bytes sent.
        value = std::isnan(phases.fraction) ? 0.0F : std::clamp(phases.fraction, 0.0F, 1.0F);
        status = upgrade_status_line(phases);
    }
    Flex inner = banner_column(std::move(banner), value).push(text(std::move(status)).size(14));
    return dialog_card(quorvane::modal::wide_card, 24, ui::Alignment::Start,
                       ModalHeader{std::move(title), nullptr, std::nullopt},
                       elements(std::move(inner)));
}

// The text colour is looked up in the theme given to the style callback, so it follows the theme
// in use instead of being fixed here.
ui::Element standby_notice() {
    return dialog_card(
        quorvane::modal::narrow_card, 24, ui::Alignment::Start,
        elements(text("Your device is currently in standby.\n\nControls won't respond until it "
                      "wakes up.")
                     .width(ui::Length::fill())
                     .style([](const ui::Theme& theme) {
                         return TextStyle{theme.extended_palette().background.strongest.color};
                     })));
}

}  // namespace quorvane::screen::normal_mode::modal
