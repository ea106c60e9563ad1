#pragma once
// Unicode text segmentation on UTF-8: grapheme clusters and words, by byte offsets.

#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

namespace ui::widget::segmentation {

// Every grapheme cluster boundary, 0 and size() included.
[[nodiscard]] std::vector<std::size_t> grapheme_boundaries(std::string_view text);
// The boundary after (before) `offset`; size() (0) at the end (start).
[[nodiscard]] std::size_t next_grapheme(std::string_view text, std::size_t offset);
[[nodiscard]] std::size_t previous_grapheme(std::string_view text, std::size_t offset);
// The grapheme boundary at or before `offset` (an offset inside a cluster moves back).
[[nodiscard]] std::size_t grapheme_floor(std::string_view text, std::size_t offset);

// Every word boundary, 0 and size() included.
[[nodiscard]] std::vector<std::size_t> word_boundaries(std::string_view text);
// The start of the word before `offset`, skipping spaces and punctuation; 0 if none.
[[nodiscard]] std::size_t previous_word_start(std::string_view text, std::size_t offset);
// The end of the word after `offset`, skipping spaces and punctuation; size() if none.
[[nodiscard]] std::size_t next_word_end(std::string_view text, std::size_t offset);
// The segment (word, run of spaces or a punctuation mark) that holds `offset`.
[[nodiscard]] std::pair<std::size_t, std::size_t> word_at(std::string_view text,
                                                          std::size_t offset);

// Where [from, to) of a long text is cut into pieces of about `target` bytes (from half to one
// and a half times it) to be laid out one by one: each cut at a line-break opportunity (where a
// wrapped row may start), or at a grapheme boundary in a run that has none. Gives the pieces'
// starts, `from` first.
[[nodiscard]] std::vector<std::size_t> piece_starts(std::string_view text, std::size_t from,
                                                    std::size_t to, std::size_t target);

}  // namespace ui::widget::segmentation
