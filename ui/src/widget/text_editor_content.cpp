/*
 * Keeps the text of a multi-line editor as a list of lines, with its cursor, undo history and the
 * geometry to draw and hit it. An edit enters through perform and apply, opens an undo step with
 * remember, changes the lines in replace, which also records the change, and ends with close_step.
 * Shaping is lazy: paragraphs are made near the view or on demand, and a negative height or extent
 * marks an estimate that shaping replaces with a measured, positive one. Lines over long_line
 * bytes are cut into pieces that are shaped on their own. The line caches share line numbers with
 * the text, so an edit must renumber them together. The layout methods are const and still update
 * caches and scroll.
 */
#include <algorithm>
#include <cmath>

#include <unicode/uchar.h>

#include <quorvane/overloaded.hpp>
#include <ui/widget/segmentation.hpp>
#include <ui/widget/text_editor.hpp>

namespace ui::widget::text_editor {

namespace {

constexpr std::string_view indent_unit = "    ";
// Paragraphs held beyond those near the view before the far ones are let go.
constexpr std::size_t paragraph_slack = 256;

// Gives at least one line: an empty text makes one empty line, and "a\n" makes "a" and "". The
// rest of the code relies on this when it takes the last line or subtracts one from the count.
std::vector<std::string> split_lines(std::string_view text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) {
            out.emplace_back(text.substr(start));
            return out;
        }
        out.emplace_back(text.substr(start, end - start));
        start = end + 1;
        // "\r\n" is one break. Without this skip "a\r\nb" would come out as three lines, the
        // middle one empty.
        if (text[end] == '\r' && start < text.size() && text[start] == '\n') {
            ++start;
        }
    }
}

// Needs at least one line, since the count of breaks is the size less one and would wrap around
// for an empty list. The breaks come out as '\n', whatever they were when the text was split.
std::string joined(const std::vector<std::string>& lines) {
    std::size_t size = lines.size() - 1;
    for (const auto& line : lines) {
        size += line.size();
    }
    std::string text;
    text.reserve(size);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i != 0) {
            text += '\n';
        }
        text += lines[i];
    }
    return text;
}

// Where a text inserted at `at` ends.
Position end_of(Position at, std::string_view text) {
    const std::size_t last_break = text.rfind('\n');
    if (last_break == std::string_view::npos) {
        return {at.line, at.column + text.size()};
    }
    return {at.line + static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')),
            text.size() - last_break - 1};
}

// Counts heap memory only: a string that fits in its own small buffer costs nothing, and the extra
// byte is the terminator. It goes by capacity, so the figure can change when a string grows.
std::size_t bytes_of(const std::string& s) {
    return s.capacity() > std::string().capacity() ? s.capacity() + 1 : 0;
}

// Whether the first strong character of [from, to) is right to left, as Pango finds a
// paragraph's direction (none: left to right).
bool starts_right_to_left(std::string_view s, std::size_t from, std::size_t to) {
    to = std::min(to, s.size());
    for (std::size_t i = from; i < to;) {
        // Valid UTF-8: the lead byte tells the length.
        const auto lead = static_cast<unsigned char>(s[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        // The mask keeps the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three,
        // 0x07 for four. The bytes D7 90 give 0x17, then 0x17 << 6 | 0x10 = 0x5D0, a Hebrew
        // letter.
        auto c = static_cast<UChar32>(length == 1 ? lead : lead & (0x7F >> length));
        for (std::size_t j = 1; j < length && i + j < to; ++j) {
            c = (c << 6) | static_cast<UChar32>(static_cast<unsigned char>(s[i + j]) & 0x3F);
        }
        i += length;
        // Among ASCII only the letters are strong, and setting bit 0x20 folds the two cases
        // together. Digits, spaces and punctuation are passed over without a Unicode lookup.
        if (lead < 0x80 && !((lead | 0x20) >= 'a' && (lead | 0x20) <= 'z')) {
            continue;  // neither direction
        }
        switch (u_charDirection(c)) {
            case U_LEFT_TO_RIGHT:
                return false;
            case U_RIGHT_TO_LEFT:
            case U_RIGHT_TO_LEFT_ARABIC:
                return true;
            default:
                break;
        }
    }
    return false;
}

// The marks that give a piece the direction of its line.
constexpr std::string_view left_to_right_mark = "\xe2\x80\x8e";
// As long in UTF-8 as the mark above, three bytes, which is why shaped_paragraph can use one size
// for the lead of either.
constexpr std::string_view right_to_left_mark = "\xe2\x80\x8f";

}  // namespace

// The piece that holds `column` (a cut belongs to the piece it starts).
std::size_t Content::piece_index(const std::vector<Piece>& pieces, std::size_t column) {
    // Finds the first piece that starts after the column and steps back one. With starts 0, 100
    // and 200, column 100 finds the piece at 200 and gives index 1, while column 99 gives index 0.
    const auto after = std::upper_bound(pieces.begin(), pieces.end(), column,
                                        [](std::size_t c, const Piece& p) { return c < p.start; });
    return after == pieces.begin() ? 0 : static_cast<std::size_t>(after - pieces.begin()) - 1;
}

bool is_edit(const Action& action) {
    return std::holds_alternative<Edit>(action);
}

// A line has an entry in pieces_ only when it is over long_line bytes, and the geometry methods
// tell long lines by that entry. The pieces start unshaped with estimated extents, which
// set_metrics estimates again when the base text or wrap width changes.
Content::Content(std::string_view text) : lines_(split_lines(text)) {
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        if (lines_[i].size() > long_line) {
            pieces_.emplace(i, cut_line(i, {}, 0, {}, false));
        }
    }
}

std::string Content::text() const {
    return joined(lines_);
}

// Takes a position from outside, so both ends are brought into the text. It also ends the typing
// group, so that the next character typed starts an undo step of its own.
void Content::move_to(Cursor c) {
    const auto clamp = [&](Position p) {
        // The line is clamped first, because the column is then fitted to a grapheme boundary of
        // that very line.
        p.line = std::min(p.line, lines_.size() - 1);
        p.column = segmentation::grapheme_floor(lines_[p.line], p.column);
        return p;
    };
    cursor_.position = clamp(c.position);
    cursor_.selection = c.selection ? std::optional<Position>(clamp(*c.selection)) : std::nullopt;
    // After clamping, the two ends can meet. An empty selection is kept as no selection, so that
    // testing for one is enough elsewhere.
    if (cursor_.selection && *cursor_.selection == cursor_.position) {
        cursor_.selection.reset();
    }
    preferred_x_.reset();
    last_group_ = Group::None;
}

// The cursor can stand at either end of the selection; the result is in text order. Without a
// selection both ends are the cursor, which lets insert and unindent treat that case as an empty
// range.
std::pair<Position, Position> Content::ordered_selection() const {
    const Position a = cursor_.position;
    const Position b = cursor_.selection.value_or(a);
    return a < b ? std::pair{a, b} : std::pair{b, a};
}

std::optional<std::string> Content::selection() const {
    if (!cursor_.selection) {
        return std::nullopt;
    }
    const auto [from, to] = ordered_selection();
    std::string out;
    for (std::size_t l = from.line; l <= to.line; ++l) {
        const std::string& s = lines_[l];
        // Only the first line starts at a column and only the last one ends at one; the lines
        // between are taken whole. From {0, 2} to {1, 1} in "abcd" and "ef" gives "cd\ne".
        const std::size_t a = l == from.line ? from.column : 0;
        const std::size_t b = l == to.line ? to.column : s.size();
        out.append(s, a, b - a);
        if (l != to.line) {
            out += '\n';
        }
    }
    return out;
}

// The direction of the selection does not matter. An empty text counts as not selected.
bool Content::is_whole_text_selected() const {
    if (!cursor_.selection || is_empty()) {
        return false;
    }
    const auto [from, to] = ordered_selection();
    return from == Position{0, 0} && to == Position{lines_.size() - 1, lines_.back().size()};
}

