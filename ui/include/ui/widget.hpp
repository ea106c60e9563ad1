#pragma once
// The widget interface: eleven operations the toolkit calls on the GUI thread.

#include <optional>

#include <ui/event.hpp>
#include <ui/layout.hpp>
#include <ui/length.hpp>
#include <ui/mouse.hpp>
#include <ui/operation.hpp>
#include <ui/renderer.hpp>
#include <ui/shell.hpp>
#include <ui/theme.hpp>
#include <ui/tree.hpp>

namespace ui {

namespace overlay {
class Element;
}

class Widget {
  public:
    virtual ~Widget() = default;
    Widget() = default;
    Widget(const Widget&) = delete;
    Widget& operator=(const Widget&) = delete;

  protected:
    // Records are built by value and moved into their element.
    Widget(Widget&&) = default;
    Widget& operator=(Widget&&) = default;

  public:
    // An empty widget takes no space and no spacing in rows and columns.
    [[nodiscard]] virtual bool is_empty() const { return false; }
    [[nodiscard]] virtual Sizing size() const = 0;
    // The identity of the state type; a change of tag at a place replaces the state.
    [[nodiscard]] virtual Tag tag() const { return Tag::stateless(); }
    [[nodiscard]] virtual State state() const { return {}; }
    // Reconciles the node's children with this widget's children (default: none).
    virtual void diff(Tree& tree) { tree.children.clear(); }

    virtual layout::Node layout(Tree& tree, const Renderer& renderer, const Limits& limits) = 0;
    virtual void draw(const Tree& tree, Renderer& renderer, const Theme& theme, const Style& style,
                      Layout layout, Cursor cursor, const Rectangle& viewport) const = 0;
    virtual void operate(Tree& tree, Layout layout, const Renderer& renderer,
                         operation::Operation& operation) {
        (void)tree, (void)layout, (void)renderer, (void)operation;
    }
    virtual void update(Tree& tree, const Event& event, Layout layout, Cursor cursor,
                        const Renderer& renderer, Shell& shell, const Rectangle& viewport) {
        (void)tree, (void)event, (void)layout, (void)cursor, (void)renderer, (void)shell,
            (void)viewport;
    }
    [[nodiscard]] virtual mouse::Interaction mouse_interaction(const Tree& tree, Layout layout,
                                                               Cursor cursor,
                                                               const Rectangle& viewport,
                                                               const Renderer& renderer) const {
        (void)tree, (void)layout, (void)cursor, (void)viewport, (void)renderer;
        return mouse::Interaction::None;
    }
    // An overlay drawn above everything else while it exists. `translation` is what scrolling
    // parents moved this widget by; `area` is the window area overlays may use.
    virtual std::optional<overlay::Element> overlay(Tree& tree, Layout layout,
                                                    const Renderer& renderer,
                                                    const Rectangle& viewport, Vector translation,
                                                    Size area);
};

}  // namespace ui
