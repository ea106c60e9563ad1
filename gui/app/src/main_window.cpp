/*
 * Builds what each window shows from the application state. AppState::view picks a view by window
 * id; the main window is put together from a content area and a bottom bar, then a dialog layer
 * while a modal is set, then the toasts. Nothing here changes the state: a press or a screen event
 * comes back as a Message. Messages from an embedded screen are wrapped with the id or serial
 * number of the unit on show, so they still name that unit if the selection changes before they
 * are handled.
 */
#include <algorithm>

#include <gui_widget/overlay_button.hpp>
#include <gui_widget/toast.hpp>
#include <quorvane/app/app_modal_view.hpp>
#include <quorvane/app/app_state.hpp>
#include <quorvane/app/device_selector_view.hpp>
#include <quorvane/app/filter_editor_window.hpp>
#include <quorvane/app/main_window.hpp>
#include <quorvane/app/screen_inputs.hpp>
#include <quorvane/app/telemetry_window.hpp>
#include <quorvane/app/toast_stack.hpp>
#include <quorvane/app/unit_header.hpp>
#include <quorvane/base/shared_menus.hpp>
#include <quorvane/base/styles.hpp>
#include <quorvane/screen/normal_mode/view.hpp>
#include <quorvane/screen/recovery_mode/view.hpp>
#include <quorvane/screen/telemetry/baseline.hpp>
#include <quorvane/widgets/cover.hpp>
#include <ui/widget/button.hpp>
#include <ui/widget/container.hpp>
#include <ui/widget/flex.hpp>
#include <ui/widget/mouse_area.hpp>
#include <ui/widget/rule.hpp>
#include <ui/widget/space.hpp>
#include <ui/widget/text.hpp>

#include "window_parts.hpp"

