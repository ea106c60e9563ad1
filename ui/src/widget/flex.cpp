/*
 * Arranges children along one axis, or in lines that wrap, and passes drawing, events, operations
 * and overlays on to them. A child, its tree node and its layout node are found under the same
 * index throughout, so the three lists must keep the same order and length. The free functions do
 * this passing on for spans of elements and trees, and Flex uses them for its own children.
 */
#include <ui/overlay.hpp>
#include <ui/widget/flex.hpp>

namespace ui::widget {

void update_children(std::span<Element> children, std::span<Tree> trees, const Event& event,
                     Layout layout, Cursor cursor, const Renderer& renderer, Shell& shell,
                     const Rectangle& viewport) {
    // Each child gets the event, even after an earlier one captured it, so a widget that minds
    // must ask the shell itself.
    for (std::size_t i = 0; i < children.size(); ++i) {
        children[i].widget().update(trees[i], event, layout.child(i), cursor, renderer, shell,
                                    viewport);
    }
}

mouse::Interaction children_interaction(std::span<const Element> children,
                                        std::span<const Tree> trees, Layout layout, Cursor cursor,
                                        const Rectangle& viewport, const Renderer& renderer) {
    // Runs from the last child back because Flex draws in index order, which puts later children
    // on top. The first answer other than None wins.
    for (std::size_t i = children.size(); i-- > 0;) {
        const auto m = children[i].widget().mouse_interaction(trees[i], layout.child(i), cursor,
                                                              viewport, renderer);
        if (m != mouse::Interaction::None) {
            return m;
        }
    }
    return mouse::Interaction::None;
}

std::optional<overlay::Element> children_overlay(std::span<Element> children, std::span<Tree> trees,
                                                 Layout layout, const Renderer& renderer,
                                                 const Rectangle& viewport, Vector translation,
                                                 Size area) {
    std::vector<overlay::Element> found;
    for (std::size_t i = 0; i < children.size(); ++i) {
        if (auto o = children[i].widget().overlay(trees[i], layout.child(i), renderer, viewport,
                                                  translation, area)) {
            found.push_back(std::move(*o));
        }
    }
    // No overlay must come back as nullopt and not as an empty group, which the interface would
    // count as an open layer.
    if (found.empty()) {
        return std::nullopt;
    }
    return overlay::group(std::move(found));
}

// Without a set width or height, the length is built up by enclosing that of each child in turn,
// along the axis and across it alike.
Sizing Flex::size() const {
    Length w = Length::shrink();
    Length h = Length::shrink();
    for (const auto& c : children_) {
        const Sizing s = c.widget().size();
        w = w.enclose(s.width);
        h = h.enclose(s.height);
    }
    return {width_.value_or(w), height_.value_or(h)};
}

layout::Node Flex::layout(Tree& tree, const Renderer& renderer, const Limits& limits) {
    // Wrapping works for horizontal layouts only; a vertical one ignores wrap_.
    if (wrap_ && axis_ == Axis::Horizontal) {
        return layout_wrapped(tree, renderer, limits);
    }
    const Sizing s = size();
    layout::FlexSettings f{axis_, s.width, s.height, padding_, spacing_, align_};
    return layout::flex(renderer, limits, f, children_, tree.children);
}

// Places children from left to right and starts a new line when the next one would pass the inner
// width. With a width of 100, a spacing of 10 and three children 45 wide, the first ends at 45,
// the second runs from 55 to 100 and still fits, and the third would end at 155, so it opens a
// second line.
layout::Node Flex::layout_wrapped(Tree& tree, const Renderer& renderer, const Limits& limits) {
    const Sizing s = size();
    const Limits outer = limits.width(s.width).height(s.height);
    const Limits inner = outer.shrink(Size{padding_.horizontal(), padding_.vertical()}).loose();
    const float max_width = inner.max().width;
    std::vector<layout::Node> nodes(children_.size());
    float x = 0.0f;
    float y = 0.0f;
    float line_height = 0.0f;
    float widest = 0.0f;
    std::size_t line_start = 0;
    bool line_empty = true;
    // Aligns a line's children once the line is complete, since its height is not known before. It
    // reads line_start and line_height, so it must run before they are set for the next line.
    const auto finish_line = [&](std::size_t end) {
        for (std::size_t j = line_start; j < end; ++j) {
            if (!children_[j].widget().is_empty()) {
                nodes[j].translate(
                    {0.0f, align_offset(align_, line_height, nodes[j].size().height)});
            }
        }
    };
    for (std::size_t i = 0; i < children_.size(); ++i) {
        Widget& w = children_[i].widget();
        const Limits child(Size{}, Size{max_width, inner.max().height}, {true, true});
        nodes[i] = w.layout(tree.children[i], renderer, child);
        // An empty child keeps its node so that the indexes still match, but it takes no room and
        // no spacing.
        if (w.is_empty()) {
            nodes[i].move_to({padding_.left, padding_.top});
            continue;
        }
        const float width = nodes[i].size().width;
        // line_empty holds only until the first child with content is placed. That child gets no
        // spacing and can't wrap, so no blank line comes before it.
        const float start = line_empty ? 0.0f : x + spacing_;
        if (!line_empty && start + width > max_width) {
            finish_line(i);
            y += line_height + line_spacing_;
            line_height = 0.0f;
            line_start = i;
            nodes[i].move_to({padding_.left, padding_.top + y});
            x = width;
        } else {
            nodes[i].move_to({padding_.left + start, padding_.top + y});
            x = start + width;
        }
        line_empty = false;
        widest = std::max(widest, x);
        line_height = std::max(line_height, nodes[i].size().height);
    }
    // The last line has no following child to set off its alignment, so it is finished here.
    finish_line(children_.size());
    // x and y were counted without the padding, so it is added back. With no children the size
    // asked for is the padding alone.
    const Size intrinsic{widest + padding_.horizontal(), y + line_height + padding_.vertical()};
    return layout::Node(outer.resolve(s.width, s.height, intrinsic), std::move(nodes));
}

void Flex::draw(const Tree& tree, Renderer& renderer, const Theme& theme, const Style& style,
                Layout layout, Cursor cursor, const Rectangle& viewport) const {
    for (std::size_t i = 0; i < children_.size(); ++i) {
        const Widget& w = children_[i].widget();
        const Layout child = layout.child(i);
        // Children wholly outside the viewport are not drawn, but they still get events and
        // operations.
        if (w.is_empty() || !child.bounds().intersects(viewport)) {
            continue;
        }
        w.draw(tree.children[i], renderer, theme, style, child, cursor, viewport);
    }
}

void Flex::operate(Tree& tree, Layout layout, const Renderer& renderer,
                   operation::Operation& operation) {
    operation.container(nullptr, layout.bounds());
    // The children get the operation that traverse hands in, not the one passed to this method.
    operation.traverse([&](operation::Operation& op) {
        for (std::size_t i = 0; i < children_.size(); ++i) {
            children_[i].widget().operate(tree.children[i], layout.child(i), renderer, op);
        }
    });
}

void Flex::update(Tree& tree, const Event& event, Layout layout, Cursor cursor,
                  const Renderer& renderer, Shell& shell, const Rectangle& viewport) {
    update_children(children_, tree.children, event, layout, cursor, renderer, shell, viewport);
}

mouse::Interaction Flex::mouse_interaction(const Tree& tree, Layout layout, Cursor cursor,
                                           const Rectangle& viewport,
                                           const Renderer& renderer) const {
    return children_interaction(children_, tree.children, layout, cursor, viewport, renderer);
}

std::optional<overlay::Element> Flex::overlay(Tree& tree, Layout layout, const Renderer& renderer,
                                              const Rectangle& viewport, Vector translation,
                                              Size area) {
    return children_overlay(children_, tree.children, layout, renderer, viewport, translation,
                            area);
}

}  // namespace ui::widget
