#pragma once
// SDL events and cursors in the toolkit's terms.

#include <optional>

#include <SDL.h>

#include <ui/event.hpp>

namespace ui::platform::sdl {

[[nodiscard]] keyboard::Code physical_key(SDL_Scancode code);
[[nodiscard]] keyboard::Key logical_key(SDL_Keycode key);
[[nodiscard]] keyboard::Key modified_key(SDL_Keycode key, Uint16 mod);
[[nodiscard]] keyboard::Location location(SDL_Scancode code);
[[nodiscard]] keyboard::Modifiers modifiers(Uint16 mod);
[[nodiscard]] std::optional<mouse::Button> button(Uint8 button);
[[nodiscard]] SDL_SystemCursor system_cursor(mouse::Interaction interaction);

}  // namespace ui::platform::sdl
