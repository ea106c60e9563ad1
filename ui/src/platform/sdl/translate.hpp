#pragma once
// SDL events and cursors in the toolkit's terms.

#include <optional>
#include <string>
#include <vector>

#include <SDL.h>

#include <ui/event.hpp>

namespace ui::platform::sdl {

[[nodiscard]] keyboard::Code physical_key(SDL_Scancode code);
[[nodiscard]] keyboard::Key logical_key(SDL_Keycode key);
[[nodiscard]] keyboard::Key modified_key(SDL_Keycode key, Uint16 mod);
[[nodiscard]] keyboard::Location location(SDL_Scancode code);
// `level3_alts` holds the Alt keys (KMOD_LALT, KMOD_RALT) that the keyboard layout makes
// level-3 shifts (AltGr): held, they choose characters and are no Alt.
[[nodiscard]] keyboard::Modifiers modifiers(Uint16 mod, Uint16 level3_alts = 0);
[[nodiscard]] std::optional<mouse::Button> button(Uint8 button);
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
                                                           Uint16 level3_alts = 0);
[[nodiscard]] SDL_SystemCursor system_cursor(mouse::Interaction interaction);
// Text the system hands over (typed, composed, pasted) as well-formed UTF-8: what another
// program put on the clipboard may hold any bytes. Each ill-formed sequence becomes one U+FFFD.
[[nodiscard]] std::string system_text(const char* text);
// The clipboard's or the primary selection's text; none when it is empty or cannot be read.
[[nodiscard]] std::optional<std::string> clipboard_text(clipboard::Kind kind);

}  // namespace ui::platform::sdl
