#include "platform/sdl/desktop_scale.hpp"

#include <charconv>
#include <cmath>

namespace ui::platform::sdl {

namespace {

// Below half or above five times the usual size, a window of the toolkit's minimum or of a
// common screen's size would no longer be usable: such a setting is a mistake, not a wish.
constexpr float smallest = 0.5f;
constexpr float largest = 5.0f;
constexpr float reference_dpi = 96.0f;

// Spaces and tabs only, the blanks of an X resource line: a value with any other control byte is
// no number.
std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

template <class T>
std::optional<T> number_in(std::string_view text) {
    text = trimmed(text);
    T value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

std::optional<float> usable(float scale) {
    if (!std::isfinite(scale) || scale < smallest || scale > largest) {
        return std::nullopt;
    }
    return scale;
}

}  // namespace

float desktop_scale_from(std::optional<std::string_view> xft_dpi,
                         std::optional<std::string_view> gdk_scale) {
    if (xft_dpi) {
        if (const auto dpi = number_in<float>(*xft_dpi)) {
            if (const auto scale = usable(*dpi / reference_dpi)) {
                return *scale;
            }
        }
    }
    if (gdk_scale) {
        if (const auto factor = number_in<int>(*gdk_scale)) {
            if (const auto scale = usable(static_cast<float>(*factor))) {
                return *scale;
            }
        }
    }
    return 1.0f;
}

}  // namespace ui::platform::sdl
