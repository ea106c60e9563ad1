/*
 * Turns the chart's frequency responses into simplified screen polylines, and those into cached
 * triangle meshes. refresh_chart_transforms has to run before paths are built whenever the view or
 * plot size changes, because path building reuses its x positions. rebuild_all_paths builds the
 * filter, extra and underlay paths first and the total last, since the total may be a copy of one
 * of them. Rebuilding marks trace records stale; build_trace_meshes then rebuilds just the stale
 * or empty slots, and collect_trace_geometry_into gathers the results in list order. The steps
 * share ChartState and the scratch buffers it holds.
 */
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include <dsp/log_map.hpp>
#include <dsp/simd/level.hpp>
#include <polyline/simplify.hpp>
#include <polyline/stroke.hpp>
#include <quorvane/base/failure.hpp>
#include <quorvane/base/logger.hpp>
#include <quorvane/widget/chart/paths.hpp>

namespace quorvane::widget::chart {
namespace {

// Phases at or below this are drawn at +180, the same angle, so a phase resting on the wrap keeps
// to one edge of the plot instead of jumping between both.
constexpr float phase_wrap_limit = -179.999F;
constexpr float phase_cut_db = -150.0F;
constexpr float dash_on = 9.0F;
constexpr float dash_off = 4.0F;

// Marks the meshes for rebuilding without dropping them. The old cache stays in its slot, which
// lets build_trace_meshes keep its id and raise its version.
void mark_stale(FilterTrace& trace) {
    trace.geometry.clear();
    trace.normal.stale = true;
    trace.highlighted.stale = true;
}

// The selected filter needs a path even when it is untraced or the other traces are hidden,
// because trace_list_into adds a highlighted slot for it in either case.
bool path_needed(const ChartState& state, std::size_t i) {
    const bool highlighted =
        state.selection.kind == ChartSelection::Kind::FilterAt && state.selection.index == i;
    return highlighted || (state.options.show_all_traces && state.responses[i].traced);
}

// Leaves the entry in place so that indices still match the responses. With built false,
// rebuild_dirty_paths can fill it in later, once the filter is shown or selected.
void clear_path(TracePath& path) {
    path.points.clear();
    path.phase_runs.clear();
    path.peak_marker_x.reset();
    path.built = false;
}

// Replaces an optional path, reusing the storage it held.
void build_optional_path(ChartState& state, const std::optional<Response>& response, bool wanted,
                         std::optional<TracePath>& path) {
    if (!response || !wanted) {
        path.reset();
        return;
    }
    // An existing path is filled in place, so its point storage is used again; a fresh one is made
    // only where none was held.
    if (!path) {
        path.emplace();
    }
    build_trace_path_into(state, *response, *path);
}

// Multiplies point by point in place, which puts the two responses in series. Points of the
// product beyond the end of the factor keep their value. Both parts of product[i] are read before
// it is overwritten, since each part of the result needs both.
void multiply_into(std::vector<dsp::Complex>& product, const std::vector<dsp::Complex>& factor) {
    const std::size_t n = std::min(product.size(), factor.size());
    for (std::size_t i = 0; i < n; ++i) {
        const double a = product[i].real();
        const double b = product[i].imag();
        const double c = factor[i].real();
        const double d = factor[i].imag();
        product[i] = {a * c - b * d, a * d + b * c};
    }
}

// Mixes a translucent colour into the background and returns an opaque one. A channel of 1.0 with
// alpha 0.25 over 0.2 gives 0.25 + 0.15 = 0.4. An alpha of 1 or more, or NaN, returns the colour
// unchanged.
ui::Color blend(ui::Color c, ui::Color background) {
    if (!(c.a < 1.0F)) {
        return c;
    }
    const auto mix = [&](float v, float b) { return v * c.a + b * (1.0F - c.a); };
    return {mix(c.r, background.r), mix(c.g, background.g), mix(c.b, background.b), 1.0F};
}

}  // namespace

std::uint64_t next_chart_cache_id() {
    // Ids start at 1, so 0 is not handed out first. Relaxed ordering is enough because callers
    // need distinct numbers and nothing else is published through the counter.
    static std::atomic<std::uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}

// The view starts out covering the same 20 to 96000 range as the grid. Transforms and x positions
// are not computed here; refresh_chart_transforms does that from the plot size.
ChartState initial_chart_state() {
    ChartState state;
    state.grid = dsp::new_log_grid(20.0F, 96000.0F, 1024, dsp::SampleRate::Sr192);
    state.view = {20.0F, 96000.0F, 0};
    return state;
}

void refresh_chart_transforms(ChartState& state) {
    const float width = state.plot_size.width;
    const float height = state.plot_size.height;
    // Scale and offset are chosen so that fmin lands at x = 0 and fmax at x = width. With a view
    // of 20 to 20000 and a width of 900, the frequency 200 lies one decade of three along, at x =
    // 300.
    const float scale = width / std::log(state.view.fmax / state.view.fmin);
    const float offset = 0.0F - std::log(state.view.fmin) * scale;
    const auto& m = state.magnitude;
    const auto& p = state.phase;
    state.to_screen_magnitude = {offset, scale, m.min, std::fabs(m.max - m.min), height};
    state.to_screen_phase = {offset, scale, p.min, std::fabs(p.max - p.min), height};
    state.to_data_magnitude = {offset, scale, (m.max - m.min) / height, height, m.min};
    state.to_data_phase = {offset, scale, (p.max - p.min) / height, height, p.min};
    // Stores the x of every grid point once, for all paths on this grid. screen_xs checks only the
    // grid and the count before using them, so they must be refreshed here after a change of view
    // or width.
    dsp::log_map_frequencies(dsp::simd::simd_level(), *state.grid.frequencies, scale, offset,
                             state.x_positions);
}

namespace {

// The grid points a path draws: from the last one left of the window to the first one right of it.
struct VisibleRange {
    // Both ends are inclusive, so a loop over the range runs while i <= hi.
    std::size_t lo = 0;
    std::size_t hi = 0;
};

// Needs ascending frequencies and at least one of them, since n - 1 would wrap at zero. For {10,
// 20, 40, 80} and a window of 25 to 50 the result is lo = 1 and hi = 3, so the line enters and
// leaves the plot at its edges instead of starting inside it.
VisibleRange visible_range(const std::vector<float>& f, const ViewWindow& view) {
    const std::size_t n = f.size();
    const auto above_min = std::upper_bound(f.begin(), f.end(), view.fmin);
    const auto k = static_cast<std::size_t>(above_min - f.begin());
    // With k == 0 there is no point at or left of fmin, and with k == n there is none to the right
    // of it; both cases start from the first point.
    const std::size_t lo = (k == 0 || k == n) ? 0 : k - 1;
    const auto above_max = std::upper_bound(f.begin(), f.end(), view.fmax);
    const std::size_t hi =
        above_max == f.end() ? n - 1 : static_cast<std::size_t>(above_max - f.begin());
    return {lo, hi};
}

// The range's x positions on screen: the chart's own for its grid, mapped anew for another.
void screen_xs(const ChartState& state, const Response& response, VisibleRange range,
               PathScratch& scratch) {
    const std::vector<float>& f = *response.frequencies;
    // The range is inclusive while iterators are half open, hence the + 1 on the end. Index 0 of
    // the scratch lists therefore stands for grid index range.lo.
    const auto first = static_cast<std::ptrdiff_t>(range.lo);
    const auto last = static_cast<std::ptrdiff_t>(range.hi + 1);
    // Compares the lists by identity, not content: a response with an equal but separate list
    // takes the slower branch and gets the same positions. The size test also keeps positions that
    // were never computed, or belong to another grid size, from being read.
    if (response.frequencies.get() == state.grid.frequencies.get() &&
        state.x_positions.size() == f.size()) {
        scratch.xs.assign(state.x_positions.begin() + first, state.x_positions.begin() + last);
    } else {
        const ViewWindow view = state.view;
        const float s = state.plot_size.width / std::log(view.fmax / view.fmin);
        const float t = -std::log(view.fmin) * s;
        dsp::log_map_frequencies(dsp::simd::simd_level(), f, s, t, scratch.mapped);
        scratch.xs.assign(scratch.mapped.begin() + first, scratch.mapped.begin() + last);
    }
}

// The range's magnitude and phase heights on screen, and its levels; false when a magnitude
// height is not finite.
bool screen_ys(const ChartState& state, const Response& response, VisibleRange range,
               PathScratch& scratch) {
    const float height = state.plot_size.height;
    const float m_min = state.magnitude.min;
    const float m_span = std::fabs(state.magnitude.max - state.magnitude.min);
    const float p_min = state.phase.min;
    const float p_span = std::fabs(state.phase.max - state.phase.min);
    bool magnitude_finite = true;
    for (std::size_t i = range.lo; i <= range.hi; ++i) {
        const float v = response.magnitude_db[i];
        // Heights grow downwards and are held within one plot height of the plot. With a range of
        // -20 to 20 and a height of 400, a level of 0 gives 200, 30 gives -100, and 80 gives -600,
        // held at -400. The clamp brings infinities back to a finite height but lets NaN through,
        // which is what the finite check catches.
        const float y = std::clamp((1.0F - (v - m_min) / m_span) * height, -height, 2.0F * height);
        magnitude_finite = magnitude_finite && std::isfinite(y);
        scratch.magnitude_ys.push_back(y);
        float p = response.phase_deg[i];
        if (p <= phase_wrap_limit) {
            p = 180.0F;
        }
        // Phase is neither clamped nor counted in the return value, because build_phase_runs
        // breaks the line at a non-finite height.
        scratch.phase_ys.push_back((1.0F - (p - p_min) / p_span) * height);
        scratch.magnitude_db.push_back(v);
    }
    return magnitude_finite;
}

// The highest point on screen when it lies above the top: the first and last index of its
// stretch, both kept by the simplification.
std::optional<std::array<std::size_t, 2>> peak_above_top(const PathScratch& scratch, float width) {
    // Smaller y means higher on screen, so the search is for the minimum. For heights {-3, -8, -8,
    // -2} the result is {1, 2}. Peaks held at the clamp limit share one height, so their whole
    // flat top is covered.
    std::optional<std::size_t> first_peak;
    std::size_t last_peak = 0;
    float smallest = std::numeric_limits<float>::infinity();
    const std::size_t candidates = std::min(scratch.xs.size(), scratch.magnitude_ys.size());
    for (std::size_t i = 0; i < candidates; ++i) {
        const float x = scratch.xs[i];
        const float y = scratch.magnitude_ys[i];
        // Skips the points just outside the window that visible_range adds, so the marker cannot
        // refer to a peak that is out of view. A NaN position fails the test as well.
        if (!(x >= 0.0F && x <= width && std::isfinite(y))) {
            continue;
        }
        if (!first_peak || y < smallest) {
            smallest = y;
            first_peak = i;
            last_peak = i;
        } else if (y == smallest) {
            last_peak = i;
        }
    }
    // A peak exactly on the top edge, at y = 0, is still visible and gets no marker.
    if (first_peak && smallest < 0.0F) {
        return std::array<std::size_t, 2>{*first_peak, last_peak};
    }
    return std::nullopt;
}

// Phase runs: maximal stretches of points above −150 dB with a finite phase.
void build_phase_runs(PathScratch& scratch, TracePath& out) {
    // Counts the runs kept so far and is also the index of the next slot to fill, so run vectors
    // from an earlier build are filled again.
    std::size_t runs = 0;
    const std::size_t count = scratch.phase_ys.size();
    std::size_t i = 0;
    while (i < count) {
        const auto valid = [&](std::size_t j) {
            // The level gate reads the unclamped dB value, not the screen height, which the clamp
            // may have moved. A level of exactly -150 still counts.
            return scratch.magnitude_db[j] >= phase_cut_db && std::isfinite(scratch.phase_ys[j]);
        };
        if (!valid(i)) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < count && valid(end)) {
            ++end;
        }
        // A lone valid point makes no line and is dropped. Where points 0 and 1, 3, and 5 to 7 are
        // valid, the runs are 0 to 1 and 5 to 7.
        if (end - i >= 2) {
            if (out.phase_runs.size() <= runs) {
                out.phase_runs.emplace_back();
            }
            const auto a = static_cast<std::ptrdiff_t>(i);
            const auto b = static_cast<std::ptrdiff_t>(end);
            polyline::simplify_polyline_into(
                scratch.simplify,
                std::span<const float>(scratch.xs.begin() + a, scratch.xs.begin() + b),
                std::span<const float>(scratch.phase_ys.begin() + a, scratch.phase_ys.begin() + b),
                {}, out.phase_runs[runs]);
            ++runs;
        }
        // end is past i here, because point i was valid, so the outer loop always moves on.
        i = end;
    }
    // Drops runs left over from an earlier build that had more of them.
    out.phase_runs.resize(runs);
}

}  // namespace

