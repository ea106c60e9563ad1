/*
 * Copies the model from a device entry and adds the serial number only if the unit holds a
 * UnitDescription; otherwise serial keeps its default.
 */
#include <quorvane/app/app_state.hpp>
#include <quorvane/screen/telemetry/dsp_health/dsp_health_view.hpp>

namespace quorvane::screen::telemetry::dsp_health {

TelemetrySource telemetry_source(const DeviceEntry& entry) {
    TelemetrySource source;
    source.model = entry.model();
    if (const auto* unit = std::get_if<dsp_device::session::UnitDescription>(&entry.unit)) {
        source.serial = unit->serial_number;
    }
    return source;
}

}  // namespace quorvane::screen::telemetry::dsp_health
