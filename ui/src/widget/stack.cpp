/*
 * Piles widgets on top of one another in one box. The first layer sets the size, and the later
 * ones are laid out within it. Painting runs from the first layer up, while events run from the
 * last layer down, with the cursor levitated below a layer that has claimed it. Layer i goes with
 * tree child i and layout child i, so these must stay in the same order.
 */
#include <ui/overlay.hpp>
#include <ui/widget/flex.hpp>
#include <ui/widget/stack.hpp>

namespace ui::widget {

Sizing Stack::size() const {
    Length w = Length::shrink();
    Length h = Length::shrink();
    if (!layers_.empty()) {
        // Only the first layer's sizing counts, and only on an axis where no explicit width or
        // height was set.
        const Sizing s = layers_.front().widget().size();
        w = w.enclose(s.width);
        h = h.enclose(s.height);
    }
    return {width_.value_or(w), height_.value_or(h)};
}

layout::Node Stack::layout(Tree& tree, const Renderer& renderer, const Limits& limits) {
    const Sizing s = size();
    const Limits l = limits.width(s.width).height(s.height);
    if (layers_.empty()) {
        return layout::Node(l.resolve(s.width, s.height, Size{}));
    }
    std::vector<layout::Node> nodes;
    nodes.reserve(layers_.size());
    // The first layer has to be laid out before the others, because its size goes into resolving
    // the size of the stack.
    nodes.push_back(layers_[0].widget().layout(tree.children[0], renderer, l));
    const Size size = l.resolve(s.width, s.height, nodes[0].size());
    // Later layers may be as small as they like but get no more room than the stack: if it
    // resolves to 200 by 100, that is their maximum.
    const Limits rest(Size{}, size);
    for (std::size_t i = 1; i < layers_.size(); ++i) {
        nodes.push_back(layers_[i].widget().layout(tree.children[i], renderer, rest));
    }
    return layout::Node(size, std::move(nodes));
}

void Stack::draw(const Tree& tree, Renderer& renderer, const Theme& theme, const Style& style,
                 Layout layout, Cursor cursor, const Rectangle& viewport) const {
    // A layer sees the pointer levitating when one above it has a cursor opinion there.
    std::vector<Cursor> cursors(layers_.size(), cursor);
    Cursor below = cursor;
    for (std::size_t i = layers_.size(); i-- > 0;) {
        // The cursor is stored before the layer's own answer is asked for, so a layer does not
        // levitate it for itself. If only layer 2 of 0 to 2 answers, it keeps the plain cursor and
        // layers 1 and 0 get the levitated one.
        cursors[i] = below;
        if (layers_[i].widget().mouse_interaction(tree.children[i], layout.child(i), below,
                                                  viewport, renderer) != mouse::Interaction::None) {
            below = below.levitate();
        }
    }
    for (std::size_t i = 0; i < layers_.size(); ++i) {
        if (i == 0) {
            layers_[i].widget().draw(tree.children[i], renderer, theme, style, layout.child(i),
                                     cursors[i], viewport);
        } else {
            // Layers above the first are each painted in a renderer layer of their own; the first
            // goes straight into the caller's.
            renderer.with_layer(viewport, [&] {
                layers_[i].widget().draw(tree.children[i], renderer, theme, style, layout.child(i),
                                         cursors[i], viewport);
            });
        }
    }
}

void Stack::operate(Tree& tree, Layout layout, const Renderer& renderer,
                    operation::Operation& operation) {
    operation.traverse([&](operation::Operation& op) {
        for (std::size_t i = 0; i < layers_.size(); ++i) {
            layers_[i].widget().operate(tree.children[i], layout.child(i), renderer, op);
        }
    });
}

void Stack::update(Tree& tree, const Event& event, Layout layout, Cursor cursor,
                   const Renderer& renderer, Shell& shell, const Rectangle& viewport) {
    // Every layer sees each redraw request, captured or not: a busy spinner on top must not
    // stop the animations of the page beneath it.
    const bool redraw = event_as<window::RedrawRequested>(event) != nullptr;
    Cursor c = cursor;
    for (std::size_t i = layers_.size(); i-- > 0;) {
        layers_[i].widget().update(tree.children[i], event, layout.child(i), c, renderer, shell,
                                   viewport);
        if (shell.is_event_captured() && !redraw) {
            return;
        }
        // Asked after the update, so the layer itself still handled the event with the cursor it
        // was given.
        if (layers_[i].widget().mouse_interaction(tree.children[i], layout.child(i), c, viewport,
                                                  renderer) != mouse::Interaction::None) {
            c = c.levitate();
        }
    }
}

mouse::Interaction Stack::mouse_interaction(const Tree& tree, Layout layout, Cursor cursor,
                                            const Rectangle& viewport,
                                            const Renderer& renderer) const {
    return children_interaction(layers_, tree.children, layout, cursor, viewport, renderer);
}

std::optional<overlay::Element> Stack::overlay(Tree& tree, Layout layout, const Renderer& renderer,
                                               const Rectangle& viewport, Vector translation,
                                               Size area) {
    return children_overlay(layers_, tree.children, layout, renderer, viewport, translation, area);
}

}  // namespace ui::widget
