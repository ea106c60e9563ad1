/*
 * Lays out, draws and handles a row or column of equally sized labelled segments inside one
 * rounded border. Layout measures the labels and caches their paragraphs and glyph origins in the
 * tree state, which draw then reads, so layout has to run before draw. Update keeps the hovered
 * and pressed segments in that same state and publishes an option's message when a press and its
 * release land on the same segment.
 */
#include <algorithm>
#include <cmath>

#include <gui_widget/button_group.hpp>

namespace gui_widget {

namespace {

// Besides being the border's width, this insets the segments in layout and is added on both sides
// of the total size.
constexpr float frame = 1.0f;
constexpr float corner = 5.0f;

// The segment under the pointer: the first whose far edge is at or beyond it, else the last.
std::optional<std::size_t> segment_at(ui::Layout layout, ui::Cursor cursor, bool horizontal,
                                      std::size_t count) {
    const auto p = cursor.position_over(layout.bounds());
    if (!p || count == 0) {
        return std::nullopt;
    }
    // Guards against an option list and a layout of different lengths.
    const std::size_t n = std::min(count, layout.child_count());
    for (std::size_t i = 0; i < n; ++i) {
        const ui::Rectangle b = layout.child(i).bounds();
        if (horizontal ? b.right() >= p->x : b.bottom() >= p->y) {
            return i;
        }
    }
    // A pointer on the trailing border is past each segment's far edge and counts as the last one;
    // on the leading border the first segment already matched.
    return n == 0 ? std::nullopt : std::optional<std::size_t>(n - 1);
}

}  // namespace

// Finds one size that suits the widest and tallest labels, resolves it against the limits, and
// gives it to each segment.
ui::layout::Node ButtonGroup::layout(ui::Tree& tree, const ui::Renderer& renderer,
                                     const ui::Limits& limits) {
    const std::size_t n = options_.size();
    tree.children.resize(n);
    auto& state = tree.state.downcast<ButtonGroupState>();
    state.label_paragraphs.resize(n);
    state.label_origins.resize(n);
    float widest = 0.0f;
    float tallest = 0.0f;
    for (std::size_t i = 0; i < n; ++i) {
        ui::text::Text t;
        t.content = options_[i].label;
        t.bounds = limits.max();
        t.size = renderer.default_size();
        t.line_height = renderer.default_line_height();
        t.font = renderer.default_font();
        t.align_x = ui::text::Horizontal::Center;
        t.align_y = ui::text::Vertical::Center;
        t.shaping = ui::text::Shaping::Advanced;
        t.wrapping = ui::text::Wrapping::Word;
        // The origin is recomputed only when the paragraph changed; otherwise the stored one still
        // fits. It is the smallest glyph x and y, and a label without glyphs leaves infinity
        // behind, which becomes a zero offset.
        if (state.label_paragraphs[i].update(t) != ui::text::Difference::None) {
            ui::Vector origin{ui::infinity, ui::infinity};
            for (const auto& g : state.label_paragraphs[i].paragraph().glyphs()) {
                origin = {std::min(origin.x, g.bounds.x), std::min(origin.y, g.bounds.y)};
            }
            state.label_origins[i] = std::isinf(origin.x) ? ui::Vector{} : origin;
        }
        const ui::Size s = state.label_paragraphs[i].paragraph().min_bounds();
        if (!std::isnan(s.width)) {
            widest = std::max(widest, s.width);
        }
        if (!std::isnan(s.height)) {
            tallest = std::max(tallest, s.height);
        }
    }
    // Padding around the label: in a row, a widest label of 40 and a tallest of 16 give a 60 by 26
    // segment. A column adds no width.
    const ui::Size intrinsic{horizontal_ ? widest + 20.0f : widest, tallest + 10.0f};
    const float max_width = limits.max().width;
    const float count = static_cast<float>(std::max<std::size_t>(n, 1));
    // A row shares the width left inside the border: a maximum of 302 with three options leaves
    // 100 each. A column gives each segment the full inner width.
    float room = horizontal_ ? (max_width - 2.0f * frame) / count : max_width - 2.0f * frame;
    room = std::max(std::min(room, std::isnan(max_width) ? room : max_width), 0.0f);
    // std::max returns its first argument when that is NaN, so a NaN maximum width gets past the
    // clamp above and is turned into zero here.
    if (std::isnan(room)) {
        room = std::isnan(max_width) ? 0.0f : max_width;
    }
    // The minimum width is lowered to the room, so the minimum can't exceed the maximum for a
    // segment.
    const ui::Limits narrowed(ui::Size{std::min(limits.min().width, room), limits.min().height},
                              ui::Size{room, limits.max().height}, limits.compression());
    const ui::Size seg = narrowed.width(width_)
                             .height(ui::Length::shrink())
                             .resolve(width_, ui::Length::shrink(), intrinsic);
    const float w = std::max(seg.width, 0.0f);
    const float h = std::max(seg.height, 0.0f);
    std::vector<ui::layout::Node> children;
    children.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const float k = static_cast<float>(i);
        const ui::Point at =
            horizontal_ ? ui::Point{frame + k * w, frame} : ui::Point{frame, frame + k * h};
        children.push_back(ui::layout::Node({w, h}).moved_to(at));
    }
    // Three segments of 100 by 26 in a row start at x = 1, 101 and 201, and the group measures 302
    // by 28.
    const float total = static_cast<float>(n);
    const ui::Size size = horizontal_ ? ui::Size{total * w + 2.0f * frame, h + 2.0f * frame}
                                      : ui::Size{w + 2.0f * frame, total * h + 2.0f * frame};
    return ui::layout::Node(size, std::move(children));
}

