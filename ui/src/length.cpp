/*
 * Narrows size limits on the way down and turns lengths into sizes on the way up. Each adjustment
 * returns a changed copy. A compression flag per axis records that an ancestor or the widget
 * itself wants to wrap its content, and resolve() then keeps a fill length from expanding.
 */
#include <ui/length.hpp>

namespace ui {

Limits Limits::min_width(float w) const {
    Limits l = *this;
    // Can only raise the minimum, and not beyond the maximum. With limits 20 to 100, asking for
    // 150 gives 100 and asking for 10 leaves 20.
    l.min_.width = std::min(std::max(min_.width, w), max_.width);
    return l;
}

Limits Limits::max_width(float w) const {
    Limits l = *this;
    // The mirror case: only lowers the maximum, stopping at the minimum. With 20 to 100, asking
    // for 10 gives 20.
    l.max_.width = std::max(std::min(max_.width, w), min_.width);
    return l;
}

Limits Limits::min_height(float h) const {
    Limits l = *this;
    l.min_.height = std::min(std::max(min_.height, h), max_.height);
    return l;
}

Limits Limits::max_height(float h) const {
    Limits l = *this;
    l.max_.height = std::max(std::min(max_.height, h), min_.height);
    return l;
}

Limits Limits::width(Length w) const {
    Limits l = *this;
    switch (w.kind()) {
        case Length::Kind::Fixed: {
            // A fixed width collapses the range to one value and ends compression, so fill
            // children inside have a definite width to expand into.
            const float v = std::clamp(w.fixed_value(), min_.width, max_.width);
            l.min_.width = v;
            l.max_.width = v;
            l.compression_.width = false;
            break;
        }
        case Length::Kind::Shrink:
            // Only the flag changes; the maximum stays as the bound for the content.
            l.compression_.width = true;
            break;
        case Length::Kind::Fill:
        case Length::Kind::FillPortion:
            // Fill keeps the inherited flag, so it stays compressed inside a shrinking parent.
            break;
    }
    return l;
}

Limits Limits::height(Length h) const {
    Limits l = *this;
    switch (h.kind()) {
        case Length::Kind::Fixed: {
            const float v = std::clamp(h.fixed_value(), min_.height, max_.height);
            l.min_.height = v;
            l.max_.height = v;
            l.compression_.height = false;
            break;
        }
        case Length::Kind::Shrink:
            l.compression_.height = true;
            break;
        case Length::Kind::Fill:
        case Length::Kind::FillPortion:
            break;
    }
    return l;
}

Limits Limits::shrink(Size amount) const {
    Limits l = *this;
    // Floors at zero when the amount exceeds the limits; an infinite maximum stays infinite.
    l.min_ = {std::max(0.0f, min_.width - amount.width),
              std::max(0.0f, min_.height - amount.height)};
    l.max_ = {std::max(0.0f, max_.width - amount.width),
              std::max(0.0f, max_.height - amount.height)};
    return l;
}

Limits Limits::loose() const {
    Limits l = *this;
    l.min_ = {};
    return l;
}

Size Limits::clamp(Size size) const {
    // std::clamp needs its low bound not above the high one, so the minimum wins if the two cross.
    return {std::clamp(size.width, min_.width, std::max(min_.width, max_.width)),
            std::clamp(size.height, min_.height, std::max(min_.height, max_.height))};
}

namespace {
float resolve_axis(Length length, float min, float max, bool compressed, float intrinsic) {
    const float hi = std::max(min, max);
    switch (length.kind()) {
        case Length::Kind::Fill:
        case Length::Kind::FillPortion:
            // There is nothing definite to fill here, so the content decides. With limits 0 to 200
            // and content 50, fill gives 200 normally and 50 when compressed.
            if (compressed || std::isinf(max)) {
                return std::clamp(intrinsic, min, hi);
            }
            return hi;
        case Length::Kind::Fixed:
            return std::clamp(length.fixed_value(), min, hi);
        case Length::Kind::Shrink:
            break;
    }
    return std::clamp(intrinsic, min, hi);
}
}  // namespace

// Reads the compression flags, so width() and height() should be applied first, as the layout
// helpers do.
Size Limits::resolve(Length w, Length h, Size intrinsic) const {
    return {resolve_axis(w, min_.width, max_.width, compression_.width, intrinsic.width),
            resolve_axis(h, min_.height, max_.height, compression_.height, intrinsic.height)};
}

float align_offset(Alignment alignment, float space, float content) {
    switch (alignment) {
        case Alignment::Start:
            return 0.0f;
        case Alignment::Center:
            // Negative when the content is larger than the space, so it overhangs evenly: space 40
            // and content 60 give -10.
            return (space - content) / 2.0f;
        case Alignment::End:
            return space - content;
    }
    return 0.0f;
}

}  // namespace ui
