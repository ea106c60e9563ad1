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
    const Sizing child = content_.widget().size();
    return {width_.value_or(Length::shrink().enclose(child.width)),
            height_.value_or(Length::shrink().enclose(child.height))};
}

layout::Node Container::layout(Tree& tree, const Renderer& renderer, const Limits& limits) {
    const Sizing s = size();
    const Limits l = limits.max_width(max_width_).max_height(max_height_);
    return layout::positioned(
        l, s.width, s.height, padding_, align_x_, align_y_, [&](const Limits& inner) {
            return content_.widget().layout(tree.children[0], renderer, inner);
        });
}

void Container::draw(const Tree& tree, Renderer& renderer, const Theme& theme, const Style& style,
                     Layout layout, Cursor cursor, const Rectangle& viewport) const {
    const Rectangle bounds = layout.bounds();
    const ContainerStyle s = style_ ? style_(theme) : ContainerStyle{};
    const auto visible = bounds.intersection(viewport);
    if (s.shadow.color.a > 0.0f || visible) {
        draw_background(renderer, s, bounds);
    }
    const Style inner{s.text_color.value_or(style.text_color)};
    const auto draw_child = [&](const Rectangle& vp) {
        content_.widget().draw(tree.children[0], renderer, theme, inner, layout.child(0), cursor,
                               vp);
    };
    if (clip_) {
        if (visible) {
            renderer.with_layer(*visible, [&] { draw_child(*visible); });
        }
    } else {
        draw_child(viewport);
    }
}

void Container::operate(Tree& tree, Layout layout, const Renderer& renderer,
                        operation::Operation& operation) {
    operation.container(id_ ? &*id_ : nullptr, layout.bounds());
    operation.traverse([&](operation::Operation& op) {
        content_.widget().operate(tree.children[0], layout.child(0), renderer, op);
    });
}

void Container::update(Tree& tree, const Event& event, Layout layout, Cursor cursor,
                       const Renderer& renderer, Shell& shell, const Rectangle& viewport) {
    const Rectangle vp =
        clip_ ? layout.bounds().intersection(viewport).value_or(Rectangle{}) : viewport;
    content_.widget().update(tree.children[0], event, layout.child(0), cursor, renderer, shell, vp);
}

mouse::Interaction Container::mouse_interaction(const Tree& tree, Layout layout, Cursor cursor,
                                                const Rectangle& viewport,
                                                const Renderer& renderer) const {
    return content_.widget().mouse_interaction(tree.children[0], layout.child(0), cursor, viewport,
                                               renderer);
}

std::optional<overlay::Element> Container::overlay(Tree& tree, Layout layout,
                                                   const Renderer& renderer,
                                                   const Rectangle& viewport, Vector translation,
                                                   Size area) {
    return content_.widget().overlay(tree.children[0], layout.child(0), renderer, viewport,
                                     translation, area);
}

}  // namespace ui::widget