// Fills out completely, whatever it held before. The path scratch stays borrowed until the return,
// so nothing called from here may borrow it again.
void build_trace_path_into(ChartState& state, const Response& response, TracePath& out) {
    const auto scratch_ref = state.path_scratch.borrow_mut();
    PathScratch& scratch = *scratch_ref;
    const std::size_t n = response.frequencies->size();
    const float height = state.plot_size.height;
    const ViewWindow view = state.view;
    // The lists may be longer than the frequencies but not shorter, since screen_ys indexes them
    // by grid point. An empty grid is refused because visible_range cannot give a range for it.
    if (n == 0 || response.magnitude_db.size() < n || response.phase_deg.size() < n ||
        response.values.size() < n) {
        panic("a trace path needs a response with a value for every frequency");
    }
    // Written as negated comparisons so that NaN is refused too. The ordered window keeps lo from
    // passing hi, and a height of 0 or more gives std::clamp the ordered bounds it requires.
    if (!(view.fmin <= view.fmax) || !(-height <= 2.0F * height)) {
        panic("a trace path needs an ordered window and a plot height of 0 or more");
    }
    // screen_ys appends, so points from the previous path would otherwise stay in front of the new
    // ones.
    scratch.xs.clear();
    scratch.magnitude_ys.clear();
    scratch.phase_ys.clear();
    scratch.magnitude_db.clear();

    const VisibleRange range = visible_range(*response.frequencies, view);
    screen_xs(state, response, range, scratch);
    const bool magnitude_finite = screen_ys(state, response, range, scratch);
    const auto peak = peak_above_top(scratch, state.plot_size.width);
    // The span points into peak, which therefore has to live until the simplification has run.
    const std::span<const std::size_t> forced =
        peak ? std::span<const std::size_t>(*peak) : std::span<const std::size_t>();

    // One bad height drops the whole magnitude line, but the phase runs and the peak marker are
    // still produced, as both skip bad points themselves.
    if (!magnitude_finite) {
        log::warn(log_target, "Chart path contained a non-finite value");
        out.points.clear();
    } else {
        polyline::simplify_polyline_into(scratch.simplify, scratch.xs, scratch.magnitude_ys, forced,
                                         out.points);
    }
    build_phase_runs(scratch, out);
    out.peak_marker_x.reset();
    if (peak) {
        // Centres the marker over a flat top: a stretch from x = 100 to x = 104 puts it at 102.
        out.peak_marker_x = (scratch.xs[(*peak)[0]] + scratch.xs[(*peak)[1]]) * 0.5F;
    }
    out.colour = response.colour;
    out.built = true;
}

