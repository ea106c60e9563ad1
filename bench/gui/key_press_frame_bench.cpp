// A key press in a spin box to the presented frame, in a real window (run under Xvfb; the
// back-end the toolkit chooses on the machine, UI_BACKEND=software beside it to compare): the
// application's own program on a steady simulated Ostrel at real
// speed, its main window 1600 × 1000. Once every slot has loaded, a click focuses input 1's gain
// box; then ten times a second (a quick typist) a key press goes into SDL's queue, as the X11
// driver would put it there, alternately "5" (press, its text, release) and Backspace. Each
// iteration is one key: from pushing its events to the moment the runtime's present of the main
// window's next frame returned (the toolkit's frame-presented event). The time
// covers SDL's event queue, the window's tree, the application's update step, the rebuild,
// layout, drawing, the copy into the window and the present. Target: at most 16 ms. Each scale runs
// the same scene: at scale 2 the window is 3200 × 2000 pixels (run Xvfb with a screen that
// holds it, e.g. 3840 × 2160). Each runs with the toolkit's partial frames and with whole
// frames forced (`UI_WHOLE_FRAMES=1`); the last line printed gives both medians,
// `partial_median_ms=… whole_median_ms=…` at scale 1, then the same at scale 2, then the first
// key's time with partial frames at each scale (`first_over_later` per run: at most 1.5). Run
// one scale alone (`--benchmark_filter=…/scale_x10:20/…`) for its first key in a fresh process.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <dsp_device/testing/simulated_unit.hpp>
#include <dsp_protocol/profile/profile.hpp>
#include <gui_widget/managed_spin_box/managed_spin_box.hpp>
#include <quorvane/app/application.hpp>
#include <quorvane/build_settings.hpp>
#include <quorvane/config/config.hpp>
#include <ui/operation.hpp>
#include <ui/runtime/platform.hpp>

#include "forwarding_program.hpp"
#include "private_folders.hpp"
#include "simulated_telemetry_unit.hpp"
#include "whole_frames.hpp"
#include "window_test.hpp"

namespace {

using namespace std::chrono_literals;
namespace dp = dsp_protocol;
namespace testing = dsp_device::testing;

std::shared_ptr<testing::SimulatedUnit> steady_ostrel() {
    testing::UnitConfig config;
    config.serial = "0123456789ABCDEF";
    auto u = std::make_shared<testing::SimulatedUnit>(config);
    u->with([](testing::UnitState& s) {
        s.summary_slot_states = {0, 0, 0, 0};
        s.calibration_data.assign(68, 0);
        s.calibration_mode_state.assign(12, 0);
        s.telemetry = simulated_telemetry::reply_with_block(s.settings, 4242, true);
    });
    const auto image = dp::profile::write_profile_image(
        dp::profile::blank_profile(dp::DeviceModel::Ostrel), dp::profile::ProfileVersion::V2);
    for (std::uint8_t slot = 1; slot <= 4; ++slot) {
        u->set_slot_image(slot, image);
    }
    return u;
}

struct Tick {};
struct Presented {
    ui::window::Id window;
    ui::Instant at;
};
struct SpinBoxFound {
    std::optional<ui::Rectangle> bounds;
};

// The first spin box of the main window (input 1's gain).
class FirstSpinBox final : public ui::operation::Operation {
  public:
    void custom(const ui::operation::Id*, const ui::Rectangle& bounds, void*,
                const char* kind) override {
        if (!bounds_ &&
            std::string_view(kind) == gui_widget::managed_spin_box::ManagedSpinBox::spin_box_kind) {
            bounds_ = bounds;
        }
    }
    ui::operation::Outcome finish() override {
        return ui::operation::Outcome::some(ui::Message::make(SpinBoxFound{bounds_}));
    }

  private:
    std::optional<ui::Rectangle> bounds_;
};

// "5" as a keyboard types it (press, the text it makes, release), or Backspace.
void push_keystroke(std::uint32_t window, bool five) {
    if (five) {
        window_test::push_text(window, "5");
    } else {
        window_test::push_key(window, SDLK_BACKSPACE);
    }
}

// The application with the benchmark's keys beside it.
class Typed final : public window_test::ForwardingProgram<quorvane::Application> {
  public:
    Typed(std::shared_ptr<testing::SimulatedHost> host, benchmark::State& bench, float scale)
        : ForwardingProgram(inputs(scale), std::move(host), nullptr),
          bench_(bench),
          scale_(scale) {}

