/*
 * Gathers from a device entry what the telemetry pages show, mostly as pointers into the entry, so
 * the result must not outlive it or the parts it points to. A null pointer means that the part is
 * absent.
 */
#include <quorvane/screen/telemetry/dsp_health/dsp_health_view.hpp>
#include <quorvane/screens/device_entry.hpp>

namespace quorvane::screen::telemetry::dsp_health {

TelemetrySource telemetry_source(const DeviceEntry& entry) {
    TelemetrySource source;
    source.model = entry.model();
    if (const auto* unit = std::get_if<dsp_device::session::UnitDescription>(&entry.unit)) {
        source.serial = unit->serial_number;
    }
    source.snapshot = entry.telemetry.get();
    source.health = &entry.poll_health;
    source.profile_cost = entry.profile_cost ? &*entry.profile_cost : nullptr;
    source.siggen_state = entry.normal.siggen_state ? &*entry.normal.siggen_state : nullptr;
    source.siggen_drivable = entry.normal.siggen_drivable;
    // Calibration is looked at only when a summary exists, so this function does not set it
    // without one.
    if (entry.connect_info && entry.connect_info->summary) {
        source.connect_summary = &*entry.connect_info->summary;
        if (entry.connect_info->calibration) {
            source.calibration = &*entry.connect_info->calibration;
        }
    }
    return source;
}

}  // namespace quorvane::screen::telemetry::dsp_health
