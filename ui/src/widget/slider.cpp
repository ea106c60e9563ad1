/*
 * Lets the user pick a number by dragging a handle along a rail. A press or a move turns the
 * pointer's x into a value through value_at, and draw does the reverse to place the handle, so
 * both must reserve the same handle width. The drag flag lives in the tree state, while the value
 * and the last drawn status are kept in the widget. Messages go out when the value changes and, if
 * asked for, once on release.
 */
#include <algorithm>
#include <cmath>

#include <ui/widget/slider.hpp>

namespace ui::widget {

SliderStyle default_slider_style(const Theme& theme, SliderStatus status) {
    const auto& p = theme.extended_palette();
    SliderStyle s;
    s.rail.before = p.primary.base.color;
    s.rail.after = p.secondary.base.color;
    // The last branch covers the dragged status.
    s.handle.background = status == SliderStatus::Active    ? p.primary.base.color
                          : status == SliderStatus::Hovered ? p.primary.strong.color
                                                            : p.primary.weak.color;
    return s;
}

namespace {
// Kept in the tree and not in the widget, because a drag spans many events.
struct SliderState {
    bool is_dragging = false;
};
}  // namespace

Tag Slider::tag() const {
    return Tag::of<SliderState>();
}
State Slider::state() const {
    return State::make(SliderState{});
}

// A circle is sized by its radius and ignores the width; the other shape uses the width as given.
float Slider::handle_width(const SliderStyle& s) const {
    return s.handle.shape == SliderStyle::Handle::Shape::Circle ? 2.0f * s.handle.radius
                                                                : s.handle.width;
}

// Maps a window x to a value. With bounds from 0, a width of 110 and a handle of 10, the centre
// travels 100, so x 30 gives (30 - 5) / 100 = 0.25, which is 2.5 on a range of 0 to 10. An x
// beyond the ends gives the end value, and a slider no wider than its handle gives the minimum.
double Slider::value_at(float x, const Rectangle& bounds) const {
    // The handle's geometry does not depend on the theme; its colours do.
    const float hw = handle_width(
        (style_ ? style_ : default_slider_style)(Theme::light(), SliderStatus::Active));
    const float travel = bounds.width - hw;
    const double fraction =
        travel > 0.0f
            ? std::clamp(static_cast<double>((x - bounds.x - hw / 2.0f) / travel), 0.0, 1.0)
            : 0.0;
    double v = min_ + fraction * (max_ - min_);
    if (step_ > 0.0) {
        // Steps are counted from the minimum, not from zero: with a minimum of 1 and a step of 2
        // the values are 1, 3, 5. Halves round away from zero.
        v = min_ + std::round((v - min_) / step_) * step_;
    }
    // Rounding can overshoot when the step does not divide the range: 0 to 10 in steps of 4 would
    // give 12 at the far end. Ordering the bounds first lets a range run downwards, since
    // std::clamp needs its lower bound first.
    return std::clamp(v, std::min(min_, max_), std::max(min_, max_));
}

layout::Node Slider::layout(Tree&, const Renderer&, const Limits& limits) {
    return layout::atomic(limits, width_, Length::fixed(height_));
}

SliderStatus Slider::status_of(const Tree& tree, Layout layout, Cursor cursor) const {
    // Dragging outranks hovering, so the handle keeps its look while the pointer is off the
    // slider.
    if (tree.state.downcast<SliderState>().is_dragging) {
        return SliderStatus::Dragged;
    }
    return cursor.is_over(layout.bounds()) ? SliderStatus::Hovered : SliderStatus::Active;
}

void Slider::draw(const Tree& tree, Renderer& renderer, const Theme& theme, const Style&,
                  Layout layout, Cursor cursor, const Rectangle&) const {
    const Rectangle b = layout.bounds();
    const SliderStatus status = status_.value_or(status_of(tree, layout, cursor));
    const SliderStyle s = (style_ ? style_ : default_slider_style)(theme, status);
    const float hw = handle_width(s);
    const double range = max_ - min_;
    // An empty range would divide by zero, so the handle rests at the start. A value outside the
    // range is drawn at the nearer end.
    const float fraction =
        range != 0.0 ? static_cast<float>(std::clamp((value_ - min_) / range, 0.0, 1.0)) : 0.0f;
    // The handle's centre, half a handle in from either end so that it stays within the bounds.
    // The two rail parts meet here, beneath the handle drawn last.
    const float cx = b.x + hw / 2.0f + fraction * (b.width - hw);
    const float ry = b.center().y - s.rail.width / 2.0f;
    renderer.fill_quad(Quad{{b.x, ry, cx - b.x, s.rail.width},
                            Border{Color::transparent, 0.0f, s.rail.radius},
                            {},
                            true},
                       Background{s.rail.before});
    renderer.fill_quad(Quad{{cx, ry, b.right() - cx, s.rail.width},
                            Border{Color::transparent, 0.0f, s.rail.radius},
                            {},
                            true},
                       Background{s.rail.after});
    const bool circle = s.handle.shape == SliderStyle::Handle::Shape::Circle;
    // A circle is as high as it is wide; the other shape takes the full height.
    const float hh = circle ? hw : b.height;
    const Rectangle handle{cx - hw / 2.0f, b.center().y - hh / 2.0f, hw, hh};
    renderer.fill_quad(Quad{handle,
                            Border{s.handle.border_color, s.handle.border_width,
                                   Radius::all(circle ? hw / 2.0f : s.handle.radius)},
                            {},
                            true},
                       Background{s.handle.background});
}

void Slider::update(Tree& tree, const Event& event, Layout layout, Cursor cursor, const Renderer&,
                    Shell& shell, const Rectangle&) {
    auto& st = tree.state.downcast<SliderState>();
    const Rectangle b = layout.bounds();
    const auto change = [&](float x) {
        const double v = value_at(x, b);
        // Several pointer positions can fall on one step; a message goes out when the result
        // really differs.
        if (v != value_) {
            shell.publish(on_change_(v));
            value_ = v;  // later events of this pass compare with what was sent
        }
    };
    // A press starts a drag only if nothing else has taken the event. The value jumps to the
    // pressed place at once, without waiting for a move.
    if (!shell.is_event_captured() && is_press_over(event, cursor, b)) {
        st.is_dragging = true;
        if (const auto* f = event_as<touch::FingerPressed>(event)) {
            change(f->position.x);
        } else {
            // The cursor is read without a check, relying on is_press_over to accept a mouse press
            // only with a position.
            change(cursor.position()->x);
        }
        // Once a drag runs, its moves and its release are taken wherever the pointer is, with no
        // test against the bounds.
        shell.capture_event();
    } else if (st.is_dragging) {
        if (const auto* m = event_as<mouse::CursorMoved>(event)) {
            change(m->position.x);
            shell.capture_event();
        } else if (const auto* f = event_as<touch::FingerMoved>(event)) {
            change(f->position.x);
            shell.capture_event();
        } else if (is_release(event) || event_as<touch::FingerLost>(event) != nullptr) {
            // Cleared before the status is worked out below, so the same event already sees the
            // slider as released. A lost finger ends the drag like a normal release, with the same
            // message.
            st.is_dragging = false;
            if (on_release_) {
                shell.publish(on_release_());
            }
            shell.capture_event();
        }
    }
    const SliderStatus now = status_of(tree, layout, cursor);
    // The status is stored at a redraw request; other events compare with it and ask for a redraw
    // when the look would change.
    if (is_redraw_request(event)) {
        status_ = now;
    } else if (status_ && *status_ != now) {
        shell.request_redraw();
    }
}

mouse::Interaction Slider::mouse_interaction(const Tree& tree, Layout layout, Cursor cursor,
                                             const Rectangle&, const Renderer&) const {
    // Tested before the bounds, so the grabbing pointer stays while a drag runs outside them.
    if (tree.state.downcast<SliderState>().is_dragging) {
        return mouse::Interaction::Grabbing;
    }
    return cursor.is_over(layout.bounds()) ? mouse::Interaction::Grab : mouse::Interaction::None;
}

}  // namespace ui::widget
