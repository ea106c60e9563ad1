#pragma once
// The text of a text field as a list of extended grapheme clusters, the caret or selection
// over it, and the four edits. Every position and count here is a count of clusters, so a
// letter with combining marks or an emoji sequence is never split.

#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace gui_widget::text_input {

// A position that reads as the end of any value.
inline constexpr std::size_t end_position = std::numeric_limits<std::size_t>::max();

class Value {
  public:
    Value() = default;
    // One entry per extended grapheme cluster; nothing filtered out.
    explicit Value(std::string_view text);

    [[nodiscard]] std::size_t len() const { return entries_.size(); }
    [[nodiscard]] bool is_empty() const { return entries_.empty(); }
    [[nodiscard]] std::string to_string() const;
    [[nodiscard]] const std::vector<std::string>& entries() const { return entries_; }
    // Same length, every entry "•": what a masked field draws and measures.
    [[nodiscard]] Value secure() const;
    // Entries from min(start, len) up to min(end, len); start <= end.
    [[nodiscard]] Value select(std::size_t start, std::size_t end) const;

    // Start of the previous word before `index`, skipping blanks after it.
    [[nodiscard]] std::size_t previous_start_of_word(std::size_t index) const;
    // Just past the end of the next word from `index` (at most len), skipping blanks.
    [[nodiscard]] std::size_t next_end_of_word(std::size_t index) const;

    // One character at `position` (at most len); the list is segmented anew afterwards so a
    // combining mark merges with the letter before it.
    void insert(std::size_t position, std::string_view character);
    // The other value's entries moved in as they are; no new segmentation.
    void insert_many(std::size_t position, Value other);
    void remove(std::size_t position);                     // position < len
    void remove_many(std::size_t start, std::size_t end);  // start <= end <= len

    friend bool operator==(const Value&, const Value&) = default;

  private:
    std::vector<std::string> entries_;
};

struct Index {
    std::size_t position = 0;
    friend constexpr bool operator==(Index, Index) = default;
};
// `start` is the anchor, `end` the moving end; end may lie before start.
struct Selection {
    std::size_t start = 0;
    std::size_t end = 0;
    friend constexpr bool operator==(Selection, Selection) = default;
};
using CursorState = std::variant<Index, Selection>;

struct Range {
    std::size_t left = 0;
    std::size_t right = 0;
    friend constexpr bool operator==(Range, Range) = default;
};

// A caret or a selection, stored as last set and clamped only when read: the value can shrink
// under it between two views.
class Cursor {
  public:
    Cursor() = default;

    [[nodiscard]] CursorState state(const Value& value) const;
    [[nodiscard]] const CursorState& stored() const { return state_; }
    [[nodiscard]] std::optional<Range> selection(const Value& value) const;
    [[nodiscard]] std::size_t start(const Value& value) const;
    [[nodiscard]] std::size_t end(const Value& value) const;

    void move_to(std::size_t position) { state_ = Index{position}; }
    void select_range(std::size_t start, std::size_t end);
    void select_all(const Value& value) { select_range(0, value.len()); }
    void move_left(const Value& value);
    void move_right(const Value& value) { move_right_by(value, 1); }
    void move_right_by(const Value& value, std::size_t count);
    void move_left_by_words(const Value& value);
    void move_right_by_words(const Value& value);
    void select_left(const Value& value);
    void select_right(const Value& value);
    void select_left_by_words(const Value& value);
    void select_right_by_words(const Value& value);

    friend bool operator==(const Cursor&, const Cursor&) = default;

  private:
    CursorState state_ = Index{0};
};

// One edit of a value and its cursor together.
class ValueEditor {
  public:
    ValueEditor(Value& value, Cursor& cursor) : value_(value), cursor_(cursor) {}

    void insert(std::string_view character);
    void paste(Value pasted);
    void backspace();
    // The Delete key (`delete` is a keyword).
    void delete_forward();

  private:
    void remove_selection_for_insert();

    Value& value_;
    Cursor& cursor_;
};

}  // namespace gui_widget::text_input
