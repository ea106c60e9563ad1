#pragma once
// Windows: identifiers and the settings a window opens with.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <ui/geometry.hpp>
#include <ui/image.hpp>

namespace ui::window {

class Id {
  public:
    static Id unique();
    [[nodiscard]] std::uint64_t value() const { return value_; }
    friend constexpr auto operator<=>(Id, Id) = default;

  private:
    explicit constexpr Id(std::uint64_t v) : value_(v) {}
    std::uint64_t value_;
};

struct Position {
    enum class Kind : std::uint8_t { Default, Centered, Specific };
    Kind kind = Kind::Default;
    Point point;  // Specific: logical top left
    static Position centered() { return {Kind::Centered, {}}; }
    static Position specific(Point p) { return {Kind::Specific, p}; }
};

// The longest side, in device pixels, a window can be created with; a longer one fails.
inline constexpr float max_side = 16384.0f;

// Where the window stays among the others.
enum class Level : std::uint8_t { Normal, AlwaysBelow };

struct Settings {
    Size size{1024.0f, 768.0f};  // logical
    Position position;
    std::optional<Size> min_size;
    std::optional<Size> max_size;
    bool visible = true;
    bool resizable = true;
    bool decorations = true;
    bool maximized = false;
    // Always below other windows (the window manager's "below" state on X11, best effort
    // elsewhere).
    Level level = Level::Normal;
    // No taskbar entry.
    bool skip_taskbar = false;
    // Icons: window icon and the larger taskbar icon.
    std::optional<image::Handle> icon;
    std::optional<image::Handle> taskbar_icon;
    // A close request (the window's close button) only reports CloseRequested when false.
    bool exit_on_close_request = true;
};

}  // namespace ui::window
