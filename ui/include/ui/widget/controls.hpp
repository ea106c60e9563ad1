/*
 * Shows a number or an on/off value and, for the slider and the toggles, reports input through
 * callbacks that take a double or a bool. The value comes in through the constructor and has no
 * setter, so the program supplies the current one with each view it builds. Looks are kept apart
 * in style records, which a style function computes from the theme and, for the interactive
 * controls, a status. The slider works in doubles throughout, and the `slider` builder converts
 * back to the caller's type before the caller's function runs. The progress bar takes no input and
 * keeps the base class's `update`, tag and state.
 */
#pragma once
// Value controls: slider, checkbox, toggler and progress bar.

#include <cmath>
#include <concepts>
#include <functional>
#include <optional>
#include <string>

#include <ui/text.hpp>
#include <ui/widget.hpp>
#include <ui/widget/common.hpp>

namespace ui::widget {

// --- slider ---

struct SliderStyle {
    // The default radius is half the default width, 2 of 4, which rounds the ends fully. A style
    // that changes the width has to change the radius with it to keep that shape.
    struct Rail {
        Color before;  // the part left of the handle
        Color after;
        float width = 4.0f;
        Radius radius = Radius::all(2.0f);
    };
    // The shape decides which sizes count. The default circle spans twice its radius, 2 * 7 = 14,
    // which stays within the slider's default height of 16.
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
// There is no disabled case, since the change callback is a constructor argument and not an
// optional setter as it is for `Toggle`.
enum class SliderStatus : std::uint8_t { Active, Hovered, Dragged };
using SliderStyleFn = std::function<SliderStyle(const Theme&, SliderStatus)>;
SliderStyle default_slider_style(const Theme& theme, SliderStatus status);

class Slider final : public Widget {
  public:
    // Values are kept as doubles; the typed facade below rounds for integer ranges.
    Slider(double min, double max, double value, std::function<Message(double)> on_change)
        : min_(min), max_(max), value_(value), on_change_(std::move(on_change)) {}
    Slider(Slider&&) = default;

    // The step is in units of the value, not of the pointer's travel. A Slider constructed
    // directly over a range such as 0 to 1 needs its own step, because the default is 1.
    Slider&& step(double s) && {
        return set([&] { step_ = s; });
    }
    template <class T>
    Slider&& on_release(T m) && {
        // This message is fixed when the view is built and does not receive the slider's position;
        // the program learns the position from the `on_change` messages.
        return set([&] { on_release_ = factory_of(std::move(m)); });
    }
    Slider&& width(Length l) && {
        return set([&] { width_ = l; });
    }
    // A plain number and not a `Length`: `size` wraps it as a fixed length, so a slider can fill
    // its parent in width but not in height.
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
    // Lives in the widget and not in the tree's state, so a newly built Slider starts without one.
    std::optional<SliderStatus> status_;
};

// Typed facade: integer ranges step by whole numbers unless told otherwise.
template <class T, class OnChange>
requires std::is_arithmetic_v<T>
[[nodiscard]] Slider slider(T min, T max, T value, OnChange&& on_change) {
    // All three numbers share one T, so `slider(0, 10, 2.5, f)` does not compile. Integers beyond
    // 2^53 may lose their last digits in the conversion to double.
    auto s = Slider(static_cast<double>(min), static_cast<double>(max), static_cast<double>(value),
                    [f = std::forward<OnChange>(on_change)](double v) {
                        // The lambda is not mutable, so `f` is const here and must be callable as
                        // const; a mutable lambda passed as `on_change` does not compile.
                        if constexpr (std::is_integral_v<T>) {
                            // Rounds to the nearest integer where a bare cast would cut off the
                            // fraction: 6.9999 gives 7, not 6. Halves go away from zero, so 2.5
                            // gives 3 and -2.5 gives -3.
                            return Message::make(f(static_cast<T>(std::llround(v))));
                        } else {
                            return Message::make(f(static_cast<T>(v)));
                        }
                    });
    if constexpr (std::is_floating_point_v<T>) {
        // `step` returns a reference to the local `s`; returning by value moves it out before `s`
        // is destroyed, so the return type must not become a reference. A later `step` call by the
        // caller replaces the 0.01.
        return std::move(s).step(0.01);
    }
    return s;
}

// --- checkbox and toggler ---

struct CheckboxStyle {
    Background background;
    Color icon_color;
    Border border;
    std::optional<Color> text_color;
};
// Has no pressed case, unlike the shared `Status`, so a style function cannot tell a held press
// from hovering.
enum class ToggleStatus : std::uint8_t { Active, Hovered, Disabled };
using CheckboxStyleFn = std::function<CheckboxStyle(const Theme&, ToggleStatus, bool checked)>;
CheckboxStyle default_checkbox_style(const Theme& theme, ToggleStatus status, bool checked);

// Three UTF-8 bytes for one character, so `size()` is 3. The escapes keep the bytes independent of
// the source file's encoding.
inline constexpr std::string_view checkbox_icon = "\xe2\x9c\x93";  // U+2713

struct TogglerStyle {
    Color background;
    float background_border_width = 0.0f;
    Color background_border_color = Color::transparent;
    Color foreground;
    float foreground_border_width = 0.0f;
    Color foreground_border_color = Color::transparent;
    std::optional<Color> text_color;
};
using TogglerStyleFn = std::function<TogglerStyle(const Theme&, ToggleStatus, bool toggled)>;
TogglerStyle default_toggler_style(const Theme& theme, ToggleStatus status, bool toggled);

// A box or switch and a label; a press anywhere on it toggles. No toggle message = disabled.
class Toggle final : public Widget {
  public:
    enum class Kind : std::uint8_t { Checkbox, Toggler };
    // Must stay non-explicit: `checkbox` and `toggler` return a braced list, which an explicit
    // constructor would reject.
    Toggle(Kind kind, std::string label, bool on)
        : kind_(kind), label_(std::move(label)), on_(on) {}
    Toggle(Toggle&&) = default;

