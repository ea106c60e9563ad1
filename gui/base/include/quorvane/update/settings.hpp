#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace quorvane::update {

// Everything the update tasks take from the build, in one record so tests can point them at a
// local server with their own key.
struct UpdateSettings {
    std::string api_host;            // host[:port] of the version API
    std::string download_host;       // host[:port] of the manifest, its signature and installers
    std::string release_public_key;  // base64 Ed25519 key; empty: no update can be verified
    std::string platform_key;        // this build's entry in the manifest's `files`
    std::optional<std::filesystem::path> ca_file;           // trust roots; none: the system's
    std::optional<std::filesystem::path> relaunch_program;  // none: the running executable
    std::optional<std::filesystem::path> update_folder;     // none: <local data>/Quorvane/update
    std::chrono::seconds stall_limit{60};  // no byte for this long ends a connected transfer
};

// The build's settings.
UpdateSettings build_update_settings();

}  // namespace quorvane::update
