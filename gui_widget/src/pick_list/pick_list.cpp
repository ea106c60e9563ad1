/*
 * Implements a drop-down field and a styled box that can be put around it. The field's layout
 * shapes the options, the selected label and the handle into paragraphs held in PickListState;
 * draw, operate and overlay read them from there, so layout has to run first. Presses and wheel
 * steps arrive in update, which flips is_open or publishes a new selection, and overlay builds the
 * menu while is_open is set. The box lays out the field inside its padding, paints its background
 * and hands drawing on with its own text colour and clip.
 */
#include <algorithm>
#include <cmath>

#include <gui_widget/pick_list/pick_list.hpp>
#include <gui_widget/text_input/unicode_text.hpp>
#include <ui/overlay.hpp>
#include <unicode_text/classes.hpp>

namespace gui_widget::pick_list {

namespace {

ui::text::Text text(std::string content, const ui::Font& font, float size, ui::LineHeight lh,
                    ui::Size bounds, ui::text::Wrapping wrapping) {
    ui::text::Text t;
    t.content = std::move(content);
    t.bounds = bounds;
    t.size = size;
    t.line_height = lh;
    t.font = font;
    t.align_y = ui::text::Vertical::Center;
    t.shaping = ui::text::Shaping::Basic;
    t.wrapping = wrapping;
    return t;
}

constexpr ui::Size unbounded{ui::infinity, ui::infinity};

}  // namespace

// Cuts the label so that it and three dots fit into room. Returns nothing when the probe at the
// edge of the room finds no text or already reaches the end of the content; layout then shows the
// label whole.
std::optional<std::string> shortened_label(const ui::Paragraph& label,
                                           const ui::Paragraph& ellipsis, float room,
                                           float line_height) {
    const std::string& content = label.content();
    const float x = std::min(label.min_width(), room);
    // Probes the middle of the last line: a label 40 high with lines of 20 is probed at 30.
    const float y = label.min_height() - 0.5f * line_height;
    const auto first = label.hit_test({x, y});
    if (!first || first->offset >= content.size()) {
        return std::nullopt;
    }
    std::size_t cut = first->offset;
    // The second probe steps back by one and a quarter ellipsis widths to make place for the dots.
    // With x at 100 and an ellipsis 12 wide it looks at 85. If it hits nothing, the cut of the
    // first probe stands.
    if (const auto second = label.hit_test({x - 1.25f * ellipsis.min_width(), y})) {
        cut = second->offset;
    }
    // A cut inside a multi-byte character would leave broken UTF-8, so it moves back to the
    // character's start.
    cut = text_input::floor_char_boundary(content, cut);
    std::string_view kept =
        unicode_text::trim_white_space(std::string_view(content).substr(0, cut));
    // Punctuation before the dots is dropped, so a cut at "Left, " reads "Left...". If nothing is
    // left, the result is just the dots.
    while (!kept.empty() && (kept.back() == ' ' || kept.back() == ',' || kept.back() == '.')) {
        kept.remove_suffix(1);
    }
    std::string out(kept);
    out += "...";
    return out;
}

ui::layout::Node PickListBase::layout(ui::Tree& tree, const ui::Renderer& renderer,
                                      const ui::Limits& limits) {
    tree.children.resize(2);
    auto& state = tree.state.downcast<PickListState>();
    const ui::Font font = font_.value_or(renderer.default_font());
    const float size = text_size_.value_or(renderer.default_size());
    const ui::LineHeight lh = text_line_height_.value_or(renderer.default_line_height());
    const float line = lh.to_absolute(size);

    const std::size_t n = option_count();
    state.option_paragraphs.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        // One buffer serves the options and then the label, so it has to be emptied before each
        // use.
        state.buffer.clear();
        write_option(i, state.buffer);
        state.option_paragraphs[i].update(
            text(state.buffer, font, size, lh, {ui::infinity, line}, ui::text::Wrapping::Word));
    }
    state.buffer.clear();
    // With nothing selected the placeholder stands in as the label, and it is measured and
    // shortened like one.
    if (!write_selected(state.buffer) && placeholder_) {
        state.buffer = *placeholder_;
    }
    state.handle.update(text(std::string(handle_glyph), ui::Font::with_name(ui::icon_family), size,
                             lh, unbounded, ui::text::Wrapping::Word));
    const bool label_changed =
        state.label.update(text(state.buffer, font, size, lh, unbounded,
                                ui::text::Wrapping::None)) != ui::text::Difference::None;