TracePath build_trace_path(ChartState& state, const Response& response) {
    TracePath path;
    build_trace_path_into(state, response, path);
    return path;
}

// A gain of 1 at every point, which is 0 dB and 0 degrees. The vectors are moved out of buffers to
// reuse their storage, so the caller has to move them back afterwards.
Response unity_response(const FrequencyList& frequencies, TotalBuffers& buffers) {
    const std::size_t n = frequencies->size();
    buffers.values.assign(n, dsp::Complex{1.0, 0.0});
    buffers.magnitude_db.assign(n, 0.0F);
    buffers.phase_deg.assign(n, 0.0F);
    Response response;
    response.values = std::move(buffers.values);
    response.magnitude_db = std::move(buffers.magnitude_db);
    response.phase_deg = std::move(buffers.phase_deg);
    response.frequencies = frequencies;
    response.colour = total_colour;
    response.traced = true;
    return response;
}

// Derives the total from the traced filters and the extra response, taking the cheapest route that
// fits: copy a finished path, build from a single response, or multiply several together. The
// filter and extra paths have to be current before the call, because they may be copied.
void evaluate_chart_responses(ChartState& state) {
    // The first traced response and whether there is a second.
    std::size_t first_traced = state.responses.size();
    std::size_t traced_count = 0;
    // Stops at the second traced response, since the choice below depends only on none, one or
    // more than one.
    for (std::size_t i = 0; i < state.responses.size() && traced_count < 2; ++i) {
        if (state.responses[i].traced) {
            first_traced = traced_count == 0 ? i : first_traced;
            ++traced_count;
        }
    }
    const bool none = traced_count == 0;
    const bool one = traced_count == 1;
    // Each way out below calls this, as the cached total meshes would otherwise still show the old
    // path.
    const auto finish = [&] { mark_stale(state.trace_caches.total); };
    if (one && !state.extra_path && first_traced < state.trace_paths.size() &&
        state.trace_paths[first_traced].built) {
        // The copy also carries the filter's own colour, which does no harm because slot_colour
        // picks the total's colour by source.
        state.total_path = state.trace_paths[first_traced];
        finish();
        return;
    }
    if (none && state.extra_path) {
        state.total_path = *state.extra_path;
        finish();
        return;
    }
    const Response* chosen = nullptr;
    if (none && !state.extra_response) {
        Response flat = unity_response(state.grid.frequencies, state.total_buffers);
        build_trace_path_into(state, flat, state.total_path);
        // The vectors go back to the state so the next evaluation can reuse their storage.
        state.total_buffers = {std::move(flat.values), std::move(flat.magnitude_db),
                               std::move(flat.phase_deg)};
        finish();
        return;
    }
    if (none) {
        chosen = &*state.extra_response;
    } else if (one && !state.extra_response) {
        // Reached when the single traced filter has no finished path, for instance because the
        // separate traces are hidden and it is not selected.
        chosen = &state.responses[first_traced];
    }
    if (chosen != nullptr) {
        build_trace_path_into(state, *chosen, state.total_path);
        finish();
        return;
    }
    // The product: the first traced response, the second (or the extra response), the further
    // traced ones in order, and the extra response last unless it was the second.
    TotalBuffers buffers = std::move(state.total_buffers);
    // Both sets of buffers leave the state here and are put back after the path is built. A new
    // early return in between would have to restore them too, or their storage is lost.
    dsp::EvalScratch scratch = std::move(state.db_phase_scratch);
    const Response& first = state.responses[first_traced];
    buffers.values.assign(first.values.begin(), first.values.end());
    for (std::size_t i = first_traced + 1; i < state.responses.size(); ++i) {
        if (state.responses[i].traced) {
            multiply_into(buffers.values, state.responses[i].values);
        }
    }
    if (state.extra_response) {
        multiply_into(buffers.values, state.extra_response->values);
    }
    // Level and phase are taken once from the finished product. Two factors of 0.5 give 0.25, or
    // about -12.04 dB, the sum of their two levels of -6.02 dB.
    dsp::to_db_phase(dsp::simd::simd_level(), buffers.values, scratch, buffers.magnitude_db,
                     buffers.phase_deg);
    Response product;
    product.values = std::move(buffers.values);
    product.magnitude_db = std::move(buffers.magnitude_db);
    product.phase_deg = std::move(buffers.phase_deg);
    product.frequencies = state.grid.frequencies;
    product.colour = total_colour;
    build_trace_path_into(state, product, state.total_path);
    state.total_buffers = {std::move(product.values), std::move(product.magnitude_db),
                           std::move(product.phase_deg)};
    state.db_phase_scratch = std::move(scratch);
    finish();
}

