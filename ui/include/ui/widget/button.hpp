/*
 * Wraps one element in a pressable widget that is configured through chained setters on a
 * temporary. The setters store their argument and return the same object as an rvalue, so a chain
 * ends by being moved into its destination. The press message is held as a factory, and its
 * presence alone decides whether the button counts as enabled. What must outlive a rebuild goes
 * through `tag`, `state` and the tree node, while the fields here belong to one built view.
 */
#pragma once
// A button around any content. Without a press message it is disabled.

#include <functional>
#include <optional>

#include <ui/widget.hpp>
#include <ui/widget/common.hpp>

namespace ui::widget {

struct ButtonStyle {
    std::optional<Background> background;
    Color text_color = Color::black;
    Border border;
    Shadow shadow;
};
using ButtonStyleFn = std::function<ButtonStyle(const Theme&, Status)>;

namespace button_style {
// Each of these has the signature of `ButtonStyleFn`, so it can be passed straight to
// `Button::style`. Inside `ui::widget`, `Status` is the enum from common.hpp, which hides the
// `Status` of `ui` that event results use.
ButtonStyle primary(const Theme& theme, Status status);
ButtonStyle secondary(const Theme& theme, Status status);
ButtonStyle success(const Theme& theme, Status status);
ButtonStyle danger(const Theme& theme, Status status);
ButtonStyle text(const Theme& theme, Status status);  // no background
}  // namespace button_style

class Button final : public Widget {
  public:
    explicit Button(Element content) : content_(std::move(content)) {}
    // Declaring the move constructor leaves out move assignment, and the base deletes copying, so
    // a Button can be moved into a new object but not assigned over an existing one.
    Button(Button&&) = default;

    template <class T>
    Button&& on_press(T message) && {
        // The factory keeps the value inside a `std::function`, whose target must be copyable, so
        // a move-only message type does not compile here; `on_press_with` can take a factory that
        // builds one.
        on_press_ = factory_of(std::move(message));
        return std::move(*this);
    }
    Button&& on_press_with(MessageFactory f) && {
        return set([&] { on_press_ = std::move(f); });
    }
    // Sets the message only when given one; none leaves the button disabled.
    template <class T>
    Button&& on_press_maybe(std::optional<T> message) && {
        if (message) {
            on_press_ = factory_of(std::move(*message));
        } else {
            // Also drops a message set earlier in the chain, so the last call decides.
            on_press_ = nullptr;
        }
        return std::move(*this);
    }
    Button&& width(Length l) && {
        return set([&] { width_ = l; });
    }
    Button&& height(Length l) && {
        return set([&] { height_ = l; });
    }
    Button&& padding(Padding p) && {
        return set([&] { padding_ = p; });
    }
    Button&& padding(float p) && {
        return set([&] { padding_ = Padding::all(p); });
    }
    Button&& clip(bool c) && {
        return set([&] { clip_ = c; });
    }
    Button&& style(ButtonStyleFn f) && {
        return set([&] { style_ = std::move(f); });
    }

    [[nodiscard]] bool is_enabled() const { return static_cast<bool>(on_press_); }

    [[nodiscard]] Sizing size() const override;
    [[nodiscard]] Tag tag() const override;
    [[nodiscard]] State state() const override;
    // The span covers the single member, so the node ends up with exactly one child, and the
    // content keeps its state across rebuilds while its tag stays the same.
    void diff(Tree& tree) override { tree.diff_children(std::span<Element>(&content_, 1)); }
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
    // Runs `f` before the setter returns, which is why the setters' lambdas may capture their
    // parameters by reference.
    template <class F>
    Button&& set(F&& f) {
        f();
        return std::move(*this);
    }
    [[nodiscard]] Status status_of(const Tree& tree, Layout layout, Cursor cursor) const;

    Element content_;
    MessageFactory on_press_;
    std::optional<Length> width_;
    std::optional<Length> height_;
    Padding padding_ = Padding::symmetric(5.0f, 10.0f);
    bool clip_ = false;
    ButtonStyleFn style_;
    std::optional<Status> status_;  // stored at each redraw request
};

[[nodiscard]] inline Button button(Element content) {
    return Button(std::move(content));
}

}  // namespace ui::widget
