/*
 * Turns the byte offsets found by the segmentation library into grapheme strings and word pieces,
 * and tests text for white space and character starts. Offsets and lengths here are bytes, so code
 * that works in graphemes converts a slice with grapheme_count.
 */
#include "text_input/unicode.hpp"

#include <gui_widget/text_input/unicode_text.hpp>
#include <ui/widget/segmentation.hpp>
#include <unicode_text/classes.hpp>
#include <unicode_text/utf8.hpp>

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
    // The boundaries include both ends of the text, so "abc" gives 0, 1, 2, 3 and a count of 3.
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

bool is_blank(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto d = unicode_text::decode_utf8(text, i);
        if (!d.valid || !unicode_text::is_white_space(d.code_point)) {
            return false;
        }
        i += d.length;
    }
    return true;
}

std::size_t floor_char_boundary(std::string_view text, std::size_t offset) {
    if (offset >= text.size()) {
        return text.size();
    }
    // UTF-8 continuation bytes look like 10xxxxxx, so offset 1 inside a two-byte character steps
    // back to 0.
    while (offset > 0 && (static_cast<unsigned char>(text[offset]) & 0xC0u) == 0x80u) {
        --offset;
    }
    return offset;
}

}  // namespace gui_widget::text_input
