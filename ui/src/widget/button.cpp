/*
 * Wraps one content element in an area that can be pressed and is styled by status. The tree node
 * remembers only that a press began here; a release over the button then publishes the message.
 * Events go to the content first, and the button acts on those left uncaptured. At each redraw
 * request that gets this far, update stores the status that draw will show, so a later change can
 * be noticed and a new frame asked for.
 */
#include <ui/overlay.hpp>
#include <ui/widget/button.hpp>
#include <ui/widget/container.hpp>

namespace ui::widget {

namespace button_style {
namespace {
// Shared by the four filled styles. Pressed looks like Active, so pressing a hovered button turns
// its fill from the hover color back to the base color.
ButtonStyle styled(const palette::Pair& base, const palette::Pair& hover, Status status) {
    ButtonStyle s;
    s.border.radius = Radius::all(2.0f);
    switch (status) {
        case Status::Active:
        case Status::Pressed:
            s.background = Background{base.color};
            s.text_color = base.text;
            break;
        case Status::Hovered:
            s.background = Background{hover.color};
            s.text_color = base.text;  // the text stays put; only the fill changes
            break;
        case Status::Disabled:
            // Fill and text fade by the same factor, so a disabled button keeps its hue.
            s.background = Background{base.color.scale_alpha(0.5f)};
            s.text_color = base.text.scale_alpha(0.5f);
            break;
    }
    return s;
}
}  // namespace

ButtonStyle primary(const Theme& theme, Status status) {
    const auto& p = theme.extended_palette().primary;
    return styled(p.base, p.strong, status);
}
ButtonStyle secondary(const Theme& theme, Status status) {
    const auto& p = theme.extended_palette().secondary;
    return styled(p.base, p.strong, status);
}
ButtonStyle success(const Theme& theme, Status status) {
    const auto& p = theme.extended_palette().success;
    return styled(p.base, p.strong, status);
}
ButtonStyle danger(const Theme& theme, Status status) {
    const auto& p = theme.extended_palette().danger;
    return styled(p.base, p.strong, status);
}
// Sets no background: the status shows only in the text, at 0.8 of its alpha when hovered or
// pressed and 0.5 when disabled.
ButtonStyle text(const Theme& theme, Status status) {
    const auto& p = theme.extended_palette();
    ButtonStyle s;
    s.text_color = p.background.base.text;
    if (status == Status::Hovered || status == Status::Pressed) {
        s.text_color = p.background.base.text.scale_alpha(0.8f);
    } else if (status == Status::Disabled) {
        s.text_color = p.background.base.text.scale_alpha(0.5f);
    }
    return s;
}
}  // namespace button_style

namespace {
// Kept in the tree and not in the button, so a press survives a rebuild that comes before its
// release.
struct ButtonState {
    bool is_pressed = false;
};
}  // namespace

// A width or height that was set wins; otherwise the length is derived from the content's.
Sizing Button::size() const {
    const Sizing child = content_.widget().size();
    return {width_.value_or(Length::shrink().enclose(child.width)),
            height_.value_or(Length::shrink().enclose(child.height))};
}

// This must name the same type that state() makes, since status_of and update downcast the node's
// state to it.
Tag Button::tag() const {
    return Tag::of<ButtonState>();
}
State Button::state() const {
    return State::make(ButtonState{});
}

layout::Node Button::layout(Tree& tree, const Renderer& renderer, const Limits& limits) {
    const Sizing s = size();
    return layout::padded(limits, s.width, s.height, padding_, [&](const Limits& l) {
        // The content's node is expected at index 0, here and wherever a call is passed on to the
        // content.
        return content_.widget().layout(tree.children[0], renderer, l);
    });
}

// Disabled comes before everything else. Pressed also needs the cursor over the bounds: when a
// press is dragged off the button it shows Active, and Pressed again on return, because is_pressed
// stays set meanwhile.
Status Button::status_of(const Tree& tree, Layout layout, Cursor cursor) const {
    if (!is_enabled()) {
        return Status::Disabled;
    }
    if (cursor.is_over(layout.bounds())) {
        return tree.state.downcast<ButtonState>().is_pressed ? Status::Pressed : Status::Hovered;
    }
    return Status::Active;
}

void Button::draw(const Tree& tree, Renderer& renderer, const Theme& theme, const Style&,
                  Layout layout, Cursor cursor, const Rectangle& viewport) const {
    const Rectangle bounds = layout.bounds();
    // Until a redraw request has stored a status, it is worked out from the cursor.
    const Status status = status_.value_or(status_of(tree, layout, cursor));
    const ButtonStyle s = (style_ ? style_ : button_style::primary)(theme, status);
    // A border or shadow needs the quad even without a background, which is then drawn
    // transparent.
    if (s.background || s.border.width > 0.0f || s.shadow.color.a > 0.0f) {
        renderer.fill_quad(Quad{bounds, s.border, s.shadow, true},
                           s.background.value_or(Background{Color::transparent}));
    }
    // The content takes its text color from the button's style; the style handed down by the
    // parent is not used.
    const Style inner{s.text_color};
    const auto draw_child = [&](const Rectangle& vp) {
        content_.widget().draw(tree.children[0], renderer, theme, inner, layout.child(0), cursor,
                               vp);
    };
    if (clip_) {
        // When clipping, content with no visible part is not drawn at all.
        if (auto visible = bounds.intersection(viewport)) {
            renderer.with_layer(*visible, [&] { draw_child(*visible); });
        }
    } else {
        draw_child(viewport);
    }
}

void Button::operate(Tree& tree, Layout layout, const Renderer& renderer,
                     operation::Operation& operation) {
    operation.container(nullptr, layout.bounds());
    operation.traverse([&](operation::Operation& op) {
        content_.widget().operate(tree.children[0], layout.child(0), renderer, op);
    });
}

void Button::update(Tree& tree, const Event& event, Layout layout, Cursor cursor,
                    const Renderer& renderer, Shell& shell, const Rectangle& viewport) {
    content_.widget().update(tree.children[0], event, layout.child(0), cursor, renderer, shell,
                             viewport);
    if (shell.is_event_captured()) {
        return;
    }
    auto& st = tree.state.downcast<ButtonState>();
    const Rectangle bounds = layout.bounds();
    if (is_press_over(event, cursor, bounds)) {
        // A press on a disabled button is not captured, so it stays free for others to handle.
        if (is_enabled()) {
            st.is_pressed = true;
            shell.capture_event();
            shell.request_redraw();
        }
    } else if (is_release(event)) {
        // Any release ends the press, wherever it happens, and is captured. The message goes out
        // only if the release is over the button and the button is still enabled, as a rebuild may
        // have disabled it since the press.
        if (st.is_pressed) {
            st.is_pressed = false;
            bool over = cursor.is_over(bounds);
            // A lifted finger brings its own position, which counts instead of the cursor's.
            if (const auto* f = event_as<touch::FingerLifted>(event)) {
                over = bounds.contains(f->position);
            }
            if (over && is_enabled()) {
                shell.publish(on_press_());
            }
            shell.capture_event();
            shell.request_redraw();
        }
    } else if (event_as<touch::FingerLost>(event) != nullptr) {
        // A lost finger ends the press without a message.
        st.is_pressed = false;
    }

    const Status now = status_of(tree, layout, cursor);
    // The stored status is what the last frame showed. If that was Active and the pointer moves
    // in, the new status is Hovered and a redraw is requested; the redraw then stores Hovered, and
    // further moves inside ask for nothing.
    if (is_redraw_request(event)) {
        status_ = now;
    } else if (status_ && *status_ != now) {
        shell.request_redraw();
    }
}

mouse::Interaction Button::mouse_interaction(const Tree& tree, Layout layout, Cursor cursor,
                                             const Rectangle& viewport,
                                             const Renderer& renderer) const {
    const auto inner = content_.widget().mouse_interaction(tree.children[0], layout.child(0),
                                                           cursor, viewport, renderer);
    // The content's own choice comes first; a disabled button adds none of its own.
    if (inner != mouse::Interaction::None) {
        return inner;
    }
    return (is_enabled() && cursor.is_over(layout.bounds())) ? mouse::Interaction::Pointer
                                                             : mouse::Interaction::None;
}

std::optional<overlay::Element> Button::overlay(Tree& tree, Layout layout, const Renderer& renderer,
                                                const Rectangle& viewport, Vector translation,
                                                Size area) {
    return content_.widget().overlay(tree.children[0], layout.child(0), renderer, viewport,
                                     translation, area);
}

}  // namespace ui::widget
