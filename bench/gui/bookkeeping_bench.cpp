// One telemetry event of an attached, loaded unit through the device bookkeeping: the unit maps
// looked up and the screen's message built (ten a second per unit).
#include <benchmark/benchmark.h>

#include <quorvane/app/app_state.hpp>
#include <quorvane/app/devices.hpp>

namespace {

void BM_BookkeepingTelemetry(benchmark::State& bench) {
    using namespace quorvane;
    namespace session = dsp_device::session;
    StartupInputs inputs;
    inputs.config = config::default_config();
    AppState state = initial_state(std::move(inputs), ui::window::Id::unique());
    const auto serial = *dsp_protocol::parse_serial_number("0123456789ABCDEF");
    session::UnitDescription unit;
    unit.serial_number = serial;
    (void)device_bookkeeping(state.devices, serial, {session::DeviceEvent::Attached{unit}});
    (void)device_bookkeeping(
        state.devices, serial,
        {session::DeviceEvent::Loaded{
            {std::make_shared<const session::LoadedState>(session::LoadedState{})}}});
    if (state.devices.normal_units.empty()) {
        bench.SkipWithError("the unit did not load");
        return;
    }
    auto snapshot = std::make_shared<const session::TelemetrySnapshot>();
    for (auto _ : bench) {
        auto kept =
            device_bookkeeping(state.devices, serial, {session::DeviceEvent::Telemetry{snapshot}});
        benchmark::DoNotOptimize(kept);
    }
}
BENCHMARK(BM_BookkeepingTelemetry);

}  // namespace
