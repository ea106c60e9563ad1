#pragma once
// A busy indicator: one dot circling the centre of its box at a constant speed. It keeps
// itself moving by asking for a frame 16 ms after each one while it is on screen.

#include <gui_widget/animation.hpp>
#include <ui/widget.hpp>

namespace gui_widget {

struct SpinnerState {
    ui::Instant last;    // the latest frame instant
    float phase = 0.0f;  // turns; 0 at the right of the centre
};

class Spinner final : public ui::Widget {
  public:
    Spinner(ui::Length width, ui::Length height, Duration period, float dot_radius)
        : width_(width), height_(height), period_(period), dot_radius_(dot_radius) {}
    Spinner(Spinner&&) = default;

    [[nodiscard]] ui::Sizing size() const override { return {width_, height_}; }
    [[nodiscard]] ui::Tag tag() const override;
    [[nodiscard]] ui::State state() const override;
    ui::layout::Node layout(ui::Tree& tree, const ui::Renderer& renderer,
                            const ui::Limits& limits) override;
    void draw(const ui::Tree& tree, ui::Renderer& renderer, const ui::Theme& theme,
              const ui::Style& style, ui::Layout layout, ui::Cursor cursor,
              const ui::Rectangle& viewport) const override;
    void update(ui::Tree& tree, const ui::Event& event, ui::Layout layout, ui::Cursor cursor,
                const ui::Renderer& renderer, ui::Shell& shell,
                const ui::Rectangle& viewport) override;

  private:
    ui::Length width_;
    ui::Length height_;
    Duration period_;
    float dot_radius_;
};

}  // namespace gui_widget
