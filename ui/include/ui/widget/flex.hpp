/*
 * Declares a widget that places its children along one axis, with optional wrapping, plus free
 * functions for widgets that hold children side by side. A Flex is built by chaining setters on a
 * temporary; each stores one value and passes the same object on. The finished widget then works
 * through its overrides, which take the widget's Tree and, once it is laid out, its Layout. The
 * free functions take children, trees and layout as arguments and need no Flex.
 */
#pragma once
// Rows, columns and the wrapping row. Empty children take no room and no spacing.

#include <vector>

#include <ui/element.hpp>
#include <ui/widget.hpp>

namespace ui::widget {

// The axis is fixed by the constructor and has no setter; everything else starts from a default
// and can be changed while building.
class Flex final : public Widget {
  public:
    Flex(Axis axis, std::vector<Element> children) : axis_(axis), children_(std::move(children)) {}
    // Declaring the move constructor removes the implicit copy operations and move assignment, so
    // a Flex can be moved into place but neither copied nor assigned.
    Flex(Flex&&) = default;

    // The && qualifier limits the setters to temporaries; a named Flex needs std::move first. The
    // returned reference points at that same object, so use or move from it before the full
    // expression ends.
    Flex&& spacing(float s) && {
        return set([&] { spacing_ = s; });
    }
    Flex&& padding(Padding p) && {
        return set([&] { padding_ = p; });
    }
    // Replaces the whole padding, as the other overload does, so the last call of either one wins.
    Flex&& padding(float p) && {
        return set([&] { padding_ = Padding::all(p); });
    }
    Flex&& width(Length l) && {
        return set([&] { width_ = l; });
    }
    Flex&& height(Length l) && {
        return set([&] { height_ = l; });
    }
    // Alignment of the children across the axis.
    Flex&& align_items(Alignment a) && {
        return set([&] { align_ = a; });
    }
    // The lambda captures e by reference and moves from it, which works because set() runs it
    // before push returns.
    Flex&& push(Element e) && {
        return set([&] { children_.push_back(std::move(e)); });
    }
    // Appends to a row or column held in a variable while it is built up.
    Flex& push(Element e) & {
        // Returns an lvalue reference, so the variable stays intact after the call; handing the
        // finished Flex on by value takes a std::move.
        children_.push_back(std::move(e));
        return *this;
    }
    // Lays children out in lines that wrap at the offered width (rows only).
    Flex&& wrap() && {
        // Wrapping can only be switched on here, there is no call that undoes it. line_spacing()
        // stores its value without switching wrapping on.
        return set([&] { wrap_ = true; });
    }
    Flex&& line_spacing(float s) && {
        return set([&] { line_spacing_ = s; });
    }

    [[nodiscard]] Sizing size() const override;
    // Flex overrides neither tag() nor state(), so its children are all it hands to the tree here.
    void diff(Tree& tree) override { tree.diff_children(children_); }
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
    // Runs f at once, so setter lambdas may capture their parameters by reference. std::move is
    // only a cast here: no new Flex is made, however long the chain.
    template <class F>
    Flex&& set(F&& f) {
        f();
        return std::move(*this);
    }
    layout::Node layout_wrapped(Tree& tree, const Renderer& renderer, const Limits& limits);

    Axis axis_;
    std::vector<Element> children_;
    float spacing_ = 0.0f;
    float line_spacing_ = 0.0f;
    Padding padding_;
    // Empty until the setter is called, which keeps "not given" apart from every explicit Length,
    // shrink included.
    std::optional<Length> width_;
    std::optional<Length> height_;
    Alignment align_ = Alignment::Start;
    bool wrap_ = false;
};

// The default argument allows starting from an empty row() and adding children with push().
[[nodiscard]] inline Flex row(std::vector<Element> children = {}) {
    return Flex(Axis::Horizontal, std::move(children));
}
[[nodiscard]] inline Flex column(std::vector<Element> children = {}) {
    return Flex(Axis::Vertical, std::move(children));
}

// Shared by the widgets that hold children side by side: events, cursor and overlays of
// each child at its layout.
void update_children(std::span<Element> children, std::span<Tree> trees, const Event& event,
                     Layout layout, Cursor cursor, const Renderer& renderer, Shell& shell,
                     const Rectangle& viewport);
// Children and trees are const here, unlike in the two functions around it: asking for the cursor
// shape must leave widgets and their state unchanged.
[[nodiscard]] mouse::Interaction children_interaction(std::span<const Element> children,
                                                      std::span<const Tree> trees, Layout layout,
                                                      Cursor cursor, const Rectangle& viewport,
                                                      const Renderer& renderer);
[[nodiscard]] std::optional<overlay::Element> children_overlay(std::span<Element> children,
                                                               std::span<Tree> trees, Layout layout,
                                                               const Renderer& renderer,
                                                               const Rectangle& viewport,
                                                               Vector translation, Size area);

}  // namespace ui::widget
