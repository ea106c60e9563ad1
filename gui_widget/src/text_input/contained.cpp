#include <gui_widget/text_input/contained.hpp>

namespace gui_widget::text_input {

ui::Sizing ContainedTextInput::size() const {
    const ui::Sizing inner = input_.size();
    return {width_.value_or(ui::Length::shrink().enclose(inner.width)), inner.height};
}

ui::layout::Node ContainedTextInput::layout(ui::Tree& tree, const ui::Renderer& renderer,
                                            const ui::Limits& limits) {
    const ui::Sizing lengths = size();
    return ui::layout::padded(
        limits, lengths.width, lengths.height, padding_,
        [&](const ui::Limits& inner) { return input_.layout(tree, renderer, inner); });
}

void ContainedTextInput::draw(const ui::Tree& tree, ui::Renderer& renderer, const ui::Theme& theme,
                              const ui::Style& style, ui::Layout layout, ui::Cursor cursor,
                              const ui::Rectangle& viewport) const {
    const ui::widget::ContainerStyle look = style_(theme);
    ui::widget::draw_background(renderer, look, layout.bounds());
    input_.draw(tree, renderer, theme, ui::Style{look.text_color.value_or(style.text_color)},
                layout.child(0), cursor, viewport);
}

void ContainedTextInput::operate(ui::Tree& tree, ui::Layout layout, const ui::Renderer& renderer,
                                 ui::operation::Operation& operation) {
    input_.operate(tree, layout.child(0), renderer, operation);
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
