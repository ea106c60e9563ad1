#pragma once
// The input-absorbing wrapper: pointer events never reach what lies beneath its content.

#include <optional>

#include <ui/element.hpp>
#include <ui/widget.hpp>

namespace ui::widget {

// Absorbs every pointer event over its content (after the content saw it), and shows the
// arrow there when the content names no cursor.
class Opaque final : public Widget {
  public:
    explicit Opaque(Element content) : content_(std::move(content)) {}
    Opaque(Opaque&&) = default;

    [[nodiscard]] Sizing size() const override { return content_.widget().size(); }
    void diff(Tree& tree) override { tree.diff_children(std::span<Element>(&content_, 1)); }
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
    Element content_;
};

[[nodiscard]] inline Opaque opaque(Element content) {
    return Opaque(std::move(content));
}

}  // namespace ui::widget
