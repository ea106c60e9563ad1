#include <algorithm>
#include <cmath>

#include <quorvane/overloaded.hpp>
#include <ui/widget/segmentation.hpp>
#include <ui/widget/text_editor.hpp>

namespace ui::widget::text_editor {

namespace {

constexpr std::string_view indent_unit = "    ";
// Paragraphs held beyond those near the view before the far ones are let go.
constexpr std::size_t paragraph_slack = 256;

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
        if (text[end] == '\r' && start < text.size() && text[start] == '\n') {
            ++start;
        }
    }
}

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

std::size_t bytes_of(const std::string& s) {
    return s.capacity() > std::string().capacity() ? s.capacity() + 1 : 0;
}

}  // namespace

bool is_edit(const Action& action) {
    return std::holds_alternative<Edit>(action);
}

Content::Content(std::string_view text) : lines_(split_lines(text)) {}

std::string Content::text() const {
    return joined(lines_);
}

void Content::move_to(Cursor c) {
    const auto clamp = [&](Position p) {
        p.line = std::min(p.line, lines_.size() - 1);
        p.column = segmentation::grapheme_floor(lines_[p.line], p.column);
        return p;
    };
    cursor_.position = clamp(c.position);
    cursor_.selection = c.selection ? std::optional<Position>(clamp(*c.selection)) : std::nullopt;
    if (cursor_.selection && *cursor_.selection == cursor_.position) {
        cursor_.selection.reset();
    }
    preferred_x_.reset();
    last_group_ = Group::None;
}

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
        const std::size_t a = l == from.line ? from.column : 0;
        const std::size_t b = l == to.line ? to.column : s.size();
        out.append(s, a, b - a);
        if (l != to.line) {
            out += '\n';
        }
    }
    return out;
}

bool Content::is_whole_text_selected() const {
    if (!cursor_.selection || is_empty()) {
        return false;
    }
    const auto [from, to] = ordered_selection();
    return from == Position{0, 0} && to == Position{lines_.size() - 1, lines_.back().size()};
}

void Content::replace_text(std::string_view text) {
    remember(Group::None);
    const Position end = replace({0, 0}, {lines_.size() - 1, lines_.back().size()}, text);
    cursor_ = Cursor{end, std::nullopt};
    close_step();
    keep_cursor_visible();
}

// --- undo ---

void Content::remember(Group group) {
    const bool continues = group != Group::None && group == last_group_ && !undo_.empty();
    if (!continues) {
        undo_.push_back(Step{{}, cursor_, cursor_});
        history_bytes_ += sizeof(Step);
    }
    step_open_ = true;
    last_group_ = group;
}

void Content::record(Position at, std::string removed, std::string inserted) {
    if (!step_open_) {
        return;
    }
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
        const std::size_t before = bytes_of(last.removed) + bytes_of(last.inserted);
        bool merged = false;
        if (removed.empty() && last.removed.empty() && at == end_of(last.at, last.inserted)) {
            last.inserted += inserted;
            merged = true;
        } else if (inserted.empty() && last.inserted.empty()) {
            if (at == last.at) {  // forward deletion
                last.removed += removed;
                merged = true;
            } else if (end_of(at, removed) == last.at) {  // backward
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
    history_bytes_ += sizeof(Replacement) + bytes_of(removed) + bytes_of(inserted);
    changes.push_back(Replacement{at, std::move(removed), std::move(inserted)});
}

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
        last_group_ = Group::None;
        return;
    }
    step.after = cursor_;
    trim_history();
}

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
    undo_.erase(undo_.begin(), undo_.begin() + static_cast<std::ptrdiff_t>(drop));
    history_bytes_ = bytes;
    if (drop != 0 && undo_.empty()) {
        last_group_ = Group::None;
    }
}

void Content::undo_or_redo(bool undo) {
    auto& from = undo ? undo_ : redo_;
    auto& to = undo ? redo_ : undo_;
    if (from.empty()) {
        return;
    }
    Step step = std::move(from.back());
    from.pop_back();
    if (undo) {
        for (auto r = step.changes.rbegin(); r != step.changes.rend(); ++r) {
            (void)replace(r->at, end_of(r->at, r->inserted), r->removed);
        }
    } else {
        for (const Replacement& r : step.changes) {
            (void)replace(r.at, end_of(r.at, r.removed), r.inserted);
        }
    }
    cursor_ = undo ? step.before : step.after;
    to.push_back(std::move(step));
    last_group_ = Group::None;
    preferred_x_.reset();
}

