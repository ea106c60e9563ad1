#pragma once
// The multi-line text editor: a content model (lines, cursor and selection, undoable edits on
// grapheme clusters) that the application owns, and the widget that shows it and turns input
// into actions. The widget never edits: it publishes actions, the application performs them
// on its content (and may handle some edits its own way).

#include <compare>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <ui/text.hpp>
#include <ui/widget.hpp>

namespace ui::widget::text_editor {

// A place in the text: a line and a byte offset inside it (counted from 0).
struct Position {
    std::size_t line = 0;
    std::size_t column = 0;
    friend constexpr auto operator<=>(const Position&, const Position&) = default;
};

struct Cursor {
    Position position;
    std::optional<Position> selection;  // the other end of the selection, when one exists
    friend constexpr bool operator==(const Cursor&, const Cursor&) = default;
};

enum class Motion : std::uint8_t {
    Left,
    Right,
    Up,
    Down,
    WordLeft,
    WordRight,
    Home,
    End,
    PageUp,
    PageDown,
    DocumentStart,
    DocumentEnd,
};

namespace action {
struct Move {
    Motion motion;
};
struct Select {
    Motion motion;
};
struct SelectWord {};
struct SelectLine {};
struct SelectAll {};
// Positions are relative to the text area's top left (inside the padding).
struct Click {
    Point position;
    mouse::Click::Kind kind = mouse::Click::Kind::Single;
};
struct Drag {
    Point position;
};
struct Scroll {
    int lines = 0;  // positive scrolls down
};
}  // namespace action

namespace edit {
struct Insert {
    std::string grapheme;  // one grapheme cluster
};
struct Paste {
    std::shared_ptr<const std::string> text;
};
struct Enter {};
struct Indent {};
struct Unindent {};
struct Backspace {};
struct Delete {};
struct BackspaceWord {};
struct DeleteWord {};
struct BackspaceLine {};  // to the line's start
struct DeleteLine {};     // to the line's end
struct Undo {};
struct Redo {};
}  // namespace edit

using Edit = std::variant<edit::Insert, edit::Paste, edit::Enter, edit::Indent, edit::Unindent,
                          edit::Backspace, edit::Delete, edit::BackspaceWord, edit::DeleteWord,
                          edit::BackspaceLine, edit::DeleteLine, edit::Undo, edit::Redo>;

using Action = std::variant<action::Move, action::Select, action::SelectWord, action::SelectLine,
                            action::SelectAll, action::Click, action::Drag, action::Scroll, Edit>;

// Edits change the text; every other action only moves, selects or scrolls.
[[nodiscard]] bool is_edit(const Action& action);
[[nodiscard]] inline const Edit* as_edit(const Action& action) {
    return std::get_if<Edit>(&action);
}

// How the content lays its lines out: the widget sets it from its font and size.
struct Metrics {
    text::Text base;  // font, size, line height, wrapping; content and bounds are per line
    float line_height = default_text_size * 1.3f;
    float viewport_height = 0.0f;
    // The width lines wrap at; none keeps every line on one row (the fast form for texts of
    // tens of thousands of lines).
    std::optional<float> wrap_width;
};

class Content {
  public:
    Content() : lines_(1) {}
    // Line breaks are LF, CR LF or a lone CR; text() gives LF.
    explicit Content(std::string_view text);

    [[nodiscard]] std::size_t line_count() const { return lines_.size(); }
    [[nodiscard]] const std::string& line(std::size_t i) const { return lines_.at(i); }
    [[nodiscard]] const std::vector<std::string>& lines() const { return lines_; }
    [[nodiscard]] std::string text() const;
    [[nodiscard]] bool is_empty() const { return lines_.size() == 1 && lines_[0].empty(); }

    [[nodiscard]] Cursor cursor() const { return cursor_; }
    // Places the cursor; lines and columns past the end are clamped, a column inside a
    // character moves back to its start.
    void move_to(Cursor cursor);
    [[nodiscard]] std::optional<std::string> selection() const;
    // The selection covers every character of a non-empty text.
    [[nodiscard]] bool is_whole_text_selected() const;

