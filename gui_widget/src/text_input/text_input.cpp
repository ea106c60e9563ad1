/*
 * Measures, lays out and draws a text field of one line, and holds the caret and focus helpers of
 * its state. Layout shapes the value, placeholder and icon into paragraphs in TextInputState, and
 * draw, hit_test and input_method take their geometry from these, so it has to run before them.
 * Caret positions count graphemes while paragraphs speak in byte offsets; offset_to_position and
 * hit_test convert between the two, and measure_caret turns a position into an x and a scroll
 * offset.
 */
#include <algorithm>
#include <cmath>

#include <gui_widget/clock.hpp>
#include <gui_widget/text_input/text_input.hpp>
#include <gui_widget/text_input/unicode_text.hpp>
#include <ui/theme.hpp>
#include <unicode_text/utf8.hpp>

#include "text_input/unicode.hpp"

namespace gui_widget::text_input {

namespace {

// Half a blink: the caret is shown for this long and then hidden for as long.
constexpr auto blink_phase = std::chrono::milliseconds(500);

// The renderer's hinting scale: only a GPU renderer that knows its scale reports one.
float hint_factor(const ui::Renderer& renderer) {
    return renderer.kind() == ui::RendererKind::Gpu ? renderer.scale_factor() : 0.0f;
}

// A later time before the earlier one counts as zero, which keeps the divisions and remainders of
// the blink from going negative.
std::int64_t elapsed_ms(ui::Instant from, ui::Instant to) {
    if (to < from) {
        return 0;
    }
    return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

// Lets an operation read and change the focus through the state it refers to. It owns nothing, so
// it must not outlive that state.
class FocusAdapter final : public ui::operation::Focusable {
  public:
    explicit FocusAdapter(TextInputState& state) : state_(state) {}
    [[nodiscard]] bool is_focused() const override { return state_.is_focused(); }
    void focus() override { state_.gain_focus(now()); }
    void unfocus() override { state_.unfocus(); }

  private:
    TextInputState& state_;
};

// Lets an operation move the caret or select. Offsets arrive in bytes and are turned into grapheme
// positions by the state.
class TextAdapter final : public ui::operation::TextInput {
  public:
    explicit TextAdapter(TextInputState& state) : state_(state) {}
    void move_cursor_to_front() override { state_.caret_to_start(); }
    void move_cursor_to_end() override { state_.caret_to_end(); }
    void move_cursor_to(std::size_t byte_offset) override { state_.caret_to_offset(byte_offset); }
    void select_all() override { state_.select_all(); }

  private:
    TextInputState& state_;
};

}  // namespace

Style default_style(const ui::Theme& theme, Status status) {
    const auto& p = theme.extended_palette();
    Style s;
    s.background = p.background.base.color;
    s.border = ui::Border{p.background.strongest.color, 1.0f, ui::Radius::all(2.0f)};
    s.icon_color = p.background.weak.text;
    s.placeholder_color = p.background.strongest.color;
    s.value_color = p.background.base.text;
    s.selection_color = p.primary.weak.color;
    // The colours above are the look of an active field; hover and focus change just the border.
    switch (status.kind) {
        case Status::Kind::Active:
            break;
        case Status::Kind::Hovered:
            s.border.color = p.background.base.text;
            break;
        case Status::Kind::Focused:
            s.border.color = p.primary.strong.color;
            break;
        case Status::Kind::Disabled:
            s.background = p.background.weak.color;
            // Uses the placeholder colour set above, so a disabled value looks like a placeholder.
            s.value_color = s.placeholder_color;
            break;
    }
    return s;
}

// Finds the x of a caret position by adding up the graphemes of the first line's glyphs until the
// position is reached. A glyph may cover several graphemes, so the x is then interpolated within
// it. Past the end the caret stays at the right edge of the last glyph, and without glyphs x is 0.
CaretMeasure measure_caret(const ui::Paragraph& paragraph, float width, std::size_t position) {
    float x = 0.0f;
    const auto glyphs = paragraph.glyphs();
    const std::string& content = paragraph.content();
    const ui::text::Glyph* stop = nullptr;
    std::size_t n = 0;
    std::size_t clusters = 0;
    std::optional<std::size_t> last_start;
    for (const auto& glyph : glyphs) {
        if (glyph.line != 0) {
            break;
        }
        // Glyphs with the same start belong to the same piece of text, such as a letter and its
        // mark drawn apart, so they are counted once.
        if (last_start && glyph.start == *last_start) {
            continue;
        }
        last_start = glyph.start;
        // Offsets are held within the content, as substr would throw for a start beyond it.
        const std::size_t begin = std::min(glyph.start, content.size());
        const std::size_t end = std::clamp(glyph.end, begin, content.size());
        clusters = grapheme_count(std::string_view(content).substr(begin, end - begin));
        n += clusters;
        stop = &glyph;
        if (n >= position) {
            break;
        }
    }
    if (stop != nullptr) {
        const float left = stop->bounds.x;
        // Position 0 stops at the first glyph and takes its left edge, not a share of its width.
        if (position == 0) {
            x = left;
        } else {
            // Counts the graphemes of this glyph that lie after the caret. For a glyph of three
            // graphemes at x 20, 30 wide, position 1 gives over 2 and a fraction of 2/3, so x
            // becomes 30.
            const std::size_t over = n > position ? n - position : 0;
            const float fraction =
                static_cast<float>(over) / static_cast<float>(std::max<std::size_t>(clusters, 1));
            x = left + (1.0f - fraction) * stop->bounds.width;
        }
    }
    // The scroll offset keeps 5 units free to the right of the caret: at a width of 100, x 120
    // scrolls by 25 and x 90 does not scroll.
    return {x, std::max(0.0f, x + 5.0f - width)};
}

// Turns a byte offset into a grapheme position. An offset inside a character counts from that
// character's start. Bytes past the end are added one for one, so offset 5 in "abc" gives 5; the
// comparison before the addition keeps the sum from overflowing and stops it at end_position.
std::size_t offset_to_position(std::string_view content, std::size_t offset) {
    const std::size_t b = floor_char_boundary(content, offset);
    const std::size_t n = grapheme_count(content.substr(0, b));
    const std::size_t beyond = offset > content.size() ? offset - content.size() : 0;
    return beyond > end_position - n ? end_position : n + beyond;
}

// Shown from 0 to 499 ms after the last change, hidden from 500 to 999, and so on. The time comes
// from the stored now, not from the clock.
bool caret_shown(const Focus& focus) {
    return (elapsed_ms(focus.updated_at, focus.now) / blink_phase.count()) % 2 == 0;
}

ui::Instant next_blink(const Focus& focus, ui::Instant t) {
    const std::int64_t e = elapsed_ms(focus.updated_at, t);
    // The rest of the current phase: 1200 ms after the last change, 200 ms of the phase are gone
    // and the next switch is 300 ms away.
    return t + std::chrono::milliseconds(blink_phase.count() - e % blink_phase.count());
}

// Starts the blink at the given time with the caret visible, and takes the window as focused.
void TextInputState::gain_focus(ui::Instant at) {
    focus = Focus{at, at, true};
    cursor.move_to(end_position);
}

// Returns a reference into one of the cached paragraphs, so it should not be kept across an update
// of them.
const std::string& TextInputState::shown_text() const {
    const std::string& value = value_paragraph.paragraph().content();
    return value.empty() ? placeholder_paragraph.paragraph().content() : value;
}

void TextInputState::caret_to_offset(std::size_t offset) {
    cursor.move_to(offset_to_position(value_paragraph.paragraph().content(), offset));
}

// The order of a and b is kept: the second becomes the end of the selection, which draw scrolls
// to.
void TextInputState::select_offsets(std::size_t a, std::size_t b) {
    const std::string& content = value_paragraph.paragraph().content();
    cursor.select_range(offset_to_position(content, a), offset_to_position(content, b));
}

void TextInput::diff(ui::Tree& tree) {
    auto& state = tree.state.downcast<TextInputState>();
    // A field without an input handler cannot take text, so a paste still held is dropped.
    if (!on_input_) {
        state.pasting.clear();
    }
    tree.children.resize(icon_ ? 2 : 1);
}

ui::text::Text TextInput::describe(const ui::Renderer& renderer, std::string content,
                                   float height) const {
    ui::text::Text t;
    t.content = std::move(content);
    // The unlimited width keeps a long value on one line; draw scrolls it instead.
    t.bounds = {ui::infinity, height};
    t.size = size_.value_or(renderer.default_size());
    t.line_height = line_height_.value_or(renderer.default_line_height());
    t.font = font_.value_or(renderer.default_font());
    t.align_x = ui::text::Horizontal::Left;
    t.align_y = ui::text::Vertical::Center;
    t.shaping = ui::text::Shaping::Advanced;
    t.wrapping = hinting_ ? ui::text::Wrapping::None : ui::text::Wrapping::Word;
    t.hint_factor = hinting_ ? hint_factor(renderer) : 0.0f;
    return t;
}

ui::layout::Node TextInput::layout(ui::Tree& tree, const ui::Renderer& renderer,
                                   const ui::Limits& limits) {
    tree.children.resize(icon_ ? 2 : 1);
    auto& state = tree.state.downcast<TextInputState>();
    const float t = size_.value_or(renderer.default_size());
    const float h = line_height_.value_or(renderer.default_line_height()).to_absolute(t);

    const float mw = std::max(0.0f, limits.max().width);
    const float mh = std::max(0.0f, limits.max().height);
    // Padding shrinks when space is short, with top and left served first: 12 units of width with
    // 8 on both sides leave 8 on the left and 4 on the right.
    ui::Padding fitted;
    fitted.top = std::min(padding_.top, mh);
    fitted.left = std::min(padding_.left, mw);
    fitted.bottom = std::min(padding_.bottom, mh - fitted.top);
    fitted.right = std::min(padding_.right, mw - fitted.left);

    const ui::Limits inner = limits.width(width_).shrink({fitted.horizontal(), fitted.vertical()});
    // The natural size is given as zero, so the length of the text does not influence the width of
    // the field.
    const float w = inner.resolve(width_, ui::Length::shrink(), {0.0f, 0.0f}).width;
    float height = h;
    // One line is the wanted height. A finite maximum can lower it, and the minimum is applied
    // afterwards and so wins over both.
    if (std::isfinite(inner.max().height)) {
        height = std::min(height, inner.max().height);
    }
    height = std::max({height, inner.min().height, 0.0f});

    state.placeholder_paragraph.update(describe(renderer, placeholder_, height));
    state.value_paragraph.update(describe(renderer, shown_value().to_string(), height));
    std::vector<ui::layout::Node> children;
    if (icon_) {
        ui::text::Text it = describe(renderer, {}, height);
        it.content.clear();
        unicode_text::append_utf8(it.content, icon_->code_point);
        it.size = icon_->size.value_or(renderer.default_size());
        it.font = icon_->font;
        it.align_x = ui::text::Horizontal::Center;
        state.icon_paragraph.update(it);
        const float wi = state.icon_paragraph.paragraph().min_width();
        const float s = icon_->spacing;
        // The icon and its spacing come off the text's width: of 200, an icon of 16 with a spacing
        // of 4 leaves 180. The text then starts at 20 with the icon on the left, or the icon at
        // 184 on the right, plus the left padding.
        ui::layout::Node text_area({w - (wi + s), height});
        ui::layout::Node icon_area({wi, height});
        if (icon_->side == Icon::Side::Left) {
            icon_area.move_to({fitted.left, fitted.top});
            text_area.move_to({fitted.left + wi + s, fitted.top});
        } else {
            text_area.move_to({fitted.left, fitted.top});
            icon_area.move_to({fitted.left + w - wi, fitted.top});
        }
        // The text area is child 0 and the icon child 1 whichever side the icon is on; draw finds
        // them by these indexes.
        children.push_back(std::move(text_area));
        children.push_back(std::move(icon_area));
    } else {
        children.push_back(ui::layout::Node({w, height}).moved_to({fitted.left, fitted.top}));
    }
    return ui::layout::Node({w + fitted.horizontal(), height + fitted.vertical()},
                            std::move(children));
}

float TextInput::alignment_offset(const ui::Paragraph& paragraph, float width) const {
    const float text = paragraph.min_width();
    // Text wider than the area is not aligned, as it is scrolled instead. For text 120 wide in
    // 200, the offset is 40 when centred and 80 when aligned right.
    if (alignment_ == Alignment::Left || width < text) {
        return 0.0f;
    }
    return (width - text) * (alignment_ == Alignment::Center ? 0.5f : 1.0f);
}

void TextInput::draw(const ui::Tree& tree, ui::Renderer& renderer, const ui::Theme& theme,
                     const ui::Style& style, ui::Layout layout, ui::Cursor cursor,
                     const ui::Rectangle& viewport) const {
    (void)style, (void)cursor;
    const auto& state = tree.state.downcast<TextInputState>();
    const ui::Rectangle b = layout.bounds();
    const ui::Rectangle area = layout.child(0).bounds();
    // Until a status has been recorded the field is drawn as disabled.
    const Style look = style_(theme, last_status_.value_or(Status::disabled()));

    renderer.fill_quad(ui::Quad{b, look.border, ui::Shadow{}, true}, look.background);
    if (icon_ && layout.child_count() > 1) {
        const ui::Rectangle i = layout.child(1).bounds();
        const auto& p = state.icon_paragraph.paragraph();
        const ui::Size ps = p.min_bounds();
        // The icon paragraph is centred in its own bounds vertically; place it by width.
        renderer.fill_paragraph(p, {i.x + (i.width - ps.width) / 2.0f, i.y}, look.icon_color,
                                viewport);
    }

    // The shown value has the value's length; positions are read against the value itself.
    const Value& shown = value_;
    const auto& value_paragraph = state.value_paragraph.paragraph();
    std::optional<ui::Quad> mark;
    ui::Color mark_color;
    float scroll = 0.0f;
    bool selection_shown = false;
    // Without focus in a focused window there is no caret or selection and no scroll, so a long
    // value shows its beginning.
    if (state.focus && state.focus->is_window_focused) {
        const auto current = state.cursor.state(shown);
        if (const auto* index = std::get_if<Index>(&current)) {
            const auto m = measure_caret(value_paragraph, area.width, index->position);
            // Scroll is set even while the caret is in its hidden phase; otherwise the text would
            // jump with the blink.
            scroll = m.offset;
            if (on_input_ && caret_shown(*state.focus)) {
                const float q = hint_factor(renderer) > 0.0f ? hint_factor(renderer) : 1.0f;
                const float x = hinting_ ? area.x + m.x : std::floor(area.x + m.x);
                // With hinting the caret keeps its fractional x and is at least one unit wide; at
                // a scale of 0.5 it is 2 wide. Without hinting it is moved to a whole unit.
                const float w = hinting_ ? std::max(1.0f / q, 1.0f) : 1.0f;
                mark = ui::Quad{{x, area.y, w, area.height}, {}, {}, true};
                mark_color = look.value_color;
            }
        } else {
            const auto& s = std::get<Selection>(current);
            // A selection made backwards has its end before its start, so the edges are sorted for
            // the rectangle.
            const std::size_t l = std::min(s.start, s.end);
            const std::size_t r = std::max(s.start, s.end);
            const auto lm = measure_caret(value_paragraph, area.width, l);
            const auto rm = measure_caret(value_paragraph, area.width, r);
            // Follows the end of the selection, the side that moves, so that it stays in view.
            scroll = s.end > s.start ? rm.offset : lm.offset;
            mark = ui::Quad{{area.x + lm.x, area.y, rm.x - lm.x, area.height}, {}, {}, true};
            mark_color = look.selection_color;
            selection_shown = true;
        }
    }

    const bool empty = shown.is_empty();
    // Text being composed by an input method hides the placeholder although the value is still
    // empty.
    const bool show_placeholder = empty && (!state.preedit || state.preedit->content.empty());
    const auto& p = show_placeholder ? state.placeholder_paragraph.paragraph() : value_paragraph;
    const float a = alignment_offset(p, area.width);
    const auto paint = [&](const ui::Rectangle& clip) {
        if (mark) {
            ui::Quad q = *mark;
            // The caret or selection moves with the text, by the same alignment and scroll, and is
            // painted first so that the text lies on top.
            q.bounds.x += a - scroll;
            renderer.fill_quad(q, mark_color);
        }
        renderer.fill_paragraph(p, {area.x + a - scroll, area.y},
                                empty ? look.placeholder_color : look.value_color, clip);
    };
    // A scrolled selection can reach beyond the text area, so a layer cuts off both rectangle and
    // text there. Without a selection, clipping the text itself to the area is enough.
    if (selection_shown) {
        renderer.with_layer(area, [&] { paint(viewport); });
    } else {
        paint(area);
    }
}

void TextInput::operate_state(TextInputState& state, ui::Layout layout,
                              ui::operation::Operation& operation) {
    // Both adapters live on this stack frame, so an operation must not keep them after the call.
    FocusAdapter focus(state);
    TextAdapter text(state);
    const ui::widget::Id* id = id_ ? &*id_ : nullptr;
    operation.focusable(id, layout.bounds(), focus);
    operation.text_input(id, layout.bounds(), text);
}

void TextInput::operate(ui::Tree& tree, ui::Layout layout, const ui::Renderer& renderer,
                        ui::operation::Operation& operation) {
    (void)renderer;
    operate_state(tree.state.downcast<TextInputState>(), layout, operation);
}

ui::mouse::Interaction TextInput::mouse_interaction(const ui::Tree& tree, ui::Layout layout,
                                                    ui::Cursor cursor,
                                                    const ui::Rectangle& viewport,
                                                    const ui::Renderer& renderer) const {
    (void)tree, (void)viewport, (void)renderer;
    if (cursor.is_over(layout.bounds())) {
        return on_input_ ? ui::mouse::Interaction::Text : ui::mouse::Interaction::Idle;
    }
    return ui::mouse::Interaction::None;
}

// Turns a point into a caret position, or nothing if it misses the text. The target counts from
// the left edge of the paragraph, so an alignment shift must already be off it, and value must
// match the shaped text for the offsets to agree.
std::optional<std::size_t> TextInput::hit_test(float width, float height, const Value& value,
                                               const TextInputState& state, float target) {
    const auto& paragraph = state.value_paragraph.paragraph();
    float off = 0.0f;
    if (state.focus) {
        const auto current = state.cursor.state(value);
        const std::size_t q = std::holds_alternative<Index>(current)
                                  ? std::get<Index>(current).position
                                  : std::get<Selection>(current).end;
        // Undoes the scroll: with an offset of 25, a target of 40 is looked up at 65.
        off = measure_caret(paragraph, width, q).offset;
    }
    const std::string s = value.to_string();
    const auto hit = paragraph.hit_test({target + off, height * 0.5f});
    if (!hit) {
        return std::nullopt;
    }
    const std::size_t b = floor_char_boundary(s, std::min(hit->offset, s.size()));
    return grapheme_count(std::string_view(s).substr(0, b));
}

ui::InputMethod TextInput::input_method(const TextInputState& state,
                                        const ui::Rectangle& text_area) const {
    if (!state.focus || !state.focus->is_window_focused) {
        return {};
    }
    const auto current = state.cursor.state(value_);
    std::size_t p = 0;
    if (const auto* index = std::get_if<Index>(&current)) {
        p = index->position;
    } else {
        const auto& s = std::get<Selection>(current);
        // With a selection, the input method is placed at its left end whichever way it was made.
        p = std::min(s.start, s.end);
    }
    const auto& paragraph = state.value_paragraph.paragraph();
    const auto m = measure_caret(paragraph, text_area.width, p);
    const float a = alignment_offset(paragraph, text_area.width);
    ui::InputMethod request;
    request.enabled = true;
    // Applies the same scroll and alignment as draw, so the reported rectangle lies where the text
    // is seen.
    request.cursor = {std::floor(text_area.x + m.x) - m.offset + a, text_area.y, 1.0f,
                      text_area.height};
    request.purpose =
        is_secure_ ? ui::InputMethod::Purpose::Secure : ui::InputMethod::Purpose::Normal;
    return request;
}

void TextInput::rebuild_value_paragraph(const ui::Renderer& renderer, TextInputState& state,
                                        float height, const Value& shown) const {
    // Starting from an empty cache makes the update shape the text anew, even if it equals the old
    // one.
    state.value_paragraph = ui::text::Cached{};
    state.value_paragraph.update(describe(renderer, shown.to_string(), height));
}

}  // namespace gui_widget::text_input
