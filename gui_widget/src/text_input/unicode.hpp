#pragma once
// Segmentation details the text fields share inside the library.

#include <cstddef>
#include <string_view>
#include <vector>

namespace gui_widget::text_input {

// A piece between two word boundaries: its byte offset and length.
struct Segment {
    std::size_t offset = 0;
    std::size_t length = 0;
};
[[nodiscard]] std::vector<Segment> word_segments(std::string_view text);

// Every character has the White_Space property (an empty text too).
[[nodiscard]] bool is_blank(std::string_view text);

}  // namespace gui_widget::text_input
