#pragma once
// The base of widgets around one child. Unless a wrapper says otherwise it is its child: the
// child's state is the node's only child, its layout the only child node, at the wrapper's
// origin and of the child's size. A wrapper overrides only what it changes and calls the base
// for the rest (a mouse area lets the child see an event first, then publishes its own).

#include <optional>

#include <ui/element.hpp>
#include <ui/widget.hpp>

namespace ui::widget {

class Wrapper : public Widget {
  public:
    [[nodiscard]] Sizing size() const override { return content_.widget().size(); }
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

  protected:
    explicit Wrapper(Element content) : content_(std::move(content)) {}
    Wrapper(Wrapper&&) = default;
    Wrapper& operator=(Wrapper&&) = default;

    [[nodiscard]] Widget& content() { return content_.widget(); }
    [[nodiscard]] const Widget& content() const { return content_.widget(); }
    // The child's node, for overrides that call the child themselves.
    [[nodiscard]] static Tree& content_tree(Tree& tree) { return tree.children[0]; }
    [[nodiscard]] static const Tree& content_tree(const Tree& tree) { return tree.children[0]; }

  private:
    Element content_;
};

}  // namespace ui::widget
