/*
 * Small value types that carry layout from sizes to placed boxes. Point and Vector are kept apart
 * so that the operators encode affine rules: subtracting two points gives a vector, a vector moves
 * a point, and two points cannot be added. A Rectangle stores its origin and extent and derives
 * its far edges on demand, with y growing downwards. Padding turns an outer box into its content
 * box through shrink and back through expand. Apart from shrink's floor at zero, the inline
 * arithmetic does not clamp, so negative extents pass through.
 */
#pragma once
// Plane geometry in logical pixels (float); the renderer multiplies by its scale factor.

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace ui {

// Survives subtraction of finite padding, so an unbounded extent stays unbounded through shrink;
// infinity minus infinity, however, is NaN.
inline constexpr float infinity = std::numeric_limits<float>::infinity();

struct Vector {
    float x = 0.0f;
    float y = 0.0f;

    friend constexpr Vector operator+(Vector a, Vector b) { return {a.x + b.x, a.y + b.y}; }
    friend constexpr Vector operator-(Vector a, Vector b) { return {a.x - b.x, a.y - b.y}; }
    friend constexpr Vector operator*(Vector a, float s) { return {a.x * s, a.y * s}; }
    friend constexpr Vector operator-(Vector a) { return {-a.x, -a.y}; }
    // Exact float comparison, without tolerance: results reached by different roundings can
    // differ, and a NaN component makes a value unequal even to itself.
    friend constexpr bool operator==(Vector, Vector) = default;
};

struct Point {
    float x = 0.0f;
    float y = 0.0f;

    [[nodiscard]] float distance(Point other) const { return std::hypot(x - other.x, y - other.y); }

    friend constexpr Point operator+(Point p, Vector v) { return {p.x + v.x, p.y + v.y}; }
    friend constexpr Point operator-(Point p, Vector v) { return {p.x - v.x, p.y - v.y}; }
    // Points from b to a: (5, 5) - (2, 1) gives (3, 4), and b plus that vector leads back to a.
    friend constexpr Vector operator-(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
    friend constexpr bool operator==(Point, Point) = default;
};

struct Size {
    float width = 0.0f;
    float height = 0.0f;

    [[nodiscard]] constexpr Size expand(Size other) const {
        return {width + other.width, height + other.height};
    }
    // Works per axis, so the result may equal neither input: 100x20 with 50x40 gives 50x20.
    [[nodiscard]] constexpr Size min(Size other) const {
        return {std::min(width, other.width), std::min(height, other.height)};
    }
    [[nodiscard]] constexpr Size max(Size other) const {
        return {std::max(width, other.width), std::max(height, other.height)};
    }
    friend constexpr Size operator*(Size s, float f) { return {s.width * f, s.height * f}; }
    friend constexpr bool operator==(Size, Size) = default;
};

// Space inside a box, listed top, right, bottom, left.
struct Padding {
    // The order of these fields is a contract: all and symmetric fill them by position.
    float top = 0.0f;
    float right = 0.0f;
    float bottom = 0.0f;
    float left = 0.0f;

    static constexpr Padding all(float v) { return {v, v, v, v}; }
    // Each argument is the space on one side, while the accessors below return the sum of both:
    // symmetric(4, 8).horizontal() is 16.
    static constexpr Padding symmetric(float vertical, float horizontal) {
        return {vertical, horizontal, vertical, horizontal};
    }
    [[nodiscard]] constexpr float horizontal() const { return left + right; }
    [[nodiscard]] constexpr float vertical() const { return top + bottom; }
    // Shrinks the padding so that it never exceeds the space it sits in.
    [[nodiscard]] Padding fit(Size inner, Size outer) const;
    friend constexpr bool operator==(Padding, Padding) = default;
};

// Corner radii: top-left, top-right, bottom-right, bottom-left.
struct Radius {
    float top_left = 0.0f;
    float top_right = 0.0f;
    float bottom_right = 0.0f;
    float bottom_left = 0.0f;

    static constexpr Radius all(float v) { return {v, v, v, v}; }
    [[nodiscard]] constexpr bool is_zero() const {
        return top_left == 0.0f && top_right == 0.0f && bottom_right == 0.0f && bottom_left == 0.0f;
    }
    friend constexpr bool operator==(Radius, Radius) = default;
};

struct Rectangle {
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;

    static constexpr Rectangle from(Point p, Size s) { return {p.x, p.y, s.width, s.height}; }
    static constexpr Rectangle with_size(Size s) { return {0.0f, 0.0f, s.width, s.height}; }

    [[nodiscard]] constexpr Point position() const { return {x, y}; }
    [[nodiscard]] constexpr Size size() const { return {width, height}; }
    [[nodiscard]] constexpr Point center() const { return {x + width / 2.0f, y + height / 2.0f}; }
    [[nodiscard]] constexpr float right() const { return x + width; }
    [[nodiscard]] constexpr float bottom() const { return y + height; }

    // Half-open: a point on the left or top edge is inside, on the right or bottom edge outside.
    [[nodiscard]] constexpr bool contains(Point p) const {
        return x <= p.x && p.x < x + width && y <= p.y && p.y < y + height;
    }
    // Edges are inclusive here, unlike the point test, so a rectangle contains itself although its
    // bottom-right corner is not a contained point.
    [[nodiscard]] constexpr bool contains(const Rectangle& r) const {
        return r.x >= x && r.y >= y && r.right() <= right() && r.bottom() <= bottom();
    }
    [[nodiscard]] std::optional<Rectangle> intersection(const Rectangle& other) const;
    [[nodiscard]] bool intersects(const Rectangle& other) const {
        return intersection(other).has_value();
    }
    [[nodiscard]] Rectangle union_with(const Rectangle& other) const;
    // The origin moves by the full left and top padding even when the extent is cut to zero: width
    // 10 at x 0 with 8 on both sides gives x 8, width 0. After such a cut, expand yields width 16,
    // not the original 10.
    [[nodiscard]] constexpr Rectangle shrink(const Padding& p) const {
        return {x + p.left, y + p.top, std::max(0.0f, width - p.horizontal()),
                std::max(0.0f, height - p.vertical())};
    }
    [[nodiscard]] constexpr Rectangle expand(const Padding& p) const {
        return {x - p.left, y - p.top, width + p.horizontal(), height + p.vertical()};
    }
    // Rounds to whole pixels so that one-pixel borders stay crisp.
    [[nodiscard]] Rectangle snap() const;

    friend constexpr Rectangle operator+(Rectangle r, Vector v) {
        return {r.x + v.x, r.y + v.y, r.width, r.height};
    }
    friend constexpr Rectangle operator-(Rectangle r, Vector v) {
        return {r.x - v.x, r.y - v.y, r.width, r.height};
    }
    // Scales the position as well as the extent, about the coordinate origin: (10, 20, 30, 40) * 2
    // gives (20, 40, 60, 80).
    friend constexpr Rectangle operator*(Rectangle r, float s) {
        return {r.x * s, r.y * s, r.width * s, r.height * s};
    }
    friend constexpr bool operator==(const Rectangle&, const Rectangle&) = default;
};

}  // namespace ui
