#pragma once
// Unicode helpers shared by the text fields, the pick list and the spin box.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace gui_widget::text_input {

// The extended grapheme clusters of `text`, in order, each an owned string.
[[nodiscard]] std::vector<std::string> collect_graphemes(std::string_view text);
// How many extended grapheme clusters `text` holds.
[[nodiscard]] std::size_t grapheme_count(std::string_view text);
// The largest character boundary of `text` at or below `offset` (at most its size).
[[nodiscard]] std::size_t floor_char_boundary(std::string_view text, std::size_t offset);

}  // namespace gui_widget::text_input
