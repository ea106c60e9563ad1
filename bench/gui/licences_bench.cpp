// The Third-Party Licenses dialog over the main window (1600 × 1000, software renderer), from the
// state that opens it to the drawn window: the first opening of the run (the notices cut and the
// sections in view laid out), a later opening at zoom 1 and 1.5, and one wheel notch while
// scrolling through the notices from top to bottom.
#include <algorithm>
#include <chrono>
#include <optional>

#include <benchmark/benchmark.h>

#include <quorvane/app/app_state.hpp>
#include <quorvane/app/main_window.hpp>
#include <ui/operation.hpp>
#include <ui/testing/harness.hpp>

#include "main_window_views_fixture.hpp"

namespace {

const ui::Size pixels{1600.0F, 1000.0F};

quorvane::AppState main_window_state() {
    quorvane::AppState state = main_window_fixture::demo_state();
    state.config.window.fitted_once = true;
    return state;
}

void open_licences(quorvane::AppState& state, ui::testing::Harness& h) {
    state.modal = quorvane::AppModal{quorvane::AppModal::ThirdPartyLicenses{}};
    h.rebuild();
    h.draw(quorvane::app_theme());
}

void close_dialog(quorvane::AppState& state, ui::testing::Harness& h) {
    state.modal.reset();
    h.rebuild();
    h.draw(quorvane::app_theme());
}

// Runs first, once: nothing of the dialog exists before it in this process.
void BM_LicencesFirstOpening(benchmark::State& bench) {
    auto state = main_window_state();
    ui::testing::Harness h(pixels, [&] { return quorvane::main_window_view(state); });
    h.draw(quorvane::app_theme());
    for (auto _ : bench) {
        open_licences(state, h);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_LicencesFirstOpening)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LicencesLaterOpening(benchmark::State& bench) {
    const float zoom = static_cast<float>(bench.range(0)) / 10.0F;
    auto state = main_window_state();
    ui::testing::Harness h(
        {pixels.width / zoom, pixels.height / zoom},
        [&] { return quorvane::main_window_view(state); }, zoom);
    open_licences(state, h);  // the first at this zoom, not timed
    close_dialog(state, h);
    for (auto _ : bench) {
        open_licences(state, h);
        bench.PauseTiming();
        close_dialog(state, h);
        bench.ResumeTiming();
    }
}
BENCHMARK(BM_LicencesLaterOpening)
    ->ArgName("zoom_x10")
    ->Arg(10)
    ->Arg(15)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The notices' scrolling area (the window's tallest content), to aim the wheel at it.
struct NoticesArea final : ui::operation::Operation {
    std::optional<ui::Rectangle> bounds;
    float content_height = 0.0F;
    float range = 0.0F;
    float offset = 0.0F;
    void scrollable(const ui::operation::Id*, const ui::Rectangle& area,
                    const ui::Rectangle& content, ui::Vector translation,
                    ui::operation::Scrollable&) override {
        if (content.height > content_height) {
            content_height = content.height;
            bounds = area;
            range = content.height - area.height;
            offset = translation.y;
        }
    }
};

// One notch (60 pixels) and the frame it draws, all the way down the notices and again from the
// top; `max_ms` is the slowest frame seen, `over_16ms` the frames slower than one at 60 Hz,
// `slowest_at` the notch of the slowest from the top, `notches` the first opening's estimate of
// the notches from top to bottom.
void BM_LicencesScrollFrame(benchmark::State& bench) {
    auto state = main_window_state();
    ui::testing::Harness h(pixels, [&] { return quorvane::main_window_view(state); });
    open_licences(state, h);
    NoticesArea area;
    h.operate(area);
    if (!area.bounds) {
        bench.SkipWithError("no scrolling area");
        return;
    }
    h.move_cursor({area.bounds->x + area.bounds->width / 2, area.bounds->y + 100});
    const ui::Event notch{
        ui::mouse::Event{ui::mouse::WheelScrolled{ui::mouse::ScrollDelta::lines(0.0F, -1.0F)}}};
    double slowest = 0.0;
    int slow = 0;
    int laps = 0;
    int at = 0;
    int slowest_at = 0;
    for (auto _ : bench) {
        const auto start = std::chrono::steady_clock::now();
        (void)h.send(notch);
        h.draw(quorvane::app_theme());
        const double took =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        if (took > slowest) {
            slowest = took;
            slowest_at = at;
        }
        ++at;
        slow += took > 1000.0 / 60.0 ? 1 : 0;
        bench.PauseTiming();
        NoticesArea now;
        h.operate(now);
        if (now.offset >= now.range) {
            close_dialog(state, h);
            open_licences(state, h);
            ++laps;
            at = 0;
        }
        bench.ResumeTiming();
    }
    bench.counters["max_ms"] = slowest;
    bench.counters["over_16ms"] = slow;
    bench.counters["slowest_at"] = slowest_at;
    bench.counters["notches"] = area.range / 60.0F;
    bench.counters["laps"] = laps;
}
BENCHMARK(BM_LicencesScrollFrame)->Iterations(12000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
