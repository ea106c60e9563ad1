// What the unit reports becomes screen state: profiles read, imports, command replies and
// rejections, upgrade phases and the tick that finishes timed operations.
#include <algorithm>
#include <cctype>
#include <cmath>

#include <dsp_device/error.hpp>
#include <gui_widget/clock.hpp>
#include <quorvane/overloaded.hpp>
#include <quorvane/screen/editor/operations.hpp>
#include <quorvane/screen/editor/slot_notes.hpp>

#include "internal.hpp"

namespace quorvane::screen::normal_mode::detail {

using dsp_device::session::debug_text;
using screen::editor::SlotState;
using screen::recovery_mode::ProgressOutcome;

namespace {

// Shared by `failed` and `command_rejected`, so a reload that fails and one that is turned away
// read the same to the user; the detail goes only to the log.
constexpr std::string_view reload_failed_toast = "Error: failed to reload profile on device";
constexpr std::string_view siggen_failed_toast =
    "Error: could not update signal generator (audio stream may be in use?)";

std::string kind_text(const CommandKind& kind) {
    return debug_text(kind);
}

// True also means `state.progress` holds a value, and callers rely on that when they dereference
// it right after this check.
bool progress_is(const NormalMode& state, DeviceProgress::Kind kind) {
    return state.progress && state.progress->kind == kind;
}

// Takes `pending` when it waits for a reply of this kind.
template <class Pending>
std::optional<Pending> take_pending(NormalMode& state) {
    if (auto* p = std::get_if<Pending>(&state.pending.value)) {
        // The value is moved out before `pending` is reassigned, because the assignment destroys
        // the alternative that `p` points into. Leaving Idle behind means a second reply of the
        // same kind finds nothing to take.
        Pending taken = std::move(*p);
        state.pending = PendingOperation{PendingOperation::Idle{}};
        return taken;
    }
    return std::nullopt;
}

template <class Pending, class Alternative>
std::optional<Pending> take_pending_for(NormalMode& state, const CommandKind& kind) {
    // The command kind is tested before `pending` is touched, so a reply to some other command
    // leaves the waiting operation in place. Both the kind and the waiting alternative must match
    // for anything to be taken.
    if (!kind.is<Alternative>()) {
        return std::nullopt;
    }
    return take_pending<Pending>(state);
}

// Hands the outcome to a time-driven bar without removing the progress. `tick` takes it down
// later, once the bar has an outcome and `finish_held` agrees. A different kind of progress, or a
// phase-driven bar, is left untouched.
void complete_timed(NormalMode& state, DeviceProgress::Kind kind, ProgressOutcome outcome) {
    if (!progress_is(state, kind)) {
        return;
    }
    if (auto* bar = std::get_if<TimedBar>(&state.progress->bar)) {
        screen::recovery_mode::advance_progress(*bar, gui_widget::now(), std::move(outcome));
    }
}

void store_first_outcome(NormalMode& state, DeviceProgress::Kind kind, ProgressOutcome outcome) {
    if (!progress_is(state, kind)) {
        return;
    }
    // The first outcome wins: if a commit has already stored Done, a Failed that arrives before
    // the next `tick` does not replace it.
    if (auto* bar = std::get_if<PhaseBar>(&state.progress->bar); bar != nullptr && !bar->outcome) {
        bar->outcome = std::move(outcome);
    }
}

// Runs after a write has been confirmed and taken out of `pending`. The editor is rebuilt from the
// profile kept in `writing`, not from a fresh read of the unit, and the slot's pending notes are
// applied only now that the write went through.
NormalModeUpdate written(DeviceEntry& entry, PendingOperation::Writing writing) {
    NormalMode& state = entry.normal;
    const ProfileId slot = writing.slot;
    screen::editor::replace_slot_editor(entry.slots, slot, std::move(writing.profile));
    screen::editor::apply_pending_notes(entry.notes.at(slot_position(slot)));
    // `complete_timed` makes this check itself; it is repeated here so that
    // `record_phase_duration` runs only for a save that is showing progress.
    if (progress_is(state, DeviceProgress::Kind::SavingProfile)) {
        complete_timed(state, DeviceProgress::Kind::SavingProfile,
                       ProgressOutcome{ProgressOutcome::Done{}});
        record_phase_duration(state);
    }
    // Only the active slot needs a second command, to make the unit reload what was just written.
    // Reloading is set before the request so that the reply finds its operation in `done`,
    // `failed` or `command_rejected`. For another slot `pending` stays Idle and the save ends
    // here.
    if (slot == state.settings.active_profile) {
        state.pending = PendingOperation{PendingOperation::Reloading{slot}};
        return request_command(entry, Command{Command::ReloadActiveProfile{slot}});
    }
    return {};
}

// Matches a plain Done reply to the operation that waits for it. A Done for a command with no
// matching pending operation falls through every branch and changes nothing.
NormalModeUpdate done(DeviceEntry& entry, const CommandKind& kind) {
    NormalMode& state = entry.normal;
    if (auto writing =
            take_pending_for<PendingOperation::Writing, Command::WriteProfile>(state, kind)) {
        return written(entry, std::move(*writing));
    }
    if (auto reloading =
            take_pending_for<PendingOperation::Reloading, Command::ReloadActiveProfile>(state,
                                                                                        kind)) {
        log::info(log_target, "Active profile reloaded",
                  {{"device", device_field(entry)},
                   {"profile_id", dsp_protocol::slot_number(reloading->slot)}});
        return {};
    }
    if (auto repairing =
            take_pending_for<PendingOperation::Repairing, Command::RepairProfile>(state, kind)) {
        log::info(log_target, "Torn profile repaired and read back",
                  {{"device", device_field(entry)},
                   {"profile_id", dsp_protocol::slot_number(repairing->slot)}});
        // The log line above is written for each finished repair, but the bar and the recorded
        // duration are touched only while repair progress is still showing.
        if (progress_is(state, DeviceProgress::Kind::RepairingProfile)) {
            complete_timed(state, DeviceProgress::Kind::RepairingProfile,
                           ProgressOutcome{ProgressOutcome::Done{}});
            record_phase_duration(state);
        }
    }
    return {};
}

void siggen_reply(DeviceEntry& entry,
                  const std::optional<dsp_device::capability::SignalGeneratorState>& reported) {
    NormalMode& state = entry.normal;
    // The report is kept even when the generator dialog is closed; the rest of the function only
    // brings an open dialog into line with it.
    state.siggen_state = reported;
    auto* open = open_as<DeviceModal::SignalGenerator>(state);
    if (open == nullptr) {
        return;
    }
    SignalGeneratorModal& g = open->generator;
    // With no reported state the dialog forgets the last report but keeps the choices already on
    // its form.
    if (!reported) {
        g.state.reset();
        return;
    }
    const auto& s = *reported;
    // Each field is copied only when it lies in the range the form accepts; otherwise the form
    // keeps its earlier choice. A reported rate of 3 is taken, while 4 leaves `g.rate` as it was.
    // The fields are judged one by one, so one odd value does not block the others.
    if (s.rate < 4) {
        g.rate = s.rate;
    }
    if (s.frequency_mode < 2) {
        g.frequency_mode = s.frequency_mode;
    }
    if (s.fft_length < 5) {
        g.fft_length = s.fft_length;
    }
    if (s.channels < 3) {
        g.channels = s.channels;
    }
    if (s.waveform < 4) {
        g.waveform = s.waveform;
    }
    g.run_flag = s.enabled ? 1 : 0;
    // Amplitude must equal one of the preset levels exactly, and the -20 dBFS preset counts only
    // when the dialog uses the wide payload. Any other level leaves the selected preset alone.
    if (s.amplitude == siggen_full_scale || s.amplitude == siggen_minus_60_dbfs ||
        (g.wide_payload && s.amplitude == siggen_minus_20_dbfs)) {
        g.amplitude = s.amplitude;
    }
    // The whole report is stored unfiltered, so `g.state` can hold values that the form fields
    // above did not take over.
    g.state = s;
}

// Each branch handles one kind of command and returns, so the general warning at the end is
// reached only when no branch claimed the error. `error` is moved out only after it has been
// logged, since a moved-from string would leave the log without its reason.
NormalModeUpdate failed(DeviceEntry& entry, std::string error, const CommandKind& kind) {
    NormalMode& state = entry.normal;
    const std::string device = device_field(entry);
    if (auto writing =
            take_pending_for<PendingOperation::Writing, Command::WriteProfile>(state, kind)) {
        // A failed save is sent once more before the user hears of it. The first failure has
        // `retried` false and queues a new Writing with it set to true; a second failure finds it
        // true and ends the progress through `fail_progress`. The progress shown is not touched in
        // between.
        if (!writing->retried) {
            log::warn(log_target, "Failed to save profile; retrying",
                      {{"device", device}, {"error", error}});
            const ProfileId slot = writing->slot;
            // The profile is copied into `pending` here and moved into the command just below.
            // Swapping the two would store an emptied profile, which `written` would later put
            // into the editor.
            state.pending =
                PendingOperation{PendingOperation::Writing{writing->profile, slot, true}};
            return request_command(
                entry, Command{Command::WriteProfile{std::move(writing->profile), slot}});
        }
        log::warn(log_target, "Failed to save profile", {{"device", device}, {"error", error}});
        fail_progress(state, std::move(error));
        return {};
    }
    // By this point the save itself has succeeded and its bar was already given Done in `written`,
    // so only a toast is shown and no progress is failed.
    if (take_pending_for<PendingOperation::Reloading, Command::ReloadActiveProfile>(state, kind)) {
        log::warn(log_target, "Failed to reload active profile",
                  {{"device", device}, {"error", error}});
        return toast(std::string(reload_failed_toast));
    }
    if (auto repairing =
            take_pending_for<PendingOperation::Repairing, Command::RepairProfile>(state, kind)) {
        log::warn(log_target, "Failed to repair a torn profile",
                  {{"device", device},
                   {"profile_id", dsp_protocol::slot_number(repairing->slot)},
                   {"error", error}});
        fail_progress(state, std::move(error));
        return {};
    }
    // The local value goes back because the unit did not take the change. This needs
    // `kind.setting`; a Set without one falls through to the general warning.
    if (kind.is<Command::Set>() && kind.setting) {
        log::warn(
            log_target, "Device command failed",
            {{"device", device}, log::Field::display("kind", kind_text(kind)), {"error", error}});
        revert_setting(state, *kind.setting);
        return {};
    }
    // Only the outcome is stored here. `tick` sees it later and calls `finish_upgrade`, which
    // closes the dialog and shows the toast. Without matching progress the error is just logged at
    // the end.
    if (kind.is<Command::UpgradeFirmware>() &&
        progress_is(state, DeviceProgress::Kind::FirmwareUpgrade)) {
        log::error(log_target, "Firmware upgrade failed", {{"device", device}, {"error", error}});
        store_progress_outcome(state, ProgressOutcome{ProgressOutcome::Failed{std::move(error)}});
        return {};
    }
    if (kind.is<Command::RebaseFactory>() &&
        progress_is(state, DeviceProgress::Kind::FactoryRebase)) {
        log::error(log_target, "Finishing the firmware upgrade failed: the factory rebase failed",
                   {{"device", device}, {"error", error}});
        // Goes through `store_first_outcome` so that a failure arriving after the commit cannot
        // undo it; `tick` then lets `finish_rebase` decide what to offer.
        store_first_outcome(state, DeviceProgress::Kind::FactoryRebase,
                            ProgressOutcome{ProgressOutcome::Failed{std::move(error)}});
        return {};
    }
    if (kind.is<Command::SignalGenerator>()) {
        log::warn(log_target, "Signal generator command failed",
                  {{"device", device}, {"error", error}});
        return toast(std::string(siggen_failed_toast));
    }
    log::warn(log_target, "Device command failed",
              {{"device", device}, log::Field::display("kind", kind_text(kind)), {"error", error}});
    return {};
}

// The start and end of the bar's span for an image half, by the bar's flags.
bool second_half(const PhaseBar& bar, dsp_device::capability::firmware::ImageHalf half,
                 dsp_device::capability::firmware::ImageHalf which) {
    // Image halves matter only for a split bar that is not drawn as a single span. In all other
    // cases this is false for both halves, and `phase_target` falls back to one span from 0 to
    // 0.9.
    return bar.split && !bar.single_span && half == which;
}

// Maps a phase to a bar position. On a split bar the Adsp half covers 0 to 0.4 and the Xu316 half
// 0.4 to 0.9; otherwise one image covers 0 to 0.9. The last tenth is reached only by Committed.
// Failed gives no target, so the bar stays where it stopped.
std::optional<float> phase_target(const PhaseBar& bar, const FirmwarePhase& phase) {
    using dsp_device::capability::firmware::ImageHalf;
    using P = FirmwarePhase;
    return std::visit(
        Overloaded{[](const P::Announced&) -> std::optional<float> { return 0.0F; },
                   [](const P::Failed&) -> std::optional<float> { return std::nullopt; },
                   [&](const P::Preparing& p) -> std::optional<float> {
                       return second_half(bar, p.half, ImageHalf::Xu316) ? 0.4F : 0.0F;
                   },
                   [&](const P::Streaming& p) -> std::optional<float> {
                       const float a = second_half(bar, p.half, ImageHalf::Xu316) ? 0.4F : 0.0F;
                       const float b = second_half(bar, p.half, ImageHalf::Adsp) ? 0.4F : 0.9F;
                       // A total of zero would divide by zero below, so it counts as fully sent
                       // and gives the end of the span.
                       if (p.total == 0) {
                           return b;
                       }
                       // Capped at 1 so that a count above the total cannot run past the span.
                       // With half the bytes sent, the Xu316 half of a split bar gives 0.4 + 0.5 *
                       // 0.5 = 0.65, and an unsplit bar gives 0.45.
                       const float part =
                           std::min(static_cast<float>(p.sent) / static_cast<float>(p.total), 1.0F);
                       return a + (b - a) * part;
                   },
                   [&](const P::Committing& p) -> std::optional<float> {
                       return second_half(bar, p.half, ImageHalf::Adsp) ? 0.4F : 0.9F;
                   },
                   [](const P::Committed&) -> std::optional<float> { return 1.0F; }},
        phase.value);
}

// Takes a copy because it lowercases the text in place, so "Retry" and "RETRY" match too. The
// lambda takes `unsigned char` because `std::tolower` is undefined for negative values, which
// plain `char` can yield for non-ASCII bytes.
bool contains_retry(std::string text) {
    std::ranges::transform(text, text.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text.find("retry") != std::string::npos;
}

// Returns null both for no outcome and for one that is not a failure. The pointer refers into
// `outcome`, so it must not be used after that object is gone or changed.
const std::string* failure_text(const std::optional<ProgressOutcome>& outcome) {
    if (!outcome) {
        return nullptr;
    }
    const auto* f = std::get_if<ProgressOutcome::Failed>(&outcome->value);
    return f != nullptr ? &f->error : nullptr;
}

NormalModeUpdate finish_upgrade(DeviceEntry& entry, ProgressOutcome outcome, bool phase_driven) {
    NormalMode& state = entry.normal;
    // Copied rather than moved, because `failure` below still points into `outcome`.
    state.last_upgrade_outcome = outcome;
    state.upgrade_target.reset();
    const auto* failure = std::get_if<ProgressOutcome::Failed>(&outcome.value);
    // Success shows no toast and leaves any open dialog in place, while a failure closes the
    // dialog and reports through the toast instead.
    if (failure == nullptr) {
        return {};
    }
    state.modal.reset();
    std::string text = "Error: firmware upgrade failed: " + failure->error;
    // The advice is added only for phase-driven upgrades, and only if the error does not already
    // speak of a retry. "timeout" gets the extra sentence; "Timeout, please retry" stays as it is,
    // so the user is not told twice.
    if (phase_driven && !contains_retry(failure->error)) {
        text +=
            ". The DSP is still running its previous firmware: keep it powered and retry the "
            "upgrade.";
    }
    return toast(std::move(text));
}

// Called by `tick` after the progress has been removed from the state, which is why the bar comes
// in as an argument. A failure leads to an offer to try again; a success either ends the upgrade
// or starts the one that had to wait for this rebase.
NormalModeUpdate finish_rebase(DeviceEntry& entry, const PhaseBar& bar) {
    NormalMode& state = entry.normal;
    const std::string device = device_field(entry);
    if (const std::string* error = failure_text(bar.outcome)) {
        // `last_phase` is set by `upgrade_phase`, so it tells whether the unit had reported any
        // phase for this bar. If it had, the retry is offered directly; if not, the dialog says
        // that finishing failed.
        if (bar.last_phase) {
            log::error(
                log_target,
                "Finishing the firmware upgrade failed once the factory rebase was underway; "
                "offering a retry",
                {{"device", device}, {"error", *error}});
            offer_upgrade_retry(state);
        } else {
            log::error(log_target,
                       "Finishing the firmware upgrade failed before the factory rebase started; "
                       "offering a retry",
                       {{"device", device}, {"error", *error}});
            open_modal(state, DeviceModal::FirmwareProgress{
                                  ResetRequired{ResetRequired::Kind::FinishFailed, false}});
        }
        return {};
    }
    state.rebase_images[0].reset();
    state.retry_offered = false;
    // Taking the held upgrade out of the state makes sure it is started only once, even if another
    // rebase finishes later.
    const auto held = std::exchange(state.held_upgrade, std::nullopt);
    // With nothing held, this rebase was the last step, so the dialog closes and success is
    // announced. The version in the log comes from the unit's description and reads "unknown" when
    // there is none.
    if (!held) {
        const auto* unit = std::get_if<dsp_device::session::UnitDescription>(&entry.unit);
        log::info(log_target, "Firmware upgrade complete",
                  {{"device", device},
                   log::Field::display("firmware_version",
                                       unit != nullptr ? fmt::format("{}.{}", unit->firmware.major,
                                                                     unit->firmware.minor)
                                                       : std::string("unknown"))});
        state.modal.reset();
        return toast("Firmware upgrade complete");
    }
    log::info(log_target, "Factory rebase committed; running the upgrade it held up",
              {{"device", device},
               log::Field::display("to_version", fmt::format("{}.{}", held->major, held->minor))});
    return start_firmware_upgrade(entry, *held, firmware_images(state));
}

}  // namespace

NormalModeUpdate profile_loaded(DeviceEntry& entry,
                                const NormalModeMessage::ProfileLoaded& message) {
    // A message without a profile changes nothing, so the slot keeps its present state and the
    // costs are not marked stale.
    if (message.profile) {
        screen::editor::replace_slot_editor(entry.slots, message.slot, *message.profile);
        entry.costs_stale = true;
    }
    return {};
}

NormalModeUpdate profile_read_failed(DeviceEntry& entry,
                                     const NormalModeMessage::ProfileReadFailed& message) {
    log::warn(log_target, "Could not read a profile from the device; its tab will say so",
              {{"device", device_field(entry)},
               {"profile_id", dsp_protocol::slot_number(message.slot)},
               {"error", message.error}});
    auto& slot = entry.slots.at(slot_position(message.slot));
    // Only a slot still being read turns into ReadFailed; one that already has an editor keeps it
    // when a failure comes in late. The name is moved into the new state before the assignment
    // replaces the old one.
    if (auto* reading = std::get_if<SlotState::Reading>(&slot.value)) {
        slot.value = SlotState::ReadFailed{std::move(reading->name)};
    }
    return {};
}

NormalModeUpdate import_finished(DeviceEntry& entry, NormalModeMessage::ImportFinished message,
                                 bool& file_dialog_open) {
    // Cleared before any return, because the dialog has closed whether the import worked or not.
    file_dialog_open = false;
    const ProfileId slot = message.slot;
    if (!message.result) {
        return act(NormalModeAction::ImportFinished{std::move(message.result), std::nullopt, slot});
    }
    const auto& imported = *message.result;
    const auto* unit = std::get_if<dsp_device::session::UnitDescription>(&entry.unit);
    // Exceeding the limits does not stop the import. The violations are collected and travel with
    // the ImportFinished action at the end, while the profile still goes into the slot. Without a
    // unit description the check runs with no firmware version.
    auto checked = dsp_protocol::profile::profile_limits(
        imported.profile, entry.model(),
        unit != nullptr ? std::optional(unit->firmware) : std::nullopt);
    std::optional<std::vector<dsp_protocol::profile::LimitViolation>> exceeded;
    if (!checked) {
        exceeded = std::move(checked.error());
    }
    // A demo entry has its slot editor replaced outright, so it needs no loaded profile. On a real
    // unit the import goes into the existing editor, which therefore has to be there.
    if (is_demo(entry)) {
        screen::editor::replace_slot_editor(entry.slots, slot, imported.profile);
    } else if (auto* editor = editor_of(entry, slot)) {
        screen::editor::load_profile_into_editor(*editor, imported.profile);
    } else {
        // The slot lost its editor while the dialog was open (the unit was re-attached): nothing
        // lands, so neither the profile nor its notes may.
        log::warn(
            log_target,
            "A profile import found its slot without a loaded profile; nothing was imported",
            {{"device", device_field(entry)}, {"profile_id", dsp_protocol::slot_number(slot)}});
        return toast(fmt::format("Error: Profile {} is not loaded; nothing was imported",
                                 dsp_protocol::slot_number(slot)));
    }
    entry.costs_stale = true;
    // Notes are offered only after the profile has landed; the branch above returns early so that
    // notes never attach to a slot that took no profile.
    screen::editor::offer_slot_notes(entry.slots, entry.notes, slot, is_demo(entry), entry.model(),
                                     imported.annotations);
    // The notes editor opens by itself only when there are notes to show and no other dialog is
    // open, so it cannot push aside something the user is working in.
    if (!screen::editor::shown_notes(entry.notes.at(slot_position(slot))).notes.empty() &&
        !entry.normal.modal) {
        open_notes_editor(entry, slot, false, 0);
    }
    // `imported` refers into `message.result`, so the result may be moved only here, after its
    // last use.
    return act(
        NormalModeAction::ImportFinished{std::move(message.result), std::move(exceeded), slot});
}

namespace {

NormalModeUpdate upgrade_written(NormalMode& state, const std::string& device,
                                 const CommandResult::UpgradeWritten& w) {
    log::info(
        log_target, "Firmware upgrade write finished",
        {{"device", device},
         log::Field::display("outcome", dsp_device::capability::firmware::debug_text(w.outcome))});
    // The duration is recorded only for a time-driven bar. `progress_is` has to come first, since
    // it guards the dereference of `state.progress`.
    if (progress_is(state, DeviceProgress::Kind::FirmwareUpgrade) &&
        std::holds_alternative<TimedBar>(state.progress->bar)) {
        record_phase_duration(state);
    }
    state.upgrade_written = true;
    // Once the write is finished the target is no longer wanted; left in place, a later
    // RebasePending reply would hold it and run the same upgrade again.
    state.upgrade_target.reset();
    if (progress_is(state, DeviceProgress::Kind::FirmwareUpgrade)) {
        // The write outcome travels as the number inside Done; `finish_upgrade` later keeps it in
        // `last_upgrade_outcome`.
        store_progress_outcome(
            state, ProgressOutcome{ProgressOutcome::Done{static_cast<std::uint8_t>(w.outcome)}});
    }
    return NormalModeUpdate{};
}

NormalModeUpdate rebase_committed(NormalMode& state, const std::string& device) {
    log::info(log_target, "Factory rebase committed", {{"device", device}});
    // Nothing is closed or started here. The stored outcome is picked up by the next `tick`, which
    // runs `finish_rebase`.
    store_first_outcome(state, DeviceProgress::Kind::FactoryRebase,
                        ProgressOutcome{ProgressOutcome::Done{}});
    return NormalModeUpdate{};
}

NormalModeUpdate interrupted_upgrade(NormalMode& state, const std::string& device,
                                     const CommandResult::InterruptedUpgrade& e) {
    log::error(log_target, "The device reports an interrupted upgrade",
               {{"device", device}, {"error", e.error}});
    open_modal(state, DeviceModal::FirmwareProgress{
                          ResetRequired{ResetRequired::Kind::UpgradeInterrupted, false}});
    return NormalModeUpdate{};
}

NormalModeUpdate rebase_pending(NormalMode& state, const std::string& device,
                                const CommandResult::RebasePending& e) {
    log::error(log_target,
               "The device refused the upgrade: a factory rebase is pending; offering it again, "
               "then the upgrade",
               {{"device", device}, {"error", e.error}});
    // The progress is dropped without an outcome, so `tick` does not report this refusal as a
    // failed upgrade.
    if (progress_is(state, DeviceProgress::Kind::FirmwareUpgrade)) {
        state.progress.reset();
    }
    // The refused upgrade moves from target to held, and `finish_rebase` starts it once the rebase
    // commits. If no target is set, an upgrade held earlier stays as it is.
    if (state.upgrade_target) {
        state.held_upgrade = std::exchange(state.upgrade_target, std::nullopt);
    }
    offer_upgrade_retry(state);
    return NormalModeUpdate{};
}

NormalModeUpdate upgrade_slot_invalid(NormalMode& state, const std::string& device,
                                      const CommandResult::UpgradeSlotInvalid& e) {
    log::error(log_target,
               "The factory rebase failed: the upgrade slot is not valid; offering the ordinary "
               "upgrade instead",
               {{"device", device}, {"error", e.error}});
    // Dropping the rebase progress keeps `tick` from calling `finish_rebase`, which would offer
    // the rebase again; the dialog below asks for an ordinary upgrade instead.
    if (progress_is(state, DeviceProgress::Kind::FactoryRebase)) {
        state.progress.reset();
    }
    state.retry_offered = false;
    open_modal(state, DeviceModal::FirmwareProgress{
                          ResetRequired{ResetRequired::Kind::UpgradeNeeded, false}});
    return NormalModeUpdate{};
}

}  // namespace

// Sends each kind of result to its handler and ignores those with no handler through the catch-all
// at the end. The alternatives are visited as non-const references so that the error text of a
// failure can be moved on.
NormalModeUpdate command_reply(DeviceEntry& entry, CommandResult result, const CommandKind& kind) {
    using R = CommandResult;
    NormalMode& state = entry.normal;
    const std::string device = device_field(entry);
    return std::visit(
        Overloaded{[&](R::Done&) { return done(entry, kind); },
                   [&](R::Settings& s) {
                       // The confirmed overview mode is taken from the local settings, not from
                       // the reply, and before `settings_read` is given the entry. It applies only
                       // when the reply answers a Set of that very setting.
                       if (kind.is<Command::Set>() &&
                           kind.setting == dsp_device::session::SettingKind::OverviewMode) {
                           state.confirmed_overview_mode = state.settings.overview_mode;
                       }
                       return settings_read(entry, s.settings);
                   },
                   [&](R::UpgradeWritten& w) { return upgrade_written(state, device, w); },
                   [&](R::SignalGeneratorState& s) {
                       siggen_reply(entry, s.state);
                       return NormalModeUpdate{};
                   },
                   [&](R::RebaseCommitted&) { return rebase_committed(state, device); },
                   [&](R::InterruptedUpgrade& e) { return interrupted_upgrade(state, device, e); },
                   [&](R::RebasePending& e) { return rebase_pending(state, device, e); },
                   [&](R::UpgradeSlotInvalid& e) { return upgrade_slot_invalid(state, device, e); },
                   [&](R::Failed& f) { return failed(entry, std::move(f.error), kind); },
                   [](auto&) { return NormalModeUpdate{}; }},
        result.value);
}

NormalModeUpdate command_rejected(DeviceEntry& entry, RejectReason reason,
                                  const CommandKind& kind) {
    // Returns before anything is taken, so the pending operation, the progress and the local
    // settings all stay as they are.
    if (reason == RejectReason::Superseded) {
        return {};
    }
    NormalMode& state = entry.normal;
    const std::string device = device_field(entry);
    const std::string text(dsp_device::session::to_string(reason));
    // Unlike a failure in `failed`, a rejected save is not sent again; its progress fails at once.
    if (take_pending_for<PendingOperation::Writing, Command::WriteProfile>(state, kind)) {
        log::warn(log_target, "Profile save rejected", {{"device", device}, {"reason", text}});
        fail_progress(state, text);
        return {};
    }
    if (take_pending_for<PendingOperation::Reloading, Command::ReloadActiveProfile>(state, kind)) {
        log::warn(log_target, "Profile reload rejected", {{"device", device}, {"reason", text}});
        return toast(std::string(reload_failed_toast));
    }
    if (take_pending_for<PendingOperation::Repairing, Command::RepairProfile>(state, kind)) {
        log::warn(log_target, "Profile repair rejected", {{"device", device}, {"reason", text}});
        fail_progress(state, text);
        return {};
    }
    if (kind.is<Command::Set>() && kind.setting) {
        using dsp_device::session::SettingKind;
        const SettingKind setting = *kind.setting;
        log::warn(
            log_target, "Device command rejected",
            {{"device", device}, log::Field::display("kind", kind_text(kind)), {"reason", text}});
        // When the unit is only backlogged, brightness, display timeout and master volume keep the
        // value the user chose, while other settings go back. For any other reason these three are
        // reverted as well.
        const bool busy = reason == RejectReason::Backlogged;
        const bool keeps_when_busy = setting == SettingKind::DisplayBrightness ||
                                     setting == SettingKind::DisplayTimeout ||
                                     setting == SettingKind::MasterVolume;
        if (!(busy && keeps_when_busy)) {
            revert_setting(state, setting);
        } else if (setting == SettingKind::MasterVolume && state.mute_toggled) {
            state.settings.muted = state.confirmed_settings.mute;
        }
        // Only these two reasons are shown to the user; a setting turned away for another reason,
        // such as a backlog, is just logged.
        if (reason == RejectReason::Unsupported || reason == RejectReason::NotAccepted) {
            return act(NormalModeAction::ShowSettingToast{
                "Error: could not change setting (" + text + ")", setting});
        }
        return {};
    }
    if (kind.is<Command::UpgradeFirmware>() &&
        progress_is(state, DeviceProgress::Kind::FirmwareUpgrade)) {
        log::error(log_target, "Firmware upgrade rejected", {{"device", device}, {"reason", text}});
        store_progress_outcome(state, ProgressOutcome{ProgressOutcome::Failed{text}});
        return {};
    }
    if (kind.is<Command::RebaseFactory>() &&
        progress_is(state, DeviceProgress::Kind::FactoryRebase)) {
        log::error(log_target,
                   "Finishing the firmware upgrade failed: the factory rebase was rejected",
                   {{"device", device}, {"reason", text}});
        store_first_outcome(state, DeviceProgress::Kind::FactoryRebase,
                            ProgressOutcome{ProgressOutcome::Failed{text}});
        return {};
    }
    if (kind.is<Command::SignalGenerator>()) {
        log::warn(log_target, "Signal generator command rejected",
                  {{"device", device}, {"reason", text}});
        return toast(std::string(siggen_failed_toast));
    }
    log::warn(log_target, "Device command rejected",
              {{"device", device}, log::Field::display("kind", kind_text(kind)), {"reason", text}});
    return {};
}

// Moves the bar and notes the phase, but never sets an outcome, not even for a Failed phase. The
// outcome comes from the reply to the command, through `command_reply` or `command_rejected`.
NormalModeUpdate upgrade_phase(DeviceEntry& entry, const FirmwarePhase& phase) {
    NormalMode& state = entry.normal;
    const std::string device = device_field(entry);
    const std::string phase_text = dsp_device::capability::firmware::debug_text(phase);
    if (const auto* f = std::get_if<FirmwarePhase::Failed>(&phase.value)) {
        log::error(log_target, "The device abandoned the upgrade",
                   {{"device", device},
                    {"reason", std::string(dsp_device::upgrade_failure_sentence(f->reason))}});
    } else {
        log::info(log_target, "Upgrade phase",
                  {{"device", device}, log::Field::display("phase", phase_text)});
    }
    PhaseBar* bar = nullptr;
    if (state.progress && (state.progress->kind == DeviceProgress::Kind::FactoryRebase ||
                           state.progress->kind == DeviceProgress::Kind::FirmwareUpgrade)) {
        // A time-driven bar gives null here, so its upgrade phases are logged and otherwise
        // ignored.
        bar = std::get_if<PhaseBar>(&state.progress->bar);
    }
    if (bar == nullptr) {
        log::debug(log_target, "Upgrade phase with no phase-driven bar to move",
                   {{"device", device}, log::Field::display("phase", phase_text)});
        return {};
    }
    // Stored even when the phase has no bar position, because `finish_rebase` uses its presence to
    // tell whether the rebase had got underway.
    bar->last_phase = phase;
    if (const auto target = phase_target(*bar, phase); target && !std::isnan(*target)) {
        // The bar never moves backwards. If it stands at 0.65 and a Preparing phase asks for 0.4,
        // it stays at 0.65.
        bar->fraction = std::max(bar->fraction, *target);
    }
    return {};
}

// Finishes an operation once its outcome is in; until then it returns without changing anything.
// The replies only store outcomes, and this is where dialogs close and follow-up steps begin.
NormalModeUpdate tick(DeviceEntry& entry) {
    NormalMode& state = entry.normal;
    if (!state.progress) {
        return {};
    }
    const ui::Instant now = gui_widget::now();
    const DeviceProgress::Kind kind = state.progress->kind;
    std::optional<ProgressOutcome> outcome;
    bool phase_driven = false;
    if (const auto* timed = std::get_if<TimedBar>(&state.progress->bar)) {
        // A time-driven bar needs both an outcome and the agreement of `finish_held`, so it can
        // stay on screen for a while after the reply. A phase-driven bar below finishes as soon as
        // it has an outcome.
        if (!timed->outcome || !screen::recovery_mode::finish_held(*timed, now)) {
            return {};
        }
        outcome = timed->outcome;
    } else {
        const auto& bar = std::get<PhaseBar>(state.progress->bar);
        if (!bar.outcome) {
            return {};
        }
        outcome = bar.outcome;
        phase_driven = true;
    }
    // The progress is cleared before the outcome is handled, because `finish_rebase` may start the
    // held upgrade; clearing afterwards could wipe out progress set up by that new start. The bar
    // lives on in `taken` for `finish_rebase` to read.
    DeviceProgress taken = std::move(*state.progress);
    state.progress.reset();
    switch (kind) {
        case DeviceProgress::Kind::SavingProfile:
            // The dialog closes on success and failure alike; only a failure adds a toast, without
            // the error text.
            state.modal.reset();
            return failure_text(outcome) ? toast("Error: failed to save profile to device")
                                         : NormalModeUpdate{};
        case DeviceProgress::Kind::RepairingProfile:
            state.modal.reset();
            return failure_text(outcome) ? toast("Error: failed to repair profile on device")
                                         : NormalModeUpdate{};
        case DeviceProgress::Kind::FirmwareUpgrade:
            return finish_upgrade(entry, std::move(*outcome), phase_driven);
        case DeviceProgress::Kind::FactoryRebase:
            // A factory rebase must always be shown with a phase-driven bar, since `std::get`
            // throws for any other alternative.
            return finish_rebase(entry, std::get<PhaseBar>(taken.bar));
    }
    return {};
}

NormalModeUpdate retry_rebase(DeviceEntry& entry) {
    // The image is taken out of the state, so a second call finds nothing and sends no further
    // command.
    auto image = std::exchange(entry.normal.held_rebase, std::nullopt);
    if (!image) {
        return {};
    }
    return request_command(entry, Command{Command::RebaseFactory{std::move(*image)}});
}

}  // namespace quorvane::screen::normal_mode::detail
