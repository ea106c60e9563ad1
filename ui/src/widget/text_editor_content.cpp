#include <cmath>

#include <quorvane/overloaded.hpp>
#include <ui/widget/segmentation.hpp>
#include <ui/widget/text_editor.hpp>

namespace ui::widget::text_editor {

namespace {

constexpr std::size_t undo_limit = 200;
constexpr std::string_view indent_unit = "    ";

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

// The lines joined by line feeds: one allocation, where a copy of the lines takes one per line
// (a 20,000-line text spends milliseconds on every undo step otherwise). Lines hold no line
// breaks, so split_lines gives them back unchanged.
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

}  // namespace

bool is_edit(const Action& action) {
    return std::holds_alternative<Edit>(action);
}

Content::Content(std::string_view text) : lines_(split_lines(text)) {}

std::string Content::text() const {
    std::size_t size = lines_.size() - 1;
    for (const auto& l : lines_) {
        size += l.size();
    }
    std::string out;
    out.reserve(size);
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        if (i > 0) {
            out += '\n';
        }
        out += lines_[i];
    }
    return out;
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
    lines_ = split_lines(text);
    cursor_ = Cursor{{lines_.size() - 1, lines_.back().size()}, std::nullopt};
    changed(0);
    keep_cursor_visible();
}

void Content::remember(Group group) {
    if (group == Group::None || group != last_group_) {
        undo_.push_back(Snapshot{joined(lines_), cursor_});
        if (undo_.size() > undo_limit) {
            undo_.erase(undo_.begin());
        }
    }
    redo_.clear();
    last_group_ = group;
}

void Content::changed(std::size_t first_line) {
    // Paragraphs of this line and every later one may hold other text now.
    paragraphs_.erase(paragraphs_.lower_bound(first_line), paragraphs_.end());
    tops_.clear();
    preferred_x_.reset();
}

void Content::erase(Position from, Position to) {
    if (from == to) {
        return;
    }
    std::string& first = lines_[from.line];
    const std::string tail = lines_[to.line].substr(to.column);
    first.resize(from.column);
    first += tail;
    lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(from.line) + 1,
                 lines_.begin() + static_cast<std::ptrdiff_t>(to.line) + 1);
    cursor_ = Cursor{from, std::nullopt};
    changed(from.line);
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
    delete_selection();
    auto parts = split_lines(text);
    const Position at = cursor_.position;
    std::string& line = lines_[at.line];
    const std::string tail = line.substr(at.column);
    line.resize(at.column);
    line += parts.front();
    Position end{at.line, line.size()};
    if (parts.size() > 1) {
        std::vector<std::string> rest(std::make_move_iterator(parts.begin() + 1),
                                      std::make_move_iterator(parts.end()));
        end = {at.line + rest.size(), rest.back().size()};
        lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at.line) + 1,
                      std::make_move_iterator(rest.begin()), std::make_move_iterator(rest.end()));
    }
    lines_[end.line] += tail;
    cursor_ = Cursor{end, std::nullopt};
    changed(at.line);
}

void Content::select_range(Position from, Position to) {
    cursor_ = Cursor{to, from == to ? std::nullopt : std::optional<Position>(from)};
}

// --- geometry ---

void Content::set_metrics(const Metrics& metrics) const {
    if (!(metrics.base == metrics_.base) || metrics.wrap_width != metrics_.wrap_width) {
        paragraphs_.clear();
        tops_.clear();
    }
    metrics_ = metrics;
}

const Paragraph& Content::paragraph(std::size_t line) const {
    auto it = paragraphs_.find(line);
    if (it == paragraphs_.end() || it->second.content() != lines_[line]) {
        text::Text t = metrics_.base;
        t.content = lines_[line];
        t.bounds = {metrics_.wrap_width.value_or(infinity), infinity};
        if (!metrics_.wrap_width) {
            t.wrapping = text::Wrapping::None;
        }
        if (t.font.family.empty()) {
            t.font.family = std::string(default_family);
        }
        it = paragraphs_.insert_or_assign(line, Paragraph::make(t)).first;
    }
    return it->second;
}

