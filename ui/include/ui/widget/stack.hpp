#pragma once
// Layers drawn on top of each other.

#include <optional>
#include <vector>

#include <ui/element.hpp>
#include <ui/widget.hpp>
#include <ui/widget/common.hpp>

namespace ui::widget {

// Layers drawn on top of each other; the first sets the size. Events reach the top layer
// first; layers beneath one the pointer is over (one with a cursor opinion) see it levitate.
class Stack final : public Widget {
  public:
    explicit Stack(std::vector<Element> layers) : layers_(std::move(layers)) {}
    Stack(Stack&&) = default;
    Stack&& width(Length l) && {
        width_ = l;
        return std::move(*this);
    }
    Stack&& height(Length l) && {
        height_ = l;
        return std::move(*this);
    }
    Stack&& push(Element e) && {
        layers_.push_back(std::move(e));
        return std::move(*this);
    }

    [[nodiscard]] Sizing size() const override;
    void diff(Tree& tree) override { tree.diff_children(layers_); }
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
    std::vector<Element> layers_;
    std::optional<Length> width_;
    std::optional<Length> height_;
};

[[nodiscard]] inline Stack stack(std::vector<Element> layers) {
    return Stack(std::move(layers));
}

}  // namespace ui::widget
