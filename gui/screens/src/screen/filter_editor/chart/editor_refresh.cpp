/*
 * Brings the chart up to date with the channel being edited. Each refresh turns the target and
 * options into a key and compares it with the stored one, so markers are collected again only for
 * changed inputs and traces evaluated again only for changed inputs or a new grid. The steps
 * depend on their order: cell and options first, then the grid, the traces on that grid, the
 * stored key, and finally the selection. A target that cannot be resolved returns the chart to an
 * empty state.
 */
#include <quorvane/screen/filter_editor/chart/editor_chart.hpp>
#include <quorvane/widget/chart/paths.hpp>

namespace quorvane::widget::chart {

namespace {

namespace derived = screen::filter_editor::derived;
using screen::editor::ChainSide;
using screen::editor::CrossoverKind;
using screen::editor::ProfileEditor;

// Standard leaves the switch and shares the final return, so a value outside the enum also gets
// -24 to 12.
ValueRange magnitude_range_of(MagnitudeRange magnitude) {
    switch (magnitude) {
        case MagnitudeRange::Fine:
            return {-12.0F, 6.0F, 0};
        case MagnitudeRange::Wide:
            return {-50.0F, 20.0F, 0};
        case MagnitudeRange::Standard:
            break;
    }
    return {-24.0F, 12.0F, 0};
}

// Indexes the channel without a check, so resolvable must have accepted the target. The crossover
// case reads the outputs whatever target.output says, which is why resolvable refuses a crossover
// on an input.
EditorInput design_input(const EditorTarget& target) {
    const ProfileEditor& editor = *target.editor;
    const auto rate = editor.sampling_rate.current;
    const auto channel = static_cast<std::size_t>(target.channel);
    switch (target.editor_type) {
        case EditorType::Eq: {
            const auto& eq = target.output ? editor.outputs[channel].eq : editor.inputs[channel].eq;
            auto designed = screen::editor::eq_chain_input(eq, rate);
            return EqInput{std::move(designed.stages), std::move(designed.new_filter)};
        }
        case EditorType::Fir: {
            const auto& fir =
                target.output ? editor.outputs[channel].fir : editor.inputs[channel].fir;
            return FirInput{fir.applied_taps, fir.applied_enabled};
        }
        case EditorType::Crossover:
            break;
    }
    const auto& output = editor.outputs[channel];
    return CrossoverInput{
        screen::editor::crossover_chain_input(output.high_pass, ChainSide::HighPass, rate),
        screen::editor::crossover_chain_input(output.low_pass, ChainSide::LowPass, rate)};
}

// The index returned is a position in the list of traces, so it has to follow the order in which
// the traces are evaluated.
EditorFocus read_focus(const EditorTarget& target) {
    const ProfileEditor& editor = *target.editor;
    const auto channel = static_cast<std::size_t>(target.channel);
    switch (target.editor_type) {
        case EditorType::Eq: {
            const auto& eq = target.output ? editor.outputs[channel].eq : editor.inputs[channel].eq;
            if (!eq.selection) {
                return {};
            }
            if (const auto* f = std::get_if<
                    screen::filter_editor::editor_type::eq_filters::EqSelection::Filter>(
                    &eq.selection->value)) {
                return EditorFocus::filter_at(f->index);
            }
            // A selection that is not an existing filter means the one being added. The index is
            // only a filler here.
            return {EditorFocus::new_filter, 0};
        }
        case EditorType::Fir:
            return {};
        case EditorType::Crossover:
            break;
    }
    const auto& output = editor.outputs[channel];
    switch (output.crossover_focus) {
        case screen::editor::crossover_focus_high_pass:
            return EditorFocus::filter_at(0);
        case screen::editor::crossover_focus_low_pass:
            // The high pass trace, when there is one, comes first in the list. The low pass is
            // therefore at 1 beside a high pass and at 0 when the high pass kind is None.
            return EditorFocus::filter_at(output.high_pass.kind != CrossoverKind::None ? 1 : 0);
        default:
            return {};
    }
}

bool resolvable(const EditorTarget& target) {
    if (target.editor == nullptr) {
        return false;
    }
    const auto count = target.output ? target.editor->outputs.size() : target.editor->inputs.size();
    if (target.channel >= count) {
        return false;
    }
    return !(target.editor_type == EditorType::Crossover && !target.output);
}

// Hands the lists to the pool before clearing, so the next channel's filters can be evaluated in
// storage already allocated.
void empty_filter_cache(EditorChart& chart) {
    for (auto& entry : chart.filter_cache) {
        recycle_response(chart.pool, std::move(entry.response));
    }
    chart.filter_cache.clear();
}

void replace_cell(EditorChart& chart) {
    // Only the plot width survives the replacement. The new value is assigned through the pointer,
    // so other holders of the shared cell see it too.
    const float width = chart.cell->state.borrow()->plot_size.width;
    *chart.cell = fresh_chart_cell(width);
}

void reset(EditorChart& chart) {
    // No key means there is nothing evaluated to drop, so repeated calls without a target cost
    // nothing.
    if (!chart.key) {
        return;
    }
    chart.key.reset();
    replace_cell(chart);
    chart.stability = StabilityReport{StabilityReport::Eq{}};
    // Cleared without recycling, because the pool itself is thrown away next.
    chart.filter_cache.clear();
    chart.pool = ResponsePool{};
    chart.spare_grid.reset();
    chart.grid_scratch = dsp::GridScratch{};
    chart.fir_spectra = derived::FirSpectrumCache{{}, derived::editor_fir_cache_limit};
    chart.derived_cache = derived::DerivedCache{};
    chart.focus = EditorFocus{};
}

void sync_options(ChartCell& cell, const ChartOptions& wanted, EditorType type) {
    bool changed = false;
    {
        auto state = cell.state.borrow_mut();
        // A reference into the state, not a copy: each option must be compared with the wanted
        // value before it is overwritten.
        const ChartOptions& have = state->options;
        if (have == wanted && state->editor_type == type) {
            return;
        }
        state->editor_type = type;
        state->options.show_phase = wanted.show_phase;
        if (have.show_all_traces != wanted.show_all_traces) {
            state->options.show_all_traces = wanted.show_all_traces;
            rebuild_dirty_paths(*state);
        }
        // The response and its path go together, so that no path is left without the response it
        // was built from.
        if (!wanted.show_chain) {
            state->underlay_response.reset();
            state->underlay_path.reset();
        }
        state->options.show_chain = wanted.show_chain;
        // A new range discards any zoom and goes to that range's default window. Paths are rebuilt
        // only if the window really moves.
        if (have.range != wanted.range) {
            state->options.range = wanted.range;
            const ViewWindow window = default_view_window(wanted.range, state->grid.rate);
            if (!same_window(state->view, window)) {
                state->view = window;
                refresh_chart_transforms(*state);
                rebuild_all_paths(*state);
            }
        }
        if (have.magnitude != wanted.magnitude) {
            state->options.magnitude = wanted.magnitude;
            state->magnitude = magnitude_range_of(wanted.magnitude);
            refresh_chart_transforms(*state);
            rebuild_all_paths(*state);
        }
        changed = true;
    }
    // Runs after the block above has released its borrow, and takes a new one for the
    // invalidation.
    if (changed) {
        auto state = cell.state.borrow_mut();
        invalidate_chart_caches(cell, *state);
    }
}

// Covers where the edited data lives, not what it contains. A mismatch empties the filter cache,
// but only a new device or editor type replaces the cell.
bool same_target(const ChartKey& a, const ChartKey& b) {
    return a.device == b.device && a.slot == b.slot && a.output == b.output &&
           a.channel == b.channel && a.editor_type == b.editor_type;
}

bool chains_equal(const std::optional<ChannelChain>& a, const std::optional<ChannelChain>& b) {
    if (a.has_value() != b.has_value()) {
        return false;
    }
    // Presence already matches at this point, so an absent a means both are absent and therefore
    // equal.
    return !a || derived::chain_input_equals(*a, *b);
}

}  // namespace

// The chain switch is shared by all editor types, while the other options are kept per type. The
// FIR editor never shows all traces, whatever its stored option says.
ChartOptions options_in_force(const ChartOptionsByType& options, EditorType type) {
    ChartOptions chosen = options_of(options, type);
    chosen.show_chain = options.show_chain;
    if (type == EditorType::Fir) {
        chosen.show_all_traces = false;
    }
    return chosen;
}

ChartCell fresh_chart_cell(float width) {
    ChartCell cell;
    {
        auto state = cell.state.borrow_mut();
        // A negative width is raised to zero before the transforms are computed from it.
        state->plot_size.width = std::max(width, 0.0F);
        refresh_chart_transforms(*state);
    }
    return cell;
}

EditorChart initial_editor_chart() {
    EditorChart chart;
    chart.cell = std::make_shared<ChartCell>();
    // Starts the chart with the same grid as its cell.
    chart.grid = chart.cell->state.borrow()->grid;
    chart.fir_spectra.limit = derived::editor_fir_cache_limit;
    return chart;
}

void refresh_editor_chart(EditorChart& chart, const std::optional<EditorTarget>& target,
                          const ChartOptionsByType& options) {
    if (!target || !resolvable(*target)) {
        reset(chart);
        return;
    }
    const ProfileEditor& editor = *target->editor;
    const auto rate = editor.sampling_rate.current;

    ChartKey key{.chain = std::nullopt,
                 .input = design_input(*target),
                 .channel = target->channel,
                 .slot = static_cast<std::uint8_t>(editor.slot),
                 .device = target->device,
                 .editor_type = target->editor_type,
                 .output = target->output,
                 .rate_192k = rate == dsp::SampleRate::Sr192};
    const EditorFocus focus = read_focus(*target);
    if (options.show_chain) {
        auto chain = screen::editor::output_chain(editor, target->output,
                                                  static_cast<std::size_t>(target->channel), rate);
        // An empty chain is left out of the key, so later code sees the same key as with the chain
        // switched off.
        if (!std::holds_alternative<std::monostate>(chain)) {
            key.chain = std::move(chain);
        }
    }
    const ChartOptions wanted = options_in_force(options, target->editor_type);

    // The view lives in the cell, so a change of device or editor type starts from a default view,
    // whereas moving to another channel keeps the zoom.
    if (!chart.key || chart.key->editor_type != key.editor_type ||
        !(chart.key->device == key.device)) {
        replace_cell(chart);
    }
    // Must come before the grid update, which reads the view that a range change may just have
    // reset.
    sync_options(*chart.cell, wanted, key.editor_type);

    const bool target_changed = !chart.key || !same_target(*chart.key, key);
    if (target_changed) {
        empty_filter_cache(chart);
    }
    const bool inputs_unchanged = chart.key && same_target(*chart.key, key) &&
                                  chart.key->rate_192k == key.rate_192k &&
                                  editor_input_equals(chart.key->input, key.input) &&
                                  chains_equal(chart.key->chain, key.chain);

    // Short-circuits, so unchanged inputs skip the collection and leave chart.markers as they are.
    const bool markers_changed = !inputs_unchanged && collect_grid_markers(key, chart);
    const bool grid_rebuilt = update_editor_grid(chart, rate, markers_changed);

    // Traces are sampled at the grid's points, so a resize or zoom that rebuilds the grid
    // evaluates them again even for identical inputs.
    if (!inputs_unchanged || grid_rebuilt) {
        EditorTraces traces = evaluate_editor_traces(chart, key);
        // Taken out first, since the install step consumes the traces.
        StabilityReport report = std::move(traces.report);
        install_editor_traces(chart, std::move(traces));
        chart.stability = std::move(report);
        // Stored last: the tests above need the previous key, and an exception during evaluation
        // leaves the old key in place, so the next refresh tries again.
        chart.key = std::move(key);
    }

    if (target_changed || !focus_equals(focus, chart.focus)) {
        chart.focus = focus;
    }
    auto state = chart.cell->state.borrow_mut();
    const ChartSelection wanted_selection = selection_of(chart.focus);
    if (!(state->selection == wanted_selection)) {
        const ChartSelection old = state->selection;
        state->selection = wanted_selection;
        // A filter that was neither focused nor shown has only a placeholder path, so selecting it
        // needs its real path built now.
        rebuild_dirty_paths(*state);
        invalidate_highlight_caches(state->trace_caches, old, wanted_selection);
    }
}

}  // namespace quorvane::widget::chart
