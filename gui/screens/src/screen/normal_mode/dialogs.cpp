// The menu row of the screen, its device dialogs and the notes editor.
#include <atomic>

#include <fmt/format.h>

#include <quorvane/overloaded.hpp>
#include <quorvane/screen/editor/conversion.hpp>
#include <quorvane/screen/editor/operations.hpp>
#include <quorvane/screen/editor/slot_notes.hpp>

#include "internal.hpp"

namespace quorvane::screen::normal_mode {

using dsp_device::session::Setting;
using screen::editor::NotesKind;

namespace {

// A function-local static, built on first use and shared by every device entry. It starts empty,
// which import_profile tests before calling it.
ProfileImportSource& import_source() {
    static ProfileImportSource source;
    return source;
}

// A physical unit is identified by model and serial number. Anything else becomes a demo id made
// from the model alone, so two demo entries of one model get equal ids.
dsp_device::session::DeviceId id_of(const DeviceEntry& entry) {
    using dsp_device::session::DeviceId;
    if (const auto* unit = std::get_if<dsp_device::session::UnitDescription>(&entry.unit)) {
        return DeviceId{DeviceId::Physical{unit->model, unit->serial_number}};
    }
    return DeviceId{DeviceId::Demo{entry.model()}};
}

// Slots are numbered from 1 while the array starts at 0: index 2 asks for slot 3. A slot counts as
// present when it has a loaded editor.
std::array<bool, 4> present_slots(const DeviceEntry& entry) {
    std::array<bool, 4> present{};
    for (std::size_t i = 0; i < 4; ++i) {
        present.at(i) =
            screen::editor::loaded_editor(
                entry.slots, detail::slot_from_number(static_cast<std::uint8_t>(i + 1))) != nullptr;
    }
    return present;
}

// Only sends the command. Callers that change a value write it to the settings mirror first, so
// the screen shows the new value at once, and revert_setting can put the confirmed one back.
NormalModeUpdate send_setting(DeviceEntry& entry, Setting setting) {
    return request_command(entry, Command{Command::Set{setting}});
}

// Designated initialisers must follow the order in which the fields are declared, so a reordering
// of the struct has to be repeated here.
dsp_device::capability::SignalGeneratorParameters parameters_of(const SignalGeneratorModal& g) {
    return {.frequency = g.frequency,
            .amplitude = g.amplitude,
            .fft_length = g.fft_length,
            .rate = g.rate,
            .waveform = g.waveform,
            .frequency_mode = g.frequency_mode,
            .channels = g.channels};
}

NormalModeUpdate siggen_command(DeviceEntry& entry,
                                dsp_device::capability::SignalGeneratorAction a) {
    return request_command(entry, Command{Command::SignalGenerator{a}});
}

// The run flag decides what a request to apply does: 0 and 1 both send the full configuration, 2
// sends a stop, 255 sends nothing and leaves the dialog open, and any other value, such as 3,
// closes the dialog.
NormalModeUpdate apply_generator(DeviceEntry& entry, SignalGeneratorModal& g) {
    using dsp_device::capability::SignalGeneratorAction;
    switch (g.run_flag) {
        case 255:
            return {};
        case 0:
        case 1:
            return siggen_command(
                entry, SignalGeneratorAction{SignalGeneratorAction::Configure{parameters_of(g)}});
        case 2:
            return siggen_command(entry, SignalGeneratorAction{SignalGeneratorAction::Stop{}});
        default:
            // The generator g is part of the dialog being closed, so nothing may read it after
            // this reset.
            entry.normal.modal.reset();
            return {};
    }
}

// Most changes go to the settings mirror and to the device in one step. Volume mode is the
// exception: a selection waits in the dialog until it is applied, so closing the dialog first
// drops it.
NormalModeUpdate device_settings(DeviceEntry& entry, DeviceModal::DeviceSettings& open,
                                 const DeviceSettingsMessage& m) {
    using K = DeviceSettingsMessage::Kind;
    SettingsMirror& s = entry.normal.settings;
    switch (m.kind) {
        case K::DisplayBrightnessChanged:
            s.display_brightness = m.value;
            return send_setting(entry, Setting{Setting::DisplayBrightness{m.value}});
        case K::DisplayTimeoutChanged:
            s.display_timeout = m.value;
            return send_setting(entry, Setting{Setting::DisplayTimeout{m.value}});
        case K::TargetFsVoltageSelected:
            s.target_fs_voltage = m.value;
            return send_setting(entry, Setting{Setting::TargetFsVoltage{m.value}});
        case K::VolumeModeSelected:
            open.pending_volume_mode = m.value;
            return {};
        case K::ApplyVolumeMode:
            s.volume_mode = open.pending_volume_mode;
            return send_setting(entry, Setting{Setting::VolumeMode{s.volume_mode}});
        case K::OverviewModeSelected:
            s.overview_mode = m.value;
            // The mirror keeps the number while the device gets a bool, so 0 is sent as false and
            // any other value as true.
            return send_setting(entry, Setting{Setting::OverviewMode{m.value != 0}});
        case K::Close:
            entry.normal.modal.reset();
            return {};
        // The release of the control sends the mirrored value again and ignores the one in the
        // message. The mirror already holds the last value from the change messages.
        case K::DisplayBrightnessReleased:
            return send_setting(entry, Setting{Setting::DisplayBrightness{s.display_brightness}});
        case K::DisplayTimeoutReleased:
            return send_setting(entry, Setting{Setting::DisplayTimeout{s.display_timeout}});
    }
    return {};
}

// The dialog holds plain slot numbers. Selecting only changes the dialog; the editors are touched
// on Apply, after the numbers have been checked.
NormalModeUpdate copy_profile(DeviceEntry& entry, DeviceModal::CopyProfile& open,
                              const CopyProfileMessage& m) {
    using K = CopyProfileMessage::Kind;
    switch (m.kind) {
        case K::SelectSource:
            open.source = m.slot;
            // Source and target must differ. With source 1 and target 2, choosing 2 as the source
            // makes them equal, so a new target is picked from the slots that are present.
            if (open.source == open.target) {
                open.target = default_copy_target(open.source, open.present);
            }
            return {};
        case K::SelectTarget:
            open.target = m.slot;
            return {};
        case K::Apply: {
            // Both numbers are copied out first, because the reset two lines down destroys the
            // dialog that open refers to.
            const std::uint8_t source = open.source;
            const std::uint8_t target = open.target;
            entry.normal.modal.reset();
            const bool slots_valid = source >= 1 && source <= 4 && target >= 1 && target <= 4;
            // Selecting a target does not compare it with the source, so equal slots can get this
            // far. The dialog is already closed by now, and the request ends without a copy or a
            // report.
            if (!slots_valid || source == target) {
                return {};
            }
            const ProfileId from = detail::slot_from_number(source);
            const ProfileId to = detail::slot_from_number(target);
            const auto* source_editor = detail::editor_of(entry, from);
            auto* target_editor = detail::editor_of(entry, to);
            // A copy is reported only when one was made.
            if (source_editor == nullptr || target_editor == nullptr) {
                return {};
            }
            // Only the values being edited are copied: the target keeps what its slot on the
            // unit holds as its stored side, so the copy shows as unsaved until it is written.
            screen::editor::copy_current_values(*target_editor, *source_editor);
            // The slots share no spin-box model.
            for (auto& input : target_editor->inputs) {
                // Copying the values leaves both slots pointing at the same model. A new one made
                // from its contents keeps the current value but separates the two, so a later edit
                // in one slot does not move the other. The pointer must not be null here.
                input.gain =
                    std::make_shared<gui_widget::managed_spin_box::SpinBoxModel>(*input.gain);
            }
            for (auto& output : target_editor->outputs) {
                output.gain =
                    std::make_shared<gui_widget::managed_spin_box::SpinBoxModel>(*output.gain);
                output.delay =
                    std::make_shared<gui_widget::managed_spin_box::SpinBoxModel>(*output.delay);
            }
            // The copied notes wait with the copied values: on a physical unit they become the
            // target's only once the copy is written, and Undo Changes brings back its own.
            screen::editor::offer_slot_notes(
                entry.slots, entry.notes, to, is_demo(entry), entry.model(),
                screen::editor::shown_notes(entry.notes.at(detail::slot_position(from))));
            // The target now holds other values, so costs worked out before the copy no longer
            // match it.
            entry.costs_stale = true;
            return detail::act(NormalModeAction::ProfileCopied{from, to});
        }
        case K::Close:
            entry.normal.modal.reset();
            return {};
    }
    return {};
}

// Handles messages in two passes. The first takes those that change a parameter, the second takes
// Enable, Disable and the rest. Parameters are stored in the dialog even while the generator is
// off, and go out with the next Enable.
NormalModeUpdate signal_generator(DeviceEntry& entry, DeviceModal::SignalGenerator& open,
                                  const SignalGeneratorMessage& m) {
    using M = SignalGeneratorMessage;
    using dsp_device::capability::SignalGeneratorAction;
    SignalGeneratorModal& g = open.generator;
    // When the generator cannot be driven, closing is the one message that still has an effect, so
    // no command leaves from here.
    if (!g.drivable) {
        if (std::holds_alternative<M::Close>(m.value)) {
            entry.normal.modal.reset();
        }
        return {};
    }
    bool choice = true;
    std::visit(Overloaded{[&](const M::Waveform& w) {
                              g.waveform = w.index;
                              // Choosing any waveform but index 0 sets the amplitude to full scale
                              // and drops an earlier choice. Index 0 keeps the amplitude as it
                              // was.
                              if (w.index != 0) {
                                  g.amplitude = siggen_full_scale;
                              }
                          },
                          [&](const M::Rate& r) { g.rate = r.index; },
                          [&](const M::FrequencyMode& f) { g.frequency_mode = f.index; },
                          [&](const M::FftLength& f) { g.fft_length = f.index; },
                          [&](const M::Amplitude& a) { g.amplitude = a.level; },
                          [&](const M::Channels& c) { g.channels = c.index; },
                          [&](const auto&) { choice = false; }},
               m.value);
    if (choice) {
        // A parameter change goes out at once only if the device has reported its state and that
        // state is enabled. Without a report it is treated as off, and the new value just waits in
        // the dialog.
        if (g.state && g.state->enabled) {
            return apply_generator(entry, g);
        }
        return {};
    }
    return std::visit(Overloaded{[&](const M::Enable&) { return apply_generator(entry, g); },
                                 [&](const M::Disable&) {
                                     // Stop is sent directly rather than through apply_generator,
                                     // so Disable works whatever the run flag is.
                                     return siggen_command(
                                         entry,
                                         SignalGeneratorAction{SignalGeneratorAction::Stop{}});
                                 },
                                 [&](const auto&) {
                                     // Parameter messages have returned before this visit, so the
                                     // catch-all sees only what is left, such as Close.
                                     entry.normal.modal.reset();
                                     return NormalModeUpdate{};
                                 }},
                      m.value);
}

// Writes the slot after the user accepted the unstable filters. It builds the profile and sends it
// itself instead of calling persist_profile. The slot comes by value, so it outlives the dialog
// closed on the first line.
NormalModeUpdate save_anyway(DeviceEntry& entry, ProfileId slot) {
    entry.normal.modal.reset();
    const auto* editor = detail::editor_of(entry, slot);
    if (editor == nullptr) {
        return {};
    }
    const auto* unit = std::get_if<dsp_device::session::UnitDescription>(&entry.unit);
    // Only a physical unit has a firmware version to pass on; for a demo entry the profile is
    // built without one.
    auto profile = screen::editor::profile_from_editor(
        *editor, entry.model(), unit != nullptr ? std::optional(unit->firmware) : std::nullopt);
    // A profile that fails validation is not written. The same error text goes to the log and to a
    // toast, as the dialog is already gone.
    if (!profile) {
        log::warn(log_target, "Failed to persist profile due to a validation error",
                  {{"error", persist_error_text(profile.error())}});
        return detail::toast(persist_error_text(profile.error()));
    }
    return send_profile_write(entry, slot, std::move(*profile));
}

// Pending text has to be committed before persist_profile runs, otherwise the save would leave out
// what the user has typed but not applied. Without a loaded editor the commit is skipped and the
// save is still requested.
NormalModeUpdate apply_and_save(DeviceEntry& entry, ProfileId slot) {
    entry.normal.modal.reset();
    if (auto* editor = detail::editor_of(entry, slot)) {
        screen::editor::commit_text_edits(editor->inputs);
        screen::editor::commit_text_edits(editor->outputs);
    }
    return persist_profile(entry, slot);
}

// Acts only on matching pairs of button and notice kind. A retry of the upgrade, a retry of the
// finishing step and a cancel each accept certain kinds, and any other pair returns an empty
// update and leaves the dialog as it is.
NormalModeUpdate firmware_notice(DeviceEntry& entry, const ResetRequired& notice,
                                 FirmwareProgressMessage m) {
    using Kind = ResetRequired::Kind;
    NormalMode& state = entry.normal;
    const Kind kind = notice.kind;
    if (m == FirmwareProgressMessage::RetryUpgrade &&
        (kind == Kind::UpgradeFailed || kind == Kind::UpgradeInterrupted ||
         kind == Kind::UpgradeNeeded)) {
        // Only this model has a version to retry with. The others get a toast, and the notice
        // stays open behind it.
        if (entry.model() == DeviceModel::Ostrel) {
            log::info(log_target, "Retrying an interrupted firmware upgrade",
                      {{"device", device_field(entry)}, log::Field::display("to_version", "1.10")});
            // Major 1, minor 10. The parts are separate integers, so this is a later version than
            // 1.9.
            return start_firmware_upgrade(entry, dsp_protocol::FwVersion{1, 10},
                                          firmware_images(state));
        }
        log::error(log_target, "No bundled firmware to retry an interrupted upgrade with",
                   {{"device", device_field(entry)},
                    log::Field::display("model", dsp_protocol::to_string(entry.model()))});
        return detail::toast(
            "Error: this version of Quorvane carries no firmware for this device. Keep it "
            "powered and update Quorvane.");
    }
    // An interrupted rebase can be retried only if its notice carries the flag, which
    // reset_required_notice sets when a rebase image is available. A failed finish needs no flag,
    // and the image is looked up again below in both cases.
    if (m == FirmwareProgressMessage::RetryFinish &&
        ((kind == Kind::RebaseInterrupted && notice.flag) || kind == Kind::FinishFailed)) {
        log::info(log_target, "Retrying the step that finishes the firmware upgrade",
                  {{"device", device_field(entry)}});
        // The first image is preferred, and the second is used only when the first is missing.
        auto image = state.rebase_images[0] ? state.rebase_images[0] : state.rebase_images[1];
        if (!image) {
            log::warn(log_target, "Rebase requested with no rebase image resolved",
                      {{"device", device_field(entry)}});
            // With no image there is nothing to retry, so the notice closes and no command is
            // sent.
            state.modal.reset();
            return {};
        }
        const auto* unit = std::get_if<dsp_device::session::UnitDescription>(&entry.unit);
        log::info(log_target, "Finishing the firmware upgrade: rewriting the factory image",
                  {{"device", device_field(entry)},
                   log::Field::display("firmware_version",
                                       unit != nullptr ? fmt::format("{}.{}", unit->firmware.major,
                                                                     unit->firmware.minor)
                                                       : std::string("unknown")),
                   log::Field::display("first_user_sector",
                                       fmt::format("{:#x}", image->first_user_sector)),
                   {"len", image->len}});
        // The progress state and the dialog that shows it are set up before the command is
        // requested. The bar starts empty, with no phase and no outcome yet.
        state.progress = DeviceProgress{DeviceProgress::Kind::FactoryRebase,
                                        PhaseBar{.outcome = std::nullopt,
                                                 .last_phase = std::nullopt,
                                                 .fraction = 0.0F,
                                                 .single_span = true,
                                                 .split = state.rebase_split}};
        detail::open_modal(state, DeviceModal::FirmwareUpgrade{});
        // The image is moved into the command, so its fields have to be logged before this line.
        return request_command(entry, Command{Command::RebaseFactory{std::move(*image)}});
    }
    // Cancel closes the notice only after a failed finish. For the other kinds it does nothing
    // here, so the notice stays on screen.
    if (m == FirmwareProgressMessage::Cancel && kind == Kind::FinishFailed) {
        log::info(log_target,
                  "The step that finishes the firmware upgrade was left for now; it runs again on "
                  "the next connect",
                  {{"device", device_field(entry)}});
        state.modal.reset();
    }
    return {};
}

}  // namespace

// Replaces the source for all devices. Passing an empty one makes later imports stop with a logged
// warning.
void set_profile_import_source(ProfileImportSource source) {
    import_source() = std::move(source);
}

namespace {
// Holds the one shared set of file dialogs and is null until set_filter_file_dialogs has been
// called.
std::shared_ptr<file_ops::FileDialogs>& dialogs_slot() {
    static std::shared_ptr<file_ops::FileDialogs> dialogs;
    return dialogs;
}
}  // namespace

void set_filter_file_dialogs(std::shared_ptr<file_ops::FileDialogs> dialogs) {
    dialogs_slot() = std::move(dialogs);
}

// Returns a reference to the shared slot itself, so a kept reference sees later replacements. A
// caller that needs the current object to stay alive should copy the pointer.
const std::shared_ptr<file_ops::FileDialogs>& filter_file_dialogs() {
    return dialogs_slot();
}

// Opens the notes dialog on a copy of the shown text, so the stored notes stay as they are until
// save_notes commits the edit. The output flag chooses between the profile's own notes and those
// of one output.
void open_notes_editor(DeviceEntry& entry, ProfileId slot, bool output, std::size_t output_index) {
    // Each opening takes the next number, starting at 1, so two openings of the same notes can be
    // told apart.
    static std::atomic<std::uint64_t> next_instance{1};
    const auto& notes = screen::editor::shown_notes(entry.notes.at(detail::slot_position(slot)));
    std::string text;
    if (!output) {
        // An output index past the end of the list is not an error; the editor then opens with
        // empty text.
        text = notes.notes;
    } else if (output_index < notes.output_notes.size()) {
        text = notes.output_notes[output_index];
    }
    auto content = std::make_shared<ui::widget::text_editor::Content>(text);
    // Places the cursor behind the last character. For the two lines "ab" and "cde", last is 1 and
    // the column is 3. The content must report at least one line, since zero would wrap around in
    // this unsigned subtraction.
    const std::size_t last = content->line_count() - 1;
    content->move_to(
        ui::widget::text_editor::Cursor{{last, content->line(last).size()}, std::nullopt});
    // The index is stored counting from 0, but the title counts from 1: index 0 is shown as
    // "Output 1 Notes".
    detail::open_modal(
        entry.normal,
        DeviceModal::ProfileNotes{
            .target = output ? NotesTarget::Output : NotesTarget::Profile,
            .output_index = output_index,
            .title = output ? fmt::format("Output {} Notes", output_index + 1)
                            : fmt::format("Profile {} Notes", dsp_protocol::slot_number(slot)),
            .content = std::move(content),
            .instance = next_instance.fetch_add(1),
            .edited = false,
            .slot = slot});
}

// Puts the last confirmed value back into the mirror, undoing what the screen showed ahead of the
// device. It sends nothing and touches only the named setting, so other changes still under way
// keep their values.
void revert_setting(NormalMode& state, SettingKind kind) {
    using K = SettingKind;
    const GlobalSettings& c = state.confirmed_settings;
    SettingsMirror& s = state.settings;
    switch (kind) {
        case K::DisplayBrightness:
            s.display_brightness = c.display_brightness;
            break;
        case K::DisplayTimeout:
            s.display_timeout = c.display_timeout;
            break;
        case K::TargetFsVoltage:
            s.target_fs_voltage = c.target_fs_voltage;
            break;
        case K::VolumeMode:
            s.volume_mode = c.volume_mode;
            break;
        // Master volume brings back the mute state along with the level, while the Mute case below
        // restores mute alone.
        case K::MasterVolume:
            s.muted = c.mute;
            s.master_volume = c.master_volume;
            break;
        case K::ActiveProfile:
            s.active_profile = c.active_profile;
            break;
        case K::AudioSource:
            s.audio_source = c.audio_source;
            break;
        case K::Mute:
            s.muted = c.mute;
            break;
        case K::OverviewMode:
            // The confirmed overview mode is held beside the confirmed settings rather than inside
            // them.
            s.overview_mode = state.confirmed_overview_mode;
            break;
    }
}

namespace detail {

namespace {

// Lets a handler open a dialog and return an empty update in a single expression.
template <class M>
NormalModeUpdate opened(NormalMode& state, M modal) {
    open_modal(state, std::move(modal));
    return {};
}

NormalModeUpdate import_profile(DeviceEntry& entry, ProfileId slot, bool& file_dialog_open) {
    // One file dialog at a time: a second request is dropped while the flag is set.
    if (file_dialog_open) {
        return {};
    }
    if (!import_source()) {
        log::warn(log_target, "No file dialog is available to import a profile with",
                  {{"device", device_field(entry)}});
        return {};
    }
    // Set only once a source is known to exist, so a failed attempt does not block the next one.
    // This function does not clear the flag; whoever handles the end of the dialog has to, or
    // later imports are ignored.
    file_dialog_open = true;
    return {std::nullopt, import_source()(id_of(entry), slot)};
}

NormalModeUpdate open_profile_notes(DeviceEntry& entry, ProfileId slot) {
    open_notes_editor(entry, slot, false, 0);
    return {};
}

// Takes the presence of the slots once, at opening. The dialog keeps this snapshot and uses it
// again when a new source forces another target.
NormalModeUpdate open_copy_profile(DeviceEntry& entry, ProfileId slot) {
    const auto present = present_slots(entry);
    const std::uint8_t source = dsp_protocol::slot_number(slot);
    return opened(entry.normal,
                  DeviceModal::CopyProfile{present, source, default_copy_target(source, present)});
}

NormalModeUpdate undo_slot_changes(DeviceEntry& entry, ProfileId slot) {
    screen::editor::discard_slot_changes(entry.slots, entry.notes, slot);
    return {};
}

// Unlike undoing changes, a reset is also reported upward as an action that names the slot.
NormalModeUpdate reset_slot(DeviceEntry& entry, ProfileId slot) {
    screen::editor::reset_slot_to_blank(entry.slots, entry.notes, slot, is_demo(entry),
                                        entry.model());
    return act(NormalModeAction::SlotReset{slot});
}

NormalModeUpdate open_signal_generator(DeviceEntry& entry) {
    NormalMode& state = entry.normal;
    SignalGeneratorModal generator;
    const auto* unit = std::get_if<dsp_device::session::UnitDescription>(&entry.unit);
    // A demo entry has no capabilities to read and gets false.
    generator.wide_payload = unit != nullptr && unit->capabilities.siggen_extended;
    generator.drivable = state.siggen_drivable;
    open_modal(state, DeviceModal::SignalGenerator{generator});
    // The dialog opens in either case. The query for the current state is sent only when the
    // generator can be driven, the same flag that makes signal_generator ignore everything but
    // Close.
    if (!generator.drivable) {
        return {};
    }
    using dsp_device::capability::SignalGeneratorAction;
    return siggen_command(entry, SignalGeneratorAction{SignalGeneratorAction::Query{}});
}

}  // namespace

// Routes the menu row's messages. Some open a dialog or change a slot here, and others are passed
// up as an action. SaveIgnoringUnapplied goes straight to persist_profile, without the commit of
// typed text that apply_and_save does first.
NormalModeUpdate screen_message(DeviceEntry& entry, ScreenMessage message, bool& file_dialog_open) {
    using S = ScreenMessage;
    NormalMode& state = entry.normal;
    return std::visit(
        Overloaded{
            [&](S::AppMenu& m) { return act(NormalModeAction::Menu{m.action}); },
            [&](S::ImportProfile& m) { return import_profile(entry, m.slot, file_dialog_open); },
            [&](S::ExportProfile& m) { return act(NormalModeAction::ExportProfile{m.slot}); },
            [&](S::OpenProfileNotes& m) { return open_profile_notes(entry, m.slot); },
            [&](S::OpenCopyProfile& m) { return open_copy_profile(entry, m.slot); },
            [&](S::SaveIgnoringUnapplied& m) { return persist_profile(entry, m.slot); },
            [&](S::UndoSlotChanges& m) { return undo_slot_changes(entry, m.slot); },
            [&](S::ResetSlot& m) { return reset_slot(entry, m.slot); },
            [&](S::OpenDeviceSettings&) {
                // The pending volume mode starts from the current one, so pressing Apply without a
                // selection sends the mode already shown.
                return opened(state, DeviceModal::DeviceSettings{state.settings.volume_mode});
            },
            [&](S::OpenFirmware&) { return opened(state, DeviceModal::FirmwareChoice{}); },
            [&](S::OpenTelemetry&) { return act(NormalModeAction::OpenTelemetry{}); },
            [&](S::OpenSignalGenerator&) { return open_signal_generator(entry); }},
        message.value);
}

namespace {

// A message for the open dialog of kind `Modal`; nothing when another dialog is open.
template <class Modal, class Message>
NormalModeUpdate to_open_dialog(DeviceEntry& entry, const Message& message,
                                NormalModeUpdate (*handler)(DeviceEntry&, Modal&, const Message&)) {
    // A message can arrive after its dialog was closed or replaced, and it is then dropped. The
    // dialog type is deduced from the handler's second parameter, so callers need not name it.
    auto* open = open_as<Modal>(entry.normal);
    return open != nullptr ? handler(entry, *open, message) : NormalModeUpdate{};
}

// Closes the open dialog when it is of kind `Modal`.
template <class Modal>
NormalModeUpdate close_if_open(NormalMode& state) {
    if (open_as<Modal>(state) != nullptr) {
        state.modal.reset();
    }
    return {};
}

NormalModeUpdate edit_notes(NormalMode& state, const DeviceModalMessage::NotesEdit& m) {
    auto* open = open_as<DeviceModal::ProfileNotes>(state);
    // The view may still hold the content; only a sole holder is changed.
    if (open == nullptr || !open->content || open->content.use_count() != 1) {
        return {};
    }
    open->content->perform(m.action);
    // Moving the cursor or selecting text also arrives as an action but does not mark the notes as
    // edited.
    if (ui::widget::text_editor::is_edit(m.action)) {
        open->edited = true;
    }
    return {};
}

NormalModeUpdate save_notes(DeviceEntry& entry) {
    NormalMode& state = entry.normal;
    auto* open = open_as<DeviceModal::ProfileNotes>(state);
    if (open == nullptr) {
        return {};
    }
    // Reads the slot, target and text out of the dialog, so it has to run before the reset. A
    // dialog without content commits an empty text.
    screen::editor::commit_notes_text(
        entry.notes, entry.model(), open->slot,
        open->target == NotesTarget::Output ? NotesKind::Output : NotesKind::Profile,
        open->output_index, open->content ? open->content->text() : std::string());
    state.modal.reset();
    return {};
}

NormalModeUpdate firmware_choice(DeviceEntry& entry, const DeviceModalMessage::FirmwareChoice& m) {
    NormalMode& state = entry.normal;
    if (open_as<DeviceModal::FirmwareChoice>(state) == nullptr) {
        return {};
    }
    // This pointer leads into the message, not into the dialog, so the version can still be read
    // while open_modal replaces the dialog.
    if (const auto* choose = std::get_if<FirmwareChoiceMessage::Choose>(&m.message.value)) {
        const auto* unit = std::get_if<dsp_device::session::UnitDescription>(&entry.unit);
        const bool restarts = unit != nullptr && unit->capabilities.restarts_after_upgrade;
        // The first value is true when the unit does not restart by itself after an upgrade, and
        // also for a demo entry, which has no capabilities.
        open_modal(state, DeviceModal::UpgradeFirmware{!restarts, choose->version});
    } else {
        state.modal.reset();
    }
    return {};
}

// A yes-or-no dialog about one slot: no closes it, yes runs `proceed` on its slot.
template <class Modal>
NormalModeUpdate slot_answer(DeviceEntry& entry, bool yes,
                             NormalModeUpdate (*proceed)(DeviceEntry&, ProfileId)) {
    auto* open = open_as<Modal>(entry.normal);
    if (open == nullptr) {
        return {};
    }
    if (!yes) {
        entry.normal.modal.reset();
        return {};
    }
    // The slot is passed by value because both handlers used with this begin by closing the dialog
    // that holds it.
    return proceed(entry, open->slot);
}

NormalModeUpdate upgrade_firmware_answer(DeviceEntry& entry,
                                         const DeviceModalMessage::UpgradeFirmware& m) {
    NormalMode& state = entry.normal;
    auto* open = open_as<DeviceModal::UpgradeFirmware>(state);
    if (open == nullptr) {
        return {};
    }
    if (m.upgrade) {
        return start_firmware_upgrade(entry, open->target_version, firmware_images(state));
    }
    // A refusal leads back to the choice of version instead of closing the dialog altogether.
    open_modal(state, DeviceModal::FirmwareChoice{});
    return {};
}

NormalModeUpdate firmware_progress(DeviceEntry& entry, DeviceModalMessage::FirmwareProgress& m) {
    auto* open = open_as<DeviceModal::FirmwareProgress>(entry.normal);
    if (open == nullptr) {
        return {};
    }
    // Copied because firmware_notice may close or replace the dialog while it still works with the
    // notice.
    const ResetRequired notice = open->notice;
    return firmware_notice(entry, notice, m.message);
}

}  // namespace

// Routes the messages of the dialogs. Having some dialog open is not enough: the handlers also
// check that the open one is of the kind the message belongs to, so a late message cannot act on a
// different dialog.
NormalModeUpdate modal_message(DeviceEntry& entry, DeviceModalMessage message) {
    using D = DeviceModalMessage;
    NormalMode& state = entry.normal;
    if (!state.modal) {
        return {};
    }
    return std::visit(
        Overloaded{
            [&](D::NotesEdit& m) { return edit_notes(state, m); },
            [&](D::NotesSave&) { return save_notes(entry); },
            [&](D::NotesCancel&) { return close_if_open<DeviceModal::ProfileNotes>(state); },
            [&](D::DeviceSettings& m) { return to_open_dialog(entry, m.message, device_settings); },
            [&](D::FirmwareChoice& m) { return firmware_choice(entry, m); },
            [&](D::CopyProfile& m) { return to_open_dialog(entry, m.message, copy_profile); },
            [&](D::SignalGenerator& m) {
                return to_open_dialog(entry, m.message, signal_generator);
            },
            [&](D::UnstableFilters& m) {
                // The dialog type has to be written out here, since none of slot_answer's
                // parameters mention it.
                return slot_answer<DeviceModal::UnstableFilters>(entry, m.save_anyway, save_anyway);
            },
            [&](D::UnappliedChanges& m) {
                return slot_answer<DeviceModal::UnappliedChanges>(entry, m.apply_and_save,
                                                                  apply_and_save);
            },
            [&](D::UpgradeFirmware& m) { return upgrade_firmware_answer(entry, m); },
            [&](D::ProfileTooLargeDismiss&) {
                // Dismissing closes the notice and nothing else; the slot's edits are left as they
                // are.
                return close_if_open<DeviceModal::ProfileTooLarge>(state);
            },
            [&](D::FirmwareProgress& m) { return firmware_progress(entry, m); }},
        message.value);
}

}  // namespace detail
}  // namespace quorvane::screen::normal_mode
