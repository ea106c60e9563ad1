// The state one response chart draws: responses, their trace paths and drawing caches, the view
// window and its mappings, and the interaction state; held in a ChartCell whose parts each sit
// behind a borrow flag.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <dsp/eval.hpp>
#include <dsp/grid.hpp>
#include <polyline/point.hpp>
#include <polyline/simplify.hpp>
#include <polyline/stroke.hpp>
#include <quorvane/widget/chart/borrow.hpp>
#include <quorvane/widget/chart/options.hpp>
#include <quorvane/widget/chart/view.hpp>
#include <ui/canvas.hpp>
#include <ui/color.hpp>
#include <ui/geometry.hpp>
#include <ui/mesh.hpp>
#include <ui/widget/canvas.hpp>

namespace quorvane::widget::chart {

inline constexpr char log_target[] = "quorvane::widget::chart";

// rgb(66, 146, 198): the total trace and every computed product.
inline constexpr ui::Color total_colour{0.25882354F, 0.57254905F, 0.7764706F, 1.0F};
// rgb(115, 201, 45): the extra trace.
inline constexpr ui::Color extra_colour{115.0F / 255.0F, 201.0F / 255.0F, 45.0F / 255.0F, 1.0F};

using FrequencyList = std::shared_ptr<const std::vector<float>>;

// One frequency response over a list of frequencies; the three value lists are equally long.
struct Response {
    std::vector<dsp::Complex> values;
    std::vector<float> magnitude_db;
    std::vector<float> phase_deg;
    std::optional<std::string> label;
    FrequencyList frequencies;
    ui::Color colour = total_colour;
    bool traced = true;  // takes part in the total and may get a trace of its own
};

// The drawable form of a response in the current view, in plot pixels.
struct TracePath {
    std::vector<polyline::Point> points;
    std::vector<std::vector<polyline::Point>> phase_runs;
    std::optional<float> peak_marker_x;
    ui::Color colour = total_colour;
    bool built = false;
};

// A fresh id for a chart drawing cache, unique within the process.
std::uint64_t next_chart_cache_id();

// A canvas geometry cache with its own identity.
struct GeometryCache {
    std::uint64_t id = next_chart_cache_id();
    ui::widget::CanvasCache cache;

    void clear() { cache.clear(); }
};

// One trace's mesh for the GPU renderer; stale when it must be tessellated again.
struct MeshSlot {
    std::optional<ui::MeshCache> cache;
    bool stale = false;
};

// The drawing caches of one trace: the normal and highlighted mesh, and the software geometry.
struct FilterTrace {
    MeshSlot normal;
    MeshSlot highlighted;
    GeometryCache geometry;
};

struct TraceCaches {
    std::vector<FilterTrace> filters;  // one per response
    FilterTrace underlay;
    FilterTrace total;
    FilterTrace extra;
    GeometryCache highlight_geometry;  // the highlighted filter, software renderer
    GeometryCache legend_geometry;
};

// Which trace is highlighted.
struct ChartSelection {
    enum class Kind : std::uint8_t { None, Total, Extra, FilterAt };
    Kind kind = Kind::None;
    std::size_t index = 0;  // FilterAt only

    static ChartSelection none() { return {}; }
    static ChartSelection total() { return {Kind::Total, 0}; }
    static ChartSelection extra() { return {Kind::Extra, 0}; }
    static ChartSelection filter_at(std::size_t i) { return {Kind::FilterAt, i}; }
    friend bool operator==(const ChartSelection& a, const ChartSelection& b) {
        return a.kind == b.kind && (a.kind != Kind::FilterAt || a.index == b.index);
    }
};

struct PressRecord {
    std::chrono::steady_clock::time_point instant;
    ui::Point position;  // absolute
};

enum class DragState : std::uint8_t { Pressed = 0, Dragging = 1, Idle = 2 };

struct DragAnchor {
    float press_x = 0.0F;  // relative to the plot's left edge
    ViewWindow view;       // clamped at the press
};

// Rewritten at the end of every event.
struct HoverRecord {
    std::optional<ui::Point> cursor;                           // absolute
    std::optional<ui::Point> over_chart;                       // relative to the chart's bounds
    std::optional<ui::Point> over_plot;                        // relative to the plot area
    std::optional<std::pair<float, float>> magnitude_readout;  // Hz, dB
    std::optional<std::pair<float, float>> phase_readout;      // Hz, degrees

