#pragma once
// Whether the toolkit can show windows at all. Without a display SDL falls back to drivers
// that draw nowhere (offscreen, dummy): a program would run unseen and never end.

#include <optional>
#include <string>

#include <tl/expected.hpp>

namespace ui::runtime {

// No video driver that shows windows could be opened.
struct NoDisplay {
    std::optional<std::string> x_display;        // DISPLAY, when set
    std::optional<std::string> wayland_display;  // WAYLAND_DISPLAY, when set
    std::string detail;  // the driver SDL fell back to, or its own words when none opened
};
// The sentence for the user, naming the display that is missing or could not be opened.
[[nodiscard]] std::string no_display_text(const NoDisplay& error);

// Opens the video driver SDL would choose and keeps it open for the runtime (one video start per
// process): an error, and the driver closed, when none opens, or when the one that does draws
// nowhere and SDL_VIDEODRIVER did not ask for it. A driver that SDL_VIDEODRIVER names and that
// fails to open passes: the run reports that failure itself.
[[nodiscard]] tl::expected<void, NoDisplay> check_display();

// The error for the video driver SDL has open when none is, or when it draws nowhere
// (offscreen, dummy, evdev) and SDL_VIDEODRIVER did not name it; none for a driver to run on.
[[nodiscard]] std::optional<NoDisplay> unseen_video_driver();

}  // namespace ui::runtime
