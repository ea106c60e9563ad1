/*
 * Prepares text for use: one function cleans free text and caps its length, the other words an
 * optional number as a rounded whole value, "unknown" or "NaN".
 */
#include <cmath>

#include <fmt/format.h>

#include <dsp_protocol/profile/document/annotations.hpp>
#include <quorvane/base/text_helpers.hpp>
#include <unicode_text/classes.hpp>
#include <unicode_text/utf8.hpp>

namespace quorvane {

namespace {

bool is_dropped_control(char32_t c) {
    return unicode_text::is_control(c) && c != '\t' && c != '\n';
}

}  // namespace

std::string sanitize_text(std::string_view text) {
    constexpr std::size_t limit = dsp_protocol::profile::document::max_notes_characters;
    std::string out;
    out.reserve(text.size());
    std::size_t kept = 0;
    // The limit counts characters kept, not bytes, and dropped control characters do not use it
    // up.
    for (std::size_t i = 0; i < text.size() && kept < limit;) {
        const auto d = unicode_text::decode_utf8(text, i);
        if (d.code_point == '\r') {
            out.push_back('\n');
            ++kept;
            // A carriage return and line feed pair becomes one line feed and counts once, so
            // "a\r\nb" keeps three characters.
            i += (i + 1 < text.size() && text[i + 1] == '\n') ? std::size_t{2} : std::size_t{1};
            continue;
        }
        // Malformed input is replaced by U+FFFD, so the output still shows that something stood
        // there.
        if (!d.valid) {
            unicode_text::append_utf8(out, 0xFFFD);
            ++kept;
        } else if (!is_dropped_control(d.code_point)) {
            out.append(text.substr(i, d.length));
            ++kept;
        }
        i += d.length;
    }
    return out;
}

std::string optional_number_text(std::optional<float> value) {
    if (!value) {
        return "unknown";
    }
    if (std::isnan(*value)) {
        return "NaN";
    }
    // std::round rounds halves away from zero; the shortest form of a whole number has no
    // fractional part ("-0" stays as the value's own sign shows it).
    return fmt::format("{}", std::round(*value));
}

}  // namespace quorvane
