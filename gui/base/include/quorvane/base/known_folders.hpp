#pragma once

#include <filesystem>
#include <optional>

namespace quorvane {

// The two per-user folders the application keeps its files in. On Linux these follow the XDG base
// directories; a Windows port answers with its known folders here and nowhere else.

// Roaming application data (configuration and notes): $XDG_CONFIG_HOME, else $HOME/.config.
// None when neither XDG_CONFIG_HOME nor HOME is an absolute path.
std::optional<std::filesystem::path> roaming_data_dir();

// Local application data (logs, graphics state): $XDG_STATE_HOME, else $HOME/.local/state.
std::optional<std::filesystem::path> local_data_dir();

// The product folder inside either of them.
inline constexpr const char* product_folder = "Quorvane";

}  // namespace quorvane
