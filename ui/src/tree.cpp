/*
 * Keeps a lasting tree of widget state in step with elements that are replaced from view to view.
 * A node whose tag matches the new widget keeps its state and lets that widget update the
 * children; otherwise the node is built anew. Children are matched by position alone.
 */
#include <fmt/format.h>

#include <quorvane/stop.hpp>
#include <ui/element.hpp>
#include <ui/overlay.hpp>
#include <ui/tree.hpp>

namespace ui {

void State::check(const Tag& wanted) const {
    // Null is tested first because the second check reads the tag through the pointer.
    if (value_ == nullptr) {
        quorvane::stop_on_broken_invariant(
            "a widget's tree node holds the state its tag names (node has none)");
    }
    if (!(value_->tag() == wanted)) {
        const std::string text =
            fmt::format("a widget's tree node holds the state its tag names (holds {}, asked {})",
                        value_->tag().name(), wanted.name());
        quorvane::stop_on_broken_invariant(text.c_str());
    }
}

Tree Tree::make(Widget& widget) {
    Tree tree;
    tree.tag = widget.tag();
    tree.state = widget.state();
    // Tag and state are in place before this call, so the widget meets a node that is already its
    // own.
    widget.diff(tree);
    return tree;
}

Tree Tree::make(Element& element) {
    return make(element.widget());
}

void Tree::diff(Widget& widget) {
    if (tag == widget.tag()) {
        widget.diff(*this);
    } else {
        *this = make(widget);
    }
}

void Tree::diff(Element& element) {
    diff(element.widget());
}

void Tree::diff_children(std::span<Element> elements) {
    // When A is removed from A, B, C, it is the last node that goes: B is then diffed against A's
    // node and C against B's.
    if (children.size() > elements.size()) {
        children.resize(elements.size());
    }
    for (std::size_t i = 0; i < children.size(); ++i) {
        children[i].diff(elements[i]);
    }
    for (std::size_t i = children.size(); i < elements.size(); ++i) {
        children.push_back(make(elements[i]));
    }
}

void Tree::diff_children(std::span<Element* const> elements) {
    if (children.size() > elements.size()) {
        children.resize(elements.size());
    }
    for (std::size_t i = 0; i < children.size(); ++i) {
        children[i].diff(*elements[i]);
    }
    for (std::size_t i = children.size(); i < elements.size(); ++i) {
        children.push_back(make(*elements[i]));
    }
}

std::optional<overlay::Element> Widget::overlay(Tree& tree, Layout layout, const Renderer& renderer,
                                                const Rectangle& viewport, Vector translation,
                                                Size area) {
    (void)tree, (void)layout, (void)renderer, (void)viewport, (void)translation, (void)area;
    return std::nullopt;
}

}  // namespace ui
