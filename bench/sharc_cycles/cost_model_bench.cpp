// The telemetry window rebuilds two cost models on every edit; this is a fully loaded Ostrel.
#include <benchmark/benchmark.h>

#include <sharc_cycles/calibration.hpp>
#include <sharc_cycles/cost_model.hpp>
#include <sharc_cycles/workload.hpp>

namespace {

sharc_cycles::Workload full_ostrel() {
    sharc_cycles::Workload w;
    w.name = "Full Ostrel";
    w.model_outputs = 8;
    w.sample_rate = 96000;
    w.audio_output = 0;
    w.profile_version = 1;
    for (int i = 0; i < 2; ++i) {
        sharc_cycles::InputWorkload in;
        in.bands.assign(20, sharc_cycles::BandSections{.enabled = 1, .sections = 1});
        in.fir_taps = 2048;
        in.fir_enabled = 1;
        w.inputs.push_back(std::move(in));
    }
    for (std::uint32_t i = 0; i < 8; ++i) {
        sharc_cycles::OutputWorkload out;
        out.bands.assign(20, sharc_cycles::BandSections{.enabled = 1, .sections = 1});
        out.bands.push_back({.enabled = 1, .sections = 4});  // low-pass side
        out.bands.push_back({.enabled = 1, .sections = 2});  // high-pass side
        out.fir_taps = i < 4 ? 6000 : 1000;
        out.fir_enabled = 1;
        out.delay_us = 1000 * (i + 1);
        out.source_code = static_cast<std::uint8_t>(i % 2 + 1);
        w.outputs.push_back(std::move(out));
    }
    return w;
}

void BM_BuildCostModelFullOstrel(benchmark::State& state) {
    const sharc_cycles::Workload workload = full_ostrel();
    const sharc_cycles::Calibration calibration = sharc_cycles::select_calibration(0, 1, 8);
    for (auto _ : state) {
        sharc_cycles::CostModel model =
            sharc_cycles::build_cost_model(workload, calibration, false, 0.85);
        benchmark::DoNotOptimize(sharc_cycles::budget_verdict(model));
        benchmark::DoNotOptimize(model);
    }
}
BENCHMARK(BM_BuildCostModelFullOstrel)->Unit(benchmark::kMicrosecond);

}  // namespace
