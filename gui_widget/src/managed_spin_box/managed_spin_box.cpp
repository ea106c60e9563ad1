/*
 * Lays out, paints and hit-tests a numeric field with two stacked arrows, and supplies the
 * stepping and text-insertion rules its event handlers call. Values are integers in units of the
 * last decimal place, so 1234 with two decimals shows as 12.34. Layout shapes the model's text
 * into a cached paragraph that draw and the pointer-to-caret lookup read, so it must run before
 * them. Typed text and stepped values stay in the widget state until diff clears them, while a
 * committed value also leaves through on_change_.
 */
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include <gui_widget/managed_spin_box/managed_spin_box.hpp>
#include <gui_widget/text_input/unicode_text.hpp>
#include <quorvane/stop.hpp>
#include <ui/theme.hpp>

#include "text_input/unicode.hpp"

namespace gui_widget::managed_spin_box {

namespace {

using text_input::Cursor;
using text_input::Index;
using text_input::Selection;
using text_input::Value;

constexpr const char* up_glyph = "\u25B4";
constexpr const char* down_glyph = "\u25BE";
constexpr float arrow_text_size = 14.0f;

// Zero stands for no hinting on renderers other than the GPU one; draw has to replace that zero
// before dividing by it.
float hint_factor(const ui::Renderer& renderer) {
    return renderer.kind() == ui::RendererKind::Gpu ? renderer.scale_factor() : 0.0f;
}

float line_height(const ui::Renderer& renderer) {
    return renderer.default_line_height().to_absolute(renderer.default_size());
}

// Infinite width with wrapping off keeps the number on one line however long it grows; draw
// scrolls and clips it instead.
ui::text::Text field_text(const ui::Renderer& renderer, std::string content, float lh) {
    ui::text::Text t;
    t.content = std::move(content);
    t.bounds = {ui::infinity, lh};
    t.size = renderer.default_size();
    t.line_height = renderer.default_line_height();
    t.font = renderer.default_font();
    t.align_y = ui::text::Vertical::Center;
    t.wrapping = ui::text::Wrapping::None;
    t.hint_factor = hint_factor(renderer);
    return t;
}

ui::text::Text arrow_text(const ui::Renderer& renderer, const char* glyph, float lh) {
    ui::text::Text t;
    t.content = glyph;
    t.bounds = {ui::infinity, lh};
    t.size = arrow_text_size;
    t.line_height = ui::LineHeight::relative(1.0f);
    t.font = ui::Font::with_name(ui::icon_family);
    t.align_y = ui::text::Vertical::Center;
    t.wrapping = ui::text::Wrapping::None;
    t.hint_factor = hint_factor(renderer);
    return t;
}

// Starts at one, so 0 counts as one digit.
std::size_t digit_count(std::uint64_t v) {
    std::size_t n = 1;
    while (v >= 10) {
        v /= 10;
        ++n;
    }
    return n;
}

// Negating in unsigned arithmetic keeps the most negative int64 defined: its magnitude, 2^63, does
// not fit in a signed value.
std::uint64_t magnitude(std::int64_t v) {
    return v < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
}

// An overflow can only go in the direction of b's sign, so that sign picks the limit to return.
std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
    std::int64_t out = 0;
    if (__builtin_add_overflow(a, b, &out)) {
        return b > 0 ? std::numeric_limits<std::int64_t>::max()
                     : std::numeric_limits<std::int64_t>::min();
    }
    return out;
}

// Differing signs mean the true product is negative, so it saturates at the minimum. A zero
// operand never overflows, so it needs no case of its own.
std::int64_t saturating_mul(std::int64_t a, std::int64_t b) {
    std::int64_t out = 0;
    if (__builtin_mul_overflow(a, b, &out)) {
        return (a < 0) != (b < 0) ? std::numeric_limits<std::int64_t>::min()
                                  : std::numeric_limits<std::int64_t>::max();
    }
    return out;
}

}  // namespace

// The child order is fixed by layout: text, up arrow, down arrow. A layout with fewer children
// stops the program rather than reading a missing region.
SpinBoxRegions spin_box_regions(ui::Layout layout) {
    if (layout.child_count() < 3) {
        quorvane::stop_on_broken_invariant("a spin box is laid out with three regions");
    }
    return {layout.child(0).bounds(), layout.child(1).bounds(), layout.child(2).bounds()};
}

