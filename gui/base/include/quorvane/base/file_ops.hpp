#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include <tl/expected.hpp>

namespace quorvane {

// An input/output failure with the sentence shown or logged for it.
struct IoError {
    int os_error = 0;  // errno value, 0 when the failure has no system error
    std::string text;

    friend bool operator==(const IoError&, const IoError&) = default;
};

std::string error_text(const IoError& error);
IoError io_error_from_errno(int os_error);

// Creates the folder and its missing parents as std::filesystem::create_directories does, but
// each folder made is the user's alone (mode 0700, as the XDG rules ask); folders already there
// keep their modes. Blocking.
void create_private_directories(const std::filesystem::path& folder, std::error_code& error);

// The configuration file's path: <roaming data>/Quorvane/Quorvane.toml. Creates the folder (with
// missing parents) when its metadata cannot be read. Errors are texts: "Couldn't find default
// configuration directory" or the system's text for a folder that cannot be created.
tl::expected<std::filesystem::path, std::string> config_dir();

// Name of the temporary file that replaces `target_name`: "<name>.<pid>.<counter>.tmp".
std::string temporary_file_name(std::string_view target_name, long process_id,
                                std::uint64_t counter);

// Removes the temporary files of `target` left by saves whose process has ended (killed mid-write):
// plain files of this user named as `temporary_file_name` names them, with a process number that
// no longer runs. Files of live processes, links, folders and every other name stay. Blocking.
void remove_stale_temporaries(const std::filesystem::path& target);

// Replaces the target's whole content in one step: a temporary file beside it is created
// exclusively, written, synced and renamed over it. A symbolic link target writes the link's final
// file. On failure the old content is untouched and the temporary file is removed. Stale temporary
// files of the target are removed first (`remove_stale_temporaries`). Blocking; the
// asynchronous `file_io_task` runs it on the blocking pool.
tl::expected<void, IoError> replace_file_atomically(const std::filesystem::path& target,
                                                    std::span<const std::byte> content);

// Numbers of configuration and notes saves, drawn on the GUI thread when a save starts (1, 2, …);
// a save older than the last one written to its file is skipped.
std::uint64_t take_config_save_number();
std::uint64_t take_notes_save_number();

inline std::span<const std::byte> as_bytes(std::string_view text) {
    return std::as_bytes(std::span(text.data(), text.size()));
}

}  // namespace quorvane
