// The idle toolkit loop: two windows of about 400 quads and text each, a 16 ms timer whose
// ticks change nothing. Reports the process's CPU time per second of wall time
// (`cpu_per_wall`), with view versions (arg 1: frames only on change) and without them (arg 0:
// every tick rebuilds and redraws both windows). Needs a display (xvfb-run).

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <ui/runtime/application.hpp>
#include <ui/widget/container.hpp>
#include <ui/widget/flex.hpp>
#include <ui/widget/text.hpp>

namespace {

using namespace ui;
using namespace std::chrono_literals;

// Runs a complete windowed program for a fixed stretch and compares the CPU time it used with the
// time that passed. A timer delivers a Tick every 16 ms, and update() uses these to move from
// settling to measuring to exit. The results stay in public fields, which the benchmark reads once
// runtime::run has returned. Ticks change only private timing fields that view() does not read, so
// both modes show the same content.
struct Tick {
    Instant now;
};

double process_cpu_seconds() {
    timespec t{};
    // This clock adds up the CPU time of all threads in the process, so the reported ratio can
    // exceed 1.
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

class IdleWindows final : public runtime::Program {
  public:
    IdleWindows(bool versioned, std::chrono::milliseconds measured)
        : versioned_(versioned), measured_(measured) {}

    // Both are filled in just before exit and remain 0 if the program ends earlier.
    double cpu_seconds = 0.0;
    double wall_seconds = 0.0;

    Task boot() override {
        std::vector<Task> open;
        // The windows are 800 wide, so the second starts 20 to the right of the first and they do
        // not overlap.
        for (float x : {0.0f, 820.0f}) {
            window::Settings s;
            s.size = {800, 600};
            s.position = window::Position::specific({x, 0});
            open.push_back(window::open(s).second);
        }
        return Task::batch(std::move(open));
    }
    Task update(Message m) override {
        const auto* tick = m.get_if<Tick>();
        if (tick == nullptr) {
            return {};
        }
        // The first second settles the windows; the next `measured_` is measured.
        if (start_ == Instant{}) {
            // A default Instant means that no tick has arrived yet. The field is used twice: first
            // for the start of the settling second, then for the start of the measurement.
            start_ = tick->now;
            return {};
        }
        if (!measuring_ && tick->now - start_ >= 1s) {
            measuring_ = true;
            start_ = tick->now;
            cpu_start_ = process_cpu_seconds();
            return {};
        }
        // With 3 s to measure, this is reached about 4 s after the first tick. Ticks rarely land
        // exactly on the limit, so the real elapsed time is stored rather than measured_.
        if (measuring_ && tick->now - start_ >= measured_) {
            cpu_seconds = process_cpu_seconds() - cpu_start_;
            wall_seconds = std::chrono::duration<double>(tick->now - start_).count();
            return ui::exit();
        }
        return {};
    }
    Element view(window::Id) override {
        std::vector<Element> rows;
        for (int r = 0; r < 20; ++r) {
            std::vector<Element> cells;
            for (int c = 0; c < 10; ++c) {
                cells.push_back(
                    widget::Container(widget::Text("cell " + std::to_string(r * 10 + c)))
                        .padding(4.0f));
            }
            rows.push_back(widget::row(std::move(cells)).spacing(4.0f));
        }
        return widget::column(std::move(rows)).spacing(2.0f);
    }
    std::optional<std::uint64_t> view_version(window::Id) override {
        // A constant version says that the view has not changed; no version gives the runtime
        // nothing to compare.
        return versioned_ ? std::optional<std::uint64_t>(0) : std::nullopt;
    }
    std::string title(window::Id) override { return "idle"; }
    Subscription subscription() override {
        return Subscription::every(16ms, [](Instant now) { return Message::make(Tick{now}); });
    }

  private:
    bool versioned_;
    std::chrono::milliseconds measured_;
    Instant start_{};
    bool measuring_ = false;
    double cpu_start_ = 0.0;
};

void BM_IdleLoop(benchmark::State& state) {
    if (std::getenv("DISPLAY") == nullptr) {
        state.SkipWithError("no display: run under xvfb-run");
        return;
    }
    double cpu = 0.0;
    double wall = 0.0;
    for (auto _ : state) {
        // A new program for each iteration, because the start time and the measuring flag are not
        // reset after a run.
        IdleWindows program(state.range(0) != 0, 3s);
        const auto result = runtime::run(program, runtime::default_settings());
        if (!result) {
            state.SkipWithError(runtime::error_text(result.error()).c_str());
            return;
        }
        cpu += program.cpu_seconds;
        wall += program.wall_seconds;
    }
    state.counters["cpu_per_wall"] = wall > 0.0 ? cpu / wall : 0.0;
}
// One iteration is fixed because each takes about four seconds and already averages over its own
// measured span.
BENCHMARK(BM_IdleLoop)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
