#include <algorithm>
#include <cstdint>

#include <unicode/utf8.h>

#include <unicode_text/utf8.hpp>

// ICU's UTF-8 macros are C: their casts and narrowing are theirs, not ours.
#pragma GCC diagnostic ignored "-Wold-style-cast"
#pragma GCC diagnostic ignored "-Wconversion"
#pragma GCC diagnostic ignored "-Wsign-conversion"

namespace unicode_text {
namespace {

const std::uint8_t* bytes_of(std::string_view text) {
    return reinterpret_cast<const std::uint8_t*>(text.data());  // NOLINT: the text's own bytes
}

// ICU indexes text with 32-bit offsets: longer texts are read in windows that start at the
// code point wanted, which is enough for sequences of at most four bytes.
constexpr std::size_t window = 1U << 30U;

}  // namespace

Decoded decode_utf8(std::string_view text, std::size_t at) {
    const std::string_view rest = text.substr(at, std::min(text.size() - at, window));
    std::int32_t i = 0;
    UChar32 c = 0;
    U8_NEXT(bytes_of(rest), i, static_cast<std::int32_t>(rest.size()), c);
    if (c < 0) {
        return {0xFFFD, static_cast<std::size_t>(i), false};
    }
    return {static_cast<char32_t>(c), static_cast<std::size_t>(i), true};
}

Decoded decode_utf8_before(std::string_view text, std::size_t end) {
    const std::size_t start = end > window ? end - window : 0;
    const std::string_view head = text.substr(start, end - start);
    auto i = static_cast<std::int32_t>(head.size());
    UChar32 c = 0;
    U8_PREV(bytes_of(head), 0, i, c);
    const auto length = head.size() - static_cast<std::size_t>(i);
    if (c < 0) {
        return {0xFFFD, length, false};
    }
    return {static_cast<char32_t>(c), length, true};
}

std::optional<Utf8Fault> find_utf8_fault(std::string_view bytes) {
    for (std::size_t at = 0; at < bytes.size();) {
        const Decoded d = decode_utf8(bytes, at);
        if (!d.valid) {
            // Cut short: a lead byte whose continuation bytes so far are right, then the end.
            const auto lead = static_cast<unsigned char>(bytes[at]);
            if (at + d.length == bytes.size() && lead >= 0xC2 && lead <= 0xF4) {
                return Utf8Fault{at, std::nullopt};
            }
            return Utf8Fault{at, d.length};
        }
        at += d.length;
    }
    return std::nullopt;
}

bool is_valid_utf8(std::string_view bytes) {
    return !find_utf8_fault(bytes).has_value();
}

std::size_t code_point_count(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t at = 0; at < text.size(); at += decode_utf8(text, at).length) {
        ++count;
    }
    return count;
}

void append_utf8(std::string& out, char32_t code_point) {
    std::uint8_t buffer[U8_MAX_LENGTH];
    std::int32_t length = 0;
    U8_APPEND_UNSAFE(buffer, length, code_point);
    out.append(reinterpret_cast<const char*>(buffer),  // NOLINT: bytes as characters
               static_cast<std::size_t>(length));
}

}  // namespace unicode_text
