#pragma once

// The plain support text the About dialog and the graphics driver notice copy, and the list of
// connected units they show.

#include <span>
#include <string>
#include <vector>

#include <quorvane/app/app_modal.hpp>
#include <quorvane/graphics_fallback/graphics_fallback.hpp>
#include <ui/system.hpp>

namespace quorvane {

struct AppState;

// The units, the version, the machine and, once the graphics fallback has published its session,
// how the graphics back-end was chosen. No line feed at the end.
[[nodiscard]] std::string system_information_text(const ui::SystemInformation& info,
                                                  std::span<const ConnectedDevice> devices);

// The graphics lines of a published session, each after a line feed (read under its lock).
[[nodiscard]] std::string graphics_session_lines(const graphics_fallback::GraphicsSession& session);

// The failed back-ends of a machine's state in one line ("OpenGL: ...; DX12: probe: ...").
using graphics_fallback::join_graphics_details;

// Physical units in the selector's order, each serial number once, with the firmware its normal-
// or recovery-mode record holds.
[[nodiscard]] std::vector<ConnectedDevice> connected_device_list(const AppState& state);

}  // namespace quorvane
