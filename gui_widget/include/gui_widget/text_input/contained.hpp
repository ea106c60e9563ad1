#pragma once
// A text input held directly by a styled container that shares the input's tree node and
// state: the container's layout, draw and update are the input's inside it, and focus and
// text-input operations reach the input by its identifier over the input's own bounds. The
// box's width defaults to the input's, its height to the input's height.

#include <gui_widget/text_input/text_input.hpp>
#include <ui/widget/container.hpp>

namespace gui_widget::text_input {

class ContainedTextInput final : public ui::Widget,
                                 public ui::widget::WithContainer<ContainedTextInput> {
  public:
    explicit ContainedTextInput(TextInput input) : input_(std::move(input)) {}
    ContainedTextInput(ContainedTextInput&&) = default;
    ContainedTextInput& operator=(ContainedTextInput&&) = default;

    [[nodiscard]] ui::Sizing size() const override;
    [[nodiscard]] ui::Tag tag() const override { return input_.tag(); }
    [[nodiscard]] ui::State state() const override { return input_.state(); }
    void diff(ui::Tree& tree) override { input_.diff(tree); }
    ui::layout::Node layout(ui::Tree& tree, const ui::Renderer& renderer,
                            const ui::Limits& limits) override;
    void draw(const ui::Tree& tree, ui::Renderer& renderer, const ui::Theme& theme,
              const ui::Style& style, ui::Layout layout, ui::Cursor cursor,
              const ui::Rectangle& viewport) const override;
    void operate(ui::Tree& tree, ui::Layout layout, const ui::Renderer& renderer,
                 ui::operation::Operation& operation) override;
    void update(ui::Tree& tree, const ui::Event& event, ui::Layout layout, ui::Cursor cursor,
                const ui::Renderer& renderer, ui::Shell& shell,
                const ui::Rectangle& viewport) override;
    [[nodiscard]] ui::mouse::Interaction mouse_interaction(
        const ui::Tree& tree, ui::Layout layout, ui::Cursor cursor, const ui::Rectangle& viewport,
        const ui::Renderer& renderer) const override;

  private:
    TextInput input_;
};

}  // namespace gui_widget::text_input
