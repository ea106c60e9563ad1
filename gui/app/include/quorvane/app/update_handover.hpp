#pragma once

#include <vector>

#include <quorvane/app/app_state.hpp>

// The application's side of the self-update: the version checks, the download, the staging and
// the installer kept for the close, and what each report shows in the update dialog or a toast.
namespace quorvane {

// The version check; its result arrives as `Message::UpdateCheckFinished`.
ui::Task update_check_task(const update::UpdateSettings& settings);

// The check at start: only when the preference asks for it and smoke mode is off.
ui::Task startup_update_check(const AppState& state);

// The download of the offered version; each report arrives as `Message::UpdateDownload`.
// Dropping the task stops the download.
ui::Task start_update_download(Version version, update::UpdateSettings settings);

// Shows the progress in the open update dialog, or as a toast when no update dialog is open.
void show_install_progress(AppState& state, update::UpdateProgress progress);

// "Restart now": stages the downloaded installer unless staging runs or nothing is downloaded.
ui::Task install_update(AppState& state);

ui::Task update_check_finished(AppState& state, CheckResult result);
ui::Task update_download_event(AppState& state, update::DownloadEvent event);
// Keeps the staged installer and quits, or drops it while a unit is being written.
ui::Task update_staged(AppState& state, update::StageResult result);
// A message of the open update dialog.
ui::Task update_dialog_message(AppState& state, update::UpdateDialogMessage message);

// Once the main window has closed: starts the kept installer, if any (a failure is logged).
void start_staged_installer(AppState& state);

// Opens the Unsaved Changes prompt in place of the open dialog; while an installer waits for the
// exit, an open update dialog is set aside instead of closed.
void open_unsaved_changes(AppState& state, std::vector<DeviceId> units);

// A unit's entry has gone: an open Unsaved Changes prompt forgets it, and one left naming no unit
// ends as its Cancel does.
void unsaved_unit_left(AppState& state, const DeviceId& unit);

// The prompt's Cancel: closes it, drops the kept installer and shows the set-aside update dialog
// again, back at "downloaded, not installed".
void cancel_quit(AppState& state);

}  // namespace quorvane
