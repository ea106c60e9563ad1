#pragma once

// What the download task reports, and the check and save of the received installer.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <variant>

#include <tl/expected.hpp>

#include <quorvane/base/check_for_application_updates.hpp>
#include <quorvane/update/errors.hpp>
#include <quorvane/update/manifest.hpp>

namespace quorvane::update {

inline constexpr std::string_view installer_file_name = "Quorvane-update.exe";
inline constexpr std::uint64_t progress_step = 65'536;
inline constexpr int max_download_attempts = 2;

// The saved installer. Size and digest are the manifest's, re-checked right before the start.
struct Downloaded {
    std::filesystem::path path;
    Version version;
    std::uint64_t size = 0;
    std::string sha256;
};

struct DownloadEvent {
    struct Progress {
        float fraction = 0.0F;
    };
    struct Finished {
        std::variant<Downloaded, std::string> outcome;  // the installer, or the failure's text
    };
    std::variant<Progress, Finished> value;
};

// The private folder the installer is saved in: created 0700 when missing; refused (`Io`) when it
// is a link, not a folder, not ours or open to others.
tl::expected<std::filesystem::path, DownloadError> private_update_folder(
    const std::filesystem::path& folder);
// <local data>/Quorvane/update, or none without a local data folder.
std::optional<std::filesystem::path> default_update_folder();

// Checks size and SHA-256 against the manifest, then writes the file under its fixed name in the
// folder (an earlier file unlinked, the new one created exclusively, never through a link).
tl::expected<Downloaded, DownloadError> verify_and_save_download(
    std::span<const std::byte> bytes, const File& file, const Version& version,
    const std::filesystem::path& folder);

// Lower-case hexadecimal SHA-256.
std::string sha256_hex(std::span<const std::byte> bytes);
// Whether the file at the path is a regular file of ours, not a link, with this size and digest.
tl::expected<void, std::string> check_saved_installer(const std::filesystem::path& path,
                                                      std::uint64_t size, std::string_view sha256);

}  // namespace quorvane::update
