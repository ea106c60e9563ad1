// The whole program in a real window (under Xvfb) on simulated units, with the back-end the
// toolkit chooses on the machine (the label names how it drew; run it with UI_BACKEND=software
// beside it to compare):
// the CPU a steady unit costs over a minute (alone, with the telemetry window open, and with the
// window open while its meters change ten times a second), and the peak memory with two units and
// every slot loaded. Each runs the application's own program once. The minute runs at scale 1
// and 2 (the argument, in tenths): the same logical scene with the zoom and the window pixels
// multiplied, 3200 × 2000 pixels for the main window at scale 2. The stored window sizes are in
// window pixels, so they are multiplied too; each run checks the pixels the main window drew.
// Give Xvfb a screen that holds them: xvfb-run -a -s "-screen 0 3840x2160x24".
//
// The process is this one: the simulated unit's own work counts as well, so the CPU figures are
// an upper bound of the program's. The present share of a figure comes from sampling the same run:
//   xvfb-run -a perf record -F 499 --call-graph dwarf -o idle.data
//       build/bench/whole_program_bench --benchmark_filter=telemetry:2
//   perf report -i idle.data --children --sort symbol
// and the lines of SDL_BlitSurface and SDL_UpdateWindowSurfaceRects.
#include <array>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <SDL.h>
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <dsp_device/testing/simulated_unit.hpp>
#include <dsp_protocol/profile/profile.hpp>
#include <quorvane/app/application.hpp>
#include <quorvane/app/perform_action.hpp>
#include <quorvane/build_settings.hpp>
#include <quorvane/config/config.hpp>
#include <ui/runtime/platform.hpp>

#include "forwarding_program.hpp"
#include "private_folders.hpp"
#include "simulated_telemetry_unit.hpp"
#include "window_test.hpp"

namespace {

using namespace std::chrono_literals;
namespace dp = dsp_protocol;
namespace testing = dsp_device::testing;

double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// `address`: the unit's USB address; units attached at once need their own.
std::shared_ptr<testing::SimulatedUnit> unit(dp::DeviceModel model, const std::string& serial,
                                             std::uint8_t address = 7) {
    testing::UnitConfig config;
    config.serial = serial;
    config.device_address = address;
    if (model == dp::DeviceModel::Pellow) {
        config.product_id = quorvane::build_settings::usb_product_id_pellow;
    }
    auto u = std::make_shared<testing::SimulatedUnit>(config);
    u->with([](testing::UnitState& s) {
        s.summary_slot_states = {0, 0, 0, 0};
        s.calibration_data.assign(68, 0);
        s.calibration_mode_state.assign(12, 0);
    });
    const auto image = dp::profile::write_profile_image(dp::profile::blank_profile(model),
                                                        dp::profile::ProfileVersion::V2);
    for (std::uint8_t slot = 1; slot <= 4; ++slot) {
        u->set_slot_image(slot, image);
    }
    return u;
}

struct Tick {};
struct MeterTick {};  // the test's 10 Hz change of the unit's levels

// A unit that reports a valid telemetry frame, as a steady unit does.
std::shared_ptr<testing::SimulatedUnit> reporting_ostrel() {
    auto u = unit(dp::DeviceModel::Ostrel, "0123456789ABCDEF");
    u->with([](testing::UnitState& s) {
        s.telemetry = simulated_telemetry::reply_with_block(s.settings, 4242, true);
    });
    return u;
}

// Input 1's linear peak in the unit's telemetry reply.
void set_input_one_peak(testing::SimulatedUnit& u, float peak) {
    const auto bits = std::bit_cast<std::uint32_t>(peak);
    u.with([&](testing::UnitState& s) {
        for (std::size_t i = 0; i < 4; ++i) {
            s.telemetry[69 + i] = static_cast<std::uint8_t>(bits >> (8 * i));
        }
    });
}

// The application with a clock of its own beside it: once every unit has all four slots loaded
// it waits `settle`, measures for `measure`, then closes the main window as its button would.
class Measured final : public window_test::ForwardingProgram<quorvane::Application> {
  public:
    Measured(std::shared_ptr<testing::SimulatedHost> host, std::size_t units,
             std::chrono::seconds settle, std::chrono::seconds measure, float scale = 1.0F)
        : ForwardingProgram(inputs(scale), std::move(host), nullptr),
          units_(units),
          settle_(settle),
          measure_(measure) {}

    double cpu_used = -1;
    double seconds_measured = 0;
    bool loaded = false;
    int main_frames = 0;  // presented while measuring
    int telemetry_frames = 0;
    // The main window's frame buffer as its last frame was presented.
    std::string drew_with;  // how the main window presents: an SDL renderer's name, or its surface
    int main_pixel_width = 0;
    int main_pixel_height = 0;

    // Admits a Pellow, which the application's own session leaves to the trust-device policy.
    void trust_devices() { app().state().session_config->trust_device = true; }

