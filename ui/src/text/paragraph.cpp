/*
 * Shapes text with Pango and answers questions about the result: its size, its lines, and the
 * places of carets, hits and glyphs. build() turns a text and its spans into a PangoLayout,
 * lay_out() sets the width and wrapping, and measure() records the sizes and the alignment offset
 * that later queries add or subtract. The layouts come from one context shared by the process and,
 * once measured, may be shared between paragraphs, so they must not be changed afterwards. Cached
 * sits on top and picks the cheapest way to follow a changed text: keep, resize or shape again.
 */
#include <algorithm>
#include <cmath>
#include <iterator>
#include <utility>

#include <ui/fonts.hpp>

#include "text/engine.hpp"

namespace ui::text {

namespace engine {

namespace {
// Owns one reference to each object. The context is released before the map it was created from,
// here and in reset().
struct Engine {
    PangoFontMap* map = nullptr;
    PangoContext* context = nullptr;
    ~Engine() {
        if (context != nullptr) {
            g_object_unref(context);
        }
        if (map != nullptr) {
            g_object_unref(map);
        }
    }
};
Engine& instance() {
    static Engine engine;
    return engine;
}
}  // namespace

PangoContext* context() {
    Engine& e = instance();
    if (e.context == nullptr) {
        // The fonts must be registered before the map is created, or the map may not list them.
        fonts::load_embedded();
        e.map = pango_cairo_font_map_new();
        e.context = pango_font_map_create_context(e.map);
        // Unhinted metrics: the same layout at every scale factor.
        cairo_font_options_t* options = cairo_font_options_create();
        cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
        cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_SLIGHT);
        cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
        pango_cairo_context_set_font_options(e.context, options);
        cairo_font_options_destroy(options);
        // Glyphs keep fractional positions. Rounding them to whole units would make line widths
        // depend on the rounding instead of scaling evenly.
        pango_context_set_round_glyph_positions(e.context, FALSE);
    }
    return e.context;
}

void reset() {
    // Layouts hold their own reference to the context they were made with, so existing paragraphs
    // stay usable with the old fonts. The next context() call builds both objects anew.
    Engine& e = instance();
    if (e.context != nullptr) {
        g_object_unref(e.context);
        e.context = nullptr;
    }
    if (e.map != nullptr) {
        g_object_unref(e.map);
        e.map = nullptr;
    }
}

// Returns a mutable reference, so a caller can change the family. describe() reads it only while
// shaping, so paragraphs already built keep the family they had.
std::string& default_family() {
    static std::string family(ui::default_family);
    return family;
}

}  // namespace engine

Paragraph::Impl::~Impl() {
    if (layout != nullptr) {
        g_object_unref(layout);
    }
}

