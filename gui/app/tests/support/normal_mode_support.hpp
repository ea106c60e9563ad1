// Units and their entries for the normal-mode update's tests.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include <dsp_protocol/capability.hpp>
#include <dsp_protocol/types.hpp>
#include <gui_widget/clock.hpp>
#include <quorvane/app/app_state.hpp>
#include <quorvane/screen/editor/profile_editor.hpp>
#include <quorvane/screen/normal_mode/normal_mode.hpp>
#include <quorvane/screen/normal_mode/operations.hpp>

namespace quorvane::screen::normal_mode::test {

using namespace std::chrono_literals;
using dsp_protocol::DeviceModel;
using dsp_protocol::ProfileId;
using dsp_protocol::profile::Profile;

// The capabilities are looked up from model and firmware together, so a test that passes another
// firmware gets a unit with that version's capabilities.
inline dsp_device::session::UnitDescription ostrel_unit(dsp_protocol::FwVersion firmware = {1,
                                                                                            10}) {
    dsp_device::session::UnitDescription unit;
    unit.model = DeviceModel::Ostrel;
    unit.firmware = firmware;
    unit.capabilities = dsp_protocol::capability_row(DeviceModel::Ostrel, firmware);
    // The dereference relies on the literal parsing: sixteen hex digits for the eight bytes of a
    // serial.
    unit.serial_number = *dsp_protocol::parse_serial_number("0123456789ABCDEF");
    return unit;
}

// A physical unit whose four slots hold blank profiles; the unit plays slot 3.
inline DeviceEntry physical_entry(dsp_protocol::FwVersion firmware = {1, 10}) {
    DeviceEntry entry;
    entry.unit = ostrel_unit(firmware);
    for (const ProfileId slot : dsp_protocol::all_profile_ids) {
        screen::editor::replace_slot_editor(
            entry.slots, slot, dsp_protocol::profile::blank_profile(DeviceModel::Ostrel));
    }
    dsp_protocol::GlobalSettings settings;
    settings.master_volume = 60;
    settings.active_profile = ProfileId::Three;
    // The confirmed settings and the mirror on screen start from the same values, so a later
    // difference between them comes from the test's own messages.
    entry.normal.confirmed_settings = settings;
    entry.normal.settings = mirror_from(settings, 0, true);
    return entry;
}

inline DeviceEntry demo_entry(DeviceModel model = DeviceModel::Ostrel) {
    DeviceEntry entry;
    entry.unit = DemoUnit{model};
    for (const ProfileId slot : dsp_protocol::all_profile_ids) {
        // slot_number counts from one and the array from zero, hence the subtraction; at() throws
        // if the two ever disagree. Unlike physical_entry, no settings are filled in.
        entry.slots.at(dsp_protocol::slot_number(slot) - 1U).value =
            screen::editor::SlotState::Loaded{screen::editor::default_editor_state(slot, model)};
    }
    return entry;
}

// The command an update sends, if any.
inline const Command* request_of(const NormalModeUpdate& update) {
    // The returned pointer leads into the update, so the update must be kept in a variable while
    // the command is read. An update without an action, or with one of another kind, gives null.
    if (!update.action) {
        return nullptr;
    }
    const auto* request = std::get_if<NormalModeAction::Request>(&update.action->value);
    return request != nullptr ? &request->command : nullptr;
}

// Two kinds of action carry a toast, and either one counts. The text is copied, so it may outlive
// the update.
inline std::optional<std::string> toast_of(const NormalModeUpdate& update) {
    if (!update.action) {
        return std::nullopt;
    }
    if (const auto* t = std::get_if<NormalModeAction::ShowToast>(&update.action->value)) {
        return t->text;
    }
    if (const auto* t = std::get_if<NormalModeAction::ShowSettingToast>(&update.action->value)) {
        return t->text;
    }
    return std::nullopt;
}

// The clock the update reads, moved by the test.
class TestClock {
  public:
    // The lambda holds the address of this object and reads now_ at each call, so the clock must
    // stay where it was built. Time moves by advance() alone.
    TestClock() : scoped_([this] { return now_; }) {}
    void advance(std::chrono::nanoseconds by) { now_ += by; }
    ui::Instant now() const { return now_; }

