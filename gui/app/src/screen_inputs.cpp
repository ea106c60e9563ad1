/*
 * Draws on the application's state for the normal-mode screen's settings and the filter editor's
 * page. The view functions read the state and pass on pointers into it, while
 * prepare_filter_editor changes the device's entry. Messages from the editor leave here wrapped as
 * device messages, which device_message_routed then takes apart.
 */
#include <quorvane/app/app_state.hpp>
#include <quorvane/app/screen_inputs.hpp>
#include <quorvane/overloaded.hpp>
#include <quorvane/screen/controls/filter_editor_view.hpp>
#include <quorvane/screen/filter_editor/editor_type/editor_type.hpp>

namespace quorvane {

namespace controls = screen::controls;

screen::normal_mode::ScreenSettings normal_mode_settings(const AppState& state) {
    return {.zoom = state.config.window.scale_factor,
            .show_notes = state.config.app.show_notes,
            .overview = &state.overview};
}

ui::Element filter_editor_page(const AppState& state, const DeviceId& device) {
    // Null unless the id is a physical unit's; recovery units are looked up by serial number, so
    // other ids count as not in recovery.
    const auto* physical = std::get_if<DeviceId::Physical>(&device.value);
    const auto it = state.devices.normal_units.find(device);
    const controls::FilterEditorInputs inputs{
        .entry = it == state.devices.normal_units.end() ? nullptr : &it->second,
        .in_recovery =
            physical != nullptr && state.devices.recovery_units.contains(physical->serial_number),
        .editor_type =
            screen::filter_editor::editor_type::editor_type_of(state.devices.filter_editor_kind),
        .side = state.devices.filter_side,
        .channel = state.devices.filter_channel,
        .chart_options = state.config.app.chart_options,
        .chart = state.editor_chart,
    };
    // The device is captured by value because the mapping runs when a message arrives, after this
    // call has returned.
    return controls::filter_editor_view(inputs).map<controls::FilterEditorMessage>(
        [device](controls::FilterEditorMessage m) {
            return std::visit(
                Overloaded{[&](controls::FilterEditorMessage::Normal& normal) {
                               return Message{Message::Device{DeviceMessage{
                                   DeviceMessage::Normal{device, std::move(normal.message)}}}};
                           },
                           [](const controls::FilterEditorMessage::Target& target) {
                               // A target carries no device: kind, side and channel are kept once
                               // for the whole application.
                               return Message{Message::Device{DeviceMessage{
                                   DeviceMessage::FilterEditorTarget{target.kind, target.value}}}};
                           }},
                m.value);
        });
}

void prepare_filter_editor(AppState& state) {
    // The selected device is tested here before it is dereferenced below.
    if (!state.filter_editor_window || !state.selected_device ||
        screen::filter_editor::editor_type::editor_type_of(state.devices.filter_editor_kind) !=
            screen::filter_editor::editor_type::EditorType::Fir) {
        return;
    }
    const auto it = state.devices.normal_units.find(*state.selected_device);
    if (it == state.devices.normal_units.end()) {
        return;
    }
    controls::prepare_fir_editor(it->second, state.devices.filter_side,
                                 state.devices.filter_channel);
}

}  // namespace quorvane