// --- changes ---

Position Content::replace(Position from, Position to, std::string_view text) {
    std::vector<std::string> parts = split_lines(text);
    std::string removed;
    std::string inserted;
    if (step_open_) {
        removed = [&] {
            const Cursor kept = cursor_;
            cursor_ = Cursor{to, from};
            std::string out = selection().value_or(std::string());
            cursor_ = kept;
            return out;
        }();
        inserted = parts.size() == 1 ? parts.front() : joined(parts);
    }
    const std::size_t added = parts.size() - 1;
    const Position end{from.line + added, (added == 0 ? from.column : 0) + parts.back().size()};
    parts.front().insert(0, lines_[from.line], 0, from.column);
    parts.back().append(lines_[to.line], to.column);
    replace_lines(from.line, to.line, parts);
    if (step_open_) {
        record(from, std::move(removed), std::move(inserted));
    }
    return end;
}

// Lines [from, to] become `lines`; the later lines keep their shaped paragraphs and heights,
// moved by the difference.
void Content::replace_lines(std::size_t from, std::size_t to,
                            const std::vector<std::string>& lines) {
    const std::size_t removed = to - from + 1;
    const std::size_t common = std::min(removed, lines.size());
    for (std::size_t i = 0; i < common; ++i) {
        lines_[from + i] = lines[i];
    }
    const auto at = [&](std::size_t i) { return lines_.begin() + static_cast<std::ptrdiff_t>(i); };
    if (removed > lines.size()) {
        lines_.erase(at(from + common), at(from + removed));
    } else if (lines.size() > removed) {
        lines_.insert(at(from + common), lines.begin() + static_cast<std::ptrdiff_t>(common),
                      lines.end());
    }
    lines_replaced(from, removed, lines.size());
    preferred_x_.reset();
}

void Content::lines_replaced(std::size_t first, std::size_t removed, std::size_t added) {
    paragraphs_.erase(paragraphs_.lower_bound(first), paragraphs_.lower_bound(first + removed));
    if (removed != added) {
        // Later paragraphs keep their shaping under their new line numbers (in an order in
        // which no number is taken twice).
        std::vector<std::size_t> keys;
        for (auto k = paragraphs_.lower_bound(first + removed); k != paragraphs_.end(); ++k) {
            keys.push_back(k->first);
        }
        if (added > removed) {
            std::reverse(keys.begin(), keys.end());
        }
        for (const std::size_t k : keys) {
            auto node = paragraphs_.extract(k);
            node.key() = k + added - removed;
            paragraphs_.insert(std::move(node));
        }
    }
    if (heights_.empty()) {
        return;
    }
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

void Content::insert(std::string_view text) {
    const auto [from, to] = ordered_selection();
    if (from == to && text.empty()) {
        return;
    }
    cursor_ = Cursor{replace(from, to, text), std::nullopt};
}

void Content::select_range(Position from, Position to) {
    cursor_ = Cursor{to, from == to ? std::nullopt : std::optional<Position>(from)};
}

// --- geometry ---

void Content::set_metrics(const Metrics& metrics) const {
    const bool reshape =
        !(metrics.base == metrics_.base) || metrics.wrap_width != metrics_.wrap_width;
    metrics_ = metrics;
    if (reshape) {
        paragraphs_.clear();
        heights_.clear();
        sums_.clear();
        if (wrapped()) {
            estimate_all();
        }
    }
    lay_out_view();
}

const Paragraph& Content::paragraph(std::size_t line) const {
    auto it = paragraphs_.find(line);
    if (it == paragraphs_.end()) {
        text::Text t = metrics_.base;
        t.content = lines_[line];
        t.bounds = {metrics_.wrap_width.value_or(infinity), infinity};
        if (!metrics_.wrap_width) {
            t.wrapping = text::Wrapping::None;
        }
        if (t.font.family.empty()) {
            t.font.family = std::string(default_family);
        }
        it = paragraphs_.emplace(line, Paragraph::make(t)).first;
        ++shaped_count_;
        if (!heights_.empty()) {
            set_height(line, std::max(metrics_.line_height, it->second.min_height()));
        }
    }
    return it->second;
}

// --- line heights ---

// Rows the line takes at the wrap width, taking about half the size per character of running
// text.
float Content::estimated_height(std::size_t line) const {
    const float per_row = std::max(
        1.0f, std::floor(metrics_.wrap_width.value_or(1.0f) / (0.5f * metrics_.base.size)));
    const float rows = std::max(1.0f, std::ceil(static_cast<float>(lines_[line].size()) / per_row));
    return rows * metrics_.line_height;
}

void Content::estimate_all() const {
    heights_.resize(lines_.size());
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        heights_[i] = -estimated_height(i);
    }
    rebuild_sums();
}