    // Once loaded, the telemetry window opens on `page`; with `changing`, the unit's levels then
    // change ten times a second.
    void open_telemetry(std::shared_ptr<testing::SimulatedUnit> unit, std::uint8_t page,
                        bool changing) {
        telemetry_unit_ = std::move(unit);
        telemetry_page_ = page;
        changing_meters_ = changing;
    }

    std::vector<ui::Task> update_batch(std::vector<ui::Message> messages) override {
        std::vector<ui::Message> theirs;
        bool tick = false;
        for (auto& m : messages) {
            if (m.holds<Tick>()) {
                tick = true;
            } else if (m.holds<MeterTick>()) {
                change_meters();
            } else {
                theirs.push_back(std::move(m));
            }
        }
        std::vector<ui::Task> tasks;
        if (!theirs.empty()) {
            tasks = app().update_batch(std::move(theirs));
        }
        if (tick) {
            if (ui::Task opened = step(); !opened.is_none()) {
                tasks.push_back(std::move(opened));
            }
        }
        return tasks;
    }
    ui::Subscription subscription() override {
        std::vector<ui::Subscription> subs;
        subs.push_back(app().subscription());
        subs.push_back(
            ui::Subscription::every(1s, [](ui::Instant) { return ui::Message::make(Tick{}); }));
        if (changing_meters_ && app().state().telemetry_window) {
            subs.push_back(ui::Subscription::every(
                100ms, [](ui::Instant) { return ui::Message::make(MeterTick{}); }));
        }
        return ui::Subscription::batch(std::move(subs));
    }

  private:
    // Stored geometry is in window pixels: at every zoom the windows hold the same logical
    // scene, the main window 1600 × 1000 and the telemetry window its default 900 × 700.
    static quorvane::StartupInputs inputs(float scale) {
        quorvane::StartupInputs in;
        in.config = quorvane::config::default_config();
        in.config.app.show_safety_message_on_startup = false;
        in.config.app.check_for_updates_on_startup = false;
        in.config.window.scale_factor = scale;
        in.config.window.position = {0, 0};
        in.config.window.size = {1600 * scale, 1000 * scale};
        const auto telemetry = in.config.window.telemetry_size;
        in.config.window.telemetry_size = {telemetry.width * scale, telemetry.height * scale};
        return in;
    }

    bool all_loaded() {
        std::size_t full = 0;
        for (const auto& [id, entry] : app().state().devices.normal_units) {
            bool all = true;
            for (const auto slot : dp::all_profile_ids) {
                all = all && quorvane::screen::editor::loaded_editor(entry.slots, slot) != nullptr;
            }
            full += all ? 1 : 0;
        }
        return full == units_;
    }

    void change_meters() {
        if (telemetry_unit_ && changing_meters_) {
            ++meter_step_;
            set_input_one_peak(*telemetry_unit_,
                               0.1F + 0.01F * static_cast<float>(meter_step_ % 80));
        }
    }

    // The runtime's count, not a message per frame: that would cost the measured program a pass
    // of its loop, with its subscriptions made again, at every frame it presents.
    std::array<std::uint64_t, 2> frames_so_far() {
        const auto& state = app().state();
        const auto count = [](std::optional<ui::window::Id> id) -> std::uint64_t {
            return id ? ui::runtime::frames_presented(*id).value_or(0) : 0;
        };
        return {count(state.main_window), count(state.telemetry_window)};
    }

    void measure_main_pixels() {
        const auto id = ui::runtime::platform_window_id(app().state().main_window);
        SDL_Window* window = id ? SDL_GetWindowFromID(*id) : nullptr;
        if (window != nullptr) {
            SDL_GetWindowSizeInPixels(window, &main_pixel_width, &main_pixel_height);
            SDL_RendererInfo info{};
            SDL_Renderer* renderer = SDL_GetRenderer(window);
            const bool named = renderer != nullptr && SDL_GetRendererInfo(renderer, &info) == 0;
            // SDL keeps the renderer of a surface it makes from a texture (Wayland) as the
            // window's renderer, under this name.
            const bool surface = SDL_GetWindowData(window, "_SDL_WindowTextureData") != nullptr;
            drew_with = surface ? (named ? "window surface through an SDL " +
                                               std::string(info.name) + " texture"
                                         : "window surface")
                        : named ? std::string(info.name) + " renderer"
                                : "window surface";
        }
    }

