// The telemetry window rebuilds two cost models on every edit; this is a fully loaded Ostrel.
#include <vector>

#include <benchmark/benchmark.h>

#include <dsp_protocol/profile/profile.hpp>
#include <sharc_cycles/calibration.hpp>
#include <sharc_cycles/cost_model.hpp>
#include <sharc_cycles/workload.hpp>

namespace {

namespace profile = dsp_protocol::profile;

// Within every firmware limit: 20 bands per channel, crossovers, input and output FIR (four
// outputs split into two partials), a delay on every output.
profile::Profile full_ostrel() {
    // Starts from the blank profile for the model and only enlarges it, so the channel counts
    // looped over below come from blank_profile().
    profile::Profile p = profile::blank_profile(dsp_protocol::DeviceModel::Ostrel);
    p.name = *profile::ProfileName::from_text("Full Ostrel");
    // One list of 20 enabled bands is copied into each input and output; the Peq parameters keep
    // their defaults.
    const std::vector<profile::EqFilter> bands(
        20, profile::EqFilter{.enabled = true, .kind = profile::Peq{}});
    for (profile::InputChannel& in : p.inputs) {
        in.eq = bands;
        // Only the length is chosen here; every coefficient is zero.
        in.fir.taps.assign(2048, 0.0F);
    }
    for (std::size_t i = 0; i < p.outputs.size(); ++i) {
        profile::OutputChannel& out = p.outputs[i];
        out.eq = bands;
        out.source = i % 2 == 0 ? profile::ChannelSource::Left : profile::ChannelSource::Right;
        // Delays rise by 100 from output to output, and i + 1 keeps the first one non-zero. The
        // cast to 16 bits holds up to 655 outputs (65500).
        out.delay = static_cast<std::uint16_t>(100 * (i + 1));
        out.fir.taps.assign(i < 4 ? 6000 : 1000, 0.0F);
        // One filter object serves both sides. Assigning low_pass copies it, so changing the shape
        // afterwards leaves the low-pass as Linkwitz-Riley while the high-pass becomes
        // Butterworth.
        profile::CrossoverFilter side;
        side.shape = profile::LinkwitzRiley{};
        side.slope = profile::Slope::Order4;
        out.low_pass = side;
        side.shape = profile::Butterworth{};
        side.slope = profile::Slope::Order4;
        out.high_pass = side;
    }
    return p;
}

void BM_BuildCostModelFullOstrel(benchmark::State& state) {
    // Workload and calibration are made before the loop, so the time covers only building the
    // model and taking its verdict.
    const sharc_cycles::Workload workload =
        sharc_cycles::workload_from_profile(full_ostrel(), 0, 1);
    const sharc_cycles::Calibration calibration = sharc_cycles::select_calibration(0, 1, 8);
    for (auto _ : state) {
        sharc_cycles::CostModel model =
            sharc_cycles::build_cost_model(workload, calibration, false, 0.85);
        benchmark::DoNotOptimize(sharc_cycles::budget_verdict(model));
        benchmark::DoNotOptimize(model);
    }
}
BENCHMARK(BM_BuildCostModelFullOstrel)->Unit(benchmark::kMicrosecond);

// What the telemetry refresh does per estimate: workload, calibration, model and verdict.
void BM_EstimateFromProfileFullOstrel(benchmark::State& state) {
    // The profile is filled once outside the loop; its conversion to a workload and the choice of
    // calibration are repeated in each iteration and timed.
    const profile::Profile p = full_ostrel();
    for (auto _ : state) {
        const sharc_cycles::CostModel model =
            sharc_cycles::build_cost_model(sharc_cycles::workload_from_profile(p, 0, 1),
                                           sharc_cycles::select_calibration(0, 1, 8), false, 0.85);
        benchmark::DoNotOptimize(sharc_cycles::budget_verdict(model));
    }
}
BENCHMARK(BM_EstimateFromProfileFullOstrel)->Unit(benchmark::kMicrosecond);

void BM_CheckCycleBudgetFullOstrel(benchmark::State& state) {
    const profile::Profile p = full_ostrel();
    for (auto _ : state) {
        // Times the single call that takes the profile directly, for comparison with the separate
        // steps above.
        benchmark::DoNotOptimize(sharc_cycles::check_cycle_budget(p, 0, 1, 8, 1));
    }
}
BENCHMARK(BM_CheckCycleBudgetFullOstrel)->Unit(benchmark::kMicrosecond);

}  // namespace
