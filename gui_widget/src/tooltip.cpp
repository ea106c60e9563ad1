/*
 * Shows a hint beside a content widget, or at the cursor, once the cursor has been over the
 * content for a delay. Events drive a small state machine kept in the widget tree: update moves
 * the phase between Idle, Hovered and Suppressed, and overlay later reads that phase together with
 * the clock to decide whether the hint is open. Only then is the tip laid out, placed and handed
 * over as an overlay that paints it. The tree needs its two child nodes, content and tip, so diff
 * has to run before the other passes. One wrapper puts the tooltip inside a container on first
 * use, and another may hold no tooltip and then acts as an empty widget.
 */
#include <algorithm>

#include <gui_widget/clock.hpp>
#include <gui_widget/tooltip.hpp>
#include <quorvane/stop.hpp>
#include <ui/overlay.hpp>

namespace gui_widget {

namespace tooltip_style {
TooltipStyle transparent(const ui::Theme&) {
    return {};
}
}  // namespace tooltip_style

namespace {

using namespace std::chrono_literals;

// The button is not looked at, so a right or middle press counts as much as a left one, and so
// does a finger.
bool is_press(const ui::Event& event) {
    return ui::event_as<ui::mouse::ButtonPressed>(event) != nullptr ||
           ui::event_as<ui::touch::FingerPressed>(event) != nullptr;
}

// A start later than now gives zero, not a negative span, so a hover can only look too young,
// never older or younger than zero.
Duration elapsed_since(ui::Instant since, ui::Instant now) {
    return since > now ? Duration::zero() : std::chrono::duration_cast<Duration>(now - since);
}

using Phase = decltype(TooltipState::phase);

// What a step of the hover needs: the shell asked for layouts and frames, the moment, where the
// cursor is over the content (none: elsewhere), the delay and where the hint goes.
struct HoverMoment {
    ui::Shell& shell;
    ui::Instant present;
    // pressed and the hover steps dereference this, so it has to be tested first; update does that
    // for pressed.
    std::optional<ui::Point> over;
    Duration delay;
    TooltipPosition position;
};

// For changes that show at once. The delayed opening pairs the stale layout with a timed redraw
// instead.
void relayout_and_redraw(ui::Shell& shell) {
    shell.invalidate_layout();
    shell.request_redraw();
}

// A press on the content: it hides the hint, or with `toggle_on_press` hides a shown one and
// shows a hidden one at once (its hover dated back past the delay).
Phase pressed(const Phase& phase, const HoverMoment& at, bool toggle_on_press) {
    const auto* h = std::get_if<TooltipState::Hovered>(&phase);
    // Without the toggle a press leads to Suppressed from each phase, even before the delay is up,
    // so the hint stays shut until the cursor leaves. Frames are asked for only if a hover was
    // under way.
    if (!toggle_on_press) {
        if (h != nullptr) {
            relayout_and_redraw(at.shell);
        }
        return TooltipState::Suppressed{};
    }
    // Hovered covers both waiting and shown, and the elapsed time tells them apart. With a delay
    // of 500 ms, a press 200 ms into the hover finds the hint still hidden and falls through to
    // open it.
    if (h != nullptr && elapsed_since(h->since, at.present) >= at.delay) {
        relayout_and_redraw(at.shell);
        return TooltipState::Suppressed{};
    }
    // overlay opens the hint only when the elapsed time is strictly greater than the delay. Dating
    // the hover back by exactly 500 ms would leave it shut if the clock had not moved on, while
    // 501 ms is past the limit at once.
    const Duration back = at.delay + 1ms;
    // Near the start of the clock's range the subtraction would run below its minimum. The hover
    // then starts now, and the hover_step that follows in update sees zero elapsed and schedules
    // the opening after the usual delay.
    const ui::Instant since =
        at.present >= ui::Instant::min() + back
            ? at.present - std::chrono::duration_cast<ui::Clock::duration>(back)
            : at.present;
    relayout_and_redraw(at.shell);
    return TooltipState::Hovered{*at.over, since};
}

// The cursor's arrival and departure, one phase each.
Phase hover_step(TooltipState::Idle idle, const HoverMoment& at) {
    if (!at.over) {
        return idle;
    }
    at.shell.invalidate_layout();
    // A cursor at rest sends no further events, so the frame that reveals the hint has to be
    // booked now.
    at.shell.request_redraw_at(at.present + at.delay);
    return TooltipState::Hovered{*at.over, at.present};
}

// The start time is kept while the cursor moves, so moving about on the content does not restart
// the delay. Leaving drops it, and the next arrival waits the full delay again.
Phase hover_step(TooltipState::Hovered hovered, const HoverMoment& at) {
    if (!at.over) {
        relayout_and_redraw(at.shell);
        return TooltipState::Idle{};
    }
    const Duration elapsed = elapsed_since(hovered.since, at.present);
    if (elapsed < at.delay) {
        // Tracked while waiting, so that a hint following the cursor opens at the latest spot and
        // not at the point of entry.
        hovered.cursor_position = *at.over;
        // Only the rest of the delay is asked for: 200 ms into a delay of 500 ms, the frame is due
        // 300 ms from now.
        at.shell.request_redraw_at(at.present + (at.delay - elapsed));
    } else if (at.position == TooltipPosition::FollowCursor &&
               hovered.cursor_position != *at.over) {
        // Only a moved pointer moves the hint: a resting one asks for no frames.
        hovered.cursor_position = *at.over;
        at.shell.request_redraw();
    }
    return hovered;
}

// Only leaving the content ends the suppression here. Moves over the content keep it, which stops
// the hint from coming back right after the press that hid it.
Phase hover_step(TooltipState::Suppressed suppressed, const HoverMoment& at) {
    return at.over ? Phase{suppressed} : Phase{TooltipState::Idle{}};
}

// The open hint: a box with the tip inside it, already measured and placed by Tooltip::overlay. It
// borrows the tip, the tip's tree node and the style function by reference, so it must not outlive
// the tooltip or the tree it was made from.
class TooltipOverlay final : public ui::overlay::Overlay {
  public:
    TooltipOverlay(ui::Element& tip, ui::Tree& tip_tree, const TooltipStyleFn& style,
                   ui::Rectangle hint_box, ui::Size area, ui::layout::Node tip_node, float padding)
        : tip_(tip), tip_tree_(tip_tree), style_(style), hint_box_(hint_box), area_(area) {
        // The tip's node is inset by the padding inside a node of the box's size, which is then
        // moved to the box's place. With a box at (100, 40) and a padding of 5, the tip lands at
        // (105, 45).
        tip_node.move_to({padding, padding});
        node_ =
            ui::layout::Node(hint_box.size(), {std::move(tip_node)}).moved_to(hint_box.position());
    }