    // Replaces the whole text (one undo step); the cursor goes to the end.
    void replace_text(std::string_view text);
    void perform(const Action& action);
    [[nodiscard]] bool can_undo() const { return !undo_.empty(); }
    [[nodiscard]] bool can_redo() const { return !redo_.empty(); }
    // What the undo and redo steps hold together; older steps go first past `history_limit`.
    [[nodiscard]] std::size_t history_bytes() const { return history_bytes_; }
    static constexpr std::size_t history_limit = std::size_t{8} << 20;

    // --- for the widget ---
    void set_metrics(const Metrics& metrics) const;
    [[nodiscard]] const Metrics& metrics() const { return metrics_; }
    [[nodiscard]] float scroll() const { return scroll_; }
    [[nodiscard]] float content_height() const { return line_top(lines_.size()); }
    // The top of a line in the text (line_count() gives the bottom of the last).
    [[nodiscard]] float line_top(std::size_t line) const;
    // The line at a height in the text.
    [[nodiscard]] std::size_t line_at(float y) const;
    // A line is shaped in pieces: most lines are one, a line longer than `long_line` bytes is
    // cut into pieces of about `piece_bytes` (at line-break opportunities, so that rows break
    // as the whole line's would but where a row straddles a cut: that row ends at the cut),
    // each shaped on its own when it comes near the view.
    static constexpr std::size_t piece_bytes = 2048;
    static constexpr std::size_t long_line = 2 * piece_bytes;
    struct Shown {
        std::size_t line = 0;
        std::size_t start = 0;  // the bytes of the line the piece holds
        std::size_t end = 0;
        // Bytes the paragraph holds before the piece's own (a mark that gives a piece the
        // line's direction).
        std::size_t lead = 0;
        Point origin;  // the paragraph's top left in the text, scroll not applied
        Paragraph paragraph;
    };
    // The pieces in [top, bottom) of the text and left of `right` (shaped now if they were not).
    [[nodiscard]] std::vector<Shown> shown(float top, float bottom, float right) const;
    [[nodiscard]] std::size_t piece_count(std::size_t line) const;
    [[nodiscard]] std::vector<std::size_t> piece_starts(std::size_t line) const;
    [[nodiscard]] Point caret(Position p) const;  // text-area coordinates, scroll applied
    [[nodiscard]] Position hit(Point p) const;    // text-area coordinates
    // Wrapped lines far from the view have an estimated height until they come near it: this
    // shapes the lines within a view's height of the view, keeps what was on the screen where
    // it was when an estimate is put right, and lets go of the paragraphs far from the view.
    void lay_out_view() const;
    // Paragraphs (lines or pieces) shaped since the content was made, and those held now (for
    // tests and benchmarks).
    [[nodiscard]] std::size_t shaped_count() const { return shaped_count_; }
    [[nodiscard]] std::size_t held_paragraphs() const { return paragraphs_.size() + held_pieces_; }

  private:
    // One change of the text: at `at`, `removed` gave way to `inserted` (line feeds between
    // lines).
    struct Replacement {
        Position at;
        std::string removed;
        std::string inserted;
    };
    // One undo step: its changes in the order made, and the cursor before and after.
    struct Step {
        std::vector<Replacement> changes;
        Cursor before;
        Cursor after;
    };
    enum class Group : std::uint8_t { None, Typing, Deleting };
    // A piece of a long line: where it starts, its extent (height when wrapped, else width;
    // negative while estimated) and its paragraph while it is near the view.
    struct Piece {
        std::size_t start = 0;
        float extent = 0.0f;
        std::optional<Paragraph> shaped;
        std::size_t lead = 0;
    };
    struct LongLine {
        bool right_to_left = false;  // the line's direction, which every piece is given
        std::vector<Piece> pieces;
    };
    using Unit = std::pair<std::size_t, std::size_t>;  // a line and a piece of it

