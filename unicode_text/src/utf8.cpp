#include <algorithm>
#include <cstdint>
#include <cstring>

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

// The length of the ASCII run starting at `at`, read eight bytes at a time.
std::size_t ascii_run(std::string_view text, std::size_t at) {
    constexpr std::uint64_t high_bits = 0x8080808080808080U;
    std::size_t end = at;
    for (; end + sizeof(std::uint64_t) <= text.size(); end += sizeof(std::uint64_t)) {
        std::uint64_t word = 0;
        std::memcpy(&word, text.data() + end, sizeof word);
        if ((word & high_bits) != 0) {
            break;
        }
    }
    while (end < text.size() && static_cast<unsigned char>(text[end]) < 0x80U) {
        ++end;
    }
    return end - at;
}

}  // namespace

namespace detail {

Decoded decode_utf8_sequence(std::string_view text, std::size_t at) {
    const std::string_view rest = text.substr(at, std::min(text.size() - at, window));
    std::int32_t i = 0;
    UChar32 c = 0;
    U8_NEXT(bytes_of(rest), i, static_cast<std::int32_t>(rest.size()), c);
    if (c < 0) {
        return {0xFFFD, static_cast<std::size_t>(i), false};
    }
    return {static_cast<char32_t>(c), static_cast<std::size_t>(i), true};
}

}  // namespace detail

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
    for (std::size_t at = ascii_run(bytes, 0); at < bytes.size(); at += ascii_run(bytes, at)) {
        const Decoded d = detail::decode_utf8_sequence(bytes, at);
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
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t ascii = ascii_run(text, at);
        count += ascii;
        at += ascii;
        if (at < text.size()) {
            at += detail::decode_utf8_sequence(text, at).length;
            ++count;
        }
    }
    return count;
}

std::string to_valid_utf8(std::string_view text) {
    std::optional<Utf8Fault> fault = find_utf8_fault(text);
    if (!fault) {
        return std::string(text);
    }
    std::string out(text.substr(0, fault->valid_up_to));
    out.reserve(text.size() + 2);
    for (std::size_t at = fault->valid_up_to; at < text.size();) {
        const std::size_t ascii = ascii_run(text, at);
        out.append(text.substr(at, ascii));
        at += ascii;
        if (at < text.size()) {
            const Decoded d = detail::decode_utf8_sequence(text, at);
            if (d.valid) {
                out.append(text.substr(at, d.length));
            } else {
                append_utf8(out, 0xFFFD);
            }
            at += d.length;
        }
    }
    return out;
}

void append_utf8(std::string& out, char32_t code_point) {
    std::uint8_t buffer[U8_MAX_LENGTH];
    std::int32_t length = 0;
    U8_APPEND_UNSAFE(buffer, length, code_point);
    out.append(reinterpret_cast<const char*>(buffer),  // NOLINT: bytes as characters
               static_cast<std::size_t>(length));
}

}  // namespace unicode_text
