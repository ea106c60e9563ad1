/*
 * Forwards each widget call to a single content element, which gets the wrapper's limits and
 * decides its size. Layout puts the content's node in as the only child, and the later calls reach
 * it as child 0, paired with the content's own part of the state tree. A layout that replaces this
 * one must therefore keep the content as its first child.
 */
#include <span>

#include <ui/overlay.hpp>
#include <ui/widget/wrapper.hpp>

namespace ui::widget {

void Wrapper::diff(Tree& tree) {
    // The single element is viewed as a list of one, so the general child diff works on it in
    // place.
    tree.diff_children(std::span<Element>(&content_, 1));
}

layout::Node Wrapper::layout(Tree& tree, const Renderer& renderer, const Limits& limits) {
    layout::Node child = content().layout(content_tree(tree), renderer, limits);
    // The size is read before the node is moved, since the order in which arguments are evaluated
    // would not guarantee it within the call below.
    const Size size = child.size();
    return layout::Node(size, {std::move(child)});
}

void Wrapper::draw(const Tree& tree, Renderer& renderer, const Theme& theme, const Style& style,
                   Layout layout, Cursor cursor, const Rectangle& viewport) const {
    content().draw(content_tree(tree), renderer, theme, style, layout.child(0), cursor, viewport);
}

void Wrapper::operate(Tree& tree, Layout layout, const Renderer& renderer,
                      operation::Operation& operation) {
    content().operate(content_tree(tree), layout.child(0), renderer, operation);
}

void Wrapper::update(Tree& tree, const Event& event, Layout layout, Cursor cursor,
                     const Renderer& renderer, Shell& shell, const Rectangle& viewport) {
    // The content gets the same shell, so its messages, captures and redraw requests count as the
    // wrapper's own.
    content().update(content_tree(tree), event, layout.child(0), cursor, renderer, shell, viewport);
}

mouse::Interaction Wrapper::mouse_interaction(const Tree& tree, Layout layout, Cursor cursor,
                                              const Rectangle& viewport,
                                              const Renderer& renderer) const {
    return content().mouse_interaction(content_tree(tree), layout.child(0), cursor, viewport,
                                       renderer);
}

std::optional<overlay::Element> Wrapper::overlay(Tree& tree, Layout layout,
                                                 const Renderer& renderer,
                                                 const Rectangle& viewport, Vector translation,
                                                 Size area) {
    return content().overlay(content_tree(tree), layout.child(0), renderer, viewport, translation,
                             area);
}

}  // namespace ui::widget
