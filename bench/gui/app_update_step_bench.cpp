// One telemetry event of an attached unit through the application's per-message step.
#include <benchmark/benchmark.h>

#include <quorvane/app/app_state.hpp>

namespace {

// Attaches one unit before timing, then sends telemetry for the same serial through the same
// state, so changes made by one step carry over to the next.
void BM_AppUpdateStepTelemetry(benchmark::State& bench) {
    using namespace quorvane;
    StartupInputs inputs;
    inputs.config = config::default_config();
    AppState state = initial_state(std::move(inputs), ui::window::Id::unique());
    const auto serial = *dsp_protocol::parse_serial_number("0123456789ABCDEF");
    dsp_device::session::UnitDescription unit;
    unit.serial_number = serial;
    auto attach = std::make_shared<SessionEvent>(SessionEvent{SessionEvent::Device{
        serial,
        dsp_device::session::DeviceEvent{dsp_device::session::DeviceEvent::Attached{unit}}}});
    std::vector<ui::Message> first;
    // Applied outside the loop, so the cost of attaching is not measured.
    first.push_back(wrap({Message::Session{std::move(attach)}}));
    (void)app_update_step(state, std::move(first));
    // One snapshot serves all iterations; each event copies the shared pointer, not the telemetry
    // data.
    auto snapshot = std::make_shared<const dsp_device::session::TelemetrySnapshot>();
    for (auto _ : bench) {
        // The step takes the queue by move, so each iteration builds a new one, and the time
        // includes allocating the queue and its event.
        std::vector<ui::Message> queue;
        queue.push_back(
            wrap({Message::Session{std::make_shared<SessionEvent>(SessionEvent{SessionEvent::Device{
                serial, dsp_device::session::DeviceEvent{
                            dsp_device::session::DeviceEvent::Telemetry{snapshot}}}})}}));
        benchmark::DoNotOptimize(app_update_step(state, std::move(queue)));
    }
}
BENCHMARK(BM_AppUpdateStepTelemetry);

}  // namespace
