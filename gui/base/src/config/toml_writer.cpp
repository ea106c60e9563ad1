#include "toml_writer.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>

#include <fmt/format.h>

#include <unicode_text/utf8.hpp>

namespace quorvane::config::toml_writer {

namespace {

// What a byte stands as inside a basic string: itself or its escape (control characters in
// `buffer`).
std::string_view escaped(const char& c, std::array<char, 6>& buffer) {
    switch (c) {
        case '"':
            return "\\\"";
        case '\\':
            return "\\\\";
        case '\b':
            return "\\b";
        case '\t':
            return "\\t";
        case '\n':
            return "\\n";
        case '\f':
            return "\\f";
        case '\r':
            return "\\r";
        default:
            break;
    }
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
        fmt::format_to(buffer.data(), "\\u{:04X}", byte);
        return {buffer.data(), buffer.size()};
    }
    return {&c, 1};
}

bool is_bare_key(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               c == '_' || c == '-';
    });
}

}  // namespace

std::string basic_string(std::string_view text) {
    // TOML text is UTF-8: an ill-formed byte would cost the whole file at its next reading.
    if (!unicode_text::is_valid_utf8(text)) {
        return basic_string(unicode_text::to_valid_utf8(text));
    }
    std::string out = "\"";
    out.reserve(text.size() + 2);
    std::array<char, 6> buffer{};
    for (const char& c : text) {
        out += escaped(c, buffer);
    }
    out += '"';
    return out;
}

std::string key(std::string_view text) {
    return is_bare_key(text) ? std::string(text) : basic_string(text);
}

std::size_t basic_string_size(std::string_view text) {
    if (!unicode_text::is_valid_utf8(text)) {
        return basic_string_size(unicode_text::to_valid_utf8(text));
    }
    // What each byte adds past itself, as `escaped` writes it: counted without writing it.
    static constexpr auto extra = [] {
        std::array<std::uint8_t, 256> table{};
        for (std::size_t byte = 0; byte < 0x20; ++byte) {
            table[byte] = 5;
        }
        table[0x7F] = 5;
        for (const char c : {'"', '\\', '\b', '\t', '\n', '\f', '\r'}) {
            table[static_cast<unsigned char>(c)] = 1;
        }
        return table;
    }();
    std::size_t size = 2 + text.size();
    for (const char c : text) {
        size += extra[static_cast<unsigned char>(c)];
    }
    return size;
}

std::size_t key_size(std::string_view text) {
    return is_bare_key(text) ? text.size() : basic_string_size(text);
}

std::string float_text(double value) {
    if (std::isnan(value)) {
        return "nan";
    }
    if (std::isinf(value)) {
        return value > 0 ? "inf" : "-inf";
    }
    char buffer[400];
    const auto [end, error] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    std::string text(buffer, error == std::errc{} ? end : buffer);
    if (text.find('.') == std::string::npos) {
        text += ".0";
    }
    return text;
}

std::string boolean(bool value) {
    return value ? "true" : "false";
}

void Document::value(std::string_view key_text, std::string_view rendered) {
    text_ += key(key_text);
    text_ += " = ";
    text_ += rendered;
    text_ += '\n';
}

void Document::header(const std::vector<std::string>& path) {
    text_ += "\n[";
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (i > 0) {
            text_ += '.';
        }
        text_ += key(path[i]);
    }
    text_ += "]\n";
}

}  // namespace quorvane::config::toml_writer