// The new text goes in as one undo step of its own, so undo brings the old text and cursor back.
// The cursor lands at the end, and it must be set before close_step, which stores it as the step's
// later cursor.
void Content::replace_text(std::string_view text) {
    remember(Group::None);
    const Position end = replace({0, 0}, {lines_.size() - 1, lines_.back().size()}, text);
    cursor_ = Cursor{end, std::nullopt};
    close_step();
    keep_cursor_visible();
}

// --- undo ---

void Content::remember(Group group) {
    // Opens an undo step, or goes on with the last one when the same group repeats: letters typed
    // in a row undo together. Group::None never continues a step. It must run before the text
    // changes, both to keep the cursor from before and because replace records only while a step
    // is open.
    const bool continues = group != Group::None && group == last_group_ && !undo_.empty();
    if (!continues) {
        // Both cursors start as the present one; close_step overwrites the second when the step
        // turns out to hold a change.
        undo_.push_back(Step{{}, cursor_, cursor_});
        history_bytes_ += sizeof(Step);
    }
    step_open_ = true;
    last_group_ = group;
}

// Adds one replacement to the open step. With no step open it does nothing, which is how undo and
// redo run through replace without recording themselves.
void Content::record(Position at, std::string removed, std::string inserted) {
    if (!step_open_) {
        return;
    }
    // The first real change after an undo makes the undone steps meaningless, as their positions
    // refer to another text. Doing this here and not in remember keeps redo alive when an edit
    // changes nothing, such as a backspace at the start of the text.
    if (!redo_.empty()) {
        for (const Step& s : redo_) {
            history_bytes_ -= sizeof(Step);
            for (const Replacement& r : s.changes) {
                history_bytes_ -= sizeof(Replacement) + bytes_of(r.removed) + bytes_of(r.inserted);
            }
        }
        redo_.clear();
    }
    auto& changes = undo_.back().changes;
    if (!changes.empty()) {
        // Typing and deleting one character at a time make one change of the step.
        Replacement& last = changes.back();
        // Measured before the strings grow, because growing can change their capacity; the total
        // then takes the new size and gives back this one.
        const std::size_t before = bytes_of(last.removed) + bytes_of(last.inserted);
        bool merged = false;
        // An insertion that starts where the last one ended extends it: "ab" at {0, 3} ends at {0,
        // 5}, so "c" put in there makes it "abc", still at {0, 3}.
        if (removed.empty() && last.removed.empty() && at == end_of(last.at, last.inserted)) {
            last.inserted += inserted;
            merged = true;
        } else if (inserted.empty() && last.inserted.empty()) {
            if (at == last.at) {  // forward deletion
                // Deleting forwards pulls the later text up to the same position, so the next
                // removed character belongs after those already held.
                last.removed += removed;
                merged = true;
            } else if (end_of(at, removed) == last.at) {  // backward
                // A backspace removes text that ends where the last removal began, so it goes in
                // front and the position moves back. Erasing "b" and then "a" holds "ab" at the
                // position of "a".
                last.removed.insert(0, removed);
                last.at = at;
                merged = true;
            }
        }
        if (merged) {
            history_bytes_ += bytes_of(last.removed) + bytes_of(last.inserted);
            history_bytes_ -= before;
            return;
        }
    }
    // The sizes are taken before the strings are moved into the change, as moved-from strings no
    // longer tell them.
    history_bytes_ += sizeof(Replacement) + bytes_of(removed) + bytes_of(inserted);
    changes.push_back(Replacement{at, std::move(removed), std::move(inserted)});
}

// Ends the open step. It does nothing when none is open, so apply can call it after undo and redo
// too.
void Content::close_step() {
    if (!step_open_) {
        return;
    }
    step_open_ = false;
    Step& step = undo_.back();
    if (step.changes.empty()) {
        // Nothing changed: no step to undo (a continued step always holds a change).
        history_bytes_ -= sizeof(Step);
        undo_.pop_back();
        // The step now on top belongs to an earlier action, and the next edit of this group must
        // not be joined to it.
        last_group_ = Group::None;
        return;
    }
    // The callers have placed the cursor by now, so this is where redo will put it back.
    step.after = cursor_;
    trim_history();
}

// Drops the oldest steps until the history fits history_limit. A single step over the limit is
// dropped as well, which leaves that edit without undo.
void Content::trim_history() {
    std::size_t drop = 0;
    const auto step_bytes = [](const Step& s) {
        std::size_t n = sizeof(Step);
        for (const Replacement& r : s.changes) {
            n += sizeof(Replacement) + bytes_of(r.removed) + bytes_of(r.inserted);
        }
        return n;
    };
    std::size_t bytes = history_bytes_;
    while (drop < undo_.size() && bytes > history_limit) {
        bytes -= step_bytes(undo_[drop]);
        ++drop;
    }
    // The steps to drop are counted first and erased together, so the remaining ones move only
    // once.
    undo_.erase(undo_.begin(), undo_.begin() + static_cast<std::ptrdiff_t>(drop));
    history_bytes_ = bytes;
    if (drop != 0 && undo_.empty()) {
        last_group_ = Group::None;
    }
}

// Takes the last step from one stack, applies it and puts it on the other. No step is open here,
// so the calls to replace leave the history alone.
void Content::undo_or_redo(bool undo) {
    auto& from = undo ? undo_ : redo_;
    auto& to = undo ? redo_ : undo_;
    if (from.empty()) {
        return;
    }
    Step step = std::move(from.back());
    from.pop_back();
    if (undo) {
        // Last change first: each position refers to the text as the changes before it had left
        // it. What the change inserted is the range to take out, and end_of finds where it ends.
        for (auto r = step.changes.rbegin(); r != step.changes.rend(); ++r) {
            (void)replace(r->at, end_of(r->at, r->inserted), r->removed);
        }
    } else {
        for (const Replacement& r : step.changes) {
            (void)replace(r.at, end_of(r.at, r.removed), r.inserted);
        }
    }
    // The stored cursor fits the text only after the changes above have been applied.
    cursor_ = undo ? step.before : step.after;
    // The step moves between the stacks with its strings, so the byte count of the history stays
    // as it was.
    to.push_back(std::move(step));
    last_group_ = Group::None;
    preferred_x_.reset();
}

// --- changes ---

