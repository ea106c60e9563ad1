// Runs a file task of the recovery-mode screen: the profile export or the raw image save, ending
// in the screen's `ExportSaved`. Include only where tasks are started: this brings in Asio.
#pragma once

#include <memory>

#include <asio/awaitable.hpp>

#include <quorvane/file_ops/dialog.hpp>
#include <quorvane/screen/recovery_mode/message.hpp>

namespace quorvane::screen::recovery_mode {

[[nodiscard]] asio::awaitable<RecoveryMessage> run_recovery_task(
    std::shared_ptr<file_ops::FileDialogs> dialogs, RecoveryTask task);

}  // namespace quorvane::screen::recovery_mode
