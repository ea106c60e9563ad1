/*
 * Checks and decodes UTF-8, and finds or trims Unicode white space. The strict validator also
 * backs the internal decoder that the white space functions step through, so malformed bytes never
 * count as white space there. The lenient decoder stands apart: it skips those checks and returns
 * a value for any byte.
 */
#include <utility>

#include <quorvane/text_utf8.hpp>

namespace quorvane {

bool is_valid_utf8(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        std::size_t length = 0;
        unsigned low = 0x80;
        unsigned high = 0xBF;
        if (lead < 0x80) {
            ++i;
            continue;
        }
        // C0 and C1 could only start overlong forms of ASCII, and leads above F4 would pass
        // U+10FFFF, so both fall through to the refusal.
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            // After E0 a lower second byte would be an overlong form; after ED a higher one would
            // be a surrogate, such as ED A0 80 for U+D800.
            low = lead == 0xE0 ? 0xA0 : 0x80;
            high = lead == 0xED ? 0x9F : 0xBF;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            // The same for four bytes: F0 needs at least 90 to avoid an overlong form, and F4 at
            // most 8F to stay within U+10FFFF.
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF;
        } else {
            return false;
        }
        if (i + length > bytes.size()) {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(bytes[i + k]);
            const unsigned min = k == 1 ? low : 0x80;
            const unsigned max = k == 1 ? high : 0xBF;
            if (next < min || next > max) {
                return false;
            }
        }
        i += length;
    }
    return true;
}

// Needs at to be inside the text. Following bytes are not checked, and a sequence cut off by the
// end yields its lead byte with length 1, so a caller can still move on. E2 82 AC gives 2, then
// 0x82, then 0x20AC.
Utf8Character decode_utf8_leniently(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    std::size_t length = 1;
    char32_t c = lead;
    if (lead >= 0xF0) {
        length = 4;
        c = lead & 0x07U;
    } else if (lead >= 0xE0) {
        length = 3;
        c = lead & 0x0FU;
    } else if (lead >= 0xC0) {
        length = 2;
        c = lead & 0x1FU;
    }
    if (at + length > text.size()) {
        return {lead, 1};
    }
    for (std::size_t i = 1; i < length; ++i) {
        c = (c << 6U) | (byte(at + i) & 0x3FU);
    }
    return {c, length};
}

}  // namespace quorvane

namespace quorvane {
namespace {

// The code point starting at `at` and its length, or a length of 0 when the bytes are not UTF-8.
std::pair<char32_t, std::size_t> decode_at(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = 0;
    char32_t cp = 0;
    if (lead < 0x80) {
        return {lead, 1};
    }
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        cp = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        cp = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        cp = lead & 0x07;
    } else {
        return {0, 0};
    }
    // The mask tests above let overlong forms and surrogates through; the validator refuses them
    // here.
    if (at + length > text.size() || !is_valid_utf8(text.substr(at, length))) {
        return {0, 0};
    }
    for (std::size_t i = 1; i < length; ++i) {
        cp = (cp << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
    }
    return {cp, length};
}

}  // namespace

bool is_unicode_white_space(char32_t cp) {
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
           cp == 0x205F || cp == 0x3000;
}

bool contains_unicode_white_space(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const auto [cp, length] = decode_at(text, at);
        if (length != 0 && is_unicode_white_space(cp)) {
            return true;
        }
        // A malformed byte is stepped over singly, so the search picks up again at the next good
        // character.
        at += length == 0 ? 1 : length;
    }
    return false;
}

std::string_view trim_unicode_white_space(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        const auto [cp, length] = decode_at(text, begin);
        if (length == 0 || !is_unicode_white_space(cp)) {
            break;
        }
        begin += length;
    }
    std::size_t end = text.size();
    while (end > begin) {
        // Walks back over continuation bytes, four bytes at most, to find where the last character
        // starts. For "a" followed by E3 80 80, start moves from 3 to 1.
        std::size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 &&
               end - start < 4) {
            --start;
        }
        const auto [cp, length] = decode_at(text, start);
        // The decoded length has to reach exactly to end; otherwise stray bytes follow the
        // character and trimming stops.
        if (length != end - start || !is_unicode_white_space(cp)) {
            break;
        }
        end = start;
    }
    // The result is a view into the caller's text, and is empty if all of it was white space.
    return text.substr(begin, end - begin);
}

}  // namespace quorvane
