#include <ui/overlay.hpp>
#include <ui/widget/flex.hpp>
#include <ui/widget/mouse_area.hpp>

namespace ui::widget {

namespace {
struct MouseAreaState {
    bool is_hovered = false;
    std::optional<Point> last_position;
};

template <class W>
std::optional<overlay::Element> child_overlay(Element& content, Tree& tree, Layout layout,
                                              const Renderer& renderer, const Rectangle& viewport,
                                              Vector translation, Size area) {
    return content.widget().overlay(tree.children[0], layout.child(0), renderer, viewport,
                                    translation, area);
}
}  // namespace

Tag MouseArea::tag() const {
    return Tag::of<MouseAreaState>();
}
State MouseArea::state() const {
    return State::make(MouseAreaState{});
}

layout::Node MouseArea::layout(Tree& tree, const Renderer& renderer, const Limits& limits) {
    layout::Node child = content_.widget().layout(tree.children[0], renderer, limits);
    const Size size = child.size();
    return layout::Node(size, {std::move(child)});
}

void MouseArea::draw(const Tree& tree, Renderer& renderer, const Theme& theme, const Style& style,
                     Layout layout, Cursor cursor, const Rectangle& viewport) const {
    content_.widget().draw(tree.children[0], renderer, theme, style, layout.child(0), cursor,
                           viewport);
}

void MouseArea::operate(Tree& tree, Layout layout, const Renderer& renderer,
                        operation::Operation& operation) {
    content_.widget().operate(tree.children[0], layout.child(0), renderer, operation);
}

void MouseArea::update(Tree& tree, const Event& event, Layout layout, Cursor cursor,
                       const Renderer& renderer, Shell& shell, const Rectangle& viewport) {
    content_.widget().update(tree.children[0], event, layout.child(0), cursor, renderer, shell,
                             viewport);
    if (shell.is_event_captured()) {
        return;
    }
    auto& st = tree.state.downcast<MouseAreaState>();
    const Rectangle bounds = layout.bounds();
    const bool over = cursor.is_over(bounds);

    if (event_as<mouse::CursorMoved>(event) != nullptr ||
        event_as<mouse::CursorLeft>(event) != nullptr ||
        event_as<mouse::CursorEntered>(event) != nullptr) {
        if (over != st.is_hovered) {
            st.is_hovered = over;
            if (over && on_enter_) {
                shell.publish(on_enter_());
            } else if (!over && on_exit_) {
                shell.publish(on_exit_());
            }
        }
        if (over && on_move_) {
            const Point p = *cursor.position_in(bounds);
            if (!st.last_position || !(*st.last_position == p)) {
                shell.publish(on_move_(p));
            }
            st.last_position = p;
        }
        if (!over) {
            st.last_position.reset();
        }
        return;
    }
    if (!over) {
        return;
    }
    if (const auto* p = event_as<mouse::ButtonPressed>(event)) {
        if (p->button == mouse::Button::left() && on_press_) {
            shell.publish(on_press_());
            shell.capture_event();
        } else if (p->button == mouse::Button::right() && on_right_press_) {
            shell.publish(on_right_press_());
            shell.capture_event();
        }
    } else if (const auto* r = event_as<mouse::ButtonReleased>(event)) {
        if (r->button == mouse::Button::left() && on_release_) {
            shell.publish(on_release_());
            shell.capture_event();
        }
    }
}

mouse::Interaction MouseArea::mouse_interaction(const Tree& tree, Layout layout, Cursor cursor,
                                                const Rectangle& viewport,
                                                const Renderer& renderer) const {
    const auto inner = content_.widget().mouse_interaction(tree.children[0], layout.child(0),
                                                           cursor, viewport, renderer);
    if (inner != mouse::Interaction::None) {
        return inner;
    }
    return (interaction_ && cursor.is_over(layout.bounds())) ? *interaction_
                                                             : mouse::Interaction::None;
}

std::optional<overlay::Element> MouseArea::overlay(Tree& tree, Layout layout,
                                                   const Renderer& renderer,
                                                   const Rectangle& viewport, Vector translation,
                                                   Size area) {
    return child_overlay<MouseArea>(content_, tree, layout, renderer, viewport, translation, area);
}

// --- Opaque ---

layout::Node Opaque::layout(Tree& tree, const Renderer& renderer, const Limits& limits) {
    layout::Node child = content_.widget().layout(tree.children[0], renderer, limits);
    const Size size = child.size();
    return layout::Node(size, {std::move(child)});
}

void Opaque::draw(const Tree& tree, Renderer& renderer, const Theme& theme, const Style& style,
                  Layout layout, Cursor cursor, const Rectangle& viewport) const {
    content_.widget().draw(tree.children[0], renderer, theme, style, layout.child(0), cursor,
                           viewport);
}

void Opaque::operate(Tree& tree, Layout layout, const Renderer& renderer,
                     operation::Operation& operation) {
    content_.widget().operate(tree.children[0], layout.child(0), renderer, operation);
}

void Opaque::update(Tree& tree, const Event& event, Layout layout, Cursor cursor,
                    const Renderer& renderer, Shell& shell, const Rectangle& viewport) {
    content_.widget().update(tree.children[0], event, layout.child(0), cursor, renderer, shell,
                             viewport);
    const bool pointer = event_as<mouse::ButtonPressed>(event) != nullptr ||
                         event_as<mouse::ButtonReleased>(event) != nullptr ||
                         event_as<mouse::WheelScrolled>(event) != nullptr;
    if (pointer && cursor.is_over(layout.bounds())) {
        shell.capture_event();
    }
    if (const auto* f = event_as<touch::FingerPressed>(event)) {
        if (layout.bounds().contains(f->position)) {
            shell.capture_event();
        }
    }
}

mouse::Interaction Opaque::mouse_interaction(const Tree& tree, Layout layout, Cursor cursor,
                                             const Rectangle& viewport,
                                             const Renderer& renderer) const {
    const auto inner = content_.widget().mouse_interaction(tree.children[0], layout.child(0),
                                                           cursor, viewport, renderer);
    if (inner != mouse::Interaction::None) {
        return inner;
    }
    return cursor.is_over(layout.bounds()) ? mouse::Interaction::Idle : mouse::Interaction::None;
}

std::optional<overlay::Element> Opaque::overlay(Tree& tree, Layout layout, const Renderer& renderer,
                                                const Rectangle& viewport, Vector translation,
                                                Size area) {
    return child_overlay<Opaque>(content_, tree, layout, renderer, viewport, translation, area);
}

// --- Stack ---

Sizing Stack::size() const {
    Length w = Length::shrink();
    Length h = Length::shrink();
    if (!layers_.empty()) {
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
    nodes.push_back(layers_[0].widget().layout(tree.children[0], renderer, l));
    const Size size = l.resolve(s.width, s.height, nodes[0].size());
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
