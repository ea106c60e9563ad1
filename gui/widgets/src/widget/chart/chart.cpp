/*
 * Implements the chart widget: a toolbar above a plot that can be panned, zoomed and hovered,
 * drawn largely from caches. Layout, update and draw share one ChartCell, whose state each borrows
 * for a limited scope. A new view window refreshes the transforms at once, marks the paths dirty
 * and drops caches, and the next draw rebuilds the paths before reading them. Update runs the
 * toolbar first, then the chart's own handlers, then the hover, and publishes its messages once
 * the state is released.
 */
#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include <quorvane/base/failure.hpp>
#include <quorvane/overloaded.hpp>
#include <quorvane/widget/chart/axis.hpp>
#include <quorvane/widget/chart/chart.hpp>
#include <ui/canvas.hpp>
#include <ui/overlay.hpp>
#include <ui/text.hpp>
#include <ui/widget/canvas.hpp>

namespace quorvane::widget::chart {
namespace {

// Horizontal pixels the pointer must move from the press before it counts as a pan, so a slightly
// shaky click leaves the window alone.
constexpr float dead_zone = 3.0F;
constexpr float double_click_distance = 5.0F;
constexpr auto double_click_interval = std::chrono::nanoseconds(300'000'000);
constexpr float wheel_pixels_per_line = 50.0F;
constexpr float zoom_per_line = 1.25F;
constexpr float phase_right_padding = 71.0F;

// A function-local static is set up on first use, so the clock can be read or replaced at any time
// without depending on the order in which other statics are initialised.
ChartClock& clock_slot() {
    static ChartClock clock = [] { return ui::Clock::now(); };
    return clock;
}

ui::Instant now() {
    return clock_slot()();
}

// A one-pointer wrapper, so the std::function a cache takes stores it without allocating; the
// wrapped closure is a temporary that outlives the call.
template <class F>
auto by_pointer(const F& f) {
    return [p = &f](ui::widget::CanvasFrame& frame) { (*p)(frame); };
}

float nyquist(const ChartState& state) {
    return nyquist_frequency(state.grid.rate);
}

ViewWindow default_window(const ChartState& state) {
    return default_view_window(state.options.range, state.grid.rate);
}

// Stores a window of a pan or zoom when it differs.
bool store_window(ChartCell& cell, ChartState& state, const ViewWindow& window, ui::Shell& shell) {
    // Returning false for an equal window keeps a pan or zoom that is stuck at its limit from
    // dropping caches, asking for redraws and reporting a view change.
    if (same_window(state.view, window)) {
        return false;
    }
    state.view = window;
    // The transforms are needed within the same event, when update works out the hover again; the
    // paths can wait for the next draw, so they are only marked.
    refresh_chart_transforms(state);
    state.paths_dirty = true;
    invalidate_chart_caches(cell, state);
    shell.request_redraw();
    return true;
}

bool left(const ui::mouse::Button& b) {
    return b.kind == ui::mouse::Button::Kind::Left;
}

// Hits on a path's magnitude points or, with phase shown, any phase run.
bool hits(const TracePath& path, ui::Point p, bool show_phase) {
    const polyline::Point at{p.x, p.y};
    if (polyline::polyline_hit_test(path.points, at)) {
        return true;
    }
    if (show_phase) {
        for (const auto& run : path.phase_runs) {
            if (polyline::polyline_hit_test(run, at)) {
                return true;
            }
        }
    }
    return false;
}

// Picks the trace to highlight. With all traces shown, the first traced response that is hit wins,
// in index order; otherwise the total is tried before the extra path. Off the plot nothing is
// selected.
ChartSelection hit_test(const ChartState& state, ui::Point rel, bool over_plot) {
    if (!over_plot) {
        return ChartSelection::none();
    }
    const bool phase = state.options.show_phase;
    if (state.options.show_all_traces) {
        // The responses and their paths are separate lists, so only indexes valid in both are
        // read.
        const std::size_t n = std::min(state.responses.size(), state.trace_paths.size());
        for (std::size_t i = 0; i < n; ++i) {
            if (state.responses[i].traced && hits(state.trace_paths[i], rel, phase)) {
                return ChartSelection::filter_at(i);
            }
        }
        return ChartSelection::none();
    }
    if (hits(state.total_path, rel, phase)) {
        return ChartSelection::total();
    }
    if (state.extra_path && hits(*state.extra_path, rel, phase)) {
        return ChartSelection::extra();
    }
    return ChartSelection::none();
}

struct Geometry {
    ui::Rectangle bounds;
    ui::Rectangle plot;
};

Geometry geometry_of(ui::Layout layout) {
    // Follows the node tree that ChartWidget::layout builds: child 0 is the frame and its only
    // child the plot. Changing that nesting means changing this and draw_area_of.
    return {layout.bounds(), layout.child(0).child(0).bounds()};
}

// Describes the pointer relative to the chart and to the plot. The readouts are set only together
// with over_plot, so a pointer beside the plot leaves them empty, and without a position the whole
// record stays empty.
HoverRecord hover_of(const ChartState& state, const Geometry& g, ui::Cursor cursor) {
    HoverRecord hover;
    const auto position = cursor.position();
    if (!position) {
        return hover;
    }
    hover.cursor = position;
    if (g.bounds.contains(*position)) {
        hover.over_chart = ui::Point{position->x - g.bounds.x, position->y - g.bounds.y};
    }
    if (g.plot.contains(*position)) {
        const ui::Point rel{position->x - g.plot.x, position->y - g.plot.y};
        hover.over_plot = rel;
        hover.magnitude_readout = state.to_data_magnitude(rel.x, rel.y);
        hover.phase_readout = state.to_data_phase(rel.x, rel.y);
    }
    return hover;
}

ui::Color base_text(const ui::Theme& theme) {
    return theme.extended_palette().background.base.text;
}

ChartColors colors_of(const ui::Theme& theme) {
    const ui::Color text = base_text(theme);
    const ui::Color dark = ui::Color::rgb8(40, 40, 40);
    // The two dark entries are the same in every theme; only the other three follow the theme's
    // text colour.
    return {dark, dark, text, text, text};
}

ui::Color with_alpha(ui::Color c, float factor) {
    return {c.r, c.g, c.b, c.a * factor};
}

// Pixel-centre snapping against the plot's absolute origin.
float snap(float v, float absolute_origin) {
    // Rounds in absolute coordinates and then returns to plot coordinates, because a plot may
    // start between pixels. With v 10.3 and an origin of 100.4 the sum 110.7 becomes 110.5, and
    // the result is 10.1.
    return std::floor(v + absolute_origin) + 0.5F - absolute_origin;
}

void fill_rect(ui::Renderer& r, ui::Rectangle bounds, ui::Color colour, bool snapped,
               float radius = 0.0F) {
    ui::Quad quad;
    quad.bounds = bounds;
    quad.border.radius = ui::Radius::all(radius);
    quad.snap = snapped;
    r.fill_quad(quad, colour);
}

struct Lines {
    ui::Renderer& renderer;
    ui::Point origin;  // the plot's absolute position