// Saturation comes before the clamp, so a huge step lands on the bound instead of wrapping past
// it. With value 95, step 1, factor 10 and max 100, the sum 105 becomes 100.
std::int64_t step_up(const SpinBoxModel& model, std::int64_t current, std::int64_t factor) {
    return clamp_checked(saturating_add(current, saturating_mul(model.step, factor)), model.min,
                         model.max);
}

std::int64_t step_down(const SpinBoxModel& model, std::int64_t current, std::int64_t factor) {
    return clamp_checked(saturating_add(current, -saturating_mul(model.step, factor)), model.min,
                         model.max);
}

// An absent base falls back to the model's own value.
std::int64_t step_value(const SpinBoxModel& model, std::optional<std::int64_t> base,
                        Arrow direction, std::int64_t factor) {
    const std::int64_t from = base.value_or(model.value);
    return direction == Arrow::Up ? step_up(model, from, factor) : step_down(model, from, factor);
}

// Shift or Control gives 10, and adding Alt to either gives 100. Alt alone still gives 1.
std::int64_t step_factor(ui::keyboard::Modifiers modifiers) {
    if (!modifiers.shift && !modifiers.control) {
        return 1;
    }
    return modifiers.alt ? 100 : 10;
}

// Checks characters one by one, not their arrangement, so "1.2.3" passes here and is left for
// insert_text to refuse. A minus is acceptable only when the range reaches below zero.
bool has_invalid_chars(std::string_view text, const SpinBoxModel& model) {
    return std::any_of(text.begin(), text.end(), [&](char c) {
        return !((c >= '0' && c <= '9') || c == '.' || (c == '-' && model.min < 0));
    });
}

// Returns the whole text after inserting s at the cursor, or nullopt if the result breaks the
// number format. The text is a private copy, but the cursor belongs to the caller and may already
// have moved when a later check fails, so callers save it and put it back. The range is not
// checked here: a number above max is accepted and gets clamped when parsed.
std::optional<std::string> insert_text(const SpinBoxModel& model, Value text, Cursor& cursor,
                                       std::string_view s) {
    if (has_invalid_chars(s, model)) {
        return std::nullopt;
    }
    text_input::ValueEditor(text, cursor).paste(Value(s));
    std::string t = text.to_string();
    // Searching from the end finds a misplaced minus even when another one leads the text, as in
    // "-1-2".
    if (const auto minus = t.rfind('-');
        minus != std::string::npos && (minus != 0 || model.min >= 0)) {
        return std::nullopt;
    }
    const auto point = t.find('.');
    if (point != std::string::npos) {
        if (t.find('.', point + 1) != std::string::npos) {
            return std::nullopt;
        }
        // Counts the digits after the point: with two decimals, "1.234" has three and is refused.
        if (t.size() - point - 1 > static_cast<std::size_t>(model.decimals)) {
            return std::nullopt;
        }
    }
    const bool negative = !t.empty() && t.front() == '-';
    // The integer part is what precedes the point, or the whole text without one. A leading minus
    // is included in that length, so taking one off cannot underflow.
    std::size_t k = point == std::string::npos ? t.size() : point;
    if (negative) {
        --k;
    }
    // The integer digits allowed are those of the bound on the matching side, less the decimals.
    // For max 1000 with two decimals that is 4 - 2 = 2, so "12.34" fits and "123" does not.
    const std::size_t m = digit_count(magnitude(negative ? model.min : model.max));
    const std::size_t d = static_cast<std::size_t>(model.decimals);
    if (k > (m > d ? m - d : 0)) {
        return std::nullopt;
    }
    return t;
}

// Converts a delay in hundredths of a millisecond to the distance sound covers at 343 m/s, rounded
// to whole millimetres. An input of 100 gives 343 and prints "34.3cm"; 1000 gives 3430 and prints
// "3.430m". The comparisons are strict, so exactly 100 still prints as "100mm". Zero, negative or
// rounded-to-zero distances give nullopt.
std::optional<std::string> delay_distance(std::int64_t hundredths_ms) {
    const double d = std::round(10.0 * static_cast<double>(hundredths_ms) * 0.000343 * 1000.0);
    if (d > 1000.0) {
        return fmt::format("{:.3f}m", d / 1000.0);
    }
    if (d > 100.0) {
        return fmt::format("{:.1f}cm", d / 10.0);
    }
    if (d > 0.0) {
        return fmt::format("{:.0f}mm", d);
    }
    return std::nullopt;
}

