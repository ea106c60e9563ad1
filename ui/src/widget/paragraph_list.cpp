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
// than that stays whole. A piece never ends in an empty line, so the pieces stacked take the
// lines the whole text takes.
std::vector<std::string_view> blocks_of(std::string_view text, std::size_t limit) {
    std::vector<std::string_view> blocks;
    while (text.size() > limit) {
        std::size_t cut = text.rfind('\n', limit);
        const auto usable = [&](std::size_t at) {
            const std::size_t end = at > 0 && text[at - 1] == '\r' ? at - 1 : at;
            return end > 0 && !is_break(text[end - 1]);
        };
        while (cut != std::string_view::npos && cut > 0 && !usable(cut)) {
            cut = text.rfind('\n', cut - 1);
        }
        if (cut == std::string_view::npos || cut == 0) {
            break;
        }
        std::string_view head = text.substr(0, cut);
        if (head.ends_with('\r')) {
            head.remove_suffix(1);
        }
        blocks.push_back(head);
        text.remove_prefix(cut + 1);
    }
    blocks.push_back(text);
    return blocks;
}

float line_height(float size, const Renderer& renderer) {
    return renderer.default_line_height().to_absolute(size);
}

bool laid_from(const Cache::Laid& laid, const Section& section) {
    return std::ranges::equal(laid.texts, section.paragraphs, [](std::string_view a,
                                                                 const Paragraph& b) {
        return a.data() == b.text.data() && a.size() == b.text.size();
    });
}

}  // namespace

float estimated_height(const Section& section, float width, float spacing,
                       const Renderer& renderer) {
    float height = 0.0f;
    for (std::size_t i = 0; i < section.paragraphs.size(); ++i) {
        const Paragraph& p = section.paragraphs[i];
        // About half the size per character in running text.
        const float per_line = std::max(1.0f, std::floor(width / (0.5f * p.size)));
        float lines = 0.0f;
        std::size_t at = 0;
        for (;;) {
            const std::size_t end = p.text.find('\n', at);
            const std::size_t length = (end == std::string_view::npos ? p.text.size() : end) - at;
            lines += std::max(1.0f, std::ceil(static_cast<float>(length) / per_line));
            if (end == std::string_view::npos) {
                break;
            }
            at = end + 1;
        }
        height += (i > 0 ? spacing : 0.0f) + lines * line_height(p.size, renderer);
    }
    return height;
}

Cache::Sheet& Cache::sheet(float width, float scale, std::span<const Section> sections) {
    auto it = std::find_if(sheets_.begin(), sheets_.end(), [&](const Sheet& s) {
        return s.width == width && s.scale == scale;
    });
    if (it == sheets_.end()) {
        sheets_.push_back(Sheet{width, scale, {}, {}});
        it = std::prev(sheets_.end());
    }
    Sheet& sheet = *it;
    if (sheet.laid.size() != sections.size()) {
        sheet.laid.assign(sections.size(), std::nullopt);
        sheet.estimates.assign(sections.size(), 0.0f);
    }
    return sheet;
}

std::size_t Cache::laid_count() const {
    std::size_t n = 0;
    for (const Sheet& s : sheets_) {
        n += static_cast<std::size_t>(std::count_if(
            s.laid.begin(), s.laid.end(), [](const auto& l) { return l.has_value(); }));
    }
    return n;
}

}  // namespace paragraph_list

