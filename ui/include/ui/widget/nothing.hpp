#pragma once
// An empty child.

#include <ui/widget.hpp>

namespace ui::widget {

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

}  // namespace ui::widget
