/*
 * Estimates the processing cost of the selected unit's profile for the telemetry window, once for
 * the draft in the editor and once for the profile loaded from the device. The results are kept in
 * the entry and worked out again only while costs_stale is set, so code that changes what they
 * depend on must set that flag. With no telemetry window nothing is computed and the flag stays as
 * it is.
 */
#include <quorvane/app/app_state.hpp>
#include <quorvane/app/telemetry_window.hpp>
#include <quorvane/screen/editor/conversion.hpp>
#include <quorvane/screen/normal_mode/operations.hpp>
#include <sharc_cycles/calibration.hpp>
#include <sharc_cycles/cost_model.hpp>
#include <sharc_cycles/workload.hpp>

namespace quorvane {

namespace {

// The estimate shown next to the measured figures: margins included, warning at 85 %.
constexpr double shown_warning_ratio = 0.85;

CostEstimate estimate(const dsp_protocol::profile::Profile& profile, std::uint8_t model,
                      std::uint8_t profile_version, const sharc_cycles::Calibration& calibration) {
    const auto workload = sharc_cycles::workload_from_profile(profile, model, profile_version);
    if (workload.sample_rate == 0) {
        return CostUnavailable::RateUnsupported;  // no block budget to measure against
    }
    return sharc_cycles::build_cost_model(workload, calibration, false, shown_warning_ratio);
}

}  // namespace

void estimate_profile_costs(AppState& state) {
    if (!state.telemetry_window) {
        return;
    }
    const DeviceEntry* shown = telemetry_entry(state);
    if (shown == nullptr || !shown->costs_stale) {
        return;
    }
    // telemetry_entry gives read-only access, so the entry is fetched again for writing. This
    // relies on it having returned the selected normal unit: at() throws for an id that is not in
    // the map.
    DeviceEntry& entry = state.devices.normal_units.at(*state.selected_device);
    const auto& unit = std::get<dsp_device::session::UnitDescription>(entry.unit);
    const auto model = static_cast<std::uint8_t>(entry.model());
    const auto profile_version = screen::normal_mode::cost_model_byte(entry);
    const auto calibration =
        sharc_cycles::select_calibration(model, unit.firmware.major, unit.firmware.minor);
    ProfileCosts costs;
    costs.slot = dsp_protocol::slot_number(entry.selected_slot);
    if (const auto* editor = screen::editor::loaded_editor(entry.slots, entry.selected_slot)) {
        // A draft that cannot be turned into a profile makes only its own figure unavailable; the
        // one for the loaded profile is still computed.
        const auto draft =
            screen::editor::profile_from_editor(*editor, entry.model(), unit.firmware);
        costs.draft = draft ? estimate(*draft, model, profile_version, calibration)
                            : CostEstimate{CostUnavailable::DraftExceedsLimit};
        costs.on_device = editor->loaded_profile ? estimate(*editor->loaded_profile, model,
                                                            profile_version, calibration)
                                                 : CostEstimate{CostUnavailable::NoDevice};
    } else {
        costs.draft = CostUnavailable::StillReading;
        costs.on_device = CostUnavailable::StillReading;
    }
    entry.profile_cost = std::move(costs);
    // Cleared even when the slot was still being read, so the flag has to be set again once the
    // slot is loaded, or the StillReading result stays.
    entry.costs_stale = false;
}

}  // namespace quorvane