namespace {

using paragraph_list::Cache;
using paragraph_list::Section;

struct ListState {
    scrolling::State scroll;
    std::shared_ptr<Cache> cache;  // keeps `sheet` alive
    Cache::Sheet* sheet = nullptr;
    std::vector<float> tops;  // each section's top in the content, padding included
    float view_height = 0.0f;
};

Cache::Laid lay_out_section(const Section& section, float width, float spacing,
                            const Renderer& renderer) {
    Cache::Laid laid;
    float y = 0.0f;
    for (std::size_t i = 0; i < section.paragraphs.size(); ++i) {
        const auto& p = section.paragraphs[i];
        laid.texts.push_back(p.text);
        y += i > 0 ? spacing : 0.0f;
        TextSettings settings;
        settings.size = p.size;
        for (const std::string_view block : paragraph_list::blocks_of(p.text, Cache::block_bytes)) {
            auto paragraph = ui::Paragraph::make(
                settings.describe(std::string(block), Size{width, infinity}, renderer));
            const float height = paragraph.min_bounds().height;
            laid.blocks.push_back({std::move(paragraph), y});
            y += height;
        }
    }
    laid.height = y;
    return laid;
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
    const float view = limits.width(width_).height(height_).max().height;
    return scrolling::layout(properties_, limits, width_, height_, [&](const Limits& l) {
        const float content_width = l.max().width;
        const float text_width = std::max(0.0f, content_width - padding_.left - padding_.right);
        Cache::Sheet& sheet = cache_->sheet(text_width, renderer.scale_factor(), sections_);
        st.cache = cache_;
        st.sheet = &sheet;
        st.view_height = view;
        const std::size_t n = sections_.size();
        for (std::size_t i = 0; i < n; ++i) {
            if (sheet.laid[i] && !paragraph_list::laid_from(*sheet.laid[i], sections_[i])) {
                sheet.laid[i].reset();
            }
            if (!sheet.laid[i] && sheet.estimates[i] == 0.0f) {
                sheet.estimates[i] = paragraph_list::estimated_height(
                    sections_[i], text_width, paragraph_spacing_, renderer);
            }
        }
        const auto height = [&](std::size_t i) {
            return sheet.laid[i] ? sheet.laid[i]->height : sheet.estimates[i];
        };
        float total = 0.0f;
        const auto place = [&] {
            st.tops.resize(n);
            float y = padding_.top;
            for (std::size_t i = 0; i < n; ++i) {
                st.tops[i] = y;
                y += height(i) + (i + 1 < n ? section_spacing_ : 0.0f);
            }
            total = y + padding_.bottom;
        };
        place();
        float offset = st.scroll.y.absolute(view, total, scrolling::Anchor::Start);
        // Lay out what lies within a view's height of the view; each correction of an estimate
        // moves the offset with the first section seen, so what is on the screen stays put.
        for (;;) {
            const float from = offset - view;
            const float to = offset + 2.0f * view;
            std::vector<std::size_t> wanted;
            for (std::size_t i = 0; i < n; ++i) {
                if (!sheet.laid[i] && st.tops[i] + height(i) >= from && st.tops[i] <= to) {
                    wanted.push_back(i);
                }
            }
            if (wanted.empty()) {
                break;
            }
            // The first section on the screen that was drawn before: the one to hold still.
            std::optional<std::size_t> anchor;
            for (std::size_t i = 0; i < n && !anchor; ++i) {
                if (sheet.laid[i] && st.tops[i] + height(i) > offset) {
                    anchor = i;
                }
            }
            if (!anchor) {
                anchor = wanted.front();
            }
            const float old_top = st.tops[*anchor];
            for (const std::size_t i : wanted) {
                sheet.laid[i] =
                    lay_out_section(sections_[i], text_width, paragraph_spacing_, renderer);
            }
            place();
            // In whole pixels, as the area is drawn: the view moves by less than half a pixel.
            offset = std::clamp(std::round(offset) + std::round(st.tops[*anchor] - old_top), 0.0f,
                                std::max(0.0f, total - view));
        }
        if (n > 0) {
            st.scroll.y = scrolling::Offset{false, offset};
        }
        return layout::Node(Size{content_width, total});
    });
}

namespace {

// Calls `visit(section, top)` for each laid-out section that overlaps `area` (content space).
template <class Visit>
void each_laid_in(const ListState& st, float from, float to, Visit&& visit) {
    if (st.sheet == nullptr) {
        return;
    }
    for (std::size_t i = 0; i < st.tops.size() && i < st.sheet->laid.size(); ++i) {
        const auto& laid = st.sheet->laid[i];
        if (laid && st.tops[i] < to && st.tops[i] + laid->height > from) {
            visit(*laid, st.tops[i]);
        }
    }
}

}  // namespace

void ParagraphList::draw(const Tree& tree, Renderer& renderer, const Theme& theme,
                         const ui::Style& style, Layout layout, Cursor cursor,
                         const Rectangle& viewport) const {
    const auto& st = tree.state.downcast<ListState>();
    const Point origin = layout.child(0).position();
    scrolling::draw(st.scroll, properties_, style_, renderer, theme, style, layout, cursor,
                    viewport, [&](const ui::Style& inner, Cursor, const Rectangle& vp) {
                        const float from = vp.y - origin.y;
                        const float to = from + vp.height;
                        each_laid_in(st, from, to, [&](const Cache::Laid& laid, float top) {
                            for (const auto& block : laid.blocks) {
                                const float y = top + block.y;
                                if (y < to && y + block.paragraph.min_height() > from) {
                                    renderer.fill_paragraph(
                                        block.paragraph,
                                        Point{origin.x + padding_.left, origin.y + y},
                                        inner.text_color, vp);
                                }
                            }
                        });
                    });
}

void ParagraphList::operate(Tree& tree, Layout layout, const Renderer&,
                            operation::Operation& operation) {
    auto& st = tree.state.downcast<ListState>();
    const Point origin = layout.child(0).position();
    scrolling::operate(st.scroll, properties_, nullptr, layout, operation,
                       [&](operation::Operation& op) {
                           each_laid_in(st, 0.0f, infinity, [&](const Cache::Laid& laid, float top) {
                               for (const auto& block : laid.blocks) {
                                   const Size size = block.paragraph.min_bounds();
                                   op.text(nullptr,
                                           Rectangle{origin.x + padding_.left,
                                                     origin.y + top + block.y, size.width,
                                                     size.height},
                                           block.paragraph.content());
                               }
                           });
                       });
}

void ParagraphList::update(Tree& tree, const Event& event, Layout layout, Cursor cursor,
                           const Renderer&, Shell& shell, const Rectangle& viewport) {
    auto& st = tree.state.downcast<ListState>();
    scrolling::update(st.scroll, properties_, event, layout, cursor, shell, viewport,
                      [](const Event&, Cursor, const Rectangle&) {});
    if (st.sheet == nullptr) {
        return;
    }
    // A view that reaches a section not laid out yet is laid out before it is drawn.
    const Rectangle bounds = layout.bounds();
    const float offset =
        st.scroll.translation(properties_, bounds, layout.child(0).bounds().size()).y;
    for (std::size_t i = 0; i < st.tops.size(); ++i) {
        const float bottom = i + 1 < st.tops.size() ? st.tops[i + 1] : infinity;
        if (!st.sheet->laid[i] && st.tops[i] < offset + st.view_height && bottom > offset) {
            shell.invalidate_layout();
            return;
        }
    }
}

mouse::Interaction ParagraphList::mouse_interaction(const Tree& tree, Layout layout,
                                                    Cursor cursor, const Rectangle& viewport,
                                                    const Renderer&) const {
    return scrolling::mouse_interaction(
        tree.state.downcast<ListState>().scroll, properties_, layout, cursor, viewport,
        [](Cursor, const Rectangle&) { return mouse::Interaction::None; });
}

}  // namespace ui::widget
