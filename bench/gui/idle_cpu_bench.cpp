// The whole program idle beside a steady unit: the application entry with its window (software
// renderer, needs a display) on a simulated Ostrel at real speed. After 10 s (the connect and the
// slot reads) the process's CPU time over 60 s is taken; then the program is asked to close as a
// logout would. Target: at most 1 % of a core.
//
// The process is this one: the simulated unit's own work counts as well, so the figure is an
// upper bound of the program's.

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <dsp_device/testing/simulated_unit.hpp>
#include <dsp_protocol/profile/parse.hpp>
#include <dsp_protocol/profile/profile.hpp>
#include <quorvane/app/application.hpp>

namespace {

using namespace std::chrono_literals;

double process_cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

std::shared_ptr<dsp_device::testing::SimulatedUnit> plugged_ostrel() {
    auto unit =
        std::make_shared<dsp_device::testing::SimulatedUnit>(dsp_device::testing::UnitConfig{});
    unit->with([](dsp_device::testing::UnitState& s) {
        s.summary_slot_states = {0, 0, 0, 0};
        s.calibration_data.assign(68, 0);
        s.calibration_mode_state.assign(12, 0);
    });
    const auto image = dsp_protocol::profile::write_profile_image(
        dsp_protocol::profile::blank_profile(dsp_protocol::DeviceModel::Ostrel),
        dsp_protocol::profile::ProfileVersion::V2);
    for (std::uint8_t slot = 1; slot <= 4; ++slot) {
        unit->set_slot_image(slot, image);
    }
    return unit;
}

void BM_IdleSteadyOstrel(benchmark::State& state) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "quorvane-idle-XXXXXX").string();
    const std::filesystem::path home = ::mkdtemp(pattern.data());
    ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (home / "state").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);

    for (auto _ : state) {
        auto host = dsp_device::testing::SimulatedHost::create(1.0);
        host->plug(plugged_ostrel());
        quorvane::StartupInputs inputs;
        inputs.config = quorvane::config::default_config();
        ui::runtime::Settings settings = quorvane::application_fonts();
        settings.backend = ui::runtime::Backend::Software;

        double used = 0;
        const pthread_t loop_thread = ::pthread_self();
        std::jthread measure([&used, loop_thread] {
            std::this_thread::sleep_for(10s);
            const double at_start = process_cpu_seconds();
            std::this_thread::sleep_for(60s);
            used = process_cpu_seconds() - at_start;
            // As at a logout; sent to the loop's thread, whose wait it interrupts.
            ::pthread_kill(loop_thread, SIGTERM);
        });
        const auto result = quorvane::run_application(std::move(inputs), host, nullptr, settings);
        measure.join();
        if (!result) {
            state.SkipWithError("the application did not run (is there a display?)");
            break;
        }
        state.SetIterationTime(60.0);
        state.counters["cpu_percent"] = used / 60.0 * 100.0;
    }
    std::filesystem::remove_all(home);
}
BENCHMARK(BM_IdleSteadyOstrel)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
