#pragma once

#include <cstddef>
#include <string_view>

namespace quorvane {

// True when the bytes are well-formed UTF-8 (no overlong forms, surrogates or values past
// U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

struct Utf8Character {
    char32_t character = 0;
    std::size_t length = 1;
};

// One character at `at` (which must be inside the text); a broken sequence reads as its lead
// byte alone, so every byte is walked.
Utf8Character decode_utf8_leniently(std::string_view text, std::size_t at);

}  // namespace quorvane

namespace quorvane {

// Whether a code point has the Unicode White_Space property.
bool is_unicode_white_space(char32_t code_point);

// Whether any code point of the text has the White_Space property (bytes that are not UTF-8 are
// skipped one at a time).
bool contains_unicode_white_space(std::string_view text);

// The text without Unicode white space at either end (bytes that are not UTF-8 stop the trim).
std::string_view trim_unicode_white_space(std::string_view text);

}  // namespace quorvane
