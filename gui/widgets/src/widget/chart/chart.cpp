#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include <quorvane/failure.hpp>
#include <quorvane/widget/chart/axis.hpp>
#include <quorvane/widget/chart/chart.hpp>
#include <ui/canvas.hpp>
#include <ui/overlay.hpp>
#include <ui/text.hpp>
#include <ui/widget/canvas.hpp>

namespace quorvane::widget::chart {
namespace {

constexpr float dead_zone = 3.0F;
constexpr float double_click_distance = 5.0F;
constexpr auto double_click_interval = std::chrono::nanoseconds(300'000'000);
constexpr float wheel_pixels_per_line = 50.0F;
constexpr float zoom_per_line = 1.25F;
constexpr float phase_right_padding = 71.0F;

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
    if (same_window(state.view, window)) {
        return false;
    }
    state.view = window;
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

ChartSelection hit_test(const ChartState& state, ui::Point rel, bool over_plot) {
    if (!over_plot) {
        return ChartSelection::none();
    }
    const bool phase = state.options.show_phase;
    if (state.options.show_all_traces) {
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
    return {layout.bounds(), layout.child(0).child(0).bounds()};
}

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
    return {dark, dark, text, text, text};
}

ui::Color with_alpha(ui::Color c, float factor) {
    return {c.r, c.g, c.b, c.a * factor};
}

// Pixel-centre snapping against the plot's absolute origin.
float snap(float v, float absolute_origin) {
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
    static thread_local std::unordered_map<Key, ui::Paragraph, Hash> made;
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
    if (path.points.size() >= 2) {
        frame.stroke(line(path.points), solid);
    }
    if (path.peak_marker_x) {
        const float m = *path.peak_marker_x;
        ui::canvas::Path::Builder b;
        b.move_to({m, 1.0F}).line_to({m + 5.0F, 8.0F}).line_to({m - 5.0F, 8.0F}).close();
        ui::canvas::Fill fill;
        fill.style = colour;
        frame.fill(b.build(), fill);
    }
    if (show_phase) {
        ui::canvas::Stroke dashed = solid;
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
    if (slot.kind == TraceSlot::Kind::HighlightedFilter) {
        return &state.trace_caches.highlight_geometry;
    }
    FilterTrace* record = slot_record(state, slot);
    return record != nullptr ? &record->geometry : nullptr;
}

void draw_readout(ui::Renderer& renderer, const std::vector<ReadoutTag>& tags,
                  const ChartColors& colors) {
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

}  // namespace

void set_chart_clock(ChartClock clock) {
    clock_slot() = std::move(clock);
}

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
    tree.children.resize(2);
    tree.children[0].children.resize(1);
    if (tree.children[1].tag != content_.widget().tag()) {
        tree.children[1] = ui::Tree::make(content_);
    }
    tree.children[1].diff(content_);
}

ui::layout::Node ChartWidget::layout(ui::Tree& tree, const ui::Renderer& renderer,
                                     const ui::Limits& limits) {
    if (tree.children.size() < 2) {
        panic("the chart's tree has two children");
    }
    const auto compression = limits.compression();
    // A compressed axis is unbounded.
    float width = std::numeric_limits<float>::infinity();
    float height = std::numeric_limits<float>::infinity();
    if (!compression.width) {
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

    ui::layout::Node content = content_.widget().layout(
        tree.children[1], renderer, ui::Limits({0.0F, 0.0F}, {width - right, ui::infinity}));
    const float content_height = content.size().height;
    const float least = 100.0F + top + bottom;
    const float frame_height =
        std::isnan(least) ? height - content_height : std::max(height - content_height, least);
    const ui::Size plot{std::max(width - (right + left), 0.0F),
                        std::max(frame_height - (top + bottom), 0.0F)};
    ui::layout::Node plot_node = ui::layout::Node(plot).moved_to({left, top});
    std::vector<ui::layout::Node> frame_children;
    frame_children.push_back(std::move(plot_node));
    ui::layout::Node frame({width, frame_height}, std::move(frame_children));
    frame.move_to({10.0F, content_height + 10.0F});
    content.move_to({left + plot.width - content.size().width + 10.0F, 10.0F});

    {
        auto state = cell_->state.borrow_mut();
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
    auto state = cell_->state.borrow_mut();
    operation.custom(nullptr, layout.bounds(), &*state, "chart_state");
}

ui::mouse::Interaction ChartWidget::mouse_interaction(const ui::Tree& tree, ui::Layout layout,
                                                      ui::Cursor cursor,
                                                      const ui::Rectangle& viewport,
                                                      const ui::Renderer& renderer) const {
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
    if (!map_message_) {
        return std::nullopt;
    }
    auto inner = content_.widget().overlay(tree.children[1], layout.child(1), renderer, viewport,
                                           translation, area);
    if (!inner) {
        return std::nullopt;
    }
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
    using namespace ui::mouse;
    const Geometry g = geometry_of(layout);
    std::vector<ChartToolbarMessage> to_map;
    bool view_changed = false;
    {
        auto state_ref = cell_->state.borrow_mut();
        ChartState& state = *state_ref;
        HoverRecord hover = hover_of(state, g, cursor);
        const auto* mouse = ui::event_as<ButtonReleased>(event);
        const bool left_release = mouse != nullptr && left(mouse->button);

        // The content first, except the release that ends a drag.
        bool content_captured = false;
        if (!(left_release && state.drag_state == DragState::Dragging)) {
            ui::Shell local;
            content_.widget().update(tree.children[1], event, layout.child(1), cursor, renderer,
                                     local, viewport);
            content_captured = local.is_event_captured();
            std::vector<ui::Message> published = std::move(local.messages());
            local.messages().clear();
            shell.merge(std::move(local));
            for (auto& m : published) {
                const auto* toolbar = m.get_if<ChartToolbarMessage>();
                if (toolbar == nullptr) {
                    continue;
                }
                if (std::holds_alternative<ResetView>(*toolbar)) {
                    const ViewWindow target = default_window(state);
                    if (!same_window(state.view, target)) {
                        state.view = target;
                        refresh_chart_transforms(state);
                        state.paths_dirty = true;
                        invalidate_chart_caches(*cell_, state);
                        shell.request_redraw();
                        view_changed = true;
                    }
                } else if (map_message_) {
                    to_map.push_back(*toolbar);
                }
            }
        }
        if (left_release && content_captured) {
            state.drag_state = DragState::Idle;
        }

        const auto content_overlay_open = [&] {
            return content_.widget()
                .overlay(tree.children[1], layout.child(1), renderer, viewport, {}, viewport.size())
                .has_value();
        };
        const float width = state.plot_size.width;
        if (content_captured) {
            shell.capture_event();
        } else if (const auto* moved = ui::event_as<CursorMoved>(event)) {
            (void)moved;
            const auto position = cursor.position();
            if (position && state.drag_state != DragState::Idle) {
                const float rel_x = position->x - g.plot.x;
                bool pan = state.drag_state == DragState::Dragging;
                if (state.drag_state == DragState::Pressed &&
                    std::fabs(rel_x - state.drag_anchor.press_x) >= dead_zone) {
                    state.last_press.reset();
                    pan = true;
                }
                if (pan && width > 0.0F) {
                    const ViewWindow& a = state.drag_anchor.view;
                    const float shift =
                        (state.drag_anchor.press_x - rel_x) / width * std::log(a.fmax / a.fmin);
                    const double lo =
                        std::log(static_cast<double>(a.fmin)) + static_cast<double>(shift);
                    const double hi =
                        std::log(static_cast<double>(a.fmax)) + static_cast<double>(shift);
                    const ViewWindow next = (!std::isfinite(lo) || !std::isfinite(hi))
                                                ? a
                                                : clamp_view_window(a, lo, hi, nyquist(state));
                    state.drag_state = DragState::Dragging;
                    view_changed = store_window(*cell_, state, next, shell) || view_changed;
                } else if (pan) {
                    state.drag_state = DragState::Dragging;
                }
            }
        } else if (const auto* pressed = ui::event_as<ButtonPressed>(event)) {
            if (left(pressed->button) && cursor.position() && hover.over_plot &&
                !content_overlay_open()) {
                shell.capture_event();
                const ui::Instant instant = now();
                const ui::Point at = *cursor.position();
                bool is_double = false;
                if (state.last_press) {
                    auto since = instant - state.last_press->instant;
                    if (since < std::chrono::nanoseconds(0)) {
                        since = std::chrono::nanoseconds(0);
                    }
                    const float distance = std::hypot(state.last_press->position.x - at.x,
                                                      state.last_press->position.y - at.y);
                    is_double = since <= double_click_interval && distance <= double_click_distance;
                }
                if (is_double) {
                    state.last_press.reset();
                    state.drag_state = DragState::Idle;
                    view_changed = set_view_window(*cell_, state, default_window(state), shell) ||
                                   view_changed;
                } else {
                    state.last_press = PressRecord{instant, at};
                    const ViewWindow clamped = clamp_view_window(
                        state.view, std::log(static_cast<double>(state.view.fmin)),
                        std::log(static_cast<double>(state.view.fmax)), nyquist(state));
                    state.drag_anchor = {hover.over_plot->x, clamped};
                    state.drag_state = DragState::Pressed;
                }
            }
        } else if (left_release) {
            if (state.drag_state == DragState::Dragging) {
                shell.capture_event();
            }
            state.drag_state = DragState::Idle;
        } else if (const auto* wheel = ui::event_as<WheelScrolled>(event)) {
            if (hover.over_plot && !content_overlay_open()) {
                float lines = wheel->delta.y;
                if (wheel->delta.unit == ScrollDelta::Unit::Pixels) {
                    lines /= wheel_pixels_per_line;
                }
                if (lines != 0.0F) {
                    shell.capture_event();
                    const ViewWindow& v = state.view;
                    const float anchor =
                        width > 0.0F ? std::exp(std::log(v.fmin) + std::log(v.fmax / v.fmin) *
                                                                       hover.over_plot->x / width)
                                     : v.fmin;
                    const float factor = std::pow(zoom_per_line, lines);
                    const ViewWindow next = zoom_view_window(v, anchor, factor, state.grid.rate);
                    view_changed = store_window(*cell_, state, next, shell) || view_changed;
                }
            }
        }
        if (ui::event_as<ui::window::Unfocused>(event) != nullptr) {
            state.drag_state = DragState::Idle;
            state.last_press.reset();
        }

        // Hover and highlight.
        if (view_changed) {
            hover = hover_of(state, g, cursor);
        }
        const HoverRecord& old = state.hover;
        const bool hover_changed = old.over_plot.has_value() != hover.over_plot.has_value() ||
                                   (hover.over_plot && (old.over_plot->x != hover.over_plot->x ||
                                                        old.over_plot->y != hover.over_plot->y));
        if (hover_changed) {
            cell_->hover_labels.borrow_mut()->reset();
            shell.request_redraw();
        }
        if ((hover_changed || view_changed) && !state.paths_dirty) {
            const ChartSelection next =
                hit_test(state, hover.over_plot.value_or(ui::Point{}), hover.over_plot.has_value());
            if (!(next == state.selection)) {
                invalidate_highlight_caches(state.trace_caches, state.selection, next);
                state.selection = next;
                shell.request_redraw();
            }
        }
        state.hover = hover;
    }
    // Mapped outside the borrow: a mapper that resets the window borrows the state itself.
    for (const auto& m : to_map) {
        shell.publish(map_message_(m));
    }
    if (view_changed && on_view_change_) {
        shell.publish((*on_view_change_)());
    }
}

void ChartWidget::draw(const ui::Tree& tree, ui::Renderer& renderer, const ui::Theme& theme,
                       const ui::Style& style, ui::Layout layout, ui::Cursor cursor,
                       const ui::Rectangle& viewport) const {
    ChartCell& cell = *cell_;
    const ui::Rectangle bounds = layout.bounds();
    const ui::Rectangle plot_abs = layout.child(0).child(0).bounds();
    const float ww = bounds.width;
    const float wh = bounds.height;
    const float px = plot_abs.x - bounds.x;
    const float py = plot_abs.y - bounds.y;
    const float pw = plot_abs.width;
    const float ph = plot_abs.height;
    const bool gpu = renderer.kind() == ui::RendererKind::Gpu;

    // Preparation.
    const ChartColors colors = colors_of(theme);
    {
        auto state = cell.state.borrow_mut();
        if (state->paths_dirty) {
            rebuild_all_paths(*state);
        } else {
            rebuild_dirty_paths(*state);
        }
        auto last = cell.last_colors.borrow_mut();
        if (!*last || !(**last == colors)) {
            *last = colors;
            invalidate_chart_caches(cell, *state);
        }
        if (gpu) {
            build_trace_meshes(*state, colors.plot_background,
                               cell.draw_scratch.borrow_mut()->slots);
        }
    }
    const auto state_ref = cell.state.borrow();
    const ChartState& state = *state_ref;
    const bool show_phase = state.options.show_phase;
    const ui::Color grid_colour = with_alpha(colors.ticks, 0.1F);

    // Backgrounds, grid, axes and ticks.
    renderer.start_translation({bounds.x, bounds.y});
    fill_rect(renderer, {0.0F, 0.0F, ww, wh}, colors.background, true, 5.0F);
    renderer.end_translation();
    renderer.start_translation({plot_abs.x, plot_abs.y});
    if (!(colors.plot_background == colors.background) || colors.background.a < 1.0F) {
        fill_rect(renderer, {0.0F, 0.0F, pw, ph}, colors.plot_background, true);
    }
    {
        auto ticks = cell.tick_set.borrow_mut();
        if (!*ticks) {
            *ticks = build_tick_set(state, pw);
        }
    }
    {
        const auto ticks_ref = cell.tick_set.borrow();
        const TickSet& ticks = **ticks_ref;
        const Lines lines{renderer, plot_abs.position()};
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
            if (tick.grid) {
                lines.horizontal(tick.y, 0.0F, pw, grid_colour);
            }
        }
        if (show_phase) {
            lines.vertical(pw + 0.5F, 0.0F, ph + 1.0F, colors.axis);
            for (const float y : ticks.phase_y) {
                lines.horizontal(y, pw, pw + 5.0F, colors.ticks);
            }
        }
    }
    renderer.end_translation();

    // Labels and the frequency title.
    ui::canvas::Geometry labels;
    {
        auto cache = cell.label_geometry.borrow_mut();
        labels = cache->cache.draw(
            {ww, wh}, by_pointer([&](ui::widget::CanvasFrame& frame) {
                frame.translate({px, py});
                const FrequencyLabels values = frequency_label_values(state.view, pw);
                const auto texts = format_frequency_labels(values);
                for (std::size_t i = 0; i < texts.size(); ++i) {
                    const float x =
                        state.to_screen_magnitude(values.values[i], state.magnitude.min).x;
                    anchored_text(frame, texts[i], 14.0F, {x, ph + 5.0F}, TextAlign::Centre,
                                  TextBaseline::Top, colors.text);
                }
                anchored_text(frame, "Frequency (Hz)", 15.0F, {pw / 2.0F, ph + 30.0F},
                              TextAlign::Centre, TextBaseline::Top, colors.text);
                const MagnitudeTable table = magnitude_table(state.options.magnitude);
                const auto ticks = magnitude_ticks(state.options.magnitude);
                const auto labelled =
                    label_ticks(ticks, ph, table.step, state.magnitude.max - state.magnitude.min);
                for (const float v : ticks) {
                    if (std::find(labelled.begin(), labelled.end(), v) == labelled.end()) {
                        continue;
                    }
                    const float y = state.to_screen_magnitude(state.magnitude.min, v).y;
                    anchored_text(frame, fmt::format("{:.0f}", v + 0.0F), 14.0F,
                                  {-10.0F, std::min(y, ph - 6.0F)}, TextAlign::Right,
                                  TextBaseline::Centre, colors.text);
                }
                if (show_phase) {
                    const float step = phase_step(state.options.magnitude);
                    const auto values_p = phase_ticks(step);
                    const auto labelled_p =
                        label_ticks(values_p, ph, step, state.phase.max - state.phase.min);
                    for (const float v : values_p) {
                        if (std::find(labelled_p.begin(), labelled_p.end(), v) ==
                            labelled_p.end()) {
                            continue;
                        }
                        const float y = state.to_screen_phase(state.phase.min, v).y;
                        anchored_text(frame, fmt::format("{:.0f}", v + 0.0F), 14.0F,
                                      {pw + 10.0F, std::min(y, ph - 6.0F)}, TextAlign::Left,
                                      TextBaseline::Centre, colors.text);
                    }
                }
            }));
    }

    // Axis titles, re-measured only when their key changes.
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
            boxes->magnitude = {px - 64.0F - m.height, py + ph / 2.0F - m.width / 2.0F - 4.0F,
                                m.height + 8.0F, m.width + 8.0F};
            boxes->phase = {px + pw + 51.0F, py + ph / 2.0F - p.width / 2.0F - 4.0F,
                            p.height + 8.0F, p.width + 8.0F};
        }
    }
    const ui::canvas::Geometry magnitude_title =
        cell.magnitude_title_geometry.borrow_mut()->cache.draw(
            {ww, wh}, by_pointer([&](ui::widget::CanvasFrame& frame) {
                frame.translate({px, py});
                fill_rotated_text(frame, "Magnitude (dB)", {-60.0F, ph / 2.0F}, -90.0F,
                                  colors.text);
            }));
    ui::canvas::Geometry phase_title;
    if (show_phase) {
        phase_title = cell.phase_title_geometry.borrow_mut()->cache.draw(
            {ww, wh}, by_pointer([&](ui::widget::CanvasFrame& frame) {
                frame.translate({px, py});
                fill_rotated_text(frame, "Phase (°)", {pw + 55.0F, ph / 2.0F}, 90.0F, colors.text);
            }));
    }

