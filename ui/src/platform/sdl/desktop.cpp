/*
 * Opens a URL through SDL, copying it first because SDL_OpenURL needs a null-terminated string.
 */
#include <SDL.h>

#include <ui/desktop.hpp>

namespace ui::desktop {

tl::expected<void, std::string> open_url(std::string_view url) {
    const std::string address(url);
    if (SDL_OpenURL(address.c_str()) != 0) {
        return tl::unexpected(std::string(SDL_GetError()));
    }
    return {};
}

}  // namespace ui::desktop