// The decimals are stored with the state so that diff can tell when a later widget formats numbers
// differently.
ui::State ManagedSpinBox::state() const {
    SpinBoxState s;
    s.decimals = decimals();
    return ui::State::make(std::move(s));
}

// A change of decimals discards the entire state, including focus and cursor, since text and
// pending integers from the old scale would mean other numbers. Otherwise only the local edits are
// dropped, and the model's text and value take over again.
void ManagedSpinBox::diff(ui::Tree& tree) {
    auto& state = tree.state.downcast<SpinBoxState>();
    if (state.decimals != decimals()) {
        state = SpinBoxState{};
        state.decimals = decimals();
    }
    state.editing_text.reset();
    state.pending_value.reset();
    tree.children.resize(3);
}

ui::layout::Node ManagedSpinBox::layout(ui::Tree& tree, const ui::Renderer& renderer,
                                        const ui::Limits& limits) {
    tree.children.resize(3);
    auto& state = tree.state.downcast<SpinBoxState>();
    const float lh = line_height(renderer);
    // shown_text is refreshed only when the paragraph was reshaped, which keeps it equal to the
    // text that caret positions are measured against.
    if (state.text_paragraph.update(field_text(renderer, model_->text.to_string(), lh)) ==
        ui::text::Difference::Shape) {
        state.shown_text = text_input::Value(state.text_paragraph.paragraph().content());
    }
    state.up_arrow_paragraph.update(arrow_text(renderer, up_glyph, lh));
    state.down_arrow_paragraph.update(arrow_text(renderer, down_glyph, lh));
    // The arrow column takes its width from the up glyph alone, plus 6 units of room.
    const float a = state.up_arrow_paragraph.paragraph().min_width() + 6.0f;
    // Adds 5 units above and below the line and rounds to a whole number: a line height of 20.8
    // gives floor(30.8) + 1 = 31, so each arrow gets 15.5.
    const float h = std::floor(lh + 10.0f) + 1.0f;
    const ui::Size size = limits.resolve(ui::Length::fill(), ui::Length::shrink(), ui::Size{a, h});
    const float w = size.width;
    std::vector<ui::layout::Node> children;
    // The order of these three pushes is what spin_box_regions relies on.
    children.push_back(ui::layout::Node({w - a, lh}).moved_to({5.0f, 5.0f}));
    children.push_back(ui::layout::Node({a, h / 2.0f}).moved_to({w - a, 0.0f}));
    // Placed from the bottom edge, so the lower arrow stays flush even if the limits resolve to a
    // height other than h.
    children.push_back(ui::layout::Node({a, h / 2.0f}).moved_to({w - a, size.height - h / 2.0f}));
    return ui::layout::Node(size, std::move(children));
}

