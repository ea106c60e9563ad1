/*
 * Builds the dialog for whichever device modal is open and places it over the screen.
 * modal_layer_view visits the modal's variant and passes each alternative to its own view, adding
 * settings, progress, the last outcome or the unit's description from the DeviceEntry where the
 * view needs them. Views with a message type of their own go through mapped, so what they emit
 * arrives as DeviceModalMessage. The current time is passed in by the caller, so a timed bar moves
 * on only when the view is built again with a later instant.
 */
#include <quorvane/overloaded.hpp>
#include <quorvane/screen/normal_mode/modal/device_dialogs.hpp>
#include <quorvane/screen/normal_mode/modal/device_settings.hpp>
#include <quorvane/screen/normal_mode/modal/firmware_progress.hpp>
#include <quorvane/screen/normal_mode/modal/modal_layer.hpp>
#include <quorvane/screen/normal_mode/modal/signal_generator.hpp>
#include <quorvane/screens/device_entry.hpp>
#include <quorvane/widgets/cover.hpp>
#include <ui/widget/container.hpp>

namespace quorvane::screen::normal_mode::modal {
namespace {

using namespace ui::widget;
using M = DeviceModalMessage;
namespace firmware = dsp_device::capability::firmware;

// From must be named by the caller because it appears in no parameter, while F is deduced. The
// callback holds wrap by value, since it runs when a message arrives, after this function has
// returned.
template <class From, class F>
ui::Element mapped(ui::Element element, F wrap) {
    return std::move(element).map<From>([wrap](From m) { return M{wrap(std::move(m))}; });
}

// Gives null when nothing is in progress, when another kind of operation is, or when the bar is
// not a timed one. The result points into entry, so it must not be kept beyond that entry's
// current progress. The banners draw null as a full bar.
const TimedProgress* timed_bar(const DeviceEntry& entry, DeviceProgress::Kind kind) {
    const auto& progress = entry.normal.progress;
    if (!progress || progress->kind != kind) {
        return nullptr;
    }
    return std::get_if<TimedBar>(&progress->bar);
}

// Collects the running progress and the last outcome separately, since both can be present at
// once; firmware_upgrade_dialog then lets the running one win. The pointers handed over refer to
// locals, which is enough because the dialog copies what it shows into its elements during the
// call.
ui::Element upgrade_dialog(const DeviceEntry& entry, ui::Instant now) {
    std::optional<UpgradeRunning> running;
    // Progress of any other kind, such as a profile save, leaves running empty, so it is not drawn
    // as an upgrade.
    if (const auto& progress = entry.normal.progress;
        progress && (progress->kind == DeviceProgress::Kind::FirmwareUpgrade ||
                     progress->kind == DeviceProgress::Kind::FactoryRebase)) {
        // The finishing step runs at connect, after the update that it finishes.
        const bool finishing = progress->kind == DeviceProgress::Kind::FactoryRebase;
        if (const auto* timed = std::get_if<TimedBar>(&progress->bar)) {
            running = *timed;
        } else {
            // std::get throws if the bar holds something else, so a further bar type would need
            // its own branch here.
            const auto& phases = std::get<PhaseBar>(progress->bar);
            // finishing is passed twice on purpose: a FactoryRebase sets both finishing and
            // previous, the pair that firmware_upgrade_dialog needs to change its title and
            // banner.
            running = phase_progress(phases.last_phase, phases.fraction, finishing, finishing);
        }
    }
    std::optional<UpgradeOutcome> outcome;
    if (const auto& last = entry.normal.last_upgrade_outcome) {
        if (const auto* failed = std::get_if<OperationOutcome::Failed>(&last->value)) {
            outcome = UpgradeOutcome{UpgradeOutcome::Failed{failed->error}};
        } else {
            // The outcome byte: 0 the unit restarts itself, 1 it needs a power cycle.
            const auto detail = std::get<OperationOutcome::Done>(last->value).detail;
            // Every value other than NeedsPowerCycle is shown as a unit that restarts itself.
            outcome = detail == static_cast<std::uint8_t>(firmware::UpgradeOutcome::NeedsPowerCycle)
                          ? UpgradeOutcome{UpgradeOutcome::InstalledPowerCycle{}}
                          : UpgradeOutcome{UpgradeOutcome::Installed{false}};
        }
    }
    return firmware_upgrade_dialog(running ? &*running : nullptr, outcome ? &*outcome : nullptr,
                                   now);
}

// Before the unit has been described, the offer is worked out with no model and an empty firmware
// value. The images come from entry.normal either way.
FirmwareOffer offer_of(const DeviceEntry& entry) {
    if (const auto* unit = std::get_if<dsp_device::session::UnitDescription>(&entry.unit)) {
        return firmware_offer(unit->model, unit->firmware, firmware_images(entry.normal));
    }
    return firmware_offer(std::nullopt, {}, firmware_images(entry.normal));
}

}  // namespace

// Flattens the phase variant into a number and a few plain fields. upgrade_status_line switches on
// those same numbers, so a change here must be made there too.
PhaseProgress phase_progress(const std::optional<firmware::FirmwarePhase>& phase, float fraction,
                             bool finishing, bool previous) {
    PhaseProgress shown;
    shown.fraction = fraction;
    shown.finishing = finishing;
    shown.previous = previous;
    // With no phase yet, only the three values copied above are set; the rest keep the defaults of
    // PhaseProgress.
    if (!phase) {
        return shown;
    }
    using P = firmware::FirmwarePhase;
    // argument has two meanings: the half being worked on in phases 1 to 3, and the failure reason
    // in phase 5. done and total are filled only while streaming: 30 sent of 120 gives phase 2,
    // done 30 and total 120.
    std::visit(Overloaded{[&](const P::Announced&) { shown.phase = 0; },
                          [&](const P::Preparing& p) {
                              shown.phase = 1;
                              shown.argument = static_cast<std::uint8_t>(p.half);
                          },
                          [&](const P::Streaming& p) {
                              shown.phase = 2;
                              shown.argument = static_cast<std::uint8_t>(p.half);
                              shown.done = p.sent;
                              shown.total = p.total;
                          },
                          [&](const P::Committing& p) {
                              shown.phase = 3;
                              shown.argument = static_cast<std::uint8_t>(p.half);
                          },
                          [&](const P::Committed&) { shown.phase = 4; },
                          [&](const P::Failed& p) {
                              shown.phase = 5;
                              shown.argument = p.reason;
                          }},
               phase->value);
    return shown;
}

// std::visit needs a handler for every alternative, so a new kind of modal must get a lambda here
// before the code builds.
ui::Element modal_layer_view(const DeviceModal& modal, const DeviceEntry& entry, ui::Instant now) {
    using K = DeviceProgress::Kind;
    return std::visit(
        Overloaded{[&](const DeviceModal::DeviceSettings& d) {
                       return mapped<DeviceSettingsMessage>(
                           device_settings_view(static_cast<VolumeMode>(d.pending_volume_mode),
                                                entry.normal.settings),
                           [](DeviceSettingsMessage m) { return M::DeviceSettings{m}; });
                   },
                   [&](const DeviceModal::FirmwareChoice&) {
                       return firmware_choice_view(offer_of(entry));
                   },
                   [&](const DeviceModal::CopyProfile& d) { return copy_profile_view(d); },
                   [&](const DeviceModal::SignalGenerator& d) {
                       return mapped<SignalGeneratorMessage>(
                           signal_generator_view(d.generator),
                           [](SignalGeneratorMessage m) { return M::SignalGenerator{m}; });
                   },
                   [&](const DeviceModal::FirmwareUpgrade&) { return upgrade_dialog(entry, now); },
                   [&](const DeviceModal::SavingProfile&) {
                       // Asking for the kind by name keeps the progress of some other operation
                       // out of this banner.
                       return saving_banner(timed_bar(entry, K::SavingProfile), now);
                   },
                   [&](const DeviceModal::RepairingProfile&) {
                       return repairing_banner(timed_bar(entry, K::RepairingProfile), now);
                   },
                   [&](const DeviceModal::FirmwareProgress& d) {
                       // recovery is fixed to false here, so a RestartPending notice shown through
                       // this layer has neither title nor close button.
                       return mapped<FirmwareProgressMessage>(
                           firmware_progress_view(d.notice.kind, d.notice.flag, false),
                           [](FirmwareProgressMessage m) { return M::FirmwareProgress{m}; });
                   },
                   [&](const DeviceModal::Standby&) { return standby_notice(); },
                   [&](const DeviceModal::UnstableFilters& d) { return unstable_filters_view(d); },
                   [&](const DeviceModal::UnappliedChanges&) { return unapplied_changes_view(); },
                   [&](const DeviceModal::UpgradeFirmware& d) { return upgrade_firmware_view(d); },
                   [&](const DeviceModal::ProfileTooLarge& d) { return profile_too_large_view(d); },
                   [&](const DeviceModal::ProfileNotes& d) { return notes_view(d); }},
        modal.value);
}

ui::Element with_device_modal(ui::Element screen, ui::Element dialog) {
    return with_dialog_layer(std::move(screen), std::move(dialog));
}

}  // namespace quorvane::screen::normal_mode::modal
