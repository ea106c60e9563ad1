/*
 * Works out the frequency grid that the chart's responses are evaluated on and puts it into the
 * chart cell. Markers for resonances and FIR notches are gathered from the key into chart.markers,
 * and a rebuild passes them to dsp::log_grid along with the window, point count and sample rate.
 * The update step therefore has to run after the markers are collected, and it rebuilds only when
 * one of those inputs has moved. Installing a grid also settles the visible window for the new
 * rate and drops the caches drawn from the old one.
 */
#include <algorithm>
#include <cmath>

#include <quorvane/screen/filter_editor/chart/editor_chart.hpp>
#include <quorvane/widget/chart/paths.hpp>

namespace quorvane::widget::chart {

namespace {

namespace derived = screen::filter_editor::derived;

// Relative, so the allowance grows with frequency: about 0.0002 at 20 and 0.2 at 20000.
constexpr double window_tolerance = 1e-5;

// Scaling by the larger magnitude makes the test symmetric. Two zeros count as equal, because 0 is
// not greater than 0.
bool differs(float a, float b) {
    const auto x = static_cast<double>(a);
    const auto y = static_cast<double>(b);
    return std::fabs(x - y) > window_tolerance * std::max(std::fabs(x), std::fabs(y));
}

bool window_differs(const ViewWindow& a, float low, float high) {
    return differs(a.fmin, low) || differs(a.fmax, high);
}

// Does not look at the enabled flag. append_enabled filters on it for chain stages, while the
// editor's own filters get markers even when they are switched off.
void append_resonances(std::vector<dsp::GridMarker>& out, const DesignedSections& stage,
                       dsp::SampleRate rate, double step) {
    const auto markers = dsp::resonance_markers(stage.biquads, rate, step);
    out.insert(out.end(), markers.begin(), markers.end());
}

// Goes through the chart's spectrum cache, the same one the FIR trace is later resampled from.
// Taps without a spectrum add no markers, and at most notch_limit notches are taken.
void append_notches(std::vector<dsp::GridMarker>& out, EditorChart& chart,
                    const screen::filter_editor::editor_type::fir::SharedTaps& taps,
                    dsp::SampleRate rate) {
    const auto* entry =
        derived::fir_spectrum_cached(chart.fir_spectra, taps, rate, chart.fft_plans);
    if (entry == nullptr) {
        return;
    }
    const std::size_t count = std::min(entry->notches.size(), notch_limit);
    for (std::size_t i = 0; i < count; ++i) {
        out.push_back({entry->notches[i], 2});
    }
}

void append_enabled(std::vector<dsp::GridMarker>& out, const std::vector<DesignedSections>& stages,
                    dsp::SampleRate rate, double step) {
    for (const auto& stage : stages) {
        if (stage.enabled) {
            append_resonances(out, stage, rate, step);
        }
    }
}

}  // namespace

// Aims at two points per unit of plot width, kept between 1024 and 4096.
std::size_t grid_point_count(float width) {
    // Written as a negation so that NaN also takes the fallback, as do zero and negative widths
    // before the plot has a size.
    if (!(width > 0.0F)) {
        return 2048;
    }
    // The cap comes before the cast, since converting a double too large for size_t is undefined.
    auto n = static_cast<std::size_t>(std::min(2.0 * static_cast<double>(width), 1e9));
    n = std::max<std::size_t>(n, 1024);
    // Rounds up to a multiple of 256, so small width changes often keep the same count and need no
    // new grid. A width of 700 gives 1400, then 1655 / 256 = 6, so 1536 points.
    n = (n + 255) / 256 * 256;
    return std::min<std::size_t>(n, 4096);
}

// Returns whether the markers differ from the last collection. The comparison is by position, so
// the sources must be visited in a fixed order.
bool collect_grid_markers(const ChartKey& key, EditorChart& chart) {
    const dsp::SampleRate rate = key.rate_192k ? dsp::SampleRate::Sr192 : dsp::SampleRate::Sr96;
    const double step = key.rate_192k ? marker_step_192k : marker_step_96k;
    std::vector<dsp::GridMarker> markers;

    if (key.chain) {
        if (const auto* input = std::get_if<screen::editor::InputChain>(&*key.chain)) {
            append_enabled(markers, input->eq, rate, step);
            if (input->fir_enabled) {
                append_notches(markers, chart, input->fir_taps, rate);
            }
        } else if (const auto* output = std::get_if<screen::editor::OutputChain>(&*key.chain)) {
            for (const auto& fed : output->inputs) {
                append_enabled(markers, fed.eq, rate, step);
            }
            append_enabled(markers, output->eq, rate, step);
            for (const auto* side : {&output->high_pass, &output->low_pass}) {
                if (side->has_value() && (*side)->enabled) {
                    append_resonances(markers, **side, rate, step);
                }
            }
            for (const auto& fed : output->inputs) {
                if (fed.fir_enabled) {
                    append_notches(markers, chart, fed.fir_taps, rate);
                }
            }
            if (output->fir_enabled) {
                append_notches(markers, chart, output->fir_taps, rate);
            }
        }
    }

    // The edited filters are added whether or not a chain is shown, so their peaks get markers
    // even with the chain hidden.
    if (const auto* eq = std::get_if<EqInput>(&key.input)) {
        for (const auto& filter : eq->filters) {
            append_resonances(markers, filter, rate, step);
        }
        if (eq->new_filter) {
            append_resonances(markers, *eq->new_filter, rate, step);
        }
    } else if (const auto* crossover = std::get_if<CrossoverInput>(&key.input)) {
        if (crossover->high_pass) {
            append_resonances(markers, *crossover->high_pass, rate, step);
        }
        if (crossover->low_pass) {
            append_resonances(markers, *crossover->low_pass, rate, step);
        }
    } else {
        append_notches(markers, chart, std::get<FirInput>(key.input).taps, rate);
    }

    // Exact comparison: the frequencies are bit-for-bit what the last collection gave.
    if (markers == chart.markers) {
        return false;
    }
    chart.markers = std::move(markers);
    return true;
}

// A view still at the default for the old rate moves to the default for the new one. A view the
// user has changed is kept, subject to clamping against the new Nyquist frequency.
ViewWindow target_window(const ChartState& state, dsp::SampleRate rate) {
    const FrequencyRange range = state.options.range;
    const ViewWindow old_default = default_view_window(range, state.grid.rate);
    const ViewWindow new_default = default_view_window(range, rate);
    const auto low = static_cast<double>(state.view.fmin);
    const auto high = static_cast<double>(state.view.fmax);
    const auto default_low = static_cast<double>(old_default.fmin);
    const auto default_high = static_cast<double>(old_default.fmax);
    const bool at_default = std::fabs(low - default_low) <= window_tolerance * default_low &&
                            std::fabs(high - default_high) <= window_tolerance * default_high;
    if (at_default) {
        return new_default;
    }
    return clamp_view_window(state.view, std::log(low), std::log(high), nyquist_frequency(rate));
}

void rebuild_editor_grid(EditorChart& chart, float low, float high, std::size_t points,
                         dsp::SampleRate rate) {
    // The previous grid is kept as a spare and its storage reused for the next build. Without a
    // spare the current grid is copied rather than moved, so chart.grid stays whole until the new
    // one is ready.
    dsp::LogGrid next = chart.spare_grid ? std::move(*chart.spare_grid) : chart.grid;
    chart.spare_grid.reset();
    dsp::log_grid(next, chart.grid_scratch, low, high, points, chart.markers, rate);
    chart.spare_grid = std::move(chart.grid);
    chart.grid = std::move(next);
}

bool update_editor_grid(EditorChart& chart, dsp::SampleRate rate, bool markers_changed) {
    std::size_t n = 0;
    ViewWindow target;
    {
        // The borrow must end with this block, because chart_set_grid borrows the same state
        // mutably.
        const auto state = chart.cell->state.borrow();
        n = grid_point_count(state->plot_size.width);
        target = target_window(*state, rate);
    }
    bool rebuilt = false;
    if (markers_changed || chart.grid.rate != rate || chart.grid_request.point_count != n ||
        window_differs(chart.grid_request.window, target.fmin, target.fmax)) {
        rebuild_editor_grid(chart, target.fmin, target.fmax, n, rate);
        rebuilt = true;
    }
    // Tested apart from the rebuild: after the cell is replaced, its state can hold another grid
    // although the chart's own still fits the request.
    const bool installed = chart.cell->state.borrow()->grid.frequencies == chart.grid.frequencies;
    if (!installed) {
        chart_set_grid(*chart.cell, chart.grid);
    }
    ViewWindow view = chart.cell->state.borrow()->view;
    // When the view in force is not the target, the grid is built again to span what is actually
    // shown.
    if (window_differs(view, target.fmin, target.fmax)) {
        rebuild_editor_grid(chart, view.fmin, view.fmax, n, rate);
        chart_set_grid(*chart.cell, chart.grid);
        rebuilt = true;
        view = chart.cell->state.borrow()->view;
    }
    if (rebuilt) {
        // Records the settled view, not the target, so that the next call compares against the
        // window the grid really covers.
        chart.grid_request = {n, view};
    }
    return rebuilt;
}

// Borrows the state mutably itself, so the caller must not be holding a borrow.
void chart_set_grid(ChartCell& cell, const dsp::LogGrid& grid) {
    auto state = cell.state.borrow_mut();
    const ViewWindow current = state->view;
    // Has to run before state->grid is replaced, since target_window reads the old rate from it to
    // recognise a default view.
    ViewWindow next = target_window(*state, grid.rate);
    next.flag = 0;
    const bool changed = next.fmin != current.fmin || next.fmax != current.fmax;
    state->view = next;
    state->grid = grid;
    refresh_chart_transforms(*state);
    // With the window unmoved, only what depends on the grid points is dropped: the trace caches
    // and the hover labels.
    if (changed) {
        invalidate_chart_caches(cell, *state);
    } else {
        clear_trace_caches(state->trace_caches);
        cell.hover_labels.borrow_mut()->reset();
    }
}

}  // namespace quorvane::widget::chart
