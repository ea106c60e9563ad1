/*
 * Draws the frequency response of a signal chain, as magnitude in dB or phase in degrees, over a
 * logarithmic frequency axis. SignalChainCanvas::draw sizes the plot, draws the grid, and adds one
 * cached layer for each shown trace or a notice when the chain is bypassed. The grid, the
 * magnitude lines and the phase lines share canvas_x and canvas_y, so they stay aligned at every
 * size. The caches live in the canvas state between draws and are dropped or kept by comparing
 * keys, so a change to what is drawn must be reflected in a key.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string>

#include <fmt/format.h>

#include <quorvane/screen/overview/canvas.hpp>
#include <ui/canvas.hpp>
#include <ui/text.hpp>
#include <ui/theme.hpp>

namespace quorvane::screen::overview {

namespace {

// The vertical lines: every tens, hundreds and thousands step up to 10 kHz, then 20 kHz.
constexpr std::array<float, 28> grid_frequencies = {
    20,  30,  40,  50,   60,   70,   80,   90,   100,  200,  300,  400,  500,   600,
    700, 800, 900, 1000, 2000, 3000, 4000, 5000, 6000, 7000, 8000, 9000, 10000, 20000};
// Labels are found by exact float comparison while the grid is drawn, so a frequency added here
// also has to be in grid_frequencies or its label will not appear.
constexpr std::array<float, 10> labelled_frequencies = {20,   50,   100,  200,   500,
                                                        1000, 2000, 5000, 10000, 20000};

// The visible span of the vertical axis and the distance between its lines. The step must divide
// the span evenly for the last line to land on top: 360 / 90 gives 4 steps for phase and 70 / 10
// gives 7 for magnitude.
struct ViewRange {
    float bottom;
    float top;
    float step;
};
ViewRange view_range(bool show_phase) {
    return show_phase ? ViewRange{-180.0F, 180.0F, 90.0F} : ViewRange{-50.0F, 20.0F, 10.0F};
}

float nearest(float v) {
    return std::round(v);  // halves away from zero
}

// Wrapping is off so that the measured bounds are those of the unbroken text, which anchored_text
// needs to place it.
ui::Paragraph paragraph(const std::string& content, float size) {
    ui::text::Text t;
    t.content = content;
    t.size = size;
    t.line_height = ui::LineHeight::relative(1.2F);
    t.wrapping = ui::text::Wrapping::None;
    return ui::Paragraph::make(t);
}

// Names the point of the text's box that lands on the given position; RightCentre, for example,
// puts the text to the left of it and centres it vertically.
enum class Anchor : std::uint8_t { CentreTop, RightCentre, LeftTop, RightBottom, Centre };

// Measures the text first and then moves its top left corner. With a box of 30 by 16 at (38, 100),
// RightCentre starts the text at (8, 92).
void anchored_text(ui::widget::CanvasFrame& frame, const std::string& content, float size,
                   ui::Point at, Anchor anchor, ui::Color colour) {
    const ui::Paragraph p = paragraph(content, size);
    const ui::Size b = p.min_bounds();
    ui::Point position = at;
    switch (anchor) {
        case Anchor::CentreTop:
            position.x -= b.width / 2.0F;
            break;
        case Anchor::RightCentre:
            position.x -= b.width;
            position.y -= b.height / 2.0F;
            break;
        case Anchor::LeftTop:
            break;
        case Anchor::RightBottom:
            position.x -= b.width;
            position.y -= b.height;
            break;
        case Anchor::Centre:
            position.x -= b.width / 2.0F;
            position.y -= b.height / 2.0F;
            break;
    }
    frame.fill_text(p, position, colour);
}

std::string frequency_label(float f) {
    if (f < 1000.0F) {
        return fmt::format("{}", f);
    }
    return fmt::format("{}k", f / 1000.0F);
}

void stroke_line(ui::widget::CanvasFrame& frame, ui::Point a, ui::Point b, ui::Color colour) {
    ui::canvas::Stroke stroke;
    stroke.style = colour;
    stroke.width = 1.0F;
    frame.stroke(ui::canvas::Path::line(a, b), stroke);
}

// Draws from back to front: the faint lines with their labels, then the two solid axes over them,
// then the units. Text offsets are fixed pixels from the plot, so they do not scale with the
// canvas and rely on the margins that canvas_plot leaves free.
void draw_grid(ui::widget::CanvasFrame& frame, bool show_phase, const CanvasPlot& plot,
               ui::Color t) {
    const float p = plot.width;
    const float h = plot.height;
    for (const float f : grid_frequencies) {
        const float xl = grid_line(canvas_x(f, plot));
        stroke_line(frame, {xl, plot_top}, {xl, plot_top + h}, t.scale_alpha(0.1F));
        if (std::find(labelled_frequencies.begin(), labelled_frequencies.end(), f) !=
            labelled_frequencies.end()) {
            anchored_text(frame, frequency_label(f), 13.0F, {xl, h + 20.0F}, Anchor::CentreTop, t);
        }
    }
    const ViewRange range = view_range(show_phase);
    const auto n = static_cast<int>(nearest((range.top - range.bottom) / range.step));
    // Labels need 18 pixels between lines. Magnitude has 7 steps, so below a height of 126 every
    // second label is dropped; phase has 4 and thins out below 72.
    const bool every = h / static_cast<float>(n) >= 18.0F;
    for (int k = 0; k <= n; ++k) {
        const float v = range.bottom + static_cast<float>(k) * range.step;
        const float yl = grid_line(canvas_y(v, show_phase, plot));
        // The zero line is drawn stronger than the others. The exact comparison works because the
        // bounds and steps are whole numbers that a float holds exactly.
        stroke_line(frame, {plot_left, yl}, {plot_left + p, yl},
                    t.scale_alpha(v == 0.0F ? 0.25F : 0.1F));
        // Counts steps from zero rather than from the bottom, so zero keeps its label when the
        // labels thin out: magnitude then shows -40, -20, 0 and 20, and phase shows -180, 0 and
        // 180.
        const auto steps = static_cast<long>(nearest(v / range.step));
        if (every || steps % 2 == 0) {
            anchored_text(frame, fmt::format("{}", static_cast<long>(v)), 13.0F, {38.0F, yl},
                          Anchor::RightCentre, t);
        }
    }
    const float yb = grid_line(plot_top + h);
    // Both axes use positions on a half pixel, as grid_line gives them, and meet at the same
    // corner.
    stroke_line(frame, {43.5F, plot_top}, {43.5F, yb}, t);
    stroke_line(frame, {43.5F, yb}, {plot_left + p, yb}, t);
    anchored_text(frame, show_phase ? "\u00b0" : "dB", 13.0F, {48.0F, 16.0F}, Anchor::LeftTop, t);
    anchored_text(frame, "Hz", 13.0F, {40.0F + p, 12.0F + h}, Anchor::RightBottom, t);
}

// Strokes every run as a separate path, so the gaps between runs stay open. A run of a single
// point has no line to draw and is skipped, as is an empty one.
void stroke_runs(ui::widget::CanvasFrame& frame,
                 const std::vector<std::vector<polyline::Point>>& runs,
                 const ui::canvas::Stroke& stroke) {
    for (const auto& run : runs) {
        if (run.size() < 2) {
            continue;
        }
        ui::canvas::Path::Builder builder;
        builder.move_to({run[0].x, run[0].y});
        for (std::size_t i = 1; i < run.size(); ++i) {
            builder.line_to({run[i].x, run[i].y});
        }
        frame.stroke(builder.build(), stroke);
    }
}

// Returns one run in every case, possibly empty, so that draw_trace_layer can treat magnitude and
// phase alike. Series of different lengths are cut to the shorter one.
std::vector<std::vector<polyline::Point>> magnitude_runs(const ChainTrace& trace,
                                                         const std::vector<float>& frequencies,
                                                         const CanvasPlot& plot) {
    std::vector<polyline::Point> run;
    const std::size_t n = std::min(trace.magnitude_db.size(), frequencies.size());
    for (std::size_t k = 0; k < n; ++k) {
        const float f = frequencies[k];
        if (f < 20.0F || f > 20000.0F) {
            continue;
        }
        // The limits lie 10 dB outside the visible -50 to 20 dB, so a curve still leaves the plot
        // at its edge, while a magnitude of minus infinity becomes a finite coordinate.
        const float v = std::clamp(trace.magnitude_db[k], -60.0F, 30.0F);
        run.push_back({canvas_x(f, plot), canvas_y(v, false, plot)});
    }
    return {std::move(run)};
}

// Chooses the look of a trace from two facts: whether a highlight applies to the shown set at all,
// and whether this trace is the one highlighted.
ui::canvas::Stroke trace_stroke(const ChainTrace& trace, bool highlight_in_force,
                                bool highlighted) {
    ui::canvas::Stroke stroke;
    if (trace.output) {
        ui::Color c = output_colour(*trace.output);
        stroke.width = highlighted ? 3.0F : 2.0F;
        // While another output is highlighted this one fades to a quarter; with no highlight in
        // force all outputs are drawn opaque.
        c.a = highlight_in_force && !highlighted ? 0.25F : 1.0F;
        stroke.style = c;
        return stroke;
    }
    stroke.width = 3.0F;
    stroke.style = ui::Color{1.0F, 1.0F, 1.0F, highlight_in_force ? 0.5F : 1.0F};
    // Both sums are white, so the one with side 1 is dashed to tell it from the other.
    if (trace.sum_side == 1) {
        stroke.dash = ui::canvas::LineDash{{6.0F, 4.0F}, 0.0F};
    }
    return stroke;
}

void draw_bypass_notice(ui::widget::CanvasFrame& frame, const CanvasPlot& plot, ui::Color t) {
    anchored_text(frame, "Signal chain: bypassed (S/PDIF output)", 15.0F,
                  {plot_left + plot.width / 2.0F, plot_top + plot.height / 2.0F}, Anchor::Centre,
                  t);
}

// The shown traces' layers in drawing order: the highlighted one on top of the others.
std::vector<TraceLayerInput> trace_layer_inputs(const SignalChainTraces& traces,
                                                std::optional<OutputIndex> highlight,
                                                bool show_phase, ChainSide side) {
    // Filtering comes first, because both the highlight and the common delay below are judged on
    // the traces that are shown for this side.
    const auto shown = select_chain_traces(traces, side);
    // A highlighted output that is hidden on this side does not count; otherwise all the visible
    // traces would fade with none standing out.
    const bool highlight_in_force =
        highlight && std::any_of(shown.begin(), shown.end(), [&](const ChainTrace* trace) {
            return trace->output == highlight;
        });
    // Finds the smallest delay among the shown traces, ignoring missing and NaN ones. Taking the
    // same amount from all of them keeps their relation: delays of 2.1 ms and 2.5 ms leave 0 and
    // 0.4 ms. Without a usable delay nothing is removed.
    double delay = 0.0;
    bool any_delay = false;
    for (const ChainTrace* trace : shown) {
        if (trace->delay_s && !std::isnan(*trace->delay_s) &&
            (!any_delay || *trace->delay_s < delay)) {
            delay = *trace->delay_s;
            any_delay = true;
        }
    }
    std::vector<TraceLayerInput> inputs;
    // Magnitude does not depend on the delay, so it is stored as 0 there; a changed delay then
    // does not make a magnitude layer's input differ and force a redraw.
    const auto add = [&](const ChainTrace& trace) {
        inputs.push_back({trace, traces.frequencies, show_phase, show_phase ? delay : 0.0,
                          highlight_in_force, highlight_in_force && trace.output == highlight});
    };
    // Held back and added after the rest, because later layers are painted over earlier ones.
    const ChainTrace* on_top = nullptr;
    for (const ChainTrace* trace : shown) {
        if (highlight_in_force && trace->output == highlight) {
            on_top = trace;
            continue;
        }
        add(*trace);
    }
    if (on_top != nullptr) {
        add(*on_top);
    }
    return inputs;
}

// Paints one trace from its layer input and the plot alone, which is what lets the result be
// cached under that input.
void draw_trace_layer(ui::widget::CanvasFrame& frame, const TraceLayerInput& layer,
                      const CanvasPlot& plot) {
    const auto& frequencies = *layer.frequencies;
    const auto runs = layer.show_phase ? phase_runs(layer.trace, frequencies, layer.delay_s, plot)
                                       : magnitude_runs(layer.trace, frequencies, plot);
    stroke_runs(frame, runs,
                trace_stroke(layer.trace, layer.highlight_in_force, layer.highlighted));
}

}  // namespace

// Leaves 60 pixels of the width and 40 of the height for the labels: a canvas of 660 by 440 has a
// plot of 600 by 400. A canvas smaller than the margins gives 0 rather than a negative size.
CanvasPlot canvas_plot(float width, float height) {
    return {std::max(width - 60.0F, 0.0F), std::max(height - 40.0F, 0.0F)};
}

// 20 Hz lands on the left edge, and equal frequency ratios take equal widths. The frequency must
// be above zero for the logarithm; the run builders drop everything outside 20 Hz to 20 kHz first.
float canvas_x(float frequency, const CanvasPlot& plot) {
    return plot_left + plot.width * std::log(frequency / 20.0F) / log_span;
}

// Larger values lie higher, so y grows downwards from the top of the range. With a plot 350 high,
// 0 dB lies (20 - 0) * 350 / 70 = 100 pixels below the top. Values outside the range are not
// limited here.
float canvas_y(float value, bool show_phase, const CanvasPlot& plot) {
    const ViewRange range = view_range(show_phase);
    return plot_top + (range.top - value) * plot.height / (range.top - range.bottom);
}

// Puts a line one pixel wide on the centre of a pixel, so it fills a single row or column instead
// of blurring over two: 100.3 becomes 100.5.
float grid_line(float position) {
    return nearest(position) + 0.5F;
}

// Applies the same labelling rule as draw_grid, so the two have to be changed together. A plot 100
// high has about 14.3 pixels per magnitude step and yields -40, -20, 0 and 20.
std::vector<float> value_labels(bool show_phase, const CanvasPlot& plot) {
    const ViewRange range = view_range(show_phase);
    const auto n = static_cast<int>(nearest((range.top - range.bottom) / range.step));
    const bool every = plot.height / static_cast<float>(n) >= 18.0F;
    std::vector<float> labels;
    for (int k = 0; k <= n; ++k) {
        const float v = range.bottom + static_cast<float>(k) * range.step;
        if (every || static_cast<long>(nearest(v / range.step)) % 2 == 0) {
            labels.push_back(v);
        }
    }
    return labels;
}

// Source 0 feeds the left side, 1 the right, and 2 both. An output with any other source appears
// just in the Both view. Outputs come before sums, which puts the sums on top when drawn. The
// returned pointers refer into traces and are valid no longer than it is.
std::vector<const ChainTrace*> select_chain_traces(const SignalChainTraces& traces,
                                                   ChainSide side) {
    std::vector<const ChainTrace*> shown;
    for (const auto& trace : traces.outputs) {
        const bool left = trace.source == 0 || trace.source == 2;
        const bool right = trace.source == 1 || trace.source == 2;
        if (side == ChainSide::Both || (side == ChainSide::Left && left) ||
            (side == ChainSide::Right && right)) {
            shown.push_back(&trace);
        }
    }
    for (const auto& trace : traces.sums) {
        if (side == ChainSide::Both || (side == ChainSide::Left && trace.sum_side == 0) ||
            (side == ChainSide::Right && trace.sum_side == 1)) {
            shown.push_back(&trace);
        }
    }
    return shown;
}

// Takes a delay out of the phase by adding the turn it caused, then wraps the result into the
// range above -180 up to and including 180. For 100 degrees at 250 Hz with 1 ms, q is 100 + 90 =
// 190, c becomes -10 + 360 = 350, and the result is -170. The sum is kept in double because the
// turns grow large at high frequencies.
float display_phase(float phase_deg, float frequency, double delay_s) {
    const double q =
        static_cast<double>(phase_deg) + 360.0 * static_cast<double>(frequency) * delay_s;
    double c = std::fmod(180.0 - q, 360.0);
    if (c < 0.0) {
        c += 360.0;
    }
    return static_cast<float>(180.0 - c);
}

// Splits the phase curve into runs that can each be stroked without a jump. Points join the
// current run while they are at most 180 degrees apart; a larger step is taken as a wrap through
// the edge, and an unusable point ends the run.
std::vector<std::vector<polyline::Point>> phase_runs(const ChainTrace& trace,
                                                     const std::vector<float>& frequencies,
                                                     double delay_s, const CanvasPlot& plot) {
    std::vector<std::vector<polyline::Point>> runs;
    const std::size_t n =
        std::min({trace.phase_deg.size(), trace.magnitude_db.size(), frequencies.size()});
    bool previous_accepted = false;
    float fp = 0.0F;
    float vp = 0.0F;
    const auto point = [&](float f, float v) {
        return polyline::Point{canvas_x(f, plot), canvas_y(v, true, plot)};
    };
    for (std::size_t k = 0; k < n; ++k) {
        const float f = frequencies[k];
        if (f < 20.0F || f > 20000.0F) {
            continue;
        }
        float u = display_phase(trace.phase_deg[k], f, delay_s);
        // Moves values at the lower edge to the upper one, so a phase resting at 180 does not
        // flicker between both edges through rounding. It also keeps two neighbouring values less
        // than 360 apart, so the division below has no zero divisor.
        if (u <= -179.999F) {
            u = 180.0F;
        }
        // Below -150 dB there is too little signal for its phase to mean anything. Such a point,
        // or one that is not finite, leaves a gap, and the next good point starts a new run.
        if (trace.magnitude_db[k] < -150.0F || !std::isfinite(u)) {
            previous_accepted = false;
            continue;
        }
        if (previous_accepted && std::fabs(u - vp) <= 180.0F) {
            runs.back().push_back(point(f, u));
        } else if (previous_accepted) {
            // The old run is led out through edge e and the new one enters at the opposite edge s.
            // From 170 to -170, e is 180 and s is -180, so t = 10 / (10 + 10) = 0.5.
            const float e = vp < u ? -180.0F : 180.0F;
            const float s = vp < u ? 180.0F : -180.0F;
            const float t = (e - vp) / ((u - s) + (e - vp));
            // Interpolates on the logarithmic axis, so the crossing lies on a straight line on
            // screen: between 100 and 121 Hz with t = 0.5 it falls at 110 Hz.
            const float fc = fp * std::pow(f / fp, t);
            runs.back().push_back(point(fc, e));
            runs.push_back({point(fc, s), point(f, u)});
        } else {
            runs.push_back({point(f, u)});
        }
        previous_accepted = true;
        fp = f;
        vp = u;
    }
    return runs;
}

// Returns the layers from back to front: the grid, then either the bypass notice or the traces.
// The traces are reconciled with the key before any of them is drawn, since the loop at the end
// paints whatever state.trace_layers holds by then.
std::vector<ui::canvas::Geometry> SignalChainCanvas::draw(SignalChainCanvasState& state,
                                                          const ui::Renderer& /*renderer*/,
                                                          const ui::Theme& theme,
                                                          const ui::Rectangle& bounds,
                                                          ui::Cursor /*cursor*/) const {
    const float w = bounds.width;
    const float h = bounds.height;
    if (w < 1.0F || h < 1.0F) {
        return {};
    }
    const CanvasPlot plot = canvas_plot(w, h);
    const ui::Color t = theme.extended_palette().background.base.text;
    const ui::Size size{w, h};

    // Magnitude and phase have different lines and labels, so a switch between them clears the
    // cached grid. The first draw has no key yet and takes the same path.
    if (!state.grid_key || *state.grid_key != show_phase_) {
        state.grid_cache.clear();
        state.grid_key = show_phase_;
    }
    auto grid = state.grid_cache.draw(size, [&](ui::widget::CanvasFrame& frame) {
        if (plot.width > 0.0F && plot.height > 0.0F) {
            draw_grid(frame, show_phase_, plot, t);
        }
    });

    std::vector<ui::canvas::Geometry> layers{std::move(grid)};
    // Trace data is recognised by its generation number, not by its contents or address, so new
    // data must come with a new generation or the old layers stay on screen. Having no data is a
    // separate flag, which keeps it apart from data of generation 0.
    const TraceLayerKey key{traces_ != nullptr, traces_ != nullptr ? traces_->generation : 0,
                            highlight_, show_phase_, side_};
    if (!state.trace_key || !(*state.trace_key == key)) {
        state.trace_key = key;
        state.notice_cache.clear();
        std::vector<TraceLayer> next;
        if (traces_ != nullptr && !traces_->bypassed) {
            for (auto& input : trace_layer_inputs(*traces_, highlight_, show_phase_, side_)) {
                // Looks for an existing layer with an equal input and moves it over together with
                // its cache. When the highlight goes from one shown output to another, the
                // remaining layers keep their inputs, so just those two are painted again. The
                // match is erased from the old list so that it cannot be taken twice.
                auto& kept = state.trace_layers;
                const auto same = std::find_if(kept.begin(), kept.end(), [&](const TraceLayer& l) {
                    return l.input == input;
                });
                if (same != kept.end()) {
                    next.push_back(std::move(*same));
                    kept.erase(same);
                } else {
                    next.push_back(TraceLayer{std::move(input), {}});
                }
            }
        }
        // Replaces the whole list, which drops the layers that found no match and adopts the new
        // drawing order. With no data or a bypassed chain the list becomes empty.
        state.trace_layers = std::move(next);
    }
    if (traces_ != nullptr && traces_->bypassed) {
        layers.push_back(state.notice_cache.draw(size, [&](ui::widget::CanvasFrame& frame) {
            // Counted inside the callback, so it records actual repaints and not the draws
            // answered from the cache.
            ++state.trace_draws;
            draw_bypass_notice(frame, plot, t);
        }));
    }
    for (TraceLayer& layer : state.trace_layers) {
        layers.push_back(layer.cache.draw(size, [&](ui::widget::CanvasFrame& frame) {
            ++state.trace_draws;
            draw_trace_layer(frame, layer.input, plot);
        }));
    }
    return layers;
}

// A null traces pointer is allowed and gives the bare grid. Otherwise the data is read at draw
// time through this pointer, so it must stay alive as long as the element may be drawn.
ui::Element signal_chain_canvas(std::optional<OutputIndex> highlight,
                                const SignalChainTraces* traces, bool show_phase, ChainSide side) {
    return ui::Element(
        ui::widget::Canvas(std::make_unique<SignalChainCanvas>(highlight, traces, show_phase, side))
            .width(ui::Length::fill())
            .height(ui::Length::fill())
            .kept_layers());
}

}  // namespace quorvane::screen::overview
