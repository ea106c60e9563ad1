/*
 * Declares a bar that shows how far a value lies within a range. The numbers are fixed at
 * construction, chained setters adjust size and look, and `fraction()` reduces the three numbers
 * to one share.
 */
#pragma once
// A bar filled to a value's share of its range.

#include <functional>

#include <ui/widget.hpp>

namespace ui::widget {

struct ProgressBarStyle {
    Background background;
    Background bar;
    Border border;
};
using ProgressBarStyleFn = std::function<ProgressBarStyle(const Theme&)>;
ProgressBarStyle default_progress_bar_style(const Theme& theme);

class ProgressBar final : public Widget {
  public:
    // Stores the numbers as given, without ordering or clamping them; bringing them into 0..1 is
    // left to `fraction()`.
    ProgressBar(float min, float max, float value) : min_(min), max_(max), value_(value) {}
    ProgressBar(ProgressBar&&) = default;
    // Callable on a temporary or a moved bar only. The result refers to that same object, so move
    // it into its owner before the temporary ends.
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
    Length width_ = Length::fill();
    Length height_ = Length::fixed(30.0f);
    // Empty until `style()` is called; calling an empty std::function throws.
    ProgressBarStyleFn style_;
};

[[nodiscard]] inline ProgressBar progress_bar(float min, float max, float value) {
    return {min, max, value};
}

}  // namespace ui::widget
