#include "toml_writer.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include <unicode_text/utf8.hpp>

namespace quorvane::config::toml_writer {

std::string basic_string(std::string_view text) {
    std::string out = "\"";
    // TOML text is UTF-8: an ill-formed byte would cost the whole file at its next reading.
    for (const char c : unicode_text::to_valid_utf8(text)) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                if (byte < 0x20 || byte == 0x7F) {
                    out += fmt::format("\\u{:04X}", byte);
                } else {
                    out += c;
                }
        }
    }
    out += '"';
    return out;
}

std::string key(std::string_view text) {
    const bool bare = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               c == '_' || c == '-';
    });
    return bare ? std::string(text) : basic_string(text);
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