void resize_filter_traces(std::vector<FilterTrace>& caches, std::size_t count) {
    caches.resize(count);
}

void reset_chart_view(ChartCell& cell, FrequencyRange range) {
    auto state = cell.state.borrow_mut();
    const ViewWindow target = default_view_window(range, state->grid.rate);
    // Transforms and paths depend on the window, so they are left alone when it is unchanged; the
    // caches below are dropped either way. The paths are only flagged here, not rebuilt.
    if (!same_window(state->view, target)) {
        state->view = target;
        refresh_chart_transforms(*state);
        state->paths_dirty = true;
    }
    invalidate_chart_caches(cell, *state);
}

// Takes the state as an argument because the caller, like reset_chart_view, may already hold it
// mutably borrowed. The other parts of the cell are borrowed one at a time, so none of them may be
// borrowed elsewhere during the call.
void invalidate_chart_caches(ChartCell& cell, ChartState& state) {
    cell.label_geometry.borrow_mut()->clear();
    cell.tick_set.borrow_mut()->reset();
    clear_trace_caches(state.trace_caches);
    state.trace_caches.legend_geometry.clear();
    cell.hover_labels.borrow_mut()->reset();
}

// Leaves the legend geometry alone, as it does not depend on the paths; invalidate_chart_caches
// clears it separately.
void clear_trace_caches(TraceCaches& caches) {
    mark_stale(caches.underlay);
    for (auto& trace : caches.filters) {
        mark_stale(trace);
    }
    mark_stale(caches.total);
    mark_stale(caches.extra);
    caches.highlight_geometry.clear();
}