    Toggle&& on_toggle(std::function<Message(bool)> f) && {
        // Passing an empty function is the same as never calling this setter.
        return set([&] { on_toggle_ = std::move(f); });
    }
    Toggle&& size(float s) && {
        return set([&] { size_ = s; });
    }  // box side, switch height
    Toggle&& spacing(float s) && {
        return set([&] { spacing_ = s; });
    }
    Toggle&& text_size(float s) && {
        return set([&] { text_size_ = s; });
    }
    Toggle&& width(Length l) && {
        return set([&] { width_ = l; });
    }
    Toggle&& checkbox_style(CheckboxStyleFn f) && {
        return set([&] { checkbox_style_ = std::move(f); });
    }
    Toggle&& toggler_style(TogglerStyleFn f) && {
        return set([&] { toggler_style_ = std::move(f); });
    }

    [[nodiscard]] Sizing size() const override { return {width_, Length::shrink()}; }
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
    Toggle&& set(F&& f) {
        f();
        return std::move(*this);
    }
    // Takes no tree, unlike the slider's version, so the result can depend only on this widget's
    // fields, the layout and the cursor.
    [[nodiscard]] ToggleStatus status_of(Layout layout, Cursor cursor) const;
    [[nodiscard]] Size control_size() const;

    Kind kind_;
    std::string label_;
    bool on_;
    std::function<Message(bool)> on_toggle_;
    float size_ = 16.0f;
    float spacing_ = 8.0f;
    // Empty until set, which keeps "no size chosen" apart from any number.
    std::optional<float> text_size_;
    Length width_ = Length::shrink();
    // The two kinds need separate functions because their style records differ. The setters do not
    // look at `kind_`, so setting the other kind's function compiles without complaint.
    CheckboxStyleFn checkbox_style_;
    TogglerStyleFn toggler_style_;
    std::optional<ToggleStatus> status_;
};

[[nodiscard]] inline Toggle checkbox(std::string label, bool checked) {
    return {Toggle::Kind::Checkbox, std::move(label), checked};
}
[[nodiscard]] inline Toggle toggler(std::string label, bool toggled) {
    return {Toggle::Kind::Toggler, std::move(label), toggled};
}

// --- progress bar ---

struct ProgressBarStyle {
    Background background;
    Background bar;
    Border border;
};
using ProgressBarStyleFn = std::function<ProgressBarStyle(const Theme&)>;
ProgressBarStyle default_progress_bar_style(const Theme& theme);

// Has no `diff` of its own, so the base version clears the node's children at each reconcile.
class ProgressBar final : public Widget {
  public:
    ProgressBar(float min, float max, float value) : min_(min), max_(max), value_(value) {}
    ProgressBar(ProgressBar&&) = default;
    ProgressBar&& width(Length l) && {
        width_ = l;
        return std::move(*this);
    }
    ProgressBar&& height(Length l) && {
        height_ = l;
        return std::move(*this);
    }
    ProgressBar&& style(ProgressBarStyleFn f) && {
        style_ = std::move(f);
        return std::move(*this);
    }
    // Share of the bar filled, 0..1 (a degenerate range counts as empty).
    [[nodiscard]] float fraction() const;

    [[nodiscard]] Sizing size() const override { return {width_, height_}; }
    layout::Node layout(Tree& tree, const Renderer& renderer, const Limits& limits) override;
    void draw(const Tree& tree, Renderer& renderer, const Theme& theme, const Style& style,
              Layout layout, Cursor cursor, const Rectangle& viewport) const override;

  private:
    float min_;
    float max_;
    float value_;
    // Fills the width and has a fixed height by default; unlike the slider's, this height is a
    // `Length` and may also fill or shrink.
    Length width_ = Length::fill();
    Length height_ = Length::fixed(30.0f);
    // Takes the theme alone, as the bar has no status to be styled by.
    ProgressBarStyleFn style_;
};

[[nodiscard]] inline ProgressBar progress_bar(float min, float max, float value) {
    return {min, max, value};
}

}  // namespace ui::widget
