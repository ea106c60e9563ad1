/*
 * Rectangle and padding arithmetic in floats. Rectangles are combined through their four edges and
 * turned back into position and size at the end, while padding that does not fit is scaled down in
 * proportion.
 */
#include <ui/geometry.hpp>

namespace ui {

Padding Padding::fit(Size inner, Size outer) const {
    const float free_w = std::max(0.0f, outer.width - inner.width);
    const float free_h = std::max(0.0f, outer.height - inner.height);
    Padding p = *this;
    if (p.horizontal() > free_w) {
        // Both sides shrink by one factor, which keeps their ratio: left 10 and right 30 with 20
        // free scale by 0.5 to 5 and 15.
        const float scale = p.horizontal() > 0.0f ? free_w / p.horizontal() : 0.0f;
        p.left *= scale;
        p.right *= scale;
    }
    if (p.vertical() > free_h) {
        const float scale = p.vertical() > 0.0f ? free_h / p.vertical() : 0.0f;
        p.top *= scale;
        p.bottom *= scale;
    }
    return p;
}

std::optional<Rectangle> Rectangle::intersection(const Rectangle& other) const {
    const float left = std::max(x, other.x);
    const float top = std::max(y, other.y);
    const float r = std::min(right(), other.right());
    const float b = std::min(bottom(), other.bottom());
    // Strict comparisons mean that rectangles which merely touch, or have no area, do not
    // intersect.
    if (r > left && b > top) {
        return Rectangle{left, top, r - left, b - top};
    }
    return std::nullopt;
}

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
    // Rounds edges rather than the size, so neighbours sharing an edge still meet. A positive
    // extent keeps at least one unit: x 0.6 with width 0.3 rounds to 1 and 1, then gets width 1.
    return {left, top, std::max(r - left, width > 0.0f ? 1.0f : 0.0f),
            std::max(b - top, height > 0.0f ? 1.0f : 0.0f)};
}

}  // namespace ui