// Clears drawn geometry only. The meshes stay valid because each record has separate normal and
// highlighted slots with their own stale flags.
void invalidate_highlight_caches(TraceCaches& caches, ChartSelection old_selection,
                                 ChartSelection new_selection) {
    const auto cache_of = [&](ChartSelection s) -> GeometryCache* {
        switch (s.kind) {
            case ChartSelection::Kind::Total:
                return &caches.total.geometry;
            case ChartSelection::Kind::Extra:
                return &caches.extra.geometry;
            case ChartSelection::Kind::FilterAt:
                // All filters share this one cache for their highlight, so moving from one filter
                // to another gives the same pointer twice and it is cleared once.
                return &caches.highlight_geometry;
            case ChartSelection::Kind::None:
                break;
        }
        return nullptr;
    };
    GeometryCache* old_cache = cache_of(old_selection);
    GeometryCache* new_cache = cache_of(new_selection);
    if (old_cache != nullptr) {
        old_cache->clear();
    }
    if (new_cache != nullptr && new_cache != old_cache) {
        new_cache->clear();
    }
}

void rebuild_all_paths(ChartState& state) {
    // Paths are matched to responses by index, so the lists must have equal length before the
    // loop.
    state.trace_paths.resize(state.responses.size());
    for (std::size_t i = 0; i < state.responses.size(); ++i) {
        if (path_needed(state, i)) {
            build_trace_path_into(state, state.responses[i], state.trace_paths[i]);
        } else {
            clear_path(state.trace_paths[i]);
        }
    }
    build_optional_path(state, state.extra_response, true, state.extra_path);
    build_optional_path(state, state.underlay_response,
                        state.underlay_response && state.underlay_response->traced,
                        state.underlay_path);
    // Has to follow the filter and extra paths, which it may copy into the total.
    evaluate_chart_responses(state);
    // Resizing before clearing means that records added for new filters are marked stale as well.
    resize_filter_traces(state.trace_caches.filters, state.responses.size());
    clear_trace_caches(state.trace_caches);
    state.paths_dirty = false;
}

