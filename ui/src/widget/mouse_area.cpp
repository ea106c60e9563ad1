/*
 * Wraps a widget and turns mouse events over its bounds into messages: enter, exit, move, press,
 * right press and release. The wrapped widget gets every event first, and one it captures goes no
 * further. Hover and the last reported position live in the tree state, so that a change can be
 * told from a repeat.
 */
#include <ui/widget/mouse_area.hpp>

namespace ui::widget {

namespace {
struct MouseAreaState {
    bool is_hovered = false;
    // In coordinates relative to the bounds; empty while the cursor is outside.
    std::optional<Point> last_position;
};
}  // namespace

Tag MouseArea::tag() const {
    return Tag::of<MouseAreaState>();
}
State MouseArea::state() const {
    return State::make(MouseAreaState{});
}

void MouseArea::update(Tree& tree, const Event& event, Layout layout, Cursor cursor,
                       const Renderer& renderer, Shell& shell, const Rectangle& viewport) {
    Wrapper::update(tree, event, layout, cursor, renderer, shell, viewport);
    // Leaves the hover state alone as well, so a captured movement causes no enter or exit
    // message.
    if (shell.is_event_captured()) {
        return;
    }
    auto& st = tree.state.downcast<MouseAreaState>();
    const Rectangle bounds = layout.bounds();
    const bool over = cursor.is_over(bounds);

    if (event_as<mouse::CursorMoved>(event) != nullptr ||
        event_as<mouse::CursorLeft>(event) != nullptr ||
        event_as<mouse::CursorEntered>(event) != nullptr) {
        // Enter and exit are published on a change only; the flag is updated even where no
        // callback is set.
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
            // Several cursor events may carry the same position, and just the first of them is
            // published.
            if (!st.last_position || !(*st.last_position == p)) {
                shell.publish(on_move_(p));
            }
            st.last_position = p;
        }
        // Forgetting the position lets the cursor come back at the very same point and still be
        // reported as a move.
        if (!over) {
            st.last_position.reset();
        }
        return;
    }
    if (!over) {
        return;
    }
    if (const auto* p = event_as<mouse::ButtonPressed>(event)) {
        // A button without a callback is not captured and stays available to whatever handles the
        // event next.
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
    const auto inner = Wrapper::mouse_interaction(tree, layout, cursor, viewport, renderer);
    // The wrapped widget's own cursor shape wins; interaction_ fills in where it has none.
    if (inner != mouse::Interaction::None) {
        return inner;
    }
    return (interaction_ && cursor.is_over(layout.bounds())) ? *interaction_
                                                             : mouse::Interaction::None;
}

}  // namespace ui::widget