namespace {

// Pango counts in 1/1024 of a unit: 10.5 becomes 10752, and from_pango() turns that back into
// 10.5. The value must be finite and fit an int once scaled.
int pango_units(float v) {
    return static_cast<int>(std::lround(v * static_cast<float>(PANGO_SCALE)));
}
float from_pango(int v) {
    return static_cast<float>(v) / static_cast<float>(PANGO_SCALE);
}

// The caller owns the returned description and must free it. An empty family name falls back to
// the engine's default family.
PangoFontDescription* describe(const Font& font, float size) {
    PangoFontDescription* d = pango_font_description_new();
    pango_font_description_set_family(
        d, font.family.empty() ? engine::default_family().c_str() : font.family.c_str());
    // The enum's number is passed straight through, here and for the stretch, so the values of
    // both enums must match Pango's own.
    pango_font_description_set_weight(d, static_cast<PangoWeight>(static_cast<int>(font.weight)));
    pango_font_description_set_stretch(d,
                                       static_cast<PangoStretch>(static_cast<int>(font.stretch)));
    switch (font.style) {
        case font::Style::Normal:
            pango_font_description_set_style(d, PANGO_STYLE_NORMAL);
            break;
        case font::Style::Italic:
            pango_font_description_set_style(d, PANGO_STYLE_ITALIC);
            break;
        case font::Style::Oblique:
            pango_font_description_set_style(d, PANGO_STYLE_OBLIQUE);
            break;
    }
    // An absolute size is in device units rather than points, so the resolution does not change
    // it: 16 becomes 16384. The lower limit of one Pango unit keeps a zero or negative size valid.
    pango_font_description_set_absolute_size(
        d, std::max(1.0, static_cast<double>(size) * PANGO_SCALE));
    return d;
}

bool is_icon(const Font& font) {
    return font.family == icon_family;
}

// Start and end are byte offsets into the UTF-8 text, with the end excluded. The list takes
// ownership of the attribute, so callers must not free it.
void insert(PangoAttrList* list, PangoAttribute* attr, std::size_t start, std::size_t end) {
    attr->start_index = static_cast<guint>(start);
    attr->end_index = static_cast<guint>(end);
    pango_attr_list_insert(list, attr);
}

guint16 channel(float v) {
    return static_cast<guint16>(std::lround(std::clamp(v, 0.0f, 1.0f) * 65535.0f));
}

// An infinite width means there is no limit to wrap at, whatever the wrapping mode says.
bool wraps_at(const Text& t, Size bounds) {
    return t.wrapping != Wrapping::None && std::isfinite(bounds.width);
}

// Measures `impl.layout` as laid out, and places it in the impl's bounds.
void measure(Paragraph::Impl& impl) {
    const Text& t = impl.text;
    PangoLayout* layout = impl.layout;
    const bool finite_width = std::isfinite(t.bounds.width);
    const bool wraps = wraps_at(t, t.bounds);
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    pango_layout_get_pixel_extents(layout, &impl.ink_pixels, &impl.logical_pixels);
    const int lines = pango_layout_get_line_count(layout);
    const float width = from_pango(logical.width);
    // The block is at least as tall as its lines at the requested line height. Two lines at 20
    // take 40 even if Pango reports 38, and a text without lines still takes one.
    const float height = std::max(from_pango(logical.height),
                                  impl.line_height * static_cast<float>(std::max(1, lines)));
    impl.min_bounds = {width, height};
    // Alignment in the bounds: Pango aligns lines inside its width; without a width the whole
    // block is placed here.
    float dx = wraps ? 0.0f : -from_pango(logical.x);
    // With bounds 100 wide and a block of 40, centring adds 30 and right alignment adds 60. A
    // block wider than its bounds gets a negative shift and sticks out.
    if (!wraps && finite_width) {
        switch (t.align_x) {
            case Horizontal::Center:
                dx += (t.bounds.width - width) / 2.0f;
                break;
            case Horizontal::Right:
                dx += t.bounds.width - width;
                break;
            case Horizontal::Left:
            case Horizontal::Justified:
                break;
        }
    }
    // Without a finite height there is nothing to align in, so the block stays at the top. In a
    // height of 100, a block of 40 moves down by 30 when centred and by 60 at the bottom.
    float dy = 0.0f;
    if (std::isfinite(t.bounds.height)) {
        switch (t.align_y) {
            case Vertical::Center:
                dy = (t.bounds.height - height) / 2.0f;
                break;
            case Vertical::Bottom:
                dy = t.bounds.height - height;
                break;
            case Vertical::Top:
                break;
        }
    }
    impl.offset = {dx, dy};
}

// Lays out `impl.layout` for the impl's text and bounds, and measures it.
void lay_out(Paragraph::Impl& impl) {
    const Text& t = impl.text;
    PangoLayout* layout = impl.layout;
    // Pango reads -1 as no width limit. A negative width is therefore raised to 0, or it would
    // switch wrapping off instead of wrapping as tightly as possible.
    pango_layout_set_width(layout,
                           wraps_at(t, t.bounds) ? std::max(0, pango_units(t.bounds.width)) : -1);
    switch (t.wrapping) {
        // The mode has no effect for None, because wraps_at() has already left the layout without
        // a width.
        case Wrapping::None:
        case Wrapping::Word:
            pango_layout_set_wrap(layout, PANGO_WRAP_WORD);
            break;
        case Wrapping::Glyph:
            pango_layout_set_wrap(layout, PANGO_WRAP_CHAR);
            break;
        case Wrapping::WordOrGlyph:
            pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
            break;
    }
    measure(impl);
}

// Whether Pango would give `impl`'s layout the same lines at `bounds`: it wrapped none, and
// each runs left to right from the left edge (a width moves only centred, right-aligned and
// right-to-left lines) and fits the new width. A text fitted to its own size after being
// shaped for its parent's room is the common case: shaping it again would change nothing.
bool same_lines_at(const Paragraph::Impl& impl, Size bounds) {
    if (impl.text.align_x != Horizontal::Left || pango_layout_is_wrapped(impl.layout) ||
        pango_layout_is_ellipsized(impl.layout)) {
        return false;
    }
    // The direction is checked on each line, since paragraphs within one text can resolve to
    // different directions.
    for (GSList* l = pango_layout_get_lines_readonly(impl.layout); l != nullptr; l = l->next) {
        if (static_cast<const PangoLayoutLine*>(l->data)->resolved_dir != PANGO_DIRECTION_LTR) {
            return false;
        }
    }
    if (!wraps_at(impl.text, bounds)) {
        return true;
    }
    PangoRectangle logical;
    pango_layout_get_extents(impl.layout, nullptr, &logical);
    return logical.x >= 0 && logical.x + logical.width <= pango_units(bounds.width);
}

std::shared_ptr<Paragraph::Impl> build(const Text& text, std::span<const Span> spans) {
    auto impl = std::make_shared<Paragraph::Impl>();
    impl->text = text;
    impl->spans.assign(spans.begin(), spans.end());
    // A relative line height is resolved against the paragraph's own size, so a span with a larger
    // size does not change it.
    impl->line_height = text.line_height.to_absolute(text.size);
    PangoLayout* layout = pango_layout_new(engine::context());
    impl->layout = layout;

    PangoFontDescription* desc = describe(text.font, text.size);
    pango_layout_set_font_description(layout, desc);
    pango_font_description_free(desc);

    PangoAttrList* attrs = pango_attr_list_new();
    std::string content;
    if (spans.empty()) {
        content = text.content;
        if (is_icon(text.font)) {
            // Without fallback, a glyph missing from the icon font is not taken from some other
            // family.
            insert(attrs, pango_attr_fallback_new(FALSE), 0, content.size());
        }
    } else {
        // Spans are joined into one string, and each one's attributes cover the bytes it added.
        // Spans "ab" and "cd" get the ranges 0 to 2 and 2 to 4.
        for (const Span& s : spans) {
            const std::size_t start = content.size();
            content += s.text;
            const std::size_t end = content.size();
            // A span may set just one of font and size; the other then comes from the paragraph's
            // text.
            if (s.font || s.size) {
                PangoFontDescription* d =
                    describe(s.font.value_or(text.font), s.size.value_or(text.size));
                insert(attrs, pango_attr_font_desc_new(d), start, end);
                pango_font_description_free(d);
            }
            if (is_icon(s.font.value_or(text.font))) {
                insert(attrs, pango_attr_fallback_new(FALSE), start, end);
            }
            if (s.color) {
                insert(attrs,
                       pango_attr_foreground_new(channel(s.color->r), channel(s.color->g),
                                                 channel(s.color->b)),
                       start, end);
                // Pango's foreground alpha starts at 1, so a fully transparent colour gets 1 of
                // 65535 rather than 0.
                insert(attrs,
                       pango_attr_foreground_alpha_new(std::max<guint16>(1, channel(s.color->a))),
                       start, end);
            }
            if (s.strikethrough) {
                insert(attrs, pango_attr_strikethrough_new(TRUE), start, end);
            }
            if (s.underline) {
                insert(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE), start, end);
            }
        }
        // Keeps the joined string, since the offsets in hit_test(), caret_position() and glyphs()
        // count bytes of the text that Pango laid out.
        impl->text.content = content;
    }
    insert(attrs, pango_attr_line_height_new_absolute(pango_units(impl->line_height)), 0,
           content.size());
    // The layout takes its own reference to the list, so ours can be dropped right away.
    pango_layout_set_attributes(layout, attrs);
    pango_attr_list_unref(attrs);
    pango_layout_set_text(layout, content.c_str(), static_cast<int>(content.size()));
    switch (text.align_x) {
        case Horizontal::Left:
            pango_layout_set_alignment(layout, PANGO_ALIGN_LEFT);
            break;
        case Horizontal::Center:
            pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER);
            break;
        case Horizontal::Right:
            pango_layout_set_alignment(layout, PANGO_ALIGN_RIGHT);
            break;
        case Horizontal::Justified:
            // Left alignment still places the lines that Pango does not stretch, such as the last
            // one of a paragraph.
            pango_layout_set_alignment(layout, PANGO_ALIGN_LEFT);
            pango_layout_set_justify(layout, TRUE);
            break;
    }
    // Comes last, because measuring needs the text, the attributes and the alignment in place.
    lay_out(*impl);
    return impl;
}