    // Traces: meshes on the GPU renderer, stroked geometry on the software one.
    auto scratch_ref = cell.draw_scratch.borrow_mut();
    DrawScratch& scratch = *scratch_ref;
    scratch.meshes.clear();
    scratch.traces.clear();
    trace_list_into(state, scratch.slots);
    if (gpu) {
        collect_trace_geometry_into(state, scratch.slots, scratch.meshes);
    } else {
        auto& mutable_state = const_cast<ChartState&>(state);  // caches only
        for (const TraceSlot& slot : scratch.slots) {
            const TracePath* path = slot_path(state, slot);
            GeometryCache* cache = software_cache(mutable_state, slot);
            if (path == nullptr || cache == nullptr ||
                (slot.source == TraceSlot::Source::Filter &&
                 slot.index >= state.trace_caches.filters.size())) {
                continue;
            }
            const ui::Color colour = slot_colour(slot, *path);
            const float width = slot.highlighted ? 3.5F : 2.5F;
            scratch.traces.push_back(
                cache->cache.draw({pw, ph}, by_pointer([&](ui::widget::CanvasFrame& frame) {
                                      stroke_trace(frame, *path, colour, width, show_phase);
                                  })));
        }
    }
    auto& legend_cache = const_cast<ChartState&>(state).trace_caches.legend_geometry;
    const ui::canvas::Geometry legend = legend_cache.cache.draw(
        {pw, ph}, by_pointer([&](ui::widget::CanvasFrame& frame) {
            const auto entries = legend_entries(state);
            if (entries.empty()) {
                return;
            }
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
            const float w = 8.0F + widest;
            const float h = y - 6.0F;
            const float radius = std::min({3.0F, w / 2.0F, h / 2.0F});
            ui::canvas::Path::Builder box;
            box.move_to({4.0F + radius, 6.0F});
            box.line_to({4.0F + w - radius, 6.0F});
            box.arc({4.0F + w - radius, 6.0F + radius}, radius, -std::numbers::pi_v<float> / 2, 0);
            box.line_to({4.0F + w, 6.0F + h - radius});
            box.arc({4.0F + w - radius, 6.0F + h - radius}, radius, 0,
                    std::numbers::pi_v<float> / 2);
            box.line_to({4.0F + radius, 6.0F + h});
            box.arc({4.0F + radius, 6.0F + h - radius}, radius, std::numbers::pi_v<float> / 2,
                    std::numbers::pi_v<float>);
            box.line_to({4.0F, 6.0F + radius});
            box.arc({4.0F + radius, 6.0F + radius}, radius, std::numbers::pi_v<float>,
                    std::numbers::pi_v<float> * 1.5F);
            box.close();
            ui::canvas::Fill fill;
            fill.style = with_alpha(colors.plot_background, 0.85F);
            frame.fill(box.build(), fill);
            for (std::size_t i = 0; i < rows.size(); ++i) {
                frame.fill_text(rows[i].first, {8.0F, rows[i].second}, entries[i].colour);
            }
        }));

