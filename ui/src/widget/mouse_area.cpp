#include <ui/overlay.hpp>
#include <ui/widget/mouse_area.hpp>

namespace ui::widget {

namespace {
struct MouseAreaState {
    bool is_hovered = false;
    std::optional<Point> last_position;
};

template <class W>
std::optional<overlay::Element> child_overlay(Element& content, Tree& tree, Layout layout,
                                              const Renderer& renderer, const Rectangle& viewport,
                                              Vector translation, Size area) {
    return content.widget().overlay(tree.children[0], layout.child(0), renderer, viewport,
                                    translation, area);
}
}  // namespace

Tag MouseArea::tag() const {
    return Tag::of<MouseAreaState>();
}
State MouseArea::state() const {
    return State::make(MouseAreaState{});
}

layout::Node MouseArea::layout(Tree& tree, const Renderer& renderer, const Limits& limits) {
    layout::Node child = content_.widget().layout(tree.children[0], renderer, limits);
    const Size size = child.size();
    return layout::Node(size, {std::move(child)});
}

void MouseArea::draw(const Tree& tree, Renderer& renderer, const Theme& theme, const Style& style,
                     Layout layout, Cursor cursor, const Rectangle& viewport) const {
    content_.widget().draw(tree.children[0], renderer, theme, style, layout.child(0), cursor,
                           viewport);
}

void MouseArea::operate(Tree& tree, Layout layout, const Renderer& renderer,
                        operation::Operation& operation) {
    content_.widget().operate(tree.children[0], layout.child(0), renderer, operation);
}

void MouseArea::update(Tree& tree, const Event& event, Layout layout, Cursor cursor,
                       const Renderer& renderer, Shell& shell, const Rectangle& viewport) {
    content_.widget().update(tree.children[0], event, layout.child(0), cursor, renderer, shell,
                             viewport);
    if (shell.is_event_captured()) {
        return;
    }
    auto& st = tree.state.downcast<MouseAreaState>();
    const Rectangle bounds = layout.bounds();
    const bool over = cursor.is_over(bounds);

    if (event_as<mouse::CursorMoved>(event) != nullptr ||
        event_as<mouse::CursorLeft>(event) != nullptr ||
        event_as<mouse::CursorEntered>(event) != nullptr) {
        if (over != st.is_hovered) {
            st.is_hovered = over;
            if (over && on_enter_) {
                shell.publish(on_enter_());
            } else if (!over && on_exit_) {
                shell.publish(on_exit_());
            }
        }
        if (over && on_move_) {
            const Point p = *cursor.position_in(bounds);
            if (!st.last_position || !(*st.last_position == p)) {
                shell.publish(on_move_(p));
            }
            st.last_position = p;
        }
        if (!over) {
            st.last_position.reset();
        }
        return;
    }
    if (!over) {
        return;
    }
    if (const auto* p = event_as<mouse::ButtonPressed>(event)) {
        if (p->button == mouse::Button::left() && on_press_) {
            shell.publish(on_press_());
            shell.capture_event();
        } else if (p->button == mouse::Button::right() && on_right_press_) {
            shell.publish(on_right_press_());
            shell.capture_event();
        }
    } else if (const auto* r = event_as<mouse::ButtonReleased>(event)) {
        if (r->button == mouse::Button::left() && on_release_) {
            shell.publish(on_release_());
            shell.capture_event();
        }
    }
}

mouse::Interaction MouseArea::mouse_interaction(const Tree& tree, Layout layout, Cursor cursor,
                                                const Rectangle& viewport,
                                                const Renderer& renderer) const {
    const auto inner = content_.widget().mouse_interaction(tree.children[0], layout.child(0),
                                                           cursor, viewport, renderer);
    if (inner != mouse::Interaction::None) {
        return inner;
    }
    return (interaction_ && cursor.is_over(layout.bounds())) ? *interaction_
                                                             : mouse::Interaction::None;
}

std::optional<overlay::Element> MouseArea::overlay(Tree& tree, Layout layout,
                                                   const Renderer& renderer,
                                                   const Rectangle& viewport, Vector translation,
                                                   Size area) {
    return child_overlay<MouseArea>(content_, tree, layout, renderer, viewport, translation, area);
}

}  // namespace ui::widget
