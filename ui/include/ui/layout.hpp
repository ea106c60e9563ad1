#pragma once
// Layout results: a tree of nodes with bounds relative to their parent, and the `Layout`
// view that gives absolute bounds while walking it.

#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include <ui/geometry.hpp>
#include <ui/length.hpp>

namespace ui {

class Element;
class Renderer;
struct Tree;

namespace layout {

// Children never change once laid out, so a copy shares them: a view that keeps its layout
// (a lazy view, a popover's content) hands it on without copying the subtree.
class Node {
  public:
    Node() = default;
    explicit Node(Size size) : bounds_{0.0f, 0.0f, size.width, size.height} {}
    Node(Size size, std::vector<Node> children);

    [[nodiscard]] Size size() const { return bounds_.size(); }
    [[nodiscard]] const Rectangle& bounds() const { return bounds_; }
    [[nodiscard]] std::span<const Node> children() const {
        return children_ ? std::span<const Node>(*children_) : std::span<const Node>();
    }

    Node& move_to(Point position) {
        bounds_.x = position.x;
        bounds_.y = position.y;
        return *this;
    }
    Node& translate(Vector by) {
        bounds_.x += by.x;
        bounds_.y += by.y;
        return *this;
    }
    // Places the node inside `space` (a size at the node's current origin) by alignments.
    Node& align(Alignment horizontal, Alignment vertical, Size space);
    [[nodiscard]] Node moved_to(Point position) && { return std::move(move_to(position)); }

  private:
    Rectangle bounds_;
    std::shared_ptr<const std::vector<Node>> children_;
};

// The size of a widget without children: its lengths resolved against the limits.
[[nodiscard]] Node atomic(const Limits& limits, Length width, Length height);

// A widget of one child inside padding: the child is laid out against the limits less the
// padding and placed at the padding's top left; the result is sized by the lengths.
[[nodiscard]] Node padded(const Limits& limits, Length width, Length height, const Padding& padding,
                          const std::function<Node(const Limits&)>& child);

// As `padded`, then the child is aligned within the padded space.
[[nodiscard]] Node positioned(const Limits& limits, Length width, Length height,
                              const Padding& padding, Alignment horizontal, Alignment vertical,
                              const std::function<Node(const Limits&)>& child);

// Rows and columns: children placed along `axis` with spacing; children that fill share the
// space left by the others in proportion to their fill factor; across the axis each child is
// aligned by `align`.
struct FlexSettings {
    Axis axis = Axis::Horizontal;
    Length width = Length::shrink();
    Length height = Length::shrink();
    Padding padding;
    float spacing = 0.0f;
    Alignment align = Alignment::Start;
};
[[nodiscard]] Node flex(const Renderer& renderer, const Limits& limits, const FlexSettings& flex,
                        std::span<Element> items, std::span<Tree> trees);

}  // namespace layout

// A laid-out node with its absolute position, as widgets receive it.
class Layout {
  public:
    explicit Layout(const layout::Node& node, Vector offset = {}) : node_(&node), offset_(offset) {}

    [[nodiscard]] Rectangle bounds() const { return node_->bounds() + offset_; }
    [[nodiscard]] Point position() const { return bounds().position(); }
    [[nodiscard]] std::size_t child_count() const { return node_->children().size(); }
    // The i-th child; a missing child stops the process. Inline: every walk of the tree asks
    // for each node's children this way.
    [[nodiscard]] Layout child(std::size_t index) const {
        const auto children = node_->children();
        if (index >= children.size()) [[unlikely]] {
            missing_child();
        }
        return Layout(children[index], offset_ + Vector{node_->bounds().x, node_->bounds().y});
    }
    [[nodiscard]] const layout::Node& node() const { return *node_; }

  private:
    [[noreturn]] static void missing_child();

    const layout::Node* node_;
    Vector offset_;
};

}  // namespace ui