    void vertical(float x, float y0, float y1, ui::Color c) const {
        // snap returns a pixel's centre, so taking off half a pixel puts the one-pixel quad
        // exactly on that pixel. The minimum and the absolute difference let the two ends come in
        // either order.
        fill_rect(renderer, {snap(x, origin.x) - 0.5F, std::min(y0, y1), 1.0F, std::fabs(y1 - y0)},
                  c, false);
    }
    void horizontal(float y, float x0, float x1, ui::Color c) const {
        fill_rect(renderer, {std::min(x0, x1), snap(y, origin.y) - 0.5F, std::fabs(x1 - x0), 1.0F},
                  c, false);
    }
};

ui::Paragraph paragraph(const std::string& content, float size) {
    // Labels and legend rows come back with the same texts after every cache reset: each is
    // laid out once (a paragraph never changes once made).
    struct Key {
        std::string content;
        float size = 0.0F;
        bool operator==(const Key&) const = default;
    };
    struct Hash {
        std::size_t operator()(const Key& k) const {
            return std::hash<std::string>{}(k.content) ^ std::hash<float>{}(k.size);
        }
    };
    // Each thread has its own map, so lookups need no lock.
    static thread_local std::unordered_map<Key, ui::Paragraph, Hash> made;
    // The map is emptied as a whole once it has grown past 512 texts, which bounds what changing
    // readouts can pile up. Results are returned by value, so no caller holds a reference into the
    // map when it is cleared.
    if (made.size() > 512) {
        made.clear();
    }
    Key key{content, size};
    if (const auto found = made.find(key); found != made.end()) {
        return found->second;
    }
    ui::text::Text t;
    t.content = content;
    t.size = size;
    t.line_height = ui::LineHeight::relative(1.2F);
    t.wrapping = ui::text::Wrapping::None;
    ui::Paragraph p = ui::Paragraph::make(t);
    made.emplace(std::move(key), p);
    return p;
}

// Fills a text with its anchor at the given edge or centre.
void anchored_text(ui::widget::CanvasFrame& frame, const std::string& content, float size,
                   ui::Point anchor, TextAlign align, TextBaseline baseline, ui::Color colour) {
    const ui::Paragraph p = paragraph(content, size);
    const ui::Size b = p.min_bounds();
    float x = anchor.x;
    if (align == TextAlign::Centre) {
        x -= b.width / 2.0F;
    } else if (align == TextAlign::Right) {
        x -= b.width;
    }
    const float y = baseline == TextBaseline::Centre ? anchor.y - b.height / 2.0F : anchor.y;
    frame.fill_text(p, {x, y}, colour);
}

void fill_rotated_text(ui::widget::CanvasFrame& frame, const std::string& content, ui::Point anchor,
                       float degrees, ui::Color colour) {
    // Moving to the anchor before rotating makes the text turn about the anchor; the other way
    // round, the anchor itself would swing about the frame's origin. Saving and restoring keeps
    // both changes away from whatever is drawn next.
    frame.save();
    frame.translate({anchor.x, anchor.y});
    frame.rotate(degrees * std::numbers::pi_v<float> / 180.0F);
    const ui::Paragraph p = paragraph(content, 15.0F);
    const ui::Size b = p.min_bounds();
    // Centred horizontally, bottom edge on the anchor.
    frame.fill_text(p, {-b.width / 2.0F, -b.height}, colour);
    frame.restore();
}

void stroke_trace(ui::widget::CanvasFrame& frame, const TracePath& path, ui::Color colour,
                  float width, bool show_phase) {
    const auto line = [](const std::vector<polyline::Point>& points) {
        ui::canvas::Path::Builder b;
        for (std::size_t i = 0; i < points.size(); ++i) {
            const ui::Point p{points[i].x, points[i].y};
            if (i == 0) {
                b.move_to(p);
            } else {
                b.line_to(p);
            }
        }
        return b.build();
    };
    ui::canvas::Stroke solid;
    solid.style = colour;
    solid.width = width;
    solid.cap = ui::canvas::LineCap::Butt;
    solid.join = ui::canvas::LineJoin::Miter;
    // Fewer than two points make no line, so such a path draws nothing here, though it may still
    // have a marker or phase runs.
    if (path.points.size() >= 2) {
        frame.stroke(line(path.points), solid);
    }
    if (path.peak_marker_x) {
        const float m = *path.peak_marker_x;
        ui::canvas::Path::Builder b;
        // A filled triangle at the top of the plot, 10 pixels wide and 7 high, with its tip
        // pointing up at the marker's x.
        b.move_to({m, 1.0F}).line_to({m + 5.0F, 8.0F}).line_to({m - 5.0F, 8.0F}).close();
        ui::canvas::Fill fill;
        fill.style = colour;
        frame.fill(b.build(), fill);
    }
    if (show_phase) {
        ui::canvas::Stroke dashed = solid;
        // Dashes of 9 pixels with gaps of 4 tell the phase from the solid magnitude line. Every
        // run is stroked by itself, so the breaks between runs stay open instead of being joined
        // by a line.
        dashed.dash = {{9.0F, 4.0F}, 0.0F};
        for (const auto& run : path.phase_runs) {
            if (run.size() >= 2) {
                frame.stroke(line(run), dashed);
            }
        }
    }
}

// The software geometry cache of a slot: its record's, or highlight_geometry.
GeometryCache* software_cache(ChartState& state, const TraceSlot& slot) {
    // The highlighted filter is stroked wider, so it has a cache of its own and does not overwrite
    // the geometry kept in its record.
    if (slot.kind == TraceSlot::Kind::HighlightedFilter) {
        return &state.trace_caches.highlight_geometry;
    }
    FilterTrace* record = slot_record(state, slot);
    return record != nullptr ? &record->geometry : nullptr;
}

void draw_readout(ui::Renderer& renderer, const std::vector<ReadoutTag>& tags,
                  const ChartColors& colors) {
    // The masks are filled in the background colour, hiding the axis labels the tag would
    // otherwise overlap. This relies on the labels having been drawn before.
    for (const auto& tag : tags) {
        for (const auto& mask : tag.masks) {
            fill_rect(renderer, mask, colors.background, false);
        }
        ui::Quad quad;
        quad.bounds = {tag.box.x - 0.5F, tag.box.y - 0.5F, tag.box.width + 1.0F,
                       tag.box.height + 1.0F};
        quad.border = {colors.text, 1.0F, ui::Radius::all(3.5F)};
        quad.snap = false;
        renderer.fill_quad(quad, colors.background);
    }
    // Texts get a second pass after all boxes, so the box of one tag cannot cover the text of
    // another.
    for (const auto& tag : tags) {
        const ui::Paragraph p = paragraph(tag.text, 15.0F);
        const ui::Size b = p.min_bounds();
        float x = tag.anchor.x;
        if (tag.align == TextAlign::Centre) {
            x -= b.width / 2.0F;
        } else if (tag.align == TextAlign::Right) {
            x -= b.width;
        }
        const float y =
            tag.baseline == TextBaseline::Centre ? tag.anchor.y - b.height / 2.0F : tag.anchor.y;
        renderer.fill_paragraph(p, {x, y}, colors.text,
                                {x - 1.0F, y - 1.0F, b.width + 2.0F, b.height + 2.0F});
    }
}

// The toolbar over the plot, as an event handler reaches it.
struct ContentSlot {
    // These are references into the running event's arguments, so a slot must not be kept beyond
    // the update call that made it.
    ui::Widget& widget;
    ui::Tree& tree;
    ui::Layout layout;
    ui::Cursor cursor;
    const ui::Renderer& renderer;
    const ui::Rectangle& viewport;

