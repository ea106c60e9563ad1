/*
 * Answers pointer moves, key releases, caret moves and changes of window focus for text fields.
 * The functions hold no state and work on the Focus and Pasting of the caller; updated_at in Focus
 * is the moment from which the caret's blink is counted.
 */
#include "text_input/field_events.hpp"

#include <gui_widget/clock.hpp>

namespace gui_widget::text_input {

std::optional<ui::Point> moved_position(const ui::Event& event) {
    if (const auto* moved = ui::event_as<ui::mouse::CursorMoved>(event)) {
        return moved->position;
    }
    if (const auto* finger = ui::event_as<ui::touch::FingerMoved>(event)) {
        return finger->position;
    }
    return std::nullopt;
}

void on_key_released(Pasting& pasting, const std::optional<Focus>& focus,
                     const ui::keyboard::KeyReleased& released, ui::Shell& shell) {
    pasting.key_released();
    if (focus && ui::keyboard::to_latin(released.key, released.physical_key) == 'v') {
        shell.capture_event();
    }
}

void caret_moved(const Cursor& cursor, const Cursor& before, Focus& focus, ui::Shell& shell) {
    if (!(cursor == before)) {
        focus.updated_at = now();
        shell.request_redraw();
    }
    shell.capture_event();
}

void on_window_focused(std::optional<Focus>& focus, ui::Shell& shell) {
    if (focus) {
        focus->is_window_focused = true;
        focus->updated_at = now();
        shell.request_redraw();
    }
}

void on_window_unfocused(std::optional<Focus>& focus) {
    if (focus) {
        // The blink time is left alone here, since on_window_focused starts it afresh when the
        // window comes back.
        focus->is_window_focused = false;
    }
}

}  // namespace gui_widget::text_input
