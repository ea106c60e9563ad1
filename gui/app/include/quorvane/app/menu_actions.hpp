#pragma once

#include <quorvane/app/app_state.hpp>
#include <quorvane/base/menu_action.hpp>

namespace quorvane {

ui::Task menu_action_update(AppState& state, MenuAction action);

// One zoom step of 0.05, kept within 0.1 to 3.0; returns the configuration save.
ui::Task zoom_step(AppState& state, ZoomStep step);

// A copy of the configuration values, for a save.
config::Config config_snapshot(const AppState& state);

}  // namespace quorvane
