// What every edit of a slot costs the window: the unsaved-changes check and the draft cost
// estimate (the edited profile, its workload and cost model) on a fully loaded Ostrel slot.
#include <vector>

#include <benchmark/benchmark.h>

#include <dsp_protocol/profile/limits.hpp>
#include <dsp_protocol/profile/profile.hpp>
#include <quorvane/screen/editor/conversion.hpp>
#include <quorvane/screen/editor/profile_editor.hpp>
#include <sharc_cycles/calibration.hpp>
#include <sharc_cycles/cost_model.hpp>
#include <sharc_cycles/workload.hpp>

namespace {

namespace profile = dsp_protocol::profile;
namespace editor = quorvane::screen::editor;
using gui_widget::managed_spin_box::make_mut_model;
using gui_widget::managed_spin_box::SpinBoxChange;

// 10 channels of 20 bands, both crossover sides and a 4,096-tap FIR on every output.
profile::Profile full_ostrel() {
    // Starts from the model's blank profile, so whatever is not set below keeps its blank value.
    profile::Profile p = profile::blank_profile(dsp_protocol::DeviceModel::Ostrel);
    p.name = *profile::ProfileName::from_text("Full Ostrel");
    std::vector<profile::EqFilter> bands;
    for (std::uint32_t i = 0; i < 20; ++i) {
        // The bands differ from each other: the first is at 1000 with gain 0, the last at 1000 +
        // 500 * 19 = 10500 with gain 19.
        bands.push_back({true, profile::Peq{1000 + 500 * i, static_cast<std::int16_t>(i), 1000}});
    }
    for (profile::InputChannel& in : p.inputs) {
        in.eq = bands;
    }
    // Sources alternate, left on even and right on odd indices, and each delay differs: 100 on the
    // first output, 800 on the eighth.
    for (std::size_t i = 0; i < p.outputs.size(); ++i) {
        profile::OutputChannel& out = p.outputs[i];
        out.eq = bands;
        out.source = i % 2 == 0 ? profile::ChannelSource::Left : profile::ChannelSource::Right;
        out.delay = static_cast<std::uint16_t>(100 * (i + 1));
        out.fir.taps.assign(4096, 0.0F);
        for (std::size_t t = 0; t < out.fir.taps.size(); ++t) {
            // The taps fall from 1 through 1/2 and 1/3 to 1/4096, so none is zero; t + 1 keeps the
            // first one from dividing by zero.
            out.fir.taps[t] = 1.0F / static_cast<float>(t + 1);
        }
        out.low_pass =
            profile::CrossoverFilter{true, profile::LinkwitzRiley{}, profile::Slope::Order4, 20000};
        out.high_pass =
            profile::CrossoverFilter{true, profile::Butterworth{}, profile::Slope::Order4, 800};
    }
    return p;
}

// One gain edit, then what the window asks after it.
void BM_EditCheckAndDraftEstimateFullOstrel(benchmark::State& state) {
    editor::ProfileEditor slot =
        editor::editor_from_profile(dsp_protocol::ProfileId::One, full_ostrel());
    // Chosen once before the loop, so the timing covers building the model but not selecting its
    // calibration.
    const auto calibration = sharc_cycles::select_calibration(0, 1, 10);
    std::int64_t gain = 0;
    for (auto _ : state) {
        // The first pass sets -5, the next 0, then -5 again, so every pass after the first changes
        // the value the one before it left.
        gain = gain == 0 ? -5 : 0;
        make_mut_model(slot.outputs[7].gain).reclamp(SpinBoxChange::Value{gain});
        benchmark::DoNotOptimize(editor::has_unsaved_changes(slot));
        // The conversion works from the slot as just edited, so the new gain is part of the draft
        // that the cost model is built from.
        const auto draft = editor::profile_from_editor(slot, dsp_protocol::DeviceModel::Ostrel,
                                                       dsp_protocol::FwVersion{1, 10});
        // SkipWithError does not leave a range-based loop by itself. The break does, and it keeps
        // the empty draft from being dereferenced below.
        if (!draft) {
            state.SkipWithError("the full slot exceeds the unit's limits");
            break;
        }
        const auto model = sharc_cycles::build_cost_model(
            sharc_cycles::workload_from_profile(*draft, 0, 1), calibration, false, 0.85);
        // The verdict is handed to DoNotOptimize so that the compiler cannot drop the model it is
        // computed from.
        benchmark::DoNotOptimize(sharc_cycles::budget_verdict(model));
    }
}
BENCHMARK(BM_EditCheckAndDraftEstimateFullOstrel)->Unit(benchmark::kMicrosecond);

// The two parts alone.
void BM_HasUnsavedChangesFullOstrel(benchmark::State& state) {
    // The slot is const and stays as converted, whereas the combined benchmark checks one whose
    // gain was just set; the two times need not match exactly.
    const editor::ProfileEditor slot =
        editor::editor_from_profile(dsp_protocol::ProfileId::One, full_ostrel());
    for (auto _ : state) {
        benchmark::DoNotOptimize(editor::has_unsaved_changes(slot));
    }
}
BENCHMARK(BM_HasUnsavedChangesFullOstrel)->Unit(benchmark::kMicrosecond);

// Times the conversion from editor to profile with the same model and firmware version as the
// combined benchmark, which is also the one that reports a refused draft.
void BM_ProfileFromEditorFullOstrel(benchmark::State& state) {
    const editor::ProfileEditor slot =
        editor::editor_from_profile(dsp_protocol::ProfileId::One, full_ostrel());
    for (auto _ : state) {
        benchmark::DoNotOptimize(editor::profile_from_editor(
            slot, dsp_protocol::DeviceModel::Ostrel, dsp_protocol::FwVersion{1, 10}));
    }
}
BENCHMARK(BM_ProfileFromEditorFullOstrel)->Unit(benchmark::kMicrosecond);

}  // namespace

namespace {

// The share of the limit check and of the cost estimate in the draft estimate.
void BM_ProfileLimitsFullOstrel(benchmark::State& state) {
    // Built directly as a profile, without passing through an editor, so the loop times the limit
    // check alone.
    const profile::Profile p = full_ostrel();
    for (auto _ : state) {
        benchmark::DoNotOptimize(profile::profile_limits(p, dsp_protocol::DeviceModel::Ostrel,
                                                         dsp_protocol::FwVersion{1, 10}));
    }
}
BENCHMARK(BM_ProfileLimitsFullOstrel)->Unit(benchmark::kMicrosecond);

// Repeats the estimate's last part with the same arguments as the combined benchmark, but on a
// ready profile. Workload, model and verdict are computed anew in each pass, so the result can be
// set against the combined time.
void BM_CostEstimateFullOstrel(benchmark::State& state) {
    const profile::Profile p = full_ostrel();
    const auto calibration = sharc_cycles::select_calibration(0, 1, 10);
    for (auto _ : state) {
        const auto model = sharc_cycles::build_cost_model(
            sharc_cycles::workload_from_profile(p, 0, 1), calibration, false, 0.85);
        benchmark::DoNotOptimize(sharc_cycles::budget_verdict(model));
    }
}
BENCHMARK(BM_CostEstimateFullOstrel)->Unit(benchmark::kMicrosecond);

}  // namespace
