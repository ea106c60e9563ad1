// Helpers the parts of the normal-mode update share.
#pragma once

#include <cstddef>
#include <string>
#include <utility>

#include <quorvane/base/logger.hpp>
#include <quorvane/screen/normal_mode/operations.hpp>
#include <quorvane/screens/device_entry.hpp>
#include <ui/message.hpp>
#include <ui/task.hpp>

namespace quorvane::screen::normal_mode::detail {

// Slot numbers count from 1 and positions from 0, so the slot numbered 1 gives 0 and the one
// numbered 4 gives 3. The subtraction is unsigned: a slot number of 0 would wrap to the largest
// size_t instead of going negative.
inline std::size_t slot_position(ProfileId slot) {
    return static_cast<std::size_t>(dsp_protocol::slot_number(slot)) - 1U;
}

// A bare cast with no range check, so the caller has to know that the number belongs to a slot.
inline ProfileId slot_from_number(std::uint8_t number) {
    return static_cast<ProfileId>(number);
}

inline screen::editor::ProfileEditor* editor_of(DeviceEntry& entry, ProfileId slot) {
    return screen::editor::loaded_editor(entry.slots, slot);
}

inline NormalModeUpdate with_action(NormalModeAction::Menu a) {
    return {NormalModeAction{std::move(a)}, {}};
}

// The compiler deduces the action type, so one template serves the alternatives NormalModeAction
// can be built from. The second member of the update stays value-initialised.
template <class A>
NormalModeUpdate act(A action) {
    return {NormalModeAction{std::move(action)}, {}};
}

inline NormalModeUpdate toast(std::string text) {
    return act(NormalModeAction::ShowToast{std::move(text)});
}

// A task that yields one message for this unit's screen at once.
inline ui::Task answer(NormalModeMessage message) {
    return ui::Task::done(ui::Message::make(std::move(message)));
}

// The parts of the update, by the messages they take.
NormalModeUpdate screen_message(DeviceEntry& entry, ScreenMessage message, bool& file_dialog_open);
NormalModeUpdate settings_read(DeviceEntry& entry, const GlobalSettings& settings);
NormalModeUpdate profile_tab(DeviceEntry& entry, ProfileEditorMessage message,
                             bool& file_dialog_open);
NormalModeUpdate modal_message(DeviceEntry& entry, DeviceModalMessage message);
NormalModeUpdate command_reply(DeviceEntry& entry, CommandResult result, const CommandKind& kind);
NormalModeUpdate command_rejected(DeviceEntry& entry, RejectReason reason, const CommandKind& kind);
NormalModeUpdate upgrade_phase(DeviceEntry& entry, const FirmwarePhase& phase);
NormalModeUpdate tick(DeviceEntry& entry);
NormalModeUpdate retry_rebase(DeviceEntry& entry);
NormalModeUpdate import_finished(DeviceEntry& entry, NormalModeMessage::ImportFinished message,
                                 bool& file_dialog_open);
NormalModeUpdate profile_loaded(DeviceEntry& entry,
                                const NormalModeMessage::ProfileLoaded& message);
NormalModeUpdate profile_read_failed(DeviceEntry& entry,
                                     const NormalModeMessage::ProfileReadFailed& message);

// A dialog replacing whatever is open.
template <class M>
void open_modal(NormalMode& state, M modal) {
    // The assignment drops the former dialog together with its state. A pointer obtained earlier
    // from open_as must not be used after this.
    state.modal = DeviceModal{std::move(modal)};
}

// Null means either that no dialog is open or that the open one is of another kind, so one check
// covers both. The pointer refers into state.modal and is good only while that dialog stays in
// place.
template <class M>
M* open_as(NormalMode& state) {
    return state.modal ? std::get_if<M>(&state.modal->value) : nullptr;
}

}  // namespace quorvane::screen::normal_mode::detail