  private:
    // Starts an hour past the zero Instant, so a time left at its default differs from now.
    ui::Instant now_ = ui::Instant{} + std::chrono::hours(1);
    gui_widget::ScopedTestClock scoped_;
};

// The screen message a task yields at once, if any.
inline std::optional<NormalModeMessage> first_message(ui::Task task) {
    // The task is taken by value, polled once and dropped, so anything it would yield later is
    // lost.
    auto poll = task.poll(ui::Waker{});
    if (poll.kind != ui::Task::Poll::Kind::Ready || !poll.output) {
        return std::nullopt;
    }
    auto* message = std::get_if<ui::Message>(&*poll.output);
    if (message == nullptr) {
        return std::nullopt;
    }
    const auto* screen = message->get_if<NormalModeMessage>();
    return screen != nullptr ? std::optional(*screen) : std::nullopt;
}

inline NormalModeUpdate send(DeviceEntry& entry, NormalModeMessage message) {
    // The flag is local and starts false, so a change the update makes to it is lost. A test about
    // open file dialogs has to call NormalMode::update itself.
    bool dialog_open = false;
    return NormalMode::update(entry, std::move(message), dialog_open);
}

// The kind travels beside the result, so the update can tell which command was answered.
inline NormalModeMessage reply(CommandResult result, const CommandKind& kind) {
    return {NormalModeMessage::CommandReply{std::move(result), kind}};
}

inline NormalModeMessage rejected(RejectReason reason, const CommandKind& kind) {
    return {NormalModeMessage::CommandRejected{reason, kind}};
}

// The outer layers every slot message needs; the settings, input, output and crossover helpers
// below add their own layer and end here.
inline NormalModeMessage slot_message(ProfileId slot, SlotEditorMessage message) {
    return {NormalModeMessage::ProfileTab{
        ProfileEditorMessage{ProfileEditorMessage::Slot{slot, std::move(message)}}}};
}

inline NormalModeMessage settings_message(ProfileId slot, ProfileSettingsMessage message) {
    return slot_message(slot, SlotEditorMessage{SlotEditorMessage::Settings{std::move(message)}});
}

inline NormalModeMessage input_message(ProfileId slot, std::size_t channel,
                                       InputCommonMessage message) {
    return slot_message(
        slot, SlotEditorMessage{SlotEditorMessage::Input{
                  channel, InputChannelMessage{InputChannelMessage::Common{std::move(message)}}}});
}

inline NormalModeMessage output_message(ProfileId slot, std::size_t channel,
                                        OutputCommonMessage message) {
    return slot_message(
        slot,
        SlotEditorMessage{SlotEditorMessage::Output{
            channel, OutputChannelMessage{OutputChannelMessage::Common{std::move(message)}}}});
}

// Crossover edits are an alternative of their own beside Common, so output_message cannot carry
// them.
inline NormalModeMessage crossover_message(ProfileId slot, std::size_t channel,
                                           CrossoverMessage message) {
    return slot_message(
        slot,
        SlotEditorMessage{SlotEditorMessage::Output{
            channel, OutputChannelMessage{OutputChannelMessage::Crossover{std::move(message)}}}});
}

inline NormalModeMessage modal_message(DeviceModalMessage message) {
    return {NormalModeMessage::Modal{std::move(message)}};
}

// Needs a loaded editor in the slot, as both entry builders here provide; otherwise this
// dereferences null. The reference leads into the entry and ends when the slot's editor is
// replaced.
inline screen::editor::ProfileEditor& editor(DeviceEntry& entry, ProfileId slot) {
    return *screen::editor::loaded_editor(entry.slots, slot);
}

}  // namespace quorvane::screen::normal_mode::test