    ui::Task step() {
        const auto now = std::chrono::steady_clock::now();
        if (!loaded_at_) {
            if (all_loaded()) {
                loaded = true;
                loaded_at_ = now;
                if (telemetry_unit_) {
                    ui::Task open = quorvane::perform_action(
                        app().state(), quorvane::AppAction{quorvane::AppAction::OpenTelemetry{}});
                    app().state().telemetry_tab = telemetry_page_;  // as its tab's press sets it
                    return open;
                }
            } else if (now - started_ > 120s) {
                close();
            }
            return {};
        }
        if (cpu_used < 0) {
            measure_main_pixels();
        }
        if (!measuring_from_ && now - *loaded_at_ >= settle_) {
            measuring_from_ = now;
            cpu_at_start_ = cpu_seconds();
            frames_at_start_ = frames_so_far();
        }
        if (measuring_from_ && now - *measuring_from_ >= measure_ && cpu_used < 0) {
            cpu_used = cpu_seconds() - cpu_at_start_;
            seconds_measured = std::chrono::duration<double>(now - *measuring_from_).count();
            const auto frames = frames_so_far();
            main_frames = static_cast<int>(frames[0] - frames_at_start_[0]);
            telemetry_frames = static_cast<int>(frames[1] - frames_at_start_[1]);
            close();
        }
        return {};
    }

    void close() {
        if (const auto sdl = ui::runtime::platform_window_id(app().state().main_window)) {
            window_test::push_close(*sdl);
        }
    }

    std::size_t units_;
    std::chrono::seconds settle_;
    std::chrono::seconds measure_;
    std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
    std::optional<std::chrono::steady_clock::time_point> loaded_at_;
    std::optional<std::chrono::steady_clock::time_point> measuring_from_;
    double cpu_at_start_ = 0;
    std::array<std::uint64_t, 2> frames_at_start_{};
    std::shared_ptr<testing::SimulatedUnit> telemetry_unit_;
    std::uint8_t telemetry_page_ = 0;
    bool changing_meters_ = false;
    int meter_step_ = 0;
};

using bench::Folders;

// One steady Ostrel at real speed: 10 s to settle after the slots loaded, then 60 s measured.
// `telemetry`: 0 the telemetry window closed; 1 open on its DSP health page; 2 open on its Audio
// I/O page while the unit's levels change at 10 Hz; 3 open on its Wire page, whose poll count
// moves with every poll. `scale_x10`: the zoom in tenths.
void BM_SteadyUnitIdleMinute(benchmark::State& state) {
    const auto telemetry = state.range(0);
    const float scale = static_cast<float>(state.range(1)) / 10.0F;
    for (auto _ : state) {
        Folders folders;
        auto host = testing::SimulatedHost::create(1.0);
        auto ostrel = reporting_ostrel();
        host->plug(ostrel);
        Measured program(host, 1, 10s, 60s, scale);
        constexpr std::uint8_t pages[] = {0, 1, 2, 0};  // DSP health, Audio I/O, Wire
        if (telemetry > 0) {
            program.open_telemetry(ostrel, pages[telemetry], telemetry == 2);
        }
        const auto result = ui::runtime::run(program, quorvane::application_fonts());
        if (!result || program.cpu_used < 0) {
            state.SkipWithError("the program did not load the unit or did not run to the end");
            return;
        }
        // A window the screen clamped, or a zoom lost at start-up, would measure another scene.
        if (program.main_pixel_width != static_cast<int>(std::lround(1600 * scale)) ||
            program.main_pixel_height != static_cast<int>(std::lround(1000 * scale))) {
            state.SkipWithError(
                "the main window did not draw 1600 x 1000 logical pixels at the "
                "scale: give Xvfb a larger screen");
            return;
        }
        state.SetLabel(program.drew_with);
        state.counters["main_px_w"] = program.main_pixel_width;
        state.counters["main_px_h"] = program.main_pixel_height;
        state.counters["core_percent"] = program.cpu_used / program.seconds_measured * 100.0;
        state.counters["cpu_s"] = program.cpu_used;
        state.counters["main_frames"] = program.main_frames;
        state.counters["telemetry_frames"] = program.telemetry_frames;
    }
}
BENCHMARK(BM_SteadyUnitIdleMinute)
    ->ArgNames({"telemetry", "scale_x10"})
    ->ArgsProduct({{0, 1, 2, 3}, {10, 20}})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

// An Ostrel and a Pellow with all eight slots loaded: the process's peak resident memory. The
// Pellow is opened under the trust-device policy, as the application refuses it otherwise.
void BM_PeakMemoryTwoUnits(benchmark::State& state) {
    for (auto _ : state) {
        Folders folders;
        auto host = testing::SimulatedHost::create(0.01);
        host->plug(unit(dp::DeviceModel::Ostrel, "0123456789ABCDEF"));
        host->plug(unit(dp::DeviceModel::Pellow, "FEDCBA9876543210", 8));
        Measured program(host, 2, 2s, 1s);
        program.trust_devices();
        const auto result = ui::runtime::run(program, quorvane::application_fonts());
        if (!result || !program.loaded) {
            state.SkipWithError("the program did not load both units");
            return;
        }
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        state.counters["peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
    }
}
BENCHMARK(BM_PeakMemoryTwoUnits)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
