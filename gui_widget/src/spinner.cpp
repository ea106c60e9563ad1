/*
 * Moves a dot round a circle inside the widget's bounds. The tree's SpinnerState keeps the phase
 * in turns and the time of the last step; update advances both on a redraw request and asks for
 * the next frame, and draw turns the phase into a position.
 */
#include <algorithm>
#include <cmath>
#include <numbers>

#include <gui_widget/clock.hpp>
#include <gui_widget/spinner.hpp>

namespace gui_widget {

ui::Tag Spinner::tag() const {
    return ui::Tag::of<SpinnerState>();
}

ui::State Spinner::state() const {
    return ui::State::make(SpinnerState{now(), 0.0f});
}

ui::layout::Node Spinner::layout(ui::Tree&, const ui::Renderer&, const ui::Limits& limits) {
    return ui::layout::atomic(limits, width_, height_);
}

void Spinner::draw(const ui::Tree& tree, ui::Renderer& renderer, const ui::Theme&,
                   const ui::Style& style, ui::Layout layout, ui::Cursor,
                   const ui::Rectangle&) const {
    const ui::Rectangle b = layout.bounds();
    const float r = dot_radius_;
    if (!(b.width > 0.0f && b.height > 0.0f && r > 0.0f)) {
        return;
    }
    const auto& st = tree.state.downcast<SpinnerState>();
    // Taking off the radius keeps the dot inside the bounds: 40 by 30 with a radius of 3 gives an
    // orbit of 12.
    const float orbit = std::min(b.width, b.height) / 2.0f - r;
    const float theta = st.phase * 2.0f * std::numbers::pi_v<float>;
    const ui::Point centre{b.x + b.width / 2.0f + std::cos(theta) * orbit,
                           b.y + b.height / 2.0f + std::sin(theta) * orbit};
    renderer.fill_quad(
        ui::Quad{ui::Rectangle{centre.x - r, centre.y - r, 2.0f * r, 2.0f * r},
                 ui::Border{ui::Color::transparent, 0.0f, ui::Radius::all(r)}, ui::Shadow{}, true},
        ui::Background{style.text_color});
}

void Spinner::update(ui::Tree& tree, const ui::Event& event, ui::Layout layout, ui::Cursor,
                     const ui::Renderer&, ui::Shell& shell, const ui::Rectangle&) {
    const auto* redraw = ui::event_as<ui::window::RedrawRequested>(event);
    const ui::Rectangle b = layout.bounds();
    // A spinner without area asks for no further frame, so its animation rests.
    if (redraw == nullptr || !(b.width > 0.0f && b.height > 0.0f)) {
        return;
    }
    auto& st = tree.state.downcast<SpinnerState>();
    const ui::Instant t = redraw->now;
    // A time before the last step counts as no time passed, so the dot does not jump back.
    const float elapsed = t > st.last ? std::chrono::duration<float>(t - st.last).count() : 0.0f;
    const float period = std::chrono::duration<float>(period_).count();
    // A period of zero stops the dot instead of dividing by zero. With a period of 2 s, a step of
    // 16 ms adds 0.008 turns.
    const float delta = period == 0.0f ? 0.0f : elapsed / period;
    st.phase += delta;
    if (st.phase > 1.0f) {
        st.phase -= 1.0f;  // once: a long pause leaves it above 1 for a few frames
    }
    shell.request_redraw_at(t + std::chrono::milliseconds(16));
    st.last = t;
    shell.capture_event();
}

}  // namespace gui_widget
