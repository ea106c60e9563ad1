#pragma once
// What text and rich text lay out and colour alike.

#include <ui/widget/text.hpp>

namespace ui::widget {

// Lays out text against the limits, then once more in the size it takes, so that
// alignment works inside the widget's own box.
template <class Shape>
layout::Node lay_out_text(const TextSettings& s, const Limits& limits, Shape&& shape) {
    const Limits l = limits.width(s.width).height(s.height);
    const Size min = shape(l.max());
    const Size size = l.resolve(s.width, s.height, min);
    shape(size);
    return layout::Node(size);
}

inline Color text_color(const TextStyleFn& fn, const Theme& theme, const Style& style) {
    if (fn) {
        if (auto c = fn(theme).color) {
            return *c;
        }
    }
    return style.text_color;
}

}  // namespace ui::widget