    bool overlay_open() const {
        // Asks the toolbar for its overlay and only looks whether there is one. Presses and wheel
        // turns on the plot are left alone while it is open.
        return widget.overlay(tree, layout, renderer, viewport, {}, viewport.size()).has_value();
    }
};

// What an event leaves to publish once the state is released.
struct UpdateOutcome {
    std::vector<ChartToolbarMessage> to_map;
    bool view_changed = false;
};

// What the pointer handlers read and change while the state is borrowed.
struct PointerScope {
    ChartCell& cell;
    ChartState& state;
    const Geometry& g;
    ui::Cursor cursor;
    const HoverRecord& hover;
    ui::Shell& shell;
    // Refers to the flag in UpdateOutcome. Handlers only ever turn it on, so one event can pass
    // several steps without losing an earlier change.
    bool& view_changed;
    const ContentSlot& content;
};

// Runs the event through the toolbar; its reset-view requests are taken here, its other
// messages kept for the mapper. True when the toolbar captured the event.
bool update_content(const ContentSlot& content, const ui::Event& event, ChartCell& cell,
                    ChartState& state, ui::Shell& shell, bool mapped, UpdateOutcome& out) {
    // The toolbar gets a shell of its own, so its capture can be told apart from any other and its
    // messages can be taken out before the rest is merged into the real shell.
    ui::Shell local;
    content.widget.update(content.tree, event, content.layout, content.cursor, content.renderer,
                          local, content.viewport);
    const bool captured = local.is_event_captured();
    std::vector<ui::Message> published = std::move(local.messages());
    // The messages are handled one by one below; clearing the moved-from list makes sure the merge
    // does not publish them unmapped as well.
    local.messages().clear();
    shell.merge(std::move(local));
    for (auto& m : published) {
        const auto* toolbar = m.get_if<ChartToolbarMessage>();
        if (toolbar == nullptr) {
            continue;
        }
        if (std::holds_alternative<ResetView>(*toolbar)) {
            // store_window stands left of the || on purpose: on the right, a flag that is already
            // true would skip the call and the window would not be reset.
            out.view_changed =
                store_window(cell, state, default_window(state), shell) || out.view_changed;
        } else if (mapped) {
            out.to_map.push_back(*toolbar);
        }
    }
    return captured;
}

// A move while pressed pans once it leaves the dead zone.
void on_cursor_moved(const PointerScope& s) {
    ChartState& state = s.state;
    const auto position = s.cursor.position();
    if (!position || state.drag_state == DragState::Idle) {
        return;
    }
    const float width = state.plot_size.width;
    const float rel_x = position->x - s.g.plot.x;
    bool pan = state.drag_state == DragState::Dragging;
    // Only the horizontal distance counts, since panning moves the frequency axis alone.
    if (state.drag_state == DragState::Pressed &&
        std::fabs(rel_x - state.drag_anchor.press_x) >= dead_zone) {
        // A press that turned into a drag no longer counts as the first half of a double press.
        state.last_press.reset();
        pan = true;
    }
    if (pan && width > 0.0F) {
        const ViewWindow& a = state.drag_anchor.view;
        // The shift is always taken from the press, not from the previous move, so rounding does
        // not add up and going back to the start restores the window. Pressed at 500 and now at
        // 400 on 1000 pixels, a window from 20 to 20000 shifts by 0.69, about a factor of 2,
        // towards 40 to 40000 before clamping.
        const float shift = (state.drag_anchor.press_x - rel_x) / width * std::log(a.fmax / a.fmin);
        const double lo = std::log(static_cast<double>(a.fmin)) + static_cast<double>(shift);
        const double hi = std::log(static_cast<double>(a.fmax)) + static_cast<double>(shift);
        // If a limit is no longer finite, the window falls back to the one held when the button
        // went down.
        const ViewWindow next = (!std::isfinite(lo) || !std::isfinite(hi))
                                    ? a
                                    : clamp_view_window(a, lo, hi, nyquist(state));
        state.drag_state = DragState::Dragging;
        s.view_changed = store_window(s.cell, state, next, s.shell) || s.view_changed;
    } else if (pan) {
        // Without a plot width no shift can be computed, but the drag state is still entered, so
        // the release is treated as the end of a drag.
        state.drag_state = DragState::Dragging;
    }
}

bool is_double_press(const ChartState& state, ui::Instant instant, ui::Point at) {
    if (!state.last_press) {
        return false;
    }
    auto since = instant - state.last_press->instant;
    // The clock can be replaced and may then run behind the stored press; a negative interval
    // counts as no time at all.
    if (since < std::chrono::nanoseconds(0)) {
        since = std::chrono::nanoseconds(0);
    }
    const float distance =
        std::hypot(state.last_press->position.x - at.x, state.last_press->position.y - at.y);
    // Both limits are inclusive: a second press exactly 300 ms later and 5 pixels away still
    // counts.
    return since <= double_click_interval && distance <= double_click_distance;
}

// A left press on the plot anchors a drag; a second one soon after restores the default window.
void on_button_pressed(const PointerScope& s, const ui::mouse::ButtonPressed& pressed) {
    ChartState& state = s.state;
    // Only a left press on the plot itself is taken, and not while the toolbar's overlay is open.
    // Everything else is left uncaptured for other widgets.
    if (!left(pressed.button) || !s.cursor.position() || !s.hover.over_plot ||
        s.content.overlay_open()) {
        return;
    }
    s.shell.capture_event();
    const ui::Instant instant = now();
    const ui::Point at = *s.cursor.position();
    if (is_double_press(state, instant, at)) {
        // Forgetting the press makes a quick third one start a new pair, and going back to idle
        // keeps the next move from panning the window that was just restored.
        state.last_press.reset();
        state.drag_state = DragState::Idle;
        s.view_changed =
            set_view_window(s.cell, state, default_window(state), s.shell) || s.view_changed;
        return;
    }
    state.last_press = PressRecord{instant, at};
    // The drag starts from a window that has already been clamped. The view itself is not touched
    // yet, so a plain click changes nothing on screen.
    const ViewWindow clamped =
        clamp_view_window(state.view, std::log(static_cast<double>(state.view.fmin)),
                          std::log(static_cast<double>(state.view.fmax)), nyquist(state));
    state.drag_anchor = {s.hover.over_plot->x, clamped};
    state.drag_state = DragState::Pressed;
}

// Ends a press or a drag. Only the end of a drag captures the event, so the release of a simple
// click stays available to others.
void on_left_release(const PointerScope& s) {
    if (s.state.drag_state == DragState::Dragging) {
        s.shell.capture_event();
    }
    s.state.drag_state = DragState::Idle;
}

// The wheel zooms about the frequency under the pointer.
void on_wheel(const PointerScope& s, const ui::mouse::WheelScrolled& wheel) {
    ChartState& state = s.state;
    if (!s.hover.over_plot || s.content.overlay_open()) {
        return;
    }
    float lines = wheel.delta.y;
    if (wheel.delta.unit == ui::mouse::ScrollDelta::Unit::Pixels) {
        // Pixel deltas are converted to lines so that both kinds of wheel zoom alike: 120 pixels
        // count as 2.4 lines.
        lines /= wheel_pixels_per_line;
    }
    // A purely horizontal scroll returns before the capture, so it stays free for whatever scrolls
    // around the chart.
    if (lines == 0.0F) {
        return;
    }
    // Captured before the zoom is worked out, so the turn counts as used even when the window
    // cannot change any further.
    s.shell.capture_event();
    const float width = state.plot_size.width;
    const ViewWindow& v = state.view;
    // Turns the pointer's x into a frequency on the logarithmic axis. Halfway across a window from
    // 20 to 20000 this gives about 632, the geometric mean. Without a plot width the lower limit
    // serves as anchor.
    const float anchor =
        width > 0.0F
            ? std::exp(std::log(v.fmin) + std::log(v.fmax / v.fmin) * s.hover.over_plot->x / width)
            : v.fmin;
    // Every line multiplies the zoom by 1.25, so two lines give 1.5625 and one line back gives
    // 0.8. Because the factors multiply, equal turns in opposite directions cancel out.
    const float factor = std::pow(zoom_per_line, lines);
    const ViewWindow next = zoom_view_window(v, anchor, factor, state.grid.rate);
    s.view_changed = store_window(s.cell, state, next, s.shell) || s.view_changed;
}

void on_pointer_event(const PointerScope& s, const ui::mouse::Event& event) {
    std::visit(
        Overloaded{[&](const ui::mouse::CursorMoved&) { on_cursor_moved(s); },
                   [&](const ui::mouse::ButtonPressed& p) { on_button_pressed(s, p); },
                   [&](const ui::mouse::ButtonReleased& r) {
                       if (left(r.button)) {
                           on_left_release(s);
                       }
                   },
                   [&](const ui::mouse::WheelScrolled& w) { on_wheel(s, w); }, [](const auto&) {}},
        event);
}

// A window that loses the focus ends any press or drag.
void on_window_event(ChartState& state, const ui::window::Event& event) {
    // The button may come up while another window has the focus, and that release need not arrive
    // here. Without this the next move could go on panning with no button held.
    if (std::holds_alternative<ui::window::Unfocused>(event)) {
        state.drag_state = DragState::Idle;
        state.last_press.reset();
    }
}

// Stores the new hover; a moved hover clears the readout, and a moved hover or view picks the
// highlighted trace again.
void refresh_hover(ChartCell& cell, ChartState& state, const HoverRecord& hover, bool view_changed,
                   ui::Shell& shell) {
    const HoverRecord& old = state.hover;
    // Only the position over the plot is compared, so moving across the toolbar or the axis labels
    // costs no redraw.
    const bool hover_changed = old.over_plot.has_value() != hover.over_plot.has_value() ||
                               (hover.over_plot && (old.over_plot->x != hover.over_plot->x ||
                                                    old.over_plot->y != hover.over_plot->y));
    if (hover_changed) {
        cell.hover_labels.borrow_mut()->reset();
        shell.request_redraw();
    }
    // Dirty paths still hold the points of the previous window, and a hit on them could highlight
    // the wrong trace. The selection therefore stays until a later hover change finds the paths
    // rebuilt.
    if ((hover_changed || view_changed) && !state.paths_dirty) {
        const ChartSelection next =
            hit_test(state, hover.over_plot.value_or(ui::Point{}), hover.over_plot.has_value());
        if (!(next == state.selection)) {
            // The invalidation needs both the old and the new selection, so it has to run before
            // the assignment.
            invalidate_highlight_caches(state.trace_caches, state.selection, next);
            state.selection = next;
            shell.request_redraw();
        }
    }
    // Stored last, because `old` refers to this record and the comparisons above would otherwise
    // see the new values.
    state.hover = hover;
}

// Where the chart draws: its bounds, its plot, and the plot relative to the bounds.
struct DrawArea {
    ui::Rectangle bounds;
    ui::Rectangle plot_abs;
    float ww = 0.0F;
    float wh = 0.0F;
    float px = 0.0F;
    float py = 0.0F;
    float pw = 0.0F;
    float ph = 0.0F;
};

DrawArea draw_area_of(ui::Layout layout) {
    const ui::Rectangle bounds = layout.bounds();
    const ui::Rectangle plot_abs = layout.child(0).child(0).bounds();
    return {bounds,
            plot_abs,
            bounds.width,
            bounds.height,
            plot_abs.x - bounds.x,
            plot_abs.y - bounds.y,
            plot_abs.width,
            plot_abs.height};
}

// Paths rebuilt as the state asks, caches dropped when the colours changed, meshes built on the
// GPU renderer; the one exclusive borrow of the draw.
void prepare_for_draw(ChartCell& cell, const ChartColors& colors, bool gpu) {
    auto state = cell.state.borrow_mut();
    // A new window or size concerns every path; without that, only the paths marked one by one are
    // rebuilt.
    if (state->paths_dirty) {
        rebuild_all_paths(*state);
    } else {
        rebuild_dirty_paths(*state);
    }
    auto last = cell.last_colors.borrow_mut();
    // On the first draw no colours are stored yet, which counts as a change. Cached geometry has
    // its colours built in, so it cannot survive a theme change.
    if (!*last || !(**last == colors)) {
        *last = colors;
        invalidate_chart_caches(cell, *state);
    }
    // The meshes are made from the paths, so this has to follow the rebuild above.
    if (gpu) {
        build_trace_meshes(*state, colors.plot_background, cell.draw_scratch.borrow_mut()->slots);
    }
}

void draw_widget_background(ui::Renderer& renderer, const DrawArea& a, const ChartColors& colors) {
    renderer.start_translation({a.bounds.x, a.bounds.y});
    fill_rect(renderer, {0.0F, 0.0F, a.ww, a.wh}, colors.background, true, 5.0F);
    renderer.end_translation();
}

// The plot's background, grid, axes and ticks.
void draw_grid(ui::Renderer& renderer, ChartCell& cell, const ChartState& state, const DrawArea& a,
               const ChartColors& colors) {
    const float pw = a.pw;
    const float ph = a.ph;
    const ui::Color grid_colour = with_alpha(colors.ticks, 0.1F);
    renderer.start_translation({a.plot_abs.x, a.plot_abs.y});
    // When the plot has the same opaque colour as the widget, filling it again would change no
    // pixel, so the quad is saved.
    if (!(colors.plot_background == colors.background) || colors.background.a < 1.0F) {
        fill_rect(renderer, {0.0F, 0.0F, pw, ph}, colors.plot_background, true);
    }
    {
        // Ticks are built on the first draw after a reset and then reused. The exclusive borrow
        // ends with this block, before the shared one below is taken.
        auto ticks = cell.tick_set.borrow_mut();
        if (!*ticks) {
            *ticks = build_tick_set(state, pw);
        }
    }
    {
        const auto ticks_ref = cell.tick_set.borrow();
        const TickSet& ticks = **ticks_ref;
        const Lines lines{renderer, a.plot_abs.position()};
        // The axis lies half a pixel below the plot and runs one pixel past each side, so it meets
        // the vertical axes without a gap at the corners.
        lines.horizontal(ph + 0.5F, -1.0F, pw + 1.0F, colors.axis);
        for (const float x : ticks.grid_x) {
            lines.vertical(x, 0.0F, ph, grid_colour);
        }
        for (const float x : ticks.frequency_x) {
            lines.vertical(x, ph, ph + 5.0F, colors.ticks);
        }
        lines.vertical(-0.5F, 0.0F, ph + 1.0F, colors.axis);
        for (const auto& tick : ticks.magnitude) {
            lines.horizontal(tick.y, -5.0F, 0.0F, colors.ticks);
            // The bottom magnitude tick has this flag off, so no grid line is drawn next to the
            // axis.
            if (tick.grid) {
                lines.horizontal(tick.y, 0.0F, pw, grid_colour);
            }
        }
        if (state.options.show_phase) {
            lines.vertical(pw + 0.5F, 0.0F, ph + 1.0F, colors.axis);
            for (const float y : ticks.phase_y) {
                lines.horizontal(y, pw, pw + 5.0F, colors.ticks);
            }
        }
    }
    renderer.end_translation();
}

// The labelled ticks of one vertical axis, at `x` beside the plot.
void paint_axis_labels(ui::widget::CanvasFrame& frame, const std::vector<float>& values,
                       const std::vector<float>& labelled, float x, float ph, TextAlign align,
                       const ChartColors& colors, const auto& screen_y) {
    for (const float v : values) {
        // Exact float comparison works here because label_ticks copies its results unchanged out
        // of the same list of values.
        if (std::find(labelled.begin(), labelled.end(), v) == labelled.end()) {
            continue;
        }
        const float y = screen_y(v);
        // The lowest label is lifted to at least 6 pixels above the plot's bottom edge, which
        // keeps it off the frequency labels. hover_readout_tags places its mask boxes by the same
        // rule, so change both together.
        anchored_text(frame, fmt::format("{:.0f}", v + 0.0F), 14.0F, {x, std::min(y, ph - 6.0F)},
                      align, TextBaseline::Centre, colors.text);
    }
}

// The frequency labels and title, the magnitude labels and, with phase shown, the phase labels.
void paint_labels(ui::widget::CanvasFrame& frame, const ChartState& state, const DrawArea& a,
                  const ChartColors& colors) {
    const float pw = a.pw;
    const float ph = a.ph;
    // The cached geometry covers the whole widget because the labels lie outside the plot; this
    // shift lets the code below count from the plot's corner.
    frame.translate({a.px, a.py});
    const FrequencyLabels values = frequency_label_values(state.view, pw);
    const auto texts = format_frequency_labels(values);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const float x = state.to_screen_magnitude(values.values[i], state.magnitude.min).x;
        anchored_text(frame, texts[i], 14.0F, {x, ph + 5.0F}, TextAlign::Centre, TextBaseline::Top,
                      colors.text);
    }
    anchored_text(frame, "Frequency (Hz)", 15.0F, {pw / 2.0F, ph + 30.0F}, TextAlign::Centre,
                  TextBaseline::Top, colors.text);
    const MagnitudeTable table = magnitude_table(state.options.magnitude);
    const auto ticks = magnitude_ticks(state.options.magnitude);
    // Labels are thinned by the plot's height while the ticks are not, so a low chart keeps all
    // its tick marks with fewer numbers beside them.
    const auto labelled =
        label_ticks(ticks, ph, table.step, state.magnitude.max - state.magnitude.min);
    paint_axis_labels(frame, ticks, labelled, -10.0F, ph, TextAlign::Right, colors,
                      [&](float v) { return state.to_screen_magnitude(state.magnitude.min, v).y; });
    if (state.options.show_phase) {
        const float step = phase_step(state.options.magnitude);
        const auto values_p = phase_ticks(step);
        const auto labelled_p = label_ticks(values_p, ph, step, state.phase.max - state.phase.min);
        paint_axis_labels(frame, values_p, labelled_p, pw + 10.0F, ph, TextAlign::Left, colors,
                          [&](float v) { return state.to_screen_phase(state.phase.min, v).y; });
    }
}

ui::canvas::Geometry label_layer(ChartCell& cell, const ChartState& state, const DrawArea& a,
                                 const ChartColors& colors) {
    auto cache = cell.label_geometry.borrow_mut();
    return cache->cache.draw({a.ww, a.wh}, by_pointer([&](ui::widget::CanvasFrame& frame) {
                                 paint_labels(frame, state, a, colors);
                             }));
}

struct TitleLayers {
    ui::canvas::Geometry magnitude;
    ui::canvas::Geometry phase;
};

// The axis titles, re-measured only when their key changes.
TitleLayers title_layers(ChartCell& cell, const DrawArea& a, const ChartColors& colors,
                         bool show_phase) {
    const float px = a.px;
    const float py = a.py;
    const float pw = a.pw;
    const float ph = a.ph;
    // The key holds everything the titles depend on: the plot's place and size, the text colour
    // and whether phase is shown. Anything new that affects them must be added here, or an old
    // title stays on screen.
    const TitleKey key{{px, py, pw, ph}, colors.text, show_phase};
    {
        auto stored = cell.title_key.borrow_mut();
        if (!*stored || !(**stored == key)) {
            *stored = key;
            cell.magnitude_title_geometry.borrow_mut()->clear();
            cell.phase_title_geometry.borrow_mut()->clear();
            const ui::Size m = paragraph("Magnitude (dB)", 15.0F).min_bounds();
            const ui::Size p = paragraph("Phase (°)", 15.0F).min_bounds();
            auto boxes = cell.title_boxes.borrow_mut();
            // The title is turned by 90 degrees, so its height gives the box's width and its width
            // the box's height, with 4 pixels of margin all round. A title 20 high covers px - 80
            // to px - 60, and its box runs from px - 84 to px - 56.
            boxes->magnitude = {px - 64.0F - m.height, py + ph / 2.0F - m.width / 2.0F - 4.0F,
                                m.height + 8.0F, m.width + 8.0F};
            boxes->phase = {px + pw + 51.0F, py + ph / 2.0F - p.width / 2.0F - 4.0F,
                            p.height + 8.0F, p.width + 8.0F};
        }
    }
    TitleLayers layers;
    layers.magnitude = cell.magnitude_title_geometry.borrow_mut()->cache.draw(
        {a.ww, a.wh}, by_pointer([&](ui::widget::CanvasFrame& frame) {
            frame.translate({px, py});
            fill_rotated_text(frame, "Magnitude (dB)", {-60.0F, ph / 2.0F}, -90.0F, colors.text);
        }));
    if (show_phase) {
        layers.phase = cell.phase_title_geometry.borrow_mut()->cache.draw(
            {a.ww, a.wh}, by_pointer([&](ui::widget::CanvasFrame& frame) {
                frame.translate({px, py});
                fill_rotated_text(frame, "Phase (°)", {pw + 55.0F, ph / 2.0F}, 90.0F, colors.text);
            }));
    }
    return layers;
}

// The traces: meshes on the GPU renderer, stroked geometry on the software one.
void trace_layers(const ChartState& state, DrawScratch& scratch, const DrawArea& a, bool gpu) {
    // Both lists are emptied but only the one for the current renderer is filled, so draw_traces
    // can go through both without painting a trace twice.
    scratch.meshes.clear();
    scratch.traces.clear();
    // The slots are listed anew here, since this is the order in which both renderers take the
    // traces.
    trace_list_into(state, scratch.slots);
    if (gpu) {
        collect_trace_geometry_into(state, scratch.slots, scratch.meshes);
        return;
    }
    auto& mutable_state = const_cast<ChartState&>(state);  // caches only
    const bool show_phase = state.options.show_phase;
    for (const TraceSlot& slot : scratch.slots) {
        const TracePath* path = slot_path(state, slot);
        GeometryCache* cache = software_cache(mutable_state, slot);
        // A slot with no path or no cache is passed over, and so is a filter slot whose index lies
        // beyond the stored filter records.
        if (path == nullptr || cache == nullptr ||
            (slot.source == TraceSlot::Source::Filter &&
             slot.index >= state.trace_caches.filters.size())) {
            continue;
        }
        const ui::Color colour = slot_colour(slot, *path);
        const float width = slot.highlighted ? 3.5F : 2.5F;
        scratch.traces.push_back(
            cache->cache.draw({a.pw, a.ph}, by_pointer([&](ui::widget::CanvasFrame& frame) {
                                  stroke_trace(frame, *path, colour, width, show_phase);
                              })));
    }
}

// A rounded box of radius at most 3 with its top left corner at (4, 6).
ui::canvas::Path legend_box(float w, float h) {
    // The radius shrinks to half the shorter side for a small box; otherwise neighbouring corner
    // arcs would overlap.
    const float radius = std::min({3.0F, w / 2.0F, h / 2.0F});
    constexpr float pi = std::numbers::pi_v<float>;
    ui::canvas::Path::Builder box;
    // The outline runs clockwise from the top left. With y growing downwards, -pi / 2 points up,
    // so the first arc leads from the top edge into the right one.
    box.move_to({4.0F + radius, 6.0F});
    box.line_to({4.0F + w - radius, 6.0F});
    box.arc({4.0F + w - radius, 6.0F + radius}, radius, -pi / 2, 0);
    box.line_to({4.0F + w, 6.0F + h - radius});
    box.arc({4.0F + w - radius, 6.0F + h - radius}, radius, 0, pi / 2);
    box.line_to({4.0F + radius, 6.0F + h});
    box.arc({4.0F + radius, 6.0F + h - radius}, radius, pi / 2, pi);
    box.line_to({4.0F, 6.0F + radius});
    box.arc({4.0F + radius, 6.0F + radius}, radius, pi, pi * 1.5F);
    box.close();
    return box.build();
}

void paint_legend(ui::widget::CanvasFrame& frame, const ChartState& state,
                  const ChartColors& colors) {
    const auto entries = legend_entries(state);
    if (entries.empty()) {
        return;
    }
    // The rows are measured before anything is painted, because the box must lie under the texts
    // but its size depends on all of them.
    float y = 8.0F;
    float widest = 0.0F;
    std::vector<std::pair<ui::Paragraph, float>> rows;
    for (const auto& entry : entries) {
        ui::Paragraph p = paragraph(entry.label, 14.0F);
        const ui::Size b = p.min_bounds();
        rows.emplace_back(std::move(p), y);
        widest = std::max(widest, b.width);
        y += b.height + 2.0F;
    }
    ui::canvas::Fill fill;
    fill.style = with_alpha(colors.plot_background, 0.85F);
    // Two rows 17 high move y from 8 to 27 to 46, so the box is 40 high and runs from 6 to 46,
    // with 2 pixels above and below the texts. Sideways, 4 pixels stay free on both sides of the
    // widest row.
    frame.fill(legend_box(8.0F + widest, y - 6.0F), fill);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        frame.fill_text(rows[i].first, {8.0F, rows[i].second}, entries[i].colour);
    }
}

