/*
 * Builds the telemetry window for the selected unit and computes a version number for what it
 * shows. telemetry_window_view and telemetry_window_version both find the unit through
 * telemetry_entry and use the same baseline and page, so an input added to the view has to be
 * added to the version too.
 */
#include <quorvane/app/app_state.hpp>
#include <quorvane/app/telemetry_window.hpp>
#include <quorvane/screen/telemetry/dsp_health/dsp_health_view.hpp>

#include "window_parts.hpp"

namespace quorvane {

namespace {

// The size, in interface units, the telemetry window's layout is made for.
constexpr ui::Size telemetry_content_minimum{800, 500};

}  // namespace

ui::Element telemetry_window_view(const AppState& state) {
    namespace dsp_health = screen::telemetry::dsp_health;
    // The page only knows its own tab message, so map wraps it in the application's Message before
    // it leaves the view.
    return scrolled_below(
        dsp_health::dsp_health_view(telemetry_entry(state), state.telemetry_baseline,
                                    dsp_health::telemetry_page(state.telemetry_tab))
            .map<dsp_health::PageTabPressed>(
                [](dsp_health::PageTabPressed m) { return Message{Message::TelemetryTab{m.tab}}; }),
        telemetry_content_minimum);
}

// Returns null with no selection, a selection that is not physical, a unit missing from the normal
// units, or one without a UnitDescription. The pointer leads into the state's own map and must not
// outlive that entry.
const DeviceEntry* telemetry_entry(const AppState& state) {
    if (!state.selected_device ||
        !std::holds_alternative<DeviceId::Physical>(state.selected_device->value)) {
        return nullptr;
    }
    const auto& units = state.devices.normal_units;
    const auto found = units.find(*state.selected_device);
    if (found == units.end() ||
        !std::holds_alternative<dsp_device::session::UnitDescription>(found->second.unit)) {
        return nullptr;
    }
    return &found->second;
}

std::uint64_t telemetry_window_version(screen::telemetry::dsp_health::TelemetryViewStamp& stamp,
                                       const AppState& state) {
    namespace dsp_health = screen::telemetry::dsp_health;
    const DeviceEntry* entry = telemetry_entry(state);
    std::optional<dsp_health::TelemetrySource> source;
    if (entry != nullptr) {
        source = dsp_health::telemetry_source(*entry);
    }
    return stamp.version(source, state.telemetry_baseline,
                         dsp_health::telemetry_page(state.telemetry_tab));
}

}  // namespace quorvane