Position Content::replace(Position from, Position to, std::string_view text) {
    // The one way for text to change after construction. It needs from <= to, both within the
    // text, and returns the end of what was inserted; placing the cursor is left to the caller.
    // The text is copied into parts before a line is touched.
    std::vector<std::string> parts = split_lines(text);
    std::string removed;
    std::string inserted;
    if (step_open_) {
        // selection() reads the cursor, so the cursor is set to the range for a moment and put
        // back. This has to happen while the old lines are still whole.
        removed = [&] {
            const Cursor kept = cursor_;
            cursor_ = Cursor{to, from};
            std::string out = selection().value_or(std::string());
            cursor_ = kept;
            return out;
        }();
        // Taken before the parts take in the rest of the old lines. Joining again turns "\r\n"
        // into '\n', the form end_of counts when the step is undone.
        inserted = parts.size() == 1 ? parts.front() : joined(parts);
    }
    const std::size_t added = parts.size() - 1;
    // Also computed before the old text joins the parts, since the last part's size must be that
    // of the inserted text alone. From {4, 2}, "ab" ends at {4, 4} and "ab\nc" at {5, 1}.
    const Position end{from.line + added, (added == 0 ? from.column : 0) + parts.back().size()};
    if (added == 0 && from.line == to.line) {
        // Within one line: in place, not a copy of a line that may be long.
        std::string& line = lines_[from.line];
        line.replace(from.column, to.column - from.column, parts.front());
        // The edited line goes into parts by swapping buffers, and replace_lines moves it back.
        // Until then lines_ holds only the inserted text at this index.
        parts.front().swap(line);
    } else {
        // The text before the change goes in front of the first part and the text after it behind
        // the last. If there is one part, it receives both, which is how two lines are merged.
        parts.front().insert(0, lines_[from.line], 0, from.column);
        parts.back().append(lines_[to.line], to.column);
    }
    // The long lines at the ends keep their pieces away from the change.
    const auto take = [&](std::size_t line) -> std::optional<LongLine> {
        // The pieces are taken out before replace_lines, which would erase them with the lines
        // they belong to. Their shaped paragraphs leave the count here, and cut_replaced counts
        // again those that survive.
        auto node = pieces_.extract(line);
        if (node.empty()) {
            return std::nullopt;
        }
        held_pieces_ -= shaped_in(node.mapped());
        return std::move(node.mapped());
    };
    std::optional<LongLine> first = take(from.line);
    // When the change lies within one line, its entry has already been taken as `first` and serves
    // for both ends.
    std::optional<LongLine> last = to.line == from.line ? std::nullopt : take(to.line);
    replace_lines(from.line, to.line, std::move(parts));
    cut_replaced(from, to, end, std::move(first), std::move(last));
    if (step_open_) {
        record(from, std::move(removed), std::move(inserted));
    }
    return end;
}

// Cuts those of the new lines that are long. Pieces clear of the change keep their shaped
// paragraphs: the ones ahead of it from the old first line, the ones behind it from the old last
// line with their starts moved. Only the stretch between them is cut anew, so typing in a huge
// line does not shape all of it again.
void Content::cut_replaced(Position from, Position to, Position end, std::optional<LongLine> first,
                           std::optional<LongLine> last) {
    LongLine* at_end =
        from.line == to.line ? (first ? &*first : nullptr) : (last ? &*last : nullptr);
    for (std::size_t line = from.line; line <= end.line; ++line) {
        // A line that has become short gets no entry in pieces_ and is handled as one paragraph
        // from then on.
        if (lines_[line].size() <= long_line) {
            continue;
        }
        std::vector<Piece> before;
        std::size_t region = 0;
        bool was_right_to_left = false;
        if (line == from.line && first) {
            // From the piece before the change on: a change can move a break just before it.
            const std::size_t k =
                piece_index(first->pieces, std::max<std::size_t>(from.column, 1) - 1);
            region = first->pieces[k].start;
            before.assign(
                std::make_move_iterator(first->pieces.begin()),
                std::make_move_iterator(first->pieces.begin() + static_cast<std::ptrdiff_t>(k)));
            was_right_to_left = first->right_to_left;
        }
        std::vector<Piece> after;
        if (line == end.line && at_end != nullptr) {
            // The piece that held the end of the change is cut again; those after it are whole.
            // When both ends were one line, the pieces already moved into `before` come earlier
            // than these, so none is moved twice.
            const std::size_t k = piece_index(at_end->pieces, to.column);
            for (std::size_t j = k + 1; j < at_end->pieces.size(); ++j) {
                Piece p = std::move(at_end->pieces[j]);
                // Subtracting first cannot go below zero, because these pieces start after
                // to.column. A piece at 900 behind a change from column 310 to 305 now starts at
                // 895.
                p.start = p.start - to.column + end.column;
                after.push_back(std::move(p));
            }
            was_right_to_left =
                line == from.line && first ? was_right_to_left : at_end->right_to_left;
        }
        LongLine cut =
            cut_line(line, std::move(before), region, std::move(after), was_right_to_left);
        held_pieces_ += shaped_in(cut);
        pieces_.insert_or_assign(line, std::move(cut));
        // The height set by replace_lines was found before these pieces existed, so it is set
        // again from their extents.
        if (!heights_.empty()) {
            set_height(line, line_height_of(line));
        }
    }
}

// Builds the pieces of a line from those kept before `region`, fresh ones up to the first kept one
// after it, and the rest. Fresh pieces have no paragraph and a negative, estimated extent.
Content::LongLine Content::cut_line(std::size_t line, std::vector<Piece> before, std::size_t region,
                                    std::vector<Piece> after, bool was_right_to_left) const {
    const std::string& s = lines_[line];
    std::size_t stop = after.empty() ? s.size() : after.front().start;
    // A small region takes in the next piece: edits leave no small pieces behind.
    while (stop - region < piece_bytes / 2 && !after.empty()) {
        after.erase(after.begin());
        stop = after.empty() ? s.size() : after.front().start;
    }
    LongLine out;
    out.right_to_left = starts_right_to_left(s, 0, s.size());
    out.pieces = std::move(before);
    // After a deletion there may be nothing left to cut between the kept pieces. A line with no
    // pieces at all is still cut, so that a long line has at least one.
    if (region < stop || out.pieces.empty()) {
        const std::vector<std::size_t> starts =
            segmentation::piece_starts(s, region, stop, piece_bytes);
        for (std::size_t i = 0; i < starts.size(); ++i) {
            const std::size_t next = i + 1 < starts.size() ? starts[i + 1] : stop;
            out.pieces.push_back(
                Piece{starts[i], -estimated_extent(next - starts[i]), std::nullopt, 0});
        }
    }
    std::move(after.begin(), after.end(), std::back_inserter(out.pieces));
    if (out.right_to_left != was_right_to_left) {
        // Every piece takes the line's direction: those shaped with the other go.
        for (std::size_t k = 0; k < out.pieces.size(); ++k) {
            Piece& p = out.pieces[k];
            const std::size_t next = k + 1 < out.pieces.size() ? out.pieces[k + 1].start : s.size();
            // held_pieces_ needs no change here: cut_replaced counts the shaped pieces of the
            // finished line, and the constructor starts with none shaped.
            p.shaped.reset();
            p.extent = -estimated_extent(next - p.start);
        }
    }
    return out;
}

// Tells how much held_pieces_ must change when a long line's pieces are added or taken away as a
// whole.
std::size_t Content::shaped_in(const LongLine& line) {
    return static_cast<std::size_t>(
        std::count_if(line.pieces.begin(), line.pieces.end(),
                      [](const Piece& p) { return p.shaped.has_value(); }));
}

// Lines [from, to] become `lines`; the later lines keep their shaped paragraphs and heights,
// moved by the difference.
void Content::replace_lines(std::size_t from, std::size_t to, std::vector<std::string> lines) {
    // Lines that exist on both sides are moved over in place. Only the difference in count is
    // erased or inserted, so an edit that keeps the number of lines does not shift the later ones.
    const std::size_t removed = to - from + 1;
    const std::size_t common = std::min(removed, lines.size());
    for (std::size_t i = 0; i < common; ++i) {
        lines_[from + i] = std::move(lines[i]);
    }
    const auto at = [&](std::size_t i) { return lines_.begin() + static_cast<std::ptrdiff_t>(i); };
    if (removed > lines.size()) {
        lines_.erase(at(from + common), at(from + removed));
    } else if (lines.size() > removed) {
        lines_.insert(at(from + common),
                      std::make_move_iterator(lines.begin() + static_cast<std::ptrdiff_t>(common)),
                      std::make_move_iterator(lines.end()));
    }
    // The caches are adjusted only now, since the new heights are estimated from the lines already
    // in place.
    lines_replaced(from, removed, lines.size());
    preferred_x_.reset();
}

