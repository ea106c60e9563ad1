/*
 * Shows a read-only piece of text. Layout turns the settings and the content into a full text
 * description, has it shaped, and keeps the paragraph in the tree's state. Drawing only paints
 * that kept paragraph, so layout has to come first and a change of content shows after the next
 * layout.
 */
#include <ui/widget/common.hpp>
#include <ui/widget/text.hpp>

#include "text_layout.hpp"

namespace ui::widget {

namespace text_style {
TextStyle base(const Theme&) {
    return {};
}
TextStyle primary(const Theme& theme) {
    return {theme.extended_palette().primary.base.color};
}
TextStyle secondary(const Theme& theme) {
    return {theme.extended_palette().secondary.base.color};
}
TextStyle success(const Theme& theme) {
    return {theme.extended_palette().success.base.color};
}
TextStyle danger(const Theme& theme) {
    return {theme.extended_palette().danger.base.color};
}
}  // namespace text_style

// Settings left unset fall back to the renderer's defaults, so the description that is shaped has
// a size, line height and font.
text::Text TextSettings::describe(std::string content, Size bounds,
                                  const Renderer& renderer) const {
    text::Text t;
    t.content = std::move(content);
    t.bounds = bounds;
    t.size = size.value_or(renderer.default_size());
    t.line_height = line_height.value_or(renderer.default_line_height());
    t.font = font.value_or(renderer.default_font());
    // A font given without a family borrows only the family from the default font; its other
    // fields stay as they were set.
    if (t.font.family.empty()) {
        t.font.family = renderer.default_font().family;
    }
    t.align_x = align_x;
    t.align_y = align_y;
    t.shaping = shaping;
    t.wrapping = wrapping;
    t.hint_factor = renderer.scale_factor();
    return t;
}

namespace {

struct TextState {
    text::Cached cached;
};

}  // namespace

Tag Text::tag() const {
    return Tag::of<TextState>();
}
State Text::state() const {
    return State::make(TextState{});
}

layout::Node Text::layout(Tree& tree, const Renderer& renderer, const Limits& limits) {
    auto& st = tree.state.downcast<TextState>();
    // The callback measures: it gets the bounds to shape in, refreshes the cached paragraph and
    // answers with the least size that holds it.
    return lay_out_text(settings_, limits, [&](Size bounds) {
        st.cached.update(settings_.describe(content_, bounds, renderer));
        return st.cached.paragraph().min_bounds();
    });
}

void Text::draw(const Tree& tree, Renderer& renderer, const Theme& theme, const Style& style,
                Layout layout, Cursor, const Rectangle& viewport) const {
    const auto& st = tree.state.downcast<TextState>();
    renderer.fill_paragraph(st.cached.paragraph(), layout.position(),
                            text_color(style_, theme, style), viewport);
}

void Text::operate(Tree&, Layout layout, const Renderer&, operation::Operation& operation) {
    operation.text(nullptr, layout.bounds(), content_);
}

}  // namespace ui::widget
