#pragma once
// The input-absorbing wrapper: pointer events never reach what lies beneath its content.

#include <ui/element.hpp>
#include <ui/widget/wrapper.hpp>

namespace ui::widget {

// Absorbs every pointer event over its content (after the content saw it), and shows the
// arrow there when the content names no cursor.
class Opaque final : public Wrapper {
  public:
    explicit Opaque(Element content) : Wrapper(std::move(content)) {}
    Opaque(Opaque&&) = default;

    void update(Tree& tree, const Event& event, Layout layout, Cursor cursor,
                const Renderer& renderer, Shell& shell, const Rectangle& viewport) override;
    [[nodiscard]] mouse::Interaction mouse_interaction(const Tree& tree, Layout layout,
                                                       Cursor cursor, const Rectangle& viewport,
                                                       const Renderer& renderer) const override;
};

[[nodiscard]] inline Opaque opaque(Element content) {
    return Opaque(std::move(content));
}

}  // namespace ui::widget
