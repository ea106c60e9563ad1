// The main window's two icons, carried in the program as PNG files.
#pragma once

#include <cstdint>
#include <span>

#include <ui/image.hpp>

namespace quorvane::window {

// The embedded PNG files: 32 x 32 (the window's own icon) and 256 x 256 (the taskbar's).
[[nodiscard]] std::span<const std::uint8_t> small_icon_png();
[[nodiscard]] std::span<const std::uint8_t> large_icon_png();

// Decodes one embedded PNG into straight RGBA8. The images are part of the program, so a
// decoding error or a wrong byte count is a broken build and stops the process.
[[nodiscard]] ui::image::Handle load_window_icon(std::span<const std::uint8_t> png);

// The main window's two icons, decoded once (at the first call, before the main window opens).
struct MainWindowIcons {
    ui::image::Handle small;
    ui::image::Handle large;
};
[[nodiscard]] const MainWindowIcons& main_window_icons();

}  // namespace quorvane::window