    bool loaded = false;
    bool focused = false;
    bool finished = false;
    int unanswered = 0;    // keys after which no frame came within a second
    int pixels_width = 0;  // the main window's size in pixels while typing
    int pixels_height = 0;
    std::vector<double> latencies_ms;

    std::vector<ui::Task> update_batch(std::vector<ui::Message> messages) override {
        std::vector<ui::Message> theirs;
        std::vector<ui::Task> tasks;
        for (auto& m : messages) {
            if (m.holds<Tick>()) {
                if (ui::Task t = tick(); !t.is_none()) {
                    tasks.push_back(std::move(t));
                }
            } else if (const auto* p = m.get_if<Presented>()) {
                presented(*p);
            } else if (auto* found = m.get_if<SpinBoxFound>()) {
                focus(found->bounds);
            } else {
                theirs.push_back(std::move(m));
            }
        }
        if (!theirs.empty()) {
            auto more = app().update_batch(std::move(theirs));
            std::move(more.begin(), more.end(), std::back_inserter(tasks));
        }
        return tasks;
    }
    ui::Subscription subscription() override {
        std::vector<ui::Subscription> subs;
        subs.push_back(app().subscription());
        subs.push_back(
            ui::Subscription::every(100ms, [](ui::Instant) { return ui::Message::make(Tick{}); }));
        subs.push_back(window_test::frames_presented(0xBE4D, [](ui::window::Id id, ui::Instant at) {
            return ui::Message::make(Presented{id, at});
        }));
        return ui::Subscription::batch(std::move(subs));
    }

  private:
    // The window is 1600 × 1000 logical pixels at every scale.
    static quorvane::StartupInputs inputs(float scale) {
        quorvane::StartupInputs in;
        in.config = quorvane::config::default_config();
        in.config.app.show_safety_message_on_startup = false;
        in.config.app.check_for_updates_on_startup = false;
        in.config.window.position = {0, 0};
        // The stored size is the window's pixels, the zoom's multiple of its logical size.
        in.config.window.size = {1600 * scale, 1000 * scale};
        in.config.window.scale_factor = scale;
        return in;
    }

    [[nodiscard]] bool all_loaded() {
        const auto& units = app().state().devices.normal_units;
        if (units.empty()) {
            return false;
        }
        for (const auto& [id, entry] : units) {
            for (const auto slot : dp::all_profile_ids) {
                if (quorvane::screen::editor::loaded_editor(entry.slots, slot) == nullptr) {
                    return false;
                }
            }
        }
        return true;
    }

    [[nodiscard]] std::optional<std::uint32_t> sdl_window() {
        return ui::runtime::platform_window_id(app().state().main_window);
    }

    ui::Task tick() {
        const auto now = std::chrono::steady_clock::now();
        if (finished) {
            return {};
        }
        if (now - started_ > 120s) {
            end();  // never loaded or never focused
            return {};
        }
        if (!loaded) {
            if (all_loaded()) {
                loaded = true;
                loaded_at_ = now;
            }
            return {};
        }
        if (now - loaded_at_ < 2s) {
            return {};  // the first frames and the chart's first refresh settle
        }
        if (!focused) {
            if (!looked_) {
                looked_ = true;
                return ui::widget::operate(std::make_unique<FirstSpinBox>());
            }
            return {};
        }
        if (now - focused_at_ < 500ms) {
            return {};
        }
        if (pushed_at_) {
            if (now - *pushed_at_ < 1s) {
                return {};  // still waiting for its frame
            }
            ++unanswered;
            pushed_at_.reset();
            bench_.SetIterationTime(1.0);
        }
        if (!bench_.KeepRunning()) {
            end();
            return {};
        }
        if (const auto w = sdl_window()) {
            if (SDL_Window* window = SDL_GetWindowFromID(*w)) {
                SDL_GetWindowSize(window, &pixels_width, &pixels_height);
            }
            pushed_at_ = std::chrono::steady_clock::now();
            push_keystroke(*w, type_five_);
            type_five_ = !type_five_;
        }
        return {};
    }

    void focus(const std::optional<ui::Rectangle>& bounds) {
        const auto w = sdl_window();
        if (!bounds || !w) {
            bench_.SkipWithError("no spin box in the main window");
            end();
            return;
        }
        // SDL events are in window pixels: the logical place times the zoom.
        window_test::push_click(*w, {(bounds->x + 10.0F) * scale_, bounds->center().y * scale_});
        focused = true;
        focused_at_ = std::chrono::steady_clock::now();
    }