namespace quorvane {

namespace {

using namespace ui::widget;
using gui_widget::MenuItem;
using gui_widget::MenuRoot;
using gui_widget::MenuSeparator;
using ui::Length;
using ui::Padding;

}  // namespace

// Panel handed to the "New..." overlay button in first_start_prompt. Its one entry sends a
// CreateDemo menu message that carries the model, so a further model needs an entry of its own
// here.
ui::Element demo_model_menu() {
    return container(
               column(elements(
                   container(text("Select Model")
                                 .size(16)
                                 .font(semibold())
                                 .width(Length::fill())
                                 .style(styles::muted_text_style))
                       .padding(Padding{6, 0, 6, 0}),
                   column(elements(button(text("Ostrel"))
                                       .width(Length::fill())
                                       .padding(Padding{5, 10, 5, 10})
                                       .style(styles::menu_item_button_style)
                                       .on_press(Message{Message::Menu{
                                           Message::Menu::CreateDemo{DeviceModel::Ostrel}}}))))))
        .id(Id("demo-device-menu"))
        .width(Length::fixed(150))
        .style(gui_widget::overlay_panel_style);
}

namespace {

// Adapts the ordinary demo button style to the overlay button. Open is mapped to Pressed, so the
// button keeps its pressed look while its menu is open; a status that is neither Open nor Hovered
// is drawn as Active.
gui_widget::OverlayButtonStyleFn demo_button_overlay_style() {
    return [](const ui::Theme& theme, gui_widget::OverlayButtonStatus status) {
        const Status s = status == gui_widget::OverlayButtonStatus::Open      ? Status::Pressed
                         : status == gui_widget::OverlayButtonStatus::Hovered ? Status::Hovered
                                                                              : Status::Active;
        const ButtonStyle b = styles::demo_button_style(theme, s);
        return gui_widget::OverlayButtonStyle{b.background, b.text_color, b.border};
    };
}

// The overlay button takes the menu panel as its second argument and is given it to show on the
// right. The button and the card are built as locals first and then moved into their parents, so
// neither may be used after that.
ui::Element first_start_prompt() {
    ui::Element demo_button = gui_widget::OverlayButton("New...", demo_model_menu())
                                  .padding(Padding{5, 10, 5, 10})
                                  .spacing(10)
                                  .gap(8)
                                  .chevron(true)
                                  .side(gui_widget::OverlaySide::Right)
                                  .align(gui_widget::OverlayAlign::Start)
                                  .id(Id("demo-device-button"))
                                  .style(demo_button_overlay_style())
                                  .reset_key(0)
                                  .close_on_select(false);
    ui::Element card =
        container(
            column(
                elements(
                    container(text("Get started by plugging in your Vellquist DSP").size(24))
                        .padding(Padding{5, 0, 5, 0}),
                    text("\u2014 or \u2014").size(18),
                    row(elements(text("Try out a demo device:").size(24), std::move(demo_button)))
                        .spacing(12)
                        .align_items(ui::Alignment::Center)))
                .spacing(48)
                .align_items(ui::Alignment::Center))
            .padding(32)
            .style(styles::start_card_style);
    return container(std::move(card)).center(Length::fill());
}

// Everything but the bottom bar.
ui::Element main_content(const AppState& state) {
    // A selection is looked up among the normal units first and then, by serial number, among the
    // recovery units. The start page is reached only with no selection at all.
    if (state.selected_device) {
        if (const DeviceEntry* entry =
                device_entry(state.devices.normal_units, *state.selected_device)) {
            // Copied so that the lambda owns the id: the message is made later, when the selection
            // in the state may be another one or empty.
            const DeviceId id = *state.selected_device;
            return screen::normal_mode::normal_mode_view(*entry, normal_mode_settings(state))
                .map<screen::normal_mode::NormalModeMessage>(
                    [id](screen::normal_mode::NormalModeMessage m) {
                        return Message{Message::Device{
                            DeviceMessage{DeviceMessage::Normal{id, std::move(m)}}}};
                    });
        }
        // The recovery units are keyed by serial number, so an id of another kind, such as that of
        // a demo, skips this lookup.
        const auto* physical = std::get_if<DeviceId::Physical>(&state.selected_device->value);
        if (physical != nullptr) {
            const auto it = state.devices.recovery_units.find(physical->serial_number);
            if (it != state.devices.recovery_units.end()) {
                // Held by value in the lambda for the same reason as the id above; the recovery
                // screen's messages name their unit by serial number instead of by DeviceId.
                const dsp_protocol::SerialNumber serial = physical->serial_number;
                return screen::recovery_mode::recovery_mode_view(
                           it->second,
                           {state.config.window.scale_factor, state.config.app.show_notes})
                    .map<screen::recovery_mode::RecoveryMessage>(
                        [serial](screen::recovery_mode::RecoveryMessage m) {
                            return Message{Message::Device{
                                DeviceMessage{DeviceMessage::Recovery{serial, std::move(m)}}}};
                        });
            }
        }
        // The selected unit is in neither map. The filler takes up the free space, so the bottom
        // bar stays at the bottom edge while there is nothing to show.
        return container(Space(Length::shrink(), Length::shrink())).center(Length::fill());
    }
    // With nothing selected, the start page gives way to an empty view while an update is in
    // progress or a unit's return is awaited, so the user is not told to plug in a unit that is
    // just restarting. Once not_reconnected is set, the start page appears again behind the
    // dialog.
    if (state.modal) {
        const auto& v = state.modal->value;
        const bool in_progress = std::holds_alternative<AppModal::UpdateInProgress>(v);
        const auto* awaiting = std::get_if<AppModal::AwaitingReconnect>(&v);
        if (in_progress || (awaiting && !awaiting->not_reconnected)) {
            return container(Space(Length::shrink(), Length::shrink()));
        }
    }
    return start_content(state);
}

// A strip with a fixed height of 50. The device selector is there in every state; the unit header
// joins it only when the selected device is found among the normal units, so a unit in recovery
// mode adds none.
ui::Element bottom_bar(const AppState& state) {
    std::vector<ui::Element> parts =
        elements(row(elements(device_selector_view(state), vertical_rule(1)))
                     .align_items(ui::Alignment::Center));
    if (state.selected_device) {
        if (const DeviceEntry* entry =
                device_entry(state.devices.normal_units, *state.selected_device)) {
            // Captured by value as in main_content. The header's messages get the same Normal
            // wrapper as those of the screen, so both arrive as one kind of device message.
            const DeviceId id = *state.selected_device;
            parts.push_back(
                unit_header::unit_header_view(*entry).map<screen::normal_mode::NormalModeMessage>(
                    [id](screen::normal_mode::NormalModeMessage m) {
                        return Message{Message::Device{
                            DeviceMessage{DeviceMessage::Normal{id, std::move(m)}}}};
                    }));
        }
    }
    return column(elements(horizontal_rule(1),
                           row(std::move(parts)).align_items(ui::Alignment::Center)))
        .height(Length::fixed(50));
}

}  // namespace

// The one theme of the application: AppState::theme returns it for whichever window asks.
ui::Theme app_theme() {
    return ui::Theme::dark();
}

// Turns the shared menu tables into roots whose entries send Message::Menu. Only the View menu is
// given the zoom and the notes setting, so the roots have to be built again when either changes;
// start_content does so on each call.
std::vector<MenuRoot> app_menu_roots(float zoom, bool show_notes) {
    const auto to_message = [](MenuAction action) { return Message{Message::Menu{action}}; };
    const SharedMenuState shared{zoom, show_notes, false};
    std::vector<MenuRoot> roots;
    roots.push_back({"File", menu_entries(shared_file_tail(), to_message)});
    roots.push_back({"View", menu_entries(shared_view_menu(shared), to_message)});
    roots.push_back({"Help", menu_entries(shared_help_menu(), to_message)});
    return roots;
}

// Puts the menu above the prompt, so that File, View and Help can be reached with no device
// selected.
ui::Element start_content(const AppState& state) {
    return column(
        elements(container(gui_widget::Menu(app_menu_roots(state.config.window.scale_factor,
                                                           state.config.app.show_notes)))
                     .padding(Padding{0, 0, 16, 0}),
                 first_start_prompt()));
}

// The order of wrapping is the order of the layers: content and bottom bar first, then the dialog,
// then the toasts around the result. Toasts therefore go on last and are added whether or not a
// dialog is open.
ui::Element main_window_view(const AppState& state) {
    ui::Element window =
        container(container(column(elements(main_content(state), bottom_bar(state)))
                                .width(Length::fill())
                                .height(Length::fill()))
                      .width(Length::fill())
                      .height(Length::fill()));
    // Whichever modal is open, its events are wrapped in Message::Modal, so all dialogs share one
    // route back.
    if (state.modal) {
        window = with_dialog_layer(
            std::move(window),
            app_modal_view(*state.modal, state).map<AppModalMessage>([](AppModalMessage m) {
                return Message{Message::Modal{std::move(m)}};
            }));
    }
    return toast_stack_entries(std::move(window), state.toasts);
}

// The two secondary windows are optional, so their slots are tested before the ids are compared.
// An id that matches no window, such as one whose slot is already empty, gets an empty view and
// not an error.
ui::Element AppState::view(ui::window::Id window) const {
    if (window == main_window) {
        return main_window_view(*this);
    }
    if (filter_editor_window && window == *filter_editor_window) {
        return filter_editor_window_view(*this);
    }
    if (telemetry_window && window == *telemetry_window) {
        return telemetry_window_view(*this);
    }
    return container(Space(Length::shrink(), Length::shrink()));
}

ui::Theme AppState::theme(ui::window::Id window) const {
    (void)window;
    return app_theme();
}

}  // namespace quorvane
