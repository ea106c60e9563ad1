// One forwarded telemetry frame in the telemetry window at 800 × 500 on the software renderer:
// the view version noted, the view built, laid out and drawn into the frame buffer. The meters
// and the block number change with every frame, as they do on a unit playing audio.
#include <benchmark/benchmark.h>

#include <quorvane/app/app_state.hpp>
#include <quorvane/app/main_window.hpp>
#include <quorvane/app/telemetry_window.hpp>
#include <quorvane/screen/telemetry/dsp_health/view_stamp.hpp>
#include <ui/testing/harness.hpp>

#include "telemetry_fixtures.hpp"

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

// The whole way of one forwarded frame in the application: the telemetry event through the
// per-message step into the unit's entry, the window's view version, then (the version having
// risen) the view built from the state, laid out and drawn.
void BM_ForwardedFrameThroughTheApp(benchmark::State& st, TelemetryPage page) {
    using namespace quorvane;
    namespace session = dsp_device::session;
    StartupInputs inputs;
    inputs.config = config::default_config();
    AppState state = initial_state(std::move(inputs), ui::window::Id::unique());
    state.telemetry_window = ui::window::Id::unique();
    state.telemetry_tab = static_cast<std::uint8_t>(page);
    const auto serial = telemetry_fixtures::serial();
    session::UnitDescription unit;
    unit.serial_number = serial;
    const auto deliver = [&](session::DeviceEvent event) {
        std::vector<ui::Message> queue;
        queue.push_back(wrap({Message::Session{std::make_shared<SessionEvent>(
            SessionEvent{SessionEvent::Device{serial, std::move(event)}})}}));
        return app_update_step(state, std::move(queue));
    };
    (void)deliver({session::DeviceEvent::Attached{unit}});
    session::LoadedState loaded;
    loaded.summary = telemetry_fixtures::summary();
    (void)deliver({session::DeviceEvent::Loaded{
        {std::make_shared<const session::LoadedState>(std::move(loaded))}}});
    state.selected_device = DeviceId{DeviceId::Physical{unit.model, serial}};
    (void)deliver({session::DeviceEvent::PollHealth{telemetry_fixtures::health()}});
    (void)deliver({session::DeviceEvent::Telemetry{
        std::make_shared<const session::TelemetrySnapshot>(telemetry_fixtures::snapshot())}});
    const DeviceEntry* entry = telemetry_entry(state);
    if (entry == nullptr || !entry->telemetry) {
        st.SkipWithError("the frame did not reach the unit's entry: nothing would be measured");
        return;
    }
    TelemetryViewStamp stamp;
    std::uint64_t shown = 0;
    ui::Theme theme = ui::Theme::dark();
    ui::testing::Harness harness({800.0F, 500.0F}, [&] { return telemetry_window_view(state); });
    auto frame = telemetry_fixtures::snapshot();
    std::uint32_t n = 0;
    for (auto _ : st) {
        ++n;
        frame.adsp->block_number = n;
        frame.adsp->output_peaks[0] = 0.25F + static_cast<float>(n % 100) / 1000.0F;
        frame.raw[20] = static_cast<std::uint8_t>(n);
        frame.raw[37] = static_cast<std::uint8_t>(n >> 8);
        benchmark::DoNotOptimize(deliver({session::DeviceEvent::Telemetry{
            std::make_shared<const session::TelemetrySnapshot>(frame)}}));
        const auto version = telemetry_window_version(stamp, state);
        if (version != shown) {
            shown = version;
            harness.rebuild();
            auto& r = harness.renderer();
            r.begin_frame(800, 500, 1.0F, ui::Color::black);
            harness.ui().draw(r, theme, ui::Style{ui::Color::white}, harness.cursor());
            r.end_frame();
        }
    }
}
BENCHMARK_CAPTURE(BM_ForwardedFrameThroughTheApp, AudioIo, TelemetryPage::AudioIo)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(BM_ForwardedFrameThroughTheApp, Wire, TelemetryPage::Wire)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();

}  // namespace
