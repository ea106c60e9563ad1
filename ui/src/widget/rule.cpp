/*
 * Draws a line along one axis, centred in its bounds. The space it takes and the line it paints
 * are set apart: size fills the long axis and fixes the other at thickness_, while the style gives
 * the line's own width and how much of the length it covers.
 */
#include <ui/widget/rule.hpp>

namespace ui::widget {

namespace rule_style {
RuleStyle base(const Theme& theme) {
    return RuleStyle{theme.extended_palette().background.strong.color, 1.0f, {}, 100.0f, true};
}
RuleStyle weak(const Theme& theme) {
    return RuleStyle{theme.extended_palette().background.weak.color, 1.0f, {}, 100.0f, true};
}
}  // namespace rule_style

Sizing Rule::size() const {
    return axis_ == Axis::Horizontal ? Sizing{Length::fill(), Length::fixed(thickness_)}
                                     : Sizing{Length::fixed(thickness_), Length::fill()};
}

layout::Node Rule::layout(Tree&, const Renderer&, const Limits& limits) {
    const Sizing s = size();
    return layout::atomic(limits, s.width, s.height);
}

void Rule::draw(const Tree&, Renderer& renderer, const Theme& theme, const Style&, Layout layout,
                Cursor, const Rectangle&) const {
    const Rectangle b = layout.bounds();
    const RuleStyle s = style_ ? style_(theme) : rule_style::base(theme);
    // Clamped so that the line cannot run past the ends. At 50 percent in bounds 200 wide, it is
    // 100 long and starts 50 in.
    const float fraction = std::clamp(s.fill_percent, 0.0f, 100.0f) / 100.0f;
    Rectangle line;
    if (axis_ == Axis::Horizontal) {
        const float length = b.width * fraction;
        // The style's width may differ from the height of the bounds: a width of 1 in a height of
        // 5 sits 2 down.
        line = {b.x + (b.width - length) / 2.0f, b.y + (b.height - s.width) / 2.0f, length,
                s.width};
    } else {
        const float length = b.height * fraction;
        line = {b.x + (b.width - s.width) / 2.0f, b.y + (b.height - length) / 2.0f, s.width,
                length};
    }
    renderer.fill_quad(Quad{line, Border{Color::transparent, 0.0f, s.radius}, {}, s.snap},
                       Background{s.color});
}

}  // namespace ui::widget
