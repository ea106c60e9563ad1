/*
 * Shows long runs of paragraphs in a scrolling area while shaping only the text near the view. The
 * cache cuts the paragraphs into rows with estimated heights, one sheet for each width, scale and
 * pair of spacings. layout picks a sheet, shapes the rows around the scroll offset and shifts the
 * offset as real heights replace estimates. draw and operate then work on the shaped rows, and
 * update asks for a new layout when scrolling uncovers one that is not shaped.
 */
#include <algorithm>
#include <cmath>

#include <ui/widget/paragraph_list.hpp>
#include <ui/widget/text.hpp>

namespace ui::widget {

namespace paragraph_list {

namespace {

bool is_break(char c) {
    return c == '\n' || c == '\r';
}

// The text cut at line feeds into pieces of at most `limit` bytes where it can be; a line longer
// than that is a piece of its own. A piece never ends in an empty line, so the pieces stacked take
// the lines the whole text takes.
std::vector<std::string_view> blocks_of(std::string_view text, std::size_t limit) {
    std::vector<std::string_view> blocks;
    // Whether the line feed at `at` ends a line that has text in it. In "ab\n\ncd" with a limit of
    // 3, the feed at 3 is refused and the one at 2 taken, giving "ab" and "\ncd": one line and
    // two, the three of the whole.
    const auto usable = [&](std::size_t at) {
        const std::size_t end = at > 0 && text[at - 1] == '\r' ? at - 1 : at;
        return end > 0 && !is_break(text[end - 1]);
    };
    while (text.size() > limit) {
        // The last line end within the limit, else the first one past it (a long line).
        std::size_t cut = text.rfind('\n', limit);
        // Stops at 0 because the next search would start from cut - 1, which wraps around.
        while (cut != std::string_view::npos && cut > 0 && !usable(cut)) {
            cut = text.rfind('\n', cut - 1);
        }
        if (cut == std::string_view::npos || cut == 0) {
            cut = text.find('\n', limit);
            while (cut != std::string_view::npos && !usable(cut)) {
                cut = text.find('\n', cut + 1);
            }
        }
        // No usable line end is left, so the remainder becomes a single piece, however long.
        if (cut == std::string_view::npos) {
            break;
        }
        std::string_view head = text.substr(0, cut);
        // The carriage return belongs to the line end being cut away, not to the text of the
        // piece.
        if (head.ends_with('\r')) {
            head.remove_suffix(1);
        }
        blocks.push_back(head);
        text.remove_prefix(cut + 1);
    }
    // Pushed even when empty: an empty paragraph still makes one row, and a final line feed keeps
    // its empty last line.
    blocks.push_back(text);
    return blocks;
}

// Lines the text takes at `width`, taking about half the size per character of running text.
float estimated_height(std::string_view text, float size, float width, const Renderer& renderer) {
    // At width 100 and size 10 this is 20 characters, so a line of 45 bytes counts as 3 lines. The
    // floor of 1 keeps a very narrow width from giving a zero divisor.
    const float per_line = std::max(1.0f, std::floor(width / (0.5f * size)));
    float lines = 0.0f;
    std::size_t at = 0;
    for (;;) {
        const std::size_t end = text.find('\n', at);
        const std::size_t length = (end == std::string_view::npos ? text.size() : end) - at;
        // An empty line still takes up one line of height.
        lines += std::max(1.0f, std::ceil(static_cast<float>(length) / per_line));
        if (end == std::string_view::npos) {
            break;
        }
        at = end + 1;
    }
    return lines * renderer.default_line_height().to_absolute(size);
}

// Compares address and length without reading the characters, so the check costs the same for a
// long text as for a short one. A changed text therefore has to arrive under another address or
// length.
bool same_view(std::string_view a, std::string_view b) {
    return a.data() == b.data() && a.size() == b.size();
}

// Whether the sheet's rows still come from these paragraphs, compared in order across all
// sections.
bool cut_from(const Cache::Sheet& sheet, std::span<const Section> sections) {
    std::size_t i = 0;
    for (const Section& section : sections) {
        for (const Paragraph& p : section.paragraphs) {
            if (i >= sheet.sources.size() || !same_view(sheet.sources[i], p.text)) {
                return false;
            }
            ++i;
        }
    }
    // Sources left over mean that paragraphs were removed from the end.
    return i == sheet.sources.size();
}

// Rebuilds the sheet from nothing, which also drops every paragraph shaped for it. Sources and
// rows hold views, so the text must outlive them.
void cut(Cache::Sheet& sheet, std::span<const Section> sections, const Renderer& renderer) {
    sheet.sources.clear();
    sheet.rows.clear();
    for (std::size_t s = 0; s < sections.size(); ++s) {
        const auto& paragraphs = sections[s].paragraphs;
        for (std::size_t p = 0; p < paragraphs.size(); ++p) {
            sheet.sources.push_back(paragraphs[p].text);
            // The very first paragraph gets no space, the first of a later section gets the
            // section spacing, and the others the paragraph spacing.
            float space = p > 0 ? sheet.paragraph_spacing : (s > 0 ? sheet.section_spacing : 0.0f);
            for (const std::string_view block : blocks_of(paragraphs[p].text, Cache::block_bytes)) {
                const float size = paragraphs[p].size;
                sheet.rows.push_back(
                    {block, size, space, estimated_height(block, size, sheet.width, renderer), {}});
                // Only the first block carries the space; the others join on without a gap, so the
                // cut does not show.
                space = 0.0f;
            }
        }
    }
}

}  // namespace

Cache::Sheet& Cache::sheet(float width, float scale, float section_spacing, float paragraph_spacing,
                           std::span<const Section> sections, const Renderer& renderer) {
    // The widths and spacings must match exactly. Going back to an earlier width finds its sheet
    // again with the rows already shaped.
    auto it = std::find_if(sheets_.begin(), sheets_.end(), [&](const Sheet& s) {
        return s.width == width && s.scale == scale && s.section_spacing == section_spacing &&
               s.paragraph_spacing == paragraph_spacing;
    });
    if (it == sheets_.end()) {
        sheets_.push_back(Sheet{width, scale, section_spacing, paragraph_spacing, {}, {}});
        it = std::prev(sheets_.end());
    }
    // A new sheet has no sources, so this also fills it the first time.
    if (!cut_from(*it, sections)) {
        cut(*it, sections, renderer);
    }
    return *it;
}

// Counts shaped rows over all sheets; a paragraph shaped at two widths counts once for each.
std::size_t Cache::laid_count() const {
    std::size_t n = 0;
    for (const Sheet& s : sheets_) {
        n += static_cast<std::size_t>(
            std::ranges::count_if(s.rows, [](const Row& r) { return r.paragraph.has_value(); }));
    }
    return n;
}

std::size_t Cache::row_count() const {
    std::size_t n = 0;
    for (const Sheet& s : sheets_) {
        n += s.rows.size();
    }
    return n;
}

}  // namespace paragraph_list

namespace {

using paragraph_list::Cache;

// Written by layout and read by the other methods. tops runs parallel to the rows of the sheet.
struct ListState {
    scrolling::State scroll;
    std::shared_ptr<Cache> cache;  // keeps `sheet` alive
    // Null until the first layout, which is why readers test it.
    Cache::Sheet* sheet = nullptr;
    std::vector<float> tops;  // each row's top in the content, padding included
    float view_height = 0.0f;
};

// Calls `visit(row, top)` for each laid-out row that overlaps `from`..`to` (content space).
template <class Visit>
void each_laid_in(const ListState& st, float from, float to, Visit&& visit) {
    if (st.sheet == nullptr) {
        return;
    }
    const auto& rows = st.sheet->rows;
    // Rows stand in order: start at the last one that begins above `from`.
    const auto first = std::ranges::upper_bound(st.tops, from) - st.tops.begin();
    // With tops 10, 50, 100 and `from` 60, upper_bound gives 2 and the walk starts at row 1, which
    // may reach into the range. The floor at 0 covers a range that begins above every row.
    for (auto i = static_cast<std::size_t>(std::max<std::ptrdiff_t>(first - 1, 0));
         i < rows.size() && i < st.tops.size() && st.tops[i] < to; ++i) {
        // The row the walk starts at may end before `from`, and rows not shaped yet have nothing
        // to show.
        if (rows[i].paragraph && st.tops[i] + rows[i].height() > from) {
            visit(rows[i], st.tops[i]);
        }
    }
}

}  // namespace

Tag ParagraphList::tag() const {
    return Tag::of<ListState>();
}
State ParagraphList::state() const {
    return State::make(ListState{});
}

layout::Node ParagraphList::layout(Tree& tree, const Renderer& renderer, const Limits& limits) {
    auto& st = tree.state.downcast<ListState>();
    // Taken from the outer limits, because the limits given to the callback are those of the
    // content.
    const float view = limits.width(width_).height(height_).max().height;
    return scrolling::layout(properties_, limits, width_, height_, [&](const Limits& l) {
        const float content_width = l.max().width;
        const float text_width = std::max(0.0f, content_width - padding_.left - padding_.right);
        Cache::Sheet& sheet = cache_->sheet(text_width, renderer.scale_factor(), section_spacing_,
                                            paragraph_spacing_, sections_, renderer);
        // Kept together with the raw pointer so that the sheet outlives a change of cache_ until
        // the next layout.
        st.cache = cache_;
        st.sheet = &sheet;
        st.view_height = view;
        auto& rows = sheet.rows;
        const std::size_t n = rows.size();
        float total = 0.0f;
        // Recomputes all tops and the total height from the current row heights; needed again
        // after each round of shaping.
        const auto place = [&] {
            st.tops.resize(n);
            float y = padding_.top;
            for (std::size_t i = 0; i < n; ++i) {
                y += rows[i].space_above;
                st.tops[i] = y;
                y += rows[i].height();
            }
            total = y + padding_.bottom;
        };
        place();
        float offset = st.scroll.y.absolute(view, total, scrolling::Anchor::Start);
        // Lay out what lies within a view's height of the view; each correction of an estimate
        // moves the offset with the first row on the screen that was drawn before, so what is on
        // the screen stays put.
        for (;;) {
            // With a view of 300 at offset 1000, rows between 700 and 1600 are shaped, so short
            // scrolls need no new layout.
            const float from = offset - view;
            const float to = offset + 2.0f * view;
            std::vector<std::size_t> wanted;
            std::optional<std::size_t> anchor;
            for (std::size_t i = 0; i < n && st.tops[i] <= to; ++i) {
                const float bottom = st.tops[i] + rows[i].height();
                if (!rows[i].paragraph && bottom >= from) {
                    wanted.push_back(i);
                }
                // The first shaped row that ends below the top edge of the view.
                if (!anchor && rows[i].paragraph && bottom > offset) {
                    anchor = i;
                }
            }
            // The rounds come to an end because each one shapes at least one row and shaped rows
            // are not wanted again.
            if (wanted.empty()) {
                break;
            }
            // With nothing shaped yet, the first row about to be shaped serves as the fixed point.
            const std::size_t held = anchor.value_or(wanted.front());
            const float old_top = st.tops[held];
            TextSettings settings;
            for (const std::size_t i : wanted) {
                settings.size = rows[i].size;
                // The unlimited height lets the text wrap at text_width and take as many lines as
                // it needs.
                rows[i].paragraph = ui::Paragraph::make(settings.describe(
                    std::string(rows[i].text), Size{text_width, infinity}, renderer));
            }
            // If the rows above the held one grow by 20 in total, its top goes from 200 to 220 and
            // an offset of 100 becomes 120. The new range may uncover more unshaped rows, hence
            // another round.
            place();
            // In whole pixels, as the area is drawn: the view moves by less than half a pixel.
            offset = std::clamp(std::round(offset) + std::round(st.tops[held] - old_top), 0.0f,
                                std::max(0.0f, total - view));
        }
        // An empty list leaves the stored offset as it is.
        if (n > 0) {
            st.scroll.y = scrolling::Offset{false, offset};
        }
        return layout::Node(Size{content_width, total});
    });
}

void ParagraphList::draw(const Tree& tree, Renderer& renderer, const Theme& theme,
                         const ui::Style& style, Layout layout, Cursor cursor,
                         const Rectangle& viewport) const {
    const auto& st = tree.state.downcast<ListState>();
    const Point origin = layout.child(0).position();
    scrolling::draw(
        st.scroll, properties_, style_, renderer, theme, style, layout, cursor, viewport,
        [&](const ui::Style& inner, Cursor, const Rectangle& vp) {
            // From window to content coordinates: a viewport at 300 with the content at 100 starts
            // at 200 in the content.
            const float from = vp.y - origin.y;
            each_laid_in(st, from, from + vp.height, [&](const Cache::Row& row, float top) {
                renderer.fill_paragraph(*row.paragraph,
                                        Point{origin.x + padding_.left, origin.y + top},
                                        inner.text_color, vp);
            });
        });
}

void ParagraphList::operate(Tree& tree, Layout layout, const Renderer&,
                            operation::Operation& operation) {
    auto& st = tree.state.downcast<ListState>();
    const Point origin = layout.child(0).position();
    scrolling::operate(
        st.scroll, properties_, nullptr, layout, operation, [&](operation::Operation& op) {
            // The infinite range takes in all shaped rows, those scrolled out of sight too; rows
            // not shaped yet are not reported.
            each_laid_in(st, -infinity, infinity, [&](const Cache::Row& row, float top) {
                const Size size = row.paragraph->min_bounds();
                op.text(
                    nullptr,
                    Rectangle{origin.x + padding_.left, origin.y + top, size.width, size.height},
                    row.paragraph->content());
            });
        });
}

void ParagraphList::update(Tree& tree, const Event& event, Layout layout, Cursor cursor,
                           const Renderer&, Shell& shell, const Rectangle& viewport) {
    auto& st = tree.state.downcast<ListState>();
    // The paragraphs take no events themselves, so the content callback is empty and only the
    // scrolling reacts.
    scrolling::update(st.scroll, properties_, event, layout, cursor, shell, viewport,
                      [](const Event&, Cursor, const Rectangle&) {});
    if (st.sheet == nullptr) {
        return;
    }
    // A view that reaches a row not laid out yet is laid out before it is drawn.
    const float offset =
        st.scroll.translation(properties_, layout.bounds(), layout.child(0).bounds().size()).y;
    const auto& rows = st.sheet->rows;
    for (std::size_t i = 0; i < rows.size() && i < st.tops.size(); ++i) {
        // Looks at the visible range alone, not the wider one layout shapes, so a new layout is
        // asked for only when a gap would show.
        if (!rows[i].paragraph && st.tops[i] < offset + st.view_height &&
            st.tops[i] + rows[i].height() > offset) {
            // One such row is enough, as layout shapes all that are near the view.
            shell.invalidate_layout();
            return;
        }
    }
}

mouse::Interaction ParagraphList::mouse_interaction(const Tree& tree, Layout layout, Cursor cursor,
                                                    const Rectangle& viewport,
                                                    const Renderer&) const {
    // The text asks for no cursor shape of its own, so the result is left to the scrolling area.
    return scrolling::mouse_interaction(
        tree.state.downcast<ListState>().scroll, properties_, layout, cursor, viewport,
        [](Cursor, const Rectangle&) { return mouse::Interaction::None; });
}

}  // namespace ui::widget
