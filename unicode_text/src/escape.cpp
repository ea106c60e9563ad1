/*
 * Escapes text in one pass, appending to the caller's string. The branches run from special to
 * general, so their order decides which escape wins: NUL must be tested before the other controls.
 */
#include <fmt/format.h>

#include <unicode_text/classes.hpp>
#include <unicode_text/escape.hpp>
#include <unicode_text/utf8.hpp>

namespace unicode_text {

void append_escaped(std::string& out, std::string_view text, const EscapeRules& rules) {
    // The repaired copy is valid, so the nested call goes straight to the loop.
    if (rules.ill_formed_replaced && !is_valid_utf8(text)) {
        append_escaped(out, to_valid_utf8(text), rules);
        return;
    }
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\n' || c == '\r' || c == '\t') {
            out += c == '\n' ? "\\n" : c == '\r' ? "\\r" : "\\t";
        } else if (rules.quotes && (c == '"' || c == '\\')) {
            out += '\\';
            out += c;
        } else if (rules.controls && c == '\0' && rules.nul_short) {
            out += "\\0";
        } else if (rules.controls && byte < 0x80 && is_control(byte)) {
            out += fmt::format("\\u{{{:x}}}", byte);
        } else if (byte >= 0x80 && rules.c1_controls) {
            const Decoded d = decode_utf8(text, i);
            if (d.valid && is_control(d.code_point)) {
                out += fmt::format("\\u{{{:x}}}", static_cast<unsigned>(d.code_point));
            } else {
                out.append(text.substr(i, d.length));
            }
            i += d.length;
            continue;
        } else {
            out += c;
        }
        ++i;
    }
}

std::string quoted(std::string_view text, const EscapeRules& rules) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    append_escaped(out, text, rules);
    out += '"';
    return out;
}

}  // namespace unicode_text