    void presented(const Presented& p) {
        if (!pushed_at_ || p.window != app().state().main_window || p.at < *pushed_at_) {
            return;
        }
        const std::chrono::duration<double> took = p.at - *pushed_at_;
        pushed_at_.reset();
        latencies_ms.push_back(took.count() * 1e3);
        bench_.SetIterationTime(took.count());
    }

    void end() {
        finished = true;
        if (const auto w = sdl_window()) {
            window_test::push_close(*w);
        }
    }

    benchmark::State& bench_;
    float scale_ = 1.0F;
    std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point loaded_at_;
    std::chrono::steady_clock::time_point focused_at_;
    std::optional<ui::Instant> pushed_at_;
    bool looked_ = false;
    bool type_five_ = true;
};

using bench::Folders;

double percentile(std::vector<double> v, double p) {
    if (v.empty()) {
        return 0;
    }
    std::sort(v.begin(), v.end());
    const auto at = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(at, v.size() - 1)];
}

// Medians by scale (in tenths) and whole frames forced, for the last line.
std::map<std::pair<std::int64_t, bool>, double>& medians() {
    static std::map<std::pair<std::int64_t, bool>, double> m;
    return m;
}

// The first key's time by scale (in tenths) and whole frames forced.
std::map<std::pair<std::int64_t, bool>, double>& firsts() {
    static std::map<std::pair<std::int64_t, bool>, double> m;
    return m;
}

// The iterations are the keys; the program runs inside the benchmark's loop, which the program
// itself advances at each key. The arguments: the scale (zoom) in tenths, and 1 for whole
// frames forced.
void BM_KeyPressInSpinBoxToPresentedFrame(benchmark::State& bench) {
    Folders folders;
    auto host = testing::SimulatedHost::create(1.0);
    host->plug(steady_ostrel());
    const float scale = static_cast<float>(bench.range(0)) / 10.0F;
    const bool whole = bench.range(1) != 0;
    Typed program(host, bench, scale);
    const bench_support::WholeFrames frames(whole);
    const auto result = ui::runtime::run(program, quorvane::application_fonts());
    if (!result || !program.loaded || !program.focused) {
        if (!bench.error_occurred()) {
            bench.SkipWithError("the program did not load the unit or focus the spin box");
        }
        // The loop must have ended for the library: run it out.
        while (bench.KeepRunning()) {
            bench.SetIterationTime(0);
        }
        return;
    }
    bench.counters["median_ms"] = percentile(program.latencies_ms, 0.5);
    // The first key into the field against the later ones: what the first use at a scale makes
    // (fonts, glyphs, textures) must not wait for it. Target: within 1.5 x the later median.
    if (!program.latencies_ms.empty()) {
        const double first = program.latencies_ms.front();
        const double later = percentile(
            std::vector<double>(program.latencies_ms.begin() + 1, program.latencies_ms.end()), 0.5);
        bench.counters["first_ms"] = first;
        bench.counters["first_over_later"] = later > 0 ? first / later : 0;
        firsts()[{bench.range(0), whole}] = first;
    }
    bench.counters["p90_ms"] = percentile(program.latencies_ms, 0.9);
    bench.counters["max_ms"] = percentile(program.latencies_ms, 1.0);
    bench.counters["unanswered"] = program.unanswered;
    bench.counters["pixels_w"] = program.pixels_width;
    bench.counters["pixels_h"] = program.pixels_height;
    medians()[{bench.range(0), whole}] = percentile(program.latencies_ms, 0.5);
}
BENCHMARK(BM_KeyPressInSpinBoxToPresentedFrame)
    ->ArgNames({"scale_x10", "whole"})
    ->ArgsProduct({{10, 20}, {0, 1}})
    ->UseManualTime()
    ->Iterations(100)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const auto median = [](std::int64_t scale, bool whole) {
        const auto found = medians().find({scale, whole});
        return found == medians().end() ? 0.0 : found->second;
    };
    const auto first = [](std::int64_t scale, bool whole) {
        const auto found = firsts().find({scale, whole});
        return found == firsts().end() ? 0.0 : found->second;
    };
    std::printf(
        "partial_median_ms=%.2f whole_median_ms=%.2f partial_median_ms_scale_2=%.2f "
        "whole_median_ms_scale_2=%.2f first_ms=%.2f first_ms_scale_2=%.2f\n",
        median(10, false), median(10, true), median(20, false), median(20, true), first(10, false),
        first(20, false));
    return 0;
}