namespace {

// Later lines keep what they hold under their new numbers (in an order in which no number is
// taken twice).
template <class Map>
void renumber(Map& map, std::size_t from, std::size_t removed, std::size_t added) {
    std::vector<std::size_t> keys;
    for (auto k = map.lower_bound(from + removed); k != map.end(); ++k) {
        keys.push_back(k->first);
    }
    // When lines are added, the highest number moves first. With entries 5 and 6 and one line
    // more, moving 5 to 6 first would meet the old 6, and the map would refuse it.
    if (added > removed) {
        std::reverse(keys.begin(), keys.end());
    }
    for (const std::size_t k : keys) {
        auto node = map.extract(k);
        // Adding before subtracting keeps the unsigned sum from passing below zero on the way.
        // Changing the key of an extracted node moves the entry without copying its paragraph.
        node.key() = k + added - removed;
        map.insert(std::move(node));
    }
}

}  // namespace

// Brings paragraphs_, pieces_ and heights_ in line with a change of `removed` lines into `added`
// at `first`. What the replaced lines held is dropped and the later entries are renumbered.
void Content::lines_replaced(std::size_t first, std::size_t removed, std::size_t added) {
    paragraphs_.erase(paragraphs_.lower_bound(first), paragraphs_.lower_bound(first + removed));
    for (auto it = pieces_.lower_bound(first); it != pieces_.lower_bound(first + removed);) {
        held_pieces_ -= shaped_in(it->second);
        it = pieces_.erase(it);
    }
    if (removed != added) {
        renumber(paragraphs_, first, removed, added);
        renumber(pieces_, first, removed, added);
    }
    // Heights are kept only when text wraps. Without them each line counts as one line height, and
    // there is nothing to move.
    if (heights_.empty()) {
        return;
    }
    // With the count unchanged, each height can be updated in the tree in a few steps. Otherwise
    // the indices shift, and the sums have to be rebuilt as a whole.
    if (removed == added) {
        for (std::size_t i = first; i < first + added; ++i) {
            set_height(i, -estimated_height(i));
        }
        return;
    }
    const auto at = [&](std::size_t i) {
        return heights_.begin() + static_cast<std::ptrdiff_t>(i);
    };
    if (removed > added) {
        heights_.erase(at(first + added), at(first + removed));
    } else {
        heights_.insert(at(first + removed), added - removed, 0.0f);
    }
    for (std::size_t i = first; i < first + added; ++i) {
        heights_[i] = -estimated_height(i);
    }
    rebuild_sums();
}

// The cursor goes to `from` even when the range is empty. In that case nothing is recorded, and
// close_step throws away a step that was opened just for this.
void Content::erase(Position from, Position to) {
    if (from != to) {
        (void)replace(from, to, {});
    }
    cursor_ = Cursor{from, std::nullopt};
}

bool Content::delete_selection() {
    if (!cursor_.selection) {
        return false;
    }
    const auto [from, to] = ordered_selection();
    erase(from, to);
    return true;
}

// Replaces the selection, or inserts at the cursor when there is none. An empty text with a
// selection still deletes it.
void Content::insert(std::string_view text) {
    const auto [from, to] = ordered_selection();
    if (from == to && text.empty()) {
        return;
    }
    cursor_ = Cursor{replace(from, to, text), std::nullopt};
}

// The cursor goes to `to` and `from` becomes the anchor, so the order of the arguments tells which
// end moves on later. Equal ends leave no selection.
void Content::select_range(Position from, Position to) {
    cursor_ = Cursor{to, from == to ? std::nullopt : std::optional<Position>(from)};
}

// --- geometry ---

void Content::set_metrics(const Metrics& metrics) const {
    // Only a new base text or wrap width makes the shaped paragraphs wrong. A change of the
    // viewport height alone keeps them and just lays out the view again.
    const bool reshape =
        !(metrics.base == metrics_.base) || metrics.wrap_width != metrics_.wrap_width;
    metrics_ = metrics;
    if (reshape) {
        paragraphs_.clear();
        heights_.clear();
        sums_.clear();
        // The pieces come first, because estimate_all sums the heights of long lines from their
        // extents. Without wrapping the heights stay empty.
        estimate_pieces();
        if (wrapped()) {
            estimate_all();
        }
    }
    lay_out_view();
}

namespace {

text::Text line_text(const Metrics& m, std::string content) {
    text::Text t = m.base;
    t.content = std::move(content);
    t.bounds = {m.wrap_width.value_or(infinity), infinity};
    if (!m.wrap_width) {
        t.wrapping = text::Wrapping::None;
    }
    if (t.font.family.empty()) {
        t.font.family = std::string(default_family);
    }
    return t;
}

}  // namespace

// Shapes the line on first use and keeps the result; a measured height then takes the place of the
// estimate. That can move the lines below, so a caller that needs their tops must ask afterwards.
// The reference lasts until the entry is dropped by an edit of the line, a reshape or
// trim_paragraphs.
const Paragraph& Content::paragraph(std::size_t line) const {
    auto it = paragraphs_.find(line);
    if (it == paragraphs_.end()) {
        it = paragraphs_.emplace(line, Paragraph::make(line_text(metrics_, lines_[line]))).first;
        ++shaped_count_;
        if (!heights_.empty()) {
            set_height(line, std::max(metrics_.line_height, it->second.min_height()));
        }
    }
    return it->second;
}

// A line that is not cut counts as one piece starting at 0, here and in the three methods below.
std::size_t Content::piece_count(std::size_t line) const {
    const auto it = pieces_.find(line);
    return it == pieces_.end() ? 1 : it->second.pieces.size();
}

std::vector<std::size_t> Content::piece_starts(std::size_t line) const {
    const auto it = pieces_.find(line);
    if (it == pieces_.end()) {
        return {0};
    }
    std::vector<std::size_t> out;
    for (const Piece& p : it->second.pieces) {
        out.push_back(p.start);
    }
    return out;
}

std::size_t Content::piece_end(std::size_t line, std::size_t piece) const {
    const auto it = pieces_.find(line);
    if (it == pieces_.end() || piece + 1 >= it->second.pieces.size()) {
        return lines_[line].size();
    }
    return it->second.pieces[piece + 1].start;
}

std::size_t Content::piece_of(std::size_t line, std::size_t column) const {
    const auto it = pieces_.find(line);
    return it == pieces_.end() ? 0 : piece_index(it->second.pieces, column);
}

// With `keep` false the paragraph serves to measure the piece and is not held, so finding the x of
// a far piece does not fill memory. The extent stays measured either way. A line that is not cut
// goes to paragraph(), which holds it regardless of `keep`.
Paragraph Content::shaped_paragraph(Unit unit, bool keep) const {
    const auto [line, k] = unit;
    const auto it = pieces_.find(line);
    if (it == pieces_.end()) {
        return paragraph(line);
    }
    Piece& piece = it->second.pieces[k];
    if (piece.shaped) {
        return *piece.shaped;
    }
    const std::string_view s =
        std::string_view(lines_[line]).substr(piece.start, piece_end(line, k) - piece.start);
    const bool right_to_left = it->second.right_to_left;
    // A piece shaped alone would take its direction from its own first strong character. A
    // left-to-right word at the head of a piece in a right-to-left line would turn the piece
    // around, so a mark is put in front of it.
    const bool marked = starts_right_to_left(s, 0, s.size()) != right_to_left;
    std::string content;
    if (marked) {
        content = right_to_left ? right_to_left_mark : left_to_right_mark;
    }
    content += s;
    // The bytes the mark adds in front. Offsets into the paragraph are this much larger than
    // offsets into the piece, and caret_at and hit_in_long_line convert between them.
    piece.lead = marked ? left_to_right_mark.size() : 0;
    Paragraph p = Paragraph::make(line_text(metrics_, std::move(content)));
    ++shaped_count_;
    // The extent is a height when wrapped, where pieces stack, and a width otherwise, where they
    // run side by side. Being positive, it no longer counts as an estimate.
    piece.extent = wrapped() ? std::max(metrics_.line_height, p.min_height()) : p.min_width();
    if (keep) {
        piece.shaped = p;
        ++held_pieces_;
    }
    if (!heights_.empty()) {
        set_height(line, line_height_of(line));
    }
    return p;
}