void ButtonGroup::operate(ui::Tree& tree, ui::Layout layout, const ui::Renderer& renderer,
                          ui::operation::Operation& operation) {
    (void)tree, (void)renderer;
    // Operations see the group as a container holding one container per segment, each with its
    // label as text; none of them carries an id.
    operation.container(nullptr, layout.bounds());
    operation.traverse([&](ui::operation::Operation& op) {
        const std::size_t n = std::min(options_.size(), layout.child_count());
        for (std::size_t i = 0; i < n; ++i) {
            const ui::Rectangle segment = layout.child(i).bounds();
            op.container(nullptr, segment);
            op.traverse([&](ui::operation::Operation& label) {
                label.text(nullptr, segment, options_[i].label);
            });
        }
    });
}

void ButtonGroup::draw(const ui::Tree& tree, ui::Renderer& renderer, const ui::Theme& theme,
                       const ui::Style& style, ui::Layout layout, ui::Cursor cursor,
                       const ui::Rectangle& viewport) const {
    (void)theme, (void)cursor;
    const ui::Rectangle bounds = layout.bounds();
    if (!bounds.intersects(viewport)) {
        return;
    }
    const auto& state = tree.state.downcast<ButtonGroupState>();
    renderer.fill_quad(
        ui::Quad{bounds, ui::Border{ui::Color::black, frame, ui::Radius::all(corner)}, ui::Shadow{},
                 true},
        ui::Color::transparent);
    // Options, cached paragraphs and layout nodes can differ in number, so only indices present in
    // all three are drawn.
    const std::size_t n =
        std::min({options_.size(), state.label_paragraphs.size(), layout.child_count()});
    // With no paragraphs this wraps round, but n is then 0 and the loop that reads it doesn't run.
    const std::size_t last = state.label_paragraphs.size() - 1;
    for (std::size_t i = 0; i < n; ++i) {
        const ui::Rectangle r = layout.child(i).bounds();
        // Holding a segment down removes its hover look; an empty `pressed` differs from each
        // index, so plain hovering lights it.
        const bool lit = state.hovered == i && state.pressed != i;
        const bool active = options_[i].active;
        const ui::Color fill =
            active ? (lit ? button_group::active_hovered_fill : button_group::active_fill)
                   : ui::Color::transparent;
        // An inactive segment has no fill to brighten, so hovering fades its label instead.
        const ui::Color label =
            (!active && lit) ? style.text_color.scale_alpha(0.75f) : style.text_color;
        ui::Radius radius;
        // Only corners on the group's outside are rounded, so fills follow the border; a lone
        // segment rounds all four.
        if (state.label_paragraphs.size() == 1) {
            radius = ui::Radius::all(corner);
        } else if (i == 0) {
            radius = horizontal_ ? ui::Radius{corner, 0.0f, 0.0f, corner}
                                 : ui::Radius{corner, corner, 0.0f, 0.0f};
        } else if (i == last) {
            radius = horizontal_ ? ui::Radius{0.0f, corner, corner, 0.0f}
                                 : ui::Radius{0.0f, 0.0f, corner, corner};
        }
        renderer.fill_quad(
            ui::Quad{r, ui::Border{ui::Color::transparent, 0.0f, radius}, ui::Shadow{}, true},
            fill);
        const auto& p = state.label_paragraphs[i].paragraph();
        const ui::Size s = p.min_bounds();
        // Centred by the label's measured size, wherever it sits inside its paragraph.
        const ui::Vector origin =
            i < state.label_origins.size() ? state.label_origins[i] : ui::Vector{};
        // Subtracting the origin cancels the glyphs' offset inside the paragraph: for a segment at
        // x = 1, 100 wide, with a 40 wide label whose glyphs begin at 30, the paragraph goes to 1
        // + 30 - 30 = 1 and the glyphs begin at 31.
        renderer.fill_paragraph(p,
                                {r.x + (r.width - s.width) / 2.0f - origin.x,
                                 r.y + (r.height - s.height) / 2.0f - origin.y},
                                label, viewport);
    }
    const float s = renderer.scale_factor() > 0.0f ? renderer.scale_factor() : 1.0f;
    // Dividers are one unit thick but at least one device pixel: a scale of 0.5 gives 2 units, a
    // scale of 2 gives 1.
    const float t = std::max(1.0f, 1.0f / s);
    // Starts at 1 because a divider sits on the leading edge of each segment after the first.
    // Drawing them last keeps the fills from covering them.
    for (std::size_t i = 1; i < layout.child_count(); ++i) {
        const ui::Rectangle r = layout.child(i).bounds();
        const ui::Rectangle line = horizontal_
                                       ? ui::Rectangle{r.x, bounds.y, t, std::max(bounds.height, t)}
                                       : ui::Rectangle{bounds.x, r.y, std::max(bounds.width, t), t};
        renderer.fill_quad(ui::Quad{line, {}, {}, true}, ui::Color::black);
    }
}