    float widest = 0.0f;
    for (const auto& p : state.option_paragraphs) {
        const float w = p.paragraph().min_width();
        if (!std::isnan(w)) {
            widest = std::max(widest, w);
        }
    }
    const ui::Size handle = state.handle.paragraph().min_bounds();
    // The natural width comes from the widest option and not from the current label, so choosing
    // another option does not resize the field. Padding is left out here and added again in total.
    const ui::Size natural{widest + handle_gap + handle.width,
                           state.label.paragraph().min_height()};
    const ui::Size content = limits.width(width_)
                                 .height(ui::Length::shrink())
                                 .shrink({padding_.horizontal(), padding_.vertical()})
                                 .resolve(width_, ui::Length::shrink(), natural);
    const ui::Size total{content.width + padding_.horizontal(),
                         content.height + padding_.vertical()};

    // With room for the widest option the menu is as wide as the field and the label is shown
    // whole. Clearing cut_room makes the next narrow layout cut again, even if it has the same
    // room as the last one.
    if (content.width >= natural.width) {
        state.menu_width = total.width;
        state.shown_label = state.label;
        state.cut_room.reset();
    } else {
        // The menu may be wider than a narrow field, so that its rows keep the width of the widest
        // option.
        state.menu_width = widest + padding_.horizontal();
        const float room = std::max(content.width - handle.width - handle_gap, 0.0f);
        // A new label, or the same label in another room, is cut anew.
        if (label_changed || state.cut_room != room) {
            state.ellipsis.update(text("...", font, size, lh, unbounded, ui::text::Wrapping::None));
            const auto shortened =
                shortened_label(state.label.paragraph(), state.ellipsis.paragraph(), room, line);
            if (shortened) {
                state.shown_label.update(
                    text(*shortened, font, size, lh, unbounded, ui::text::Wrapping::None));
            } else {
                state.shown_label = state.label;
            }
            // Stored also when the label stayed whole, so that another layout with the same label
            // and room skips the probes.
            state.cut_room = room;
        }
    }

    std::vector<ui::layout::Node> children;
    // This node has the size of the whole label even when a shortened one is shown; draw takes
    // just its position.
    children.push_back(ui::layout::Node(state.label.paragraph().min_bounds())
                           .moved_to({padding_.left, padding_.top}));
    // The handle sits against the right padding, centred in height: in a field of 100 by 30 with a
    // right padding of 10, a handle of 12 by 14 goes to (78, 8).
    children.push_back(ui::layout::Node(handle).moved_to(
        {total.width - handle.width - padding_.right, (total.height - handle.height) * 0.5f}));
    return ui::layout::Node(total, std::move(children));
}

void PickListBase::draw(const ui::Tree& tree, ui::Renderer& renderer, const ui::Theme& theme,
                        const ui::Style& style, ui::Layout layout, ui::Cursor cursor,
                        const ui::Rectangle& viewport) const {
    (void)style, (void)cursor;
    const auto& state = tree.state.downcast<PickListState>();
    const ui::Layout label = layout.child(0);
    const ui::Layout handle = layout.child(1);
    // The look follows the status that update stored at the last redraw request, not the cursor
    // passed to draw.
    const PickListStyle look = style_(theme, last_status_.value_or(PickListStatus{}));
    renderer.fill_quad(ui::Quad{layout.bounds(), look.border, ui::Shadow{}, true}, look.background);
    renderer.fill_paragraph(state.shown_label.paragraph(), label.position(), look.text_color,
                            viewport);
    renderer.fill_paragraph(state.handle.paragraph(), handle.position(), look.text_color, viewport);
}

// While open, hovering is told by the second member; while closed, by the kind itself. Either way
// a change of hover makes two statuses differ, which is what update looks for.
PickListStatus PickListBase::status(const PickListState& state, ui::Layout layout,
                                    ui::Cursor cursor) const {
    const bool over = cursor.is_over(layout.bounds());
    if (state.is_open) {
        return {PickListStatus::Kind::Opened, over};
    }
    return {over ? PickListStatus::Kind::Hovered : PickListStatus::Kind::Active, false};
}

void PickListBase::operate(ui::Tree& tree, ui::Layout layout, const ui::Renderer&,
                           ui::operation::Operation& operation) {
    // The whole label, though a narrow field shows it shortened.
    operation.text(nullptr, layout.bounds(),
                   tree.state.downcast<PickListState>().label.paragraph().content());
}

