/*
 * Measures, draws and handles presses for a labelled on/off control, shown as either a checkbox or
 * a track with a sliding knob. Layout shapes the label and the icon into paragraphs kept in the
 * tree state, and draw paints those, so layout has to run first. The on/off value is only read
 * here: a press publishes the message made from the opposite value. The status last stored on a
 * redraw request decides the colours, and a later event that finds another status asks for a new
 * redraw.
 */
#include <algorithm>

#include <ui/widget/toggle.hpp>

namespace ui::widget {

CheckboxStyle default_checkbox_style(const Theme& theme, ToggleStatus status, bool checked) {
    const auto& p = theme.extended_palette();
    const palette::Pair& base = checked ? p.primary.strong : p.background.base;
    CheckboxStyle s{Background{base.color}, p.primary.strong.text,
                    Border{checked ? p.primary.strong.color : p.background.strong.color, 1.0f,
                           Radius::all(2.0f)},
                    std::nullopt};
    // Hovering changes only the fill; the border keeps the colour chosen above.
    if (status == ToggleStatus::Hovered) {
        s.background = Background{checked ? p.primary.base.color : p.background.weak.color};
    } else if (status == ToggleStatus::Disabled) {
        s.background = Background{(checked ? p.background.strong : p.background.weak).color};
        s.border.color = p.background.strong.color;
        // Setting the text colour greys the label too. In the other states it stays empty, and
        // draw falls back to the inherited text colour.
        s.text_color = p.background.strong.color;
    }
    return s;
}

TogglerStyle default_toggler_style(const Theme& theme, ToggleStatus status, bool toggled) {
    const auto& p = theme.extended_palette();
    TogglerStyle s;
    s.background = toggled ? p.primary.strong.color : p.background.strong.color;
    s.foreground = toggled ? p.primary.strong.text : p.background.base.color;
    if (status == ToggleStatus::Hovered) {
        // When on, the hovered knob keeps its colour at half the alpha, so the track shows through
        // it.
        s.foreground = toggled ? p.primary.strong.text.scale_alpha(0.5f) : p.background.weak.color;
    } else if (status == ToggleStatus::Disabled) {
        s.background = p.background.weak.color;
        s.foreground = p.background.strong.color;
    }
    return s;
}

namespace {
struct ToggleState {
    text::Cached label;
    text::Cached icon;
};
}  // namespace

// The type named here must be the one that state() makes and that layout and draw downcast to.
Tag Toggle::tag() const {
    return Tag::of<ToggleState>();
}
State Toggle::state() const {
    return State::make(ToggleState{});
}

Size Toggle::control_size() const {
    return kind_ == Kind::Checkbox ? Size{size_, size_} : Size{2.0f * size_, size_};
}

layout::Node Toggle::layout(Tree& tree, const Renderer& renderer, const Limits& limits) {
    auto& st = tree.state.downcast<ToggleState>();
    text::Text t;
    t.content = label_;
    t.size = text_size_.value_or(renderer.default_size());
    t.line_height = renderer.default_line_height();
    t.font = renderer.default_font();
    t.hint_factor = renderer.scale_factor();
    const Size control = control_size();
    const Limits l = limits.width(width_);
    // The label gets the width left beside the control: with a maximum of 200, a control of 20 and
    // spacing of 8, that is 172. The clamp keeps it from going negative in a narrow space, and the
    // height is unbounded so wrapped lines all count.
    t.bounds = {std::max(0.0f, l.max().width - control.width - spacing_), infinity};
    st.label.update(t);
    text::Text icon = t;
    icon.content = std::string(checkbox_icon);
    icon.font = Font::with_name(icon_family);
    icon.size = size_ * 0.7f;
    // Centring inside bounds the size of the control lets draw place the icon at the box's own
    // corner without an offset.
    icon.bounds = control;
    icon.align_x = text::Horizontal::Center;
    icon.align_y = text::Vertical::Center;
    icon.wrapping = text::Wrapping::None;
    st.icon.update(icon);
    // An empty label counts as no size and drops the spacing as well, so the intrinsic size is
    // that of the control alone. With a 20 by 20 box, spacing of 8 and a label of 60 by 24, it is
    // 88 by 24.
    const Size label = label_.empty() ? Size{} : st.label.paragraph().min_bounds();
    const Size intrinsic{control.width + (label_.empty() ? 0.0f : spacing_ + label.width),
                         std::max(control.height, label.height)};
    return layout::Node(l.resolve(width_, Length::shrink(), intrinsic));
}

// Without a handler the control is disabled wherever the cursor is, so it never shows as hovered.
ToggleStatus Toggle::status_of(Layout layout, Cursor cursor) const {
    if (!on_toggle_) {
        return ToggleStatus::Disabled;
    }
    return cursor.is_over(layout.bounds()) ? ToggleStatus::Hovered : ToggleStatus::Active;
}

void Toggle::draw(const Tree& tree, Renderer& renderer, const Theme& theme, const Style& style,
                  Layout layout, Cursor cursor, const Rectangle& viewport) const {
    const auto& st = tree.state.downcast<ToggleState>();
    const Rectangle b = layout.bounds();
    // Until the first redraw request has stored a status, it is worked out from the cursor.
    const ToggleStatus status = status_.value_or(status_of(layout, cursor));
    const Size control = control_size();
    // The control sits at the left edge, centred vertically against a label that may be taller.
    const Rectangle box{b.x, b.center().y - control.height / 2.0f, control.width, control.height};
    std::optional<Color> text_color;
    if (kind_ == Kind::Checkbox) {
        const CheckboxStyle s =
            (checkbox_style_ ? checkbox_style_ : default_checkbox_style)(theme, status, on_);
        renderer.fill_quad(Quad{box, s.border, {}, true}, s.background);
        if (on_) {
            renderer.fill_paragraph(st.icon.paragraph(), box.position(), s.icon_color, box);
        }
        text_color = s.text_color;
    } else {
        const TogglerStyle s =
            (toggler_style_ ? toggler_style_ : default_toggler_style)(theme, status, on_);
        renderer.fill_quad(Quad{box,
                                Border{s.background_border_color, s.background_border_width,
                                       Radius::all(box.height / 2.0f)},
                                {},
                                true},
                           Background{s.background});
        const float inset = 2.0f;
        const float d = box.height - 2.0f * inset;
        // The knob keeps the same inset from the track's edge at either end. For a track 40 wide
        // and 20 high its diameter is 16, and its left edge lies 2 from the track's start when off
        // and 22 when on.
        const Rectangle knob{on_ ? box.right() - inset - d : box.x + inset, box.y + inset, d, d};
        renderer.fill_quad(Quad{knob,
                                Border{s.foreground_border_color, s.foreground_border_width,
                                       Radius::all(d / 2.0f)},
                                {},
                                true},
                           Background{s.foreground});
        text_color = s.text_color;
    }
    if (!label_.empty()) {
        const Size label = st.label.paragraph().min_bounds();
        renderer.fill_paragraph(st.label.paragraph(),
                                {box.right() + spacing_, b.center().y - label.height / 2.0f},
                                text_color.value_or(style.text_color), viewport);
    }
}

void Toggle::update(Tree&, const Event& event, Layout layout, Cursor cursor, const Renderer&,
                    Shell& shell, const Rectangle&) {
    // A press that another widget has captured is ignored, and one handled here is captured in
    // turn so that it isn't acted on twice.
    if (!shell.is_event_captured() && on_toggle_ && is_press_over(event, cursor, layout.bounds())) {
        shell.publish(on_toggle_(!on_));
        shell.capture_event();
    }
    // This runs for captured events too, so the hover look keeps following the cursor.
    const ToggleStatus now = status_of(layout, cursor);
    if (is_redraw_request(event)) {
        status_ = now;
    } else if (status_ && *status_ != now) {
        // The stored status is left alone here; the redraw request that follows stores the new one
        // just before drawing.
        shell.request_redraw();
    }
}

mouse::Interaction Toggle::mouse_interaction(const Tree&, Layout layout, Cursor cursor,
                                             const Rectangle&, const Renderer&) const {
    if (!cursor.is_over(layout.bounds())) {
        return mouse::Interaction::None;
    }
    return on_toggle_ ? mouse::Interaction::Pointer : mouse::Interaction::NotAllowed;
}

}  // namespace ui::widget
