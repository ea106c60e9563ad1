/*
 * Sizes an image widget and places its picture. layout asks fitted_size for a node size from the
 * limits, the wanted lengths and the pixel size; draw then lets fit place the picture in the
 * resulting bounds and clips whatever hangs over.
 */
#include <ui/widget/image.hpp>

namespace ui::widget {

Rectangle fit(ContentFit f, Size natural, const Rectangle& b) {
    // Both sides are divisors below, so an image without pixels gets an empty rectangle at the
    // corner of b.
    if (natural.width <= 0.0f || natural.height <= 0.0f) {
        return {b.x, b.y, 0.0f, 0.0f};
    }
    const float sx = b.width / natural.width;
    const float sy = b.height / natural.height;
    Size s = natural;
    switch (f) {
        case ContentFit::Contain:
            // For 200x100 pixels in a 100x100 box, sx is 0.5 and sy is 1: Contain gives 100x50
            // moved down by 25, Cover gives 200x100 starting 50 left of the box.
            s = natural * std::min(sx, sy);
            break;
        case ContentFit::Cover:
            s = natural * std::max(sx, sy);
            break;
        case ContentFit::Fill:
            s = b.size();
            break;
        case ContentFit::None:
            break;
        case ContentFit::ScaleDown:
            s = natural * std::min(1.0f, std::min(sx, sy));
            break;
    }
    return {b.x + (b.width - s.width) / 2.0f, b.y + (b.height - s.height) / 2.0f, s.width,
            s.height};
}

Size fitted_size(const Limits& limits, Length w, Length h, Size natural) {
    const Limits l = limits.width(w).height(h);
    Size s = l.resolve(w, h, natural);
    if (natural.width > 0.0f && natural.height > 0.0f) {
        const float ratio = natural.width / natural.height;
        // The settled side sets the other through the ratio: 200x100 pixels at height 50 ask for
        // width 100, which the limits may still clamp.
        if (w == Length::shrink() && !(h == Length::shrink())) {
            s.width = l.clamp({s.height * ratio, s.height}).width;
        } else if (h == Length::shrink() && !(w == Length::shrink())) {
            s.height = l.clamp({s.width, s.width / ratio}).height;
        } else if (w == Length::shrink() && h == Length::shrink()) {
            // With both sides free the picture shrinks to the limits but never grows past its
            // pixels.
            const float scale =
                std::min({1.0f, l.max().width / natural.width, l.max().height / natural.height});
            s = l.clamp(natural * scale);
        }
    }
    return s;
}

layout::Node Image::layout(Tree&, const Renderer&, const Limits& limits) {
    const auto& px = handle_.pixels();
    return layout::Node(fitted_size(limits, width_, height_,
                                    {static_cast<float>(px.width), static_cast<float>(px.height)}));
}

void Image::draw(const Tree&, Renderer& renderer, const Theme&, const Style&, Layout layout, Cursor,
                 const Rectangle& viewport) const {
    const Rectangle b = layout.bounds();
    const auto& px = handle_.pixels();
    const Rectangle target =
        fit(fit_, {static_cast<float>(px.width), static_cast<float>(px.height)}, b);
    if (const auto clip = b.intersection(viewport)) {
        renderer.with_layer(*clip, [&] { renderer.draw_image(handle_, target, opacity_); });
    }
}

}  // namespace ui::widget
