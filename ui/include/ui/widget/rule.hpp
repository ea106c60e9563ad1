#pragma once
// Horizontal and vertical rules.

#include <functional>

#include <ui/widget.hpp>

namespace ui::widget {

struct RuleStyle {
    Color color;
    float width = 1.0f;  // thickness of the line drawn inside the rule's box
    Radius radius;
    float fill_percent = 100.0f;  // of the rule's length, centred
    bool snap = true;
};
using RuleStyleFn = std::function<RuleStyle(const Theme&)>;

namespace rule_style {
RuleStyle base(const Theme& theme);  // the strong background shade, one pixel
RuleStyle weak(const Theme& theme);
}  // namespace rule_style

class Rule final : public Widget {
  public:
    // `thickness` is the room the rule takes across its direction.
    Rule(Axis axis, float thickness) : axis_(axis), thickness_(thickness) {}
    Rule(Rule&&) = default;
    Rule&& style(RuleStyleFn f) && {
        style_ = std::move(f);
        return std::move(*this);
    }

    [[nodiscard]] Sizing size() const override;
    layout::Node layout(Tree& tree, const Renderer& renderer, const Limits& limits) override;
    void draw(const Tree& tree, Renderer& renderer, const Theme& theme, const Style& style,
              Layout layout, Cursor cursor, const Rectangle& viewport) const override;

  private:
    Axis axis_;
    float thickness_;
    RuleStyleFn style_;
};

[[nodiscard]] inline Rule horizontal_rule(float height) {
    return {Axis::Horizontal, height};
}
[[nodiscard]] inline Rule vertical_rule(float width) {
    return {Axis::Vertical, width};
}

}  // namespace ui::widget
