/*
 * Stores text as a list of graphemes and edits it together with a caret or selection, so positions
 * count graphemes, not bytes. A Cursor holds raw positions and clamps them to the Value it is
 * given when read, so it survives a value that has become shorter. ValueEditor ties the two: it
 * removes a selection, changes the value and then places the caret. Word moves join the graphemes
 * back into text, cut it by words and convert the result to grapheme positions.
 */
#include <algorithm>
#include <iterator>

#include <gui_widget/text_input/unicode_text.hpp>
#include <gui_widget/text_input/value.hpp>

#include "text_input/unicode.hpp"

namespace gui_widget::text_input {

namespace {

std::string join(const std::vector<std::string>& entries, std::size_t from, std::size_t to) {
    std::string out;
    for (std::size_t i = from; i < to; ++i) {
        out += entries[i];
    }
    return out;
}

std::size_t saturating_sub(std::size_t a, std::size_t b) {
    return a > b ? a - b : 0;
}

}  // namespace

Value::Value(std::string_view text) : entries_(collect_graphemes(text)) {}

std::string Value::to_string() const {
    return join(entries_, 0, entries_.size());
}

Value Value::secure() const {
    Value out;
    // One bullet for each grapheme keeps the length equal, so a position in the masked text is
    // also valid in the real one.
    out.entries_.assign(entries_.size(), "\u2022");
    return out;
}

Value Value::select(std::size_t start, std::size_t end) const {
    // Both ends are clamped, and an end before the start gives an empty value: select(5, 2) on 9
    // graphemes takes 5 to 5.
    const std::size_t s = std::min(start, len());
    const std::size_t e = std::max(s, std::min(end, len()));
    Value out;
    out.entries_.assign(entries_.begin() + static_cast<std::ptrdiff_t>(s),
                        entries_.begin() + static_cast<std::ptrdiff_t>(e));
    return out;
}

// Skips blank pieces and stops after the first other one, which may be punctuation. In "one  two"
// from 3, two blanks and three letters give 3 + 3 + 2 = 8. With only blanks left the result is the
// length.
std::size_t Value::next_end_of_word(std::size_t index) const {
    const std::size_t from = std::min(index, len());
    const std::string text = join(entries_, from, len());
    for (const auto& segment : word_segments(text)) {
        const std::string_view piece(text.data() + segment.offset, segment.length);
        if (!is_blank(piece)) {
            return index + grapheme_count(piece) +
                   grapheme_count(std::string_view(text).substr(0, segment.offset));
        }
    }
    return len();
}

// Walks back over the text before index to the last piece that is not blank. In "foo bar  " from
// 9, "bar" has 3 graphemes and 2 blanks follow it, so the result is 9 - 3 - 2 = 4.
std::size_t Value::previous_start_of_word(std::size_t index) const {
    const std::string text = join(entries_, 0, std::min(index, len()));
    const auto segments = word_segments(text);
    for (auto it = segments.rbegin(); it != segments.rend(); ++it) {
        const std::string_view piece(text.data() + it->offset, it->length);
        if (!is_blank(piece)) {
            const std::size_t after =
                grapheme_count(std::string_view(text).substr(it->offset + it->length));
            return saturating_sub(saturating_sub(index, grapheme_count(piece)), after);
        }
    }
    return 0;
}

void Value::insert(std::size_t position, std::string_view character) {
    const auto at = entries_.begin() + static_cast<std::ptrdiff_t>(std::min(position, len()));
    entries_.insert(at, std::string(character));
    // Cut again as a whole, because the new character may merge with a neighbour: "e" and a
    // combining accent become one entry, and the length does not grow.
    entries_ = collect_graphemes(to_string());
}

void Value::insert_many(std::size_t position, Value other) {
    const auto at = entries_.begin() + static_cast<std::ptrdiff_t>(std::min(position, len()));
    // The entries go in as they are, so the length grows by exactly other.len(), which paste
    // relies on to place the caret.
    entries_.insert(at, std::make_move_iterator(other.entries_.begin()),
                    std::make_move_iterator(other.entries_.end()));
}

void Value::remove(std::size_t position) {
    if (position < len()) {
        entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(position));
    }
}

void Value::remove_many(std::size_t start, std::size_t end) {
    const std::size_t e = std::min(end, len());
    const std::size_t s = std::min(start, e);
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(s),
                   entries_.begin() + static_cast<std::ptrdiff_t>(e));
}

// Gives a clamped copy and leaves the stored positions alone. A selection of 3 to 8 on a value of
// 3 graphemes becomes a caret at 3.
CursorState Cursor::state(const Value& value) const {
    const std::size_t len = value.len();
    if (const auto* index = std::get_if<Index>(&state_)) {
        return Index{std::min(index->position, len)};
    }
    const auto& selection = std::get<Selection>(state_);
    const std::size_t s = std::min(selection.start, len);
    const std::size_t e = std::min(selection.end, len);
    if (s == e) {
        return Index{s};
    }
    return Selection{s, e};
}

std::optional<Range> Cursor::selection(const Value& value) const {
    const auto current = state(value);
    if (const auto* selection = std::get_if<Selection>(&current)) {
        return Range{std::min(selection->start, selection->end),
                     std::max(selection->start, selection->end)};
    }
    return std::nullopt;
}

// The fixed end of a selection, which may lie to the right of end(). Use selection() for ordered
// bounds.
std::size_t Cursor::start(const Value& value) const {
    if (const auto* index = std::get_if<Index>(&state_)) {
        return std::min(index->position, value.len());
    }
    return std::min(std::get<Selection>(state_).start, value.len());
}