    // The arguments are ignored because the box was already sized, placed and perhaps snapped.
    // Measuring again here could disagree with hint_box_, which draw uses for the background.
    ui::layout::Node layout(const ui::Renderer&, ui::Size) override { return node_; }

    void draw(ui::Renderer& renderer, const ui::Theme& theme, const ui::Style& style,
              ui::Layout layout, ui::Cursor cursor) const override {
        // The style function may be empty, and the default style is used then.
        const TooltipStyle s = style_ ? style_(theme) : TooltipStyle{};
        renderer.with_layer(ui::Rectangle::with_size(area_), [&] {
            // This guards only the box. The tip itself is drawn even when the style paints
            // nothing.
            if (s.paints()) {
                // A style that has no background but does paint still gets its border and shadow,
                // over a transparent fill.
                renderer.fill_quad(ui::Quad{hint_box_, s.border, s.shadow, s.snap},
                                   s.background.value_or(ui::Background{ui::Color::transparent}));
            }
            // Without a text colour of its own, the hint inherits the one passed in.
            const ui::Style inner{s.text_color.value_or(style.text_color)};
            // The whole area: the layer clips there anyway, and an infinite clip draws no text.
            tip_.widget().draw(tip_tree_, renderer, theme, inner, layout.child(0), cursor,
                               ui::Rectangle::with_size(area_));
        });
    }

