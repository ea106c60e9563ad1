/*
 * Supplies the small layout pieces that filter editor views share: tooltips, labelled parameter
 * rows, help marks and icon text. The tooltip builders pass their content through tip_box, which
 * gives tips one width limit, padding and style. The string overloads wrap their text in an
 * element and forward to the element versions, so a change to the look belongs in the latter.
 */
#include <chrono>

#include <quorvane/base/styles.hpp>
#include <quorvane/screen/filter_editor/view_parts.hpp>
#include <ui/widget/common.hpp>
#include <ui/widget/container.hpp>
#include <ui/widget/flex.hpp>
#include <ui/widget/mouse_area.hpp>

namespace quorvane::screen::filter_editor {

using namespace ui::widget;
using gui_widget::Tooltip;
using gui_widget::TooltipPosition;

ui::Element tip_box(ui::Element content) {
    return container(std::move(content))
        .max_width(tip_max_width)
        .padding(ui::Padding{5, 10, 5, 10})
        .style(styles::tooltip_style);
}

ui::Element tip_box(std::string text) {
    // The parameter named text hides the widget function, so the call has to be qualified.
    return tip_box(ui::widget::text(std::move(text)));
}

// Opens to the right after one second. Pressing the field does not toggle the tip, so clicking
// into it to edit does not bring the hint up.
ui::Element range_hint_tooltip(ui::Element field, std::string hint) {
    return Tooltip(std::move(field), tip_box(std::move(hint)), TooltipPosition::Right)
        .delay(std::chrono::seconds(1))
        .gap(0)
        .padding(5)
        .snap_within_viewport(true)
        .toggle_on_press(false)
        .style(gui_widget::tooltip_style::transparent);
}

// Same behaviour as range_hint_tooltip, but placed above the content.
ui::Element hint_tooltip(ui::Element content, std::string hint) {
    return Tooltip(std::move(content), tip_box(std::move(hint)), TooltipPosition::Top)
        .delay(std::chrono::seconds(1))
        .gap(0)
        .padding(5)
        .snap_within_viewport(true)
        .toggle_on_press(false)
        .style(gui_widget::tooltip_style::transparent);
}

ui::Element param_row(ui::Element label, ui::Element field) {
    // The label's container takes the spare width, which lines the fields of stacked rows up at
    // the right edge.
    return row(elements(container(std::move(label)).width(ui::Length::fill()), std::move(field)))
        .width(ui::Length::fill())
        .align_items(ui::Alignment::Center);
}

ui::Element param_row(std::string label, ui::Element field) {
    // The explicit ui::Element picks the overload that takes an element as its label.
    return param_row(ui::Element(text(std::move(label))), std::move(field));
}

ui::Element help_label(std::string label, ui::Element help) {
    ui::Element mark = mouse_area(container(text("?").size(12))
                                      .padding(ui::Padding{0, 3, 3, 3})
                                      .style(ui::widget::container_style::transparent))
                           .interaction(ui::mouse::Interaction::Pointer);
    // Unlike the hint tooltips, this one also toggles on press and waits 500 ms rather than a
    // second, because the question mark has no other use.
    ui::Element badge = Tooltip(std::move(mark), tip_box(std::move(help)), TooltipPosition::Right)
                            .delay(std::chrono::milliseconds(500))
                            .gap(4)
                            .padding(5)
                            .snap_within_viewport(true)
                            .toggle_on_press(true)
                            .style(gui_widget::tooltip_style::transparent);
    return row(elements(text(std::move(label)), std::move(badge)))
        .align_items(ui::Alignment::Start);
}

ui::Element help_label(std::string label, std::string help) {
    return help_label(std::move(label), ui::Element(text(std::move(help))));
}

// Returns the concrete Text type, so a caller can still chain text settings before it turns into
// an element.
ui::widget::Text icon_text(std::string glyph, float size) {
    return text(std::move(glyph)).size(size).font(ui::Font::with_name(ui::icon_family));
}

}  // namespace quorvane::screen::filter_editor
