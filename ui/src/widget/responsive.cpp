/*
 * Builds its content to suit the space it gets: layout resolves a size, passes it to view_ and
 * lays out the result. The content is kept along with the size it was built for, and the other
 * methods forward to it, doing nothing until a first layout has built it. Diff therefore only
 * reserves the child node, and layout brings that node into line with the content.
 */
#include <algorithm>
#include <atomic>
#include <vector>

#include <ui/overlay.hpp>
#include <ui/widget/responsive.hpp>

namespace ui::widget {

void Responsive::diff(Tree& tree) {
    // The content is only known at layout; its node is kept meanwhile.
    tree.children.resize(1);
}

layout::Node Responsive::layout(Tree& tree, const Renderer& renderer, const Limits& limits) {
    const Limits l = limits.width(width_).height(height_);
    const Size size = l.resolve(width_, height_, Size{});
    // The view is called again only when the resolved size changes; a repeated layout at the same
    // size reuses the content.
    if (!content_ || !(built_for_ == size)) {
        content_.emplace(view_(size));
        built_for_ = size;
        // Has to come after the new content is in place and before its layout, which works on this
        // node.
        tree.children[0].diff(*content_);
    }
    // A shrinking height takes the content's, laid out within the height offered.
    const bool shrink_height = height_.kind() == Length::Kind::Shrink;
    const Size room = shrink_height ? Size{size.width, l.max().height} : size;
    layout::Node child =
        content_->widget().layout(tree.children[0], renderer, Limits(Size{}, room));
    // With 300 by 500 on offer, a filling width and a shrinking height, content 120 high gives 300
    // by 120. With a filling height the result is 300 by 500 whatever the content takes.
    const Size taken = shrink_height ? Size{size.width, child.size().height} : size;
    return layout::Node(taken, {std::move(child)});
}

void Responsive::draw(const Tree& tree, Renderer& renderer, const Theme& theme, const Style& style,
                      Layout layout, Cursor cursor, const Rectangle& viewport) const {
    if (content_) {
        content_->widget().draw(tree.children[0], renderer, theme, style, layout.child(0), cursor,
                                viewport);
    }
}

void Responsive::operate(Tree& tree, Layout layout, const Renderer& renderer,
                         operation::Operation& operation) {
    if (content_) {
        content_->widget().operate(tree.children[0], layout.child(0), renderer, operation);
    }
}

void Responsive::update(Tree& tree, const Event& event, Layout layout, Cursor cursor,
                        const Renderer& renderer, Shell& shell, const Rectangle& viewport) {
    if (content_) {
        content_->widget().update(tree.children[0], event, layout.child(0), cursor, renderer, shell,
                                  viewport);
    }
}

mouse::Interaction Responsive::mouse_interaction(const Tree& tree, Layout layout, Cursor cursor,
                                                 const Rectangle& viewport,
                                                 const Renderer& renderer) const {
    return content_ ? content_->widget().mouse_interaction(tree.children[0], layout.child(0),
                                                           cursor, viewport, renderer)
                    : mouse::Interaction::None;
}

std::optional<overlay::Element> Responsive::overlay(Tree& tree, Layout layout,
                                                    const Renderer& renderer,
                                                    const Rectangle& viewport, Vector translation,
                                                    Size area) {
    if (!content_) {
        return std::nullopt;
    }
    return content_->widget().overlay(tree.children[0], layout.child(0), renderer, viewport,
                                      translation, area);
}

}  // namespace ui::widget