    // Composition.
    renderer.start_translation({bounds.x, bounds.y});
    renderer.draw_geometry(labels);
    {
        const auto boxes = cell.title_boxes.borrow();
        // Title boxes are in widget coordinates, like the translation they are drawn in.
        renderer.start_layer(boxes->magnitude);
        renderer.draw_geometry(magnitude_title);
        renderer.end_layer();
        if (show_phase) {
            renderer.start_layer(boxes->phase);
            renderer.draw_geometry(phase_title);
            renderer.end_layer();
        }
    }
    renderer.end_translation();

    renderer.start_layer(bounds);
    renderer.start_translation({plot_abs.x, plot_abs.y});
    const HoverRecord& hover = state.hover;
    if (hover.over_plot && hover.magnitude_readout) {
        const Lines lines{renderer, plot_abs.position()};
        lines.vertical(hover.over_plot->x, ph, ph + 5.0F, colors.ticks);
        lines.horizontal(hover.over_plot->y, -5.0F, 0.0F, colors.ticks);
        if (hover.phase_readout && show_phase) {
            lines.horizontal(hover.over_plot->y, pw, pw + 5.0F, colors.ticks);
        }
        {
            auto tags = cell.hover_labels.borrow_mut();
            if (!*tags) {
                *tags = hover_readout_tags(state, plot_abs);
            }
        }
        draw_readout(renderer, **cell.hover_labels.borrow(), colors);
    }
    renderer.end_translation();
    renderer.end_layer();

    renderer.start_layer({plot_abs.x + 1.0F, plot_abs.y, pw, ph});
    renderer.start_translation({plot_abs.x, plot_abs.y});
    for (const auto& mesh : scratch.meshes) {
        renderer.draw_mesh(mesh);
    }
    // Each trace is stroked once per geometry; unchanged ones are painted from rasters, a run
    // of them (all but the dragged band's and the total) from one.
    renderer.draw_geometries_cached(scratch.traces);
    renderer.draw_geometry(legend);
    renderer.end_translation();
    renderer.end_layer();

    renderer.start_layer(bounds);
    content_.widget().draw(tree.children[1], renderer, theme, style, layout.child(1), cursor,
                           viewport);
    renderer.end_layer();
}

}  // namespace quorvane::widget::chart
