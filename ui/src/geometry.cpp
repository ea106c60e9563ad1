/*
 * Rectangle and padding arithmetic in floats, with rectangles combined through their edges.
 * Padding that does not fit is cut from the trailing side first.
 */
#include <ui/geometry.hpp>

namespace ui {

// The leading side keeps what it can; the trailing side gets what is left.
Padding Padding::fit(Size inner, Size outer) const {
    const float free_w = std::max(0.0f, outer.width - inner.width);
    const float free_h = std::max(0.0f, outer.height - inner.height);
    Padding p = *this;
    p.top = std::min(top, free_h);
    // Uses the already fitted top, so the order matters: top 10 and bottom 10 with 14 free become
    // 10 and 4.
    p.bottom = std::min(bottom, free_h - p.top);
    p.left = std::min(left, free_w);
    p.right = std::min(right, free_w - p.left);
    return p;
}

std::optional<Rectangle> Rectangle::intersection(const Rectangle& other) const {
    const float left = std::max(x, other.x);
    const float top = std::max(y, other.y);
    const float r = std::min(right(), other.right());
    const float b = std::min(bottom(), other.bottom());
    // Rectangles sharing just an edge give nothing: spans 0 to 10 and 10 to 20 have r equal to
    // left.
    if (r > left && b > top) {
        return Rectangle{left, top, r - left, b - top};
    }
    return std::nullopt;
}

// The result also covers any gap between the two, and a rectangle without area still stretches it
// to its position.
Rectangle Rectangle::union_with(const Rectangle& other) const {
    const float left = std::min(x, other.x);
    const float top = std::min(y, other.y);
    const float r = std::max(right(), other.right());
    const float b = std::max(bottom(), other.bottom());
    return {left, top, r - left, b - top};
}

Rectangle Rectangle::snap() const {
    const float left = std::round(x);
    const float top = std::round(y);
    const float r = std::round(right());
    const float b = std::round(bottom());
    // Size comes from the rounded edges: x 0.4 with width 1.2 spans 0 to 2. The floor of one unit
    // keeps thin shapes from vanishing.
    return {left, top, std::max(r - left, width > 0.0f ? 1.0f : 0.0f),
            std::max(b - top, height > 0.0f ? 1.0f : 0.0f)};
}

}  // namespace ui
