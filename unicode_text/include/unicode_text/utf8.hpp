// UTF-8 as the Unicode standard defines it: validation, decoding one code point at a time in
// either direction, and encoding. Ill-formed bytes (overlong forms, surrogates, values past
// U+10FFFF, bad or missing continuation bytes) are never decoded as characters.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace unicode_text {

// True when the bytes are well-formed UTF-8.
bool is_valid_utf8(std::string_view bytes);

// Where well-formed UTF-8 stops: the bytes before `valid_up_to` are well-formed; then comes an
// ill-formed sequence of `error_length` bytes (1 to 3), or, with no length, a sequence that the
// end of the bytes cuts short.
struct Utf8Fault {
    std::size_t valid_up_to = 0;
    std::optional<std::size_t> error_length;
};
std::optional<Utf8Fault> find_utf8_fault(std::string_view bytes);

// One code point read from the text.
struct Decoded {
    char32_t code_point = 0;  // U+FFFD for an ill-formed sequence
    std::size_t length = 1;   // bytes read: the sequence, or the longest ill-formed start (>= 1)
    bool valid = true;
};

namespace detail {
Decoded decode_utf8_sequence(std::string_view text, std::size_t at);
}  // namespace detail

// The code point starting at byte `at`, which must lie inside the text. ASCII is decoded here,
// in the caller: most of the program's texts are ASCII, read a code point at a time.
inline Decoded decode_utf8(std::string_view text, std::size_t at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte < 0x80U) {
        return {byte, 1, true};
    }
    return detail::decode_utf8_sequence(text, at);
}

// The code point ending at byte `end` (0 < end <= size).
Decoded decode_utf8_before(std::string_view text, std::size_t end);

// How many code points the text holds; each ill-formed sequence counts as one.
std::size_t code_point_count(std::string_view text);

// The text as well-formed UTF-8: each ill-formed sequence, as `decode_utf8` delimits it,
// becomes one U+FFFD; everything else is kept byte for byte.
std::string to_valid_utf8(std::string_view text);

// Appends one Unicode scalar value as UTF-8.
void append_utf8(std::string& out, char32_t code_point);

}  // namespace unicode_text
