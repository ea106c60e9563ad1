/*
 * Wraps one content element and turns pointer events over it into messages. The setters store a
 * message factory per kind of event, or a function of the position for moves. update() receives
 * the events with the Tree, the Layout and the Shell, while mouse_interaction() answers separately
 * for the cursor shape.
 */
#pragma once
// A mouse area publishes pointer events over its content.

#include <functional>
#include <optional>

#include <ui/widget/common.hpp>
#include <ui/widget/wrapper.hpp>

namespace ui::widget {

// The members hold configuration only and none records the pointer, so whatever must be remembered
// from one event to the next belongs in the tree state that tag() and state() describe.
class MouseArea final : public Wrapper {
  public:
    explicit MouseArea(Element content) : Wrapper(std::move(content)) {}
    MouseArea(MouseArea&&) = default;

    // factory_of hides the type T behind MessageFactory, so each handler can be given a different
    // message type without making MouseArea itself a template.
    template <class T>
    MouseArea&& on_press(T m) && {
        return set([&] { on_press_ = factory_of(std::move(m)); });
    }
    template <class T>
    MouseArea&& on_release(T m) && {
        return set([&] { on_release_ = factory_of(std::move(m)); });
    }
    template <class T>
    MouseArea&& on_right_press(T m) && {
        return set([&] { on_right_press_ = factory_of(std::move(m)); });
    }
    template <class T>
    MouseArea&& on_enter(T m) && {
        return set([&] { on_enter_ = factory_of(std::move(m)); });
    }
    template <class T>
    MouseArea&& on_exit(T m) && {
        return set([&] { on_exit_ = factory_of(std::move(m)); });
    }
    // The position relative to the area's top left.
    MouseArea&& on_move(std::function<Message(Point)> f) && {
        // Takes a function instead of a finished message because the message depends on where the
        // pointer is at each move.
        return set([&] { on_move_ = std::move(f); });
    }
    MouseArea&& interaction(mouse::Interaction i) && {
        return set([&] { interaction_ = i; });
    }

    [[nodiscard]] Tag tag() const override;
    [[nodiscard]] State state() const override;
    void update(Tree& tree, const Event& event, Layout layout, Cursor cursor,
                const Renderer& renderer, Shell& shell, const Rectangle& viewport) override;
    [[nodiscard]] mouse::Interaction mouse_interaction(const Tree& tree, Layout layout,
                                                       Cursor cursor, const Rectangle& viewport,
                                                       const Renderer& renderer) const override;

  private:
    // Calls f immediately, so the references captured by the setters are still valid, and returns
    // this same object for further chaining.
    template <class F>
    MouseArea&& set(F&& f) {
        f();
        return std::move(*this);
    }
    // A handler that was never set stays a default-constructed factory.
    MessageFactory on_press_, on_release_, on_right_press_, on_enter_, on_exit_;
    std::function<Message(Point)> on_move_;
    // Empty means no cursor was chosen, which differs from choosing any particular one.
    std::optional<mouse::Interaction> interaction_;
};

// Takes the content by value and moves it on, so the area owns it.
[[nodiscard]] inline MouseArea mouse_area(Element content) {
    return MouseArea(std::move(content));
}

}  // namespace ui::widget
