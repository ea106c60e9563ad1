#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include <tl/expected.hpp>

namespace quorvane {

enum class TextReadFailure { NotFound, NotText, Other };

struct TextReadError {
    TextReadFailure kind;
    std::string text;  // the display text
};

// Reads a whole file as UTF-8 text, refusing files above the byte limit before parsing them.
tl::expected<std::string, TextReadError> read_text_file(const std::filesystem::path& path,
                                                        std::size_t limit);

}  // namespace quorvane