ui::canvas::Geometry legend_layer(const ChartState& state, const DrawArea& a,
                                  const ChartColors& colors) {
    auto& legend_cache = const_cast<ChartState&>(state).trace_caches.legend_geometry;
    return legend_cache.cache.draw({a.pw, a.ph}, by_pointer([&](ui::widget::CanvasFrame& frame) {
                                       paint_legend(frame, state, colors);
                                   }));
}

void draw_labels_and_titles(ui::Renderer& renderer, ChartCell& cell, const DrawArea& a,
                            const ui::canvas::Geometry& labels, const TitleLayers& titles,
                            bool show_phase) {
    renderer.start_translation({a.bounds.x, a.bounds.y});
    renderer.draw_geometry(labels);
    {
        const auto boxes = cell.title_boxes.borrow();
        // Title boxes are in widget coordinates, like the translation they are drawn in.
        renderer.start_layer(boxes->magnitude);
        renderer.draw_geometry(titles.magnitude);
        renderer.end_layer();
        if (show_phase) {
            renderer.start_layer(boxes->phase);
            renderer.draw_geometry(titles.phase);
            renderer.end_layer();
        }
    }
    renderer.end_translation();
}

// The pointer's ticks on the axes and its read-out tags.
void draw_hover_readout(ui::Renderer& renderer, ChartCell& cell, const ChartState& state,
                        const DrawArea& a, const ChartColors& colors) {
    // The layer spans the whole chart, not just the plot, because the tags lie over the axis
    // labels outside it.
    renderer.start_layer(a.bounds);
    renderer.start_translation({a.plot_abs.x, a.plot_abs.y});
    const HoverRecord& hover = state.hover;
    if (hover.over_plot && hover.magnitude_readout) {
        const Lines lines{renderer, a.plot_abs.position()};
        lines.vertical(hover.over_plot->x, a.ph, a.ph + 5.0F, colors.ticks);
        lines.horizontal(hover.over_plot->y, -5.0F, 0.0F, colors.ticks);
        if (hover.phase_readout && state.options.show_phase) {
            lines.horizontal(hover.over_plot->y, a.pw, a.pw + 5.0F, colors.ticks);
        }
        {
            auto tags = cell.hover_labels.borrow_mut();
            // The tags are worked out once and then kept until a hover change or another reset
            // drops them, so redraws for other reasons reuse them.
            if (!*tags) {
                *tags = hover_readout_tags(state, a.plot_abs);
            }
        }
        draw_readout(renderer, **cell.hover_labels.borrow(), colors);
    }
    renderer.end_translation();
    renderer.end_layer();
}

