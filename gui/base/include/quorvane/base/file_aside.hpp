#pragma once

#include <filesystem>
#include <optional>

#include <tl/expected.hpp>

#include <quorvane/base/file_ops.hpp>

// Files this session could not use are kept under a name of their own beside them, so that no
// save replaces them: "<name>.unreadable" for the first, then "<name>.unreadable.1", ".2", …; an
// earlier one is never replaced.
namespace quorvane {

// The file that a write to `given` replaces: the link's final file (its canonical path) when
// `given` is a symbolic link, else `given` itself. A link that leads nowhere is the system's error.
tl::expected<std::filesystem::path, IoError> resolve_write_target(
    const std::filesystem::path& given);

// `aside_name(file, 0)` is the first aside name, `aside_name(file, n)` the n-th after it.
std::filesystem::path aside_name(const std::filesystem::path& file, unsigned number);

// Moves the entry at `path` to the first free aside name and gives that name. Blocking.
tl::expected<std::filesystem::path, IoError> move_aside(const std::filesystem::path& path);

// Gives the regular file that a write to `target` would replace (links followed) a second name,
// the first free aside name, and leaves it in place until the write replaces it; where the file
// system has no second names it is moved there instead. None when no regular file is there.
// Blocking.
tl::expected<std::optional<std::filesystem::path>, IoError> keep_aside(
    const std::filesystem::path& target);

}  // namespace quorvane
