// One forwarded telemetry frame in the telemetry window at 800 × 500 on the software renderer:
// the view version noted, the view built, laid out and drawn into the frame buffer. The meters
// and the block number change with every frame, as they do on a unit playing audio.
#include <benchmark/benchmark.h>

#include <quorvane/screen/telemetry/dsp_health/view_stamp.hpp>
#include <ui/testing/harness.hpp>

#include "tests/telemetry_fixtures.hpp"

namespace {

using namespace quorvane::screen::telemetry::dsp_health;

struct Bench {
    telemetry_fixtures::Unit unit;
    TelemetrySource source = unit.source();
    quorvane::screen::telemetry::TelemetryBaseline baseline;
    TelemetryPage page;
    TelemetryViewStamp stamp;
    std::uint64_t shown = 0;
    ui::Theme theme = ui::Theme::dark();
    ui::testing::Harness harness{{800.0F, 500.0F},
                                 [this] { return dsp_health_view(source, baseline, page); }};

    explicit Bench(TelemetryPage p) : page(p) {
        shown = stamp.version(source, baseline, page);
        harness.rebuild();
        draw();
    }
    void draw() {
        auto& r = harness.renderer();
        r.begin_frame(800, 500, 1.0F, ui::Color::black);
        harness.ui().draw(r, theme, ui::Style{ui::Color::white}, harness.cursor());
        r.end_frame();
    }
    // A new frame from the unit: what the session decodes from its changed reply.
    void forward(std::uint32_t n) {
        auto& frame = *unit.snapshot.adsp;
        frame.block_number = n;
        frame.output_peaks[0] = 0.25F + static_cast<float>(n % 100) / 1000.0F;
        unit.snapshot.raw[20] = static_cast<std::uint8_t>(n);
        unit.snapshot.raw[37] = static_cast<std::uint8_t>(n >> 8);
        ++unit.health.successful_polls;
    }
    void step() {
        const auto version = stamp.version(source, baseline, page);
        if (version != shown) {
            shown = version;
            harness.rebuild();
            draw();
        }
    }
};

void BM_ForwardedFrame(benchmark::State& st, TelemetryPage page) {
    Bench b(page);
    std::uint32_t n = 0;
    for (auto _ : st) {
        b.forward(++n);
        b.step();
    }
}
BENCHMARK_CAPTURE(BM_ForwardedFrame, AudioIo, TelemetryPage::AudioIo)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(BM_ForwardedFrame, Wire, TelemetryPage::Wire)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();

// A frame that changes nothing the page shows: the version stays and nothing is built.
void BM_UnchangedFrame(benchmark::State& st) {
    Bench b(TelemetryPage::DspHealth);
    for (auto _ : st) {
        ++b.unit.health.successful_polls;
        b.step();
    }
}
BENCHMARK(BM_UnchangedFrame)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();

}  // namespace
