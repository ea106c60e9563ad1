/*
 * Wraps one content element with padding, alignment, size limits and an optional background, and
 * offers some ready-made styles. Layout is settled here, while draw, operate and update do their
 * own part and then hand the same tree and layout to Wrapper. What they change on the way down is
 * the text color and, when clipping, the viewport.
 */
#include <ui/overlay.hpp>
#include <ui/widget/container.hpp>

namespace ui::widget {

namespace container_style {
ContainerStyle transparent(const Theme&) {
    return {};
}
ContainerStyle rounded_box(const Theme& theme) {
    const auto& p = theme.extended_palette();
    ContainerStyle s;
    s.background = Background{p.background.weak.color};
    s.border.radius = Radius::all(2.0f);
    return s;
}
ContainerStyle bordered_box(const Theme& theme) {
    const auto& p = theme.extended_palette();
    ContainerStyle s;
    s.background = Background{p.background.weakest.color};
    s.border = Border{p.background.strong.color, 1.0f, Radius::all(5.0f)};
    return s;
}
ContainerStyle dark(const Theme&) {
    // The fill does not follow the theme, so the text color is fixed too instead of being
    // inherited.
    ContainerStyle s;
    s.background = Background{Color::hex(0x111111)};
    s.text_color = Color::white;
    s.border.radius = Radius::all(2.0f);
    return s;
}
}  // namespace container_style

void draw_background(Renderer& renderer, const ContainerStyle& style, const Rectangle& bounds) {
    if (!style.paints()) {
        return;
    }
    renderer.fill_quad(Quad{bounds, style.border, style.shadow, true},
                       style.background.value_or(Background{Color::transparent}));
}

Sizing Container::size() const {
    const Sizing child = content().size();
    return {box_.width.value_or(Length::shrink().enclose(child.width)),
            box_.height.value_or(Length::shrink().enclose(child.height))};
}

layout::Node Container::layout(Tree& tree, const Renderer& renderer, const Limits& limits) {
    const Sizing s = size();
    // The maximums are applied to the incoming limits first, so padding and alignment work inside
    // them.
    const Limits l = limits.max_width(max_width_).max_height(max_height_);
    return layout::positioned(
        l, s.width, s.height, box_.padding, box_.align_x, box_.align_y,
        [&](const Limits& inner) { return content().layout(content_tree(tree), renderer, inner); });
}

void Container::draw(const Tree& tree, Renderer& renderer, const Theme& theme, const Style& style,
                     Layout layout, Cursor cursor, const Rectangle& viewport) const {
    const Rectangle bounds = layout.bounds();
    const ContainerStyle s = box_.style ? box_.style(theme) : ContainerStyle{};
    const auto visible = bounds.intersection(viewport);
    // A shadow can reach beyond the bounds, so the background is painted even outside the viewport
    // unless the shadow is fully transparent.
    if (s.shadow.color.a > 0.0f || visible) {
        draw_background(renderer, s, bounds);
    }
    // The text color carries on down from the parent unless this style sets its own.
    const Style inner{s.text_color.value_or(style.text_color)};
    if (box_.clip) {
        // A clipped container with no visible part skips its content altogether.
        if (visible) {
            renderer.with_layer(*visible, [&] {
                Wrapper::draw(tree, renderer, theme, inner, layout, cursor, *visible);
            });
        }
    } else {
        Wrapper::draw(tree, renderer, theme, inner, layout, cursor, viewport);
    }
}

void Container::operate(Tree& tree, Layout layout, const Renderer& renderer,
                        operation::Operation& operation) {
    // The operation gets a pointer to the id stored in this container, or null if it has none.
    operation.container(box_.id ? &*box_.id : nullptr, layout.bounds());
    operation.traverse(
        [&](operation::Operation& op) { Wrapper::operate(tree, layout, renderer, op); });
}

void Container::update(Tree& tree, const Event& event, Layout layout, Cursor cursor,
                       const Renderer& renderer, Shell& shell, const Rectangle& viewport) {
    const Rectangle vp =
        box_.clip ? layout.bounds().intersection(viewport).value_or(Rectangle{}) : viewport;
    Wrapper::update(tree, event, layout, cursor, renderer, shell, vp);
}

}  // namespace ui::widget
