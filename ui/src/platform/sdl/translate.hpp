#pragma once
// SDL events and cursors in the toolkit's terms.

#include <optional>
#include <string>
#include <vector>

#include <SDL.h>

#include <ui/event.hpp>

#include "layout.hpp"

namespace ui::platform::sdl {

[[nodiscard]] keyboard::Code physical_key(SDL_Scancode code);

// The keypad's keys are their characters with Num Lock on (the decimal key is "."), the moves
// they are marked with when it is off; its operators and Enter are the same either way.
[[nodiscard]] keyboard::Key logical_key(SDL_Keycode key, Uint16 mod = KMOD_NONE);
// The key with Shift and Caps Lock applied to an ASCII letter; with a `layout` that knows the
// key, the character the layout gives it with the modifiers held other than Ctrl.
[[nodiscard]] keyboard::Key modified_key(SDL_Keycode key, Uint16 mod, const Layout& layout = {});
[[nodiscard]] keyboard::Location location(SDL_Scancode code);
[[nodiscard]] keyboard::Modifiers modifiers(Uint16 mod, Uint16 level3_alts = 0);
[[nodiscard]] std::optional<mouse::Button> button(Uint8 button);
// A wheel event's scroll: whole notches as lines, a touchpad's fractional steps as pixels;
// positive towards the start (up, left) on either axis, whatever the system's direction.
[[nodiscard]] mouse::ScrollDelta wheel_delta(const SDL_MouseWheelEvent& event);
// A key going down or up as the toolkit's events: the press (with the text it types, which SDL
// sends as the next event) or the release, then, for a modifier key, the modifiers as the event
// itself holds them. The global modifier state is not read: it already counts the keys still
// queued behind this one (or none at all, for events pushed by a program), so a quick Ctrl+A
// would lose its Ctrl.
// The text a key press types, which SDL queues as the event right behind the press; taken off
// the queue. Only that very next event counts: a press that types nothing (Ctrl+A, Enter) must
// not take the text of a key queued after it.
[[nodiscard]] std::optional<std::string> take_typed_text(const SDL_KeyboardEvent& press);
[[nodiscard]] std::vector<keyboard::Event> keyboard_events(const SDL_KeyboardEvent& event,
                                                           std::optional<std::string> text,
                                                           const Layout& layout = {});
[[nodiscard]] SDL_SystemCursor system_cursor(mouse::Interaction interaction);
// Text the system hands over (typed, composed, pasted) as well-formed UTF-8: what another
// program put on the clipboard may hold any bytes. Each ill-formed sequence becomes one U+FFFD.
[[nodiscard]] std::string system_text(const char* text);
// The clipboard's or the primary selection's text; none when it is empty or cannot be read.
[[nodiscard]] std::optional<std::string> clipboard_text(clipboard::Kind kind);

}  // namespace ui::platform::sdl
