/*
 * Classifies code points from U+0080 up through ICU, and searches and trims UTF-8 text by those
 * classes. The scans decode one code point at a time and step by its decoded length; the valid
 * flag is tested first, so ill-formed bytes are never classified. The trims return views, which
 * last only as long as the caller's bytes.
 */
#include <unicode/uchar.h>

#include <unicode_text/classes.hpp>
#include <unicode_text/utf8.hpp>

namespace unicode_text {

namespace detail {

bool is_white_space_beyond_ascii(char32_t code_point) {
    return u_isUWhiteSpace(static_cast<UChar32>(code_point)) != 0;
}

bool is_control_beyond_ascii(char32_t code_point) {
    return u_charType(static_cast<UChar32>(code_point)) == U_CONTROL_CHAR;
}

}  // namespace detail

bool contains_white_space(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const Decoded d = decode_utf8(text, at);
        if (d.valid && is_white_space(d.code_point)) {
            return true;
        }
        at += d.length;
    }
    return false;
}

// `at` must be less than the size, since the decoder reads that byte unchecked.
std::size_t white_space_length(std::string_view text, std::size_t at) {
    const Decoded d = decode_utf8(text, at);
    return d.valid && is_white_space(d.code_point) ? d.length : 0;
}

std::string_view trim_white_space(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        const std::size_t length = white_space_length(text, begin);
        if (length == 0) {
            break;
        }
        begin += length;
    }
    std::size_t end = text.size();
    while (end > begin) {
        // Cutting off the trimmed front keeps the backward decode from reaching into it; an
        // all-white text never gets here, as begin already equals end.
        const Decoded d = decode_utf8_before(text.substr(begin), end - begin);
        if (!d.valid || !is_white_space(d.code_point)) {
            break;
        }
        end -= d.length;
    }
    return text.substr(begin, end - begin);
}

std::string_view trim_ascii_white_space(std::string_view text) {
    constexpr std::string_view ascii_white_space = "\t\n\v\f\r ";
    const std::size_t first = text.find_first_not_of(ascii_white_space);
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(ascii_white_space) - first + 1);
}

}  // namespace unicode_text
