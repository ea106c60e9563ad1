#pragma once
// The scale a desktop asks windows to be drawn at where the window system reports none (SDL 2
// on X11 reports 1 for every window): the Xft.dpi X resource over 96 dpi, else GDK_SCALE.

#include <optional>
#include <string_view>

namespace ui::platform::sdl {

// The scale the two settings give: Xft.dpi (its text, as the X resources hold it) when it is a
// number of dots per inch in a usable range, else GDK_SCALE when it is a whole number in one,
// else 1.
[[nodiscard]] float desktop_scale_from(std::optional<std::string_view> xft_dpi,
                                       std::optional<std::string_view> gdk_scale);

}  // namespace ui::platform::sdl
