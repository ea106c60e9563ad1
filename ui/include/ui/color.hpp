#pragma once
// Colours, gradients, borders and shadows: the paint of quads and paths.

#include <array>
#include <cstdint>
#include <optional>
#include <variant>

#include <ui/geometry.hpp>

namespace ui {

// Straight (not premultiplied) sRGB with alpha, each 0..1.
struct Color {
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 1.0f;

    static const Color black;
    static const Color white;
    static const Color transparent;

    static constexpr Color rgb(float r, float g, float b) { return {r, g, b, 1.0f}; }
    static constexpr Color rgba(float r, float g, float b, float a) { return {r, g, b, a}; }
    static constexpr Color rgb8(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
        return {static_cast<float>(r) / 255.0f, static_cast<float>(g) / 255.0f,
                static_cast<float>(b) / 255.0f, 1.0f};
    }
    static constexpr Color rgba8(std::uint8_t r, std::uint8_t g, std::uint8_t b, float a) {
        return {static_cast<float>(r) / 255.0f, static_cast<float>(g) / 255.0f,
                static_cast<float>(b) / 255.0f, a};
    }
    // 0xRRGGBB.
    static constexpr Color hex(std::uint32_t rgb) {
        return rgb8(static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
                    static_cast<std::uint8_t>(rgb));
    }

    [[nodiscard]] constexpr Color with_alpha(float alpha) const { return {r, g, b, alpha}; }
    [[nodiscard]] constexpr Color scale_alpha(float factor) const { return {r, g, b, a * factor}; }
    // Linear interpolation in sRGB, t = 0 gives *this.
    [[nodiscard]] Color mix(const Color& other, float t) const;
    // WCAG relative luminance of the opaque colour.
    [[nodiscard]] float relative_luminance() const;
    [[nodiscard]] std::array<std::uint8_t, 4> to_rgba8() const;

    friend constexpr bool operator==(const Color&, const Color&) = default;
};

inline constexpr Color Color::black{0.0f, 0.0f, 0.0f, 1.0f};
inline constexpr Color Color::white{1.0f, 1.0f, 1.0f, 1.0f};
inline constexpr Color Color::transparent{0.0f, 0.0f, 0.0f, 0.0f};

// Contrast ratio of two colours (1..21).
[[nodiscard]] float contrast_ratio(const Color& a, const Color& b);

struct ColorStop {
    float offset = 0.0f;  // 0..1 along the gradient line
    Color color;
    friend constexpr bool operator==(const ColorStop&, const ColorStop&) = default;
};

// A linear gradient across a box: `angle` in radians, 0 runs left to right, pi/2 bottom to top.
struct LinearGradient {
    static constexpr std::size_t max_stops = 8;

    float angle = 0.0f;
    std::array<std::optional<ColorStop>, max_stops> stops{};

    constexpr explicit LinearGradient(float radians = 0.0f) : angle(radians) {}
    // Adds a stop; offsets outside 0..1 and stops past the eighth are ignored.
    LinearGradient& add_stop(float offset, Color color);
    [[nodiscard]] LinearGradient scale_alpha(float factor) const;
    // The gradient line's two end points for a box (where offsets 0 and 1 lie).
    [[nodiscard]] std::pair<Point, Point> line(const Rectangle& bounds) const;

    friend bool operator==(const LinearGradient&, const LinearGradient&) = default;
};

using Gradient = LinearGradient;
using Background = std::variant<Color, Gradient>;

[[nodiscard]] Background scale_alpha(const Background& background, float factor);

struct Border {
    Color color = Color::transparent;
    float width = 0.0f;
    Radius radius;
    friend constexpr bool operator==(const Border&, const Border&) = default;
};

struct Shadow {
    Color color = Color::transparent;
    Vector offset;
    float blur_radius = 0.0f;
    friend constexpr bool operator==(const Shadow&, const Shadow&) = default;
};

}  // namespace ui