    [[nodiscard]] std::pair<Position, Position> ordered_selection() const;
    void motion(Motion m, bool select);
    [[nodiscard]] Position moved(Position from, Motion m);
    void apply(const Edit& e);
    void insert_grapheme(const edit::Insert& i);
    void indent();
    void unindent();
    void delete_towards(Motion m, Group group);
    void delete_line_part(bool backwards);
    void click(const action::Click& a);
    void remember(Group group);  // opens (or, typing on, continues) the undo step of an edit
    void close_step();
    void undo_or_redo(bool undo);
    void trim_history();
    // The one place the text changes: [from, to) becomes `text`; gives the end of the new text.
    Position replace(Position from, Position to, std::string_view text);
    void record(Position at, std::string removed, std::string inserted);
    void erase(Position from, Position to);
    void insert(std::string_view text);  // at the cursor, replacing a selection
    bool delete_selection();
    void replace_lines(std::size_t from, std::size_t to, std::vector<std::string> lines);
    // Long lines: cut the new lines of a replacement, keeping the pieces of the old first and
    // last lines away from the change.
    void cut_replaced(Position from, Position to, Position end, std::optional<LongLine> first,
                      std::optional<LongLine> last);
    // The line cut anew from `region` on up to `after` (pieces kept, already moved), with the
    // pieces `before` kept.
    [[nodiscard]] LongLine cut_line(std::size_t line, std::vector<Piece> before, std::size_t region,
                                    std::vector<Piece> after, bool was_right_to_left) const;
    [[nodiscard]] static std::size_t piece_index(const std::vector<Piece>& pieces,
                                                 std::size_t column);
    [[nodiscard]] static std::size_t shaped_in(const LongLine& line);
    [[nodiscard]] float line_height_of(std::size_t line) const;  // signed, as `heights_`
    [[nodiscard]] Paragraph shaped_paragraph(Unit unit, bool keep) const;
    [[nodiscard]] Unit unit_at(float y) const;
    [[nodiscard]] Point caret_at(Position p, bool with_x) const;
    [[nodiscard]] bool is_long(std::size_t line) const { return pieces_.contains(line); }
    [[nodiscard]] std::size_t piece_end(std::size_t line, std::size_t piece) const;
    [[nodiscard]] std::size_t piece_of(std::size_t line, std::size_t column) const;
    [[nodiscard]] float estimated_extent(std::size_t bytes) const;
    void estimate_pieces() const;
    // The piece shaped (when it was not) and where it lies; keep: hold the paragraph.
    [[nodiscard]] Shown shape(Unit unit, bool keep = true) const;
    [[nodiscard]] float piece_x(Unit unit) const;  // unwrapped: the exact left of a piece
    [[nodiscard]] float piece_y(Unit unit) const;  // wrapped: the top of a piece in its line
    [[nodiscard]] float unit_top(Unit unit) const { return line_top(unit.first) + piece_y(unit); }
    void units_near(float top, float bottom, std::vector<Unit>& estimated,
                    std::optional<Unit>& anchor) const;
    [[nodiscard]] Position hit_in_long_line(std::size_t line, Point p, float y) const;
    // The paragraph of a short line (kept while the line is near the view and unchanged).
    [[nodiscard]] const Paragraph& paragraph(std::size_t line) const;
    void select_range(Position from, Position to);
    void keep_cursor_visible();
    void clamp_scroll() const;

    // --- line heights (wrapped lines only) ---
    [[nodiscard]] bool wrapped() const { return metrics_.wrap_width.has_value(); }
    [[nodiscard]] float estimated_height(std::size_t line) const;
    void estimate_all() const;
    void set_height(std::size_t line, float height) const;
    void rebuild_sums() const;
    [[nodiscard]] double top_sum(std::size_t line) const;  // the heights of the lines before
    void lines_replaced(std::size_t first, std::size_t removed, std::size_t added);
    void trim_paragraphs() const;