// Stands in for paragraphs that have no impl. It is built on first use and then shared, so it must
// stay unchanged.
const Paragraph::Impl& empty_impl() {
    static const std::shared_ptr<Paragraph::Impl> empty = build(Text{}, {});
    return *empty;
}

}  // namespace

// Does no shaping, so default paragraphs, such as the unused entries in Cached, cost next to
// nothing.
Paragraph::Paragraph() : impl_(nullptr) {}

Paragraph Paragraph::make(const Text& text) {
    return Paragraph(build(text, {}));
}

Paragraph Paragraph::with_spans(const Text& text, std::span<const Span> spans) {
    return Paragraph(build(text, spans));
}

// Bounds are compared last, so Difference::Bounds means that nothing else differs and resize() is
// enough.
Difference Paragraph::compare(const Text& t, std::span<const Span> spans) const {
    if (!impl_) {
        return Difference::Shape;
    }
    const Text& mine = impl_->text;
    if (!std::equal(impl_->spans.begin(), impl_->spans.end(), spans.begin(), spans.end()) ||
        mine.content != t.content || mine.size != t.size || !(mine.line_height == t.line_height) ||
        !(mine.font == t.font) || mine.align_x != t.align_x || mine.align_y != t.align_y ||
        mine.shaping != t.shaping || mine.wrapping != t.wrapping ||
        mine.hint_factor != t.hint_factor) {
        return Difference::Shape;
    }
    return mine.bounds == t.bounds ? Difference::None : Difference::Bounds;
}

