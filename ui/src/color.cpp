/*
 * Colour arithmetic on float channels, plus linear gradients. Luminance first undoes the sRGB
 * curve, and the contrast ratio is built on it. Gradients keep their stops in a fixed set of
 * optional slots, filled in call order.
 */
#include <cmath>

#include <ui/color.hpp>

namespace ui {

namespace {
float linear(float c) {
    return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}
std::uint8_t to_byte(float v) {
    return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
}
}  // namespace

// Blends the stored channels directly, without linearising them. t is not clamped, so values
// outside 0 to 1 extrapolate.
Color Color::mix(const Color& other, float t) const {
    return {r + (other.r - r) * t, g + (other.g - g) * t, b + (other.b - b) * t,
            a + (other.a - a) * t};
}

float Color::relative_luminance() const {
    return 0.2126f * linear(r) + 0.7152f * linear(g) + 0.0722f * linear(b);
}

std::array<std::uint8_t, 4> Color::to_rgba8() const {
    return {to_byte(r), to_byte(g), to_byte(b), to_byte(a)};
}

float contrast_ratio(const Color& a, const Color& b) {
    const float la = a.relative_luminance();
    const float lb = b.relative_luminance();
    // Sorting by luminance makes the argument order irrelevant. Black against white gives 1.05 /
    // 0.05 = 21.
    return (std::max(la, lb) + 0.05f) / (std::min(la, lb) + 0.05f);
}

LinearGradient& LinearGradient::add_stop(float offset, Color color) {
    // Written as a negated range test so that NaN is rejected too.
    if (!(offset >= 0.0f && offset <= 1.0f)) {
        return *this;
    }
    // Takes the first free slot; once the slots are full, a further stop is dropped silently.
    // Stops are not sorted by offset.
    for (auto& stop : stops) {
        if (!stop) {
            stop = ColorStop{offset, color};
            break;
        }
    }
    return *this;
}

LinearGradient LinearGradient::scale_alpha(float factor) const {
    LinearGradient out = *this;
    for (auto& stop : out.stops) {
        if (stop) {
            stop->color = stop->color.scale_alpha(factor);
        }
    }
    return out;
}

std::pair<Point, Point> LinearGradient::line(const Rectangle& bounds) const {
    // The line through the centre at `angle`, long enough that its end normals touch the
    // farthest corners (so offset 0 and 1 lie on the box's extreme points).
    const float dx = std::cos(angle);
    // Negated because y grows downwards, so angles turn anticlockwise on screen. In a box 100 by
    // 50, angle 0 gives half = 50 and runs left to right; pi/2 gives 25 and runs bottom to top.
    const float dy = -std::sin(angle);
    const float half = (std::abs(dx) * bounds.width + std::abs(dy) * bounds.height) / 2.0f;
    const Point c = bounds.center();
    return {Point{c.x - dx * half, c.y - dy * half}, Point{c.x + dx * half, c.y + dy * half}};
}

Background scale_alpha(const Background& background, float factor) {
    if (const auto* c = std::get_if<Color>(&background)) {
        return c->scale_alpha(factor);
    }
    return std::get<Gradient>(background).scale_alpha(factor);
}

}  // namespace ui
