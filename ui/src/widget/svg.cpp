/*
 * Shows a vector image fitted into the widget's bounds, with an optional tint that can depend on
 * whether the pointer is over it.
 */
#include <ui/widget/svg.hpp>

namespace ui::widget {

layout::Node Svg::layout(Tree&, const Renderer& renderer, const Limits& limits) {
    return layout::Node(fitted_size(limits, width_, height_, renderer.svg_size(handle_)));
}

void Svg::draw(const Tree&, Renderer& renderer, const Theme& theme, const Style&, Layout layout,
               Cursor cursor, const Rectangle& viewport) const {
    const Rectangle b = layout.bounds();
    const Rectangle target = fit(fit_, renderer.svg_size(handle_), b);
    const std::optional<Color> tint =
        style_ ? style_(theme, cursor.is_over(b) ? SvgStatus::Hovered : SvgStatus::Idle)
               : std::nullopt;
    // With no overlap nothing is drawn; otherwise the clip cuts off what the fitted image has
    // outside the bounds.
    if (const auto clip = b.intersection(viewport)) {
        renderer.with_layer(*clip, [&] { renderer.draw_svg(handle_, target, tint); });
    }
}

}  // namespace ui::widget
