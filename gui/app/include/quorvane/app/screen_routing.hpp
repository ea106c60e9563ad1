#pragma once

#include <memory>
#include <optional>

#include <quorvane/app/app_state.hpp>
#include <quorvane/base/app_action.hpp>
#include <quorvane/file_ops/dialog.hpp>
#include <quorvane/screen/normal_mode/message.hpp>
#include <quorvane/screen/recovery_mode/message.hpp>

// The road of a unit's message through its screen: the shell finds the unit, runs its
// normal-mode or recovery-mode update, keeps its own records in step, and carries out what the
// screen asks as application actions. Every follow-up the screen returns comes back to the same
// unit's screen.
namespace quorvane {

// `Message::Device` of any kind.
ui::Task device_message_routed(AppState& state, DeviceMessage message);

// What the application makes of one normal-mode action: at most one `AppAction` for
// `perform_action`, or a task of its own (the profile export).
struct RoutedAction {
    std::optional<AppAction> action;
    ui::Task task;
};
RoutedAction normal_mode_action_routed(AppState& state, const DeviceId& device,
                                       screen::normal_mode::NormalModeAction action);

// Each message the screen's task yields comes back as `Message::Device` for that unit;
// anything else passes unchanged.
ui::Task to_normal_screen(ui::Task task, const DeviceId& device);
ui::Task to_recovery_screen(ui::Task task, const SerialNumber& serial);

// The recovery-mode screen's file task on the runtime; its one message is the screen's
// `ExportSaved`. Without dialogs it ends at once with the dialog failure.
ui::Task recovery_task_started(std::shared_ptr<file_ops::FileDialogs> dialogs,
                               screen::recovery_mode::RecoveryTask task);

// Sets the process-wide sources the screens ask for file dialogs: the normal-mode screen's
// profile import and the filter editors' imports. None: nothing is imported.
void install_file_dialogs(std::shared_ptr<file_ops::FileDialogs> dialogs);

}  // namespace quorvane
