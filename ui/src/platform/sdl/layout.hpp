#pragma once
// The keyboard layout's part in reading SDL's keys. Apart from the event translation: the X11
// side that fills it cannot see the toolkit's headers.

#include <functional>
#include <optional>
#include <string>

#include <SDL.h>

namespace ui::platform::sdl {
// What the window system's keyboard layout tells beyond SDL's key names.
struct Layout {
    // The Alt keys (KMOD_LALT, KMOD_RALT) that the layout makes level-3 shifts (AltGr): held,
    // they choose characters and are no Alt.
    Uint16 level3_alts = 0;
    // The character the layout gives a key, which SDL names by its first level, with the
    // modifiers of `mod` other than Ctrl (Shift+0 is "=" on a German layout); none where the
    // window system cannot say.
    std::function<std::optional<std::string>(SDL_Keycode key, Uint16 mod)> character;
};

}  // namespace ui::platform::sdl