    friend bool operator==(const HoverRecord&, const HoverRecord&) = default;
};

// Work lists of build_trace_path, guarded together.
struct PathScratch {
    std::vector<float> xs;
    std::vector<float> magnitude_ys;
    std::vector<float> phase_ys;
    std::vector<float> magnitude_db;
    std::vector<float> mapped;
    polyline::SimplifyScratch simplify;
};

// The stroker's state and the lists every trace mesh is tessellated into.
struct MeshScratch {
    polyline::StrokeScratch stroke;
    std::vector<polyline::Point> vertices;
    std::vector<std::uint32_t> indices;
};

// Storage of the total response, reused from evaluation to evaluation.
struct TotalBuffers {
    std::vector<dsp::Complex> values;
    std::vector<float> magnitude_db;
    std::vector<float> phase_deg;
};

struct ValueRange {
    float min = 0.0F;
    float max = 0.0F;
    std::uint8_t flag = 0;  // kept and always 0
};

struct ChartState {
    ChartSelection selection;
    std::vector<Response> responses;
    TracePath total_path;
    std::vector<TracePath> trace_paths;
    std::vector<float> x_positions;
    TraceCaches trace_caches;
    std::optional<Response> extra_response;
    std::optional<TracePath> extra_path;
    std::optional<Response> underlay_response;
    std::optional<TracePath> underlay_path;
    std::optional<PressRecord> last_press;
    dsp::LogGrid grid;
    DataToScreen to_screen_magnitude;
    DataToScreen to_screen_phase;
    ScreenToData to_data_magnitude;
    ScreenToData to_data_phase;
    ui::Size plot_size;
    BorrowCell<MeshScratch> mesh_scratch{"mesh_scratch"};
    BorrowCell<PathScratch> path_scratch{"path_scratch"};
    TotalBuffers total_buffers;
    dsp::EvalScratch db_phase_scratch;
    HoverRecord hover;
    ViewWindow view;
    ValueRange magnitude{-24.0F, 12.0F, 0};
    ValueRange phase{-180.0F, 180.0F, 0};
    DragAnchor drag_anchor;
    DragState drag_state = DragState::Idle;
    ChartOptions options;
    EditorType editor_type = EditorType::Eq;
    bool paths_dirty = false;
};

// 1024 points from 20 Hz to 96000 Hz at 192 kHz, the window (20, 96000), magnitude −24..12 dB,
// phase ±180°, no responses, five empty caches with fresh ids.
ChartState initial_chart_state();

// One tick set per view and size: x of grid lines and of frequency ticks, magnitude ticks with
// their grid flag, phase ticks; plot coordinates.
struct MagnitudeTick {
    float y = 0.0F;
    bool grid = true;
};
struct TickSet {
    std::vector<float> grid_x;
    std::vector<float> frequency_x;
    std::vector<MagnitudeTick> magnitude;
    std::vector<float> phase_y;
};

enum class TextAlign : std::uint8_t { Left = 1, Centre = 2, Right = 3 };
enum class TextBaseline : std::uint8_t { Top, Centre };

// A hover readout tag: its text at its anchor, its box and the axis-label boxes it covers.
struct ReadoutTag {
    std::string text;
    ui::Point anchor;
    TextAlign align = TextAlign::Centre;
    TextBaseline baseline = TextBaseline::Top;
    ui::Rectangle box;
    std::vector<ui::Rectangle> masks;
};

// The theme's colours of one draw.
struct ChartColors {
    ui::Color background;
    ui::Color plot_background;
    ui::Color text;
    ui::Color axis;
    ui::Color ticks;
    friend bool operator==(const ChartColors&, const ChartColors&) = default;
};

struct TitleKey {
    ui::Rectangle plot;  // relative to the widget
    ui::Color text;
    bool show_phase = false;
    friend bool operator==(const TitleKey&, const TitleKey&) = default;
};

struct TitleBoxes {
    ui::Rectangle magnitude;
    ui::Rectangle phase;
};

// One entry of the drawing list, later entries on top.
struct TraceSlot {
    enum class Kind : std::uint8_t { Underlay, Filter, Total, Extra, HighlightedFilter };
    enum class Source : std::uint8_t { Underlay, Filter, Total, Extra };
    Kind kind = Kind::Total;
    Source source = Source::Total;
    std::size_t index = 0;  // Filter and HighlightedFilter
    bool highlighted = false;

    friend bool operator==(const TraceSlot&, const TraceSlot&) = default;
};
// Lists the draw refills every frame, kept so that an unchanged frame allocates nothing.
struct DrawScratch {
    std::vector<TraceSlot> slots;
    std::vector<ui::MeshCache> meshes;
    std::vector<ui::canvas::Geometry> traces;
};

// What the chart and the chart refresh share; each part has its own borrow flag.
struct ChartCell {
    BorrowCell<std::optional<std::vector<ReadoutTag>>> hover_labels{"hover_labels"};
    BorrowCell<ChartState> state{"state", initial_chart_state()};
    BorrowCell<std::optional<TickSet>> tick_set{"tick_set"};
    BorrowCell<GeometryCache> label_geometry{"label_geometry"};
    BorrowCell<TitleBoxes> title_boxes{"title_boxes"};
    BorrowCell<GeometryCache> magnitude_title_geometry{"magnitude_title_geometry"};
    BorrowCell<GeometryCache> phase_title_geometry{"phase_title_geometry"};
    BorrowCell<std::optional<TitleKey>> title_key{"title_key"};
    BorrowCell<std::optional<ChartColors>> last_colors{"last_colors"};
    BorrowCell<DrawScratch> draw_scratch{"draw_scratch"};
};

}  // namespace quorvane::widget::chart
