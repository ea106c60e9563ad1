/*
 * Evaluates the responses drawn in the editor, judges how stable their filter sections are, and
 * installs the result in the chart cell. The kind of input in the key selects the evaluation: EQ
 * filters go through a cache held by position, crossovers are evaluated afresh, and FIR taps are
 * resampled from a cached spectrum. The signal chain, if present, becomes one further response
 * drawn as an underlay. Installation keeps the paths of unchanged traces and returns replaced
 * responses to a pool, whose lists the next evaluation takes up. The chart's grid must be current
 * before evaluation starts.
 */
#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

#include <dsp/simd/complex.hpp>
#include <dsp/simd/level.hpp>
#include <dsp_protocol/profile/channel/filter/iir/stability.hpp>
#include <quorvane/member_count.hpp>
#include <quorvane/screen/filter_editor/chart/editor_chart.hpp>
#include <quorvane/widget/chart/paths.hpp>

namespace quorvane::widget::chart {

namespace {

namespace derived = screen::filter_editor::derived;
using dsp_protocol::profile::ChannelSource;
using dsp_protocol::profile::Section;

// Natural logarithm of 1000, a growth in amplitude of 60 dB.
constexpr double ln_1000 = 6.907755278982137;

// Maps a double to an integer that sorts the same way. Flipping all but the sign bit of negative
// values reverses their order, so -2 sorts below -1. NaN gets a fixed place as well, where an
// ordinary comparison would always be false.
std::int64_t total_order_key(double x) {
    const auto bits = std::bit_cast<std::int64_t>(x);
    return bits < 0 ? bits ^ INT64_MAX : bits;
}

double rate_hz(dsp::SampleRate rate) {
    return rate == dsp::SampleRate::Sr192 ? 192000.0 : 96000.0;
}

// Takes the poles as the roots of z^2 + a1 z + a2 and returns the larger distance from the origin.
// With a1 = -1.5 and a2 = 0.5, d is 0.25 and the roots are 0.5 and 1.0, so the result is 1.0.
double largest_pole_radius(const Section& s) {
    const auto a1 = static_cast<double>(s.a1);
    const auto a2 = static_cast<double>(s.a2);
    const double d = a1 * a1 - 4.0 * a2;
    if (d < 0.0) {
        // A complex pair has the product a2 and equal magnitudes, so each is sqrt(a2). For a1 =
        // -1.8 and a2 = 0.9, d is -0.36 and the radius about 0.949. A negative d implies a
        // positive a2, so the root is real.
        return std::sqrt(a2);
    }
    const double root = std::sqrt(d);
    const double first = std::fabs((-a1 - root) / 2.0);
    const double second = std::fabs((root - a1) / 2.0);
    // std::max would return a NaN first argument, because comparing with it is false. With this
    // test, one usable root is enough for a usable radius.
    if (std::isnan(first)) {
        return second;
    }
    return std::max(first, second);
}

// The geometry and both drawn variants come from the same path, so they have to be invalidated
// together.
void mark_trace_stale(FilterTrace& trace) {
    trace.geometry.clear();
    trace.normal.stale = true;
    trace.highlighted.stale = true;
}

// Fills the slot of a trace that is not drawn, so that paths and responses keep matching
// positions.
TracePath placeholder_path() {
    TracePath path;
    path.colour = {1.0F, 1.0F, 1.0F, 1.0F};
    return path;
}

// The values converted into the lists' magnitudes and phases, as a response on the grid.
Response response_from_lists(ResponseLists&& lists, const dsp::LogGrid& grid, ui::Color colour,
                             bool traced, dsp::EvalScratch& scratch) {
    dsp::to_db_phase(dsp::simd::simd_level(), lists.values, scratch, lists.magnitude_db,
                     lists.phase_deg);
    Response response;
    response.values = std::move(lists.values);
    response.magnitude_db = std::move(lists.magnitude_db);
    response.phase_deg = std::move(lists.phase_deg);
    // Taken from the grid itself, which is how the filter cache later notices that a response
    // belongs to an older grid.
    response.frequencies = grid.frequencies;
    response.colour = colour;
    response.traced = traced;
    return response;
}

// Writes into the lists it is given, so the caller decides whether storage comes from the pool or
// from the response being replaced. Disabled sections are still evaluated and only marked as not
// traced.
Response evaluate_into(ResponseLists&& lists, const DesignedSections& sections,
                       const dsp::LogGrid& grid, ui::Color colour, dsp::EvalScratch& scratch) {
    dsp::eval_cascade(dsp::simd::simd_level(), sections.biquads, grid, scratch, lists.values);
    return response_from_lists(std::move(lists), grid, colour, sections.enabled, scratch);
}

// Copies the contents into pooled lists rather than copying the response whole, so that capacity
// already allocated is used again.
Response pooled_copy(const Response& source, ResponsePool& pool) {
    ResponseLists lists = take_lists(pool);
    lists.values.assign(source.values.begin(), source.values.end());
    lists.magnitude_db.assign(source.magnitude_db.begin(), source.magnitude_db.end());
    lists.phase_deg.assign(source.phase_deg.begin(), source.phase_deg.end());
    Response copy;
    copy.values = std::move(lists.values);
    copy.magnitude_db = std::move(lists.magnitude_db);
    copy.phase_deg = std::move(lists.phase_deg);
    copy.label = source.label;
    copy.frequencies = source.frequencies;
    copy.colour = source.colour;
    copy.traced = source.traced;
    return copy;
}

// Unity gain at each grid point: 1 + 0i, 0 dB and 0 degrees. The colour is the total's and the
// label is left for the caller to set.
Response flat_response(ResponseLists&& lists, const dsp::LogGrid& grid, bool traced) {
    const std::size_t n = grid.size();
    lists.values.assign(n, dsp::Complex(1.0, 0.0));
    lists.magnitude_db.assign(n, 0.0F);
    lists.phase_deg.assign(n, 0.0F);
    Response response;
    response.values = std::move(lists.values);
    response.magnitude_db = std::move(lists.magnitude_db);
    response.phase_deg = std::move(lists.phase_deg);
    response.frequencies = grid.frequencies;
    response.colour = total_colour;
    response.traced = traced;
    return response;
}

Response fir_response(EditorChart& chart, const FirInput& fir) {
    ResponseLists lists = take_lists(chart.pool);
    const auto& grid = chart.grid;
    const auto resampled =
        derived::resample_fir_spectrum(chart.fir_spectra, fir.taps, grid, chart.fft_plans);
    // Without a spectrum the result is a flat line. It is drawn only when the FIR is enabled and
    // has no taps; if taps exist but gave no spectrum, the flat line is kept but not traced.
    if (!resampled) {
        const bool has_taps = fir.taps && !fir.taps->empty();
        return flat_response(std::move(lists), grid, fir.enabled && !has_taps);
    }
    lists.values.assign(resampled->values->begin(), resampled->values->end());
    // The delay is held apart from the values and applied here as a phase proportional to
    // frequency. A delay of 48 samples at 96000 Hz gives 2 pi * 48 / 96000, about 0.00314 radians
    // per Hz, which is half a turn at 1000 Hz.
    const double d = resampled->delay_samples;
    if (d != 0.0) {
        // Both spans are cut to the shorter list so that they have equal lengths.
        const std::size_t n = std::min(lists.values.size(), grid.frequencies->size());
        dsp::simd::apply_delay(dsp::simd::simd_level(),
                               std::span<dsp::Complex>(lists.values.data(), n),
                               std::span<const float>(grid.frequencies->data(), n),
                               2.0 * std::numbers::pi * d / rate_hz(grid.rate));
    }
    return response_from_lists(std::move(lists), grid, total_colour, fir.enabled,
                               chart.pool.scratch);
}

bool chain_muted(const ChannelChain& chain) {
    if (const auto* input = std::get_if<screen::editor::InputChain>(&chain)) {
        return input->muted;
    }
    const auto& output = std::get<screen::editor::OutputChain>(chain);
    // An output without a source is not reported as muted, so its label reads "no source" with
    // nothing after it.
    if (output.source == ChannelSource::None) {
        return false;
    }
    // Muting all the inputs silences the output as well. The check for an empty list is needed
    // because all_of is true when there is nothing to test.
    return output.muted ||
           (!output.inputs.empty() &&
            std::all_of(output.inputs.begin(), output.inputs.end(),
                        [](const screen::editor::InputChain& i) { return i.muted; }));
}

std::optional<Response> chain_response(EditorChart& chart, const ChannelChain& chain) {
    if (std::holds_alternative<std::monostate>(chain)) {
        return std::nullopt;
    }
    const auto& grid = chart.grid;
    const auto* output = std::get_if<screen::editor::OutputChain>(&chain);
    // A digital output skips the derivation: it gets a flat response with the bypass label, which
    // is not traced and so gets no path.
    if (output != nullptr && output->audio_output == dsp_protocol::profile::AudioOutput::Digital) {
        Response flat = flat_response(take_lists(chart.pool), grid, false);
        flat.label = bypassed_chain_label;
        return flat;
    }
    // The pool's lists, so a warmed drag step derives into storage it already has.
    ResponseLists lists = take_lists(chart.pool);
    // Only the values move into the trace. The magnitude and phase lists stay behind in lists and
    // are filled after the delay has been applied.
    derived::DerivedTrace trace{std::move(lists.values), 0.0};
    derived::derived_traces_into(chain, grid, chart.fir_spectra, chart.derived_cache,
                                 chart.fft_plans, chart.derived_scratch, trace);
    if (trace.delay_samples != 0.0) {
        const std::size_t n = std::min(trace.values.size(), grid.frequencies->size());
        dsp::simd::apply_delay(dsp::simd::simd_level(),
                               std::span<dsp::Complex>(trace.values.data(), n),
                               std::span<const float>(grid.frequencies->data(), n),
                               2.0 * std::numbers::pi * trace.delay_samples / rate_hz(grid.rate));
    }
    // Runs after the delay, so that the phase shown includes it.
    dsp::to_db_phase(dsp::simd::simd_level(), trace.values, chart.pool.scratch, lists.magnitude_db,
                     lists.phase_deg);
    const bool muted = chain_muted(chain);
    Response response;
    response.values = std::move(trace.values);
    response.magnitude_db = std::move(lists.magnitude_db);
    response.phase_deg = std::move(lists.phase_deg);
    response.frequencies = grid.frequencies;
    response.colour = muted ? muted_chain_colour : chain_colour;
    if (output != nullptr) {
        response.label = chain_label(output->source, muted);
        // An output with no source keeps its response and label, but no path is built for it.
        response.traced = output->source != ChannelSource::None;
    } else {
        response.label = chain_label(std::nullopt, muted);
        response.traced = true;
    }
    return response;
}

}  // namespace

// Returns the section to warn about, or nothing when all are clear. Class outranks radius: a
// section at 1.2 whose pole is cancelled by a zero stays Clear and loses to a Marginal one at
// 0.9999995.
std::optional<StabilityFinding> least_stable_section(std::span<const Section> sections) {
    if (sections.empty()) {
        return std::nullopt;
    }
    StabilityFinding worst;
    for (std::size_t i = 0; i < sections.size(); ++i) {
        const double radius = largest_pole_radius(sections[i]);
        StabilityClass cls = StabilityClass::Clear;
        if (!dsp_protocol::profile::channel::filter::iir::pole_cancelled_by_zero(sections[i])) {
            if (radius >= 1.0) {
                cls = StabilityClass::Unstable;
            } else if (radius >= 0.999999) {
                cls = StabilityClass::Marginal;
            }
        }
        // The first section seeds the search. Equal class and radius go to the later section
        // because of the >=.
        if (i == 0 || cls > worst.cls ||
            (cls == worst.cls && total_order_key(radius) >= total_order_key(worst.radius))) {
            worst = {i, radius, cls};
        }
    }
    if (worst.cls == StabilityClass::Clear) {
        return std::nullopt;
    }
    return worst;
}

// Turns a finding into what the report shows. No finding leaves the default stability untouched.
SectionStability section_stability(const std::optional<StabilityFinding>& finding,
                                   dsp::SampleRate rate) {
    SectionStability stability;
    if (!finding) {
        return stability;
    }
    stability.section = finding->index;
    stability.radius = finding->radius;
    stability.cls = finding->cls;
    // A marginal radius just under 1 is treated like one exactly on the circle. Neither has a
    // growth time, and at exactly 1 the logarithm below would be zero and the division
    // meaningless.
    if (finding->radius <= 1.0) {
        stability.state = SectionStability::on_circle;
    } else {
        stability.state = SectionStability::growing;
        // Amplitude is multiplied by the radius once per sample, so this is the number of seconds
        // until it has grown a thousandfold. A radius of 1.001 at 96000 Hz gives 6.908 /
        // (0.0009995 * 96000), about 0.072 s.
        stability.growth_time = ln_1000 / (std::log(finding->radius) * rate_hz(rate));
    }
    return stability;
}

SectionStability judge_sections(std::span<const Section> sections, dsp::SampleRate rate) {
    return section_stability(least_stable_section(sections), rate);
}

// Clearing drops the old contents but keeps the capacity, which is the point of the pool. An empty
// pool yields new lists, so callers need no special case.
ResponseLists take_lists(ResponsePool& pool) {
    if (pool.sets.empty()) {
        return {};
    }
    ResponseLists lists = std::move(pool.sets.back());
    pool.sets.pop_back();
    lists.values.clear();
    lists.magnitude_db.clear();
    lists.phase_deg.clear();
    return lists;
}

// Beyond the limit the lists are freed instead of kept. Either way the caller's response ends up
// as a default one.
void recycle_response(ResponsePool& pool, Response&& response) {
    if (pool.sets.size() < ResponsePool::limit) {
        pool.sets.push_back({std::move(response.values), std::move(response.magnitude_db),
                             std::move(response.phase_deg)});
    }
    response = Response{};
}

ui::Color filter_palette(std::size_t index) {
    static constexpr std::array<ui::Color, 5> palette = {{
        {1.0F, 30.0F / 255.0F, 30.0F / 255.0F, 1.0F},
        {233.0F / 255.0F, 88.0F / 255.0F, 16.0F / 255.0F, 1.0F},
        {214.0F / 255.0F, 153.0F / 255.0F, 0.0F, 1.0F},
        {63.0F / 255.0F, 137.0F / 255.0F, 150.0F / 255.0F, 1.0F},
        {54.0F / 255.0F, 163.0F / 255.0F, 231.0F / 255.0F, 1.0F},
    }};
    // Wraps around, so the sixth filter (index 5) has the colour of the first.
    return palette[index % palette.size()];
}

Response evaluate_pooled_response(const DesignedSections& sections, std::size_t index,
                                  const dsp::LogGrid& grid, ResponsePool& pool) {
    return evaluate_into(take_lists(pool), sections, grid, filter_palette(index), pool.scratch);
}

// Adding a member to Response stops the build here until the comparison below has been looked at
// again.
static_assert(member_count<Response>() == 7, "response_equals compares every member");

// Exact equality, used to decide whether a built path may be kept. The frequencies come first, so
// responses on different grids are told apart before the long lists are compared.
bool response_equals(const Response& a, const Response& b) {
    return a.frequencies == b.frequencies && a.values == b.values &&
           a.magnitude_db == b.magnitude_db && a.phase_deg == b.phase_deg &&
           a.colour.r == b.colour.r && a.colour.g == b.colour.g && a.colour.b == b.colour.b &&
           a.colour.a == b.colour.a && a.label == b.label && a.traced == b.traced;
}

// Builds texts such as "Signal chain: Left + Right, muted". Without a source, as for an input
// chain, the colon part is left out.
std::string chain_label(std::optional<ChannelSource> source, bool muted) {
    std::string label = "Signal chain";
    if (source) {
        label += ": ";
        switch (*source) {
            case ChannelSource::Left:
                label += "Left input";
                break;
            case ChannelSource::Right:
                label += "Right input";
                break;
            case ChannelSource::Both:
                label += "Left + Right";
                break;
            case ChannelSource::None:
                label += "no source";
                break;
        }
    }
    if (muted) {
        label += ", muted";
    }
    return label;
}

namespace {

// The traces and stability report of each editor, one function per kind of input: a kind
// without its function here fails to compile.
void editor_traces_into(EditorChart& chart, const EqInput& eq, dsp::SampleRate rate,
                        EditorTraces& out) {
    const auto& grid = chart.grid;
    auto& cache = chart.filter_cache;
    // Drops entries for filters that no longer exist. From here on the cache is never longer than
    // the filter list, so the loop below can refresh or append by position.
    while (cache.size() > eq.filters.size()) {
        recycle_response(chart.pool, std::move(cache.back().response));
        cache.pop_back();
    }
    StabilityReport::Eq report;
    for (std::size_t i = 0; i < eq.filters.size(); ++i) {
        const auto& sections = eq.filters[i];
        if (i < cache.size()) {
            auto& entry = cache[i];
            // Changed sections and a changed grid both force an evaluation, but the sections are
            // cloned again only in the first case. A zoom therefore evaluates without copying the
            // design.
            const bool same = derived::sections_equal(entry.sections, sections);
            if (!same || entry.response.frequencies != grid.frequencies) {
                if (!same) {
                    entry.sections = derived::clone_designed_sections(sections);
                }
                // Moves out the entry's own lists, so a filter being dragged is evaluated in the
                // storage it already has.
                ResponseLists lists{std::move(entry.response.values),
                                    std::move(entry.response.magnitude_db),
                                    std::move(entry.response.phase_deg)};
                entry.response = evaluate_into(std::move(lists), sections, grid, filter_palette(i),
                                               chart.pool.scratch);
                entry.stability = judge_sections(sections.sections, rate);
            }
        } else {
            // Reached only when i equals the cache size, so the new entry lands at index i and the
            // reads after this branch are valid.
            cache.push_back({derived::clone_designed_sections(sections),
                             evaluate_pooled_response(sections, i, grid, chart.pool),
                             judge_sections(sections.sections, rate)});
        }
        // The chart receives a copy, because installed responses are later recycled while the
        // cache must keep its own.
        out.responses.push_back(pooled_copy(cache[i].response, chart.pool));
        report.filters.push_back(cache[i].stability);
    }
    if (eq.new_filter) {
        Response response = evaluate_into(take_lists(chart.pool), *eq.new_filter, grid,
                                          total_colour, chart.pool.scratch);
        // The filter being added is drawn even if its sections are disabled.
        response.traced = true;
        out.new_filter = std::move(response);
        report.new_filter = judge_sections(eq.new_filter->sections, rate);
    }
    out.report.value = std::move(report);
}

void editor_traces_into(EditorChart& chart, const CrossoverInput& crossover, dsp::SampleRate rate,
                        EditorTraces& out) {
    const auto& grid = chart.grid;
    StabilityReport::Crossover report;
    // High pass goes before low pass. read_focus counts on this order when it turns the focused
    // side into an index.
    if (crossover.high_pass) {
        out.responses.push_back(evaluate_into(take_lists(chart.pool), *crossover.high_pass, grid,
                                              high_pass_colour, chart.pool.scratch));
        report.high_pass = judge_sections(crossover.high_pass->sections, rate);
    }
    if (crossover.low_pass) {
        out.responses.push_back(evaluate_into(take_lists(chart.pool), *crossover.low_pass, grid,
                                              low_pass_colour, chart.pool.scratch));
        report.low_pass = judge_sections(crossover.low_pass->sections, rate);
    }
    out.report.value = report;
}

void editor_traces_into(EditorChart& chart, const FirInput& fir, dsp::SampleRate /*rate*/,
                        EditorTraces& out) {
    out.responses.push_back(fir_response(chart, fir));
    // A FIR filter has no feedback and so no poles away from the origin to judge.
    out.report.value = StabilityReport::Fir{};
}

}  // namespace

// The overload for the input's type fills the responses and the report, and the chain is added
// after it. Everything is sampled on chart.grid, and the cell is not changed until installation.
EditorTraces evaluate_editor_traces(EditorChart& chart, const ChartKey& key) {
    EditorTraces out;
    const dsp::SampleRate rate = key.rate_192k ? dsp::SampleRate::Sr192 : dsp::SampleRate::Sr96;
    std::visit([&](const auto& input) { editor_traces_into(chart, input, rate, out); }, key.input);
    if (key.chain) {
        out.chain = chain_response(chart, *key.chain);
    }
    return out;
}

// Replaces the cell's responses in three stages: the filter being added, the main traces, then the
// chain underlay. Each takes its own borrow, so none may be held by the caller. Replaced responses
// go back to the pool for the next evaluation.
void install_editor_traces(EditorChart& chart, EditorTraces&& traces) {
    ChartCell& cell = *chart.cell;
    std::vector<Response> retired;
    std::optional<Response> retired_new_filter;

    {
        auto state = cell.state.borrow_mut();
        const bool both_absent = !state->extra_response && !traces.new_filter;
        const bool both_equal = state->extra_response && traces.new_filter &&
                                response_equals(*state->extra_response, *traces.new_filter);
        // Nothing changed, so the installed response keeps its path and caches, and the fresh
        // duplicate is the one that gets recycled.
        if (both_absent || both_equal) {
            retired_new_filter = std::move(traces.new_filter);
        } else {
            if (traces.new_filter) {
                // Built before the response is moved into the state below.
                state->extra_path = build_trace_path(*state, *traces.new_filter);
            } else {
                state->extra_path.reset();
            }
            mark_trace_stale(state->trace_caches.extra);
            retired_new_filter = std::move(state->extra_response);
            state->extra_response = std::move(traces.new_filter);
        }
    }

    {
        auto state = cell.state.borrow_mut();
        auto& fresh = traces.responses;
        // Dirty paths cannot be carried over, so the responses are swapped in and all paths
        // rebuilt from them.
        if (state->paths_dirty) {
            std::swap(state->responses, fresh);
            rebuild_all_paths(*state);
            retired = std::move(fresh);
        } else {
            const auto& old = state->responses;
            auto& old_paths = state->trace_paths;
            // A trace keeps its path only if the same position held an equal response whose path
            // was really built. The bounds tests cover lists that have grown since the last
            // install.
            const auto carried = [&](std::size_t i) {
                return i < old.size() && i < old_paths.size() && old_paths[i].built &&
                       response_equals(old[i], fresh[i]);
            };
            // Worked out before the loop, which empties the old paths as it moves them and would
            // make a carried trace look changed. A selection past the end of the new list also
            // counts as a change.
            bool focused_changes = false;
            if (state->selection.kind == ChartSelection::Kind::FilterAt) {
                const std::size_t j = state->selection.index;
                focused_changes = !(j < fresh.size() && carried(j));
            }
            // The loop indexes these caches by trace, so they must have the new size first.
            resize_filter_traces(state->trace_caches.filters, fresh.size());
            std::vector<TracePath> paths(fresh.size());
            for (std::size_t i = 0; i < fresh.size(); ++i) {
                if (carried(i)) {
                    paths[i] = std::move(old_paths[i]);
                    old_paths[i] = TracePath{};
                    continue;
                }
                mark_trace_stale(state->trace_caches.filters[i]);
                const bool focused = state->selection == ChartSelection::filter_at(i);
                // Builds only what can be seen: the focused trace, and the others when all traces
                // are shown and the response is traced.
                if (focused || (state->options.show_all_traces && fresh[i].traced)) {
                    build_trace_path_into(*state, fresh[i], paths[i]);
                } else {
                    paths[i] = placeholder_path();
                }
            }
            if (focused_changes) {
                // The highlight belongs to the focused trace alone, so changes to other traces
                // leave it in place.
                state->trace_caches.highlight_geometry.clear();
            }
            // After the swap, fresh holds the previous responses, which then move to retired.
            std::swap(state->responses, fresh);
            state->trace_paths = std::move(paths);
            evaluate_chart_responses(*state);
            retired = std::move(fresh);
        }
    }

    for (auto& response : retired) {
        recycle_response(chart.pool, std::move(response));
    }
    if (retired_new_filter) {
        recycle_response(chart.pool, std::move(*retired_new_filter));
    }

    std::optional<TracePath> chain_path;
    if (traces.chain && traces.chain->traced) {
        // Building a path writes the state's scratch lists, so it takes exclusive access.
        auto state = cell.state.borrow_mut();
        // The path has to be built while traces.chain still holds its response, since the next
        // block moves it into the state.
        chain_path = build_trace_path(*state, *traces.chain);
    }
    std::optional<Response> retired_chain;
    {
        auto state = cell.state.borrow_mut();
        // Runs even when there is no new chain. The empty optionals then clear the underlay, and
        // the old response is still recovered for the pool.
        retired_chain = std::move(state->underlay_response);
        state->underlay_response = std::move(traces.chain);
        state->underlay_path = std::move(chain_path);
        mark_trace_stale(state->trace_caches.underlay);
    }
    if (retired_chain) {
        recycle_response(chart.pool, std::move(*retired_chain));
    }
}

}  // namespace quorvane::widget::chart
