#include <ui/overlay.hpp>
#include <ui/widget/opaque.hpp>

namespace ui::widget {

layout::Node Opaque::layout(Tree& tree, const Renderer& renderer, const Limits& limits) {
    layout::Node child = content_.widget().layout(tree.children[0], renderer, limits);
    const Size size = child.size();
    return layout::Node(size, {std::move(child)});
}

void Opaque::draw(const Tree& tree, Renderer& renderer, const Theme& theme, const Style& style,
                  Layout layout, Cursor cursor, const Rectangle& viewport) const {
    content_.widget().draw(tree.children[0], renderer, theme, style, layout.child(0), cursor,
                           viewport);
}

void Opaque::operate(Tree& tree, Layout layout, const Renderer& renderer,
                     operation::Operation& operation) {
    content_.widget().operate(tree.children[0], layout.child(0), renderer, operation);
}

void Opaque::update(Tree& tree, const Event& event, Layout layout, Cursor cursor,
                    const Renderer& renderer, Shell& shell, const Rectangle& viewport) {
    content_.widget().update(tree.children[0], event, layout.child(0), cursor, renderer, shell,
                             viewport);
    const bool pointer = event_as<mouse::ButtonPressed>(event) != nullptr ||
                         event_as<mouse::ButtonReleased>(event) != nullptr ||
                         event_as<mouse::WheelScrolled>(event) != nullptr;
    if (pointer && cursor.is_over(layout.bounds())) {
        shell.capture_event();
    }
    if (const auto* f = event_as<touch::FingerPressed>(event)) {
        if (layout.bounds().contains(f->position)) {
            shell.capture_event();
        }
    }
}

mouse::Interaction Opaque::mouse_interaction(const Tree& tree, Layout layout, Cursor cursor,
                                             const Rectangle& viewport,
                                             const Renderer& renderer) const {
    const auto inner = content_.widget().mouse_interaction(tree.children[0], layout.child(0),
                                                           cursor, viewport, renderer);
    if (inner != mouse::Interaction::None) {
        return inner;
    }
    return cursor.is_over(layout.bounds()) ? mouse::Interaction::Idle : mouse::Interaction::None;
}

std::optional<overlay::Element> Opaque::overlay(Tree& tree, Layout layout, const Renderer& renderer,
                                                const Rectangle& viewport, Vector translation,
                                                Size area) {
    return content_.widget().overlay(tree.children[0], layout.child(0), renderer, viewport,
                                     translation, area);
}

}  // namespace ui::widget
