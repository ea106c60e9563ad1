/*
 * Routes device messages to the unit they concern, lets its screen update itself, and carries out
 * what the screen asks of the application. device_message_routed picks the handler; a normal
 * unit's update may return an action, which normal_mode_action_routed turns into an application
 * action, a task or neither. Results of a screen's tasks are wrapped with their device or serial
 * number so that they come back through the same route. The handlers share AppState, above all the
 * unit maps, the file_dialog_open flag and the one filter editor target.
 */
#include <fmt/format.h>

#include <quorvane/app/app_texts.hpp>
#include <quorvane/app/device_notices.hpp>
#include <quorvane/app/export_task.hpp>
#include <quorvane/app/notes_dialog.hpp>
#include <quorvane/app/perform_action.hpp>
#include <quorvane/app/quit_guard.hpp>
#include <quorvane/app/screen_routing.hpp>
#include <quorvane/base/ascii_name.hpp>
#include <quorvane/base/logger.hpp>
#include <quorvane/base/text_helpers.hpp>
#include <quorvane/file_ops/import.hpp>
#include <quorvane/file_ops/tasks.hpp>
#include <quorvane/overloaded.hpp>
#include <quorvane/screen/editor/conversion.hpp>
#include <quorvane/screen/filter_editor/editor_type/editor_type.hpp>
#include <quorvane/screen/normal_mode/operations.hpp>
#include <quorvane/screen/normal_mode/view.hpp>
#include <quorvane/screen/recovery_mode/export_task.hpp>
#include <quorvane/screen/recovery_mode/update.hpp>
#include <ui/runtime/asio.hpp>

