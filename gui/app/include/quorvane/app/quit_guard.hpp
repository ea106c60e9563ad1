#pragma once

#include <quorvane/app/app_state.hpp>

// Close requests of the three windows, the guard of the quit and of a demo unit's close, and the
// interface scale.
namespace quorvane {

ui::Task window_close_requested(AppState& state, ui::window::Id window);

// Refuses while a unit is written, asks while units hold unsaved edits, else closes the windows.
ui::Task quit_guard(AppState& state);

// Asks before a demo unit with unsaved edits goes; otherwise closes it.
ui::Task close_demo_requested(AppState& state, DeviceModel model);

// Stores a new scale (a NaN never equals) and lists the open windows for the geometry refresh.
void set_scale_factor(AppState& state, float factor);

// Commits typed values of every editor of the unit into their ranges.
void reclamp_profile_editors(DeviceEntry& entry);

// Whether the unit's screen holds a device operation in progress.
bool is_being_written(const DeviceEntry& entry);
bool is_being_written(const RecoveryMode& unit);

}  // namespace quorvane
