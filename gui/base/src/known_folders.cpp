#include <cstdlib>

#include <quorvane/base/known_folders.hpp>

namespace quorvane {
namespace {

std::optional<std::filesystem::path> xdg_dir(const char* variable,
                                             const char* fallback_below_home) {
    // The XDG rules ignore relative values: they would depend on the working directory.
    if (const char* value = std::getenv(variable); value != nullptr && value[0] == '/') {
        return std::filesystem::path(value);
    }
    // A relative HOME is no home either, for the same reason.
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') {
        return std::nullopt;
    }
    return std::filesystem::path(home) / fallback_below_home;
}

}  // namespace

std::optional<std::filesystem::path> roaming_data_dir() {
    return xdg_dir("XDG_CONFIG_HOME", ".config");
}

std::optional<std::filesystem::path> local_data_dir() {
    return xdg_dir("XDG_STATE_HOME", ".local/state");
}

}  // namespace quorvane
