/*
 * Declares a widget that holds a function from a size to an element instead of a finished child.
 * Layout is where the function gets its size, and the element it returns is kept in `content_` for
 * the other passes. On a new widget there is no content yet, so drawing, events and overlays
 * depend on a layout having come first.
 */
#pragma once
// A view built late, from the size it is offered.

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

#include <ui/element.hpp>
#include <ui/widget.hpp>

namespace ui::widget {

class Responsive final : public Widget {
  public:
    // Only stores the function; no content is built here, since no size is known yet.
    explicit Responsive(std::function<Element(Size)> view) : view_(std::move(view)) {}
    Responsive(Responsive&&) = default;
    Responsive&& width(Length l) && {
        width_ = l;
        return std::move(*this);
    }
    Responsive&& height(Length l) && {
        height_ = l;
        return std::move(*this);
    }

    // Answers from the configured lengths alone, because it can be asked before any content
    // exists.
    [[nodiscard]] Sizing size() const override { return {width_, height_}; }
    void diff(Tree& tree) override;
    layout::Node layout(Tree& tree, const Renderer& renderer, const Limits& limits) override;
    void draw(const Tree& tree, Renderer& renderer, const Theme& theme, const Style& style,
              Layout layout, Cursor cursor, const Rectangle& viewport) const override;
    void operate(Tree& tree, Layout layout, const Renderer& renderer,
                 operation::Operation& operation) override;
    void update(Tree& tree, const Event& event, Layout layout, Cursor cursor,
                const Renderer& renderer, Shell& shell, const Rectangle& viewport) override;
    [[nodiscard]] mouse::Interaction mouse_interaction(const Tree& tree, Layout layout,
                                                       Cursor cursor, const Rectangle& viewport,
                                                       const Renderer& renderer) const override;
    std::optional<overlay::Element> overlay(Tree& tree, Layout layout, const Renderer& renderer,
                                            const Rectangle& viewport, Vector translation,
                                            Size area) override;

  private:
    std::function<Element(Size)> view_;
    Length width_ = Length::fill();
    Length height_ = Length::fill();
    std::optional<Element> content_;  // built at layout for the size then offered
    // Belongs to `content_`: it means something only while that holds an element.
    Size built_for_;
};

[[nodiscard]] inline Responsive responsive(std::function<Element(Size)> view) {
    return Responsive(std::move(view));
}

}  // namespace ui::widget