void ButtonGroup::update(ui::Tree& tree, const ui::Event& event, ui::Layout layout,
                         ui::Cursor cursor, const ui::Renderer& renderer, ui::Shell& shell,
                         const ui::Rectangle& viewport) {
    (void)renderer, (void)viewport;
    auto& state = tree.state.downcast<ButtonGroupState>();
    // Computed once per event, whatever its kind, and shared by the hover, press and release
    // handling below.
    const auto over = segment_at(layout, cursor, horizontal_, options_.size());
    if (over != state.hovered) {
        state.hovered = over;
        shell.request_redraw();
    }
    const auto release = [&] {
        // A release with no press held here is left uncaptured for other widgets.
        if (!state.pressed) {
            return;
        }
        const std::size_t pressed = *state.pressed;
        state.pressed.reset();
        shell.request_redraw();
        // Pressing segment 1 and releasing over segment 2, or off the group, publishes nothing,
        // yet the press is cleared and the event captured.
        if (over && *over == pressed && pressed < options_.size()) {
            shell.publish(options_[pressed].message());
        }
        shell.capture_event();
    };
    if (const auto* press = ui::event_as<ui::mouse::ButtonPressed>(event)) {
        if (press->button == ui::mouse::Button::left() && over) {
            state.pressed = over;
            shell.request_redraw();
            shell.capture_event();
        }
    } else if (ui::event_as<ui::touch::FingerPressed>(event) != nullptr) {
        // The touched segment comes from the cursor argument, not from the finger event.
        if (over) {
            state.pressed = over;
            shell.request_redraw();
            shell.capture_event();
        }
    } else if (const auto* up = ui::event_as<ui::mouse::ButtonReleased>(event)) {
        if (up->button == ui::mouse::Button::left()) {
            release();
        }
    } else if (ui::event_as<ui::touch::FingerLifted>(event) != nullptr) {
        release();
    } else if (ui::event_as<ui::touch::FingerLost>(event) != nullptr) {
        // A lost touch abandons the press without publishing a message or capturing the event.
        state.pressed.reset();
        shell.request_redraw();
    }
}

ui::mouse::Interaction ButtonGroup::mouse_interaction(const ui::Tree& tree, ui::Layout layout,
                                                      ui::Cursor cursor,
                                                      const ui::Rectangle& viewport,
                                                      const ui::Renderer& renderer) const {
    (void)tree, (void)viewport, (void)renderer;
    return cursor.is_over(layout.bounds()) ? ui::mouse::Interaction::Pointer
                                           : ui::mouse::Interaction::None;
}

}  // namespace gui_widget
