/*
 * Computes widget positions and sizes as a tree of nodes. Limits travel down to the children,
 * sizes come back up, and the parent then places each child relative to its own corner. The padded
 * helpers do this for one child. Rows and columns share one routine that measures in passes:
 * children of natural size first, then those sharing the remaining length, then those stretching
 * across, and finally the placing.
 */
#include <numeric>

#include <quorvane/stop.hpp>
#include <ui/element.hpp>
#include <ui/layout.hpp>

namespace ui {

void Layout::missing_child() {
    quorvane::stop_on_broken_invariant(
        "a widget's layout has the children its layout operation made");
}

namespace layout {

// A new node sits at the origin until its parent moves it. Children are held behind a shared
// read-only pointer, which stays null for a leaf.
Node::Node(Size size, std::vector<Node> children)
    : bounds_{0.0f, 0.0f, size.width, size.height},
      children_(children.empty() ? nullptr
                                 : std::make_shared<const std::vector<Node>>(std::move(children))) {
}

// Adds to the present position, so move_to() has to come first.
Node& Node::align(Alignment horizontal, Alignment vertical, Size space) {
    bounds_.x += align_offset(horizontal, space.width, bounds_.width);
    bounds_.y += align_offset(vertical, space.height, bounds_.height);
    return *this;
}

Node atomic(const Limits& limits, Length width, Length height) {
    // With an intrinsic size of zero, a shrinking axis ends at its minimum and a filling one at
    // its maximum, unless it is compressed or unbounded.
    return Node(limits.width(width).height(height).resolve(width, height, Size{}));
}

Node padded(const Limits& limits, Length width, Length height, const Padding& padding,
            const std::function<Node(const Limits&)>& child) {
    return positioned(limits, width, height, padding, Alignment::Start, Alignment::Start, child);
}

Node positioned(const Limits& limits, Length width, Length height, const Padding& padding,
                Alignment horizontal, Alignment vertical,
                const std::function<Node(const Limits&)>& child) {
    // The child must be measured before the parent, whose size may depend on it. With 100
    // available, a shrinking width, padding of 10 on each side and a child 30 wide, the child is
    // offered 80, the parent becomes 50 and space is 30.
    const Limits outer = limits.width(width).height(height);
    const Limits inner = outer.shrink(Size{padding.horizontal(), padding.vertical()});
    Node content = child(inner);
    // The child may leave less room than the padding asked for; the fitted padding is used from
    // here on so that size and position agree.
    const Padding fitted = padding.fit(content.size(), outer.max());
    const Size size = outer.resolve(
        width, height, content.size().expand(Size{fitted.horizontal(), fitted.vertical()}));
    const Size space{size.width - fitted.horizontal(), size.height - fitted.vertical()};
    content.move_to(Point{fitted.left, fitted.top}).align(horizontal, vertical, space);
    return Node(size, {std::move(content)});
}

namespace {
// These helpers translate between width and height and the main and cross axes, so flex() is
// written once for rows and columns. make_size() puts back together what main_of() and cross_of()
// take apart.
float main_of(Axis axis, Size s) {
    return axis == Axis::Horizontal ? s.width : s.height;
}
float cross_of(Axis axis, Size s) {
    return axis == Axis::Horizontal ? s.height : s.width;
}
Size make_size(Axis axis, float main, float cross) {
    return axis == Axis::Horizontal ? Size{main, cross} : Size{cross, main};
}
Length main_length(Axis axis, const Sizing& s) {
    return axis == Axis::Horizontal ? s.width : s.height;
}
Length cross_length(Axis axis, const Sizing& s) {
    return axis == Axis::Horizontal ? s.height : s.width;
}
}  // namespace

Node flex(const Renderer& renderer, const Limits& limits, const FlexSettings& flex,
          std::span<Element> items, std::span<Tree> trees) {
    // items[i] and trees[i] are paired by index throughout.
    if (items.size() != trees.size()) {
        quorvane::stop_on_broken_invariant("a row or column has one tree node per child");
    }
    const Axis axis = flex.axis;
    const Limits outer = limits.width(flex.width).height(flex.height);
    const Limits inner = outer.shrink(Size{flex.padding.horizontal(), flex.padding.vertical()});
    const bool main_compressed =
        axis == Axis::Horizontal ? inner.compression().width : inner.compression().height;
    const bool cross_compressed =
        axis == Axis::Horizontal ? inner.compression().height : inner.compression().width;
    const float max_main = main_of(axis, inner.max());
    const float max_cross = cross_of(axis, inner.max());
    // Sharing leftover length makes sense only when that length is finite and not shrink-wrapped.
    // Otherwise fill children are measured in the first pass like the rest.
    const bool main_bounded = !main_compressed && !std::isinf(max_main);
    // When this is false, children are measured compressed across the axis, so one that fills
    // cannot claim the full height of a row that should only wrap its content.
    const bool cross_fills_container =
        !cross_compressed && !std::isinf(max_cross) &&
        (axis == Axis::Horizontal ? flex.height : flex.width).is_fill();

    std::size_t visible = 0;
    for (const auto& item : items) {
        // Empty widgets take no spacing: three items with one empty give one gap, not two.
        visible += item.widget().is_empty() ? 0u : 1u;
    }
    const float total_spacing = visible > 1 ? flex.spacing * static_cast<float>(visible - 1) : 0.0f;

    std::vector<Node> nodes(items.size());
    float used = 0.0f;
    float cross = 0.0f;
    std::uint32_t fill_sum = 0;

    // Children that do not fill along the axis take what they need first.
    for (std::size_t i = 0; i < items.size(); ++i) {
        Widget& w = items[i].widget();
        const Sizing s = w.size();
        const std::uint16_t factor = main_length(axis, s).fill_factor();
        if (factor != 0 && main_bounded) {
            fill_sum += factor;
            continue;
        }
        // Spacing is set aside before the children are measured, and each child sees only what
        // earlier ones left. The floor at zero covers content that already overflows.
        const float room = std::max(0.0f, max_main - used - total_spacing);
        const Limits child_limits(Size{}, make_size(axis, room, max_cross),
                                  axis == Axis::Horizontal
                                      ? Limits::Compression{true, !cross_fills_container}
                                      : Limits::Compression{!cross_fills_container, true});
        nodes[i] = w.layout(trees[i], renderer, child_limits);
        used += main_of(axis, nodes[i].size());
        cross = std::max(cross, cross_of(axis, nodes[i].size()));
    }

    // Fill children share what is left by their fill factors.
    if (fill_sum > 0) {
        const float remaining = std::max(0.0f, max_main - used - total_spacing);
        float given = 0.0f;
        std::uint32_t seen = 0;
        for (std::size_t i = 0; i < items.size(); ++i) {
            Widget& w = items[i].widget();
            const std::uint16_t factor = main_length(axis, w.size()).fill_factor();
            if (factor == 0) {
                continue;
            }
            // Shares are differences of running totals. With 100 remaining and factors 1 and 3,
            // upto is 25 and then 100, so the shares are 25 and 75.
            seen += factor;
            // The last share takes the rounding rest, so shares add up exactly.
            const float upto = remaining * static_cast<float>(seen) / static_cast<float>(fill_sum);
            const float share = upto - given;
            given = upto;
            // The minimum is zero, but without compression along the axis a fill length resolves
            // to its whole share.
            const Limits child_limits(
                make_size(axis, 0.0f, 0.0f), make_size(axis, share, max_cross),
                axis == Axis::Horizontal ? Limits::Compression{false, !cross_fills_container}
                                         : Limits::Compression{!cross_fills_container, false});
            nodes[i] = w.layout(trees[i], renderer, child_limits);
            used += main_of(axis, nodes[i].size());
            cross = std::max(cross, cross_of(axis, nodes[i].size()));
        }
    }

    // Built from the measured sizes, so a shrinking container wraps its content; resolve() may
    // still choose a different size.
    const Size intrinsic = make_size(axis, used + total_spacing, cross)
                               .expand(Size{flex.padding.horizontal(), flex.padding.vertical()});
    const Size size = outer.resolve(flex.width, flex.height, intrinsic);
    const float content_cross =
        cross_of(axis, size) -
        (axis == Axis::Horizontal ? flex.padding.vertical() : flex.padding.horizontal());

    // Children that fill across the axis get the row's final cross size.
    for (std::size_t i = 0; i < items.size(); ++i) {
        Widget& w = items[i].widget();
        const Sizing s = w.size();
        // Skips a second layout when the child already has the right cross size. In a shrinking
        // row with a fixed child 20 high and a filling one measured at 12, only the latter is laid
        // out again, at 20.
        if (!cross_length(axis, s).is_fill() || cross_of(axis, nodes[i].size()) == content_cross) {
            continue;
        }
        const float main = main_of(axis, nodes[i].size());
        // Equal minimum and maximum pin both axes, so the main size found earlier, and with it the
        // sum in used, still holds.
        nodes[i] = w.layout(
            trees[i], renderer,
            Limits(make_size(axis, main, content_cross), make_size(axis, main, content_cross)));
    }

    float cursor = axis == Axis::Horizontal ? flex.padding.left : flex.padding.top;
    bool first = true;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i].widget().is_empty()) {
            // An empty child keeps its node at the origin, so nodes stay in step with items by
            // index, but it moves neither the cursor nor the spacing.
            nodes[i].move_to(Point{});
            continue;
        }
        // Spacing goes before each visible child but the first, which matches total_spacing.
        if (!first) {
            cursor += flex.spacing;
        }
        first = false;
        const float offset =
            align_offset(flex.align, content_cross, cross_of(axis, nodes[i].size()));
        if (axis == Axis::Horizontal) {
            nodes[i].move_to(Point{cursor, flex.padding.top + offset});
        } else {
            nodes[i].move_to(Point{flex.padding.left + offset, cursor});
        }
        cursor += main_of(axis, nodes[i].size());
    }
    return Node(size, std::move(nodes));
}

}  // namespace layout
}  // namespace ui
