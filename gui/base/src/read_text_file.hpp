#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include <tl/expected.hpp>

#include "config/toml_depth.hpp"

namespace quorvane {

enum class TextReadFailure { NotFound, NotText, TooLarge, Other };

struct TextReadError {
    TextReadFailure kind;
    std::string text;  // the display text
};

// Reads a whole file as UTF-8 text through the limited read (`read_text_limited_blocking`): only
// a regular file is opened, never blocking, and at most limit + 1 bytes are read; a file past the
// limit (by its size, before any byte is read) is `TooLarge`.
tl::expected<std::string, TextReadError> read_text_file(const std::filesystem::path& path,
                                                        std::size_t limit);

// `read_text_file` for a TOML file of ours: a text holding more keys and array elements than
// `value_limit` (what its writer makes at most) is refused like a file that cannot be read (kind
// `Other`), before any parser builds its tree.
tl::expected<std::string, TextReadError> read_toml_file(const std::filesystem::path& path,
                                                        std::size_t limit, std::size_t value_limit);

// A text `read_scanned_toml_file` read: UTF-8, with its scan for `config::parse_scanned_toml`.
struct ScannedTomlText {
    std::string text;
    config::TomlScan scan;
};

// `read_toml_file` keeping the scan it made, so that the parse does not scan the text again.
tl::expected<ScannedTomlText, TextReadError> read_scanned_toml_file(
    const std::filesystem::path& path, std::size_t limit, std::size_t value_limit);

}  // namespace quorvane
