/*
 * Builds the profile editor's main view: a row of slot tabs above a panel that depends on the
 * state of the selected slot. profile_view visits that state and shows a sentence, an offer of
 * repair or, for a loaded slot, loaded_panel, which lays out the settings, the outputs with their
 * notes popover and an optional chart. Messages from inside a loaded slot are wrapped with the
 * slot's id on their way out, while tabs, repair and notes send editor messages directly.
 * layout_key gives the layout widget a key made from device and slot.
 */
#include <fmt/format.h>

#include <gui_widget/anchored_popover.hpp>
#include <quorvane/base/siphash.hpp>
#include <quorvane/base/styles.hpp>
#include <quorvane/screen/editor/profile/profile_view.hpp>
#include <quorvane/screen/normal_mode/message.hpp>
#include <quorvane/widget/profile_layout/profile_layout.hpp>
#include <quorvane/widgets/info_tooltip.hpp>
#include <ui/widget/button.hpp>
#include <ui/widget/container.hpp>
#include <ui/widget/flex.hpp>
#include <ui/widget/mouse_area.hpp>
#include <ui/widget/rich_text.hpp>
#include <ui/widget/space.hpp>
#include <ui/widget/text.hpp>
#include <ui/widget/text_editor.hpp>

namespace quorvane::screen::editor::profile {

namespace {

using namespace ui::widget;
using gui_widget::TooltipPosition;
using normal_mode::ProfileEditorMessage;
using normal_mode::SlotEditorMessage;
using ui::Length;
using ui::Padding;

// Two separate states meet here: selected, the slot being edited, drives the bar and the button
// style, while active, the slot playing on the device, drives the marker. A tab can have one, both
// or neither.
ui::Element slot_tab(const SlotTab& tab, ProfileId slot, ProfileId selected, bool active,
                     bool is_demo) {
    const bool is_selected = slot == selected;
    ui::Element marker = text("\U0001F509")
                             .font(ui::Font::with_name(ui::icon_family))
                             .style(styles::marker_text(active));
    // The marker is present in inactive tabs too, styled by the same flag; just the active one
    // gets a tooltip and the id.
    if (active) {
        marker =
            container(info_tooltip(std::move(marker),
                                   is_demo ? "Playing on the demo device" : "Playing on the device",
                                   TooltipPosition::Bottom))
                .id(Id("active-profile-marker"));
    }
    ui::text::Span name;
    name.text = tab.label;
    ui::text::Span star;
    star.text = " *";
    // The star is always laid out and merely turned transparent when there is nothing to save, so
    // a tab keeps its width when the first edit is made.
    if (!tab.has_unsaved_changes) {
        star.color = ui::Color::transparent;
    }
    ui::Element label = rich_text({std::move(name), std::move(star)});
    ui::Element content = container(row(elements(std::move(marker), std::move(label))).spacing(4))
                              .padding(Padding{5, 10, 4, 10});
    ui::Element bar = container(Space(Length::fill(), Length::fixed(3)))
                          .width(Length::fill())
                          .style(styles::marker_fill(is_selected));
    return container(
               button(column(elements(std::move(bar), std::move(content))).width(Length::shrink()))
                   .width(Length::shrink())
                   .padding(0)
                   .style(styles::slot_tab(is_selected))
                   .on_press(ProfileEditorMessage{ProfileEditorMessage::SelectSlot{slot}}))
        .id(Id(fmt::format("profile-tab-{}", dsp_protocol::slot_number(slot))));
}

ui::Element slot_strip(const ProfileViewInput& input) {
    std::vector<ui::Element> tabs;
    // Shows 4 tabs at most, however many the input holds, and fewer when it holds fewer. This also
    // bounds the index into all_profile_ids below.
    const std::size_t shown = std::min<std::size_t>(input.tabs.size(), 4);
    for (std::size_t i = 0; i < shown; ++i) {
        const ProfileId slot = dsp_protocol::all_profile_ids[i];
        tabs.push_back(slot_tab(input.tabs[i], slot, input.selected_slot,
                                input.active_slot == dsp_protocol::slot_number(slot),
                                input.is_demo));
    }
    return row(std::move(tabs));
}

ui::Element sentence(std::string s) {
    return container(text(std::move(s))).center(Length::fill());
}

// Shown for a damaged slot. The button does no repair itself; it sends RepairSlot with the slot
// that was selected when the view was built.
ui::Element repair_offer(ProfileId slot) {
    return container(
               column(elements(text("This profile is damaged, but the device has a backup of it."),
                               text("Repairing takes about a minute, and the device cannot be used "
                                    "while it runs.")
                                   .style(styles::muted_text_style),
                               button(text("Repair and load"))
                                   .padding(Padding{5, 10, 5, 10})
                                   .on_press(ProfileEditorMessage{
                                       ProfileEditorMessage::RepairSlot{slot}})))
                   .spacing(16)
                   .align_items(ui::Alignment::Center))
        .center(Length::fill());
}

// The editor draws the content it is given and reports each action as a message, so the text
// changes when the receiver applies the action and not in the widget alone.
ui::Element notes_popover(const OutputNotesEditor& notes) {
    auto dim = [](const ui::Theme& theme) {
        return TextStyle{theme.palette().text.scale_alpha(0.7f)};
    };
    // The hint opens after half a second of hovering, and also on a press, which is why the area
    // round it shows a pointer cursor.
    ui::Element info =
        gui_widget::Tooltip(
            text("\uF0F6").font(ui::Font::with_name(ui::icon_family)).size(13).style(dim),
            tip_bubble("Notes are kept on this computer and in exported "
                       "profiles, not on the device."),
            TooltipPosition::Left)
            .delay(std::chrono::milliseconds(500))
            .gap(0)
            .padding(5)
            .snap_within_viewport(true)
            .toggle_on_press(true)
            .style(gui_widget::tooltip_style::transparent);
    ui::Element head =
        row(elements(text(notes.title).size(13).style(dim), horizontal_space(),
                     mouse_area(std::move(info)).interaction(ui::mouse::Interaction::Pointer)))
            .align_items(ui::Alignment::Center);
    ui::Element editor = TextEditor(notes.content)
                             .id(Id("output-notes-editor"))
                             .height(Length::fixed(160))
                             .padding(5)
                             .on_action([](text_editor::Action a) {
                                 return ui::Message::make(ProfileEditorMessage{
                                     ProfileEditorMessage::OutputNotesEdit{std::move(a)}});
                             });
    return container(column(elements(std::move(head), std::move(editor))).spacing(6))
        .id(Id("output-notes-popover"))
        .width(Length::fixed(360))
        .padding(10)
        .style(styles::popover_style);
}

ui::Element loaded_panel(const LoadedSlotView& view, const ProfileViewInput& input,
                         const DeviceId& device, std::optional<ui::Element> chart) {
    const ProfileId slot = input.selected_slot;
    // Captures the slot by value: the function is kept in the mapped elements and runs when a
    // message arrives, after this call has returned. Its messages go to the slot they came from
    // even if the selection has changed by then.
    auto to_slot = [slot](SlotEditorMessage m) {
        return ProfileEditorMessage{ProfileEditorMessage::Slot{slot, std::move(m)}};
    };
    ui::Element settings = profile_settings_view(view.settings).map<SlotEditorMessage>(to_slot);
    ui::Element outputs = output_channels_view(view.outputs).map<SlotEditorMessage>(to_slot);

    // The popover widget wants an anchor id even while closed, so output 0 stands in when no notes
    // are open. The id must match the one that the strip's header gives its notes button.
    const std::size_t anchor = input.notes_popover ? input.notes_popover->output_index : 0;
    gui_widget::AnchoredPopover anchored(Id(fmt::format("output-notes-{}", anchor)),
                                         std::move(outputs));
    // Both branches move anchored out, so this may be called just once. The popup is attached only
    // when there are notes, as notes_popover needs an editor to refer to.
    auto with_popup = [&]() -> gui_widget::AnchoredPopover {
        if (!input.notes_popover) {
            return std::move(anchored);
        }
        return std::move(anchored).popup(notes_popover(*input.notes_popover));
    };
    // The widget wraps the outputs whether or not the popover is open, so opening it doesn't
    // change the shape of the element tree. Dismissing sends the same message as an edit but with
    // no action in it, which tells the receiver to close and not to edit.
    ui::Element column_ =
        with_popup()
            .open(input.notes_popover != nullptr)
            .gap(4)
            .placement(gui_widget::PopoverPlacement::Auto)
            .on_dismiss(ProfileEditorMessage{ProfileEditorMessage::OutputNotesEdit{std::nullopt}});

    // The order counts, since the layout widget gets the children as a plain list: settings,
    // outputs, then the chart if there is one. It has to cope with both two and three children.
    std::vector<ui::Element> children = elements(std::move(settings), std::move(column_));
    if (chart) {
        children.push_back(std::move(*chart));
    }
    // The key differs by device and slot, and the strip count is passed beside the children
    // because the outputs arrive as a single element.
    return widget::profile_layout::ProfileLayout(layout_key(device, slot), std::move(children),
                                                 view.outputs.strips.size())
        .on_report([slot](widget::profile_layout::ProfileLayoutReport report) {
            return ui::Message::make(ProfileEditorMessage{ProfileEditorMessage::Slot{
                slot, SlotEditorMessage{SlotEditorMessage::LayoutMeasured{report}}}});
        })
        .style(styles::scrollbar_style);
}

}  // namespace

// A physical unit is told apart by its serial number and a demo device by its model.
std::uint64_t layout_key(const DeviceId& device, ProfileId slot) {
    std::uint64_t unit = 0;
    if (const auto* p = std::get_if<DeviceId::Physical>(&device.value)) {
        for (std::size_t i = 0; i < 8; ++i) {
            // Byte 0 lands in the lowest eight bits: bytes 0x01, 0x02 and then zeros give 0x0201.
            // The byte is widened before the shift, as shifting a plain int by up to 56 bits would
            // be undefined.
            unit |= std::uint64_t{p->serial_number.bytes[i]} << (8 * i);
        }
    } else {
        unit = static_cast<std::uint64_t>(std::get<DeviceId::Demo>(device.value).model);
    }
    // The slot number is a word of its own, so two slots of one device hash different input.
    // Changing the words or their order changes the keys, and whatever was stored under the old
    // ones is no longer found.
    const std::array<std::uint64_t, 3> words{1, unit, dsp_protocol::slot_number(slot)};
    return siphash13_words(words);
}

ui::Element profile_view(ProfileViewInput input, const DeviceId& device,
                         std::optional<ui::Element> chart) {
    ui::Element panel = std::visit(
        [&](const auto& slot) -> ui::Element {
            using S = std::decay_t<decltype(slot)>;
            // The loaded view is dereferenced without a check, so a Loaded state must come with a
            // view. The chart is moved in here and nowhere else: in the other states it is
            // dropped.
            if constexpr (std::is_same_v<S, SlotView::Loaded>) {
                return loaded_panel(*slot.view, input, device, std::move(chart));
            } else if constexpr (std::is_same_v<S, SlotView::Reading>) {
                return sentence("Reading profile from the device\u2026");
            } else if constexpr (std::is_same_v<S, SlotView::Empty>) {
                return sentence("This profile slot is empty.");
            } else if constexpr (std::is_same_v<S, SlotView::Damaged>) {
                return repair_offer(input.selected_slot);
            } else {
                // Takes whatever state has no branch above, so an alternative added to the variant
                // would show this sentence until it gets its own.
                return sentence("This profile could not be read from the device.");
            }
        },
        input.slot.value);
    // The tabs come from the input after the visit, which is possible because the visit reads the
    // input and moves just the chart. The panel fills the height that the tabs leave.
    return column(elements(slot_strip(input), container(std::move(panel))
                                                  .width(Length::fill())
                                                  .height(Length::fill())
                                                  .style(styles::panel_style)))
        .padding(Padding{16, 0, 0, 0})
        .width(Length::fill())
        .height(Length::fill());
}

}  // namespace quorvane::screen::editor::profile