void draw_traces(ui::Renderer& renderer, const DrawArea& a, const DrawScratch& scratch,
                 const ui::canvas::Geometry& legend) {
    renderer.start_layer({a.plot_abs.x + 1.0F, a.plot_abs.y, a.pw, a.ph});
    renderer.start_translation({a.plot_abs.x, a.plot_abs.y});
    for (const auto& mesh : scratch.meshes) {
        renderer.draw_mesh(mesh);
    }
    // Each trace is stroked once per geometry; unchanged ones are painted from rasters, a run
    // of them (all but the dragged band's and the total) from one.
    renderer.draw_geometries_cached(scratch.traces);
    // Drawn after the traces, so the legend's box and texts stay readable where a trace runs
    // beneath them.
    renderer.draw_geometry(legend);
    renderer.end_translation();
    renderer.end_layer();
}

}  // namespace

// The clock is one per process, so this changes the timing of double presses for every chart.
void set_chart_clock(ChartClock clock) {
    clock_slot() = std::move(clock);
}

// Takes the window exactly as proposed, without clamping, so the caller must pass one that
// respects the limits. Returns true only if the view changed. The caller already holds the state,
// which is why it is passed in beside its cell.
bool set_view_window(ChartCell& cell, ChartState& state, const ViewWindow& proposed,
                     ui::Shell& shell) {
    if (same_window(state.view, proposed)) {
        return false;
    }
    state.view = proposed;
    refresh_chart_transforms(state);
    state.paths_dirty = true;
    invalidate_chart_caches(cell, state);
    shell.request_redraw();
    return true;
}

