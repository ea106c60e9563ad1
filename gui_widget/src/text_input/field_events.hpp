#pragma once
// Events the text input and the spin box's number field answer alike.

#include <optional>

#include <gui_widget/text_input/paste.hpp>
#include <gui_widget/text_input/text_input.hpp>
#include <ui/event.hpp>
#include <ui/shell.hpp>

namespace gui_widget::text_input {

// Where the mouse cursor or a finger moved to; nothing for any other event.
[[nodiscard]] std::optional<ui::Point> moved_position(const ui::Event& event);

// Any key released ends a held paste; a focused field keeps the paste key's release to itself.
void on_key_released(Pasting& pasting, const std::optional<Focus>& focus,
                     const ui::keyboard::KeyReleased& released, ui::Shell& shell);

// After a caret key: a moved caret restarts the blink and redraws; the key is taken either way.
void caret_moved(const Cursor& cursor, const Cursor& before, Focus& focus, ui::Shell& shell);

// The window gained focus: a focused field restarts its caret blink.
void on_window_focused(std::optional<Focus>& focus, ui::Shell& shell);
void on_window_unfocused(std::optional<Focus>& focus);

}  // namespace gui_widget::text_input