Paragraph Paragraph::resize(Size bounds) const {
    if (!impl_) {
        Text t;
        t.bounds = bounds;
        return make(t);
    }
    // The result gets its own impl and this paragraph stays as it was, so copies that share its
    // impl are not affected.
    auto impl = std::make_shared<Impl>();
    impl->text = impl_->text;
    impl->text.bounds = bounds;
    impl->spans = impl_->spans;
    impl->line_height = impl_->line_height;
    if (same_lines_at(*impl_, bounds)) {
        // Layouts are not changed once measured, so the shaped lines can be shared.
        impl->layout = static_cast<PangoLayout*>(g_object_ref(impl_->layout));
        // The lines stay the same, but their place in the bounds may not: a vertically centred
        // text moves when the height changes.
        measure(*impl);
    } else {
        // lay_out() sets a new width, which must not reach other paragraphs that hold the original
        // layout.
        impl->layout = pango_layout_copy(impl_->layout);
        lay_out(*impl);
    }
    return Paragraph(std::move(impl));
}

namespace {
// Lets the accessors below work on a default paragraph. The reference is valid only while the
// paragraph, or another one sharing its impl, lives.
const Paragraph::Impl& get(const std::shared_ptr<const Paragraph::Impl>& p) {
    return p ? *p : empty_impl();
}
}  // namespace

const Paragraph::Impl& Paragraph::impl() const {
    return get(impl_);
}

const std::string& Paragraph::content() const {
    return get(impl_).text.content;
}
Size Paragraph::bounds() const {
    return get(impl_).text.bounds;
}
Size Paragraph::min_bounds() const {
    return get(impl_).min_bounds;
}
float Paragraph::size() const {
    return get(impl_).text.size;
}
float Paragraph::line_height() const {
    return get(impl_).line_height;
}
const Font& Paragraph::font() const {
    return get(impl_).text.font;
}
Horizontal Paragraph::align_x() const {
    return get(impl_).text.align_x;
}
Vertical Paragraph::align_y() const {
    return get(impl_).text.align_y;
}
std::size_t Paragraph::line_count() const {
    return static_cast<std::size_t>(pango_layout_get_line_count(get(impl_).layout));
}

std::optional<Hit> Paragraph::hit_test(Point point) const {
    const Impl& impl = get(impl_);
    int index = 0;
    int trailing = 0;
    // The alignment offset is subtracted because Pango expects a point relative to the layout's
    // origin, not to the bounds.
    const gboolean inside =
        pango_layout_xy_to_index(impl.layout, pango_units(point.x - impl.offset.x),
                                 pango_units(point.y - impl.offset.y), &index, &trailing);
    const std::string& s = impl.text.content;
    auto offset = static_cast<std::size_t>(index);
    // Pango returns the byte where the character starts, plus a count of characters to step over
    // when the point is on its trailing side. In "abcé", a hit on the right half of "é" gives
    // index 3 and trailing 1, which becomes offset 5 since "é" takes two bytes.
    if (offset < s.size() && trailing > 0) {
        const char* p = g_utf8_offset_to_pointer(s.c_str() + offset, trailing);
        offset = static_cast<std::size_t>(p - s.c_str());
    }
    return Hit{std::min(offset, s.size()), inside == TRUE};
}

