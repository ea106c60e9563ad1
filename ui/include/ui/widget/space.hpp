#pragma once
// Empty room, and horizontal and vertical rules.

#include <functional>

#include <ui/widget.hpp>

namespace ui::widget {

class Space final : public Widget {
  public:
    Space(Length width, Length height) : width_(width), height_(height) {}
    Space(Space&&) = default;
    [[nodiscard]] Sizing size() const override { return {width_, height_}; }
    layout::Node layout(Tree&, const Renderer&, const Limits& limits) override {
        return layout::atomic(limits, width_, height_);
    }
    void draw(const Tree&, Renderer&, const Theme&, const Style&, Layout, Cursor,
              const Rectangle&) const override {}

  private:
    Length width_;
    Length height_;
};

// Nothing at all: takes no room and no spacing (for optional children).
class Nothing final : public Widget {
  public:
    Nothing() = default;
    Nothing(Nothing&&) = default;
    [[nodiscard]] bool is_empty() const override { return true; }
    [[nodiscard]] Sizing size() const override { return {}; }
    layout::Node layout(Tree&, const Renderer&, const Limits&) override { return {}; }
    void draw(const Tree&, Renderer&, const Theme&, const Style&, Layout, Cursor,
              const Rectangle&) const override {}
};

[[nodiscard]] inline Space horizontal_space() {
    return {Length::fill(), Length::shrink()};
}
[[nodiscard]] inline Space vertical_space() {
    return {Length::shrink(), Length::fill()};
}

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
