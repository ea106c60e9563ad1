#pragma once
// Mouse events, the cursor as widgets see it, the click tracker and cursor shapes.

#include <chrono>
#include <cstdint>
#include <optional>
#include <variant>

#include <ui/geometry.hpp>

namespace ui {

using Clock = std::chrono::steady_clock;
using Instant = Clock::time_point;

namespace mouse {

struct Button {
    enum class Kind : std::uint8_t { Left, Right, Middle, Back, Forward, Other };
    Kind kind = Kind::Left;
    std::uint16_t other = 0;  // for Other
    static constexpr Button left() { return {Kind::Left, 0}; }
    static constexpr Button right() { return {Kind::Right, 0}; }
    static constexpr Button middle() { return {Kind::Middle, 0}; }
    friend constexpr bool operator==(Button, Button) = default;
};

// Wheel: whole lines (a notched wheel) or pixels (a touchpad). Positive y scrolls up/away.
struct ScrollDelta {
    enum class Unit : std::uint8_t { Lines, Pixels };
    Unit unit = Unit::Lines;
    float x = 0.0f;
    float y = 0.0f;
    static constexpr ScrollDelta lines(float x, float y) { return {Unit::Lines, x, y}; }
    static constexpr ScrollDelta pixels(float x, float y) { return {Unit::Pixels, x, y}; }
    friend constexpr bool operator==(ScrollDelta, ScrollDelta) = default;
};

struct CursorEntered {
    friend constexpr bool operator==(CursorEntered, CursorEntered) = default;
};
struct CursorMoved {
    Point position;
    friend constexpr bool operator==(CursorMoved, CursorMoved) = default;
};
struct CursorLeft {
    friend constexpr bool operator==(CursorLeft, CursorLeft) = default;
};
struct ButtonPressed {
    Button button;
    friend constexpr bool operator==(ButtonPressed, ButtonPressed) = default;
};
struct ButtonReleased {
    Button button;
    friend constexpr bool operator==(ButtonReleased, ButtonReleased) = default;
};
struct WheelScrolled {
    ScrollDelta delta;
    friend constexpr bool operator==(WheelScrolled, WheelScrolled) = default;
};

using Event = std::variant<CursorEntered, CursorMoved, CursorLeft, ButtonPressed, ButtonReleased,
                           WheelScrolled>;

// Cursor shapes a widget asks for; each maps to a system cursor.
enum class Interaction : std::uint8_t {
    None,  // no opinion: a parent or the window decides (arrow)
    Idle,  // the arrow
    Pointer,
    Grab,
    Grabbing,
    Text,
    Crosshair,
    Working,
    NotAllowed,
    ResizingHorizontally,
    ResizingVertically,
    Move,
};

// Series of clicks: a press continues the previous click when it comes at most 300 ms later,
// less than 6 units away, with the same button. Single, double, triple, then double again.
class Click {
  public:
    enum class Kind : std::uint8_t { Single, Double, Triple };
    static constexpr std::chrono::milliseconds interval{300};
    static constexpr float max_distance = 6.0f;

    Click(Point position, Button button, Instant time, const std::optional<Click>& previous);

    [[nodiscard]] Kind kind() const { return kind_; }
    [[nodiscard]] Point position() const { return position_; }
    [[nodiscard]] Button button() const { return button_; }
    [[nodiscard]] Instant time() const { return time_; }

  private:
    Point position_;
    Button button_;
    Instant time_;
    Kind kind_;
};

}  // namespace mouse

// The pointer as a widget sees it: over the window, levitating (over an overlay, so the
// widgets beneath must not react to it), or unavailable (outside the window, or a touch).
class Cursor {
  public:
    enum class Kind : std::uint8_t { Available, Levitating, Unavailable };

    static Cursor available(Point p) { return {Kind::Available, p}; }
    static Cursor unavailable() { return {Kind::Unavailable, {}}; }
    Cursor() = default;

    [[nodiscard]] Kind kind() const { return kind_; }
    // The position only when available.
    [[nodiscard]] std::optional<Point> position() const {
        return kind_ == Kind::Available ? std::optional<Point>(point_) : std::nullopt;
    }
    [[nodiscard]] std::optional<Point> position_over(const Rectangle& bounds) const {
        auto p = position();
        return (p && bounds.contains(*p)) ? p : std::nullopt;
    }
    // Position relative to the bounds' origin, when over them.
    [[nodiscard]] std::optional<Point> position_in(const Rectangle& bounds) const {
        auto p = position_over(bounds);
        return p ? std::optional<Point>(Point{p->x - bounds.x, p->y - bounds.y}) : std::nullopt;
    }
    [[nodiscard]] bool is_over(const Rectangle& bounds) const {
        return position_over(bounds).has_value();
    }
    [[nodiscard]] Cursor levitate() const {
        return kind_ == Kind::Available ? Cursor{Kind::Levitating, point_} : *this;
    }
    [[nodiscard]] Cursor land() const {
        return kind_ == Kind::Levitating ? Cursor{Kind::Available, point_} : *this;
    }
    friend Cursor operator+(Cursor c, Vector v) { return {c.kind_, c.point_ + v}; }
    friend Cursor operator-(Cursor c, Vector v) { return {c.kind_, c.point_ - v}; }
    friend bool operator==(const Cursor&, const Cursor&) = default;

  private:
    Cursor(Kind kind, Point p) : kind_(kind), point_(p) {}
    Kind kind_ = Kind::Unavailable;
    Point point_;
};

}  // namespace ui
