// What the windows' views share: the semibold face of their headings and the content of a
// secondary window, scrolled while the window is smaller than the layout is made for.
#pragma once

#include <quorvane/base/styles.hpp>
#include <ui/element.hpp>
#include <ui/text.hpp>
#include <ui/widget/scrollable.hpp>

namespace quorvane {

[[nodiscard]] inline ui::Font semibold() {
    return ui::Font::with_name("Open Sans").with_weight(ui::font::Weight::Semibold);
}

// A window smaller than `minimum` (a small screen, a large zoom) keeps its content at that size
// and scrolls it, so nothing is cut off; at or above it the content fills the window.
[[nodiscard]] inline ui::Element scrolled_below(ui::Element content, ui::Size minimum) {
    using namespace ui::widget;
    return scrollable(std::move(content))
        .direction(scrolling::Direction::Both)
        .viewport_sized(minimum)
        .width(ui::Length::fill())
        .height(ui::Length::fill())
        .style(styles::scrollbar_style);
}

}  // namespace quorvane