// A Fenwick tree over the heights: sums_[i] holds the lines (i - lowbit(i), i], 1-based.
void Content::rebuild_sums() const {
    const std::size_t n = heights_.size();
    sums_.assign(n + 1, 0.0);
    for (std::size_t i = 1; i <= n; ++i) {
        sums_[i] += static_cast<double>(std::abs(heights_[i - 1]));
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

void Content::lay_out_view() const {
    if (!heights_.empty()) {
        const float view = metrics_.viewport_height > 0.0f ? metrics_.viewport_height : 600.0f;
        // Each round shapes the lines within a view's height of the view still estimated; each
        // correction moves the scroll with the first line on the screen shaped before, so what
        // was on the screen stays put.
        for (int round = 0; round < 8; ++round) {
            const std::size_t first = line_at(std::max(0.0f, scroll_ - view));
            const std::size_t last = line_at(scroll_ + 2.0f * view);
            std::vector<std::size_t> wanted;
            std::optional<std::size_t> anchor;
            for (std::size_t i = first; i <= last; ++i) {
                if (heights_[i] < 0.0f) {
                    wanted.push_back(i);
                } else if (!anchor && line_top(i + 1) > scroll_) {
                    anchor = i;
                }
            }
            if (wanted.empty()) {
                break;
            }
            const std::size_t held = anchor.value_or(line_at(scroll_));
            const float old_top = line_top(held);
            for (const std::size_t i : wanted) {
                (void)paragraph(i);
            }
            scroll_ += line_top(held) - old_top;
            clamp_scroll();
        }
    }
    trim_paragraphs();
}

// Paragraphs far from the view go once there are more than a few hundred beyond it.
void Content::trim_paragraphs() const {
    if (paragraphs_.size() <= paragraph_slack) {
        return;
    }
    const float view = metrics_.viewport_height > 0.0f ? metrics_.viewport_height : 600.0f;
    const std::size_t first = line_at(std::max(0.0f, scroll_ - 2.0f * view));
    const std::size_t last = line_at(scroll_ + 3.0f * view);
    for (auto it = paragraphs_.begin(); it != paragraphs_.end();) {
        const bool near = it->first >= first && it->first <= last;
        it = near || it->first == cursor_.position.line ? std::next(it) : paragraphs_.erase(it);
    }
}

Point Content::caret(Position p) const {
    const Point in_line = paragraph(p.line).caret_position(p.column);
    return {in_line.x, line_top(p.line) + in_line.y - scroll_};
}

Position Content::hit(Point p) const {
    const float y = p.y + scroll_;
    const std::size_t line = line_at(y);
    if (lines_[line].empty()) {
        return {line, 0};
    }
    const Paragraph& shaped = paragraph(line);  // first: its height may have been an estimate
    const float height = line_top(line + 1) - line_top(line);
    const float within = std::clamp(y - line_top(line), 0.0f, std::max(0.0f, height - 1.0f));
    const auto h = shaped.hit_test({std::max(0.0f, p.x), within});
    const std::size_t column = h ? h->offset : (p.x <= 0.0f ? 0 : lines_[line].size());
    return {line, segmentation::grapheme_floor(lines_[line], column)};
}

void Content::clamp_scroll() const {
    const float max = std::max(0.0f, content_height() - metrics_.viewport_height);
    scroll_ = std::clamp(scroll_, 0.0f, max);
}

void Content::keep_cursor_visible() {
    if (metrics_.viewport_height <= 0.0f) {
        return;
    }
    const float top = caret(cursor_.position).y + scroll_;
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
    const std::string& line = lines_[p.line];
    const auto page = [&] {
        return std::max<std::size_t>(
            1, static_cast<std::size_t>(metrics_.viewport_height / metrics_.line_height));
    };
    // Up and down go by rows as laid out (a wrapped line has several), keeping the x where
    // the motion started.
    const auto vertical = [&](float rows) {
        const Point at = caret(p);
        const float x = preferred_x_.value_or(at.x);
        preferred_x_ = x;
        return hit({x, at.y + metrics_.line_height / 2.0f + rows * metrics_.line_height});
    };
    const float y_in_text = caret(p).y + scroll_;
    const bool first_row = y_in_text < metrics_.line_height / 2.0f;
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
    const Position anchor = cursor_.selection.value_or(cursor_.position);
    const Position next = moved(cursor_.position, m);
    if (select) {
        select_range(anchor, next);
    } else {
        cursor_ = Cursor{next, std::nullopt};
    }
}

// --- actions ---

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
                   [&](const action::Click& a) {
                       const Position p = hit(a.position);
                       last_group_ = Group::None;
                       preferred_x_.reset();
                       switch (a.kind) {
                           case mouse::Click::Kind::Single:
                               cursor_ = Cursor{p, std::nullopt};
                               break;
                           case mouse::Click::Kind::Double: {
                               const auto [from, to] =
                                   segmentation::word_at(lines_[p.line], p.column);
                               select_range({p.line, from}, {p.line, to});
                               break;
                           }
                           case mouse::Click::Kind::Triple:
                               select_range({p.line, 0}, {p.line, lines_[p.line].size()});
                               break;
                       }
                   },
                   [&](const action::Drag& a) {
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
    if (!std::holds_alternative<action::Scroll>(action)) {
        keep_cursor_visible();
    }
    lay_out_view();
}

void Content::apply(const Edit& e) {
    std::visit(
        quorvane::Overloaded{
            [&](const edit::Insert& i) {
                if (i.grapheme == "\n" || i.grapheme == "\r" || i.grapheme == "\r\n") {
                    apply(edit::Enter{});
                    return;
                }
                const bool space = i.grapheme == " ";
                remember(space || cursor_.selection ? Group::None : Group::Typing);
                insert(i.grapheme);
            },
            [&](const edit::Paste& p) {
                remember(Group::None);
                insert(p.text ? std::string_view(*p.text) : std::string_view());
            },
            [&](const edit::Enter&) {
                remember(Group::None);
                insert("\n");
            },
            [&](const edit::Indent&) {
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
                const auto shift = [&](Position p) {
                    return Position{p.line, p.column + indent_unit.size()};
                };
                cursor_.position = shift(kept.position);
                cursor_.selection = shift(*kept.selection);
            },
            [&](const edit::Unindent&) {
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
                        while (n < indent_unit.size() && n < s.size() && s[n] == ' ') {
                            ++n;
                        }
                    }
                    kept_lines.push_back(s.substr(n));
                    removed.push_back(n);
                }
                if (std::all_of(removed.begin(), removed.end(),
                                [](std::size_t n) { return n == 0; })) {
                    return;
                }
                const Cursor kept = cursor_;
                (void)replace({from.line, 0}, {to.line, lines_[to.line].size()},
                              joined(kept_lines));
                const auto shift = [&](Position p) {
                    const std::size_t n = removed[p.line - from.line];
                    return Position{p.line, p.column - std::min(p.column, n)};
                };
                cursor_.position = shift(kept.position);
                cursor_.selection =
                    kept.selection ? std::optional(shift(*kept.selection)) : std::nullopt;
            },
            [&](const edit::Backspace&) {
                remember(Group::Deleting);
                if (!delete_selection()) {
                    const Position p = cursor_.position;
                    erase(moved(p, Motion::Left), p);
                }
            },
            [&](const edit::Delete&) {
                remember(Group::Deleting);
                if (!delete_selection()) {
                    const Position p = cursor_.position;
                    erase(p, moved(p, Motion::Right));
                }
            },
            [&](const edit::BackspaceWord&) {
                remember(Group::None);
                if (!delete_selection()) {
                    const Position p = cursor_.position;
                    erase(moved(p, Motion::WordLeft), p);
                }
            },
            [&](const edit::DeleteWord&) {
                remember(Group::None);
                if (!delete_selection()) {
                    const Position p = cursor_.position;
                    erase(p, moved(p, Motion::WordRight));
                }
            },
            [&](const edit::BackspaceLine&) {
                remember(Group::None);
                if (!delete_selection()) {
                    const Position p = cursor_.position;
                    erase(p.column == 0 ? moved(p, Motion::Left) : Position{p.line, 0}, p);
                }
            },
            [&](const edit::DeleteLine&) {
                remember(Group::None);
                if (!delete_selection()) {
                    const Position p = cursor_.position;
                    erase(p, p.column >= lines_[p.line].size()
                                 ? moved(p, Motion::Right)
                                 : Position{p.line, lines_[p.line].size()});
                }
            },
            [&](const edit::Undo&) { undo_or_redo(true); },
            [&](const edit::Redo&) { undo_or_redo(false); },
        },
        e);
    close_step();
}

}  // namespace ui::widget::text_editor