    std::vector<std::string> lines_;
    Cursor cursor_;
    std::vector<Step> undo_;
    std::vector<Step> redo_;
    std::size_t history_bytes_ = 0;
    bool step_open_ = false;
    Group last_group_ = Group::None;
    std::optional<float> preferred_x_;
    mutable float scroll_ = 0.0f;
    mutable Metrics metrics_;
    mutable std::map<std::size_t, Paragraph> paragraphs_;
    mutable std::size_t shaped_count_ = 0;
    // Wrapped lines: each line's height (negative while estimated, as its minus), and their
    // Fenwick sums for tops in O(log n); empty until wrapped metrics come.
    mutable std::vector<float> heights_;
    mutable std::vector<double> sums_;
    // Long lines by number; the pieces' extents and paragraphs change with the view.
    mutable std::map<std::size_t, LongLine> pieces_;
    mutable std::size_t held_pieces_ = 0;
};

struct Style {
    Background background;
    Border border;
    Color placeholder;
    Color value;
    Color selection;
    Color caret;
};
enum class Status : std::uint8_t { Active, Hovered, Focused, Disabled };
using StyleFn = std::function<Style(const Theme&, Status)>;
Style default_style(const Theme& theme, Status status);

class TextEditor final : public Widget {
  public:
    explicit TextEditor(const Content& content) : content_(&content) {}
    TextEditor(TextEditor&&) = default;

    TextEditor&& id(Id id) && {
        return set([&] { id_ = std::move(id); });
    }
    TextEditor&& placeholder(std::string p) && {
        return set([&] { placeholder_ = std::move(p); });
    }
    // Without it the editor is read-only (disabled).
    TextEditor&& on_action(std::function<Message(Action)> f) && {
        return set([&] { on_action_ = std::move(f); });
    }
    TextEditor&& padding(Padding p) && {
        return set([&] { padding_ = p; });
    }
    TextEditor&& padding(float p) && {
        return set([&] { padding_ = Padding::all(p); });
    }
    TextEditor&& width(Length l) && {
        return set([&] { width_ = l; });
    }
    TextEditor&& height(Length l) && {
        return set([&] { height_ = l; });
    }
    TextEditor&& font(Font f) && {
        return set([&] { font_ = std::move(f); });
    }
    TextEditor&& size(float s) && {
        return set([&] { size_ = s; });
    }
    TextEditor&& line_height(LineHeight h) && {
        return set([&] { line_height_ = h; });
    }
    // Word wrapping for prose; the default keeps lines unwrapped.
    TextEditor&& wrapping(text::Wrapping w) && {
        return set([&] { wrapping_ = w; });
    }
    TextEditor&& style(StyleFn f) && {
        return set([&] { style_ = std::move(f); });
    }

    [[nodiscard]] Sizing size() const override { return {width_, height_}; }
    [[nodiscard]] Tag tag() const override;
    [[nodiscard]] State state() const override;
    layout::Node layout(Tree& tree, const Renderer& renderer, const Limits& limits) override;
    void draw(const Tree& tree, Renderer& renderer, const Theme& theme, const ui::Style& style,
              Layout layout, ui::Cursor cursor, const Rectangle& viewport) const override;
    void operate(Tree& tree, Layout layout, const Renderer& renderer,
                 operation::Operation& operation) override;
    void update(Tree& tree, const Event& event, Layout layout, ui::Cursor cursor,
                const Renderer& renderer, Shell& shell, const Rectangle& viewport) override;
    [[nodiscard]] mouse::Interaction mouse_interaction(const Tree& tree, Layout layout,
                                                       ui::Cursor cursor, const Rectangle& viewport,
                                                       const Renderer& renderer) const override;

  private:
    template <class F>
    TextEditor&& set(F&& f) {
        f();
        return std::move(*this);
    }
    [[nodiscard]] Status status_of(const Tree& tree, Layout layout, ui::Cursor cursor) const;

    const Content* content_;
    std::optional<Id> id_;
    std::string placeholder_;
    std::function<Message(Action)> on_action_;
    Padding padding_ = Padding::all(5.0f);
    Length width_ = Length::fill();
    Length height_ = Length::shrink();
    std::optional<Font> font_;
    std::optional<float> size_;
    std::optional<LineHeight> line_height_;
    text::Wrapping wrapping_ = text::Wrapping::None;
    StyleFn style_;
};

}  // namespace ui::widget::text_editor

namespace ui::widget {
using text_editor::TextEditor;
[[nodiscard]] inline TextEditor text_editor_for(const text_editor::Content& content) {
    return TextEditor(content);
}
}  // namespace ui::widget
