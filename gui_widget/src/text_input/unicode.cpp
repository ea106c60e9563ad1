#include "text_input/unicode.hpp"

#include <unicode/uchar.h>

#include <gui_widget/text_input/unicode_text.hpp>
#include <ui/widget/segmentation.hpp>

namespace gui_widget::text_input {

namespace segmentation = ui::widget::segmentation;

std::vector<std::string> collect_graphemes(std::string_view text) {
    std::vector<std::string> out;
    const auto b = segmentation::grapheme_boundaries(text);
    out.reserve(b.size());
    for (std::size_t i = 1; i < b.size(); ++i) {
        out.emplace_back(text.substr(b[i - 1], b[i] - b[i - 1]));
    }
    return out;
}

std::size_t grapheme_count(std::string_view text) {
    return segmentation::grapheme_boundaries(text).size() - 1;
}

std::vector<Segment> word_segments(std::string_view text) {
    std::vector<Segment> out;
    const auto b = segmentation::word_boundaries(text);
    for (std::size_t i = 1; i < b.size(); ++i) {
        out.push_back({b[i - 1], b[i] - b[i - 1]});
    }
    return out;
}

Decoded decode(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    std::size_t length = lead < 0x80   ? 1
                         : lead < 0xC2 ? 0
                         : lead < 0xE0 ? 2
                         : lead < 0xF0 ? 3
                         : lead < 0xF5 ? 4
                                       : 0;
    if (length == 0 || at + length > text.size()) {
        return {0xFFFD, 1};
    }
    char32_t c = length == 1   ? lead
                 : length == 2 ? (lead & 0x1Fu)
                 : length == 3 ? (lead & 0x0Fu)
                               : (lead & 0x07u);
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char next = byte(at + i);
        if ((next & 0xC0u) != 0x80u) {
            return {0xFFFD, 1};
        }
        c = (c << 6) | (next & 0x3Fu);
    }
    return {c, length};
}

bool is_white_space(char32_t c) {
    return u_isUWhiteSpace(static_cast<UChar32>(c)) != 0;
}

bool is_blank(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto d = decode(text, i);
        if (!is_white_space(d.code_point)) {
            return false;
        }
        i += d.length;
    }
    return true;
}

std::string_view trim_white_space(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size()) {
        const auto d = decode(text, start);
        if (!is_white_space(d.code_point)) {
            break;
        }
        start += d.length;
    }
    std::size_t end = text.size();
    while (end > start) {
        std::size_t lead = end - 1;
        while (lead > start && (static_cast<unsigned char>(text[lead]) & 0xC0u) == 0x80u) {
            --lead;
        }
        const auto d = decode(text, lead);
        if (lead + d.length != end || !is_white_space(d.code_point)) {
            break;
        }
        end = lead;
    }
    return text.substr(start, end - start);
}

std::size_t floor_char_boundary(std::string_view text, std::size_t offset) {
    if (offset >= text.size()) {
        return text.size();
    }
    while (offset > 0 && (static_cast<unsigned char>(text[offset]) & 0xC0u) == 0x80u) {
        --offset;
    }
    return offset;
}

}  // namespace gui_widget::text_input
