// Kept apart: the X11 headers behind SDL_syswm.h define macros (None, Cursor) that clash with
// the toolkit's names.

#include <SDL.h>
#include <SDL_syswm.h>

#include <ui/runtime/platform.hpp>

namespace ui::runtime {

namespace detail {
SDL_Window* sdl_window(window::Id window);
}

std::optional<std::uint64_t> native_window_handle(window::Id window) {
    SDL_Window* w = detail::sdl_window(window);
    if (w == nullptr) {
        return std::nullopt;
    }
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(w, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_X11) {
        return static_cast<std::uint64_t>(info.info.x11.window);
    }
    return 0;
}

}  // namespace ui::runtime
