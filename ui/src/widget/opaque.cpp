/*
 * Wraps a widget and captures presses, releases, wheel turns and finger presses within its bounds,
 * so that they do not act on what lies beneath. Cursor movement is not captured here.
 */
#include <ui/widget/opaque.hpp>

namespace ui::widget {

void Opaque::update(Tree& tree, const Event& event, Layout layout, Cursor cursor,
                    const Renderer& renderer, Shell& shell, const Rectangle& viewport) {
    // The wrapped widget goes first, since it may ignore an event that is already captured.
    Wrapper::update(tree, event, layout, cursor, renderer, shell, viewport);
    const bool pointer = event_as<mouse::ButtonPressed>(event) != nullptr ||
                         event_as<mouse::ButtonReleased>(event) != nullptr ||
                         event_as<mouse::WheelScrolled>(event) != nullptr;
    if (pointer && cursor.is_over(layout.bounds())) {
        shell.capture_event();
    }
    // Tested against the finger's own position, as the cursor may be elsewhere.
    if (const auto* f = event_as<touch::FingerPressed>(event)) {
        if (layout.bounds().contains(f->position)) {
            shell.capture_event();
        }
    }
}

mouse::Interaction Opaque::mouse_interaction(const Tree& tree, Layout layout, Cursor cursor,
                                             const Rectangle& viewport,
                                             const Renderer& renderer) const {
    const auto inner = Wrapper::mouse_interaction(tree, layout, cursor, viewport, renderer);
    if (inner != mouse::Interaction::None) {
        return inner;
    }
    // Idle rather than None: None would read as nothing being here, as it does for the inner
    // widget above.
    return cursor.is_over(layout.bounds()) ? mouse::Interaction::Idle : mouse::Interaction::None;
}

}  // namespace ui::widget
