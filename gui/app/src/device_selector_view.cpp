/*
 * Draws the selector button and the menu it opens, and gathers the unit list behind both.
 * device_ids merges normal-mode, recovery and demo units into one ordered list, and the labels are
 * computed from that list and matched to it by index. Nothing is changed while drawing: rows and
 * buttons carry DeviceSelector messages, and the application acts on them.
 */
#include <limits>

#include <gui_widget/overlay_button.hpp>
#include <quorvane/app/device_selector.hpp>
#include <quorvane/app/device_selector_view.hpp>
#include <quorvane/base/styles.hpp>
#include <ui/widget/button.hpp>
#include <ui/widget/container.hpp>
#include <ui/widget/flex.hpp>
#include <ui/widget/rule.hpp>
#include <ui/widget/space.hpp>
#include <ui/widget/text.hpp>

namespace quorvane {

namespace {

using namespace ui::widget;
using ui::Length;
using ui::Padding;

ui::Font semibold() {
    return ui::Font::with_name("Open Sans").with_weight(ui::font::Weight::Semibold);
}

bool is_demo(const DeviceId& id) {
    return std::holds_alternative<DeviceId::Demo>(id.value);
}

// A demo unit exists exactly as long as its entry, so the map is the only place to ask.
bool has_demo(const AppState& state, DeviceModel model) {
    return state.devices.normal_units.contains(DeviceId{DeviceId::Demo{model}});
}

Message selector(DeviceSelectorMessage message) {
    return Message{Message::DeviceSelector{message}};
}

ui::Element section_header(std::string title) {
    return column(
        elements(container(text(std::move(title)).size(18).font(semibold()).width(Length::fill()))
                     .padding(Padding{6, 0, 6, 0}),
                 horizontal_rule(1)));
}

ui::Element small_button(std::string label, Message message) {
    return button(text(std::move(label)).size(12))
        .padding(Padding{2, 6, 2, 6})
        .style(styles::small_button_style)
        .on_press(std::move(message));
}

// The green dot that marks the selected unit.
ui::Element selected_dot() {
    // The largest float as corner radius rounds the 12 by 12 box completely, which makes it a
    // circle.
    return container(Space(Length::fixed(12), Length::fixed(12))).style([](const ui::Theme&) {
        return ContainerStyle{std::nullopt,
                              ui::Background{ui::Color::rgb8(49, 158, 112)},
                              ui::Border{ui::Color::transparent, 0.0f,
                                         ui::Radius::all(std::numeric_limits<float>::max())},
                              {}};
    });
}

// The whole row is a button that selects the unit, and a demo row holds a second button that
// closes it. The rule argument adds a line underneath, which the last row of the menu goes
// without.
ui::Element device_row(const DeviceId& id, const std::string& label, bool selected, bool rule) {
    std::vector<ui::Element> parts = elements(text(label).size(16));
    if (selected) {
        parts.emplace_back(selected_dot());
    }
    // The stretching space pushes what follows, the Close button, to the right edge.
    parts.emplace_back(horizontal_space());
    if (const auto* demo = std::get_if<DeviceId::Demo>(&id.value)) {
        parts.emplace_back(
            small_button("Close", selector({DeviceSelectorMessage::CloseDemo{demo->model}})));
    }
    ui::Element entry = button(row(std::move(parts)).spacing(12).align_items(ui::Alignment::Center))
                            .width(Length::fill())
                            .padding(Padding{10, 20, 10, 20})
                            .style(styles::menu_item_button_style)
                            .on_press(selector({DeviceSelectorMessage::Select{id}}));
    if (!rule) {
        return entry;
    }
    return column(elements(std::move(entry), horizontal_rule(1)));
}

// A model's row while it has no demo unit: its label and the button that creates one.
ui::Element new_demo_row(DeviceModel model, bool rule) {
    // A plain row and not a button, since there is no unit to select until New has created one.
    // The padding and text size equal those of device_row, so the label keeps its place when the
    // demo unit appears.
    ui::Element line =
        row(elements(text(model == DeviceModel::Ostrel ? "Demo Ostrel" : "Demo Pellow").size(16),
                     horizontal_space(),
                     small_button("New", selector({DeviceSelectorMessage::NewDemo{model}}))))
            .width(Length::fill())
            .padding(Padding{10, 20, 10, 20})
            .align_items(ui::Alignment::Center);
    if (!rule) {
        return line;
    }
    return column(elements(std::move(line), horizontal_rule(1)));
}

// The overlay button speaks in its own statuses; the selector's look is a button style.
gui_widget::OverlayButtonStyleFn as_overlay_style(ButtonStyleFn style) {
    // An open menu takes the pressed look, a hovered button the hovered look, and any other status
    // the active look. The style function is moved into the returned closure, so the closure
    // doesn't depend on this call's argument. Only background, text colour and border are carried
    // over.
    return
        [style = std::move(style)](const ui::Theme& theme, gui_widget::OverlayButtonStatus status) {
            const Status s = status == gui_widget::OverlayButtonStatus::Open      ? Status::Pressed
                             : status == gui_widget::OverlayButtonStatus::Hovered ? Status::Hovered
                                                                                  : Status::Active;
            const ButtonStyle b = style(theme, s);
            return gui_widget::OverlayButtonStyle{b.background, b.text_color, b.border};
        };
}

}  // namespace

// Recovery units sit in a map of their own, keyed by serial number, so their ids are rebuilt from
// model and serial. Demo ids are skipped in the first loop and come back through the two flags,
// which places them after the physical units.
std::vector<DeviceId> device_ids(const AppState& state) {
    std::vector<DeviceId> physical;
    for (const auto& [id, entry] : state.devices.normal_units) {
        if (!is_demo(id)) {
            physical.push_back(id);
        }
    }
    for (const auto& [serial, unit] : state.devices.recovery_units) {
        physical.push_back(DeviceId{DeviceId::Physical{unit.model, serial}});
    }
    return device_selector::order_device_ids(std::move(physical),
                                             has_demo(state, DeviceModel::Ostrel),
                                             has_demo(state, DeviceModel::Pellow));
}

// Null for an unknown id. The pointer leads into the map itself, so it must not be kept past the
// removal of that entry.
const DeviceEntry* device_entry(const DeviceMap& devices, const DeviceId& id) {
    const auto it = devices.find(id);
    return it == devices.end() ? nullptr : &it->second;
}

// The same lookup for callers that change the entry; the same limit on keeping the pointer
// applies.
DeviceEntry* device_entry(DeviceMap& devices, const DeviceId& id) {
    const auto it = devices.find(id);
    return it == devices.end() ? nullptr : &it->second;
}

namespace {

// Only normal-mode entries record missing answers. With no selection, or with a unit in recovery
// mode selected, the result is false and the button keeps its usual look.
bool selected_not_responding(const AppState& state) {
    if (state.selected_device) {
        if (const DeviceEntry* entry =
                device_entry(state.devices.normal_units, *state.selected_device)) {
            return entry->not_responding != 0;
        }
    }
    return false;
}

}  // namespace

ui::Element device_selector_menu(const AppState& state) {
    const std::vector<DeviceId> ids = device_ids(state);
    const device_selector::Labels labels = device_selector::device_selector_labels(
        ids, state.selected_device, selected_not_responding(state));

    std::vector<ui::Element> menu;
    std::vector<ui::Element> connected;
    // The loop only notes where the demo units are. They are drawn afterwards in a fixed order
    // under their own heading, whether they exist or not.
    std::optional<std::size_t> demo_ostrel;
    std::optional<std::size_t> demo_pellow;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (const auto* demo = std::get_if<DeviceId::Demo>(&ids[i].value)) {
            (demo->model == DeviceModel::Ostrel ? demo_ostrel : demo_pellow) = i;
            continue;
        }
        connected.push_back(
            device_row(ids[i], labels.entries[i], state.selected_device == ids[i], true));
    }
    // Without a physical unit the heading is left out, while the column below is still added,
    // empty.
    if (!connected.empty()) {
        menu.push_back(section_header("Connected Devices"));
    }
    menu.emplace_back(column(std::move(connected)).spacing(4));
    menu.push_back(section_header("Demo Devices"));
    // An existing demo gets a row that selects or closes it; a missing one gets the offer to
    // create it in the same place.
    if (demo_ostrel) {
        menu.push_back(device_row(ids[*demo_ostrel], labels.entries[*demo_ostrel],
                                  state.selected_device == ids[*demo_ostrel], true));
    } else {
        menu.push_back(new_demo_row(DeviceModel::Ostrel, true));
    }
    // The four-output model is offered too, last and without a rule, like its entry.
    if (demo_pellow) {
        menu.push_back(device_row(ids[*demo_pellow], labels.entries[*demo_pellow],
                                  state.selected_device == ids[*demo_pellow], false));
    } else {
        menu.push_back(new_demo_row(DeviceModel::Pellow, false));
    }
    return container(column(std::move(menu)))
        .id(Id("device-selector-menu"))
        .width(Length::fixed(250))
        .style(gui_widget::overlay_panel_style);
}

// The button's text and the menu each compute their labels, but from the same state, so they agree
// within one drawing.
ui::Element device_selector_view(const AppState& state) {
    const bool not_responding = selected_not_responding(state);
    const device_selector::Labels labels = device_selector::device_selector_labels(
        device_ids(state), state.selected_device, not_responding);
    // The menu stays open after a choice. The reset key follows the set of demo units, for example
    // from 0 to 1 when the Ostrel demo is created, since the rows of the menu change with it. The
    // alternative labels are the button's texts for both connection states, so the widget knows
    // them besides the current one.
    return gui_widget::OverlayButton(labels.current, device_selector_menu(state))
        .alternative_labels(labels.alternatives)
        .padding(Padding{15, 15, 15, 15})
        .spacing(10)
        .gap(0)
        .chevron(true)
        .side(gui_widget::OverlaySide::Above)
        .align(gui_widget::OverlayAlign::Start)
        .close_on_select(false)
        .style(as_overlay_style(styles::device_selector_button(not_responding)))
        .reset_key(device_selector::menu_key(has_demo(state, DeviceModel::Ostrel),
                                             has_demo(state, DeviceModel::Pellow)))
        .id(Id("device-selector-button"));
}

}  // namespace quorvane
