#pragma once
// Shows a popup next to the widget with a given id inside some content, while the caller keeps
// it open. The popup follows the anchor's on-screen place (scrolling included), picks a side
// with room, can be kept inside the visible area, lies above ordinary overlays, and is dismissed
// by a left press outside the popup and the anchor or by an Escape the popup leaves unused,
// which publish `on_dismiss`. Drawing and event routing of the popup are the toolkit's popover
// overlay's.

#include <cstdint>
#include <memory>

#include <gui_widget/message.hpp>
#include <ui/element.hpp>
#include <ui/widget.hpp>
#include <ui/widget/popover.hpp>

namespace gui_widget {

enum class PopoverPlacement : std::uint8_t { Auto = 0, Top = 1, Bottom = 2, Left = 3, Right = 4 };

class AnchoredPopover final : public ui::Widget {
  public:
    AnchoredPopover(ui::widget::Id anchor_id, ui::Element content);
    AnchoredPopover(AnchoredPopover&&) = default;

    // The popup; with `captures_scroll` wheel scrolls over it stop there.
    AnchoredPopover&& popup(ui::Element popup, bool captures_scroll = false) &&;
    AnchoredPopover&& open(bool open) &&;
    // Published as a fresh copy on every dismissal.
    template <class T>
    AnchoredPopover&& on_dismiss(T message) && {
        return rebuild([&](ui::widget::Popover&& p) -> ui::widget::Popover&& {
            return std::move(p).on_dismiss(std::move(message));
        });
    }
    AnchoredPopover&& gap(float gap) &&;
    AnchoredPopover&& placement(PopoverPlacement placement) &&;
    AnchoredPopover&& snap_within_viewport(bool snap) &&;

    [[nodiscard]] ui::Sizing size() const override { return inner_->size(); }
    [[nodiscard]] bool is_empty() const override { return inner_->is_empty(); }
    [[nodiscard]] ui::Tag tag() const override { return inner_->tag(); }
    [[nodiscard]] ui::State state() const override { return inner_->state(); }
    void diff(ui::Tree& tree) override { inner_->diff(tree); }
    ui::layout::Node layout(ui::Tree& tree, const ui::Renderer& renderer,
                            const ui::Limits& limits) override {
        return inner_->layout(tree, renderer, limits);
    }
    void draw(const ui::Tree& tree, ui::Renderer& renderer, const ui::Theme& theme,
              const ui::Style& style, ui::Layout layout, ui::Cursor cursor,
              const ui::Rectangle& viewport) const override {
        inner_->draw(tree, renderer, theme, style, layout, cursor, viewport);
    }
    void operate(ui::Tree& tree, ui::Layout layout, const ui::Renderer& renderer,
                 ui::operation::Operation& operation) override {
        inner_->operate(tree, layout, renderer, operation);
    }
    void update(ui::Tree& tree, const ui::Event& event, ui::Layout layout, ui::Cursor cursor,
                const ui::Renderer& renderer, ui::Shell& shell,
                const ui::Rectangle& viewport) override {
        inner_->update(tree, event, layout, cursor, renderer, shell, viewport);
    }
    [[nodiscard]] ui::mouse::Interaction mouse_interaction(
        const ui::Tree& tree, ui::Layout layout, ui::Cursor cursor, const ui::Rectangle& viewport,
        const ui::Renderer& renderer) const override {
        return inner_->mouse_interaction(tree, layout, cursor, viewport, renderer);
    }
    std::optional<ui::overlay::Element> overlay(ui::Tree& tree, ui::Layout layout,
                                                const ui::Renderer& renderer,
                                                const ui::Rectangle& viewport,
                                                ui::Vector translation, ui::Size area) override {
        return inner_->overlay(tree, layout, renderer, viewport, translation, area);
    }

  private:
    template <class F>
    AnchoredPopover&& rebuild(F&& f) {
        inner_ = std::make_unique<ui::widget::Popover>(f(std::move(*inner_)));
        return std::move(*this);
    }
    std::unique_ptr<ui::widget::Popover> inner_;
};

}  // namespace gui_widget
