/*
 * Checks the signal chain overview from its state to its pixels. The tests send messages through
 * overview_update, derive the chain and its traces from an editor slot through refresh_overview,
 * and then look at the canvas, the legend or the rendered panel. One Overview carries its state
 * from call to call: a toggle records a choice, and the chain's `hidden` set follows only at the
 * next refresh. Tests that skip the refresh therefore write `hidden` by hand between toggles.
 */
#include <cmath>
#include <cstdlib>
#include <optional>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <dsp_protocol/profile/eq_filter.hpp>
#include <quorvane/screen/editor/profile_editor.hpp>
#include <quorvane/screen/overview/canvas.hpp>
#include <quorvane/screen/overview/overview.hpp>
#include <quorvane/screen/overview/panel.hpp>
#include <ui/render/software.hpp>
#include <ui/testing/harness.hpp>

#include "log_capture.hpp"
#include "view_probe.hpp"

namespace quorvane::screen::overview {
namespace {

namespace profile = dsp_protocol::profile;
using dsp_protocol::DeviceModel;

// The eight bytes become the four groups of hex digits in the stored key: 0x01, 0x23 gives "0123",
// and the last pair gives "CDEF".
dsp_protocol::SerialNumber serial() {
    return {{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};
}
// A device with a serial number has its choices kept in `exclusions.stored`; those of the demo
// device below go to `exclusions.demo`.
DeviceId physical() {
    DeviceId::Physical unit;
    unit.serial_number = serial();
    return DeviceId{unit};
}
const DeviceId demo{DeviceId::Demo{DeviceModel::Ostrel}};

// Output 0 named (shown by default), output 1 without anything (hidden by default).
Overview with_chain(const DeviceId& device) {
    // The chain is filled in directly, without a refresh, so there are no traces. The slot is
    // profile Two, which is why the stored keys end in "/2".
    Overview overview;
    OverviewChain chain;
    chain.device = device;
    chain.slot = ProfileId::Two;
    // The two flags after the output index are muted and hidden by default, followed by the
    // channel source.
    chain.outputs.push_back({"Woofer", {}, 0, false, false, ChannelSource::Left});
    chain.outputs.push_back({"Output 2", {}, 1, false, true, ChannelSource::Right});
    // `hidden` holds what is hidden at the moment. Here it agrees with the defaults, so no
    // override exists yet.
    chain.hidden = {1};
    overview.chain = chain;
    return overview;
}

TEST(OverviewUpdate, ToggleCasesOfAPhysicalUnit) {
    Overview overview = with_chain(physical());
    const std::string key = "0123-4567-89AB-CDEF/2";
    EXPECT_EQ(override_key_text(serial(), ProfileId::Two), key);

    // Hide a shown output.
    overview_update(overview, ToggleOutput{0});
    // A toggle also selects the output it acts on.
    EXPECT_EQ(overview.selected, 0U);
    ASSERT_TRUE(overview.exclusions.stored.contains(key));
    // Output 0 is shown by default, so hiding it departs from the default and is recorded in
    // `excluded`; `included` is for outputs that are hidden by default.
    EXPECT_EQ(overview.exclusions.stored.at(key).excluded, std::set<OutputIndex>{0});
    EXPECT_TRUE(overview.exclusions.stored.at(key).included.empty());
    EXPECT_TRUE(overview.exclusions.changed);

    // Back to no entry once the refresh has hidden it.
    overview.exclusions.changed = false;
    // Stands in for the refresh. A toggle reads `hidden` to choose its direction, so without this
    // line the second toggle would ask to hide output 0 again instead of showing it.
    overview.chain->hidden = {0, 1};
    overview_update(overview, ToggleOutput{0});
    // Showing output 0 matches its default, which empties both sets, and an entry with two empty
    // sets is removed rather than kept.
    EXPECT_FALSE(overview.exclusions.stored.contains(key));
    EXPECT_TRUE(overview.exclusions.changed);

    // Show a hidden one: it goes into `included`.
    overview.chain->hidden = {1};
    overview.exclusions.changed = false;
    overview_update(overview, ToggleOutput{1});
    EXPECT_EQ(overview.exclusions.stored.at(key).included, std::set<OutputIndex>{1});
    EXPECT_TRUE(overview.exclusions.changed);

    // With two overrides, returning one to its default keeps the other.
    overview_update(overview, ToggleOutput{0});
    // Output 1 is now shown by choice and output 0 hidden by choice, so the set a refresh would
    // give is {0}.
    overview.chain->hidden = {0};
    overview_update(overview, ToggleOutput{0});
    EXPECT_EQ(overview.exclusions.stored.at(key).included, std::set<OutputIndex>{1});
    EXPECT_TRUE(overview.exclusions.stored.at(key).excluded.empty());

    // A toggle that leaves an equal override does not set `changed` (the refresh has not yet
    // shown output 1).
    overview.chain->hidden = {1};
    overview.exclusions.changed = false;
    overview_update(overview, ToggleOutput{1});
    EXPECT_EQ(overview.exclusions.stored.at(key).included, std::set<OutputIndex>{1});
    EXPECT_FALSE(overview.exclusions.changed);
}

// With as many profiles' choices as the configuration keeps, a choice for one more profile is
// refused and said once; the stored choices stay, and can still be changed or removed.
TEST(OverviewUpdate, AChoiceBeyondTheMostTheConfigurationKeepsIsRefusedAndNothingStoredIsDropped) {
    Overview overview = with_chain(physical());
    const std::string key = "0123-4567-89AB-CDEF/2";
    // Fills the map to its limit with keys such as "00000042". None of them equals `key`, so the
    // toggle below would need one entry too many.
    for (std::size_t i = 0; i < config::max_overview_exclusions; ++i) {
        overview.exclusions.stored.emplace(fmt::format("{:08}", i), OutputOverride{{}, {1}});
    }
    // A copy, so that the comparison after the refused toggle covers the content of the entries
    // and not just their number.
    const config::OverviewExclusions before = overview.exclusions.stored;
    LogCapture capture;
    overview_update(overview, ToggleOutput{0});
    EXPECT_TRUE(overview.exclusions.refused);
    EXPECT_FALSE(overview.exclusions.changed);
    EXPECT_EQ(overview.exclusions.stored, before);
    EXPECT_EQ(capture.messages(),
              (std::vector<std::string>{"Overview outputs not kept: the configuration holds as "
                                        "many profiles' choices as it can"}));
    // The log event names the profile whose choice was refused and the limit that stopped it.
    EXPECT_EQ(capture.events().at(0).field("key"), key);
    EXPECT_EQ(capture.events().at(0).field("limit"), "20000");

    // The choice of a profile already stored still changes.
    overview.exclusions.refused = false;
    // Swaps one filler entry for this profile's own, which keeps the map exactly at its limit. The
    // key to erase is read from the copy, so it does not refer into the element being removed.
    overview.exclusions.stored.erase(before.begin()->first);
    overview.exclusions.stored.emplace(key, OutputOverride{{1}, {}});
    overview_update(overview, ToggleOutput{0});
    EXPECT_FALSE(overview.exclusions.refused);
    EXPECT_TRUE(overview.exclusions.changed);
    // The sets are given as included, then excluded: output 1 stays included and output 0 joins as
    // excluded. The entry already exists, so the limit does not apply.
    EXPECT_EQ(overview.exclusions.stored.at(key), (OutputOverride{{1}, {0}}));
    EXPECT_EQ(overview.exclusions.stored.size(), config::max_overview_exclusions);
}

// The demo device has no serial number to build a stored key from, so its choices must leave both
// `stored` and `changed` alone.
TEST(OverviewUpdate, DemoOverridesStayInMemoryAndUnknownOutputsOnlySelect) {
    Overview overview = with_chain(demo);
    overview_update(overview, ToggleOutput{0});
    EXPECT_TRUE(overview.exclusions.stored.empty());
    EXPECT_FALSE(overview.exclusions.changed);
    ASSERT_NE(find_output_override(overview.exclusions, demo, ProfileId::Two), nullptr);
    // Demo choices are kept per profile: the toggle was made with profile Two in the chain, so
    // profile One has none.
    EXPECT_EQ(find_output_override(overview.exclusions, demo, ProfileId::One), nullptr);

    // The chain has outputs 0 and 1 only. For output 7 there is no default to compare with, so the
    // toggle does no more than select.
    overview_update(overview, ToggleOutput{7});
    EXPECT_EQ(overview.selected, 7U);
    // The same holds with no chain at all: the selection is taken and no override is created.
    Overview empty;
    overview_update(empty, ToggleOutput{3});
    EXPECT_EQ(empty.selected, 3U);
    EXPECT_TRUE(empty.exclusions.demo.empty());
}

TEST(OverviewUpdate, HoverSelectAndOpen) {
    Overview overview;
    // With nothing selected yet, the filter editor opens at output 0.
    EXPECT_EQ(overview_update(overview, OpenInFilterEditor{}), 0U);
    overview_update(overview, HoverOutput{3});
    EXPECT_EQ(overview.highlight, 3U);
    EXPECT_TRUE(overview.legend_hover);
    // An unhover counts only for the output that is highlighted now. If the leave of entry 2
    // arrives after the enter of entry 3, it must not clear the new highlight.
    overview_update(overview, UnhoverOutput{2});
    EXPECT_EQ(overview.highlight, 3U);
    overview_update(overview, UnhoverOutput{3});
    EXPECT_FALSE(overview.highlight);
    // Leaving an entry clears the highlight but not `legend_hover`; the selection below resets
    // that flag.
    EXPECT_TRUE(overview.legend_hover);

    // Selecting highlights the output as well, this time as a selection and not as a hover in the
    // legend.
    overview_update(overview, SelectOutput{5});
    EXPECT_EQ(overview.highlight, 5U);
    EXPECT_FALSE(overview.legend_hover);
    EXPECT_EQ(overview_update(overview, OpenInFilterEditor{}), 5U);  // no chain: as picked
    overview = with_chain(demo);
    overview_update(overview, SelectOutput{5});
    // Selection 5 was made against a chain of two outputs, so opening falls back to output 0
    // instead of handing the editor an index the chain lacks.
    EXPECT_EQ(overview_update(overview, OpenInFilterEditor{}), 0U);  // not in the chain
    overview_update(overview, SelectOutput{1});
    EXPECT_EQ(overview_update(overview, OpenInFilterEditor{}), 1U);
}

// ---- The refresh ---------------------------------------------------------------------------

editor::ProfileEditor demo_slot() {
    // Builds a slot whose outputs can be told apart: each has its own name and one enabled filter
    // with its own values. Either of the two is enough to keep an output shown by default.
    editor::ProfileEditor slot = editor::default_editor_state(ProfileId::One, DeviceModel::Ostrel);
    // One source per output, so the list must be at least as long as `slot.outputs`. The left side
    // gets outputs 0, 2, 3, 5 and 6, the right side 1, 2, 4 and 5, and output 7 feeds neither.
    const ChannelSource sources[] = {ChannelSource::Left, ChannelSource::Right, ChannelSource::Both,
                                     ChannelSource::Left, ChannelSource::Right, ChannelSource::Both,
                                     ChannelSource::Left, ChannelSource::None};
    for (std::size_t k = 0; k < slot.outputs.size(); ++k) {
        auto& output = slot.outputs[k];
        output.source = editor::same(sources[k]);
        output.name = *profile::ChannelName::from_text("Out " + std::to_string(k + 1));
        // For k = 2 the filter's first two values are 15000 and 60, so no two outputs share the
        // same curve settings.
        output.eq = filter_editor::editor_type::eq_filters::eq_filters_editor_from_filters(
            {profile::EqFilter{true, profile::Peq{static_cast<std::uint32_t>(5000 * (k + 1)),
                                                  static_cast<std::int16_t>(30 * k), 200}}});
    }
    return slot;
}

// `work.evaluations` adds up over refreshes and `generation` tells one trace set from the next, so
// together they show how much a refresh really derived again.
TEST(RefreshOverview, UnchangedSlotsKeepTheirTracesAndOneChangeDerivesOneOutput) {
    Overview overview;
    editor::ProfileEditor slot = demo_slot();
    // The source holds a pointer to the slot, so later edits of `slot` are seen by the next
    // refresh without building a new slot.
    refresh_overview(overview, OverviewSource{demo, &slot});
    ASSERT_TRUE(overview.traces);
    ASSERT_TRUE(overview.chain);
    EXPECT_EQ(overview.chain->outputs.size(), 8U);
    EXPECT_EQ(overview.traces->outputs.size(), 7U);  // output 8 has no source
    ASSERT_EQ(overview.traces->sums.size(), 2U);
    EXPECT_EQ(overview.traces->sums[0].sum_side, 0);
    EXPECT_EQ(overview.traces->sums[1].sum_side, 1);
    // One evaluation per output with a trace; the two sums do not add to the count.
    EXPECT_EQ(overview.work.evaluations, 7U);
    const std::uint64_t generation = overview.traces->generation;

    refresh_overview(overview, OverviewSource{demo, &slot});
    // With the slot unchanged the trace set is kept as it is: same generation, and still 7
    // evaluations.
    EXPECT_EQ(overview.traces->generation, generation);
    EXPECT_EQ(overview.work.evaluations, 7U);

    // Inverting one output derives that output alone, taking the count from 7 to 8, while the set
    // as a whole moves on by one generation.
    slot.outputs[2].inverted = editor::same(true);
    refresh_overview(overview, OverviewSource{demo, &slot});
    EXPECT_EQ(overview.traces->generation, generation + 1);
    EXPECT_EQ(overview.work.evaluations, 8U);

    // Digital output bypasses the chain: the flag appears on both the chain and the traces, and
    // the output traces are dropped rather than left over from the previous refresh.
    slot.audio_output = editor::same(profile::AudioOutput::Digital);
    refresh_overview(overview, OverviewSource{demo, &slot});
    EXPECT_TRUE(overview.traces->bypassed);
    EXPECT_TRUE(overview.traces->outputs.empty());
    EXPECT_TRUE(overview.chain->bypassed);

    // No source: only the highlight goes.
    overview.highlight = 2;
    overview.selected = 2;
    // The highlight belongs to what is on screen and goes with the source; the selection survives,
    // so it still applies when a source returns.
    refresh_overview(overview, std::nullopt);
    EXPECT_FALSE(overview.highlight);
    EXPECT_EQ(overview.selected, 2U);
}

TEST(RefreshOverview, HiddenAndMutedOutputsGetNoTrace) {
    Overview overview;
    editor::ProfileEditor slot = demo_slot();
    slot.outputs[0].muted = editor::same(true);
    // Both the name and the filter from demo_slot must go, since either one alone would keep
    // output 1 shown by default.
    slot.outputs[1].name = profile::ChannelName{};
    slot.outputs[1].eq = {};
    refresh_overview(overview, OverviewSource{demo, &slot});
    EXPECT_TRUE(overview.chain->hidden.contains(1));
    // A muted output stays in the chain with its flag and is not put among the hidden ones; it
    // only loses its trace.
    EXPECT_TRUE(overview.chain->outputs[0].muted);
    for (const auto& trace : overview.traces->outputs) {
        EXPECT_NE(trace.output, 0U);
        EXPECT_NE(trace.output, 1U);
    }
}

// ---- Canvas geometry -----------------------------------------------------------------------

TEST(SignalChainCanvas, GridPositionsAndThinnedLabels) {
    // The plot is the canvas less its margins, here 60 px in width and 40 px in height.
    const CanvasPlot plot = canvas_plot(300.0F, 200.0F);
    EXPECT_EQ(plot.width, 240.0F);
    EXPECT_EQ(plot.height, 160.0F);
    // Grid lines sit at half pixels, where a line one pixel wide covers a single column or row
    // instead of being smeared over two.
    EXPECT_EQ(grid_line(canvas_x(1000.0F, plot)), 180.5F);
    EXPECT_EQ(grid_line(canvas_y(0.0F, false, plot)), 60.5F);

    // Labels are thinned by plot height: at 120 px only every 20 dB is labelled, while 6 px more
    // is enough for eight labels.
    EXPECT_EQ(value_labels(false, {240.0F, 120.0F}),
              (std::vector<float>{-40.0F, -20.0F, 0.0F, 20.0F}));
    EXPECT_EQ(value_labels(false, {240.0F, 126.0F}).size(), 8U);
    EXPECT_EQ(value_labels(true, {240.0F, 60.0F}), (std::vector<float>{-180.0F, 0.0F, 180.0F}));
}

TEST(SignalChainCanvas, SidesSelectTheirOutputsAndSums) {
    SignalChainTraces traces;
    // Sources 0, 1 and 2 are left, right and both, so output 2 must turn up on either side.
    for (const std::uint8_t source : {std::uint8_t{0}, std::uint8_t{1}, std::uint8_t{2}}) {
        ChainTrace trace;
        trace.output = source;
        trace.source = source;
        traces.outputs.push_back(trace);
    }
    for (const std::uint8_t side : {std::uint8_t{0}, std::uint8_t{1}}) {
        ChainTrace sum;
        sum.sum_side = side;
        traces.sums.push_back(sum);
    }
    // The left side takes outputs 0 and 2 and then the sum of side 0. Outputs come before sums,
    // and both sides together give 3 + 2 = 5 traces.
    const auto left = select_chain_traces(traces, ChainSide::Left);
    ASSERT_EQ(left.size(), 3U);
    EXPECT_EQ(left[0]->output, 0U);
    EXPECT_EQ(left[1]->output, 2U);
    EXPECT_EQ(left[2]->sum_side, 0);
    EXPECT_EQ(select_chain_traces(traces, ChainSide::Both).size(), 5U);
}

TEST(SignalChainCanvas, PhaseLosesTheCommonDelayAndSplitsAtWraps) {
    // 1 kHz with 1 ms of delay: a whole turn, so the phase is unchanged.
    EXPECT_NEAR(display_phase(-360.0F * 1.0F, 1000.0F, 0.001), 0.0F, 1e-4F);
    // The lower edge of the range is folded to the upper one, so a half turn is displayed as 180
    // and not as -180. The delay is zero here and adds nothing.
    EXPECT_EQ(display_phase(-180.0F, 100.0F, 0.0), 180.0F);

    const CanvasPlot plot = canvas_plot(300.0F, 200.0F);
    ChainTrace trace;
    // From -170 to 170 the short way is 20 degrees down through -180, not 340 degrees up, so the
    // line has to be split there. The step from 170 to 160 needs no split.
    trace.phase_deg = {-170.0F, 170.0F, 160.0F};
    trace.magnitude_db = {0.0F, 0.0F, 0.0F};
    const std::vector<float> frequencies = {100.0F, 200.0F, 300.0F};
    const auto runs = phase_runs(trace, frequencies, 0.0, plot);
    ASSERT_EQ(runs.size(), 2U);
    ASSERT_EQ(runs[0].size(), 2U);
    // The wrap lies 10 of the 20 degrees along, half way between 100 and 200 Hz. Half way on a
    // logarithmic axis is the geometric mean, about 141.4 Hz.
    const float fc = 100.0F * std::sqrt(2.0F);
    EXPECT_NEAR(runs[0][1].x, canvas_x(fc, plot), 1e-3F);
    // The first run ends on the lower edge and the second starts on the upper edge at the same
    // frequency, so the curve reaches both borders without a vertical stroke between them.
    EXPECT_NEAR(runs[0][1].y, canvas_y(-180.0F, true, plot), 1e-3F);
    EXPECT_NEAR(runs[1][0].y, canvas_y(180.0F, true, plot), 1e-3F);
    // The crossing point, then the points at 200 and 300 Hz.
    EXPECT_EQ(runs[1].size(), 3U);

    // A point far below −150 dB breaks the line.
    trace.phase_deg = {10.0F, 20.0F, 30.0F};
    trace.magnitude_db = {0.0F, -200.0F, 0.0F};
    const auto broken = phase_runs(trace, frequencies, 0.0, plot);
    // The middle point is left out, which leaves one run on either side of it.
    EXPECT_EQ(broken.size(), 2U);
}

// One draw of the canvas program into `state`: the grid, then a layer per trace.
std::vector<ui::canvas::Geometry> draw_canvas(SignalChainCanvasState& state, const Overview& o,
                                              bool show_phase = false) {
    // The renderer and the canvas are new on each call, so anything reused between two draws must
    // come from `state`. The traces are dereferenced below, so a refresh with a source has to come
    // first.
    const ui::render::SoftwareRenderer renderer;
    const SignalChainCanvas canvas(o.highlight, &*o.traces, show_phase, ChainSide::Both);
    return canvas.draw(state, renderer, ui::Theme::dark(), {0.0F, 0.0F, 900.0F, 300.0F}, {});
}

TEST(SignalChainCanvas, ATraceSetComputedAgainStrokesOnlyTheTracesThatChanged) {
    // Each trace is a layer of its own that the renderer keeps as a raster while it stays: an
    // edit of one output builds that output's layer and the sums' again, and no other.
    Overview overview;
    editor::ProfileEditor slot = demo_slot();
    refresh_overview(overview, OverviewSource{demo, &slot});
    SignalChainCanvasState state;
    const auto before = draw_canvas(state, overview);
    // The traces are copied because the next draw updates `trace_layers` in place. demo_slot gives
    // nine of them: seven outputs and two sums.
    const std::vector<ChainTrace> shown_before = [&] {
        std::vector<ChainTrace> t;
        for (const auto& layer : state.trace_layers) {
            t.push_back(layer.input.trace);
        }
        return t;
    }();
    ASSERT_EQ(before.size(), 1U + shown_before.size());  // the grid, then the traces
    EXPECT_EQ(state.trace_draws, shown_before.size());

    // Drawn again unchanged: nothing is built.
    EXPECT_EQ(draw_canvas(state, overview), before);
    EXPECT_EQ(state.trace_draws, shown_before.size());

    slot.outputs[2].inverted = editor::same(true);
    refresh_overview(overview, OverviewSource{demo, &slot});
    // `trace_draws` only counts up, so the work of the next draw is the difference from this
    // value.
    const std::uint64_t built = state.trace_draws;
    const auto after = draw_canvas(state, overview);
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(after[0], before[0]);  // the grid
    std::size_t changed = 0;
    for (std::size_t i = 0; i < shown_before.size(); ++i) {
        const bool same = state.trace_layers[i].input.trace == shown_before[i];
        changed += same ? 0 : 1;
        // The geometry must be equal exactly when the trace is. The index is one higher than the
        // layer's because the grid comes first.
        EXPECT_EQ(after[i + 1] == before[i + 1], same) << "trace " << i;
    }
    EXPECT_GE(changed, 2U);  // output 3 and a sum it feeds
    // Output index 2 feeds both sides, so its own trace and the two sums are affected, and the
    // other six outputs must keep their layers.
    EXPECT_LT(changed, shown_before.size());
    EXPECT_EQ(state.trace_draws, built + changed);

    // A highlight restyles every trace (the others are dimmed); the phase view draws every
    // trace without the common delay.
    overview.highlight = 0;
    const auto highlighted = draw_canvas(state, overview);
    for (std::size_t i = 1; i < highlighted.size(); ++i) {
        EXPECT_NE(highlighted[i], after[i]) << "trace " << i;
    }
    // The highlighted output is moved to the last layer, which is drawn over the others.
    EXPECT_EQ(state.trace_layers.back().input.trace.output, 0U);  // on top
    overview.highlight.reset();
    const std::uint64_t before_phase = state.trace_draws;
    (void)draw_canvas(state, overview, true);
    EXPECT_EQ(state.trace_draws, before_phase + shown_before.size());
}

TEST(SignalChainCanvas, KeptTraceLayersDrawWhatAFreshWindowDraws) {
    // The overview edited frame after frame, drawn as the runtime draws it (only what changed,
    // unchanged traces from the rasters kept since earlier edits), against a fresh window of the
    // same state. A raster is painted from its third frame on (drawn directly, then from its own
    // raster, then with the others' as one), so both are compared there.
    Overview overview;
    editor::ProfileEditor slot = demo_slot();
    refresh_overview(overview, OverviewSource{demo, &slot});
    // The view refers to `overview` itself, so the long-lived harness and each fresh one describe
    // the same current state.
    const auto view = [&] { return overview_panel(overview, true); };
    const auto settled = [](ui::testing::Harness& h) {
        (void)h.render(ui::Theme::dark());
        (void)h.render(ui::Theme::dark());
        return h.render(ui::Theme::dark());
    };
    ui::testing::Harness live({1400.0F, 600.0F}, view);
    (void)settled(live);
    for (std::size_t step = 0; step < 6; ++step) {
        SCOPED_TRACE(step);
        // Over the six steps each of the three outputs is set both ways: output 0 is inverted at
        // step 0 and set back at step 3, output 1 goes the other way at steps 1 and 4.
        slot.outputs[step % 3].inverted = editor::same(step % 2 == 0);
        refresh_overview(overview, OverviewSource{demo, &slot});
        // The live harness keeps its earlier view until it is rebuilt; without this the edit would
        // not reach it.
        live.rebuild();
        const ui::image::Pixels shown = settled(live);
        ui::testing::Harness fresh({1400.0F, 600.0F}, view);
        // The tolerance is zero, so a raster kept from before an edit shows up even if it differs
        // by one colour step.
        const auto difference = ui::testing::compare(shown, settled(fresh), 0);
        EXPECT_EQ(difference.differing_pixels, 0U)
            << "largest difference " << difference.max_channel;
    }
}

// ---- Panel ---------------------------------------------------------------------------------

TEST(OverviewPanel, LegendFollowsSideMatchAndBypass) {
    Overview overview = with_chain(demo);
    overview.chain->outputs.push_back({"Sub", {}, 2, true, false, ChannelSource::Both});
    // An output without a source feeds no side, so four outputs in the chain give three legend
    // entries.
    overview.chain->outputs.push_back({"Off", {}, 3, false, false, ChannelSource::None});
    // The flag says whether the chain belongs to the profile on show; when it does not, the legend
    // stays empty instead of naming another profile's outputs.
    EXPECT_TRUE(legend_outputs(overview, false).empty());
    EXPECT_TRUE(chain_matches(overview, demo, ProfileId::Two));
    EXPECT_FALSE(chain_matches(overview, demo, ProfileId::One));

    auto all = legend_outputs(overview, true);
    ASSERT_EQ(all.size(), 3U);
    EXPECT_FALSE(all[0].dimmed);
    EXPECT_TRUE(all[1].dimmed);  // hidden, still clickable
    EXPECT_TRUE(all[1].clickable);
    EXPECT_TRUE(all[2].dimmed);  // muted, not clickable
    EXPECT_FALSE(all[2].clickable);

    // Left keeps "Woofer" and "Sub", whose source is both sides; "Output 2" is on the right only.
    overview.side = ChainSide::Left;
    EXPECT_EQ(legend_outputs(overview, true).size(), 2U);
    // Under bypass the entries remain listed but lose their effect, even the one that was bright
    // and clickable before.
    overview.chain->bypassed = true;
    for (const auto& entry : legend_outputs(overview, true)) {
        EXPECT_TRUE(entry.dimmed);
        EXPECT_FALSE(entry.clickable);
    }
    // The colours repeat after eight outputs, so any higher index still gets one.
    EXPECT_EQ(output_colour(8), output_colour(0));
    EXPECT_EQ(output_colour(9), output_colour(1));
}

// The legend stands inside the header row from an offered width of exactly 1060 px on, and on a
// line of its own below the header at any narrower width.
TEST(OverviewPanel, TheLegendJoinsTheHeaderRowFrom1060Px) {
    struct Case {
        float offered;  // the width the responsive header gets
        bool one_row;
    };
    const Overview overview = with_chain(demo);
    // The quarter pixel steps around the limit catch a width that is rounded before it is
    // compared: 1059.75 must still give two rows.
    for (const Case c : {Case{700.0F, false}, Case{1059.0F, false}, Case{1059.75F, false},
                         Case{1060.0F, true}, Case{1060.25F, true}, Case{1400.0F, true}}) {
        SCOPED_TRACE(c.offered);
        // Directly, and inside the panel, whose 12 px padding on each side takes its share.
        ui::testing::Harness direct({c.offered, 200.0F}, [&] {
            return chart_panel_responsive(overview, true, ui::Size{c.offered, 200.0F});
        });
        // The panel is made 24 px wider, twice its 12 px padding, so the header inside is offered
        // the same width as in the direct harness.
        ui::testing::Harness panel({c.offered + 24.0F, 400.0F},
                                   [&] { return overview_panel(overview, true); });
        for (ui::testing::Harness* h : {&direct, &panel}) {
            h->rebuild();
            const view_probe::Probe p = view_probe::probe(*h);
            ASSERT_TRUE(p.has_text("Signal chain"));
            ASSERT_TRUE(p.has_text("Woofer"));
            // An entry's name stands for the legend and the title for the header row. The distance
            // between their centres is near zero on one row and at least a line's height when the
            // legend is below.
            const float dy = p.text_centre("Woofer").y - p.text_centre("Signal chain").y;
            if (c.one_row) {
                EXPECT_LT(std::abs(dy), 4.0F);
            } else {
                EXPECT_GT(dy, 15.0F) << "below the header's row";
            }
        }
    }
}

// An output is hidden by default only while it has nothing of its own: no name, no EQ filter, no
// FIR taps and no crossover side; its mute and source play no part.
TEST(RefreshOverview, AnOutputIsHiddenByDefaultOnlyWithNothingOfItsOwn) {
    // Each case gives the output a single property, so a wrong result points at the one rule that
    // failed.
    enum class Own {
        Nothing,
        Name,
        EqFilter,
        DisabledEqFilter,
        FirTaps,
        HighPass,
        LowPass,
        Muted,
        NoSource
    };
    struct Case {
        Own own;
        bool hidden;
    };
    for (const Case c :
         {Case{Own::Nothing, true}, Case{Own::Name, false}, Case{Own::EqFilter, false},
          Case{Own::DisabledEqFilter, false}, Case{Own::FirTaps, false}, Case{Own::HighPass, false},
          Case{Own::LowPass, false}, Case{Own::Muted, true}, Case{Own::NoSource, true}}) {
        SCOPED_TRACE(static_cast<int>(c.own));
        editor::ProfileEditor slot =
            editor::default_editor_state(ProfileId::One, DeviceModel::Ostrel);
        auto& output = slot.outputs[3];
        // Set for each case, so that only NoSource tests an output without a source.
        output.source = editor::same(ChannelSource::Left);
        switch (c.own) {
            case Own::Nothing:
                break;
            case Own::Name:
                output.name = *profile::ChannelName::from_text("Mid");
                break;
            case Own::EqFilter:
            // A disabled filter counts like an enabled one: it is still something the user has set
            // up, and hiding the output would hide it too.
            case Own::DisabledEqFilter:
                output.eq = filter_editor::editor_type::eq_filters::eq_filters_editor_from_filters(
                    {profile::EqFilter{c.own == Own::EqFilter, profile::Peq{100000, 30, 200}}});
                break;
            case Own::FirTaps:
                output.fir.applied_taps =
                    std::make_shared<const std::vector<double>>(std::vector<double>{0.5, 0.5});
                break;
            case Own::HighPass:
                output.high_pass.kind = editor::CrossoverKind::Butterworth;
                break;
            case Own::LowPass:
                output.low_pass.kind = editor::CrossoverKind::Butterworth;
                break;
            // Mute and, below, a missing source leave the output hidden, as in the case with
            // nothing set.
            case Own::Muted:
                output.muted = editor::same(true);
                break;
            case Own::NoSource:
                output.source = editor::same(ChannelSource::None);
                break;
        }
        const auto channels = overview_channels(slot);
        ASSERT_EQ(channels.size(), 8U);
        EXPECT_EQ(channels[3].hidden_by_default, c.hidden);
        // Without a name of its own an output is labelled by its number counted from one, so index
        // 3 reads "Output 4".
        EXPECT_EQ(channels[3].name, c.own == Own::Name ? "Mid" : "Output 4");
        // With no choice of the user's, the default decides what the overview hides.
        Overview overview;
        refresh_overview(overview, OverviewSource{demo, &slot});
        ASSERT_TRUE(overview.chain);
        EXPECT_EQ(overview.chain->hidden.contains(3), c.hidden);
    }
}

TEST(OverviewPanel, DrawsTheOutputsOfAnEightOutputSlot) {
    Overview overview;
    editor::ProfileEditor slot = demo_slot();
    refresh_overview(overview, OverviewSource{demo, &slot});
    // The toggle alone only records the choice; the second refresh applies it to the chain, which
    // is why the hidden set is checked after that.
    overview_update(overview, ToggleOutput{2});
    refresh_overview(overview, OverviewSource{demo, &slot});
    EXPECT_TRUE(overview.chain->hidden.contains(2));
    ui::testing::Harness harness({1400.0F, 600.0F}, [&] { return overview_panel(overview, true); });
    harness.rebuild();
    const ui::image::Pixels pixels = harness.render(ui::Theme::dark());
    // Saves the rendered image only when the variable is set; the result of writing it does not
    // affect the test.
    if (const char* shot = std::getenv("QUORVANE_OVERVIEW_SHOT")) {
        (void)harness.renderer().write_png(shot);
    }
    // Some pixel of the canvas area carries output 1's colour (the traces are drawn).
    const ui::Color colour = output_colour(0);
    // Image bytes run from 0 to 255 and colour channels from 0 to 1, so the channel is scaled
    // first. The margin of 12 steps allows for blending at a stroke's edges.
    const auto close = [](std::uint8_t byte, float c) {
        return std::abs(static_cast<float>(byte) - c * 255.0F) < 12.0F;
    };
    bool found = false;
    // Four bytes make one pixel. The bound keeps the whole group inside the buffer, and the loop
    // ends at the first match.
    for (std::size_t i = 0; i + 3 < pixels.rgba.size() && !found; i += 4) {
        found = close(pixels.rgba[i], colour.r) && close(pixels.rgba[i + 1], colour.g) &&
                close(pixels.rgba[i + 2], colour.b);
    }
    EXPECT_TRUE(found);
}

}  // namespace
}  // namespace quorvane::screen::overview