// Shapes first and asks for the origin afterwards, as shaping can change the extents that the
// origin is summed from. The origin is in text coordinates, without the scroll taken off.
Content::Shown Content::shape(Unit unit, bool keep) const {
    Paragraph p = shaped_paragraph(unit, keep);
    const auto [line, k] = unit;
    const auto it = pieces_.find(line);
    const Piece* piece = it == pieces_.end() ? nullptr : &it->second.pieces[k];
    const Point origin = wrapped() ? Point{0.0f, unit_top(unit)}
                                   : Point{piece != nullptr ? piece_x(unit) : 0.0f, line_top(line)};
    return Shown{line,
                 piece != nullptr ? piece->start : 0,
                 piece_end(line, k),
                 piece != nullptr ? piece->lead : 0,
                 origin,
                 std::move(p)};
}

// Unwrapped pieces run in the line's direction; each one's width is measured when it is needed.
float Content::piece_x(Unit unit) const {
    const auto it = pieces_.find(unit.first);
    if (it == pieces_.end()) {
        return 0.0f;
    }
    const std::vector<Piece>& pieces = it->second.pieces;
    float x = 0.0f;
    const auto add = [&](std::size_t j) {
        // An estimated width would put the piece in the wrong place, so it is measured here,
        // without holding the paragraph.
        if (pieces[j].extent < 0.0f) {
            (void)shaped_paragraph({unit.first, j}, false);
        }
        x += pieces[j].extent;
    };
    // In a right-to-left line the last piece is leftmost, so the ones after this one come before
    // it in x. With widths 30, 20 and 10, piece 0 starts at 30; in a left-to-right line piece 2
    // would start at 50.
    if (it->second.right_to_left) {
        for (std::size_t j = unit.second + 1; j < pieces.size(); ++j) {
            add(j);
        }
    } else {
        for (std::size_t j = 0; j < unit.second; ++j) {
            add(j);
        }
    }
    return x;
}

// Estimates count by their absolute value, so the result can move while pieces are still being
// measured.
float Content::piece_y(Unit unit) const {
    const auto it = pieces_.find(unit.first);
    if (it == pieces_.end() || !wrapped()) {
        return 0.0f;
    }
    float y = 0.0f;
    for (std::size_t j = 0; j < unit.second; ++j) {
        y += std::abs(it->second.pieces[j].extent);
    }
    return y;
}

// Without wrapping the pieces of a line share one row, so a y cannot choose between them and the
// first is given. A y past the last boundary gives the last piece.
Content::Unit Content::unit_at(float y) const {
    const std::size_t line = line_at(y);
    const auto it = pieces_.find(line);
    if (it == pieces_.end() || !wrapped()) {
        return {line, 0};
    }
    float top = line_top(line);
    const std::vector<Piece>& pieces = it->second.pieces;
    for (std::size_t k = 0; k + 1 < pieces.size(); ++k) {
        top += std::abs(pieces[k].extent);
        if (y < top) {
            return {line, k};
        }
    }
    return {line, pieces.size() - 1};
}

std::vector<Content::Shown> Content::shown(float top, float bottom, float right) const {
    std::vector<Shown> out;
    for (std::size_t line = line_at(top); line < lines_.size(); ++line) {
        // The top is read again for each line, because shaping the ones above may have changed it.
        // At least one unit is returned before the loop may stop.
        if (line_top(line) >= bottom && !out.empty()) {
            break;
        }
        const auto it = pieces_.find(line);
        if (it == pieces_.end()) {
            out.push_back(shape({line, 0}));
            continue;
        }
        const std::size_t n = it->second.pieces.size();
        if (wrapped()) {
            float y = line_top(line);
            for (std::size_t k = 0; k < n && y < bottom; ++k) {
                if (y + std::abs(it->second.pieces[k].extent) > top) {
                    out.push_back(shape({line, k}));
                }
                // Read again after shape, which may have turned the estimate into a measured
                // height.
                y += std::abs(it->second.pieces[k].extent);
            }
            continue;
        }
        // Unwrapped: from the line's start (its left, or its right when right to left) on.
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t k = it->second.right_to_left ? n - 1 - i : i;
            Shown s = shape({line, k});
            if (s.origin.x > right) {
                break;
            }
            out.push_back(std::move(s));
        }
    }
    return out;
}

// --- line heights ---

// Rows the bytes take at the wrap width (or their width unwrapped), taking about half the size
// per character of running text.
float Content::estimated_extent(std::size_t bytes) const {
    // Both results stay above zero for a positive line height: the sign carries the estimate mark,
    // and a negated zero would not test as negative. At size 16 unwrapped, 250 bytes give 250 *
    // 0.5 * 16 = 2000.
    if (!wrapped()) {
        return std::max(1.0f, static_cast<float>(bytes) * 0.5f * metrics_.base.size);
    }
    // At width 800 and size 16 a row takes 800 / 8 = 100 bytes, so 250 bytes need 3 rows. The
    // floor of one keeps a very narrow width from dividing by zero.
    const float per_row =
        std::max(1.0f, std::floor(*metrics_.wrap_width / (0.5f * metrics_.base.size)));
    const float rows = std::max(1.0f, std::ceil(static_cast<float>(bytes) / per_row));
    return rows * metrics_.line_height;
}

// Gives the plain, positive size; callers negate it before storing it as an estimate.
float Content::estimated_height(std::size_t line) const {
    if (is_long(line)) {
        return std::abs(line_height_of(line));
    }
    return estimated_extent(lines_[line].size());
}

// One estimated piece makes the whole line an estimate: extents 40 and -60 give -100. The line
// must have an entry in pieces_, or at() throws.
float Content::line_height_of(std::size_t line) const {
    float sum = 0.0f;
    bool estimated = false;
    for (const Piece& p : pieces_.at(line).pieces) {
        sum += std::abs(p.extent);
        estimated = estimated || p.extent < 0.0f;
    }
    return estimated ? -sum : sum;
}

// Used when the metrics change: paragraphs and measured extents are both out of date, so the count
// of held pieces goes back to zero with them.
void Content::estimate_pieces() const {
    for (auto& [line, long_one] : pieces_) {
        std::vector<Piece>& pieces = long_one.pieces;
        for (std::size_t k = 0; k < pieces.size(); ++k) {
            pieces[k].shaped.reset();
            pieces[k].extent = -estimated_extent(piece_end(line, k) - pieces[k].start);
        }
    }
    held_pieces_ = 0;
}

void Content::estimate_all() const {
    heights_.resize(lines_.size());
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        heights_[i] = is_long(i) ? line_height_of(i) : -estimated_height(i);
    }
    rebuild_sums();
}

// A Fenwick tree over the heights: sums_[i] holds the lines (i - lowbit(i), i], 1-based.
void Content::rebuild_sums() const {
    const std::size_t n = heights_.size();
    sums_.assign(n + 1, 0.0);
    for (std::size_t i = 1; i <= n; ++i) {
        sums_[i] += static_cast<double>(std::abs(heights_[i - 1]));
        // i & (~i + 1) is the lowest set bit of i: for 6 it is 2, so 6 passes its sum on to 8. A
        // slot is complete when the loop reaches it, so one pass builds the tree.
        const std::size_t parent = i + (i & (~i + 1));
        if (parent <= n) {
            sums_[parent] += sums_[i];
        }
    }
}

void Content::set_height(std::size_t line, float height) const {
    const double change =
        static_cast<double>(std::abs(height)) - static_cast<double>(std::abs(heights_[line]));
    heights_[line] = height;
    for (std::size_t i = line + 1; i < sums_.size(); i += i & (~i + 1)) {
        sums_[i] += change;
    }
}