void PickListBase::update(ui::Tree& tree, const ui::Event& event, ui::Layout layout,
                          ui::Cursor cursor, const ui::Renderer& renderer, ui::Shell& shell,
                          const ui::Rectangle& viewport) {
    (void)renderer, (void)viewport;
    auto& state = tree.state.downcast<PickListState>();
    const bool over = cursor.is_over(layout.bounds());
    if (ui::is_left_press(event)) {
        // An open field closes on a left press wherever the cursor is; a closed one opens just for
        // a press over it.
        if (state.is_open) {
            state.is_open = false;
            if (on_close_) {
                shell.publish(on_close_());
            }
            shell.capture_event();
        } else if (over) {
            state.is_open = true;
            state.hovered_option = first_selected();
            if (on_open_) {
                shell.publish(on_open_());
            }
            shell.capture_event();
        }
    } else if (const auto* wheel = ui::event_as<ui::mouse::WheelScrolled>(event)) {
        // Wheel deltas in other units than lines are left uncaptured, as are those that something
        // else has already taken.
        if (wheel->delta.unit == ui::mouse::ScrollDelta::Unit::Lines && over &&
            !shell.is_event_captured()) {
            const float y = wheel->delta.y;
            const std::size_t n = option_count();
            std::optional<std::size_t> target;
            // Neither comparison holds for zero or NaN, so such a delta selects nothing. With four
            // options and none selected, scrolling by -1 picks index 0 and by +1 picks index 3.
            // From index 1, -1 leads to 2 and +1 to 0; at either end there is no target, as the
            // selection does not wrap round.
            if (n > 0 && (y < 0.0f || y > 0.0f)) {
                if (!has_selected()) {
                    target = y < 0.0f ? 0 : n - 1;
                } else if (y < 0.0f) {
                    if (const auto i = first_selected(); i && *i + 1 < n) {
                        target = *i + 1;
                    }
                } else if (const auto i = last_selected(); i && *i > 0) {
                    target = *i - 1;
                }
            }
            if (target) {
                state.hovered_option = first_equal(*target);
                shell.publish(select(*target));
            }
            // Captured even when the selection could not move, so the end of the list does not let
            // the scroll through.
            shell.capture_event();
        }
    }

    const PickListStatus current = status(state, layout, cursor);
    // The drawn status changes at redraw requests. For other events a difference asks for a
    // redraw, whose request then stores the new status; before the first one there is nothing to
    // compare with.
    if (ui::is_redraw_request(event)) {
        last_status_ = current;
    } else if (last_status_ && *last_status_ != current) {
        shell.request_redraw();
    }
}

ui::mouse::Interaction PickListBase::mouse_interaction(const ui::Tree& tree, ui::Layout layout,
                                                       ui::Cursor cursor,
                                                       const ui::Rectangle& viewport,
                                                       const ui::Renderer& renderer) const {
    (void)tree, (void)viewport, (void)renderer;
    return cursor.is_over(layout.bounds()) ? ui::mouse::Interaction::Pointer
                                           : ui::mouse::Interaction::None;
}

std::optional<ui::overlay::Element> PickListBase::overlay(ui::Tree& tree, ui::Layout layout,
                                                          const ui::Renderer& renderer,
                                                          const ui::Rectangle& viewport,
                                                          ui::Vector translation, ui::Size area) {
    (void)viewport;
    auto& state = tree.state.downcast<PickListState>();
    if (!state.is_open) {
        return std::nullopt;
    }
    // This callback and the one given to the menu below capture the widget, and the latter also
    // refers to is_open in the tree's state, so both objects must stay in place while the menu can
    // call them.
    row_label_ = [this](std::size_t i) { return label(i); };
    const ui::Rectangle field = layout.bounds();
    // The menu ends at the right edge of the area: with an area 300 wide and the field at 250, at
    // most 50 remain. A field beyond that edge gives a negative width, which the call at the end
    // raises to 0.
    float width = std::min(state.menu_width, area.width - (field.x + translation.x));
    if (std::isnan(width)) {
        width = state.menu_width;
    }
    ui::widget::menu::Menu menu{
        state.menu_state,
        option_count(),
        row_label_,
        state.hovered_option,
        [this, &open = state.is_open](std::size_t i) {
            // Choosing a row closes the menu here without calling on_close_; the selection is the
            // one message returned.
            open = false;
            return select(i);
        },
        {},
        font_.value_or(renderer.default_font()),
        text_size_,
        std::nullopt,
        padding_,
        menu_style_,
    };
    return ui::widget::menu::make_overlay(std::move(menu), field.position() + translation,
                                          field.height, std::max(width, 0.0f), area);
}

