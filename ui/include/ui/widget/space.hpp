/*
 * Declares a widget that takes up room and draws nothing, its size settled by its two lengths and
 * the limits alone.
 */
#pragma once
// Empty room.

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

// Fills the width but shrinks in height, so it can push neighbours in a row apart without asking
// for height.
[[nodiscard]] inline Space horizontal_space() {
    return {Length::fill(), Length::shrink()};
}
[[nodiscard]] inline Space vertical_space() {
    return {Length::shrink(), Length::fill()};
}

}  // namespace ui::widget
