/*
 * Puts a text input into a box with its own size, padding, alignment, background and clip. The box
 * keeps no state in the tree: the same tree goes straight to the input, along with child 0 of the
 * layout, which is the input's node. Layout therefore has to run before the methods that take that
 * child.
 */
#include <gui_widget/text_input/contained.hpp>

namespace gui_widget::text_input {

ui::Sizing ContainedTextInput::size() const {
    const ui::Sizing inner = input_.size();
    // An explicit size of the box wins; otherwise the width is derived from the input's width and
    // the height is the input's own.
    return {box_.width.value_or(ui::Length::shrink().enclose(inner.width)),
            box_.height.value_or(inner.height)};
}

ui::layout::Node ContainedTextInput::layout(ui::Tree& tree, const ui::Renderer& renderer,
                                            const ui::Limits& limits) {
    const ui::Sizing lengths = size();
    return ui::layout::positioned(
        limits, lengths.width, lengths.height, box_.padding, box_.align_x, box_.align_y,
        [&](const ui::Limits& inner) { return input_.layout(tree, renderer, inner); });
}

void ContainedTextInput::draw(const ui::Tree& tree, ui::Renderer& renderer, const ui::Theme& theme,
                              const ui::Style& style, ui::Layout layout, ui::Cursor cursor,
                              const ui::Rectangle& viewport) const {
    const ui::widget::ContainerStyle look =
        box_.style ? box_.style(theme) : ui::widget::ContainerStyle{};
    ui::widget::draw_background(renderer, look, layout.bounds());
    const ui::Style inner{look.text_color.value_or(style.text_color)};
    // Without clipping the input gets the outer viewport. With it, a layer limits drawing to the
    // visible part of the box, and if there is none the input is not drawn.
    if (!box_.clip) {
        input_.draw(tree, renderer, theme, inner, layout.child(0), cursor, viewport);
    } else if (const auto visible = layout.bounds().intersection(viewport)) {
        renderer.with_layer(*visible, [&] {
            input_.draw(tree, renderer, theme, inner, layout.child(0), cursor, *visible);
        });
    }
}

void ContainedTextInput::operate(ui::Tree& tree, ui::Layout layout, const ui::Renderer& renderer,
                                 ui::operation::Operation& operation) {
    // A box without an id does not report itself, so the operation meets the input directly; with
    // one, the input is visited as the container's content.
    if (!box_.id) {
        input_.operate(tree, layout.child(0), renderer, operation);
        return;
    }
    operation.container(&*box_.id, layout.bounds());
    operation.traverse(
        [&](ui::operation::Operation& op) { input_.operate(tree, layout.child(0), renderer, op); });
}

void ContainedTextInput::update(ui::Tree& tree, const ui::Event& event, ui::Layout layout,
                                ui::Cursor cursor, const ui::Renderer& renderer, ui::Shell& shell,
                                const ui::Rectangle& viewport) {
    input_.update(tree, event, layout.child(0), cursor, renderer, shell, viewport);
}

ui::mouse::Interaction ContainedTextInput::mouse_interaction(const ui::Tree& tree,
                                                             ui::Layout layout, ui::Cursor cursor,
                                                             const ui::Rectangle& viewport,
                                                             const ui::Renderer& renderer) const {
    return input_.mouse_interaction(tree, layout.child(0), cursor, viewport, renderer);
}

}  // namespace gui_widget::text_input
