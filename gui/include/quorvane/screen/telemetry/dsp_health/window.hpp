// The telemetry window's content and view version from the application state.
#pragma once

#include <cstdint>

#include <quorvane/screen/telemetry/dsp_health/view_stamp.hpp>
#include <ui/element.hpp>

namespace quorvane {
struct AppState;
}

namespace quorvane::screen::telemetry::dsp_health {

// The selected unit's entry when it is a physical unit in normal mode, else null.
[[nodiscard]] const DeviceEntry* telemetry_entry(const AppState& state);

// `dsp_health_view` of the selected unit, the baseline and the stored page.
[[nodiscard]] ui::Element telemetry_window_view(const AppState& state);

// The window's view version: unchanged while the shown page reads nothing new.
[[nodiscard]] std::uint64_t telemetry_window_version(TelemetryViewStamp& stamp,
                                                     const AppState& state);

}  // namespace quorvane::screen::telemetry::dsp_health