float Content::line_top(std::size_t line) const {
    if (!metrics_.wrap_width) {
        return static_cast<float>(line) * metrics_.line_height;
    }
    if (tops_.size() != lines_.size() + 1) {
        std::vector<float> tops(1, 0.0f);
        tops.reserve(lines_.size() + 1);
        for (std::size_t i = 0; i < lines_.size(); ++i) {
            tops.push_back(tops.back() + std::max(metrics_.line_height, paragraph(i).min_height()));
        }
        tops_ = std::move(tops);
    }
    return tops_[std::min(line, lines_.size())];
}

std::size_t Content::line_at(float y) const {
    if (!metrics_.wrap_width) {
        return static_cast<std::size_t>(std::clamp(std::floor(y / metrics_.line_height), 0.0f,
                                                   static_cast<float>(lines_.size() - 1)));
    }
    (void)line_top(0);
    const auto it = std::upper_bound(tops_.begin(), tops_.end(), y);
    const auto index =
        static_cast<std::size_t>(std::max<std::ptrdiff_t>(0, std::distance(tops_.begin(), it) - 1));
    return std::min(index, lines_.size() - 1);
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
    const float height = line_top(line + 1) - line_top(line);
    const float within = std::clamp(y - line_top(line), 0.0f, std::max(0.0f, height - 1.0f));
    const auto h = paragraph(line).hit_test({std::max(0.0f, p.x), within});
    const std::size_t column = h ? h->offset : (p.x <= 0.0f ? 0 : lines_[line].size());
    return {line, segmentation::grapheme_floor(lines_[line], column)};
}

void Content::clamp_scroll() {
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
}

void Content::apply(const Edit& e) {
    std::visit(quorvane::Overloaded{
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
                       for (std::size_t l = from.line; l <= to.line; ++l) {
                           lines_[l].insert(0, indent_unit);
                       }
                       const auto shift = [&](Position p) {
                           return Position{p.line, p.column + indent_unit.size()};
                       };
                       cursor_.position = shift(cursor_.position);
                       cursor_.selection = shift(*cursor_.selection);
                       changed(from.line);
                   },
                   [&](const edit::Unindent&) {
                       remember(Group::None);
                       const auto [from, to] = ordered_selection();
                       std::vector<std::size_t> removed(lines_.size(), 0);
                       for (std::size_t l = from.line; l <= to.line; ++l) {
                           std::string& s = lines_[l];
                           std::size_t n = 0;
                           if (!s.empty() && s[0] == '\t') {
                               n = 1;
                           } else {
                               while (n < indent_unit.size() && n < s.size() && s[n] == ' ') {
                                   ++n;
                               }
                           }
                           s.erase(0, n);
                           removed[l] = n;
                       }
                       const auto shift = [&](Position p) {
                           return Position{p.line, p.column - std::min(p.column, removed[p.line])};
                       };
                       cursor_.position = shift(cursor_.position);
                       if (cursor_.selection) {
                           cursor_.selection = shift(*cursor_.selection);
                       }
                       changed(from.line);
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
                   [&](const edit::Undo&) {
                       if (undo_.empty()) {
                           return;
                       }
                       redo_.push_back(Snapshot{joined(lines_), cursor_});
                       lines_ = split_lines(undo_.back().text);
                       cursor_ = undo_.back().cursor;
                       undo_.pop_back();
                       last_group_ = Group::None;
                       changed(0);
                   },
                   [&](const edit::Redo&) {
                       if (redo_.empty()) {
                           return;
                       }
                       undo_.push_back(Snapshot{joined(lines_), cursor_});
                       lines_ = split_lines(redo_.back().text);
                       cursor_ = redo_.back().cursor;
                       redo_.pop_back();
                       last_group_ = Group::None;
                       changed(0);
                   },
               },
               e);
}

}  // namespace ui::widget::text_editor