// Builds just the paths that have become needed, such as that of a newly selected filter. Finished
// paths stay as they are even if no longer needed, and the total is not evaluated again, since
// this assumes unchanged responses.
void rebuild_dirty_paths(ChartState& state) {
    const std::size_t n = std::min(state.responses.size(), state.trace_paths.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (state.trace_paths[i].built || !path_needed(state, i)) {
            continue;
        }
        build_trace_path_into(state, state.responses[i], state.trace_paths[i]);
        if (i < state.trace_caches.filters.size()) {
            // An unbuilt path may already have been meshed as an empty list, which would stay in
            // use if the record were not marked.
            mark_stale(state.trace_caches.filters[i]);
        }
        if (state.selection == ChartSelection::filter_at(i)) {
            state.trace_caches.highlight_geometry.clear();
        }
    }
}

// The order of the list is the order in which the meshes are collected. A selected filter that is
// also traced appears twice, once as a normal slot and once last as a highlighted one, and the two
// use different mesh slots of the same record.
void trace_list_into(const ChartState& state, std::vector<TraceSlot>& out) {
    using Kind = TraceSlot::Kind;
    using Source = TraceSlot::Source;
    out.clear();
    if (state.underlay_path) {
        out.push_back({Kind::Underlay, Source::Underlay, 0, false});
    }
    if (state.options.show_all_traces) {
        const std::size_t n = std::min(state.responses.size(), state.trace_paths.size());
        for (std::size_t i = 0; i < n; ++i) {
            if (state.responses[i].traced) {
                out.push_back({Kind::Filter, Source::Filter, i, false});
            }
        }
    }
    // The total has a slot in every case, because evaluate_chart_responses gives it at least a
    // flat line.
    out.push_back({Kind::Total, Source::Total, 0, state.selection == ChartSelection::total()});
    if (state.extra_path) {
        out.push_back({Kind::Extra, Source::Extra, 0, state.selection == ChartSelection::extra()});
    }
    if (state.selection.kind == ChartSelection::Kind::FilterAt &&
        state.selection.index < state.trace_paths.size()) {
        out.push_back({Kind::HighlightedFilter, Source::Filter, state.selection.index, true});
    }
}

