#pragma once

#include <filesystem>
#include <optional>
#include <variant>

// The messages of a unit's normal-mode screen. Only the kinds the application shell sends or
// looks at exist so far: the screen's own update brings the rest.
namespace quorvane::normal_mode {

// Sent by the application's animation timer.
struct AnimationFrame {};
// The result of a file dialog the screen opened (none: cancelled).
struct FileDialogResult {
    std::optional<std::filesystem::path> path;
};

struct NormalModeMessage {
    std::variant<AnimationFrame, FileDialogResult> value;
};

inline bool delivers_file_dialog_result(const NormalModeMessage& message) {
    return std::holds_alternative<FileDialogResult>(message.value);
}

}  // namespace quorvane::normal_mode
