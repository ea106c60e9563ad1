/*
 * Exercises the chart behind the filter editors, from pure helpers up to the full refresh. The
 * first tests cover the grid size, the search for the least stable section, the equality rules for
 * chart inputs and the way a new grid moves the visible window. The refresh tests then pass an
 * editor through a target into one chart and look at the cached responses, the shared cell state
 * and the stability report, often across several refreshes of the same chart. The last tests cover
 * the toolbar's texts and option changes, and the menu as it is laid out.
 */
#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <dsp_protocol/profile/eq_filter.hpp>
#include <quorvane/screen/editor/profile_editor.hpp>
#include <quorvane/screen/filter_editor/chart/editor_chart.hpp>
#include <quorvane/widget/chart/paths.hpp>
#include <quorvane/widget/chart/toolbar.hpp>
#include <ui/operation.hpp>
#include <ui/testing/harness.hpp>

namespace quorvane::widget::chart {
namespace {

namespace profile = dsp_protocol::profile;
using dsp_device::session::DeviceId;
using screen::editor::ProfileEditor;

TEST(GridPointCount, FollowsTwiceTheWidthInStepsOf256) {
    // Twice the width is rounded up to a multiple of 256 and held between 1024 and 4096. A width
    // of 800 gives 1600, which rounds up to 1792; 300 would give 768 and is raised to 1024; 2500
    // would give 5120 and is cut to 4096. Zero, negative and NaN widths fall back to 2048.
    const std::vector<std::pair<float, std::size_t>> cases = {
        {0.0F, 2048},   {-5.0F, 2048},  {NAN, 2048},     {300.0F, 1024}, {700.0F, 1536},
        {760.0F, 1536}, {800.0F, 1792}, {1000.0F, 2048}, {2500.0F, 4096}};
    for (const auto& [width, points] : cases) {
        EXPECT_EQ(grid_point_count(width), points) << width;
    }
}

// ---- Stability ---------------------------------------------------------------------------

struct PoleCase {
    // For a complex pole pair the radius is the square root of a2, so a2 = 0.95 gives about
    // 0.97468. The growth time matches a rise by a factor of 1000, ln(1000) / (192000 *
    // ln(radius)): for the first case 6.90776 / 9.60111 is about 0.71947 s.
    double a1;
    double a2;
    double radius;  // numpy.roots of z^2 + a1 z + a2 (tests/reference/stability_reference.py)
    double growth;  // seconds at 192 kHz, 0 when not growing
};
const std::vector<PoleCase> pole_cases = {
    {0.0, 1.000100016593933, 1.0000500070466143, 0.7194744357152045},
    {0.0, 0.9999995231628418, 0.9999997615813925, 0.0},
    {0.0, 1.0, 1.0, 0.0},
    {-1.5, 0.5625, 0.7500000000000001, 0.0},
    {1.899999976158142, 0.949999988079071, 0.974679428365589, 0.0},
};

profile::Section pole_section(double a1, double a2) {
    // The numerator is a plain 1, so no zero can cancel one of the poles under test. Sections hold
    // single precision, and a radius computed from unrounded coefficients could miss the 1e-12
    // tolerance used below.
    return {1.0F, 0.0F, 0.0F, static_cast<float>(a1), static_cast<float>(a2)};
}

TEST(LeastStableSection, RadiiMatchNumpyAndClassFollows) {
    for (const auto& c : pole_cases) {
        SCOPED_TRACE(testing::Message() << c.a1 << ", " << c.a2);
        const std::vector<profile::Section> one = {pole_section(c.a1, c.a2)};
        const auto finding = least_stable_section(one);
        const auto stability = section_stability(finding, dsp::SampleRate::Sr192);
        // Below this radius the search reports nothing and the state is clear. The second pole
        // case, at about 0.99999976, lies just above it and is therefore still reported.
        if (c.radius < 0.999999) {
            EXPECT_FALSE(finding);
            EXPECT_EQ(stability.state, SectionStability::clear);
            continue;
        }
        ASSERT_TRUE(finding);
        EXPECT_NEAR(finding->radius, c.radius, 1e-12);
        // A pole exactly on the circle already counts as Unstable; Marginal covers the narrow band
        // from the reporting limit up to 1.
        EXPECT_EQ(finding->cls,
                  c.radius >= 1.0 ? StabilityClass::Unstable : StabilityClass::Marginal);
        if (c.growth > 0.0) {
            EXPECT_EQ(stability.state, SectionStability::growing);
            EXPECT_NEAR(stability.growth_time, c.growth, 1e-9);
        } else {
            // The state is coarser than the class here: a radius of exactly 1 and one slightly
            // below it both end up as on_circle. Neither grows, so the growth time stays 0.
            EXPECT_EQ(stability.state, SectionStability::on_circle);
            EXPECT_EQ(stability.growth_time, 0.0);
        }
    }
}

TEST(LeastStableSection, TiesGoToTheLaterAndCancelledPolesAreClear) {
    // The first and last sections are identical with a radius of 1, while the middle one is well
    // inside at sqrt(0.2), about 0.447. The expected index 2 means a later section replaces an
    // earlier one of equal radius.
    const std::vector<profile::Section> tie = {pole_section(0.0, 1.0), pole_section(-0.5, 0.2),
                                               pole_section(0.0, 1.0)};
    const auto finding = least_stable_section(tie);
    ASSERT_TRUE(finding);
    EXPECT_EQ(finding->index, 2U);

    // Zeros at ±j on the poles at ±j.
    const std::vector<profile::Section> cancelled = {{1.0F, 0.0F, 1.0F, 0.0F, 1.0F}};
    EXPECT_FALSE(least_stable_section(cancelled));
    EXPECT_FALSE(least_stable_section({}));
}

// ---- Key -----------------------------------------------------------------------------------

DesignedSections stage(double b0) {
    // b0 is the only thing that differs between two stages built here, so stage(1.0) and
    // stage(2.0) count as different designs while two calls with the same value agree.
    return {{dsp::Biquad{b0, 0.0, 0.0, 1.0, 0.0, 0.0}}, {profile::Section{}}, true};
}

TEST(EditorInputEquals, ComparesByTheRuleOfEachVariant) {
    const EqInput eq{{stage(1.0), stage(2.0)}, std::nullopt};
    // An added new filter must change the key even though the stored filters stay the same, and
    // inputs of two different editor types are never equal.
    EqInput with_new = eq;
    with_new.new_filter = stage(3.0);
    EXPECT_TRUE(editor_input_equals(eq, eq));
    EXPECT_FALSE(editor_input_equals(eq, with_new));
    EXPECT_FALSE(editor_input_equals(eq, CrossoverInput{}));

    // Coefficients compare as floating-point numbers, so an input containing NaN differs even from
    // itself. A comparison by address or by bytes would call the two equal.
    EqInput nan = eq;
    nan.filters[0].biquads[0].b1 = NAN;
    EXPECT_FALSE(editor_input_equals(nan, nan));

    // FIR taps compare by the identity of the shared vector, not by content: same_values holds the
    // same numbers in another allocation and still counts as a change. Code that rebuilds
    // unchanged taps therefore invalidates the key.
    const auto taps = std::make_shared<const std::vector<double>>(std::vector<double>{1.0, 0.5});
    const auto same_values = std::make_shared<const std::vector<double>>(*taps);
    EXPECT_TRUE(editor_input_equals(FirInput{taps, true}, FirInput{taps, true}));
    EXPECT_FALSE(editor_input_equals(FirInput{taps, true}, FirInput{same_values, true}));
    EXPECT_FALSE(editor_input_equals(FirInput{taps, true}, FirInput{taps, false}));

    // The kind of focus is compared first, and the index matters only for a single filter. With
    // the total in focus the index is ignored, so 4 and 9 are equal.
    EXPECT_FALSE(focus_equals(EditorFocus{}, EditorFocus{EditorFocus::total, 0}));
    EXPECT_FALSE(focus_equals(EditorFocus::filter_at(1), EditorFocus::filter_at(2)));
    EXPECT_TRUE(
        focus_equals(EditorFocus{EditorFocus::total, 4}, EditorFocus{EditorFocus::total, 9}));
}

// ---- Grid installation ---------------------------------------------------------------------

TEST(ChartSetGrid, TheDefaultWindowFollowsTheRateAndAZoomedOneIsClamped) {
    ChartCell cell = fresh_chart_cell(800.0F);
    {
        // The inner scope ends this mutable borrow before chart_set_grid works on the same state.
        auto state = cell.state.borrow_mut();
        state->grid = dsp::new_log_grid(20.0F, 48000.0F, 1024, dsp::SampleRate::Sr96);
        // The window spans the whole old grid, which is what marks it as the default one. It must
        // then widen to 96 kHz together with the grid instead of staying at 48 kHz.
        state->view = {20.0F, 48000.0F, 0};
    }
    chart_set_grid(cell, dsp::new_log_grid(20.0F, 96000.0F, 1024, dsp::SampleRate::Sr192));
    EXPECT_EQ(cell.state.borrow()->view.fmin, 20.0F);
    EXPECT_EQ(cell.state.borrow()->view.fmax, 96000.0F);

    // This window is zoomed and its upper end lies beyond the next grid. Clamping keeps its width
    // on the logarithmic axis: 80000 / 1000 is a ratio of 80, so an upper end of 48000 puts the
    // lower end at 600.
    cell.state.borrow_mut()->view = {1000.0F, 80000.0F, 0};
    chart_set_grid(cell, dsp::new_log_grid(20.0F, 48000.0F, 1024, dsp::SampleRate::Sr96));
    EXPECT_NEAR(cell.state.borrow()->view.fmin, 600.0F, 0.01F);
    EXPECT_NEAR(cell.state.borrow()->view.fmax, 48000.0F, 0.01F);
}

// ---- The refresh ---------------------------------------------------------------------------

const DeviceId demo{DeviceId::Demo{dsp_protocol::DeviceModel::Ostrel}};

// Builds an editor whose only EQ bands sit on output 0. A count of 0 gives an empty EQ, which the
// crossover test uses.
ProfileEditor editor_with_bands(std::size_t count) {
    ProfileEditor editor = screen::editor::default_editor_state(dsp_protocol::ProfileId::One,
                                                                dsp_protocol::DeviceModel::Ostrel);
    std::vector<profile::EqFilter> bands;
    for (std::size_t i = 0; i < count; ++i) {
        // Each band gets its own frequency value, 10000, 20000, 30000 and so on, with equal gain
        // and width, so no two bands share a curve.
        bands.push_back(profile::EqFilter{
            true, profile::Peq{static_cast<std::uint32_t>(1000 * (i + 1) * 10), 60, 100}});
    }
    editor.outputs[0].eq =
        screen::filter_editor::editor_type::eq_filters::eq_filters_editor_from_filters(
            std::move(bands));
    return editor;
}

// The target only points at the editor, so the editor has to outlive the refresh. Edits made
// between two refreshes are seen because both targets point at the same object. The final true
// selects an output rather than an input.
EditorTarget eq_target(const ProfileEditor& editor) {
    return {demo, &editor, 0, EditorType::Eq, true};
}

// The address of the value buffer serves as the mark of an evaluation: as long as a band is not
// evaluated again, its cache entry keeps the same buffer.
const void* values_of(const EditorChart& chart, std::size_t i) {
    return chart.filter_cache[i].response.values.data();
}

TEST(RefreshEditorChart, UnchangedInputsEvaluateNothingAndOneBandReevaluatesOnlyItself) {
    EditorChart chart = initial_editor_chart();
    ProfileEditor editor = editor_with_bands(4);
    const ChartOptionsByType options = default_chart_options_by_type();
    refresh_editor_chart(chart, eq_target(editor), options);
    ASSERT_TRUE(chart.key);
    ASSERT_EQ(chart.filter_cache.size(), 4U);
    ASSERT_EQ(chart.cell->state.borrow()->responses.size(), 4U);
    const auto grid = chart.grid.frequencies;
    const std::vector<const void*> before = {values_of(chart, 0), values_of(chart, 1),
                                             values_of(chart, 2), values_of(chart, 3)};
    const void* shown = chart.cell->state.borrow()->responses[0].values.data();
    // The pool size is recorded too, so a repeated refresh that quietly takes further buffers is
    // noticed even if the displayed curve stays in place.
    const std::size_t pooled = chart.pool.sets.size();

    refresh_editor_chart(chart, eq_target(editor), options);
    EXPECT_EQ(chart.grid.frequencies, grid);
    EXPECT_EQ(chart.cell->state.borrow()->responses[0].values.data(), shown);
    EXPECT_EQ(chart.pool.sets.size(), pooled);

    // A gain change of band 2 keeps its frequency, so the markers and the grid stay.
    auto bands = screen::filter_editor::editor_type::eq_filters::eq_filters_from_editor(
        editor.outputs[0].eq, false);
    std::get<profile::Peq>(bands[2].kind).gain = 90;
    editor.outputs[0].eq =
        screen::filter_editor::editor_type::eq_filters::eq_filters_editor_from_filters(
            std::move(bands));
    // Copied before the refresh replaces it. Band 2 is compared by its curve, because a new buffer
    // address would not prove that the curve changed; the three untouched bands are compared by
    // address, which shows that they were not evaluated again.
    const auto old_band_2 = chart.filter_cache[2].response.magnitude_db;
    refresh_editor_chart(chart, eq_target(editor), options);
    EXPECT_EQ(chart.grid.frequencies, grid);
    EXPECT_EQ(values_of(chart, 0), before[0]);
    EXPECT_EQ(values_of(chart, 1), before[1]);
    EXPECT_EQ(values_of(chart, 3), before[3]);
    EXPECT_NE(chart.filter_cache[2].response.magnitude_db, old_band_2);
    const auto& report = std::get<StabilityReport::Eq>(chart.stability.value);
    // The report holds one entry for each stored band and keeps the new filter in a slot of its
    // own, so that filter does not add to the count of 4.
    EXPECT_EQ(report.filters.size(), 4U);
    EXPECT_EQ(report.new_filter.state, SectionStability::clear);
}

TEST(RefreshEditorChart, ClosingTheEditorResetsOnceToAFreshChart) {
    EditorChart chart = initial_editor_chart();
    ProfileEditor editor = editor_with_bands(2);
    const ChartOptionsByType options = default_chart_options_by_type();
    refresh_editor_chart(chart, eq_target(editor), options);
    // A recognisable width, to show that the measured plot size survives the reset while the key,
    // the cached filters and the responses are dropped. Losing it would leave the fresh chart
    // without the size of its plot.
    chart.cell->state.borrow_mut()->plot_size.width = 640.0F;
    refresh_editor_chart(chart, std::nullopt, options);
    EXPECT_FALSE(chart.key);
    EXPECT_TRUE(chart.filter_cache.empty());
    EXPECT_EQ(chart.cell->state.borrow()->plot_size.width, 640.0F);
    EXPECT_TRUE(chart.cell->state.borrow()->responses.empty());
    EXPECT_TRUE(std::get<StabilityReport::Eq>(chart.stability.value).filters.empty());

    // A crossover editor on an input leads to the reset too.
    refresh_editor_chart(chart, EditorTarget{demo, &editor, 0, EditorType::Crossover, false},
                         options);
    EXPECT_FALSE(chart.key);
}

TEST(RefreshEditorChart, OptionsApplyTheirWindowAndRange) {
    EditorChart chart = initial_editor_chart();
    ProfileEditor editor = editor_with_bands(1);
    // Fixes the rate at 96 kHz, because the upper end of the full range is half the sampling rate:
    // 48000 here, but 96000 at 192 kHz.
    editor.sampling_rate = screen::editor::same(profile::SamplingRate::Sr96);
    ChartOptionsByType options = default_chart_options_by_type();
    // The first refresh applies the low range so that the second has a window to move. Starting
    // with the full range would let the test pass even if a changed range were ignored.
    options.eq.range = FrequencyRange::Low;
    refresh_editor_chart(chart, eq_target(editor), options);
    options.eq.range = FrequencyRange::Full;
    options.eq.magnitude = MagnitudeRange::Wide;
    refresh_editor_chart(chart, eq_target(editor), options);
    const auto state = chart.cell->state.borrow();
    EXPECT_EQ(state->view.fmin, 20.0F);
    EXPECT_EQ(state->view.fmax, 48000.0F);
    EXPECT_EQ(state->magnitude.min, -50.0F);
    EXPECT_EQ(state->magnitude.max, 20.0F);
}

TEST(RefreshEditorChart, CrossoverFocusCountsOnlyTheSidesThatAreOn) {
    EditorChart chart = initial_editor_chart();
    ProfileEditor editor = editor_with_bands(0);
    auto& output = editor.outputs[0];
    output.low_pass.kind = screen::editor::CrossoverKind::Butterworth;
    output.crossover_focus = screen::editor::crossover_focus_low_pass;
    const ChartOptionsByType options = default_chart_options_by_type();
    const EditorTarget target{demo, &editor, 0, EditorType::Crossover, true};
    refresh_editor_chart(chart, target, options);
    // The focus index counts positions among the active sides, with the high pass first. While
    // only the low pass is on it is filter 0; once the high pass is on as well, the same editor
    // focus becomes filter 1.
    EXPECT_TRUE(focus_equals(chart.focus, EditorFocus::filter_at(0)));
    EXPECT_EQ(chart.cell->state.borrow()->responses.size(), 1U);
    const auto& report = std::get<StabilityReport::Crossover>(chart.stability.value);
    // A side that is off still has its place in the report and reads as clear.
    EXPECT_EQ(report.high_pass.state, SectionStability::clear);

    output.high_pass.kind = screen::editor::CrossoverKind::Butterworth;
    refresh_editor_chart(chart, target, options);
    EXPECT_TRUE(focus_equals(chart.focus, EditorFocus::filter_at(1)));
    EXPECT_EQ(chart.cell->state.borrow()->responses.size(), 2U);
}

// The signal-chain trace under an editor's chart: its label, its colour and whether it is
// drawn, for every way a chain can be fed, muted or bypassed.
TEST(RefreshEditorChart, TheSignalChainTraceFollowsItsChannel) {
    using profile::ChannelSource;
    // Bit flags, so one row can mute several channels: Own | Input1 | Input2 is 7. Own means the
    // channel being edited, whether that is an input or an output.
    enum Mute : unsigned { Unmuted = 0, Own = 1, Input1 = 2, Input2 = 4 };
    struct Case {
        bool output;
        ChannelSource source;  // outputs only
        unsigned muted;        // Mute flags
        bool spdif;
        bool show_chain;
        std::optional<std::string> label;  // none: no chain trace at all
        float alpha;
        bool drawn;
    };
    // An output counts as muted when it is muted itself or when every input feeding it is muted,
    // so Both with only Input1 muted stays unmuted. Without a source the mutes make no difference.
    // The S/PDIF bypass wins over source and mute but affects outputs only, and with the chain
    // switched off there is no trace whatever the channel.
    const std::vector<Case> cases = {
        {false, ChannelSource::Left, Unmuted, false, true, "Signal chain", 0.85F, true},
        {false, ChannelSource::Left, Own, false, true, "Signal chain, muted", 0.45F, true},
        {false, ChannelSource::Left, Input2, false, true, "Signal chain", 0.85F, true},
        {false, ChannelSource::Left, Unmuted, true, true, "Signal chain", 0.85F, true},
        {true, ChannelSource::Left, Unmuted, false, true, "Signal chain: Left input", 0.85F, true},
        {true, ChannelSource::Right, Unmuted, false, true, "Signal chain: Right input", 0.85F,
         true},
        {true, ChannelSource::Both, Unmuted, false, true, "Signal chain: Left + Right", 0.85F,
         true},
        {true, ChannelSource::None, Unmuted, false, true, "Signal chain: no source", 0.85F, false},
        {true, ChannelSource::None, Own | Input1 | Input2, false, true, "Signal chain: no source",
         0.85F, false},
        {true, ChannelSource::Left, Own, false, true, "Signal chain: Left input, muted", 0.45F,
         true},
        {true, ChannelSource::Left, Input1, false, true, "Signal chain: Left input, muted", 0.45F,
         true},
        {true, ChannelSource::Left, Input2, false, true, "Signal chain: Left input", 0.85F, true},
        {true, ChannelSource::Right, Input1, false, true, "Signal chain: Right input", 0.85F, true},
        {true, ChannelSource::Both, Input1, false, true, "Signal chain: Left + Right", 0.85F, true},
        {true, ChannelSource::Both, Input1 | Input2, false, true,
         "Signal chain: Left + Right, muted", 0.45F, true},
        {true, ChannelSource::Both, Own | Input1 | Input2, true, true,
         "Signal chain: bypassed (S/PDIF output)", 1.0F, false},
        {true, ChannelSource::Left, Unmuted, true, true, "Signal chain: bypassed (S/PDIF output)",
         1.0F, false},
        {true, ChannelSource::Left, Unmuted, false, false, std::nullopt, 0.0F, false},
        {false, ChannelSource::Left, Unmuted, false, false, std::nullopt, 0.0F, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << (c.output ? "output" : "input") << " source " << static_cast<int>(c.source)
                     << " muted " << c.muted << (c.spdif ? " S/PDIF" : "")
                     << (c.show_chain ? "" : " no chain"));
        ProfileEditor editor = editor_with_bands(1);
        // The input gets the same band, so the rows that edit an input also have a chain that is
        // not flat.
        editor.inputs[0].eq = editor.outputs[0].eq;
        editor.outputs[0].source = screen::editor::same(c.source);
        // Own is routed to output 0 or input 0, depending on which one the row edits. Sending it
        // to both would also mute the left input in the output rows and hide which mute took
        // effect.
        editor.outputs[0].muted = screen::editor::same((c.muted & Own) != 0 && c.output);
        editor.inputs[0].muted =
            screen::editor::same((c.muted & Input1) != 0 || ((c.muted & Own) != 0 && !c.output));
        editor.inputs[1].muted = screen::editor::same((c.muted & Input2) != 0);
        if (c.spdif) {
            editor.audio_output = screen::editor::same(profile::AudioOutput::Digital);
        }
        EditorChart chart = initial_editor_chart();
        ChartOptionsByType options = default_chart_options_by_type();
        options.show_chain = c.show_chain;
        refresh_editor_chart(chart, EditorTarget{demo, &editor, 0, EditorType::Eq, c.output},
                             options);
        const auto state = chart.cell->state.borrow();
        // A response can exist without a path: chains with no source or in bypass keep their label
        // but are not drawn. This check has to stop the row on a mismatch, since the response is
        // dereferenced below.
        ASSERT_EQ(state->underlay_response.has_value(), c.label.has_value());
        EXPECT_EQ(state->underlay_path.has_value(), c.drawn);
        if (!c.label) {
            continue;
        }
        const Response& chain = *state->underlay_response;
        EXPECT_EQ(chain.label, *c.label);
        EXPECT_EQ(chain.traced, c.drawn);
        EXPECT_FLOAT_EQ(chain.colour.a, c.alpha);
        if (c.spdif && c.output) {
            // A flat response in the total's colour.
            EXPECT_FLOAT_EQ(chain.colour.r, 66.0F / 255.0F);
            EXPECT_FLOAT_EQ(chain.colour.g, 146.0F / 255.0F);
            EXPECT_FLOAT_EQ(chain.colour.b, 198.0F / 255.0F);
            for (const float db : chain.magnitude_db) {
                // An assertion, so a curve that is not flat fails once instead of at every grid
                // point.
                ASSERT_FLOAT_EQ(db, 0.0F);
            }
        } else {
            EXPECT_FLOAT_EQ(chain.colour.r, 232.0F / 255.0F);
            EXPECT_FLOAT_EQ(chain.colour.g, 224.0F / 255.0F);
            EXPECT_FLOAT_EQ(chain.colour.b, 208.0F / 255.0F);
            if (c.drawn) {
                // The chain's own band shows: not flat.
                const auto [low, high] =
                    std::minmax_element(chain.magnitude_db.begin(), chain.magnitude_db.end());
                // Muted chains pass through here as well, so muting may only fade the trace and
                // must not flatten it.
                EXPECT_GT(*high - *low, 1.0F);
            }
        }
    }
}

// ---- Toolbar -------------------------------------------------------------------------------

TEST(ChartToolbar, TextsAndPayloads) {
    // The flag selects the 192 kHz rate, whose full range ends at 96 kHz. The expected texts use
    // the en dash and the true minus sign, so an ASCII hyphen in either place would fail.
    EXPECT_EQ(frequency_range_text(FrequencyRange::Full, true), "20 Hz\u201396 kHz");
    EXPECT_EQ(frequency_range_text(FrequencyRange::Full, false), "20 Hz\u201348 kHz");
    EXPECT_EQ(frequency_range_text(FrequencyRange::Low, true), "10 Hz\u2013200 Hz");
    EXPECT_EQ(magnitude_range_text(MagnitudeRange::Standard), "\u221224/+12 dB");
    EXPECT_EQ(magnitude_range_text(MagnitudeRange::Fine), "\u221212/+6 dB");
    EXPECT_EQ(magnitude_range_text(MagnitudeRange::Wide), "\u221250/+20 dB");

    ChartOptions shown;
    shown.show_chain = true;
    shown.range = FrequencyRange::Low;
    shown.show_all_traces = true;
    // A reset keeps the chain switch and returns the rest to the defaults of the editor type:
    // phase is shown for FIR, the wide magnitude range is used for a crossover and the standard
    // one for an EQ.
    const ChartOptions fir = reset_options(shown, EditorType::Fir);
    EXPECT_TRUE(fir.show_chain);
    EXPECT_TRUE(fir.show_phase);
    EXPECT_FALSE(fir.show_all_traces);
    EXPECT_EQ(fir.range, FrequencyRange::Full);
    EXPECT_EQ(reset_options(shown, EditorType::Crossover).magnitude, MagnitudeRange::Wide);
    EXPECT_EQ(reset_options(shown, EditorType::Eq).magnitude, MagnitudeRange::Standard);
    EXPECT_FALSE(toggled_chain(shown).options.show_chain);
    EXPECT_EQ(with_magnitude(shown, MagnitudeRange::Fine).options.range, FrequencyRange::Low);

    // Rounding from zooming and panning must not count as a changed view: 20.0001 and 96000.5 are
    // both off by about 5 parts per million and pass, while 95000 is off by about 1 percent and
    // does not. NaN is never at the default.
    EXPECT_TRUE(view_at_default(FrequencyRange::Full, 20.0001F, 96000.5F, true));
    EXPECT_FALSE(view_at_default(FrequencyRange::Full, 20.0F, 95000.0F, true));
    EXPECT_FALSE(view_at_default(FrequencyRange::Full, NAN, 96000.0F, true));
}

// Gathers the visible texts of a widget tree as the harness walks it. Each text is copied into a
// string of its own, because a view need not stay valid after the call.
class TextCollector final : public ui::operation::Operation {
  public:
    std::vector<std::string> texts;
    void text(const ui::widget::Id*, const ui::Rectangle&, std::string_view t) override {
        texts.emplace_back(t);
    }
};

std::vector<std::string> menu_texts(EditorType type) {
    // Lays the menu out in a real harness, so the result holds what the widgets report and not
    // what the menu code was asked to build.
    ui::testing::Harness harness({400.0F, 300.0F},
                                 [type] { return chart_options_menu(ChartOptions{}, type); });
    TextCollector collector;
    harness.operate(collector);
    return collector.texts;
}

TEST(ChartToolbar, TheFirMenuHasNoAllTracesEntry) {
    const auto fir = menu_texts(EditorType::Fir);
    const auto eq = menu_texts(EditorType::Eq);
    const auto has = [](const std::vector<std::string>& texts, const std::string& t) {
        // Matches whole entries, so a longer text that merely contains the wanted words does not
        // count.
        return std::find(texts.begin(), texts.end(), t) != texts.end();
    };
    // The entries that must be present guard the negative check below: an empty or failed menu
    // would also lack the all-traces entry.
    EXPECT_TRUE(has(fir, "Show phase"));
    EXPECT_TRUE(has(fir, "Reset to defaults"));
    EXPECT_FALSE(has(fir, "Show all filter traces"));
    EXPECT_TRUE(has(eq, "Show all filter traces"));
    EXPECT_TRUE(has(menu_texts(EditorType::Crossover), "Show all filter traces"));
}

}  // namespace
}  // namespace quorvane::widget::chart