ui::Sizing WrappedPickList::size() const {
    const ui::Length field_width = field().width();
    // A field that fills (by portion too) makes a container left at its default fill.
    const ui::Length width =
        box_.width.value_or(field_width.is_fill() ? ui::Length::fill() : ui::Length::shrink());
    return {width, box_.height.value_or(ui::Length::shrink())};
}

ui::layout::Node WrappedPickList::layout(ui::Tree& tree, const ui::Renderer& renderer,
                                         const ui::Limits& limits) {
    // The field's layout below needs its own child tree, so the tree is brought up to date first
    // if it lacks one.
    if (tree.children.size() != 1) {
        diff(tree);
    }
    const ui::Padding& pad = box_.padding;
    const ui::Sizing lengths = size();
    const ui::Limits narrowed = limits.width(lengths.width).height(lengths.height);
    const ui::Limits field_limits(ui::Size{},
                                  ui::Size{std::max(narrowed.max().width - pad.horizontal(), 0.0f),
                                           std::max(narrowed.max().height - pad.vertical(), 0.0f)},
                                  narrowed.compression());
    ui::layout::Node field = content().layout(content_tree(tree), renderer, field_limits);
    const ui::Size f = field.size();
    // The field was measured with the full padding taken off, but may come out larger than that.
    // Padding then shrinks to what is left, right and bottom last: with 100 available, 10 on both
    // sides and a field 85 wide, left keeps 10 and right gets 5.
    const float avail_w = std::max(narrowed.max().width - f.width, 0.0f);
    const float avail_h = std::max(narrowed.max().height - f.height, 0.0f);
    ui::Padding fitted;
    fitted.top = std::min(pad.top, avail_h);
    fitted.bottom = std::min(pad.bottom, avail_h - fitted.top);
    fitted.left = std::min(pad.left, avail_w);
    fitted.right = std::min(pad.right, avail_w - fitted.left);
    const ui::Size inner = narrowed.shrink({fitted.horizontal(), fitted.vertical()})
                               .resolve(lengths.width, lengths.height, f);
    // If the box is larger than the field needs, the alignment decides where in the inner space
    // the field goes.
    const float dx = ui::align_offset(box_.align_x, inner.width, f.width);
    const float dy = ui::align_offset(box_.align_y, inner.height, f.height);
    field.move_to({fitted.left + dx, fitted.top + dy});
    std::vector<ui::layout::Node> children;
    children.push_back(std::move(field));
    return ui::layout::Node({inner.width + fitted.horizontal(), inner.height + fitted.vertical()},
                            std::move(children));
}

void WrappedPickList::draw(const ui::Tree& tree, ui::Renderer& renderer, const ui::Theme& theme,
                           const ui::Style& style, ui::Layout layout, ui::Cursor cursor,
                           const ui::Rectangle& viewport) const {
    const ui::widget::ContainerStyle look =
        box_.style ? box_.style(theme) : ui::widget::ContainerStyle{};
    // With no visible area, neither the background nor the field is drawn.
    const auto visible = layout.bounds().intersection(viewport);
    if (!visible || visible->width <= 0.0f || visible->height <= 0.0f) {
        return;
    }
    if (look.paints()) {
        renderer.fill_quad(ui::Quad{layout.bounds(), look.border, look.shadow, true},
                           look.background.value_or(ui::Background{ui::Color::transparent}));
    }
    // The box's text colour replaces the inherited one for the field; without one the outer colour
    // passes through.
    const ui::Style inherited{look.text_color.value_or(style.text_color)};
    Wrapper::draw(tree, renderer, theme, inherited, layout, cursor,
                  box_.clip ? *visible : viewport);
}

void WrappedPickList::operate(ui::Tree& tree, ui::Layout layout, const ui::Renderer& renderer,
                              ui::operation::Operation& operation) {
    // The box reports itself before its content, with a null id if it has none, and the field is
    // then visited inside traverse.
    operation.container(box_.id ? &*box_.id : nullptr, layout.bounds());
    operation.traverse(
        [&](ui::operation::Operation& op) { Wrapper::operate(tree, layout, renderer, op); });
}

}  // namespace gui_widget::pick_list
