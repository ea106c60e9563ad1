// The telemetry window: its view, what it shows of the application state, and its view version.
#pragma once

#include <cstdint>

#include <quorvane/screen/telemetry/dsp_health/view_stamp.hpp>
#include <ui/element.hpp>

namespace quorvane {

struct AppState;
struct DeviceEntry;

// The telemetry window: the DSP health view of the selected physical unit.
[[nodiscard]] ui::Element telemetry_window_view(const AppState& state);

// The selected unit's entry when it is a physical unit in normal mode, else null.
[[nodiscard]] const DeviceEntry* telemetry_entry(const AppState& state);

// The window's view version: unchanged while the shown page reads nothing new.
[[nodiscard]] std::uint64_t telemetry_window_version(
    screen::telemetry::dsp_health::TelemetryViewStamp& stamp, const AppState& state);

}  // namespace quorvane
