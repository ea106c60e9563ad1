#pragma once

#include <optional>
#include <string>
#include <vector>

#include <dsp_device/open_error.hpp>
#include <quorvane/app/app_state.hpp>

// How the application reacts when a unit arrives, leaves or cannot be opened: the connect
// toasts, the selection, the telemetry window's fault-counter baseline and the connection-problem
// dialog.
namespace quorvane {

// The last output index of the model: 7 for the eight outputs of an Ostrel, 3 for a Pellow.
std::uint8_t last_output_index(DeviceModel model);

// Selects the unit and lowers the filter editor's channel to what its model has.
void select_unit(AppState& state, const DeviceId& device);

// Moves the selection from a unit that is gone to the first listed unit, or clears it and closes
// the filter-editor window.
ui::Task reselect_unit(AppState& state);

// The connect toasts (and the offer of newer carried firmware), the selection when due, and the
// close of this unit's update dialogs.
void connected_toasts(AppState& state, const DeviceId& device);

// Whether the connect notices may go out: no entry, its early-notice flag, or no slot still being
// read.
bool slots_complete(const std::map<DeviceId, DeviceEntry, DeviceIdLess>& units,
                    const DeviceId& device);

// Keeps the open telemetry window's fault-counter baseline across DSP restarts of the selected
// unit, and retakes it for another unit.
void telemetry_restart_check(AppState& state);

// What the user reads when a unit could not be opened; "A device" when the model is unknown.
std::string open_failure_text(std::optional<DeviceModel> model, const dsp_device::OpenError& error);

// Removes every record of the unit (records without serials match each other).
void remove_open_failures(std::vector<OpenFailure>& failures,
                          const std::optional<SerialNumber>& serial_number);
OpenFailure new_open_failure(const std::optional<SerialNumber>& serial_number,
                             std::optional<DeviceModel> model, const dsp_device::OpenError& error,
                             std::string message);
void push_open_failure(std::vector<OpenFailure>& failures, OpenFailure failure);

// Opens the connection-problem dialog in place of whatever is open; a staged update installer
// is given up first.
void show_connection_problem(AppState& state, std::string text);

}  // namespace quorvane