Point Paragraph::caret_position(std::size_t offset) const {
    const Impl& impl = get(impl_);
    PangoRectangle pos;
    // An offset past the end is clamped, so it gives the caret place after the last character.
    pango_layout_index_to_pos(impl.layout,
                              static_cast<int>(std::min(offset, impl.text.content.size())), &pos);
    return {from_pango(pos.x) + impl.offset.x, from_pango(pos.y) + impl.offset.y};
}

std::vector<Glyph> Paragraph::glyphs() const {
    const Impl& impl = get(impl_);
    std::vector<Glyph> out;
    PangoLayoutIter* iter = pango_layout_get_iter(impl.layout);
    std::size_t line = 0;
    const PangoLayoutLine* previous = nullptr;
    do {
        PangoLayoutLine* l = pango_layout_iter_get_line_readonly(iter);
        // Cluster steps do not always stop at a line's end, so count lines by their identity.
        if (previous != nullptr && l != previous) {
            ++line;
        }
        previous = l;
        if (pango_layout_iter_get_run_readonly(iter) == nullptr) {
            // In a do-while loop, continue still runs the condition, so the iterator moves on and
            // the loop cannot hang here.
            continue;  // the end of a line
        }
        PangoRectangle logical;
        pango_layout_iter_get_cluster_extents(iter, nullptr, &logical);
        const auto start = static_cast<std::size_t>(pango_layout_iter_get_index(iter));
        // The end of the line serves as a provisional end for each cluster, because the iterator
        // gives only where a cluster starts.
        const auto line_end =
            static_cast<std::size_t>(l->start_index) + static_cast<std::size_t>(l->length);
        out.push_back(Glyph{
            Rectangle{from_pango(logical.x) + impl.offset.x, from_pango(logical.y) + impl.offset.y,
                      from_pango(logical.width), from_pango(logical.height)},
            start, line_end, line});
        // The next cluster on the same line corrects the previous one's end. In "abc", the first
        // glyph is stored as 0 to 3 and becomes 0 to 1 when the second one starts at 1. The last
        // glyph keeps the line's end.
        if (out.size() > 1 && out[out.size() - 2].line == line && out[out.size() - 2].end > start) {
            out[out.size() - 2].end = start;
        }
    } while (pango_layout_iter_next_cluster(iter) == TRUE);
    pango_layout_iter_free(iter);
    return out;
}

Difference Cached::update(const Text& text, std::span<const Span> spans) {
    const auto shape = [&] {
        return spans.empty() ? Paragraph::make(text) : Paragraph::with_spans(text, spans);
    };
    // The first call shapes even a default text and reports Shape, so the caller treats it as new.
    if (!built_) {
        paragraph_ = shape();
        built_ = true;
        return Difference::Shape;
    }
    const Difference d = paragraph_.compare(text, spans);
    switch (d) {
        case Difference::None:
            break;
        case Difference::Bounds: {
            // Looks for a paragraph already laid out at exactly these bounds, which saves work
            // when a text switches between a few sizes. Unused entries compare as Shape and never
            // match.
            const auto kept = std::find_if(
                other_bounds_.begin(), other_bounds_.end(),
                [&](const Paragraph& p) { return p.compare(text, spans) == Difference::None; });
            // The current paragraph becomes the latest other one; the kept one (or the oldest,
            // which makes room) leaves the list.
            const auto last = kept == other_bounds_.end() ? std::prev(other_bounds_.end()) : kept;
            Paragraph next =
                kept == other_bounds_.end() ? paragraph_.resize(text.bounds) : std::move(*kept);
            // Shifts the entries before the freed place back by one and leaves the front open.
            // With A, B, C in the list and P current, reusing B leaves P, A, C, while finding no
            // match drops C and leaves P, A, B.
            std::move_backward(other_bounds_.begin(), last, std::next(last));
            other_bounds_.front() = std::exchange(paragraph_, std::move(next));
            break;
        }
        case Difference::Shape:
            paragraph_ = shape();
            // The other entries were shaped from the old text or style, so none can be reused.
            other_bounds_.fill(Paragraph{});
            break;
    }
    return d;
}

}  // namespace ui::text
