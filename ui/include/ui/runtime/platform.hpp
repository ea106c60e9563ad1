#pragma once
// Native handles of the runtime's open windows, for platform glue and window tests.
// Main thread only; empty when the window is not open.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include <ui/window.hpp>

namespace ui::runtime {

// The SDL window id (the `windowID` of SDL events).
[[nodiscard]] std::optional<std::uint32_t> platform_window_id(window::Id window);
// Widget operations the runtime runs visit the windows one after another; before each window's
// tree they get a `custom` report of this kind, its state pointing at the `window::Id` and its
// bounds the window's logical area, so an operation can tell whose widgets follow.
inline constexpr const char* window_operation_kind = "window";

// The frames the window has presented since it opened. Counting them this way costs the
// program nothing, where a `FramePresented` listener's message makes a pass of the loop each.
[[nodiscard]] std::optional<std::uint64_t> frames_presented(window::Id window);

// The colour (0xRRGGBB) of the window's last frame at its pixel (`x`, `y`) as the runtime drew
// it, for a test to compare with what the screen shows there; none outside the frame.
[[nodiscard]] std::optional<std::uint32_t> drawn_colour(window::Id window, int x, int y);

// The X11 window (0 when the window system is not X11).
[[nodiscard]] std::optional<std::uint64_t> native_window_handle(window::Id window);

// A frame a window presented: its size in pixels (the canvas drawn) and when it went out.
struct PresentedFrame {
    window::Id window;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::chrono::steady_clock::time_point at;
};
// For tests: while a listener is set, it sees each frame as it is presented; nothing more is
// drawn for it.
void watch_frames(std::function<void(const PresentedFrame&)> listener);

// How a frame a window drew compares with the same frame drawn whole.
struct FrameComparison {
    window::Id window;
    bool partial = false;  // drawn into the last frame, only where its drawing changed
    bool live = false;  // only the widgets following readings were drawn, compared with all drawn
    std::uint64_t damaged_pixels = 0;    // the pixels a partial frame drew
    std::uint64_t differing_pixels = 0;  // pixels not as the whole frame has them
    int first_x = -1;                    // the first of those
    int first_y = -1;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    float scale = 1.0f;
    // Pixels the window shows after the present not as the whole frame has them, where the
    // back-end keeps what it showed (software); else 0.
    std::uint64_t shown_differing = 0;
};
// For tests: while a listener is set, every frame is drawn whole as well, by a renderer of
// its own that draws each frame whole, and compared (not while `UI_WHOLE_FRAMES` is set).
void compare_frames(std::function<void(const FrameComparison&)> listener);

}  // namespace ui::runtime