namespace quorvane {

namespace {

constexpr std::string_view devices_target = "quorvane::devices";
namespace nm = screen::normal_mode;
namespace recovery = screen::recovery_mode;
namespace overview = screen::overview;
namespace editor_type = screen::filter_editor::editor_type;
using nm::NormalModeAction;
using nm::NormalModeMessage;

// What a file flow reports when the application was given no file dialogs at all.
file_ops::DialogError no_dialogs() {
    return {file_ops::DialogError::Kind::NoPortal, "the application has no file dialogs"};
}

std::string device_text(const DeviceId& device) {
    return dsp_device::session::debug_text(device);
}

// A reflash draws on the images the application was given, else on the build's.
recovery::CarriedImages recovery_images(const Devices& devices) {
    if (devices.firmware_images) {
        return {*devices.firmware_images};
    }
    return {};
}

// These messages are the dialog's own way to change, save or discard its text, so normal_message
// makes no copy of the text before them. Otherwise a cancelled edit would be kept as though the
// dialog had been closed from outside.
bool is_notes_dialog_message(const NormalModeMessage& message) {
    const auto* modal = std::get_if<NormalModeMessage::Modal>(&message.value);
    if (modal == nullptr) {
        return false;
    }
    using D = nm::DeviceModalMessage;
    return std::holds_alternative<D::NotesEdit>(modal->message.value) ||
           std::holds_alternative<D::NotesSave>(modal->message.value) ||
           std::holds_alternative<D::NotesCancel>(modal->message.value);
}

// Compares the instance and not just the kind of dialog: a notes dialog that was closed and opened
// again is a different one, and the text of the first must still be kept.
bool same_notes_dialog(const DeviceEntry& entry, const EditedNotes& edited) {
    if (!entry.normal.modal) {
        return false;
    }
    const auto* notes = std::get_if<nm::DeviceModal::ProfileNotes>(&entry.normal.modal->value);
    return notes != nullptr && notes->instance == edited.instance;
}

// The messages after which a slot's profile or the unit's data may differ.
bool may_change_costs(const NormalModeMessage& message) {
    return std::visit(
        Overloaded{
            [](const NormalModeMessage::ProfileLoaded&) { return true; },
            [](const NormalModeMessage::ProfileReadFailed&) { return true; },
            [](const NormalModeMessage::CommandReply&) { return true; },
            [](const NormalModeMessage::ImportFinished&) { return true; },
            [](const NormalModeMessage::Modal&) { return true; },
            [](const NormalModeMessage::Screen& s) {
                // Of the screen's own messages, only these two replace what a slot holds.
                return std::holds_alternative<nm::ScreenMessage::ResetSlot>(s.message.value) ||
                       std::holds_alternative<nm::ScreenMessage::UndoSlotChanges>(s.message.value);
            },
            [](const NormalModeMessage::ProfileTab& p) {
                // Edits in the profile tab count, except for canvas events and typing in an
                // output's notes.
                return !std::holds_alternative<nm::ProfileEditorMessage::SignalChainEvent>(
                           p.message.value) &&
                       !std::holds_alternative<nm::ProfileEditorMessage::OutputNotesEdit>(
                           p.message.value);
            },
            [](const auto&) { return false; }},
        message.value);
}

// Called once a slot's profile has been replaced by an import, a copy or a reset, as exclusions
// set for the old outputs would otherwise be applied to the new ones.
void forget_exclusions(AppState& state, const DeviceId& device, ProfileId slot) {
    overview::remove_output_override(state.overview.exclusions, device, slot);
}

// The action carries no target of its own, so the kind, side and channel have to be in the state
// before it is performed.
RoutedAction open_filter_editor(AppState& state, std::uint8_t kind, std::uint8_t side,
                                std::uint64_t channel) {
    state.devices.filter_editor_kind = kind;
    state.devices.filter_side = side;
    state.devices.filter_channel = channel;
    return {AppAction{AppAction::OpenFilterEditor{}}, {}};
}

widget::chart::ChartOptionsByType with_editor_options(widget::chart::ChartOptionsByType all,
                                                      const widget::chart::ChartOptions& options,
                                                      editor_type::EditorType type) {
    // The chain switch is shared by all editor types, while the other options are kept per type.
    // Changing them in one editor thus leaves the other types' options alone but turns the chain
    // on or off everywhere.
    all.show_chain = options.show_chain;
    widget::chart::options_of(all, editor_type::chart_type(type)) = options;
    return all;
}

RoutedAction export_requested(AppState& state, const DeviceId& device, ProfileId slot) {
    const auto it = state.devices.normal_units.find(device);
    DeviceEntry* entry = it == state.devices.normal_units.end() ? nullptr : &it->second;
    if (entry != nullptr) {
        // Comes before the editor is read, so that the export is built from the entry as this call
        // leaves it.
        reclamp_profile_editors(*entry);
    }
    // Null both for a device that has gone and for a slot that has not been read; either way there
    // is nothing to export. Past the check below, entry is known to be set as well.
    const screen::editor::ProfileEditor* editor =
        entry == nullptr ? nullptr : screen::editor::loaded_editor(entry->slots, slot);
    if (editor == nullptr) {
        log::warn(devices_target,
                  "Export requested for a device that is not in the map, or for a profile which "
                  "has not been read; ignoring",
                  {{"device", device_text(device)},
                   log::Field::display("profile_id", dsp_protocol::to_string(slot))});
        return {};
    }
    // A demo unit exports what it holds; a physical unit's export must fit the unit.
    dsp_protocol::profile::Profile profile;
    if (const auto* unit = std::get_if<dsp_device::session::UnitDescription>(&entry->unit)) {
        // The check comes before any dialog, so a profile that the unit cannot hold is refused
        // without asking for a file name.
        auto checked = screen::editor::profile_from_editor(*editor, unit->model, unit->firmware);
        if (!checked) {
            log::warn(devices_target, "Failed to export profile as it was invalid",
                      {{"error", nm::persist_error_text(checked.error())}});
            return {AppAction{AppAction::Toast{"Failed to export profile as it was invalid"}}, {}};
        }
        profile = std::move(*checked);
    } else {
        profile = screen::editor::unchecked_profile_from_editor(*editor);
    }
    std::string name = ascii_name_text(editor->stored_name);
    // A profile without a stored name is offered under a name made from its slot.
    if (name.empty()) {
        name = file_ops::normal_mode_stem(slot);
    }
    auto notes = screen::editor::shown_notes(entry->notes.at(dsp_protocol::slot_index(slot)));
    if (!state.file_dialogs) {
        log::warn(devices_target, "No file dialog is available to export a profile with");
        return {AppAction{AppAction::Toast{file_ops::dialog_error_text(no_dialogs())}}, {}};
    }
    // A task and no action: normal_message batches it with the screen's own task.
    return {std::nullopt,
            build_export_task(device, slot, std::move(profile), std::move(notes), std::move(name),
                              state.file_dialog_open, state.file_dialogs)};
}

RoutedAction import_finished(AppState& state, const DeviceId& device,
                             NormalModeAction::ImportFinished& finished) {
    if (!finished.result) {
        const auto it = state.devices.normal_units.find(device);
        // The model is needed for the wording of the error. When the unit is no longer in the map,
        // it is worked out from the id alone.
        const DeviceModel model = it != state.devices.normal_units.end()
                                      ? it->second.model()
                                      : file_ops::device_model(device);
        auto text = file_ops::import_error_message(std::move(finished.result.error()), model);
        // Some failures have no text to show, and these end without a toast.
        if (!text) {
            return {};
        }
        return {AppAction{AppAction::Toast{std::move(*text)}}, {}};
    }
    // Only a successful import gets here; after a failed one the slot keeps its exclusions.
    forget_exclusions(state, device, finished.slot);
    log::info(devices_target, "Successfully imported profile",
              {{"filepath", finished.result->path}});
    // An import within the limits is logged but raises no toast. One over them has still been
    // imported, so the toast below is a warning and not a refusal.
    if (!finished.exceeded || finished.exceeded->empty()) {
        return {};
    }
    std::string text =
        limit_violation_message(finished.result->path, finished.slot, *finished.exceeded);
    log::warn(devices_target, "Imported profile is over budget",
              {{"message", text}, {"over_budget", finished.exceeded->size()}});
    return {AppAction{AppAction::Toast{std::move(text)}}, {}};
}

// The order of steps matters. What has to be learnt from the message or from the entry before the
// change is taken first, then the screen's update consumes the message, then the entry's derived
// values are brought up to date, and only then is the action routed and performed.
ui::Task normal_message(AppState& state, DeviceMessage::Normal& n) {
    const bool dialog_result = nm::delivers_file_dialog_result(n.message);
    if (dialog_result) {
        // Cleared before the unit is looked up: the dialog has closed even if its device was
        // unplugged meanwhile, and the flag would otherwise stay set with no later message to
        // clear it.
        state.file_dialog_open = false;
    }
    const auto it = state.devices.normal_units.find(n.device);
    if (it == state.devices.normal_units.end()) {
        if (dialog_result) {
            log::info(devices_target,
                      "A file dialog closed after its device had gone; the result is dropped",
                      {{"device_id", device_text(n.device)}});
        }
        telemetry_restart_check(state);
        return {};
    }
    DeviceEntry& entry = it->second;
    // What the shell itself keeps of the unit's messages; the screen's update owns the rest.
    if (auto* t = std::get_if<NormalModeMessage::Telemetry>(&n.message.value)) {
        entry.telemetry = t->snapshot;
    }
    // Asked now because the update below moves the message away.
    const bool costs = may_change_costs(n.message);
    std::optional<EditedNotes> notes;
    // A copy of the text being edited, taken while the dialog is still there. Any other message,
    // such as a reply from the unit, may make the update close or replace the dialog.
    if (!is_notes_dialog_message(n.message)) {
        notes = edited_notes_dialog(entry);
    }

    // The message is moved from here on, and nothing below may read it; the device id beside it
    // stays valid.
    nm::NormalModeUpdate update =
        nm::NormalMode::update(entry, std::move(n.message), state.file_dialog_open);

    screen::editor::drop_staged_notes(entry.notes, entry.slots);
    // Zero stands for no marked slot, used while the unit's settings are not available.
    entry.marked_active_slot = nm::settings_available(entry)
                                   ? dsp_protocol::slot_number(entry.normal.settings.active_profile)
                                   : std::uint8_t{0};
    // The dialog was open before the update and is now gone or another one, though the user
    // neither saved nor cancelled it, so the text goes back into the entry.
    if (notes && !same_notes_dialog(entry, *notes)) {
        keep_edited_notes(entry, *notes);
    }
    if (costs) {
        entry.costs_stale = true;
    }
    // Comes after the text has been put back, so that the stored notes include it.
    store_edited_notes(state.devices.notes, n.device, entry);

    // Results of the screen's task reach this function again under the same device.
    ui::Task task = to_normal_screen(std::move(update.task), n.device);
    RoutedAction routed;
    if (update.action) {
        routed = normal_mode_action_routed(state, n.device, std::move(*update.action));
    }

    telemetry_restart_check(state);
    // The entry is looked up afresh, since the routed action was given the whole state. The
    // notices wait until all slots are complete, and the flag is cleared first so that they are
    // shown only once.
    if (const auto again = state.devices.normal_units.find(n.device);
        again != state.devices.normal_units.end() && again->second.notices_pending &&
        slots_complete(state.devices.normal_units, n.device)) {
        again->second.notices_pending = false;
        connected_toasts(state, n.device);
    }
    if (routed.action) {
        // An action's task stands for the whole message.
        if (ui::Task done = perform_action(state, std::move(*routed.action)); !done.is_none()) {
            return done;
        }
    }
    // Reached without an action, or when the action gave no task. Both tasks must be returned, or
    // one of them would never run.
    if (!routed.task.is_none()) {
        std::vector<ui::Task> both;
        both.push_back(std::move(task));
        both.push_back(std::move(routed.task));
        return ui::Task::batch(std::move(both));
    }
    return task;
}

// The counterpart of normal_message for units in recovery mode, which are keyed by serial number.
// The update hands back a plain description of its task, which is started here.
ui::Task recovery_message(AppState& state, DeviceMessage::Recovery& r) {
    const bool dialog_result = recovery::delivers_file_dialog_result(r.message);
    // As for a normal unit, the flag is cleared before the lookup, so a vanished unit cannot leave
    // it set.
    if (dialog_result) {
        state.file_dialog_open = false;
    }
    const auto it = state.devices.recovery_units.find(r.serial);
    if (it == state.devices.recovery_units.end()) {
        if (dialog_result) {
            log::info(devices_target,
                      "A file dialog closed after its recovery device had gone; the result is "
                      "dropped",
                      {{"serial_number", dsp_protocol::format_serial_number(r.serial)}});
        }
        telemetry_restart_check(state);
        return {};
    }
    recovery::RecoveryUpdate update = recovery::recovery_mode_update(
        it->second, std::move(r.message), state.file_dialog_open, recovery_images(state.devices));
    ui::Task task;
    if (update.task) {
        // Without file dialogs this still gives a task, one that reports the failure to the
        // screen.
        task = recovery_task_started(state.file_dialogs, std::move(*update.task));
    }
    telemetry_restart_check(state);
    if (update.action) {
        if (auto* request = std::get_if<AppAction::Request>(&update.action->value)) {
            request->serial_number = r.serial;  // a recovery screen speaks only to its own unit
        }
        // If the action gives a task, that one is returned in place of the screen's own.
        if (ui::Task done = perform_action(state, std::move(*update.action)); !done.is_none()) {
            return done;
        }
    }
    return to_recovery_screen(std::move(task), r.serial);
}

// The message's kind says which part of the target changes: 0 the editor kind, 1 the side,
// anything else the channel. The other parts stay as they are except where a new choice would not
// fit them.
ui::Task filter_editor_target(AppState& state, const DeviceMessage::FilterEditorTarget& t) {
    auto& devices = state.devices;
    switch (t.kind) {
        case 0:
            devices.filter_editor_kind = static_cast<std::uint8_t>(t.value);
            // Choosing editor kind 2 also moves the side to 1, whichever side was shown before.
            if (t.value == 2) {
                devices.filter_side = 1;
            }
            break;
        case 1:
            devices.filter_side = static_cast<std::uint8_t>(t.value);
            // Side 0 keeps only channels 0 and 1. Going there from channel 3 of side 1 lands on
            // channel 0, while channel 1 stays channel 1.
            if (t.value == 0 && devices.filter_channel > 1) {
                devices.filter_channel = 0;
            }
            break;
        default:
            devices.filter_channel = t.value;
            break;
    }
    telemetry_restart_check(state);
    return {};
}

// Only a demo unit's export is its save, and only of what the file holds: edits made while the
// dialog was open stay unsaved, so closing the demo still warns of them.
void demo_export_saved(AppState& state, const DeviceId& device, ProfileId slot,
                       const dsp_protocol::profile::Profile& written) {
    const auto it = state.devices.normal_units.find(device);
    if (it == state.devices.normal_units.end() ||
        !std::holds_alternative<DeviceId::Demo>(device.value)) {
        return;
    }
    auto* editor = screen::editor::loaded_editor(it->second.slots, slot);
    // The editor is converted in the same unchecked way as for a demo unit's export, so the two
    // profiles are equal exactly when nothing in them was edited since.
    if (editor != nullptr && screen::editor::unchecked_profile_from_editor(*editor) == written) {
        screen::editor::mark_editor_saved(*editor);
    }
    // Set whether or not the editor was marked as saved.
    it->second.costs_stale = true;
}

ui::Task profile_saved(AppState& state, const DeviceMessage::ProfileSavedToFile& p) {
    // Each outcome, a cancelled one included, means that the dialog has closed.
    state.file_dialog_open = false;
    const std::string profile = dsp_protocol::to_string(p.slot);
    std::optional<std::string> toast;
    // The outcome is logged and turned into at most one toast; cancelling leaves the toast unset,
    // and the function then returns an empty task.
    std::visit(Overloaded{[](const DeviceMessage::ProfileSavedToFile::Cancelled&) {},
                          [&](const DeviceMessage::ProfileSavedToFile::Saved& s) {
                              log::info(devices_target, "Profile saved to disk",
                                        {{"profile_id", profile}, {"path", s.path}});
                              toast = profile + " saved to \"" + s.path.string() + "\"";
                              demo_export_saved(state, p.device, p.slot, s.profile);
                          },
                          [&](const DeviceMessage::ProfileSavedToFile::Failed& f) {
                              log::warn(devices_target, "Failed to save profile to disk",
                                        {{"error", f.error}, {"filepath", f.path}});
                              toast = "Failed to save profile " + profile + " to disk";
                          },
                          [&](const DeviceMessage::ProfileSavedToFile::DialogFailed& d) {
                              log::warn(devices_target, "Failed to save profile to disk",
                                        {{"error", d.sentence}});
                              toast = d.sentence;
                          }},
               p.outcome);
    telemetry_restart_check(state);
    if (toast) {
        return perform_action(state, AppAction{AppAction::Toast{std::move(*toast)}});
    }
    return {};
}

// The parameters are taken by value because the coroutine is suspended while the dialog is open,
// and its frame must keep the dialogs and the device id alive. The message names only the slot;
// to_normal_screen adds the device.
asio::awaitable<ui::Message> profile_import(std::shared_ptr<file_ops::FileDialogs> dialogs,
                                            DeviceId device, ProfileId slot) {
    file_ops::ProfileImportResult done =
        co_await file_ops::import_profile_task(std::move(dialogs), device, slot);
    co_return ui::Message::make(
        NormalModeMessage{NormalModeMessage::ImportFinished{std::move(done.result), done.slot}});
}

// Owns its dialogs and its task for the same reason as profile_import.
asio::awaitable<ui::Message> recovery_file_task(std::shared_ptr<file_ops::FileDialogs> dialogs,
                                                recovery::RecoveryTask task) {
    co_return ui::Message::make(
        co_await recovery::run_recovery_task(std::move(dialogs), std::move(task)));
}

// Wraps one kind of application action as a routed action without a task.
template <class A>
RoutedAction app_action(A action) {
    return {AppAction{std::move(action)}, {}};
}

RoutedAction profile_copied(AppState& state, const DeviceId& device,
                            const NormalModeAction::ProfileCopied& c) {
    // Only the target slot was overwritten; the source keeps its exclusions.
    forget_exclusions(state, device, c.to);
    return app_action(AppAction::Toast{fmt::format("Copied profile {} to profile {}",
                                                   dsp_protocol::slot_number(c.from),
                                                   dsp_protocol::slot_number(c.to))});
}

RoutedAction slot_reset(AppState& state, const DeviceId& device, ProfileId slot) {
    // The exclusions are all that is left to do here, so neither an action nor a task follows.
    forget_exclusions(state, device, slot);
    return {};
}

RoutedAction chart_options_changed(const AppState& state,
                                   const widget::chart::ChartOptions& options) {
    // The options go to the type of the editor now chosen in the state, as the message does not
    // name one. The whole set is sent, built on a copy of the configuration, which is not changed
    // here.
    return app_action(AppAction::ChartOptionsChanged{
        with_editor_options(state.config.app.chart_options, options,
                            editor_type::editor_type_of(state.devices.filter_editor_kind))});
}

// A pointer event of the signal-chain canvas; a click on an output opens its filter editor.
RoutedAction forward_chain_event(AppState& state, const NormalModeAction::ForwardChainEvent& e) {
    // Not every pointer event means something to the overview; those that do not are dropped.
    const auto message = overview::chain_event_message(e.x, e.y);
    if (!message) {
        return {};
    }
    // The update changes the overview's state for each message it gets, and returns a channel only
    // when an editor is to be opened. The editor then opens as kind 0 on side 1, the output side.
    if (const auto channel = overview::overview_update(state.overview, *message)) {
        return open_filter_editor(state, 0, 1, *channel);
    }
    return {};
}

RoutedAction device_request(const DeviceId& device, NormalModeAction::Request& r) {
    const auto* physical = std::get_if<DeviceId::Physical>(&device.value);
    if (physical == nullptr) {
        return {};  // a demo unit's screen answers its own requests
    }
    // The serial number goes with the command, so that the request is addressed to this unit.
    return app_action(AppAction::Request{std::move(r.command), physical->serial_number});
}

}  // namespace

// Takes the action by value and visits it as mutable, so that the handlers can move texts,
// commands and results out of it.
RoutedAction normal_mode_action_routed(AppState& state, const DeviceId& device,
                                       NormalModeAction action) {
    using A = NormalModeAction;
    return std::visit(
        Overloaded{
            [&](A::Menu& m) { return app_action(AppAction::Menu{m.action}); },
            [&](A::ExportProfile& e) { return export_requested(state, device, e.slot); },
            [&](A::ImportFinished& f) { return import_finished(state, device, f); },
            [&](A::ProfileCopied& c) { return profile_copied(state, device, c); },
            [&](A::SlotReset& r) { return slot_reset(state, device, r.slot); },
            [&](A::OpenFilterEditor& o) {
                // Sides are numbered 0 for inputs and 1 for outputs.
                return open_filter_editor(state, o.kind, o.output ? 1 : 0, o.channel);
            },
            [&](A::ChartOptionsChanged& c) { return chart_options_changed(state, c.options); },
            [&](A::OpenTelemetry&) { return app_action(AppAction::OpenTelemetry{}); },
            [&](A::FitToContent&) { return app_action(AppAction::ScreenReady{device}); },
            [&](A::ForwardChainEvent& e) { return forward_chain_event(state, e); },
            [&](A::ShowToast& t) { return app_action(AppAction::Toast{std::move(t.text)}); },
            [&](A::ShowSettingToast& t) {
                return app_action(AppAction::SettingToast{std::move(t.text), t.kind});
            },
            [&](A::Request& r) { return device_request(device, r); }},
        action.value);
}

ui::Task device_message_routed(AppState& state, DeviceMessage message) {
    return std::visit(
        Overloaded{
            [&](DeviceMessage::Normal& n) { return normal_message(state, n); },
            [&](DeviceMessage::Recovery& r) { return recovery_message(state, r); },
            [&](DeviceMessage::FilterEditorTarget& t) { return filter_editor_target(state, t); },
            [&](DeviceMessage::ProfileSavedToFile& p) { return profile_saved(state, p); }},
        message.value);
}

// Binds a screen's task to its device. The screen's messages do not say which unit they belong to,
// so without this a result could not be matched to an entry once several units are connected.
ui::Task to_normal_screen(ui::Task task, const DeviceId& device) {
    if (task.is_none()) {
        return task;
    }
    return std::move(task).map([device](ui::Message&& m) {
        // Only the screen's own messages are wrapped; anything else the task yields passes through
        // unchanged.
        if (auto* screen = m.get_if<NormalModeMessage>()) {
            return wrap({Message::Device{{DeviceMessage::Normal{device, std::move(*screen)}}}});
        }
        return std::move(m);
    });
}

// Does for a recovery unit what to_normal_screen does for a normal one, with the serial number as
// the key.
ui::Task to_recovery_screen(ui::Task task, const SerialNumber& serial) {
    if (task.is_none()) {
        return task;
    }
    return std::move(task).map([serial](ui::Message&& m) {
        if (auto* screen = m.get_if<recovery::RecoveryMessage>()) {
            return wrap({Message::Device{{DeviceMessage::Recovery{serial, std::move(*screen)}}}});
        }
        return std::move(m);
    });
}

ui::Task recovery_task_started(std::shared_ptr<file_ops::FileDialogs> dialogs,
                               recovery::RecoveryTask task) {
    if (!dialogs) {
        log::warn(devices_target, "No file dialog is available to save a recovery-mode profile");
        // The failure is delivered as a finished save with its slot, so the recovery screen
        // handles it as it would a dialog that failed to open, and not as a special case.
        return ui::Task::done(recovery::RecoveryMessage{recovery::RecoveryMessage::ExportSaved{
            file_ops::SaveOutcome{file_ops::SaveOutcome::DialogFailed{no_dialogs()}}, task.slot}});
    }
    return ui::runtime::from_awaitable(recovery_file_task(std::move(dialogs), std::move(task)));
}

// Must be called again with null to take the dialogs away, as the functions installed here hold a
// share of them.
void install_file_dialogs(std::shared_ptr<file_ops::FileDialogs> dialogs) {
    // Gets its copy first, because the pointer is moved into the import source below.
    nm::set_filter_file_dialogs(dialogs);
    if (!dialogs) {
        // An empty source stands for no means of importing.
        nm::set_profile_import_source({});
        return;
    }
    nm::set_profile_import_source(
        [dialogs = std::move(dialogs)](const DeviceId& device, ProfileId slot) {
            // The dialogs are copied and not moved for each import, so that the source can be
            // called many times.
            return ui::runtime::from_awaitable(profile_import(dialogs, device, slot));
        });
}

}  // namespace quorvane