void ManagedSpinBox::draw(const ui::Tree& tree, ui::Renderer& renderer, const ui::Theme& theme,
                          const ui::Style& style, ui::Layout layout, ui::Cursor cursor,
                          const ui::Rectangle& viewport) const {
    (void)style;
    const auto& state = tree.state.downcast<SpinBoxState>();
    const auto regions = spin_box_regions(layout);
    const auto& p = theme.extended_palette();
    // Status is recorded by track_status on redraw events; before the first one the field is
    // painted as Active.
    const SpinBoxStatus status = last_status_.value_or(SpinBoxStatus::Active);
    ui::Color border = ui::palette::deviate(p.background.strong.color, 0.2f);
    if (status == SpinBoxStatus::Hovered) {
        border = p.background.base.text;
    } else if (status == SpinBoxStatus::Focused) {
        border = p.primary.strong.color;
    }
    const ui::Color text_color = p.background.base.text;
    renderer.fill_quad(ui::Quad{layout.bounds(), ui::Border{border, 1.0f, ui::Radius::all(2.0f)},
                                ui::Shadow{}, true},
                       p.background.strong.color);

    // Paints one arrow. Hover highlighting is held back while that same arrow is pressed, so a
    // press shows as a return to the base colour.
    const auto arrow = [&](const ui::Rectangle& region, bool enabled, Arrow which,
                           const ui::Paragraph& glyph, ui::Radius radius) {
        ui::Color fill = p.primary.base.color;
        ui::Color color = text_color;
        if (!enabled) {
            fill = ui::palette::deviate(p.primary.strong.color, 0.1f);
            color = text_color.scale_alpha(0.5f);
        } else if (cursor.is_over(region) && state.pressed_arrow != which) {
            fill = p.primary.strong.color;
        }
        renderer.fill_quad(
            ui::Quad{region, ui::Border{ui::Color::transparent, 0.0f, radius}, ui::Shadow{}, true},
            fill);
        const ui::Size g = glyph.min_bounds();
        renderer.fill_paragraph(glyph,
                                {region.x + (region.width - g.width) / 2.0f,
                                 region.y + (region.height - glyph.bounds().height) / 2.0f},
                                color, viewport);
    };
    // Enabled state comes from the model's value, not from a pending one, so an arrow greys out
    // only once the model has reached its bound.
    arrow(regions.up, model_->value < model_->max, Arrow::Up, state.up_arrow_paragraph.paragraph(),
          ui::Radius{0.0f, 2.0f, 0.0f, 0.0f});
    arrow(regions.down, model_->value > model_->min, Arrow::Down,
          state.down_arrow_paragraph.paragraph(), ui::Radius{0.0f, 0.0f, 2.0f, 0.0f});

    const auto& paragraph = state.text_paragraph.paragraph();
    const Value& shown = state.shown_text;
    const ui::Rectangle area = regions.text;
    std::optional<ui::Quad> mark;
    ui::Color mark_color;
    float scroll = 0.0f;
    bool selection = false;
    // Without focus in a focused window there is no caret or selection, and scroll stays 0, so the
    // text shows from its start.
    if (state.focus && state.focus->is_window_focused) {
        const auto current = state.cursor.state(shown);
        if (const auto* index = std::get_if<Index>(&current)) {
            const auto m = text_input::measure_caret(paragraph, area.width, index->position);
            scroll = m.offset;
            if (text_input::caret_shown(*state.focus)) {
                // A hint factor of 0 would divide by zero, so it counts as 1. The caret is at
                // least one unit wide: a factor of 2 gives 0.5, raised to 1.
                const float q = hint_factor(renderer) > 0.0f ? hint_factor(renderer) : 1.0f;
                mark = ui::Quad{
                    {area.x + m.x, area.y, std::max(1.0f / q, 1.0f), area.height}, {}, {}, true};
                mark_color = text_color;
            }
        } else {
            const auto& s = std::get<Selection>(current);
            // Start and end may be reversed when the selection was made leftwards, so they are
            // ordered first to keep the rectangle's width from going negative.
            const auto l =
                text_input::measure_caret(paragraph, area.width, std::min(s.start, s.end));
            const auto r =
                text_input::measure_caret(paragraph, area.width, std::max(s.start, s.end));
            // Scrolling follows the moving end of the selection, not its left edge, to keep the
            // end being dragged in view.
            scroll = text_input::measure_caret(paragraph, area.width, s.end).offset;
            mark = ui::Quad{{area.x + l.x, area.y, r.x - l.x, area.height}, {}, {}, true};
            mark_color = p.primary.weak.color;
            selection = true;
        }
    }
    // The mark is filled before the text so that the glyphs stay readable on top, and both shift
    // by the same scroll.
    const auto paint = [&](const ui::Rectangle& clip) {
        if (mark) {
            ui::Quad q = *mark;
            q.bounds.x -= scroll;
            renderer.fill_quad(q, mark_color);
        }
        renderer.fill_paragraph(paragraph, {area.x - scroll, area.y}, text_color, clip);
    };
    // The selection quad has no clip argument, so it is confined to the text area by a layer. A
    // caret or plain text only needs the paragraph's own clip.
    if (selection) {
        renderer.with_layer(area, [&] { paint(viewport); });
    } else {
        paint(area);
    }
}

// Hands the mutable state to operations under spin_box_kind and reports the current text, which
// may include an unfinished edit.
void ManagedSpinBox::operate(ui::Tree& tree, ui::Layout layout, const ui::Renderer&,
                             ui::operation::Operation& operation) {
    auto& state = tree.state.downcast<SpinBoxState>();
    operation.custom(nullptr, layout.bounds(), &state, spin_box_kind);
    operation.text(nullptr, spin_box_regions(layout).text, current_text(state).to_string());
}