std::size_t Cursor::end(const Value& value) const {
    if (const auto* index = std::get_if<Index>(&state_)) {
        return std::min(index->position, value.len());
    }
    return std::min(std::get<Selection>(state_).end, value.len());
}

void Cursor::select_range(std::size_t start, std::size_t end) {
    if (start == end) {
        state_ = Index{start};
    } else {
        state_ = Selection{start, end};
    }
}

void Cursor::move_left(const Value& value) {
    const auto current = state(value);
    if (const auto* selection = std::get_if<Selection>(&current)) {
        // A selection collapses to its left edge without a further step: 5 to 2 becomes a caret at
        // 2.
        move_to(std::min(selection->start, selection->end));
    } else {
        const std::size_t i = std::get<Index>(current).position;
        move_to(i > 0 ? i - 1 : 0);
    }
}

void Cursor::move_right_by(const Value& value, std::size_t count) {
    const auto current = state(value);
    if (const auto* selection = std::get_if<Selection>(&current)) {
        move_to(std::max(selection->start, selection->end));
    } else {
        const std::size_t i = std::get<Index>(current).position;
        // The position is clamped, so this cannot wrap, and limiting count to the room keeps the
        // sum within the value.
        const std::size_t room = value.len() - i;
        move_to(i + std::min(count, room));
    }
}

void Cursor::move_left_by_words(const Value& value) {
    const auto current = state(value);
    std::size_t left = 0;
    if (const auto* selection = std::get_if<Selection>(&current)) {
        left = std::min(selection->start, selection->end);
    } else {
        left = std::get<Index>(current).position;
    }
    move_to(value.previous_start_of_word(left));
}

void Cursor::move_right_by_words(const Value& value) {
    const auto current = state(value);
    std::size_t right = 0;
    if (const auto* selection = std::get_if<Selection>(&current)) {
        right = std::max(selection->start, selection->end);
    } else {
        right = std::get<Index>(current).position;
    }
    move_to(value.next_end_of_word(right));
}

// Moves only the end, so it can shrink a selection too: 2 to 3 becomes 2 to 2, which select_range
// stores as a caret.
void Cursor::select_left(const Value& value) {
    const auto current = state(value);
    if (const auto* index = std::get_if<Index>(&current)) {
        if (index->position > 0) {
            select_range(index->position, index->position - 1);
        }
    } else if (const auto& selection = std::get<Selection>(current); selection.end > 0) {
        select_range(selection.start, selection.end - 1);
    }
}

void Cursor::select_right(const Value& value) {
    const auto current = state(value);
    const std::size_t len = value.len();
    if (const auto* index = std::get_if<Index>(&current)) {
        if (index->position < len) {
            select_range(index->position, index->position + 1);
        }
    } else if (const auto& selection = std::get<Selection>(current); selection.end < len) {
        select_range(selection.start, selection.end + 1);
    }
}

void Cursor::select_left_by_words(const Value& value) {
    const auto current = state(value);
    if (const auto* index = std::get_if<Index>(&current)) {
        select_range(index->position, value.previous_start_of_word(index->position));
    } else {
        const auto& selection = std::get<Selection>(current);
        select_range(selection.start, value.previous_start_of_word(selection.end));
    }
}

void Cursor::select_right_by_words(const Value& value) {
    const auto current = state(value);
    if (const auto* index = std::get_if<Index>(&current)) {
        select_range(index->position, value.next_end_of_word(index->position));
    } else {
        const auto& selection = std::get<Selection>(current);
        select_range(selection.start, value.next_end_of_word(selection.end));
    }
}

void ValueEditor::remove_selection_for_insert() {
    if (const auto range = cursor_.selection(value_)) {
        // The range is a copy, so moving the caret first does not disturb what gets removed.
        cursor_.move_left(value_);
        value_.remove_many(range->left, range->right);
    }
}

void ValueEditor::insert(std::string_view character) {
    remove_selection_for_insert();
    const std::size_t p = cursor_.end(value_);
    // The caret goes after the typed character as segmented: a combining mark that merges
    // with the letter before it leaves the caret right after that letter, not one further.
    std::string before = join(value_.entries(), 0, p);
    before += character;
    value_.insert(p, character);
    // For "ab" with the caret at 1, typing "x" counts "ax" and puts the caret at 2. The limit
    // keeps it inside the value after it has been cut again.
    cursor_.move_to(std::min(grapheme_count(before), value_.len()));
}

void ValueEditor::paste(Value pasted) {
    // Read before pasted is moved from. The caret moves after the insertion, since at the end of
    // the old value there would be no room to go right.
    const std::size_t n = pasted.len();
    remove_selection_for_insert();
    const std::size_t p = cursor_.end(value_);
    value_.insert_many(p, std::move(pasted));
    cursor_.move_right_by(value_, n);
}

void ValueEditor::backspace() {
    if (const auto range = cursor_.selection(value_)) {
        cursor_.move_left(value_);
        value_.remove_many(range->left, range->right);
        return;
    }
    const std::size_t p = cursor_.start(value_);
    if (p == 0) {
        return;
    }
    // Must come before the removal: with the caret at 3 of 3, removing first would clamp it to 2
    // and the move would then land on 1.
    cursor_.move_left(value_);
    value_.remove(p - 1);
}

void ValueEditor::delete_forward() {
    if (cursor_.selection(value_)) {
        backspace();
        return;
    }
    const std::size_t p = cursor_.end(value_);
    if (p == value_.len()) {
        return;
    }
    // The caret stays put, as the following graphemes move up to it.
    value_.remove(p);
}

}  // namespace gui_widget::text_input