// Turns a toolbar message into the complete options to hold from now on. SetOptions leaves the
// window alone, while the other messages also reset it to the range that then applies. Since that
// reset works on the cell, this must not be called while the chart's state is borrowed.
ChartOptions map_toolbar_message(ChartCell& cell, const ChartOptions& snapshot,
                                 const ChartToolbarMessage& message) {
    return std::visit(
        [&](const auto& m) -> ChartOptions {
            using T = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<T, SetOptions>) {
                return m.options;
            } else if constexpr (std::is_same_v<T, SetRange>) {
                reset_chart_view(cell, m.range);
                ChartOptions out = snapshot;
                out.range = m.range;
                return out;
            } else if constexpr (std::is_same_v<T, ResetToDefaults>) {
                reset_chart_view(cell, m.options.range);
                return m.options;
            } else {
                // ResetView ends up here with the options unchanged. update handles that message
                // itself, but one sent from the toolbar's overlay goes through the mapper.
                reset_chart_view(cell, snapshot.range);
                return snapshot;
            }
        },
        message);
}

ChartWidget::ChartWidget(std::shared_ptr<ChartCell> cell, ui::Element content,
                         std::optional<MessageFactory> on_view_change, ToolbarMapper map_message)
    : cell_(std::move(cell)),
      content_(std::move(content)),
      on_view_change_(std::move(on_view_change)),
      map_message_(std::move(map_message)) {}