    void operate(ui::Layout layout, const ui::Renderer& renderer,
                 ui::operation::Operation& operation) override {
        // Tooltip::operate visits the content alone, so the tip is reached by operations only
        // here, while the hint is open.
        tip_.widget().operate(tip_tree_, layout.child(0), renderer, operation);
    }

    // The hint takes no events and covers nothing: the content keeps its cursor.
    [[nodiscard]] bool is_over(ui::Layout, const ui::Renderer&, ui::Point) const override {
        return false;
    }

  private:
    ui::Element& tip_;
    ui::Tree& tip_tree_;
    const TooltipStyleFn& style_;
    ui::Rectangle hint_box_;
    ui::Size area_;
    ui::layout::Node node_;
};

// Index 0 is the content and 1 the tip, in the order diff lists them. A missing node means the
// tree was not diffed for this widget, which is treated as a broken invariant and not as a case
// for the caller to handle.
ui::Tree& nth(ui::Tree& tree, std::size_t i) {
    if (i >= tree.children.size()) {
        quorvane::stop_on_broken_invariant(
            "a tooltip's node holds its content's and its tip's nodes");
    }
    return tree.children[i];
}
const ui::Tree& nth(const ui::Tree& tree, std::size_t i) {
    if (i >= tree.children.size()) {
        quorvane::stop_on_broken_invariant(
            "a tooltip's node holds its content's and its tip's nodes");
    }
    return tree.children[i];
}

}  // namespace

// Works out the padded box in the coordinates of the area. Each case first places the bare tip,
// then the box is grown by p on all four sides. For Top with content at (100, 100) sized 80 by 20,
// a tip of 40 by 10, gap 5, p 3 and no translation, the tip goes to (120, 82) and the box is 46 by
// 16 at (117, 79). Its bottom edge is 95, which leaves exactly the gap above the content.
ui::Rectangle tooltip_hint_box(TooltipPosition position, const ui::Rectangle& content,
                               ui::Vector translation, ui::Size area, ui::Size tip, float gap,
                               float p, bool snap, ui::Point cursor) {
    const float x = translation.x + content.x;
    const float y = translation.y + content.y;
    // A tip larger than the content gives a negative offset here and overhangs both sides equally.
    const float cx = x + (content.width - tip.width) / 2.0f;
    const float cy = y + (content.height - tip.height) / 2.0f;
    ui::Point origin;
    switch (position) {
        case TooltipPosition::Top:
            // Taking off p as well as the gap keeps the gap between the content and the box's
            // edge, not the tip's edge.
            origin = {cx, y - tip.height - gap - p};
            break;
        case TooltipPosition::Bottom:
            origin = {cx, y + content.height + gap + p};
            break;
        case TooltipPosition::Left:
            origin = {x - tip.width - gap - p, cy};
            break;
        case TooltipPosition::Right:
            origin = {x + content.width + gap + p, cy};
            break;
        case TooltipPosition::FollowCursor:
            // The tip's lower left corner sits at the cursor, and the gap plays no part. The
            // cursor is in the content's coordinates, so it needs the translation too.
            origin = {translation.x + cursor.x, translation.y + cursor.y - tip.height};
            break;
    }
    ui::Rectangle box{origin.x - p, origin.y - p, tip.width + 2.0f * p, tip.height + 2.0f * p};
    // Snapping moves the box and keeps its size. In an area 800 wide, a box of width 100 at x 750
    // would end at 850 and is moved to 700. The left and top edges are tested first and win over
    // the other two.
    if (snap) {
        if (box.x < 0.0f) {
            box.x = 0.0f;
        } else if (box.right() > area.width) {
            box.x = area.width - box.width;
        }
        if (box.y < 0.0f) {
            box.y = 0.0f;
        } else if (box.bottom() > area.height) {
            box.y = area.height - box.height;
        }
    }
    return box;
}

// ---------------------------------------------------------------------------------------------
// Tooltip

Tooltip::Tooltip(ui::Element content, ui::Element tip, TooltipPosition position)
    : content_(std::move(content)), tip_(std::move(tip)), position_(position) {}

bool Tooltip::is_empty() const {
    return content_.widget().is_empty();
}

// The tip has no say in the sizing, so showing or hiding the hint does not shift the content's
// neighbours.
ui::Sizing Tooltip::size() const {
    return content_.widget().size();
}

// Has to name the type that state makes, as update and overlay downcast the tree's state to it.
ui::Tag Tooltip::tag() const {
    return ui::Tag::of<TooltipState>();
}

ui::State Tooltip::state() const {
    return ui::State::make(TooltipState{});
}

void Tooltip::diff(ui::Tree& tree) {
    // This order fixes the node indices used with nth. The tip is diffed even while hidden, so its
    // node is ready when the hint opens.
    ui::Element* children[] = {&content_, &tip_};
    tree.diff_children(std::span<ui::Element* const>(children));
}

ui::layout::Node Tooltip::layout(ui::Tree& tree, const ui::Renderer& renderer,
                                 const ui::Limits& limits) {
    // The content's node is returned as the tooltip's own, with no wrapper around it. That is why
    // the other passes give the content their layout unchanged and not a child of it, although its
    // tree node is a child.
    return content_.widget().layout(nth(tree, 0), renderer, limits);
}

void Tooltip::draw(const ui::Tree& tree, ui::Renderer& renderer, const ui::Theme& theme,
                   const ui::Style& style, ui::Layout layout, ui::Cursor cursor,
                   const ui::Rectangle& viewport) const {
    content_.widget().draw(nth(tree, 0), renderer, theme, style, layout, cursor, viewport);
}

void Tooltip::operate(ui::Tree& tree, ui::Layout layout, const ui::Renderer& renderer,
                      ui::operation::Operation& operation) {
    operation.container(nullptr, layout.bounds());
    operation.traverse([&](ui::operation::Operation& op) {
        content_.widget().operate(nth(tree, 0), layout, renderer, op);
    });
}

void Tooltip::update(ui::Tree& tree, const ui::Event& event, ui::Layout layout, ui::Cursor cursor,
                     const ui::Renderer& renderer, ui::Shell& shell,
                     const ui::Rectangle& viewport) {
    auto& st = tree.state.downcast<TooltipState>();
    // The time and cursor are read once, so the press and the hover step after it judge by the
    // same moment.
    const HoverMoment at{shell, now(), cursor.position_over(layout.bounds()), delay_, position_};

    // Step 1: a press hides the hint, or with `toggle_on_press` flips it.
    if (at.over && is_press(event)) {
        st.phase = pressed(st.phase, at, toggle_on_press_);
    }

    // Step 2: the cursor's arrival and departure.
    st.phase = std::visit([&at](const auto& phase) { return hover_step(phase, at); }, st.phase);
    if (std::holds_alternative<TooltipState::Hovered>(st.phase)) {
        shell.overlay_may_open();  // the hint opens when its delay is up, with no input
    }

    // Step 3: the content always sees the event.
    content_.widget().update(nth(tree, 0), event, layout, cursor, renderer, shell, viewport);
}

ui::mouse::Interaction Tooltip::mouse_interaction(const ui::Tree& tree, ui::Layout layout,
                                                  ui::Cursor cursor, const ui::Rectangle& viewport,
                                                  const ui::Renderer& renderer) const {
    return content_.widget().mouse_interaction(nth(tree, 0), layout, cursor, viewport, renderer);
}

std::optional<ui::overlay::Element> Tooltip::overlay(ui::Tree& tree, ui::Layout layout,
                                                     const ui::Renderer& renderer,
                                                     const ui::Rectangle& viewport,
                                                     ui::Vector translation, ui::Size area) {
    // The content is asked first because only one overlay can be returned.
    auto inner =
        content_.widget().overlay(nth(tree, 0), layout, renderer, viewport, translation, area);
    if (inner) {
        return inner;  // a drop-down of the content hides the hint
    }
    const auto& st = tree.state.downcast<TooltipState>();
    const auto* h = std::get_if<TooltipState::Hovered>(&st.phase);
    // The phase alone does not say whether the hint is open, so the clock is read again: the
    // booked frame may arrive without an event to update the phase. Exactly at the delay the hint
    // is still shut.
    if (h == nullptr || elapsed_since(h->since, now()) <= delay_) {
        return std::nullopt;
    }
    const float p = padding_;
    // When snapping, the tip may take the area less the padding on both sides, so that the padded
    // box can fit: 800 by 600 with a padding of 5 leaves 790 by 590. The max keeps the limit at
    // zero when the padding alone exceeds the area.
    const ui::Limits limits =
        snap_within_viewport_
            ? ui::Limits(ui::Size{}, ui::Size{std::max(area.width - 2.0f * p, 0.0f),
                                              std::max(area.height - 2.0f * p, 0.0f)})
            : ui::Limits::none;
    ui::Tree& tip_tree = nth(tree, 1);
    // The tip has to be laid out before the box can be placed, since centring and the Top and Left
    // positions depend on its size.
    ui::layout::Node tip_node = tip_.widget().layout(tip_tree, renderer, limits);
    const ui::Rectangle box =
        tooltip_hint_box(position_, layout.bounds(), translation, area, tip_node.size(), gap_, p,
                         snap_within_viewport_, h->cursor_position);
    return ui::overlay::Element(std::make_unique<TooltipOverlay>(tip_, tip_tree, style_, box, area,
                                                                 std::move(tip_node), p));
}

// ---------------------------------------------------------------------------------------------
// ContainedTooltip

ContainedTooltip::ContainedTooltip(Tooltip tooltip) : tooltip_(std::move(tooltip)) {}

// Builds the container on the first call and returns the same one afterwards. The tooltip is moved
// into it and box_ is read only then, so both must be set before the first pass, and later changes
// to box_ do not reach the container through here. Even size triggers the build, which is why this
// const method writes to members.
ui::widget::Container& ContainedTooltip::container() const {
    if (!container_) {
        container_ = std::make_unique<ui::widget::Container>(
            ui::widget::Container(ui::Element(std::move(*tooltip_))).container_properties(box_));
        // What remains after the move is a hollow tooltip; clearing it leaves container_ as the
        // sole holder.
        tooltip_.reset();
    }
    return *container_;
}

ui::Sizing ContainedTooltip::size() const {
    return container().size();
}
void ContainedTooltip::diff(ui::Tree& tree) {
    container().diff(tree);
}
ui::layout::Node ContainedTooltip::layout(ui::Tree& tree, const ui::Renderer& renderer,
                                          const ui::Limits& limits) {
    return container().layout(tree, renderer, limits);
}
void ContainedTooltip::draw(const ui::Tree& tree, ui::Renderer& renderer, const ui::Theme& theme,
                            const ui::Style& style, ui::Layout layout, ui::Cursor cursor,
                            const ui::Rectangle& viewport) const {
    // Content wholly outside the viewport costs no drawing. The other passes are forwarded without
    // this test.
    if (!layout.bounds().intersects(viewport)) {
        return;
    }
    container().draw(tree, renderer, theme, style, layout, cursor, viewport);
}
void ContainedTooltip::operate(ui::Tree& tree, ui::Layout layout, const ui::Renderer& renderer,
                               ui::operation::Operation& operation) {
    container().operate(tree, layout, renderer, operation);
}
void ContainedTooltip::update(ui::Tree& tree, const ui::Event& event, ui::Layout layout,
                              ui::Cursor cursor, const ui::Renderer& renderer, ui::Shell& shell,
                              const ui::Rectangle& viewport) {
    container().update(tree, event, layout, cursor, renderer, shell, viewport);
}
ui::mouse::Interaction ContainedTooltip::mouse_interaction(const ui::Tree& tree, ui::Layout layout,
                                                           ui::Cursor cursor,
                                                           const ui::Rectangle& viewport,
                                                           const ui::Renderer& renderer) const {
    return container().mouse_interaction(tree, layout, cursor, viewport, renderer);
}
std::optional<ui::overlay::Element> ContainedTooltip::overlay(ui::Tree& tree, ui::Layout layout,
                                                              const ui::Renderer& renderer,
                                                              const ui::Rectangle& viewport,
                                                              ui::Vector translation,
                                                              ui::Size area) {
    return container().overlay(tree, layout, renderer, viewport, translation, area);
}

// ---------------------------------------------------------------------------------------------
// OptionalTooltip

ui::Sizing OptionalTooltip::size() const {
    // Without a tooltip this falls back to a default sizing, and the methods below likewise answer
    // with empty values or do nothing.
    return tooltip_ ? tooltip_->size() : ui::Sizing{};
}
// The tag and state switch together, so the tree holds a TooltipState only when there is a tooltip
// to downcast it.
ui::Tag OptionalTooltip::tag() const {
    return tooltip_ ? tooltip_->tag() : ui::Tag::stateless();
}
ui::State OptionalTooltip::state() const {
    return tooltip_ ? tooltip_->state() : ui::State{};
}
void OptionalTooltip::diff(ui::Tree& tree) {
    if (tooltip_) {
        tooltip_->diff(tree);
    } else {
        // Drops the content and tip nodes left over from a build that did have a tooltip.
        tree.children.clear();
    }
}
ui::layout::Node OptionalTooltip::layout(ui::Tree& tree, const ui::Renderer& renderer,
                                         const ui::Limits& limits) {
    return tooltip_ ? tooltip_->layout(tree, renderer, limits) : ui::layout::Node{};
}
void OptionalTooltip::draw(const ui::Tree& tree, ui::Renderer& renderer, const ui::Theme& theme,
                           const ui::Style& style, ui::Layout layout, ui::Cursor cursor,
                           const ui::Rectangle& viewport) const {
    if (tooltip_) {
        tooltip_->draw(tree, renderer, theme, style, layout, cursor, viewport);
    }
}
void OptionalTooltip::operate(ui::Tree& tree, ui::Layout layout, const ui::Renderer& renderer,
                              ui::operation::Operation& operation) {
    if (tooltip_) {
        tooltip_->operate(tree, layout, renderer, operation);
    }
}
void OptionalTooltip::update(ui::Tree& tree, const ui::Event& event, ui::Layout layout,
                             ui::Cursor cursor, const ui::Renderer& renderer, ui::Shell& shell,
                             const ui::Rectangle& viewport) {
    if (tooltip_) {
        tooltip_->update(tree, event, layout, cursor, renderer, shell, viewport);
    }
}
ui::mouse::Interaction OptionalTooltip::mouse_interaction(const ui::Tree& tree, ui::Layout layout,
                                                          ui::Cursor cursor,
                                                          const ui::Rectangle& viewport,
                                                          const ui::Renderer& renderer) const {
    return tooltip_ ? tooltip_->mouse_interaction(tree, layout, cursor, viewport, renderer)
                    : ui::mouse::Interaction::None;
}
std::optional<ui::overlay::Element> OptionalTooltip::overlay(ui::Tree& tree, ui::Layout layout,
                                                             const ui::Renderer& renderer,
                                                             const ui::Rectangle& viewport,
                                                             ui::Vector translation,
                                                             ui::Size area) {
    if (!tooltip_) {
        return std::nullopt;
    }
    return tooltip_->overlay(tree, layout, renderer, viewport, translation, area);
}

}  // namespace gui_widget
