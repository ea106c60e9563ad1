// Character classes: white space (the Unicode White_Space property) and control characters (the
// general category Cc: U+0000 to U+001F and U+007F to U+009F).
#pragma once

#include <cstddef>
#include <string_view>

namespace unicode_text {

namespace detail {
bool is_white_space_beyond_ascii(char32_t code_point);
bool is_control_beyond_ascii(char32_t code_point);
}  // namespace detail

// ASCII is answered here, in the caller, and everything else by ICU.
inline bool is_white_space(char32_t code_point) {
    if (code_point < 0x80U) {
        return (code_point >= 0x09U && code_point <= 0x0DU) || code_point == 0x20U;
    }
    return detail::is_white_space_beyond_ascii(code_point);
}
inline bool is_control(char32_t code_point) {
    if (code_point < 0x80U) {
        return code_point < 0x20U || code_point == 0x7FU;
    }
    return detail::is_control_beyond_ascii(code_point);
}

// Whether any code point of the text is white space (ill-formed bytes are not).
bool contains_white_space(std::string_view text);

// The text without white space at either end (ill-formed bytes stop the trim).
std::string_view trim_white_space(std::string_view text);

// The text without ASCII white space at either end: tab, line feed, vertical tab, form feed,
// carriage return and space. For texts whose format knows no other white space.
std::string_view trim_ascii_white_space(std::string_view text);

// The byte length of the white-space code point at `at`, or 0 when none starts there.
std::size_t white_space_length(std::string_view text, std::size_t at);

}  // namespace unicode_text
