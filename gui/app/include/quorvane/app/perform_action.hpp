#pragma once

#include <quorvane/base/app_action.hpp>
#include <ui/task.hpp>

namespace quorvane {

struct AppState;

// Carries out one action against the state; the task it returns (if any) is the result of the
// whole message.
ui::Task perform_action(AppState& state, AppAction action);

}  // namespace quorvane
