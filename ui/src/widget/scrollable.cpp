/*
 * Shows content larger than its frame by shifting it, with draggable bars, wheel and touch input.
 * The behaviour lives in free functions that take the content as callbacks; the widget at the end
 * forwards to them with its tree state. An offset is stored per axis as a distance from the
 * anchored edge and is turned into a translation from the current sizes whenever it is needed, so
 * layout changes need no fixing up. On an event the bars come first, then the content in its own
 * shifted coordinates, then the wheel. Drawing, hit testing and overlays use that same
 * translation, which keeps them in agreement.
 */
#include <cmath>

#include <ui/overlay.hpp>
#include <ui/widget/common.hpp>
#include <ui/widget/scrollable.hpp>

namespace ui::widget {

namespace scrolling {

namespace {
constexpr float line_pixels = 60.0f;
constexpr float min_scroller = 8.0f;

// The rail is as wide as the wider of its own width and the scroller, plus a margin on both sides:
// width 6, scroller 10 and margin 2 give 14.
float rail_thickness(const Scrollbar& b) {
    return std::max(b.width, b.scroller_width) + 2.0f * b.margin;
}
// The furthest the content can move: a viewport of 300 over 1000 gives 700. Content that fits
// gives 0 rather than a negative range, which std::clamp with a lower bound of 0 could not take.
float max_offset(float viewport, float content) {
    return std::max(0.0f, content - viewport);
}
}  // namespace

// Space taken from the content for the bars. Without a spacing value the bar reserves nothing and
// lies over the content. A vertical bar costs width and a horizontal one costs height. The space
// is kept even when the content turns out to fit, because layout subtracts it before the content
// is measured.
Size Properties::reserved() const {
    Size r;
    if (scrolls_y() && vertical.spacing) {
        r.width = rail_thickness(vertical) + *vertical.spacing;
    }
    if (scrolls_x() && horizontal.spacing) {
        r.height = rail_thickness(horizontal) + *horizontal.spacing;
    }
    return r;
}

// Gives the distance from the start of the content, whichever edge the stored value counts from.
// With a range of 700, a relative 0.25 gives 175 from the start, and an absolute 100 anchored at
// the other end gives 600. A stored 0 at that end therefore stays at the end while the content
// grows. Clamping here, on reading, lets a stored value outlive a change of size.
float Offset::absolute(float viewport, float content, Anchor anchor) const {
    const float range = max_offset(viewport, content);
    const float from_anchor =
        relative ? std::clamp(value, 0.0f, 1.0f) * range : std::clamp(value, 0.0f, range);
    return anchor == Anchor::Start ? from_anchor : range - from_anchor;
}

Style default_style(const Theme& theme, Status status) {
    const auto& p = theme.extended_palette();
    // Both rails start as copies of this one, so highlighting one of them leaves the other as it
    // was.
    RailStyle rail{Background{p.background.weak.color},
                   Border{Color::transparent, 0.0f, Radius::all(2.0f)},
                   ScrollerStyle{p.background.strongest.color.scale_alpha(0.6f),
                                 Border{Color::transparent, 0.0f, Radius::all(2.0f)}}};
    Style s{ContainerStyle{}, rail, rail, Background{p.background.weak.color}};
    const auto highlight = [&](RailStyle& r, Color c) { r.scroller.color = c; };
    if (status.kind == Status::Kind::Hovered) {
        // The two flags say which rail the pointer is over. With the pointer on the content both
        // are false and the hovered look equals the resting one.
        if (status.vertical) {
            highlight(s.vertical_rail, p.primary.strong.color);
        }
        if (status.horizontal) {
            highlight(s.horizontal_rail, p.primary.strong.color);
        }
    } else if (status.kind == Status::Kind::Dragged) {
        if (status.vertical) {
            highlight(s.vertical_rail, p.primary.base.color);
        }
        if (status.horizontal) {
            highlight(s.horizontal_rail, p.primary.base.color);
        }
    }
    return s;
}

// Kept as a fraction, so the place is worked out anew from whatever sizes hold when it is read.
void State::snap_to(operation::RelativeOffset offset) {
    x = Offset{true, std::clamp(offset.x, 0.0f, 1.0f)};
    y = Offset{true, std::clamp(offset.y, 0.0f, 1.0f)};
}

// No sizes are known here, so just the lower end is clamped; Offset::absolute limits the upper end
// on reading.
void State::scroll_to(operation::AbsoluteOffset offset) {
    x = Offset{false, std::max(0.0f, offset.x)};
    y = Offset{false, std::max(0.0f, offset.y)};
}

void State::scroll_by(operation::AbsoluteOffset offset, const Rectangle& bounds,
                      const Rectangle& content_bounds) {
    const float ax = x.absolute(bounds.width, content_bounds.width, Anchor::Start);
    const float ay = y.absolute(bounds.height, content_bounds.height, Anchor::Start);
    x = Offset{false,
               std::clamp(ax + offset.x, 0.0f, max_offset(bounds.width, content_bounds.width))};
    y = Offset{false,
               std::clamp(ay + offset.y, 0.0f, max_offset(bounds.height, content_bounds.height))};
}

// The shift of the content in whole pixels. Rounding happens on the result and not on the stored
// offset, so small wheel or touch steps still add up. The change notice in update compares these
// rounded values, so a move below one pixel may go unreported.
Vector State::translation(const Properties& p, const Rectangle& bounds, Size content) const {
    Vector t;
    if (p.scrolls_x()) {
        t.x = x.absolute(bounds.width, content.width, p.horizontal.anchor);
    }
    if (p.scrolls_y()) {
        t.y = y.absolute(bounds.height, content.height, p.vertical.anchor);
    }
    return {std::round(t.x), std::round(t.y)};
}

void State::scroll(Vector delta, const Properties& p, const Rectangle& bounds, Size content) {
    const auto move = [](Offset& o, float d, float viewport, float length, Anchor anchor) {
        const float range = max_offset(viewport, length);
        // Work from the start edge whatever the anchor is, because deltas point that way, then
        // convert back for storing. With a range of 700, an end anchor and a stored 0, a delta of
        // -50 goes from 700 to 650 and is stored as 50. A relative offset becomes an absolute one
        // here.
        const float from_start = o.absolute(viewport, length, anchor);
        const float next = std::clamp(from_start + d, 0.0f, range);
        o = Offset{false, anchor == Anchor::Start ? next : range - next};
    };
    if (p.scrolls_x()) {
        move(x, delta.x, bounds.width, content.width, p.horizontal.anchor);
    }
    if (p.scrolls_y()) {
        move(y, delta.y, bounds.height, content.height, p.vertical.anchor);
    }
}

// Tests the whole rail and not just the scroller, so a press beside the scroller still belongs to
// the bar and not to the content.
bool Bars::is_over(Point p) const {
    return (vertical && vertical->rail.contains(p)) || (horizontal && horizontal->rail.contains(p));
}

// Works out the rails and scrollers afresh from state and sizes; nothing is cached, so drawing and
// hit testing agree as long as they pass the same arguments. An axis gets a bar when it may scroll
// and its content is larger than the bounds.
Bars bars(const Properties& p, const State& s, const Rectangle& bounds, Size content) {
    Bars out;
    const Vector t = s.translation(p, bounds, content);
    const bool show_y = p.scrolls_y() && content.height > bounds.height;
    const bool show_x = p.scrolls_x() && content.width > bounds.width;
    // Both thicknesses are needed before either rail is placed: each rail stops short of the
    // other, leaving the corner where they would cross to neither.
    const float vy = show_y ? rail_thickness(p.vertical) : 0.0f;
    const float hx = show_x ? rail_thickness(p.horizontal) : 0.0f;
    if (show_y) {
        const Scrollbar& b = p.vertical;
        const float total = rail_thickness(b);
        const Rectangle area{bounds.right() - total, bounds.y, total, bounds.height - hx};
        const float ratio = bounds.height / content.height;
        // The scroller covers the same share of the rail as the viewport does of the content: 300
        // of 1200 on a 300 long rail gives 75. For very long content the minimum takes over, so
        // 300 of 30000 gives 8 and not 3.
        const float length = std::max(min_scroller, area.height * ratio);
        const float range = max_offset(bounds.height, content.height);
        // The scroller travels over the rail less its own length. With length 75, rail 300, range
        // 900 and an offset of 450, it sits at 0.5 * 225 = 112.5 from the rail's top.
        const float pos = range > 0.0f ? t.y / range * (area.height - length) : 0.0f;
        // The scroller is centred across the rail: a total of 14, margin 2 and scroller width 6
        // put it 2 + (14 - 4 - 6) / 2 = 4 from the rail's edge.
        const Rectangle scroller{
            area.x + b.margin + (total - 2 * b.margin - b.scroller_width) / 2.0f, area.y + pos,
            b.scroller_width, length};
        out.vertical = Bar{area, scroller};
    }
    if (show_x) {
        const Scrollbar& b = p.horizontal;
        const float total = rail_thickness(b);
        // The same computation with the axes exchanged; this rail gives up the width of the
        // vertical one.
        const Rectangle area{bounds.x, bounds.bottom() - total, bounds.width - vy, total};
        const float ratio = bounds.width / content.width;
        const float length = std::max(min_scroller, area.width * ratio);
        const float range = max_offset(bounds.width, content.width);
        const float pos = range > 0.0f ? t.x / range * (area.width - length) : 0.0f;
        const Rectangle scroller{
            area.x + pos, area.y + b.margin + (total - 2 * b.margin - b.scroller_width) / 2.0f,
            length, b.scroller_width};
        out.horizontal = Bar{area, scroller};
    }
    return out;
}

namespace {

// Moves an axis so that the scroller, grabbed at `grabbed` of its length, sits under `at`.
void drag_axis(Offset& o, float at, float grabbed, const Bar& bar, bool vertical, float viewport,
               float content, Anchor anchor) {
    const float rail_start = vertical ? bar.rail.y : bar.rail.x;
    const float rail_length = vertical ? bar.rail.height : bar.rail.width;
    const float length = vertical ? bar.scroller.height : bar.scroller.width;
    const float travel = rail_length - length;
    // Inverts the position formula in bars. On a rail of 300 starting at 0, with a scroller of 75
    // grabbed at 0.5 and the pointer at 150, this is (150 - 37.5) / 225 = 0.5. Pointers beyond the
    // rail end at 0 or 1, and a scroller with no room to travel gives 0.
    const float fraction =
        travel > 0.0f ? std::clamp((at - rail_start - grabbed * length) / travel, 0.0f, 1.0f)
                      : 0.0f;
    // The fraction counts from the start edge but the offset from the anchor, so with an end
    // anchor 0.25 is stored as 0.75.
    o = Offset{true, anchor == Anchor::Start ? fraction : 1.0f - fraction};
    (void)viewport, (void)content;
}

// A finger press carries its own position, which is used in place of the cursor's; for other
// events the cursor answers, and may have no position.
std::optional<Point> pointer_of(const Event& event, Cursor cursor) {
    if (const auto* f = event_as<touch::FingerPressed>(event)) {
        return f->position;
    }
    return cursor.position();
}

// A finger moving on from where it last was scrolls the content along with it.
void touch_scroll(State& s, Point to, const Properties& p, const Rectangle& bounds, Size content) {
    // Last position minus new one: a finger moving up from 200 to 180 gives +20, which moves the
    // view further into the content. Needs last_touch to be set; update_bars checks that before
    // calling.
    const Vector delta = *s.last_touch - to;
    s.last_touch = to;
    s.scroll(delta, p, bounds, content);
}

// Lets go of a grabbed scroller; whether one was held.
bool release_grabs(State& s) {
    // Read before the reset, because update_bars returns it as whether the release was consumed. A
    // release with nothing held has to go on to the content.
    const bool was = s.x_grabbed_at || s.y_grabbed_at;
    s.x_grabbed_at.reset();
    s.y_grabbed_at.reset();
    return was;
}

// Moves a grabbed scroller under the pointer; whether one was grabbed.
bool drag_grabbed(State& s, const Properties& p, Point to, const Bars& b, const Rectangle& bounds,
                  Size content) {
    // A grab sets one axis only, so the order of the two tests does not decide anything. If the
    // held bar has gone because the content now fits, nothing moves and the event is left to the
    // content.
    if (s.y_grabbed_at && b.vertical) {
        drag_axis(s.y, to.y, *s.y_grabbed_at, *b.vertical, true, bounds.height, content.height,
                  p.vertical.anchor);
        return true;
    }
    if (s.x_grabbed_at && b.horizontal) {
        drag_axis(s.x, to.x, *s.x_grabbed_at, *b.horizontal, false, bounds.width, content.width,
                  p.horizontal.anchor);
        return true;
    }
    return false;
}

// A press on a rail grabs its scroller where it was pressed, or by its middle after moving it
// there when the press missed it; whether a rail was pressed.
bool grab_bar(State& s, const Properties& p, Point at, const Bars& b, const Rectangle& bounds,
              Size content) {
    if (b.vertical && b.vertical->rail.contains(at)) {
        const Rectangle& sc = b.vertical->scroller;
        if (sc.contains(at)) {
            // The grab is kept as a share of the length, so it holds even if the scroller changes
            // size during the drag. A press at 130 on a scroller from 100 with length 75 gives
            // 0.4.
            s.y_grabbed_at = (at.y - sc.y) / sc.height;
        } else {
            // A press beside the scroller centres it under the pointer as far as the rail allows,
            // and the drag then goes on from its middle.
            s.y_grabbed_at = 0.5f;
            drag_axis(s.y, at.y, 0.5f, *b.vertical, true, bounds.height, content.height,
                      p.vertical.anchor);
        }
        return true;
    }
    if (b.horizontal && b.horizontal->rail.contains(at)) {
        const Rectangle& sc = b.horizontal->scroller;
        if (sc.contains(at)) {
            s.x_grabbed_at = (at.x - sc.x) / sc.width;
        } else {
            s.x_grabbed_at = 0.5f;
            drag_axis(s.x, at.x, 0.5f, *b.horizontal, false, bounds.width, content.width,
                      p.horizontal.anchor);
        }
        return true;
    }
    return false;
}

}  // namespace

// The order matters: a finger pressed on a rail rather than the content falls through to the
// press at the end, and a lost finger both ends a touch scroll and lets go of a scroller.
bool update_bars(State& s, const Properties& p, const Event& event, Cursor cursor,
                 const Rectangle& bounds, Size content) {
    // The geometry before this event changes anything; the hit tests and drags below are measured
    // against what the pointer was aimed at.
    const Bars b = bars(p, s, bounds, content);
    // Touch drags scroll whatever the finger first landed on.
    if (const auto* f = event_as<touch::FingerPressed>(event);
        f != nullptr && bounds.contains(f->position) && !b.is_over(f->position)) {
        s.last_touch = f->position;
        // Not consumed, so the content still gets the press and a tap on something inside it
        // works. It is the later moves that are taken over as scrolling.
        return false;
    }
    // Asks just whether a touch is under way, not where the finger is, so a scroll goes on after
    // the finger leaves the bounds.
    if (const auto* f = event_as<touch::FingerMoved>(event); f != nullptr && s.last_touch) {
        touch_scroll(s, f->position, p, bounds, content);
        return true;
    }
    if (event_as<touch::FingerLifted>(event) != nullptr ||
        event_as<touch::FingerLost>(event) != nullptr) {
        // No return here: a lifted finger must still reach the release below, which lets go of a
        // scroller. Leaving last_touch set would let later finger moves scroll from a stale
        // position.
        s.last_touch.reset();
    }
    if (is_release(event) || event_as<touch::FingerLost>(event) != nullptr) {
        return release_grabs(s);
    }
    // Reached with the touch cases settled. Without a held scroller this returns false and the
    // move goes to the content.
    if (const auto* moved = event_as<mouse::CursorMoved>(event)) {
        return drag_grabbed(s, p, moved->position, b, bounds, content);
    }
    if (!is_left_press(event)) {
        return false;
    }
    const auto at = pointer_of(event, cursor);
    // A press with no known position, or one outside the bounds, is not for these bars.
    if (!at || !bounds.contains(*at)) {
        return false;
    }
    return grab_bar(s, p, *at, b, bounds, content);
}

bool update_scrolling(State& s, const Properties& p, const Event& event, Cursor cursor,
                      const Rectangle& bounds, Size content) {
    if (const auto* m = event_as<keyboard::ModifiersChanged>(event)) {
        // Remembered for wheel events, which are read together with the shift state below.
        // Returning false leaves the change open to others.
        s.modifiers = m->modifiers;
        return false;
    }
    // Whether each axis really has somewhere to go. A wheel on an axis whose content fits is not
    // consumed, so it stays available outside this area.
    const bool overflows_x = p.scrolls_x() && content.width > bounds.width;
    const bool overflows_y = p.scrolls_y() && content.height > bounds.height;
    if (const auto* w = event_as<mouse::WheelScrolled>(event)) {
        // A wheel over an overlay that lets it pass (a popover) still scrolls what lies
        // beneath, so the levitating pointer counts here.
        if (!cursor.land().is_over(bounds)) {
            return false;
        }
        // Wheels report lines or pixels. Lines are scaled by 60, so two lines become 120 pixels.
        const float unit = w->delta.unit == mouse::ScrollDelta::Unit::Lines ? line_pixels : 1.0f;
        // The sign flips because a positive wheel delta moves the content down or right, which
        // lowers the offset.
        Vector delta{-w->delta.x * unit, -w->delta.y * unit};
        // A vertical wheel moves a horizontal-only area sideways, and shift swaps the axes.
        if (p.direction == Direction::Horizontal || (s.modifiers.shift && delta.x == 0.0f)) {
            delta = {delta.y, 0.0f};
        }
        if ((delta.x != 0.0f && overflows_x) || (delta.y != 0.0f && overflows_y)) {
            // Consumed as soon as the axis overflows, even if the offset is already at its end and
            // the clamp leaves it there.
            s.scroll(delta, p, bounds, content);
            return true;
        }
        return false;
    }
    return false;
}

// A held scroller is tested before the pointer, so the look stays dragged when the pointer wanders
// off the rail or out of the bounds.
Status status(const State& s, const Properties& p, Cursor cursor, const Rectangle& bounds,
              Size content) {
    if (s.x_grabbed_at || s.y_grabbed_at) {
        return {Status::Kind::Dragged, s.x_grabbed_at.has_value(), s.y_grabbed_at.has_value()};
    }
    if (const auto at = cursor.position_over(bounds)) {
        const Bars b = bars(p, s, bounds, content);
        // Hovered covers the whole area; the flags tell whether the pointer is on one of the
        // rails, and default_style colours by them.
        return {Status::Kind::Hovered, b.horizontal && b.horizontal->rail.contains(*at),
                b.vertical && b.vertical->rail.contains(*at)};
    }
    return {};
}

// Rails are filled before their scrollers so that the scroller ends up on top. Bars that are
// absent are skipped.
void draw_bars(Renderer& renderer, const Style& style, const Bars& b) {
    const auto draw = [&](const Bar& bar, const RailStyle& rail) {
        // A rail with a border but no background still needs its quad, which is then filled
        // transparent.
        if (rail.background || rail.border.width > 0.0f) {
            renderer.fill_quad(Quad{bar.rail, rail.border, {}, true},
                               rail.background.value_or(Background{Color::transparent}));
        }
        renderer.fill_quad(Quad{bar.scroller, rail.scroller.border, {}, true},
                           Background{rail.scroller.color});
    };
    if (b.vertical) {
        draw(*b.vertical, style.vertical_rail);
    }
    if (b.horizontal) {
        draw(*b.horizontal, style.horizontal_rail);
    }
    // The rails stop short of each other when both show, so the square between them needs its own
    // fill. It takes its x and width from the vertical rail and its y and height from the
    // horizontal one.
    if (b.vertical && b.horizontal && style.gap) {
        const Rectangle corner{b.vertical->rail.x, b.horizontal->rail.y, b.vertical->rail.width,
                               b.horizontal->rail.height};
        renderer.fill_quad(Quad{corner, {}, {}, true}, *style.gap);
    }
}

// The cursor as the content should see it. On a bar or outside the bounds it is levitated, so the
// content does not react to a pointer that is not on it; otherwise it moves into content
// coordinates, so a pointer at y 50 with a translation of 200 becomes 250.
Cursor content_cursor(Cursor cursor, const Rectangle& bounds, const Bars& b, Vector translation) {
    const auto at = cursor.position_over(bounds);
    if (!at || b.is_over(*at)) {
        return cursor.position() ? cursor.levitate() : cursor;
    }
    return cursor + translation;
}

// --- the whole scrolling behaviour, around content given by callbacks ---

layout::Node layout(const Properties& p, const Limits& limits, Length width, Length height,
                    const std::function<layout::Node(const Limits&)>& content) {
    // These limits bound the frame itself; the content gets its own, derived from them below. The
    // bars' space is taken off first so that reserved bars never lie over the content's share.
    const Limits outer = limits.width(width).height(height);
    const Size reserved = p.reserved();
    const Size max = outer.max();
    const Size view{max.width - reserved.width, max.height - reserved.height};
    Size bound = view;
    // A scrolling axis is unbounded, which lets the content take its natural length. The other
    // axis stays at the width or height of the view.
    if (p.scrolls_x()) {
        bound.width = infinity;
    }
    if (p.scrolls_y()) {
        bound.height = infinity;
    }
    if (p.viewport_sized) {
        // Without a given minimum the content is laid out twice, first unbounded to learn its size
        // and then for real, so the callback must bear being called again.
        const Size least = p.minimum ? *p.minimum : content(Limits(Size{}, bound)).size();
        if (p.scrolls_x()) {
            // The content then fills the view but never shrinks below its least size: a view of
            // 300 with a least width of 200 gives 300, with 500 it gives 500.
            bound.width = std::max(view.width, least.width);
        }
        if (p.scrolls_y()) {
            bound.height = std::max(view.height, least.height);
        }
    }
    layout::Node node = content(Limits(Size{}, bound));
    // The frame is resolved from the content's size plus the reserved bar space, so a shrinking
    // frame leaves room for both.
    const Size size = outer.resolve(width, height, node.size().expand(reserved));
    return layout::Node(size, {std::move(node)});
}

namespace {
// The content's full size. Relies on the node built by layout, whose one child is the content.
Size content_of(Layout layout) {
    return layout.child(0).bounds().size();
}
}  // namespace

void draw(const State& st, const Properties& p, const StyleFn& style, Renderer& renderer,
          const Theme& theme, const ui::Style& inherited, Layout layout, Cursor cursor,
          const Rectangle& viewport, const DrawContent& content) {
    const Rectangle bounds = layout.bounds();
    const Size size = content_of(layout);
    // Nothing to draw when the frame lies wholly outside the viewport; the part in common clips
    // both layers below.
    const auto visible = bounds.intersection(viewport);
    if (!visible) {
        return;
    }
    // Prefers the status recorded at the last redraw request, the one update compares against,
    // over one worked out now.
    const Status now = st.last_status.value_or(status(st, p, cursor, bounds, size));
    const Style s = (style ? style : default_style)(theme, now);
    draw_background(renderer, s.container, bounds);
    const Vector t = st.translation(p, bounds, size);
    const Bars b = bars(p, st, bounds, size);
    const ui::Style inner{s.container.text_color.value_or(inherited.text_color)};
    renderer.with_layer(*visible, [&] {
        // The content draws in its own coordinates: the renderer shifts it by -t, while the cursor
        // and the visible rectangle are shifted by +t to match. Changing one of the three alone
        // would make hover or culling miss what is on screen.
        renderer.with_translation(
            -t, [&] { content(inner, content_cursor(cursor, bounds, b, t), *visible + t); });
    });
    // A second layer after the content, so the bars come out on top of it and are not shifted by
    // its translation.
    renderer.with_layer(*visible, [&] { draw_bars(renderer, s, b); });
}

namespace {
// Touch events carry window positions; the content lies shifted by the scroll offset.
Event shifted(const Event& event, Vector t) {
    if (const auto* touch_event = std::get_if<touch::Event>(&event)) {
        return Event{std::visit(
            [&](auto e) -> touch::Event {
                // The visitor takes each touch event by value, so the caller's event keeps its
                // window position. It needs a position member in each alternative of touch::Event.
                e.position = e.position + t;
                return e;
            },
            *touch_event)};
    }
    return event;
}
}  // namespace

void update(State& st, const Properties& p, const Event& event, Layout layout, Cursor cursor,
            Shell& shell, const Rectangle& viewport, const UpdateContent& content,
            const std::function<Message(Viewport)>& on_scroll) {
    const Rectangle bounds = layout.bounds();
    const Size size = content_of(layout);
    // The bars go first, so a press on a rail or a running drag never reaches the content lying
    // beneath.
    bool consumed = update_bars(st, p, event, cursor, bounds, size);
    if (!consumed) {
        const Vector t = st.translation(p, bounds, size);
        const Bars b = bars(p, st, bounds, size);
        const Rectangle vp = bounds.intersection(viewport).value_or(Rectangle{}) + t;
        content(shifted(event, t), content_cursor(cursor, bounds, b, t), vp);
        // The content has had its turn with the wheel; if something inside captured it, such as a
        // nested scrolling area, this one must not move as well.
        if (!shell.is_event_captured()) {
            consumed = update_scrolling(st, p, event, cursor, bounds, size);
        }
    }
    if (consumed) {
        shell.capture_event();
        shell.request_redraw();
    }
    // Taken again because the scrolling above may have moved the offset. It also picks up a shift
    // caused by new sizes alone, so that gets reported too.
    const Vector t = st.translation(p, bounds, size);
    if (on_scroll && (!st.last_notified || !(*st.last_notified == t))) {
        // The first look at an area still at its origin is recorded without a message; a first
        // look at one already moved is published.
        if (st.last_notified || !(t == Vector{})) {
            // The position as a share of the range: an offset of 450 with content 1200 in bounds
            // of 300 gives 0.5. An axis whose content fits gives 0 and avoids a division by zero.
            const float rx = size.width > bounds.width ? t.x / (size.width - bounds.width) : 0.0f;
            const float ry =
                size.height > bounds.height ? t.y / (size.height - bounds.height) : 0.0f;
            shell.publish(on_scroll(Viewport{t, {rx, ry}, bounds, size}));
        }
        st.last_notified = t;
    }
    const Status now = status(st, p, cursor, bounds, size);
    // The status is stored at redraw requests and compared at other events, so a redraw is asked
    // for when the look would differ from the one last drawn.
    if (is_redraw_request(event)) {
        st.last_status = now;
    } else if (st.last_status && !(*st.last_status == now)) {
        shell.request_redraw();
    }
}

mouse::Interaction mouse_interaction(const State& st, const Properties& p, Layout layout,
                                     Cursor cursor, const Rectangle& viewport,
                                     const InteractionOfContent& content) {
    const Rectangle bounds = layout.bounds();
    const Size size = content_of(layout);
    const auto at = cursor.position_over(bounds);
    if (!at) {
        return mouse::Interaction::None;
    }
    // A pointer on a rail, or one holding a scroller, must not show the interaction of content
    // underneath.
    if (bars(p, st, bounds, size).is_over(*at) || st.x_grabbed_at || st.y_grabbed_at) {
        return mouse::Interaction::Idle;
    }
    const Vector t = st.translation(p, bounds, size);
    return content(cursor + t, bounds.intersection(viewport).value_or(Rectangle{}) + t);
}

void operate(State& st, const Properties& p, const Id* id, Layout layout,
             operation::Operation& operation,
             const std::function<void(operation::Operation&)>& content) {
    const Rectangle bounds = layout.bounds();
    const Rectangle inner = layout.child(0).bounds();
    // The operation receives the state itself and may move it through snap_to, scroll_to or
    // scroll_by; the translation handed over is the one from before such a change.
    operation.scrollable(id, bounds, inner, st.translation(p, bounds, inner.size()), st);
    operation.traverse(content);
}

std::pair<Rectangle, Vector> overlay_frame(const State& st, const Properties& p, Layout layout,
                                           const Rectangle& viewport, Vector translation) {
    const Rectangle bounds = layout.bounds();
    const Vector t = st.translation(p, bounds, content_of(layout));
    // The visible part goes into content coordinates while the translation goes the other way. An
    // anchor at content y 250 under a scroll of 200 then opens its overlay at 50, next to where it
    // is seen.
    return {bounds.intersection(viewport).value_or(Rectangle{}) + t, translation - t};
}

}  // namespace scrolling

// A length that was not set is derived from the content's own sizing. layout uses this result too,
// so parent and widget work from the same lengths.
Sizing Scrollable::size() const {
    const Sizing child = content_.widget().size();
    return {width_.value_or(Length::shrink().enclose(child.width)),
            height_.value_or(Length::shrink().enclose(child.height))};
}

// The tag names the type that state creates and that the methods below downcast to; the three have
// to change together.
Tag Scrollable::tag() const {
    return Tag::of<scrolling::State>();
}
ui::State Scrollable::state() const {
    return ui::State::make(scrolling::State{});
}

layout::Node Scrollable::layout(Tree& tree, const Renderer& renderer, const Limits& limits) {
    const Sizing s = size();
    // The content's tree is child 0 of this one, as its layout is child 0 of the node. The
    // callback may run twice when properties_ asks for a viewport-sized content.
    return scrolling::layout(properties_, limits, s.width, s.height, [&](const Limits& l) {
        return content_.widget().layout(tree.children[0], renderer, l);
    });
}

void Scrollable::draw(const Tree& tree, Renderer& renderer, const Theme& theme,
                      const ui::Style& style, Layout layout, Cursor cursor,
                      const Rectangle& viewport) const {
    scrolling::draw(tree.state.downcast<scrolling::State>(), properties_, style_, renderer, theme,
                    style, layout, cursor, viewport,
                    [&](const ui::Style& inner, Cursor c, const Rectangle& vp) {
                        content_.widget().draw(tree.children[0], renderer, theme, inner,
                                               layout.child(0), c, vp);
                    });
}

void Scrollable::operate(Tree& tree, Layout layout, const Renderer& renderer,
                         operation::Operation& operation) {
    // The id goes as a pointer, null when the widget has none.
    scrolling::operate(tree.state.downcast<scrolling::State>(), properties_, id_ ? &*id_ : nullptr,
                       layout, operation, [&](operation::Operation& op) {
                           content_.widget().operate(tree.children[0], layout.child(0), renderer,
                                                     op);
                       });
}

void Scrollable::update(Tree& tree, const Event& event, Layout layout, Cursor cursor,
                        const Renderer& renderer, Shell& shell, const Rectangle& viewport) {
    scrolling::update(
        tree.state.downcast<scrolling::State>(), properties_, event, layout, cursor, shell,
        viewport,
        [&](const Event& e, Cursor c, const Rectangle& vp) {
            content_.widget().update(tree.children[0], e, layout.child(0), c, renderer, shell, vp);
        },
        on_scroll_);
}

mouse::Interaction Scrollable::mouse_interaction(const Tree& tree, Layout layout, Cursor cursor,
                                                 const Rectangle& viewport,
                                                 const Renderer& renderer) const {
    return scrolling::mouse_interaction(tree.state.downcast<scrolling::State>(), properties_,
                                        layout, cursor, viewport,
                                        [&](Cursor c, const Rectangle& vp) {
                                            return content_.widget().mouse_interaction(
                                                tree.children[0], layout.child(0), c, vp, renderer);
                                        });
}

std::optional<overlay::Element> Scrollable::overlay(Tree& tree, Layout layout,
                                                    const Renderer& renderer,
                                                    const Rectangle& viewport, Vector translation,
                                                    Size area) {
    const auto [vp, moved] = scrolling::overlay_frame(tree.state.downcast<scrolling::State>(),
                                                      properties_, layout, viewport, translation);
    // The overlay comes from the content itself; this widget adds just the scroll shift to its
    // frame.
    return content_.widget().overlay(tree.children[0], layout.child(0), renderer, vp, moved, area);
}

}  // namespace ui::widget
