/*
 * Decodes the two embedded PNG icons on the first call and keeps them in a function-local static,
 * so later calls return the same objects; an image that fails to decode goes to panic, not to the
 * caller.
 */
#include <fmt/format.h>

#include <quorvane/app/window.hpp>
#include <quorvane/base/failure.hpp>

namespace quorvane::window {

ui::image::Handle load_window_icon(std::span<const std::uint8_t> png) {
    auto decoded = ui::image::Handle::from_png(png);
    if (!decoded) {
        panic(fmt::format("an embedded window icon does not decode: {}", decoded.error()));
    }
    const auto& pixels = decoded->pixels();
    // `std::size_t` leads the product so that it is computed in that type: 2 x 3 pixels need 24
    // bytes.
    const auto expected = std::size_t{pixels.width} * pixels.height * 4;
    if (pixels.width == 0 || pixels.rgba.size() != expected) {
        panic(fmt::format("an embedded window icon has {} bytes for {} x {} pixels",
                          pixels.rgba.size(), pixels.width, pixels.height));
    }
    return *std::move(decoded);
}

const MainWindowIcons& main_window_icons() {
    static const MainWindowIcons icons{load_window_icon(small_icon_png()),
                                       load_window_icon(large_icon_png())};
    return icons;
}

}  // namespace quorvane::window