// Sums the heights of the first `line` lines by stripping the lowest bit: for 6 it adds slots 6
// and 4. A number past the end gives the height of the whole text.
double Content::top_sum(std::size_t line) const {
    double sum = 0.0;
    for (std::size_t i = std::min(line, heights_.size()); i > 0; i -= i & (~i + 1)) {
        sum += sums_[i];
    }
    return sum;
}

float Content::line_top(std::size_t line) const {
    if (heights_.empty()) {
        return static_cast<float>(std::min(line, lines_.size())) * metrics_.line_height;
    }
    return static_cast<float>(top_sum(line));
}

std::size_t Content::line_at(float y) const {
    if (heights_.empty()) {
        return static_cast<std::size_t>(std::clamp(std::floor(y / metrics_.line_height), 0.0f,
                                                   static_cast<float>(lines_.size() - 1)));
    }
    // The most lines whose heights sum to at most y.
    const std::size_t n = heights_.size();
    std::size_t step = 1;
    while (step * 2 <= n) {
        step *= 2;
    }
    std::size_t index = 0;
    auto left = static_cast<double>(y);
    for (; step > 0; step /= 2) {
        if (index + step <= n && sums_[index + step] <= left) {
            index += step;
            left -= sums_[index];
        }
    }
    return std::min(index, lines_.size() - 1);
}

// The pieces (lines, or pieces of long lines) in [top, bottom) still estimated, and the first
// one on the screen shaped before.
void Content::units_near(float top, float bottom, std::vector<Unit>& estimated,
                         std::optional<Unit>& anchor) const {
    // Reads heights_ by line, so it may be called only when they exist; lay_out_view checks that.
    const std::size_t first = line_at(top);
    const std::size_t last = line_at(bottom);
    for (std::size_t i = first; i <= last; ++i) {
        const auto it = pieces_.find(i);
        if (it == pieces_.end()) {
            if (heights_[i] < 0.0f) {
                estimated.emplace_back(i, 0);
            } else if (!anchor && line_top(i + 1) > scroll_) {
                anchor = Unit{i, 0};
            }
            continue;
        }
        float y = line_top(i);
        const std::vector<Piece>& pieces = it->second.pieces;
        for (std::size_t k = 0; k < pieces.size() && y < bottom; ++k) {
            const float h = std::abs(pieces[k].extent);
            if (y + h > top) {
                if (pieces[k].extent < 0.0f) {
                    estimated.emplace_back(i, k);
                } else if (!anchor && y + h > scroll_) {
                    anchor = Unit{i, k};
                }
            }
            y += h;
        }
    }
}

// Shapes what is on and around the screen and corrects the scroll for heights that differ from
// their estimates. Without wrapping there are no estimated heights, and only the trimming is done.
void Content::lay_out_view() const {
    if (!heights_.empty()) {
        const float view = metrics_.viewport_height > 0.0f ? metrics_.viewport_height : 600.0f;
        // Each round shapes what lies within a view's height of the view still estimated; each
        // correction moves the scroll with the first piece on the screen shaped before, so what
        // was on the screen stays put.
        for (int round = 0; round < 8; ++round) {
            std::vector<Unit> wanted;
            std::optional<Unit> anchor;
            // Reaches from one view above the screen to one view below it. Measuring can shrink
            // lines and bring new ones into this range, hence the rounds; they end when nothing
            // estimated is left or after eight.
            units_near(std::max(0.0f, scroll_ - view), scroll_ + 2.0f * view, wanted, anchor);
            if (wanted.empty()) {
                break;
            }
            // If nothing on the screen was measured before, the unit at the top of the screen is
            // held still.
            const Unit held = anchor.value_or(unit_at(scroll_));
            const float old_top = unit_top(held);
            for (const Unit& u : wanted) {
                (void)shaped_paragraph(u, true);
            }
            // If the lines above the held unit turn out 30 shorter in total, its top moves up by
            // 30 and the scroll follows by the same amount.
            scroll_ += unit_top(held) - old_top;
            clamp_scroll();
        }
    }
    trim_paragraphs();
}

// Paragraphs far from the view go once there are more than a few hundred beyond it.
void Content::trim_paragraphs() const {
    // Lets go of paragraphs only; the heights and extents measured from them stay, so nothing on
    // the screen moves. The lines kept reach two views beyond the screen, one more than
    // lay_out_view shapes, so the two do not undo each other.
    if (held_paragraphs() <= paragraph_slack) {
        return;
    }
    const float view = metrics_.viewport_height > 0.0f ? metrics_.viewport_height : 600.0f;
    const float top = std::max(0.0f, scroll_ - 2.0f * view);
    const float bottom = scroll_ + 3.0f * view;
    const std::size_t first = line_at(top);
    const std::size_t last = line_at(bottom);
    for (auto it = paragraphs_.begin(); it != paragraphs_.end();) {
        const bool near = it->first >= first && it->first <= last;
        // The cursor's line is kept wherever it is, since moving and editing ask for its caret.
        // Its piece is spared in the same way below.
        it = near || it->first == cursor_.position.line ? std::next(it) : paragraphs_.erase(it);
    }
    const Unit cursor{cursor_.position.line,
                      piece_of(cursor_.position.line, cursor_.position.column)};
    for (auto& [line, long_one] : pieces_) {
        const bool near_line = line >= first && line <= last;
        float y = line_top(line);
        float x = 0.0f;
        std::vector<Piece>& pieces = long_one.pieces;
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            // Unwrapped pieces are near from the line's start for a few views' widths.
            const std::size_t k = long_one.right_to_left && !wrapped() ? pieces.size() - 1 - i : i;
            Piece& p = pieces[k];
            const float extent = std::abs(p.extent);
            const bool near =
                near_line && (wrapped() ? y + extent > top && y < bottom : x < 4.0f * view);
            if (p.shaped && !near && Unit{line, k} != cursor) {
                p.shaped.reset();
                --held_pieces_;
            }
            (wrapped() ? y : x) += extent;
        }
    }
}

// Gives the caret's place relative to the view. Callers that need only y pass with_x as false,
// which spares an unwrapped long line the measuring of the pieces before the caret.
Point Content::caret_at(Position p, bool with_x) const {
    const std::size_t k = piece_of(p.line, p.column);
    if (!wrapped() && !with_x && is_long(p.line)) {
        // The pieces before need not be measured for the caret's height.
        return {0.0f, line_top(p.line) - scroll_};
    }
    const Shown s = shape({p.line, k});
    // From a column of the line to an offset in the paragraph: column 520 in a piece that starts
    // at 500 with a mark of 3 bytes is offset 23.
    const Point in = s.paragraph.caret_position(p.column - s.start + s.lead);
    const auto it = pieces_.find(p.line);
    if (!wrapped() && it != pieces_.end() && it->second.right_to_left &&
        p.column == lines_[p.line].size()) {
        // Pango puts the end of a right-to-left line at its right edge, as it does the start.
        return {piece_x({p.line, 0}) + it->second.pieces.front().extent,
                in.y - scroll_ + s.origin.y};
    }
    return {s.origin.x + in.x, s.origin.y + in.y - scroll_};
}

Point Content::caret(Position p) const {
    return caret_at(p, true);
}