ui::Sizing ChartWidget::size() const {
    return {ui::Length::fill(), ui::Length::fill()};
}

void ChartWidget::diff(ui::Tree& tree) {
    // The tree has the same shape as the layout: child 0 stands for the frame with its plot and
    // has no widget behind it, child 1 belongs to the toolbar. The other methods rely on these
    // indexes.
    tree.children.resize(2);
    tree.children[0].children.resize(1);
    // A different tag means another kind of widget, whose stored state cannot be reused, so its
    // subtree is made afresh before the diff.
    if (tree.children[1].tag != content_.widget().tag()) {
        tree.children[1] = ui::Tree::make(content_);
    }
    tree.children[1].diff(content_);
}

ui::layout::Node ChartWidget::layout(ui::Tree& tree, const ui::Renderer& renderer,
                                     const ui::Limits& limits) {
    // diff creates both children, so it has to run before the first layout; without them the
    // access to child 1 below would be out of range.
    if (tree.children.size() < 2) {
        panic("the chart's tree has two children");
    }
    const auto compression = limits.compression();
    // A compressed axis is unbounded.
    float width = std::numeric_limits<float>::infinity();
    float height = std::numeric_limits<float>::infinity();
    if (!compression.width) {
        // The 20 pixels are the margin of 10 on either side, added back to the size returned at
        // the end.
        width = std::max(limits.max().width - 20.0F, 0.0F);
    }
    if (!compression.height) {
        height = std::max(limits.max().height - 20.0F, 0.0F);
    }
    const bool show_phase = cell_->state.borrow()->options.show_phase;
    const float right = show_phase ? phase_right_padding : padding_.right;
    const float left = padding_.left;
    const float top = padding_.top;
    const float bottom = padding_.bottom;

    // The toolbar is laid out first because the frame gets whatever height it leaves.
    ui::layout::Node content = content_.widget().layout(
        tree.children[1], renderer, ui::Limits({0.0F, 0.0F}, {width - right, ui::infinity}));
    const float content_height = content.size().height;
    const float least = 100.0F + top + bottom;
    // The plot keeps at least 100 pixels of height besides its padding, even if the limits offer
    // less, so the widget can come out taller than its limit. An unbounded axis gives an infinite
    // height here.
    const float frame_height =
        std::isnan(least) ? height - content_height : std::max(height - content_height, least);
    const ui::Size plot{std::max(width - (right + left), 0.0F),
                        std::max(frame_height - (top + bottom), 0.0F)};
    ui::layout::Node plot_node = ui::layout::Node(plot).moved_to({left, top});
    std::vector<ui::layout::Node> frame_children;
    frame_children.push_back(std::move(plot_node));
    ui::layout::Node frame({width, frame_height}, std::move(frame_children));
    frame.move_to({10.0F, content_height + 10.0F});
    // Lines up the toolbar's right edge with that of the plot, not of the whole widget.
    content.move_to({left + plot.width - content.size().width + 10.0F, 10.0F});

    {
        auto state = cell_->state.borrow_mut();
        // Only a new plot size triggers the rebuild. Ticks, labels and readout tags hold positions
        // that depend on it and are dropped too; the titles need no reset here because their key
        // contains the plot's rectangle.
        if (state->plot_size != plot) {
            state->plot_size = plot;
            refresh_chart_transforms(*state);
            rebuild_all_paths(*state);
            cell_->tick_set.borrow_mut()->reset();
            cell_->label_geometry.borrow_mut()->clear();
            cell_->hover_labels.borrow_mut()->reset();
        }
    }
    std::vector<ui::layout::Node> children;
    // The order is fixed: geometry_of and draw_area_of read the frame as child 0, and the toolbar
    // is reached as child 1 throughout.
    children.push_back(std::move(frame));
    children.push_back(std::move(content));
    return {{width + 20.0F, content_height + frame_height + 20.0F}, std::move(children)};
}

