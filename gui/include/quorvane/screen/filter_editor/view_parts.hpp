// Small pieces every filter-editor view uses: tip boxes, the range-hint and help tooltips, the
// label-and-field row and the icon-font text.
#pragma once

#include <string>

#include <gui_widget/tooltip.hpp>
#include <ui/element.hpp>
#include <ui/widget/text.hpp>

namespace quorvane::screen::filter_editor {

inline constexpr float tip_max_width = 280.0F;

// The text in a box at most 280 wide, padding 5 and 10, in the tooltip box style.
ui::Element tip_box(std::string text);
ui::Element tip_box(ui::Element content);

// Shown to the right after 1 s, gap 0, padding 5, kept inside the window, no click toggle.
ui::Element range_hint_tooltip(ui::Element field, std::string hint);
// Shown above after 1 s (the EQ list's and the stability indicator's hints).
ui::Element hint_tooltip(ui::Element content, std::string hint);

// The label filling the row, then the field at its own width, centred vertically.
ui::Element param_row(std::string label, ui::Element field);
ui::Element param_row(ui::Element label, ui::Element field);

// The label, then a "?" badge whose tip (0.5 s, right, gap 4, a click toggles it) explains it.
ui::Element help_label(std::string label, std::string help);
ui::Element help_label(std::string label, ui::Element help);

// Text in the icon font ("icons").
ui::widget::Text icon_text(std::string glyph, float size);

}  // namespace quorvane::screen::filter_editor