std::vector<TraceSlot> trace_list(const ChartState& state) {
    std::vector<TraceSlot> out;
    trace_list_into(state, out);
    return out;
}

// Resolves a slot by source and index at the time of the call, and gives null if its path has gone
// since the list was made. A path that is returned may still be unbuilt and have no points.
const TracePath* slot_path(const ChartState& state, const TraceSlot& slot) {
    switch (slot.source) {
        case TraceSlot::Source::Underlay:
            return state.underlay_path ? &*state.underlay_path : nullptr;
        case TraceSlot::Source::Filter:
            return slot.index < state.trace_paths.size() ? &state.trace_paths[slot.index] : nullptr;
        case TraceSlot::Source::Total:
            return &state.total_path;
        case TraceSlot::Source::Extra:
            return state.extra_path ? &*state.extra_path : nullptr;
    }
    return nullptr;
}

const FilterTrace* slot_record(const ChartState& state, const TraceSlot& slot) {
    switch (slot.source) {
        case TraceSlot::Source::Underlay:
            return &state.trace_caches.underlay;
        case TraceSlot::Source::Filter:
            return slot.index < state.trace_caches.filters.size()
                       ? &state.trace_caches.filters[slot.index]
                       : nullptr;
        case TraceSlot::Source::Total:
            return &state.trace_caches.total;
        case TraceSlot::Source::Extra:
            return &state.trace_caches.extra;
    }
    return nullptr;
}

FilterTrace* slot_record(ChartState& state, const TraceSlot& slot) {
    // Shares the lookup with the const overload. Casting const away is valid because state itself
    // is not const here.
    return const_cast<FilterTrace*>(slot_record(std::as_const(state), slot));
}

// Total and extra colours go by source, because a total copied from another path still holds that
// path's colour.
ui::Color slot_colour(const TraceSlot& slot, const TracePath& path) {
    switch (slot.source) {
        case TraceSlot::Source::Total:
            return total_colour;
        case TraceSlot::Source::Extra:
            return extra_colour;
        case TraceSlot::Source::Underlay:
        case TraceSlot::Source::Filter:
            break;
    }
    return path.colour;
}

void collect_trace_geometry_into(const ChartState& state, const std::vector<TraceSlot>& slots,
                                 std::vector<ui::MeshCache>& out) {
    out.clear();
    for (const TraceSlot& slot : slots) {
        const FilterTrace* record = slot_record(state, slot);
        if (record == nullptr) {
            continue;
        }
        const MeshSlot& mesh = slot.highlighted ? record->highlighted : record->normal;
        // A slot that was meshed with nothing to draw holds an empty list and is left out.
        // Staleness is not tested, so a slot awaiting a rebuild still supplies its last meshes.
        if (mesh.cache && mesh.cache->meshes && !mesh.cache->meshes->empty()) {
            out.push_back(*mesh.cache);
        }
    }
}

std::vector<ui::MeshCache> collect_trace_geometry(const ChartState& state) {
    std::vector<ui::MeshCache> out;
    collect_trace_geometry_into(state, trace_list(state), out);
    return out;
}

std::vector<LegendEntry> legend_entries(const ChartState& state) {
    std::vector<LegendEntry> out;
    if (state.options.show_chain || state.options.show_all_traces) {
        std::string_view label = "All EQ filters";
        if (state.editor_type == EditorType::Fir) {
            label = "FIR filter";
        } else if (state.editor_type == EditorType::Crossover) {
            label = "All crossover filters";
        }
        out.push_back({std::string(label), total_colour});
    }
    if (state.underlay_response && state.underlay_response->label) {
        const ui::Color c = state.underlay_response->colour;
        // The legend shows the underlay's colour at full opacity, even if its trace is
        // translucent.
        out.push_back({*state.underlay_response->label, {c.r, c.g, c.b, 1.0F}});
    }
    return out;
}