// Chooses the piece first, by y when wrapped and by x otherwise, and then asks its paragraph. `y`
// is in text coordinates, with the scroll added, while p.x is used as it is.
Position Content::hit_in_long_line(std::size_t line, Point p, float y) const {
    const LongLine& long_one = pieces_.at(line);
    const std::size_t n = long_one.pieces.size();
    std::size_t k = 0;
    if (wrapped()) {
        k = unit_at(y).second;
    } else {
        // The piece under x, measuring the widths from the line's start.
        float x = 0.0f;
        for (std::size_t i = 0; i < n; ++i) {
            k = long_one.right_to_left ? n - 1 - i : i;
            if (long_one.pieces[k].extent < 0.0f) {
                (void)shaped_paragraph({line, k}, false);
            }
            x += long_one.pieces[k].extent;
            if (p.x < x) {
                break;
            }
        }
    }
    const Shown s = shape({line, k});  // first: its extent may have been an estimate
    const float height = wrapped() ? std::abs(long_one.pieces[k].extent) : metrics_.line_height;
    // Held to one less than the height, so that a y on or past the bottom edge still hits the last
    // row of this piece.
    const float within = std::clamp(y - s.origin.y, 0.0f, std::max(0.0f, height - 1.0f));
    const float x = p.x - s.origin.x;
    const auto h = s.paragraph.hit_test({std::max(0.0f, x), within});
    const std::size_t size = s.paragraph.content().size();
    // With no hit, a point left of the text means its start and another point its end.
    const std::size_t offset = h ? h->offset : (x <= 0.0f ? 0 : size);
    // Takes the mark's bytes off again. An offset inside the mark counts as the start of the
    // piece.
    std::size_t column = s.start + (offset > s.lead ? offset - s.lead : 0);
    const std::string& text = lines_[line];
    if (column >= s.end && k + 1 < n && wrapped() && !(h && h->inside)) {
        // Past the end of a piece's last row: the caret stays on that row, as on a wrapped one.
        column = segmentation::previous_grapheme(text, s.end);
    }
    return {line, segmentation::grapheme_floor(text, std::min(column, s.end))};
}

Position Content::hit(Point p) const {
    const float y = p.y + scroll_;
    const std::size_t line = line_at(y);
    // An empty line has only one place for the caret, so it need not be shaped.
    if (lines_[line].empty()) {
        return {line, 0};
    }
    if (is_long(line)) {
        return hit_in_long_line(line, p, y);
    }
    const Paragraph& shaped = paragraph(line);  // first: its height may have been an estimate
    const float height = line_top(line + 1) - line_top(line);
    const float within = std::clamp(y - line_top(line), 0.0f, std::max(0.0f, height - 1.0f));
    const auto h = shaped.hit_test({std::max(0.0f, p.x), within});
    const std::size_t column = h ? h->offset : (p.x <= 0.0f ? 0 : lines_[line].size());
    return {line, segmentation::grapheme_floor(lines_[line], column)};
}

// When the text is shorter than the view the maximum is 0, so the scroll returns to the top.
void Content::clamp_scroll() const {
    const float max = std::max(0.0f, content_height() - metrics_.viewport_height);
    scroll_ = std::clamp(scroll_, 0.0f, max);
}

// Scrolls by the least amount that brings the caret's row into view. As long as the viewport
// height is not known, nothing is moved.
void Content::keep_cursor_visible() {
    if (metrics_.viewport_height <= 0.0f) {
        return;
    }
    // caret_at takes the scroll off, so it is added back to compare in text coordinates.
    const float top = caret_at(cursor_.position, false).y + scroll_;
    const float bottom = top + metrics_.line_height;
    if (top < scroll_) {
        scroll_ = top;
    } else if (bottom > scroll_ + metrics_.viewport_height) {
        scroll_ = bottom - metrics_.viewport_height;
    }
    clamp_scroll();
}

// --- motions ---

Position Content::moved(Position p, Motion m) {
    // Tells where a motion from p would end without moving the cursor, which lets delete_towards
    // and delete_line_part use it to find their range. Vertical motions do store preferred_x_.
    const std::string& line = lines_[p.line];
    const auto page = [&] {
        // At least one row, so that the page keys still move in a view lower than a line.
        return std::max<std::size_t>(
            1, static_cast<std::size_t>(metrics_.viewport_height / metrics_.line_height));
    };
    // Up and down go by rows as laid out (a wrapped line has several), keeping the x where
    // the motion started.
    const auto vertical = [&](float rows) {
        const Point at = caret(p);
        const float x = preferred_x_.value_or(at.x);
        preferred_x_ = x;
        // Aims at the middle of the target row, clear of its edges. With the caret at y 40 and a
        // line height of 20, one row down gives 40 + 10 + 20 = 70, the middle of the row from 60
        // to 80.
        return hit({x, at.y + metrics_.line_height / 2.0f + rows * metrics_.line_height});
    };
    const float y_in_text = caret_at(p, false).y + scroll_;
    const bool first_row = y_in_text < metrics_.line_height / 2.0f;
    // With a content height of 100 and a line height of 20, the caret at 80 gives 110 and is on
    // the last row, while at 60 it gives 90 and is not.
    const bool last_row = y_in_text + metrics_.line_height * 1.5f > content_height();
    switch (m) {
        case Motion::Left:
            if (p.column == 0) {
                return p.line == 0 ? p : Position{p.line - 1, lines_[p.line - 1].size()};
            }
            return {p.line, segmentation::previous_grapheme(line, p.column)};
        case Motion::Right:
            if (p.column >= line.size()) {
                return p.line + 1 < lines_.size() ? Position{p.line + 1, 0} : p;
            }
            return {p.line, segmentation::next_grapheme(line, p.column)};
        case Motion::WordLeft:
            // At the start of a line a word motion crosses only the line break, as a plain step
            // does. WordRight does the same at the end.
            if (p.column == 0) {
                return moved(p, Motion::Left);
            }
            return {p.line, segmentation::previous_word_start(line, p.column)};
        case Motion::WordRight:
            if (p.column >= line.size()) {
                return moved(p, Motion::Right);
            }
            return {p.line, segmentation::next_word_end(line, p.column)};
        case Motion::Home:
            return {p.line, 0};
        case Motion::End:
            return {p.line, line.size()};
        case Motion::Up:
            // With no row above, the caret goes to the start of the text; on the last row, Down
            // goes to the end of the line.
            return first_row ? Position{0, 0} : vertical(-1.0f);
        case Motion::Down:
            return last_row ? Position{p.line, line.size()} : vertical(1.0f);
        case Motion::PageUp:
            return first_row ? Position{0, 0} : vertical(-static_cast<float>(page()));
        case Motion::PageDown:
            return last_row ? Position{p.line, line.size()} : vertical(static_cast<float>(page()));
        case Motion::DocumentStart:
            return {0, 0};
        case Motion::DocumentEnd:
            return {lines_.size() - 1, lines_.back().size()};
    }
    return p;
}

void Content::motion(Motion m, bool select) {
    const bool vertical =
        m == Motion::Up || m == Motion::Down || m == Motion::PageUp || m == Motion::PageDown;
    // A run of vertical motions shares one x, so passing through a short line does not lose the
    // column. Any other motion ends the run.
    if (!vertical) {
        preferred_x_.reset();
    }
    last_group_ = Group::None;
    if (!select && cursor_.selection && (m == Motion::Left || m == Motion::Right)) {
        // A plain step collapses a selection to its side.
        const auto [from, to] = ordered_selection();
        cursor_ = Cursor{m == Motion::Left ? from : to, std::nullopt};
        return;
    }
    // The fixed end of the selection, or the cursor when a new one begins. It is read before the
    // cursor moves.
    const Position anchor = cursor_.selection.value_or(cursor_.position);
    const Position next = moved(cursor_.position, m);
    if (select) {
        select_range(anchor, next);
    } else {
        cursor_ = Cursor{next, std::nullopt};
    }
}

// --- actions ---

void Content::click(const action::Click& a) {
    // Hit first, with the present scroll, because perform may scroll to the cursor afterwards. A
    // click also ends the typing group, so what is typed next undoes on its own.
    const Position p = hit(a.position);
    last_group_ = Group::None;
    preferred_x_.reset();
    switch (a.kind) {
        case mouse::Click::Kind::Single:
            cursor_ = Cursor{p, std::nullopt};
            break;
        case mouse::Click::Kind::Double: {
            // The word's end becomes the cursor and its start the anchor.
            const auto [from, to] = segmentation::word_at(lines_[p.line], p.column);
            select_range({p.line, from}, {p.line, to});
            break;
        }
        case mouse::Click::Kind::Triple:
            select_range({p.line, 0}, {p.line, lines_[p.line].size()});
            break;
    }
}