void ChartWidget::operate(ui::Tree& tree, ui::Layout layout, const ui::Renderer& renderer,
                          ui::operation::Operation& operation) {
    operation.container(nullptr, layout.bounds());
    operation.traverse([&](ui::operation::Operation& op) {
        content_.widget().operate(tree.children[1], layout.child(1), renderer, op);
    });
    // Borrowed only after the toolbar has been traversed and held while the operation works on the
    // state directly, so the operation must not borrow it again.
    auto state = cell_->state.borrow_mut();
    operation.custom(nullptr, layout.bounds(), &*state, "chart_state");
}

ui::mouse::Interaction ChartWidget::mouse_interaction(const ui::Tree& tree, ui::Layout layout,
                                                      ui::Cursor cursor,
                                                      const ui::Rectangle& viewport,
                                                      const ui::Renderer& renderer) const {
    // While a drag runs, the grabbing hand has priority over the toolbar, even when the pointer
    // passes over it.
    if (cell_->state.borrow()->drag_state == DragState::Dragging) {
        return ui::mouse::Interaction::Grabbing;
    }
    return content_.widget().mouse_interaction(tree.children[1], layout.child(1), cursor, viewport,
                                               renderer);
}

std::optional<ui::overlay::Element> ChartWidget::overlay(ui::Tree& tree, ui::Layout layout,
                                                         const ui::Renderer& renderer,
                                                         const ui::Rectangle& viewport,
                                                         ui::Vector translation, ui::Size area) {
    // Without a mapper, a toolbar message from the overlay could not be translated, so no overlay
    // is offered.
    if (!map_message_) {
        return std::nullopt;
    }
    auto inner = content_.widget().overlay(tree.children[1], layout.child(1), renderer, viewport,
                                           translation, area);
    if (!inner) {
        return std::nullopt;
    }
    // The mapper is copied into the closure, so the overlay does not depend on this widget staying
    // alive. Messages that do not come from the toolbar pass through unchanged.
    return std::move(*inner).map([mapper = map_message_](ui::Message&& m) {
        if (const auto* toolbar = m.get_if<ChartToolbarMessage>()) {
            return mapper(*toolbar);
        }
        return std::move(m);
    });
}

void ChartWidget::update(ui::Tree& tree, const ui::Event& event, ui::Layout layout,
                         ui::Cursor cursor, const ui::Renderer& renderer, ui::Shell& shell,
                         const ui::Rectangle& viewport) {
    const Geometry g = geometry_of(layout);
    const ContentSlot content{content_.widget(), tree.children[1], layout.child(1), cursor,
                              renderer,          viewport};
    UpdateOutcome out;
    {
        auto state_ref = cell_->state.borrow_mut();
        ChartState& state = *state_ref;
        // Taken before any handler runs, so the handlers see the pointer against the window that
        // was on screen when the event arrived.
        const HoverRecord hover = hover_of(state, g, cursor);
        const auto* released = ui::event_as<ui::mouse::ButtonReleased>(event);
        const bool left_release = released != nullptr && left(released->button);

        // The content first, except the release that ends a drag.
        bool content_captured = false;
        if (!(left_release && state.drag_state == DragState::Dragging)) {
            content_captured = update_content(content, event, *cell_, state, shell,
                                              static_cast<bool>(map_message_), out);
        }
        // A release taken by the toolbar does not reach on_left_release, so a waiting press is
        // ended here; otherwise the next move could begin a pan with the button already up.
        if (left_release && content_captured) {
            state.drag_state = DragState::Idle;
        }
        if (content_captured) {
            shell.capture_event();
        }
        const PointerScope scope{*cell_, state, g, cursor, hover, shell, out.view_changed, content};
        // A captured event is kept from the pointer handlers only; window events are handled
        // regardless, so losing the focus always ends a drag.
        std::visit(Overloaded{[&](const ui::mouse::Event& m) {
                                  if (!content_captured) {
                                      on_pointer_event(scope, m);
                                  }
                              },
                              [&](const ui::window::Event& w) { on_window_event(state, w); },
                              [](const auto&) {}},
                   event);
        // After a window change the same pixel stands for another frequency, so the readouts are
        // worked out again with the refreshed transforms.
        refresh_hover(*cell_, state, out.view_changed ? hover_of(state, g, cursor) : hover,
                      out.view_changed, shell);
    }
    // Mapped outside the borrow: a mapper that resets the window borrows the state itself.
    for (const auto& m : out.to_map) {
        shell.publish(map_message_(m));
    }
    // Published at most once per event, however many steps changed the window, and after the
    // mapped toolbar messages.
    if (out.view_changed && on_view_change_) {
        shell.publish((*on_view_change_)());
    }
}

void ChartWidget::draw(const ui::Tree& tree, ui::Renderer& renderer, const ui::Theme& theme,
                       const ui::Style& style, ui::Layout layout, ui::Cursor cursor,
                       const ui::Rectangle& viewport) const {
    ChartCell& cell = *cell_;
    const DrawArea area = draw_area_of(layout);
    const bool gpu = renderer.kind() == ui::RendererKind::Gpu;
    const ChartColors colors = colors_of(theme);
    // Must come before the shared borrow below, because it changes the state and releases its own
    // borrow on return.
    prepare_for_draw(cell, colors, gpu);

    // Everything else reads the state; the layers are made first, then composed.
    const auto state_ref = cell.state.borrow();
    const ChartState& state = *state_ref;
    const bool show_phase = state.options.show_phase;
    draw_widget_background(renderer, area, colors);
    draw_grid(renderer, cell, state, area, colors);
    const ui::canvas::Geometry labels = label_layer(cell, state, area, colors);
    const TitleLayers titles = title_layers(cell, area, colors, show_phase);
    auto scratch_ref = cell.draw_scratch.borrow_mut();
    trace_layers(state, *scratch_ref, area, gpu);
    const ui::canvas::Geometry legend = legend_layer(state, area, colors);

    draw_labels_and_titles(renderer, cell, area, labels, titles, show_phase);
    // This has to follow the labels, since the tags' masks paint over them.
    draw_hover_readout(renderer, cell, state, area, colors);
    draw_traces(renderer, area, *scratch_ref, legend);

    // The toolbar is drawn last in a layer of its own, so nothing of the chart can cover it.
    renderer.start_layer(area.bounds);
    content_.widget().draw(tree.children[1], renderer, theme, style, layout.child(1), cursor,
                           viewport);
    renderer.end_layer();
}

}  // namespace quorvane::widget::chart
