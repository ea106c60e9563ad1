/*
 * Handles the messages of the recovery screen: recovery_mode_update changes the state in place and
 * returns an optional app action and an optional file task. The start functions store an operation
 * in the state and return the device command for it. Replies are matched to that operation by
 * command kind and mostly just record an outcome; for timed operations, a later tick acts on it
 * once the bar has filled. A factory reset goes round this loop five times, once for the settings
 * and once for each profile. Exports read held profiles first, then the flash image.
 */
#include <algorithm>

#include <fmt/format.h>

#include <dsp_protocol/flash.hpp>
#include <dsp_protocol/profile/parse.hpp>
#include <gui_widget/clock.hpp>
#include <quorvane/base/file_ops.hpp>
#include <quorvane/base/logger.hpp>
#include <quorvane/file_ops/dialog_error.hpp>
#include <quorvane/overloaded.hpp>
#include <quorvane/screen/recovery_mode/info.hpp>
#include <quorvane/screen/recovery_mode/update.hpp>

namespace quorvane::screen::recovery_mode {
namespace {

namespace dp = dsp_protocol;
namespace profile = dsp_protocol::profile;
using dsp_device::session::Command;
using Kind = ResetRequired::Kind;

constexpr std::string_view log_target = "quorvane::screen::recovery_mode";
// Shared by a refused restart and by one that was acknowledged but never happened.
constexpr std::string_view restart_failed_toast =
    "Your device could not be restarted. Please turn it off and on again";

// The serial number goes with the command, so the request names the unit this state belongs to.
RecoveryUpdate request(const RecoveryMode& state, Command command) {
    return {AppAction{AppAction::Request{std::move(command), state.serial_number}}, std::nullopt};
}

RecoveryUpdate toast(std::string text) {
    return {AppAction{AppAction::Toast{std::move(text)}}, std::nullopt};
}

void open(RecoveryMode& state, RecoveryModal modal) {
    state.modal = std::move(modal);
}

void show_notice(RecoveryMode& state, Kind kind, bool flag = false) {
    open(state, RecoveryModal{RecoveryModal::FirmwareProgress{{kind, flag}}});
}

// The kind of request the operation in flight waits for.
std::optional<CommandKind> expected_kind(const RecoveryMode& state) {
    if (!state.operation) {
        return std::nullopt;
    }
    return std::visit(Overloaded{
                          [](const RecoveryOperation::Reflash&) {
                              return CommandKind::of<Command::UpgradeFirmware>();
                          },
                          [](const RecoveryOperation::FactoryReset& f) {
                              // Step 0 restores the settings and steps 1 to 4 write the profiles,
                              // so the awaited kind changes as the reset moves on.
                              return f.phases.step == 0
                                         ? CommandKind::of<Command::RestoreDefaultSettings>()
                                         : CommandKind::of<Command::WriteProfile>();
                          },
                          [](const RecoveryOperation::Restart&) {
                              return CommandKind::of<Command::ResetDevice>();
                          },
                          [](const RecoveryOperation::Rebase&) {
                              return CommandKind::of<Command::RebaseFactory>();
                          },
                      },
                      state.operation->value);
}

bool matches(const RecoveryMode& state, const CommandKind& kind) {
    // With no operation the left side is empty and equals no kind, so stray replies do not match.
    return expected_kind(state) == kind;
}

// Null both when nothing runs and when another operation does, which lets callers test for their
// own operation in one go.
template <class Op>
Op* operation_as(RecoveryMode& state) {
    return state.operation ? std::get_if<Op>(&state.operation->value) : nullptr;
}

bool page_can_show(dp::SettingsPageStatus status) {
    return dp::settings_page_shows_settings(status);
}

// step is the phase that failed: 0 for the settings, otherwise the number of the profile being
// written. At step 3 the settings and profiles 1 and 2 are listed as restored, and profiles 3 and
// 4 as left.
std::string factory_reset_failure_text(std::size_t step, const std::string& error) {
    if (step == 0) {
        // Recognised by the error's wording. If that phrase changes where the error is made, this
        // case silently falls back to the general text below.
        if (error.find("declined the settings restore") != std::string::npos) {
            return "Your device would not restore its settings.\n\nIt accepted the request and "
                   "then ignored it, which is what a device does while it is waiting to be "
                   "restarted, while it is in standby, or when it cannot vouch for its stored "
                   "settings.\n\nTurn the device off and on again, then run the factory reset "
                   "once more. Nothing has been changed.";
        }
        return fmt::format(
            "Your device's settings could not be restored.\n\n{}\n\nNothing has "
            "been changed. Turn the device off and on again, then try once more.",
            error);
    }
    std::vector<std::string> restored;
    for (std::size_t slot = 1; slot < step; ++slot) {
        restored.push_back(profile_text(static_cast<std::uint8_t>(slot)));
    }
    std::vector<std::string> left;
    for (std::size_t slot = step; slot <= 4; ++slot) {
        left.push_back(profile_text(static_cast<std::uint8_t>(slot)));
    }
    // At step 1 no profile has been restored yet, so the list is empty and must not be joined into
    // the sentence.
    const std::string restored_text =
        step == 1 ? std::string("the device settings were")
                  : fmt::format("the device settings and {} were", join_with_and(restored));
    return fmt::format(
        "{} could not be written.\n\n{}\n\nThe factory reset stopped there: {} "
        "restored, and {} left as {} were. Turn the device off and on again, then "
        "run the factory reset once more.",
        profile_text(static_cast<std::uint8_t>(step)), error, restored_text, join_with_and(left),
        step == 4 ? "it" : "they");
}

// A plain acknowledgement means different things by operation: for a restart it only starts a
// wait, while for a factory reset it completes the current step. In other cases it is ignored.
RecoveryUpdate reply_done(RecoveryMode& state, const CommandKind& kind, ui::Instant now) {
    if (auto* restart = operation_as<RecoveryOperation::Restart>(state);
        restart != nullptr && matches(state, kind)) {
        // The operation stays in place, since the acknowledgement does not prove that the restart
        // happened. handle_tick gives up once these ten seconds are over; its log entry states the
        // same figure.
        restart->ack_deadline = now + std::chrono::seconds(10);
    } else if (auto* reset = operation_as<RecoveryOperation::FactoryReset>(state);
               reset != nullptr && matches(state, kind)) {
        advance_progress(reset->phases.progress, now, ProgressOutcome{ProgressOutcome::Done{}});
    }
    return {};
}

RecoveryUpdate settings_replied(RecoveryMode& state, const ReplyOutcome::Settings& s,
                                const CommandKind& kind, ui::Instant now) {
    // Stored whoever asked for them, because the settings card and the snapshot prefer these
    // values to the flash page. Only a matching factory reset also finishes its step with them.
    state.settings = s.settings;
    if (auto* reset = operation_as<RecoveryOperation::FactoryReset>(state);
        reset != nullptr && matches(state, kind)) {
        advance_progress(reset->phases.progress, now, ProgressOutcome{ProgressOutcome::Done{}});
    }
    return {};
}

RecoveryUpdate reflash_written(RecoveryMode& state, const ReplyOutcome::UpgradeWritten& u,
                               ui::Instant now) {
    if (auto* reflash = operation_as<RecoveryOperation::Reflash>(state)) {
        state.reflash_finished = true;
        // Travels as the detail value of Done, 1 for a needed power cycle, and handle_tick turns
        // it back into the flag of the Installed notice.
        const bool power_cycle =
            u.outcome == dsp_device::capability::firmware::UpgradeOutcome::NeedsPowerCycle;
        advance_progress(
            reflash->progress, now,
            ProgressOutcome{ProgressOutcome::Done{static_cast<std::uint8_t>(power_cycle ? 1 : 0)}});
    }
    return {};
}

RecoveryUpdate rebase_committed(RecoveryMode& state) {
    // A commit that arrives with no rebase running changes nothing, not even the pending mark.
    if (operation_as<RecoveryOperation::Rebase>(state) == nullptr) {
        return {};
    }
    log::info(log_target, "The recovery image update committed");
    state.operation.reset();
    // Clearing the mark matters beyond this screen's text: start_recovery_reflash refuses to work
    // while it is set.
    state.rebase_pending = false;
    state.modal.reset();
    return toast("The update finished");
}

RecoveryUpdate interrupted_upgrade(RecoveryMode& state, ReplyOutcome::InterruptedUpgrade& r,
                                   const CommandKind& kind, ui::Instant now) {
    // Only a restart gets the notice of its own. For other operations the reply is an ordinary
    // failure, and its error text is handed on to the common path.
    if (operation_as<RecoveryOperation::Restart>(state) == nullptr) {
        return recovery_restart_result(state, kind, now, std::move(r.error));
    }
    log::error(log_target, "The device refused to restart: its last upgrade was interrupted",
               {{"error", r.error}});
    state.operation.reset();
    show_notice(state, Kind::UpgradeInterrupted);
    return {};
}

RecoveryUpdate rebase_pending(RecoveryMode& state, const ReplyOutcome::RebasePending& r) {
    log::error(log_target, "The device refused the reflash: a recovery image update is pending",
               {{"error", r.error}});
    // Only a reflash is dropped here; another operation in flight keeps running, although the
    // pending mark and the notice are set either way.
    if (operation_as<RecoveryOperation::Reflash>(state) != nullptr) {
        state.operation.reset();
    }
    state.rebase_pending = true;
    // The flag says whether an image for the retry is at hand. Without it, firmware_notice_action
    // ignores the retry action.
    show_notice(state, Kind::RebaseInterrupted, state.rebase_image.has_value());
    return {};
}

RecoveryUpdate upgrade_slot_invalid(RecoveryMode& state,
                                    const ReplyOutcome::UpgradeSlotInvalid& r) {
    log::error(log_target,
               "The recovery image update failed: the upgrade slot is not valid; offering a "
               "reflash instead",
               {{"error", r.error}});
    if (operation_as<RecoveryOperation::Rebase>(state) != nullptr) {
        state.operation.reset();
    }
    // Must be cleared before the reflash is offered: with the mark still set,
    // start_recovery_reflash would turn the user back to the rebase notice.
    state.rebase_pending = false;
    show_notice(state, Kind::UpgradeNeeded);
    return {};
}

RecoveryUpdate handle_reply(RecoveryMode& state, ReplyOutcome outcome, const CommandKind& kind) {
    // Read once, so the handlers of a reply work with a single instant.
    const ui::Instant now = gui_widget::now();
    using O = ReplyOutcome;
    return std::visit(
        Overloaded{
            [&](O::Done&) { return reply_done(state, kind, now); },
            [&](O::Settings& s) { return settings_replied(state, s, kind, now); },
            [&](O::UpgradeWritten& u) { return reflash_written(state, u, now); },
            [&](O::RebaseCommitted&) { return rebase_committed(state); },
            [&](O::InterruptedUpgrade& r) { return interrupted_upgrade(state, r, kind, now); },
            [&](O::RebasePending& r) { return rebase_pending(state, r); },
            [&](O::UpgradeSlotInvalid& r) { return upgrade_slot_invalid(state, r); },
            [&](O::Failed& f) {
                return recovery_restart_result(state, kind, now, std::move(f.error));
            },
            // Images, generator states and calibration data are no concern of this screen.
            [&](auto&) -> RecoveryUpdate { return {}; },
        },
        outcome.value);
}

// Runs when a reset step is over and its bar has filled. The operation must hold a FactoryReset
// whose progress has an outcome, since both are accessed unchecked; handle_tick makes sure of
// that.
RecoveryUpdate follow_up_factory_reset(RecoveryMode& state, ui::Instant now) {
    auto& reset = std::get<RecoveryOperation::FactoryReset>(state.operation->value);
    auto& phases = reset.phases;
    const std::size_t step = phases.step;
    if (const auto* failed =
            std::get_if<ProgressOutcome::Failed>(&phases.progress.outcome->value)) {
        log::warn(log_target, "Factory reset stopped part way through",
                  {{"step", step}, {"error", failed->error}});
        // The dialog may have been closed meanwhile, in which case the failure is only logged. An
        // open one gets the text that factory_reset_failure_text prepared when the failure came
        // in.
        if (state.modal) {
            if (auto* dialog = std::get_if<RecoveryModal::FactoryReset>(&state.modal->value)) {
                dialog->outcome = failed->error;
            }
        }
        // Comes last in this branch because failed points into the operation and dies with it.
        state.operation.reset();
        return {};
    }
    // Must happen before phases.progress is replaced below, as the measurement uses its start and
    // finish times.
    learn_phase_duration(state.phase_durations,
                         step == 0 ? PhaseKind::SettingsRestore : PhaseKind::ProfileWrite,
                         measured_duration(phases.progress, now));
    if (step >= 1) {
        // From step 1 on, the step number is also the slot number.
        const auto slot = static_cast<ProfileId>(step);
        // The flash image still shows the slot as it was read, so the written blank is held here.
        // check_slot looks at held profiles first and now finds a factory default.
        state.slot_profiles.at(dp::slot_index(slot)) = reset.blank;
        check_slot(state, slot);
    }
    if (step < 4) {
        phases.step = step + 1;
        // Taken from the durations captured when the reset began, not from the ones just learned,
        // so the overall estimate keeps the same total throughout.
        const Duration expected = phases.step_durations.at(phases.step);
        // The new progress has neither an outcome nor a finish time, which keeps handle_tick from
        // coming back here until the next reply.
        phases.progress =
            TimedProgress{.started_at = now, .expected = std::max(expected, shortest_expected)};
        // The blank is copied into the command because later steps write it again. After step 0
        // this asks for profile 1, and after step 3 for profile 4.
        return request(state, Command{Command::WriteProfile{
                                  reset.blank,
                                  static_cast<ProfileId>(static_cast<std::uint8_t>(phases.step))}});
    }
    // Reached after step 4, when the last profile has been written.
    log::info(log_target, "Factory reset complete");
    state.modal.reset();
    state.operation.reset();
    return toast(
        "Factory reset complete - settings and all four profiles are back to their "
        "defaults");
}

// Drives what replies leave open: the restart deadline, and the closing of a reflash or a factory
// reset step. A rebase has no part here, as it ends directly in the reply handlers.
RecoveryUpdate handle_tick(RecoveryMode& state) {
    if (!state.operation) {
        return {};
    }
    const ui::Instant now = gui_widget::now();
    if (auto* restart = operation_as<RecoveryOperation::Restart>(state)) {
        // No deadline exists until the device acknowledges the restart, so an unanswered request
        // is not timed out here.
        if (restart->ack_deadline && *restart->ack_deadline <= now) {
            log::warn(log_target, "The device acknowledged a restart but never left the bus",
                      {{"waited_s", 10}});
            state.operation.reset();
            return toast(std::string(restart_failed_toast));
        }
        return {};
    }
    // An outcome alone is not enough: the bar must also have finished easing to full, so the user
    // sees it complete before the notice or the next step.
    const auto ready = [&](const TimedProgress& p) {
        return p.outcome.has_value() && finish_held(p, now);
    };
    if (auto* reflash = operation_as<RecoveryOperation::Reflash>(state)) {
        if (!ready(reflash->progress)) {
            return {};
        }
        if (const auto* done =
                std::get_if<ProgressOutcome::Done>(&reflash->progress.outcome->value)) {
            show_notice(state, Kind::Installed, done->detail != 0);
        } else {
            log::warn(
                log_target, "Failed to reflash firmware",
                {{"error",
                  std::get<ProgressOutcome::Failed>(reflash->progress.outcome->value).error}});
            show_notice(state, Kind::UpgradeFailed);
        }
        // Cleared only after the notice is shown, because done and the error text read above live
        // inside the operation.
        state.operation.reset();
        return {};
    }
    if (auto* reset = operation_as<RecoveryOperation::FactoryReset>(state)) {
        if (!ready(reset->phases.progress)) {
            return {};
        }
        return follow_up_factory_reset(state, now);
    }
    return {};
}

RecoveryUpdate export_selected(RecoveryMode& state, const RecoveryModal::ExportProfiles& dialog,
                               bool& file_dialog_open) {
    // One file dialog may be open at a time, and the range check keeps the cast and the array
    // lookup within slots 1 to 4.
    if (file_dialog_open || dialog.selected < 1 || dialog.selected > 4) {
        return {};
    }
    const auto slot = static_cast<ProfileId>(dialog.selected);
    // Uses the kind worked out when the dialog opened, while the data itself is read again below
    // and may still turn out to be missing.
    const SlotExport kind = dialog.exports.at(dp::slot_index(slot));
    switch (kind) {
        case SlotExport::Nothing:
            return {};
        case SlotExport::Profile: {
            auto profile = slot_profile(state, slot);
            if (!profile) {
                log::warn(log_target,
                          "Refused to export a profile slot this build cannot parse or that has "
                          "nothing in it",
                          {log::Field::display("profile_id", dp::debug_text(slot))});
                return {};
            }
            // Set only once there is something to save. handle_export_saved clears it for any
            // outcome, so each returned task has to end in an ExportSaved message.
            file_dialog_open = true;
            RecoveryTask::ExportProfile task{std::move(*profile),
                                             state.slot_notes.at(dp::slot_index(slot)),
                                             export_file_stem(slot)};
            // The model and serial number go along because run_recovery_task builds the device
            // identity from them and has no access to this state.
            return {std::nullopt,
                    RecoveryTask{std::move(task), state.model, state.serial_number, slot}};
        }
        // For slots whose bytes are there but do not parse: they are saved as they are, without
        // notes.
        case SlotExport::RawImage: {
            auto image = slot_image_bytes(state, slot);
            if (!image) {
                log::warn(log_target, "Refused to export a profile slot with nothing in it",
                          {log::Field::display("profile_id", dp::debug_text(slot))});
                return {};
            }
            file_dialog_open = true;
            return {std::nullopt, RecoveryTask{RecoveryTask::SaveRawImage{std::move(*image),
                                                                          export_file_stem(slot)},
                                               state.model, state.serial_number, slot}};
        }
    }
    return {};
}

RecoveryUpdate export_dialog_action(RecoveryMode& state, RecoveryModal::ExportProfiles& dialog,
                                    std::uint8_t action, bool& file_dialog_open) {
    // Actions up to 4 select a slot, 5 exports the selected one and higher ones close the dialog.
    // Exporting leaves the dialog open, so further slots can follow. A selection of 0 is stored
    // but export_selected turns it down.
    if (action <= 4) {
        dialog.selected = action;
        return {};
    }
    if (action == 5) {
        const RecoveryModal::ExportProfiles copy = dialog;
        return export_selected(state, copy, file_dialog_open);
    }
    state.modal.reset();
    return {};
}

RecoveryUpdate firmware_notice_action(RecoveryMode& state,
                                      const RecoveryModal::FirmwareProgress& dialog,
                                      std::uint8_t action, const CarriedImages& images) {
    // Copied out because open replaces the modal that dialog refers to.
    const Kind notice = dialog.notice.kind;
    if (action == 0) {
        state.modal.reset();
        return {};
    }
    if (action == 1 && (notice == Kind::UpgradeFailed || notice == Kind::UpgradeInterrupted ||
                        notice == Kind::UpgradeNeeded)) {
        log::info(log_target, "Retrying an interrupted firmware upgrade by reflashing");
        // The reflash dialog goes up first, since start_recovery_reflash opens none itself. If
        // that call finds a rebase pending, it replaces the dialog with its own notice.
        open(state, RecoveryModal{RecoveryModal::ReflashFirmware{}});
        return start_recovery_reflash(state, images);
    }
    // The flag tells that a rebase image was available when the notice was made; without one there
    // is nothing to retry with.
    if (action == 2 && notice == Kind::RebaseInterrupted && dialog.notice.flag) {
        return retry_recovery_rebase(state);
    }
    return {};
}

RecoveryUpdate handle_modal(RecoveryMode& state, RecoveryMessage::Modal m, bool& file_dialog_open,
                            const CarriedImages& images) {
    // An action from a dialog that has since been closed or replaced must not act on the one now
    // showing.
    if (!state.modal || DialogKind::of(*state.modal) != m.kind) {
        return {};
    }
    // Reduces the action to one of two buttons, whose meaning depends on the dialog: even starts a
    // factory reset or a reflash, but cancels a restart. Action 0 therefore resets in the first
    // dialog and merely closes the restart one.
    const bool even = m.action % 2 == 0;
    return std::visit(Overloaded{
                          [&](RecoveryModal::ExportProfiles& dialog) {
                              return export_dialog_action(state, dialog, m.action,
                                                          file_dialog_open);
                          },
                          [&](RecoveryModal::FactoryReset&) -> RecoveryUpdate {
                              if (even) {
                                  // The dialog stays open while the reset runs, which lets a
                                  // failure be written into it later.
                                  return start_factory_reset(state);
                              }
                              state.modal.reset();
                              return {};
                          },
                          [&](RecoveryModal::RestartDevice&) -> RecoveryUpdate {
                              if (!even) {
                                  // start_restart closes the dialog itself, but not when another
                                  // operation is already running.
                                  return start_restart(state);
                              }
                              state.modal.reset();
                              return {};
                          },
                          [&](RecoveryModal::ReflashFirmware&) -> RecoveryUpdate {
                              if (even) {
                                  return start_recovery_reflash(state, images);
                              }
                              state.modal.reset();
                              return {};
                          },
                          [&](RecoveryModal::FirmwareProgress& dialog) {
                              return firmware_notice_action(state, dialog, m.action, images);
                          },
                      },
                      state.modal->value);
}

RecoveryUpdate handle_export_saved(RecoveryMessage::ExportSaved& saved, bool& file_dialog_open) {
    // Done before looking at the outcome, so a cancelled or failed save also allows the next
    // export.
    file_dialog_open = false;
    using S = file_ops::SaveOutcome;
    const std::uint8_t n = dp::slot_number(saved.slot);
    return std::visit(
        Overloaded{
            [](S::Cancelled&) -> RecoveryUpdate { return {}; },
            [&](S::Saved& s) -> RecoveryUpdate {
                log::info(log_target, "Profile saved to disk",
                          {log::Field::display("profile_id", dp::debug_text(saved.slot)),
                           {"path", s.path}});
                return toast(fmt::format("{} saved to \"{}\"", profile_text(n), s.path.string()));
            },
            [&](S::Failed& f) -> RecoveryUpdate {
                // The error is optional, so it is tested before it is turned into text; the log
                // entry stays empty without one.
                log::warn(log_target, "Failed to save profile to disk",
                          {{"error", f.error ? quorvane::error_text(*f.error) : std::string()},
                           {"filepath", f.path}});
                return toast(fmt::format("Failed to save profile {} to disk", n));
            },
            [&](S::DialogFailed& d) -> RecoveryUpdate {
                const std::string text = file_ops::dialog_error_text(d.error);
                log::warn(log_target, "Failed to save profile to disk", {{"error", text}});
                return toast(text);
            },
        },
        saved.outcome.value);
}

// Routes a message to its handler without touching the animation clock; recovery_mode_update does
// that once afterwards. The handlers take references into message, which lives until this call
// returns.
RecoveryUpdate dispatch(RecoveryMode& state, RecoveryMessage message, bool& file_dialog_open,
                        const CarriedImages& images) {
    using M = RecoveryMessage;
    return std::visit(
        Overloaded{
            [&](M::OpenReflash&) -> RecoveryUpdate {
                open(state, RecoveryModal{RecoveryModal::ReflashFirmware{}});
                return {};
            },
            [&](M::OpenRestart&) -> RecoveryUpdate {
                open(state, RecoveryModal{RecoveryModal::RestartDevice{}});
                return {};
            },
            [&](M::OpenFactoryReset&) -> RecoveryUpdate {
                // The settings are captured when the dialog opens, and the dialog keeps that copy
                // even after the reset brings new settings into the state.
                open(state, RecoveryModal{RecoveryModal::FactoryReset{std::nullopt,
                                                                      settings_snapshot(state)}});
                return {};
            },
            [&](M::OpenExport&) -> RecoveryUpdate {
                // Decides for each slot what can be exported and preselects the first one that has
                // something. If slots 1 and 2 hold nothing and slot 3 does, 3 is selected.
                RecoveryModal::ExportProfiles dialog;
                std::optional<std::uint8_t> first;
                for (const ProfileId slot : dp::all_profile_ids) {
                    const SlotExport kind = slot_export(state, slot);
                    dialog.exports.at(dp::slot_index(slot)) = kind;
                    if (!first && kind != SlotExport::Nothing) {
                        first = dp::slot_number(slot);
                    }
                }
                // With nothing to export, slot 1 is still selected; export_selected then returns
                // without doing anything for it.
                dialog.selected = first.value_or(1);
                open(state, RecoveryModal{dialog});
                return {};
            },
            [&](M::ContactSupport&) -> RecoveryUpdate {
                return {AppAction{AppAction::CopySupportAddress{}}, std::nullopt};
            },
            [&](M::Menu& m) -> RecoveryUpdate {
                return {AppAction{AppAction::Menu{m.action}}, std::nullopt};
            },
            [&](M::Modal& m) -> RecoveryUpdate {
                return handle_modal(state, m, file_dialog_open, images);
            },
            [&](M::Reply& r) -> RecoveryUpdate {
                return handle_reply(state, std::move(r.outcome), r.kind);
            },
            [&](M::Rejected& r) -> RecoveryUpdate {
                const std::string reason(dsp_device::session::to_string(r.reason));
                log::warn(log_target, "A recovery-mode command was rejected",
                          {{"kind", dsp_device::session::debug_text(r.kind)}, {"reason", reason}});
                // A rejected command is treated like a failed one, so the operation waiting for it
                // does not hang.
                return recovery_restart_result(state, r.kind, gui_widget::now(), reason);
            },
            [&](M::Tick&) -> RecoveryUpdate { return handle_tick(state); },
            [&](M::ExportSaved& s) -> RecoveryUpdate {
                return handle_export_saved(s, file_dialog_open);
            },
        },
        message.value);
}

// A slot's payload in the image, when the region is written and lies wholly inside it.
std::optional<std::vector<std::uint8_t>> payload_at(std::span<const std::uint8_t> flash,
                                                    std::size_t offset) {
    // The view can be shorter than a full payload, and a partial one is refused rather than
    // exported.
    const auto bytes = dp::flash_slot_image(flash, offset);
    if (bytes.size() != dp::flash_slot_image_size) {
        return std::nullopt;
    }
    // Copied so that the result does not depend on the lifetime of the flash image.
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

// The backup region names a single slot, so this holds for at most one of the four.
bool backup_names(std::span<const std::uint8_t> flash, ProfileId slot) {
    return dp::flash_backup_slot_number(flash) == dp::slot_number(slot);
}

}  // namespace

RecoveryUpdate recovery_mode_update(RecoveryMode& state, RecoveryMessage message,
                                    bool& file_dialog_open, const CarriedImages& images) {
    RecoveryUpdate result = dispatch(state, std::move(message), file_dialog_open, images);
    // Many handlers clear the operation without touching the clock; this one call after the
    // dispatch catches them all.
    sync_animation(state);
    return result;
}

// Starts with the settings; follow_up_factory_reset requests the profile writes one by one. A
// running operation makes this a no-op, so a second press does not start over.
RecoveryUpdate start_factory_reset(RecoveryMode& state) {
    if (state.operation) {
        return {};
    }
    RecoveryOperation::FactoryReset reset{profile::blank_profile(state.model), {}};
    const PhaseDurations& d = state.phase_durations;
    // Indexed by step: the settings first, then one entry for each of the four profiles. The order
    // must match the step numbers used in expected_kind and follow_up_factory_reset.
    reset.phases.step_durations = {d.of(PhaseKind::SettingsRestore), d.of(PhaseKind::ProfileWrite),
                                   d.of(PhaseKind::ProfileWrite), d.of(PhaseKind::ProfileWrite),
                                   d.of(PhaseKind::ProfileWrite)};
    reset.phases.step = 0;
    reset.phases.progress = start_timed_progress(d, PhaseKind::SettingsRestore);
    state.operation = RecoveryOperation{std::move(reset)};
    // Harmless when recovery_mode_update syncs again afterwards, and keeps the clock right when
    // this function is called directly.
    sync_animation(state);
    return request(state, Command{Command::RestoreDefaultSettings{}});
}

RecoveryUpdate start_restart(RecoveryMode& state) {
    if (state.operation) {
        return {};
    }
    // Closes the dialog at once, since a restart reports back only through toasts and notices.
    state.modal.reset();
    state.operation = RecoveryOperation{RecoveryOperation::Restart{}};
    sync_animation(state);
    return request(state, Command{Command::ResetDevice{}});
}

dp::FwVersion reflash_version(const RecoveryMode& state) {
    // Units with the two-part upgrade get 1.10, the others 1.1. The second number is a whole minor
    // version, so 1.10 is the later of the two.
    return state.capabilities.two_part_upgrade ? dp::FwVersion{1, 10} : dp::FwVersion{1, 1};
}

std::optional<CarriedFirmware> reflash_firmware(const RecoveryMode& state,
                                                const CarriedImages& images) {
    // Other models get no image, which start_recovery_reflash reports as a toast.
    if (state.model != DeviceModel::Ostrel) {
        return std::nullopt;
    }
    const dp::FwVersion version = reflash_version(state);
    for (const CarriedFirmware& carried : images.firmware) {
        // Requires an exact version match, and an entry without images is passed over because the
        // caller dereferences them.
        if (carried.model == state.model && carried.version == version && carried.images) {
            return carried;
        }
    }
    return std::nullopt;
}

RecoveryUpdate start_recovery_reflash(RecoveryMode& state, const CarriedImages& images) {
    // Checked before anything else, so neither the operation nor the device is touched while a
    // rebase is pending. The user is led back to the rebase notice instead.
    if (state.rebase_pending) {
        log::error(log_target,
                   "Not reflashing: a recovery image update is pending, and a reflash would erase "
                   "the only bootable image; offering the rebase again");
        show_notice(state, Kind::RebaseInterrupted, state.rebase_image.has_value());
        return {};
    }
    const auto firmware = reflash_firmware(state, images);
    if (!firmware) {
        return toast("Error: no firmware image available for this model");
    }
    // Set only after an image was found; otherwise the screen would wait for a reply to a command
    // that was never sent.
    state.operation = RecoveryOperation{RecoveryOperation::Reflash{
        start_timed_progress(state.phase_durations, PhaseKind::FirmwareUpgrade)}};
    sync_animation(state);
    return request(state, Command{Command::UpgradeFirmware{*firmware->images}});
}

RecoveryUpdate retry_recovery_rebase(RecoveryMode& state) {
    if (state.operation) {
        return {};
    }
    // The notice offers the retry only with an image, but this function can also be called
    // directly, and the image is dereferenced below.
    if (!state.rebase_image) {
        log::warn(log_target, "Rebase retry requested with no rebase image for this unit");
        return {};
    }
    log::info(log_target, "Retrying an interrupted recovery image update",
              {log::Field::display("first_user_sector",
                                   fmt::format("{:#x}", state.rebase_image->first_user_sector)),
               {"len", state.rebase_image->len}});
    state.operation = RecoveryOperation{RecoveryOperation::Rebase{}};
    sync_animation(state);
    show_notice(state, Kind::UpdateInProgress);
    // The command gets a copy, so the image stays in the state for another try if this one fails.
    return request(state, Command{Command::RebaseFactory{*state.rebase_image}});
}

// Takes the failure of any command, not just of a restart. Restart and rebase end here at once,
// while reflash and factory reset only record the error and leave the rest to handle_tick.
RecoveryUpdate recovery_restart_result(RecoveryMode& state, CommandKind kind, ui::Instant now,
                                       std::string error) {
    // A failure that no operation waits for is logged and dropped. This also guards the visit
    // below, which needs an operation.
    if (!state.operation || !matches(state, kind)) {
        log::warn(log_target, "A recovery-mode command failed with nothing waiting on it",
                  {{"kind", dsp_device::session::debug_text(kind)}, {"error", error}});
        return {};
    }
    RecoveryUpdate result = std::visit(
        Overloaded{
            [&](RecoveryOperation::Restart&) -> RecoveryUpdate {
                log::warn(log_target, "Failed to restart the device", {{"error", error}});
                // Destroys the very alternative being visited, so nothing after this may use it;
                // the error text is a separate local.
                state.operation.reset();
                return toast(std::string(restart_failed_toast));
            },
            [&](RecoveryOperation::Rebase&) -> RecoveryUpdate {
                log::error(log_target, "The recovery image update failed; offering it again",
                           {{"error", error}});
                state.operation.reset();
                // Marks the rebase as still pending, which blocks a reflash until a retry commits
                // or the device reports an invalid upgrade slot.
                state.rebase_pending = true;
                show_notice(state, Kind::RebaseInterrupted, state.rebase_image.has_value());
                return {};
            },
            [&](RecoveryOperation::Reflash& reflash) -> RecoveryUpdate {
                // The dialog is not changed yet: the bar first eases to full, and then the tick
                // shows the failure notice.
                advance_progress(reflash.progress, now,
                                 ProgressOutcome{ProgressOutcome::Failed{std::move(error)}});
                return {};
            },
            [&](RecoveryOperation::FactoryReset& reset) -> RecoveryUpdate {
                advance_progress(reset.phases.progress, now,
                                 ProgressOutcome{ProgressOutcome::Failed{
                                     factory_reset_failure_text(reset.phases.step, error)}});
                return {};
            },
        },
        state.operation->value);
    // The branches that cleared the operation need the animation stopped as well.
    sync_animation(state);
    return result;
}

// Looks in three places in turn: the held profile, the slot's own region if complete, and the
// backup region if it names this slot. With none of them, there is nothing to export.
std::optional<std::vector<std::uint8_t>> slot_image_bytes(const RecoveryMode& state,
                                                          ProfileId slot) {
    if (const auto& held = state.slot_profiles.at(dp::slot_index(slot))) {
        // A held profile has no stored bytes to return, so it is written out afresh in the version
        // the unit's capabilities call for.
        const auto version = state.capabilities.profile_v2 ? profile::ProfileVersion::V2
                                                           : profile::ProfileVersion::V1;
        return profile::write_profile_image(*held, version);
    }
    const auto flash = state.flash();
    if (slot_present(flash, slot)) {
        return payload_at(flash, dp::flash_slot_offset(dp::slot_number(slot)));
    }
    // Reached only when the slot itself is torn, so a complete slot is never replaced by its
    // backup.
    if (backup_names(flash, slot)) {
        return payload_at(flash, dp::flash_backup_slot_offset);
    }
    return std::nullopt;
}

std::optional<profile::Profile> slot_profile(const RecoveryMode& state, ProfileId slot) {
    // Returned directly, which avoids writing the held profile to bytes and parsing it back.
    if (const auto& held = state.slot_profiles.at(dp::slot_index(slot))) {
        return *held;
    }
    const auto image = slot_image_bytes(state, slot);
    if (!image) {
        return std::nullopt;
    }
    auto parsed = profile::parse_profile_image(*image, state.model);
    // None here can mean that bytes exist but do not parse. slot_export tells that case from an
    // empty slot by checking presence first.
    if (!parsed) {
        return std::nullopt;
    }
    return std::move(*parsed);
}

SlotExport slot_export(const RecoveryMode& state, ProfileId slot) {
    if (state.slot_profiles.at(dp::slot_index(slot))) {
        return SlotExport::Profile;
    }
    const auto flash = state.flash();
    // Neither a complete slot nor a backup of it means no bytes at all, so this is settled before
    // trying to parse.
    if (!slot_present(flash, slot) && !backup_names(flash, slot)) {
        return SlotExport::Nothing;
    }
    // Whatever is present but does not parse is still offered, as a raw image.
    return slot_profile(state, slot) ? SlotExport::Profile : SlotExport::RawImage;
}

// Slot 2 gives "profile_2".
std::string export_file_stem(ProfileId slot) {
    return fmt::format("profile_{}", dp::slot_number(slot));
}

// Captures the settings from the live values if held, otherwise from the flash page. The first
// member of each Value is true when the raw byte is out of range; live values are entered as in
// range without a check.
std::optional<SettingsSnapshot> settings_snapshot(const RecoveryMode& state) {
    using Value = SettingsSnapshot::Value;
    if (state.settings) {
        const dp::GlobalSettings& s = *state.settings;
        return SettingsSnapshot{.display_brightness = {false, s.display_brightness},
                                .display_timeout = {false, s.display_timeout},
                                .target_fs_voltage = {false, s.target_fs_voltage},
                                .volume_mode = {false, s.volume_mode},
                                .flag = static_cast<std::uint8_t>(s.mute ? 1 : 0),
                                .master_volume = s.master_volume,
                                .active_profile = {false, dp::slot_number(s.active_profile)},
                                .audio_source = {false, s.audio_source}};
    }
    const auto flash = state.flash();
    // The size must be tested before subspan, which has undefined behaviour when asked for more
    // than the image holds.
    if (!page_can_show(dp::settings_page_status(flash)) ||
        flash.size() < dp::settings_page_offset + dp::settings_page_size) {
        return std::nullopt;
    }
    const auto page = flash.subspan(dp::settings_page_offset, dp::settings_page_size);
    // Keeps the raw byte even when it is invalid: a brightness of 7 becomes {true, 7}.
    const auto value = [&](std::size_t at, bool valid) { return Value{!valid, page[at]}; };
    const std::uint8_t brightness = page[6];
    // The offsets are those of the page constants in info.cpp, and the limits mirror its name
    // tables: 4 timeouts, 11 voltages, 2 volume modes, 3 sources and profiles 1 to 4. A longer
    // table there needs a higher limit here.
    return SettingsSnapshot{
        .display_brightness = value(6, brightness % 3 == 0 && brightness <= 15),
        .display_timeout = value(7, page[7] <= 3),
        .target_fs_voltage = value(8, page[8] <= 10),
        .volume_mode = value(5, page[5] <= 1),
        .flag = 0,
        .master_volume = page[2],
        .active_profile = value(3, page[3] >= 1 && page[3] <= 4),
        .audio_source = value(4, page[4] <= 2),
    };
}

}  // namespace quorvane::screen::recovery_mode
