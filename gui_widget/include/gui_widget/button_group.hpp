#pragma once
// A segmented button group: a row or column of labelled segments in one rounded frame. Each
// option carries its own message and active flag; the group keeps no current choice, so any
// number of options (none included) may be active. A press and release on the same segment
// publishes that option's message.

#include <optional>
#include <string>
#include <vector>

#include <gui_widget/message.hpp>
#include <ui/text.hpp>
#include <ui/widget.hpp>

namespace gui_widget {

struct ButtonGroupOption {
    MessageFactory message;
    std::string label;
    bool active = false;

    template <class T>
    static ButtonGroupOption make(T message, std::string label, bool active) {
        return {message_of(std::move(message)), std::move(label), active};
    }
};

struct ButtonGroupState {
    std::optional<std::size_t> hovered;
    std::optional<std::size_t> pressed;
    std::vector<ui::text::Cached> label_paragraphs;
    // Where each label's text starts inside its paragraph (shaped in the limits' bounds).
    std::vector<ui::Vector> label_origins;
};

namespace button_group {
inline constexpr ui::Color active_fill = ui::Color::rgb8(88, 101, 242);
inline constexpr ui::Color active_hovered_fill = ui::Color::rgb8(50, 66, 239);
}  // namespace button_group

class ButtonGroup final : public ui::Widget {
  public:
    // At least one option; `horizontal` lays the segments out in a row, else in a column.
    ButtonGroup(std::vector<ButtonGroupOption> options, bool horizontal)
        : options_(std::move(options)), horizontal_(horizontal) {}
    ButtonGroup(ButtonGroup&&) = default;
    ButtonGroup& operator=(ButtonGroup&&) = default;

    ButtonGroup&& width(ui::Length w) && {
        width_ = w;
        return std::move(*this);
    }

    [[nodiscard]] ui::Sizing size() const override { return {width_, ui::Length::shrink()}; }
    [[nodiscard]] ui::Tag tag() const override { return ui::Tag::of<ButtonGroupState>(); }
    [[nodiscard]] ui::State state() const override { return ui::State::make(ButtonGroupState{}); }
    void diff(ui::Tree& tree) override { tree.children.resize(options_.size()); }
    ui::layout::Node layout(ui::Tree& tree, const ui::Renderer& renderer,
                            const ui::Limits& limits) override;
    void draw(const ui::Tree& tree, ui::Renderer& renderer, const ui::Theme& theme,
              const ui::Style& style, ui::Layout layout, ui::Cursor cursor,
              const ui::Rectangle& viewport) const override;
    void update(ui::Tree& tree, const ui::Event& event, ui::Layout layout, ui::Cursor cursor,
                const ui::Renderer& renderer, ui::Shell& shell,
                const ui::Rectangle& viewport) override;
    [[nodiscard]] ui::mouse::Interaction mouse_interaction(
        const ui::Tree& tree, ui::Layout layout, ui::Cursor cursor, const ui::Rectangle& viewport,
        const ui::Renderer& renderer) const override;
    // Operations see each segment as a button does: a container holding its label's text.
    void operate(ui::Tree& tree, ui::Layout layout, const ui::Renderer& renderer,
                 ui::operation::Operation& operation) override;

  private:
    std::vector<ButtonGroupOption> options_;
    bool horizontal_;
    ui::Length width_ = ui::Length::fill();
};

}  // namespace gui_widget