// Runs the action, then brings the cursor into view, then shapes what is around the view, in that
// order because the second step can change the scroll.
void Content::perform(const Action& action) {
    std::visit(quorvane::Overloaded{
                   [&](const action::Move& a) { motion(a.motion, false); },
                   [&](const action::Select& a) { motion(a.motion, true); },
                   [&](const action::SelectWord&) {
                       const Position p = cursor_.position;
                       const auto [a, b] = segmentation::word_at(lines_[p.line], p.column);
                       select_range({p.line, a}, {p.line, b});
                   },
                   [&](const action::SelectLine&) {
                       const std::size_t l = cursor_.position.line;
                       select_range({l, 0}, {l, lines_[l].size()});
                   },
                   [&](const action::SelectAll&) {
                       select_range({0, 0}, {lines_.size() - 1, lines_.back().size()});
                   },
                   [&](const action::Click& a) { click(a); },
                   [&](const action::Drag& a) {
                       // A single click leaves no selection, so the first drag takes the clicked
                       // place as anchor and later drags keep it. Dragging back onto the anchor
                       // clears the selection but leaves the cursor there, so the anchor is not
                       // lost.
                       const Position anchor = cursor_.selection.value_or(cursor_.position);
                       select_range(anchor, hit(a.position));
                   },
                   [&](const action::Scroll& a) {
                       scroll_ += static_cast<float>(a.lines) * metrics_.line_height;
                       clamp_scroll();
                   },
                   [&](const Edit& e) { apply(e); },
               },
               action);
    // Scrolling is the one action that may leave the cursor out of view; following the cursor here
    // would pull the view straight back.
    if (!std::holds_alternative<action::Scroll>(action)) {
        keep_cursor_visible();
    }
    lay_out_view();
}

void Content::insert_grapheme(const edit::Insert& i) {
    if (i.grapheme == "\n" || i.grapheme == "\r" || i.grapheme == "\r\n") {
        remember(Group::None);
        insert("\n");
        return;
    }
    const bool space = i.grapheme == " ";
    // A space gets a step of its own and breaks the group: "ab cd" undoes as "cd", then " ", then
    // "ab". Typing over a selection also stands alone, so one undo brings the selection back.
    remember(space || cursor_.selection ? Group::None : Group::Typing);
    insert(i.grapheme);
}

// Each selected line gets one indent; without a selection, an indent goes in at the cursor.
void Content::indent() {
    // The whole block is replaced in one change, so one undo removes the indent from all its
    // lines. A last line selected only up to column 0 is indented as well.
    remember(Group::None);
    if (!cursor_.selection) {
        insert(indent_unit);
        return;
    }
    auto [from, to] = ordered_selection();
    std::vector<std::string> indented;
    for (std::size_t l = from.line; l <= to.line; ++l) {
        indented.push_back(std::string(indent_unit) + lines_[l]);
    }
    const Cursor kept = cursor_;
    (void)replace({from.line, 0}, {to.line, lines_[to.line].size()}, joined(indented));
    // Each end of the selection moves with its text, also from column 0 to column 4, and the
    // selection keeps its direction.
    const auto shift = [&](Position p) { return Position{p.line, p.column + indent_unit.size()}; };
    cursor_.position = shift(kept.position);
    cursor_.selection = shift(*kept.selection);
}

// Each line of the selection (or the cursor's) loses a tab or up to one indent of spaces.
void Content::unindent() {
    remember(Group::None);
    const auto [from, to] = ordered_selection();
    std::vector<std::string> kept_lines;
    std::vector<std::size_t> removed;
    for (std::size_t l = from.line; l <= to.line; ++l) {
        const std::string& s = lines_[l];
        std::size_t n = 0;
        if (!s.empty() && s[0] == '\t') {
            n = 1;
        } else {
            // Only leading spaces count, at most four: "  x" loses two and "      x" keeps two. A
            // tab after spaces stays.
            while (n < indent_unit.size() && n < s.size() && s[n] == ' ') {
                ++n;
            }
        }
        kept_lines.push_back(s.substr(n));
        removed.push_back(n);
    }
    // Returns with the step still open and empty; close_step then discards it, and redo stays
    // available.
    if (std::all_of(removed.begin(), removed.end(), [](std::size_t n) { return n == 0; })) {
        return;
    }
    const Cursor kept = cursor_;
    (void)replace({from.line, 0}, {to.line, lines_[to.line].size()}, joined(kept_lines));
    const std::size_t first = from.line;
    const auto shift = [&](Position p) {
        // A position inside the removed part stops at column 0: with 4 removed, column 2 becomes 0
        // and column 6 becomes 2.
        const std::size_t n = removed[p.line - first];
        return Position{p.line, p.column - std::min(p.column, n)};
    };
    cursor_.position = shift(kept.position);
    cursor_.selection = kept.selection ? std::optional(shift(*kept.selection)) : std::nullopt;
}

// The selection, or from the cursor to where the motion takes it.
void Content::delete_towards(Motion m, Group group) {
    // The step opens before anything is removed, so that the removal is recorded. Repeated
    // Backspace or Delete passes the same group and makes one step.
    remember(group);
    if (!delete_selection()) {
        const Position p = cursor_.position;
        const Position q = moved(p, m);
        // The motion can lead either way, so the two positions are put in order. At the edge of
        // the text they are equal, and nothing is erased.
        erase(std::min(p, q), std::max(p, q));
    }
}

// The selection, or to the line's start (end); at the start (end) the line break before (after).
void Content::delete_line_part(bool backwards) {
    remember(Group::None);
    if (!delete_selection()) {
        const Position p = cursor_.position;
        const std::size_t size = lines_[p.line].size();
        if (backwards) {
            // At column 0 moved gives the end of the line before, so what is erased is just the
            // break and the two lines join. At the very start of the text it gives p itself.
            erase(p.column == 0 ? moved(p, Motion::Left) : Position{p.line, 0}, p);
        } else {
            erase(p, p.column >= size ? moved(p, Motion::Right) : Position{p.line, size});
        }
    }
}

// The branches that change text open a step themselves, while undo and redo open none. The single
// close_step after the visit then ends whatever was opened.
void Content::apply(const Edit& e) {
    std::visit(
        quorvane::Overloaded{
            [&](const edit::Insert& i) { insert_grapheme(i); },
            [&](const edit::Paste& p) {
                remember(Group::None);
                // A paste without text counts as empty: it still deletes a selection, and without
                // one it does nothing.
                insert(p.text ? std::string_view(*p.text) : std::string_view());
            },
            [&](const edit::Enter&) {
                remember(Group::None);
                insert("\n");
            },
            [&](const edit::Indent&) { indent(); },
            [&](const edit::Unindent&) { unindent(); },
            [&](const edit::Backspace&) { delete_towards(Motion::Left, Group::Deleting); },
            [&](const edit::Delete&) { delete_towards(Motion::Right, Group::Deleting); },
            [&](const edit::BackspaceWord&) { delete_towards(Motion::WordLeft, Group::None); },
            [&](const edit::DeleteWord&) { delete_towards(Motion::WordRight, Group::None); },
            [&](const edit::BackspaceLine&) { delete_line_part(true); },
            [&](const edit::DeleteLine&) { delete_line_part(false); },
            [&](const edit::Undo&) { undo_or_redo(true); },
            [&](const edit::Redo&) { undo_or_redo(false); },
        },
        e);
    close_step();
}

}  // namespace ui::widget::text_editor
