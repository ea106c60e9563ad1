#pragma once

#include <quorvane/app/app_state.hpp>

namespace quorvane {

// Applies a message of the application dialogs, only while its own dialog is the open one.
ui::Task apply_modal_message(AppState& state, AppModalMessage message);

}  // namespace quorvane
