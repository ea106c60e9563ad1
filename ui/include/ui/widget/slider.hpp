/*
 * Declares a slider that picks a number from a range, along with its styling types. `Slider` works
 * in doubles throughout: `value_at` turns a pointer position into a value, and `on_change_` makes
 * a message from one. The `slider()` template sits on top, converting the caller's number type to
 * double on the way in and back again before the caller's function sees it.
 */
#pragma once
// A slider over a range of numbers, dragged or clicked to a value.

#include <cmath>
#include <concepts>
#include <functional>
#include <optional>

#include <ui/widget.hpp>
#include <ui/widget/common.hpp>

namespace ui::widget {

struct SliderStyle {
    struct Rail {
        Color before;  // the part left of the handle
        Color after;
        float width = 4.0f;
        Radius radius = Radius::all(2.0f);
    };
    struct Handle {
        enum class Shape : std::uint8_t { Circle, Rectangle };
        Shape shape = Shape::Circle;
        float radius = 7.0f;  // circle radius; for a rectangle its corner radius
        float width = 8.0f;   // rectangle only
        Color background;
        float border_width = 0.0f;
        Color border_color = Color::transparent;
    };
    Rail rail;
    Handle handle;
};
// Handed to the style function, so one function can give each state its own look.
enum class SliderStatus : std::uint8_t { Active, Hovered, Dragged };
using SliderStyleFn = std::function<SliderStyle(const Theme&, SliderStatus)>;
SliderStyle default_slider_style(const Theme& theme, SliderStatus status);

class Slider final : public Widget {
  public:
    // Values are kept as doubles; the typed facade below rounds for integer ranges.
    Slider(double min, double max, double value, std::function<Message(double)> on_change)
        : min_(min), max_(max), value_(value), on_change_(std::move(on_change)) {}
    Slider(Slider&&) = default;

    Slider&& step(double s) && {
        return set([&] { step_ = s; });
    }
    template <class T>
    Slider&& on_release(T m) && {
        return set([&] { on_release_ = factory_of(std::move(m)); });
    }
    Slider&& width(Length l) && {
        return set([&] { width_ = l; });
    }
    // Takes plain pixels rather than a Length, because `size()` wraps it as a fixed length; only
    // the width can fill or shrink.
    Slider&& height(float h) && {
        return set([&] { height_ = h; });
    }
    Slider&& style(SliderStyleFn f) && {
        return set([&] { style_ = std::move(f); });
    }

    // The value a pointer at `x` picks, stepped and clamped.
    [[nodiscard]] double value_at(float x, const Rectangle& bounds) const;

    [[nodiscard]] Sizing size() const override { return {width_, Length::fixed(height_)}; }
    [[nodiscard]] Tag tag() const override;
    [[nodiscard]] State state() const override;
    layout::Node layout(Tree& tree, const Renderer& renderer, const Limits& limits) override;
    void draw(const Tree& tree, Renderer& renderer, const Theme& theme, const Style& style,
              Layout layout, Cursor cursor, const Rectangle& viewport) const override;
    void update(Tree& tree, const Event& event, Layout layout, Cursor cursor,
                const Renderer& renderer, Shell& shell, const Rectangle& viewport) override;
    [[nodiscard]] mouse::Interaction mouse_interaction(const Tree& tree, Layout layout,
                                                       Cursor cursor, const Rectangle& viewport,
                                                       const Renderer& renderer) const override;

  private:
    template <class F>
    Slider&& set(F&& f) {
        // Must run before returning, since the setters' lambdas refer to their own parameters.
        f();
        return std::move(*this);
    }
    [[nodiscard]] SliderStatus status_of(const Tree& tree, Layout layout, Cursor cursor) const;
    [[nodiscard]] float handle_width(const SliderStyle& s) const;

    double min_;
    double max_;
    double value_;
    double step_ = 1.0;
    std::function<Message(double)> on_change_;
    MessageFactory on_release_;
    Length width_ = Length::fill();
    float height_ = 16.0f;
    SliderStyleFn style_;
    // Empty on a new slider, which tells "no status recorded yet" apart from `Active`.
    std::optional<SliderStatus> status_;
};

// Typed facade: integer ranges step by whole numbers unless told otherwise.
template <class T, class OnChange>
requires std::is_arithmetic_v<T>
[[nodiscard]] Slider slider(T min, T max, T value, OnChange&& on_change) {
    // Integers up to 2^53 in magnitude pass through double exactly. The callback is moved or
    // copied into a lambda that is not mutable, so it must be callable as const, and std::function
    // needs it to be copyable.
    auto s = Slider(static_cast<double>(min), static_cast<double>(max), static_cast<double>(value),
                    [f = std::forward<OnChange>(on_change)](double v) {
                        if constexpr (std::is_integral_v<T>) {
                            // Rounds before the cast because a cast alone cuts off the fraction:
                            // 2.9999 becomes 3 here, not 2. Halves go away from zero, so 2.5 gives
                            // 3 and -2.5 gives -3.
                            return Message::make(f(static_cast<T>(std::llround(v))));
                        } else {
                            return Message::make(f(static_cast<T>(v)));
                        }
                    });
    if constexpr (std::is_floating_point_v<T>) {
        // Replaces the default step of 1, which would leave a 0 to 1 range with only its ends. The
        // caller can still chain `step()` to override it. The reference returned by `step()` is
        // moved into the result before `s` goes away.
        return std::move(s).step(0.01);
    }
    return s;
}

}  // namespace ui::widget
