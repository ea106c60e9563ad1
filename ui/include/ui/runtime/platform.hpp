#pragma once
// Native handles of the runtime's open windows, for platform glue and window tests.
// Main thread only; empty when the window is not open.

#include <cstdint>
#include <optional>

#include <ui/window.hpp>

namespace ui::runtime {

// The SDL window id (the `windowID` of SDL events).
[[nodiscard]] std::optional<std::uint32_t> platform_window_id(window::Id window);
// Widget operations the runtime runs visit the windows one after another; before each window's
// tree they get a `custom` report of this kind, its state pointing at the `window::Id` and its
// bounds the window's logical area, so an operation can tell whose widgets follow.
inline constexpr const char* window_operation_kind = "window";

// The X11 window (0 when the window system is not X11).
[[nodiscard]] std::optional<std::uint64_t> native_window_handle(window::Id window);

}  // namespace ui::runtime
