#pragma once

// The device dialogs without controls: the saving and repairing banners, the firmware upgrade's
// progress and outcome, and the standby notice. They draw the running operation's bar and texts
// from the clock at each rebuild and keep no time of their own.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include <quorvane/screen/recovery_mode/progress.hpp>
#include <ui/element.hpp>
#include <ui/mouse.hpp>

namespace quorvane::screen::normal_mode::modal {

using Duration = std::chrono::nanoseconds;
using screen::recovery_mode::TimedProgress;

// The upgrade as the unit reports it, phase by phase.
struct PhaseProgress {
    // 0 announced, 1 preparing, 2 streaming, 3 committing, 4 committed, 5 failed; 255 none yet.
    std::uint8_t phase = no_phase_yet;
    // Phases 1 and 2: the image (0 firmware, 1 DSP firmware, 2 controller firmware, 3 firmware);
    // phase 5: the failure code.
    std::uint8_t argument = 0;
    std::uint32_t done = 0;
    std::uint32_t total = 0;
    float fraction = 0.0F;
    bool finishing = false;  // the step that finishes an upgrade
    bool previous = false;   // ... of an update started before this connection

    static constexpr std::uint8_t no_phase_yet = 255;
    friend bool operator==(const PhaseProgress&, const PhaseProgress&) = default;
};

// How the last upgrade ended.
struct UpgradeOutcome {
    struct Installed {
        bool power_cycle = false;  // the user must switch the unit off and on
    };
    struct InstalledPowerCycle {};
    struct Failed {
        std::string message;
    };
    std::variant<Installed, InstalledPowerCycle, Failed> value;
};

// The bar of a timed operation at `now`, 0..1: eased to full within 180 ms of its end.
[[nodiscard]] float timed_bar_value(const TimedProgress& progress, ui::Instant now);

// Expected minus elapsed (up to the end, once ended), never below zero.
[[nodiscard]] Duration remaining_time(const TimedProgress& progress, ui::Instant now);

// "Almost done" up to half a second, else "About 3 seconds remaining", "About 2 minutes
// remaining" (rounded up).
[[nodiscard]] std::string remaining_time_text(Duration remaining);

// The upgrade dialog's status line from the reported phase ("Sending DSP firmware 42%").
[[nodiscard]] std::string upgrade_status_line(const PhaseProgress& progress);

// The text of the upgrade dialog's outcome form.
[[nodiscard]] std::string upgrade_outcome_text(const UpgradeOutcome& outcome);

// The running upgrade: a time estimate or the unit's phases.
using UpgradeRunning = std::variant<TimedProgress, PhaseProgress>;

// The banners take their operation's progress, or none when the running operation is another
// one (the bar is then full, the repairing time "Almost done").
[[nodiscard]] ui::Element saving_banner(const TimedProgress* saving, ui::Instant now);
[[nodiscard]] ui::Element repairing_banner(const TimedProgress* repairing, ui::Instant now);

// The progress form while `running` is given, else the outcome form (the header alone when
// there is no outcome either).
[[nodiscard]] ui::Element firmware_upgrade_dialog(const UpgradeRunning* running,
                                                  const UpgradeOutcome* outcome, ui::Instant now);

[[nodiscard]] ui::Element standby_notice();

}  // namespace quorvane::screen::normal_mode::modal
