// The signal-chain canvas of the main window: one trace per shown output and the left and right
// sums over 20 Hz to 20 kHz, in magnitude or phase, drawn from the overview's trace set into
// cached layers (the grid, then one per trace) that are redrawn only when what they show or the
// size changes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <polyline/point.hpp>
#include <quorvane/screen/overview/overview.hpp>
#include <ui/element.hpp>
#include <ui/widget/canvas.hpp>

namespace quorvane::screen::overview {

struct CanvasPlot {
    float width = 0.0F;   // P
    float height = 0.0F;  // H
};
inline constexpr float plot_left = 44.0F;
inline constexpr float plot_top = 14.0F;
inline constexpr float log_span = 6.9077554F;  // ln 1000

CanvasPlot canvas_plot(float width, float height);
float canvas_x(float frequency, const CanvasPlot& plot);
float canvas_y(float value, bool show_phase, const CanvasPlot& plot);
// nearest(v) + 0.5: where a 1-pixel grid line sits.
float grid_line(float position);
// Values of the horizontal grid lines that get a label.
std::vector<float> value_labels(bool show_phase, const CanvasPlot& plot);

// The shown traces of a side: outputs first, then sums; pointers into `traces`.
std::vector<const ChainTrace*> select_chain_traces(const SignalChainTraces& traces, ChainSide side);

// The phase without the common delay d (seconds) wrapped into (−180, 180].
float display_phase(float phase_deg, float frequency, double delay_s);

// The runs of points of one trace's phase, split where the phase wraps.
std::vector<std::vector<polyline::Point>> phase_runs(const ChainTrace& trace,
                                                     const std::vector<float>& frequencies,
                                                     double delay_s, const CanvasPlot& plot);

struct TraceLayerKey {
    bool present = false;
    std::uint64_t generation = 0;
    std::optional<OutputIndex> highlight;
    bool show_phase = false;
    ChainSide side = ChainSide::Both;
    friend bool operator==(const TraceLayerKey&, const TraceLayerKey&) = default;
};

// What one trace's layer is drawn from. A trace set computed again keeps the layer (and the
// renderer its raster) of every trace that did not change: an edit of one output strokes that
// output and the sums again, not every trace.
struct TraceLayerInput {
    ChainTrace trace;
    std::shared_ptr<const std::vector<float>> frequencies;
    bool show_phase = false;
    double delay_s = 0.0;  // the common delay the phase is drawn without
    bool highlight_in_force = false;
    bool highlighted = false;
    friend bool operator==(const TraceLayerInput&, const TraceLayerInput&) = default;
};

struct TraceLayer {
    TraceLayerInput input;
    ui::widget::CanvasCache cache;
};

struct SignalChainCanvasState {
    std::optional<TraceLayerKey> trace_key;
    ui::widget::CanvasCache grid_cache;
    std::vector<TraceLayer> trace_layers;  // in drawing order, the highlighted trace last
    ui::widget::CanvasCache notice_cache;  // the bypass notice
    std::optional<bool> grid_key;
    std::uint64_t trace_draws = 0;  // trace layers (or notices) built, for tests
};

class SignalChainCanvas final : public ui::widget::TypedProgram<SignalChainCanvasState> {
  public:
    SignalChainCanvas(std::optional<OutputIndex> highlight, const SignalChainTraces* traces,
                      bool show_phase, ChainSide side)
        : highlight_(highlight), traces_(traces), show_phase_(show_phase), side_(side) {}

    std::vector<ui::canvas::Geometry> draw(SignalChainCanvasState& state,
                                           const ui::Renderer& renderer, const ui::Theme& theme,
                                           const ui::Rectangle& bounds,
                                           ui::Cursor cursor) const override;

  private:
    std::optional<OutputIndex> highlight_;
    const SignalChainTraces* traces_;
    bool show_phase_;
    ChainSide side_;
};

// The canvas widget, filling its container both ways.
ui::Element signal_chain_canvas(std::optional<OutputIndex> highlight,
                                const SignalChainTraces* traces, bool show_phase, ChainSide side);

}  // namespace quorvane::screen::overview
