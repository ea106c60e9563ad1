/*
 * Paints a background and, over its left part, a bar as wide as the share of the range the value
 * has reached. Draw works the share out anew each time through fraction.
 */
#include <algorithm>

#include <ui/widget/progress_bar.hpp>

namespace ui::widget {

ProgressBarStyle default_progress_bar_style(const Theme& theme) {
    const auto& p = theme.extended_palette();
    return {Background{p.background.strong.color}, Background{p.primary.base.color},
            Border{Color::transparent, 0.0f, Radius::all(2.0f)}};
}

float ProgressBar::fraction() const {
    // Written as a negation so that a NaN limit also gives 0, as an empty or reversed range does,
    // and the division below has a positive divisor.
    if (!(max_ > min_)) {
        return 0.0f;
    }
    // In a range from 20 to 60, a value of 30 gives 10 / 40 = 0.25, and 80 is clamped to 1.
    return std::clamp((value_ - min_) / (max_ - min_), 0.0f, 1.0f);
}

layout::Node ProgressBar::layout(Tree&, const Renderer&, const Limits& limits) {
    return layout::atomic(limits, width_, height_);
}

void ProgressBar::draw(const Tree&, Renderer& renderer, const Theme& theme, const Style&,
                       Layout layout, Cursor, const Rectangle&) const {
    const Rectangle b = layout.bounds();
    const ProgressBarStyle s = (style_ ? style_ : default_progress_bar_style)(theme);
    renderer.fill_quad(Quad{b, s.border, {}, true}, s.background);
    const float w = b.width * fraction();
    if (w > 0.0f) {
        renderer.fill_quad(Quad{{b.x, b.y, w, b.height},
                                Border{Color::transparent, 0.0f, s.border.radius},
                                {},
                                true},
                           s.bar);
    }
}

}  // namespace ui::widget
