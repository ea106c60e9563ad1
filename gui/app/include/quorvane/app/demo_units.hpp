#pragma once

#include <quorvane/app/app_state.hpp>

// Demo units: one per model, a complete normal-mode entry without hardware.
namespace quorvane {

// Puts a fresh demo entry of the model in place (a second creation starts afresh), selects it
// and announces it.
void create_demo_unit(AppState& state, DeviceModel model);

// Removes the demo unit, announces it and moves the selection on; the task closes the
// filter-editor window when no unit is left.
ui::Task close_demo_unit(AppState& state, DeviceModel model);

}  // namespace quorvane
