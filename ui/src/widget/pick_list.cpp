/*
 * Shows a field with the chosen option and, while open, hands a menu to the overlay layer. Layout
 * measures every option, the placeholder and the handle, and keeps the shaped text and the menu
 * width in the tree's state; draw and overlay read them from there, so layout has to run first.
 * Update opens and closes the list and steps the choice with the wheel. selected_ is never
 * assigned here: a new choice is only published through on_select_.
 */
#include <ui/widget/pick_list.hpp>

namespace ui::widget {

// Any status other than Active, so an open list as well as a hovered one, gets the primary border.
PickListStyle default_pick_list_style(const Theme& theme, PickListStatus status) {
    const auto& p = theme.extended_palette();
    PickListStyle s{p.background.weak.text, p.background.strong.color, p.background.weak.text,
                    Background{p.background.weak.color},
                    Border{p.background.strong.color, 1.0f, Radius::all(2.0f)}};
    if (status.kind != PickListStatus::Kind::Active) {
        s.border.color = p.primary.strong.color;
    }
    return s;
}

namespace {

constexpr float handle_gap = 8.0f;

// Kept in the tree rather than in the widget, and shared by layout, draw, update and overlay.
struct PickListState {
    bool is_open = false;
    std::optional<std::size_t> hovered_option;
    menu::State menu_state;
    // Set by layout and read by overlay. It exceeds the field's width when the field is too narrow
    // for its widest label.
    float menu_width = 0.0f;
    std::vector<text::Cached> options;  // measured for the width
    text::Cached placeholder;
    // The selected label or the placeholder, shaped within the space left of the handle. The
    // entries in options have no such bounds, as they only serve for measuring.
    text::Cached field;
    text::Cached handle;
    std::size_t options_hash = 0;
};

// Used for all text of the widget, so that what is measured and what is drawn share the same
// settings. Wrapping is off because a wrapped label would be taller than the one line layout
// allows for. Bounds keep their default; layout narrows them for the field text alone.
text::Text describe(const std::string& content, const Font& font, float size, LineHeight lh,
                    const Renderer& renderer) {
    text::Text t;
    t.content = content;
    t.font = font;
    t.size = size;
    t.line_height = lh;
    t.wrapping = text::Wrapping::None;
    t.hint_factor = renderer.scale_factor();
    return t;
}

}  // namespace

Tag PickList::tag() const {
    return Tag::of<PickListState>();
}
State PickList::state() const {
    return State::make(PickListState{});
}

layout::Node PickList::layout(Tree& tree, const Renderer& renderer, const Limits& limits) {
    auto& st = tree.state.downcast<PickListState>();
    const Font font = font_.value_or(renderer.default_font());
    const float size = text_size_.value_or(renderer.default_size());
    const LineHeight lh = renderer.default_line_height();

    // Entries that remain keep their cached paragraph; those past the new end are dropped.
    st.options.resize(options_.size());
    float widest = 0.0f;
    for (std::size_t i = 0; i < options_.size(); ++i) {
        st.options[i].update(describe(options_[i], font, size, lh, renderer));
        widest = std::max(widest, st.options[i].paragraph().min_width());
    }
    // The placeholder counts towards the width too, so a shrinking field has room for it while
    // nothing is chosen.
    st.placeholder.update(describe(placeholder_, font, size, lh, renderer));
    widest = std::max(widest, st.placeholder.paragraph().min_width());
    Font icons = Font::with_name(icon_family);
    st.handle.update(describe(std::string(pick_list_handle), icons, size, lh, renderer));
    const float handle_width = st.handle.paragraph().min_width();

    const float natural = widest + handle_gap + handle_width;
    const float height = lh.to_absolute(size) + padding_.vertical();
    const Limits l = limits.width(width_).height(Length::shrink());
    const Size field =
        l.resolve(width_, Length::shrink(), Size{natural + padding_.horizontal(), height});
    const float content_width = field.width - padding_.horizontal();
    // With a widest label of 100, a handle of 12 and horizontal padding of 20, natural is 120. A
    // field of 140 leaves 120 for content, so the menu takes the field's 140. A field of 100
    // leaves only 80, so the menu takes 100 + 20 = 120 and is wider than the field.
    st.menu_width = content_width >= natural ? field.width : widest + padding_.horizontal();

    // An index past the end, as after the options shrink, counts as no selection. Draw, update and
    // overlay opening rely on the same test, so keep them alike.
    const std::string& shown =
        selected_ && *selected_ < options_.size() ? options_[*selected_] : placeholder_;
    text::Text t = describe(shown, font, size, lh, renderer);
    // The lower limit of zero matters when the field is narrower than the gap and handle together.
    t.bounds = {std::max(0.0f, content_width - handle_gap - handle_width), lh.to_absolute(size)};
    st.field.update(t);
    return layout::Node(field);
}

// An open list reports Opened wherever the cursor is; the second value still tells whether it is
// over the field.
PickListStatus PickList::status_of(const Tree& tree, Layout layout, Cursor cursor) const {
    const auto& st = tree.state.downcast<PickListState>();
    const bool over = cursor.is_over(layout.bounds());
    if (st.is_open) {
        return {PickListStatus::Kind::Opened, over};
    }
    return {over ? PickListStatus::Kind::Hovered : PickListStatus::Kind::Active, over};
}

void PickList::draw(const Tree& tree, Renderer& renderer, const Theme& theme, const Style&,
                    Layout layout, Cursor cursor, const Rectangle& viewport) const {
    const auto& st = tree.state.downcast<PickListState>();
    const Rectangle b = layout.bounds();
    // Prefers the status recorded at the last redraw request; until there is one, it is worked out
    // from the cursor.
    const PickListStatus status = status_.value_or(status_of(tree, layout, cursor));
    const PickListStyle s = (style_ ? style_ : default_pick_list_style)(theme, status);
    renderer.fill_quad(Quad{b, s.border, {}, true}, s.background);
    const bool has_value = selected_ && *selected_ < options_.size();
    // A field outside the viewport gets an empty clip, which hides both texts.
    const Rectangle clip = b.intersection(viewport).value_or(Rectangle{});
    const float hw = st.handle.paragraph().min_width();
    // A label longer than the field stops short of the handle.
    const Rectangle label{b.x + padding_.left, b.y,
                          std::max(0.0f, b.width - padding_.horizontal() - handle_gap - hw),
                          b.height};
    renderer.fill_paragraph(st.field.paragraph(), {b.x + padding_.left, b.y + padding_.top},
                            has_value ? s.text_color : s.placeholder_color,
                            label.intersection(clip).value_or(Rectangle{}));
    renderer.fill_paragraph(st.handle.paragraph(),
                            {b.right() - padding_.right - hw, b.y + padding_.top}, s.handle_color,
                            clip);
}

void PickList::update(Tree& tree, const Event& event, Layout layout, Cursor cursor, const Renderer&,
                      Shell& shell, const Rectangle&) {
    auto& st = tree.state.downcast<PickListState>();
    const Rectangle bounds = layout.bounds();
    const bool press = (event_as<mouse::ButtonPressed>(event) != nullptr &&
                        event_as<mouse::ButtonPressed>(event)->button == mouse::Button::left()) ||
                       event_as<touch::FingerPressed>(event) != nullptr;
    // A press the menu has already captured must not toggle the list as well.
    if (press && !shell.is_event_captured()) {
        bool over = cursor.is_over(bounds);
        // A touch carries its own position, so that is tested instead of the cursor's.
        if (const auto* f = event_as<touch::FingerPressed>(event)) {
            over = bounds.contains(f->position);
        }
        if (st.is_open) {
            // A press anywhere the menu did not take closes the list.
            st.is_open = false;
            if (on_close_) {
                shell.publish(on_close_());
            }
            // Only a press on the field is captured. One elsewhere closes the list and can still
            // act on what it hit.
            if (over) {
                shell.capture_event();
            }
            shell.request_redraw();
        } else if (over) {
            st.is_open = true;
            st.hovered_option =
                selected_ && *selected_ < options_.size() ? selected_ : std::nullopt;
            if (on_open_) {
                shell.publish(on_open_());
            }
            shell.capture_event();
            shell.request_redraw();
        }
    } else if (const auto* w = event_as<mouse::WheelScrolled>(event)) {
        if (!st.is_open && !shell.is_event_captured() && cursor.is_over(bounds) &&
            !options_.empty() && w->delta.y != 0.0f) {
            std::size_t next = 0;
            if (!selected_ || *selected_ >= options_.size()) {
                // Without a valid selection, scrolling down starts at the first option and
                // scrolling up at the last.
                next = w->delta.y < 0.0f ? 0 : options_.size() - 1;
            } else if (w->delta.y < 0.0f) {
                // Steps stop at the ends instead of wrapping. With three options, going down from
                // index 2 gives min(3, 2) = 2.
                next = std::min(*selected_ + 1, options_.size() - 1);
            } else {
                // The index is unsigned, so 0 is handled apart; subtracting from it would give a
                // huge number.
                next = *selected_ == 0 ? 0 : *selected_ - 1;
            }
            // At either end the index stays the same and no message is published, yet the wheel
            // event is still captured below.
            if (!selected_ || next != *selected_) {
                st.hovered_option = next;
                shell.publish(on_select_(next));
            }
            shell.capture_event();
        }
    }
    // Compared after the handling above, so that opening or closing counts. A redraw request
    // records the status draw will use; other events ask for a redraw only when it differs from
    // the recorded one.
    const PickListStatus now = status_of(tree, layout, cursor);
    if (is_redraw_request(event)) {
        status_ = now;
    } else if (status_ && *status_ != now) {
        shell.request_redraw();
    }
}

mouse::Interaction PickList::mouse_interaction(const Tree&, Layout layout, Cursor cursor,
                                               const Rectangle&, const Renderer&) const {
    return cursor.is_over(layout.bounds()) ? mouse::Interaction::Pointer : mouse::Interaction::None;
}

std::optional<overlay::Element> PickList::overlay(Tree& tree, Layout layout, const Renderer&,
                                                  const Rectangle&, Vector translation, Size area) {
    auto& st = tree.state.downcast<PickListState>();
    if (!st.is_open) {
        return std::nullopt;
    }
    // Reads options_ without a range check, so it must be given indexes below the count passed to
    // the menu, and it must not be called after this widget is gone.
    label_ = [this](std::size_t i) { return options_[i]; };
    const Rectangle b = layout.bounds();
    menu::Menu m{st.menu_state,
                 options_.size(),
                 label_,
                 st.hovered_option,
                 [&open = st.is_open, f = on_select_](std::size_t i) {
                     // open refers to the flag in the tree's state, so a choice closes the list
                     // before its message is returned.
                     open = false;
                     return f(i);
                 },
                 nullptr,
                 font_.value_or(Font{}),
                 text_size_,
                 std::nullopt,
                 padding_,
                 menu_style_,
                 {}};
    return menu::make_overlay(std::move(m), b.position() + translation, b.height, st.menu_width,
                              area);
}

}  // namespace ui::widget