void build_trace_meshes(ChartState& state, ui::Color plot_background) {
    std::vector<TraceSlot> slots;
    build_trace_meshes(state, plot_background, slots);
}

// The slot list is the caller's, so its storage can serve again on the next call. Colour, width,
// phase lines and clip are fixed into a mesh when it is built, so a change of background, plot
// size or show_phase takes effect only once the records are marked stale.
void build_trace_meshes(ChartState& state, ui::Color plot_background,
                        std::vector<TraceSlot>& slots) {
    trace_list_into(state, slots);
    const std::array<float, 2> dash{dash_on, dash_off};
    for (const TraceSlot& slot : slots) {
        FilterTrace* record = slot_record(state, slot);
        if (record == nullptr) {
            continue;
        }
        MeshSlot& mesh_slot = slot.highlighted ? record->highlighted : record->normal;
        if (mesh_slot.cache && !mesh_slot.stale) {
            continue;
        }
        const TracePath* path = slot_path(state, slot);
        if (path == nullptr) {
            continue;
        }
        const ui::Color colour = blend(slot_colour(slot, *path), plot_background);
        const float width = slot.highlighted ? 3.5F : 2.5F;
        // Made even if nothing gets drawn, so that the slot counts as built and is not attempted
        // again until it turns stale.
        auto meshes = std::make_shared<std::vector<ui::Mesh>>();
        {
            auto scratch_ref = state.mesh_scratch.borrow_mut();
            MeshScratch& scratch = *scratch_ref;
            // The scratch is shared by all slots, and vertices left from the previous one would
            // end up in this mesh.
            scratch.vertices.clear();
            scratch.indices.clear();
            (void)polyline::polyline_stroke(scratch.stroke, path->points,
                                            {.dash = {}, .width = width, .miter_limit = 4.0F},
                                            scratch.vertices, scratch.indices);
            if (path->peak_marker_x) {
                const float m = *path->peak_marker_x;
                // Taken before the insert, so that the indices refer to the new corners: after 40
                // vertices the triangle uses 40, 41 and 42. It points upwards, with its tip at y =
                // 1 and a base 10 wide at y = 8.
                const auto n = static_cast<std::uint32_t>(scratch.vertices.size());
                scratch.vertices.insert(scratch.vertices.end(),
                                        {{m, 1.0F}, {m + 5.0F, 8.0F}, {m - 5.0F, 8.0F}});
                scratch.indices.insert(scratch.indices.end(), {n, n + 1, n + 2});
            }
            if (state.options.show_phase) {
                for (const auto& run : path->phase_runs) {
                    (void)polyline::polyline_stroke(
                        scratch.stroke, run, {.dash = dash, .width = width, .miter_limit = 4.0F},
                        scratch.vertices, scratch.indices);
                }
            }
            if (!scratch.indices.empty()) {
                ui::Mesh mesh;
                mesh.vertices.reserve(scratch.vertices.size());
                for (const auto& v : scratch.vertices) {
                    mesh.vertices.push_back({v.x, v.y, colour.r, colour.g, colour.b, colour.a});
                }
                // Copied rather than moved, so the scratch keeps its storage for the next slot.
                mesh.indices = scratch.indices;
                // Paths may reach one plot height above or below the plot, and the clip cuts that
                // part off.
                mesh.clip = {0.0F, 0.0F, state.plot_size.width, state.plot_size.height};
                meshes->push_back(std::move(mesh));
            }
        }
        if (mesh_slot.cache) {
            // Replaces the list instead of changing it, so copies collected earlier keep their old
            // meshes. The same id with a higher version marks this as new content of a known
            // cache.
            mesh_slot.cache->meshes = std::move(meshes);
            ++mesh_slot.cache->version;
        } else {
            mesh_slot.cache = ui::MeshCache{std::move(meshes), ui::next_mesh_cache_id(), 0};
        }
        mesh_slot.stale = false;
    }
}

void borrow_conflict(std::string_view part, bool exclusive) {
    panic(std::string("chart ") + std::string(part) +
          (exclusive ? " is already borrowed" : " is already mutably borrowed"));
}

}  // namespace quorvane::widget::chart
