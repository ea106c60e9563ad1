#pragma once

#include <filesystem>
#include <optional>
#include <variant>

// The messages of a unit's recovery-mode screen. Only the kinds the application shell sends or
// looks at exist so far: the screen's own update brings the rest.
namespace quorvane::recovery_mode {

struct AnimationFrame {};
struct FileDialogResult {
    std::optional<std::filesystem::path> path;
};

struct RecoveryMessage {
    std::variant<AnimationFrame, FileDialogResult> value;
};

inline bool delivers_file_dialog_result(const RecoveryMessage& message) {
    return std::holds_alternative<FileDialogResult>(message.value);
}

}  // namespace quorvane::recovery_mode
