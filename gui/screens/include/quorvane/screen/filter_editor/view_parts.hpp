// Small pieces every filter-editor view uses: tip boxes, the range-hint and help tooltips, the
// label-and-field row and the icon-font text.
#pragma once

#include <cstdint>
#include <optional>
#include <ranges>
#include <string>
#include <vector>

#include <fmt/format.h>

#include <gui_widget/pick_list/pick_list.hpp>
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

// One pick-list option: the field shows the label (the list formats the option itself).
struct Choice {
    std::uint64_t value = 0;
    std::string label;
    friend bool operator==(const Choice& a, const Choice& b) { return a.value == b.value; }
};

// A list over labelled values; `on_select` takes the chosen value.
template <class OnSelect>
gui_widget::pick_list::PickList<Choice> choice_list(std::vector<Choice> options,
                                                    std::optional<std::uint64_t> selected,
                                                    OnSelect on_select) {
    std::optional<Choice> chosen;
    if (selected) {
        for (const Choice& c : options) {
            if (c.value == *selected) {
                chosen = c;
            }
        }
    }
    return gui_widget::pick_list::PickList<Choice>(
        std::move(options), std::move(chosen), [](const Choice& c) { return c.label; },
        [f = std::move(on_select)](const Choice& c) { return f(c.value); });
}

// A list over `values` (any range of integers) labelled by `label`; `on_select` gets the value.
template <class Range, class Label, class OnSelect>
auto choices(const Range& values, std::optional<std::ranges::range_value_t<Range>> selected,
             Label label, OnSelect on_select) {
    using T = std::ranges::range_value_t<Range>;
    std::vector<Choice> options;
    for (const T v : values) {
        options.push_back(Choice{static_cast<std::uint64_t>(v), std::string(label(v))});
    }
    std::optional<std::uint64_t> chosen;
    if (selected) {
        chosen = static_cast<std::uint64_t>(*selected);
    }
    return choice_list(std::move(options), chosen, [f = std::move(on_select)](std::uint64_t v) {
        return f(static_cast<T>(v));
    });
}

// Text in the icon font ("icons").
ui::widget::Text icon_text(std::string glyph, float size);

}  // namespace quorvane::screen::filter_editor

template <>
struct fmt::formatter<quorvane::screen::filter_editor::Choice> : fmt::formatter<std::string_view> {
    auto format(const quorvane::screen::filter_editor::Choice& c, fmt::format_context& ctx) const {
        return fmt::formatter<std::string_view>::format(c.label, ctx);
    }
};