ui::mouse::Interaction ManagedSpinBox::mouse_interaction(const ui::Tree& tree, ui::Layout layout,
                                                         ui::Cursor cursor,
                                                         const ui::Rectangle& viewport,
                                                         const ui::Renderer& renderer) const {
    (void)tree, (void)viewport, (void)renderer;
    if (!cursor.position()) {
        return ui::mouse::Interaction::None;
    }
    const auto regions = spin_box_regions(layout);
    // The arrows are tested before the whole bounds, which contain them; otherwise they would get
    // the text cursor.
    if (cursor.is_over(regions.up)) {
        return model_->value < model_->max ? ui::mouse::Interaction::Pointer
                                           : ui::mouse::Interaction::None;
    }
    if (cursor.is_over(regions.down)) {
        return model_->value > model_->min ? ui::mouse::Interaction::Pointer
                                           : ui::mouse::Interaction::None;
    }
    return cursor.is_over(layout.bounds()) ? ui::mouse::Interaction::Text
                                           : ui::mouse::Interaction::None;
}

// Turns an x offset within the text area into a grapheme index, or nullopt if the paragraph
// reports no hit. The paragraph must already show this same value, since the hit is a byte offset
// into it.
std::optional<std::size_t> ManagedSpinBox::cursor_position_at(float width, float height,
                                                              const Value& value,
                                                              const SpinBoxState& state,
                                                              float offset) {
    const auto& paragraph = state.text_paragraph.paragraph();
    float scroll = 0.0f;
    // Adds back the scroll that draw subtracts; without it a click in a long, scrolled number
    // would land too far left.
    if (state.focus) {
        const auto current = state.cursor.state(value);
        const std::size_t q = std::holds_alternative<Index>(current)
                                  ? std::get<Index>(current).position
                                  : std::get<Selection>(current).end;
        scroll = text_input::measure_caret(paragraph, width, q).offset;
    }
    const auto hit = paragraph.hit_test({offset + scroll, height / 2.0f});
    if (!hit) {
        return std::nullopt;
    }
    // The byte offset is capped and moved down to a character boundary before counting, so the
    // slice never splits a UTF-8 sequence.
    const std::string s = value.to_string();
    const std::size_t b = text_input::floor_char_boundary(s, std::min(hit->offset, s.size()));
    return text_input::grapheme_count(std::string_view(s).substr(0, b));
}

// Keeps value and text in step until diff clears both, so a second event arriving before the
// rebuild sees the stepped number.
void ManagedSpinBox::set_pending_value(SpinBoxState& state, std::int64_t value) const {
    state.pending_value = value;
    state.editing_text = Value(format_fixed(value, decimals()));
}

// The local state is set before publishing, and both carry the clamped value. A message goes out
// even when the value has not changed.
void ManagedSpinBox::commit_spin_value(SpinBoxState& state, ui::Shell& shell,
                                       std::int64_t value) const {
    const std::int64_t clamped = clamp_checked(value, model_->min, model_->max);
    set_pending_value(state, clamped);
    shell.publish(on_change_(SpinBoxChange::Value{clamped}));
}

// On refusal the cursor is restored and the edit text left alone, so a rejected key has no effect.
std::optional<std::string> ManagedSpinBox::insert_typed_text(SpinBoxState& state,
                                                             std::string_view s) const {
    const Cursor saved = state.cursor;
    auto result = insert_text(*model_, current_text(state), state.cursor, s);
    if (!result) {
        state.cursor = saved;
        return std::nullopt;
    }
    state.editing_text = Value(*result);
    return result;
}

// Starting from an empty cache forces a fresh paragraph, so caret measurements match the edit at
// once instead of after the next layout.
void ManagedSpinBox::rebuild_text(const ui::Renderer& renderer, SpinBoxState& state, float height,
                                  const std::string& text) const {
    state.text_paragraph = ui::text::Cached{};
    state.text_paragraph.update(field_text(renderer, text, height));
    state.shown_text = text_input::Value(text);
}

}  // namespace gui_widget::managed_spin_box
