// What a first start of `quorvane --no-usb` shows before its first drawn frame: the program in
// smoke mode in new folders (the graphics fallback probes, the configuration is written), with
// the back-end it chooses (`software` 0) or UI_BACKEND=software (1), its main window read from
// the X server as fast as the server answers from the moment it is mapped. A look at a mapped
// window that shows one colour all over is a look at an undrawn window; `black_looks` counts
// those whose colour is black, `undrawn_ms` how long the window was mapped before a look saw it
// drawn (or, gone before a look saw it drawn, for as long as it was seen). Needs a display and a
// window manager, e.g. under openbox at 1280 x 720:
//   xvfb-run -a -s "-screen 0 1280x720x24" sh -c 'openbox & sleep 1;
//   build/bench/first_frame_look_bench'
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include "x_desktop.hpp"

extern char** environ;  // NOLINT(readability-redundant-declaration)

namespace {

constexpr std::string_view main_title = "Vellquist Quorvane";

struct Look {
    bool ok = false;
    int undrawn = 0;
    int black = 0;
    double undrawn_ms = 0;
};

Look first_start(bool software) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "quorvane-first-look-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        return {};
    }
    const std::filesystem::path home = pattern;
    ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (home / "state").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    ::setenv("QUORVANE_SMOKE", "1", 1);
    ::unsetenv("QUORVANE_NO_GRAPHICS_FALLBACK");
    if (software) {
        ::setenv("UI_BACKEND", "software", 1);
    } else {
        ::unsetenv("UI_BACKEND");
    }
    const char* display = std::getenv("DISPLAY");
    desktop_test::XInput screen(display != nullptr ? display : "");
    if (!screen.connected()) {
        return {};
    }
    std::string program = QUORVANE_PROGRAM;
    std::string no_usb = "--no-usb";
    char* argv[] = {program.data(), no_usb.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        return {};
    }
    Look look;
    std::optional<std::chrono::steady_clock::time_point> mapped;
    bool drawn = false;
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (drawn) {
            continue;
        }
        const auto window = screen.find_window(main_title);
        if (!window) {
            continue;
        }
        const auto now = std::chrono::steady_clock::now();
        if (!mapped) {
            mapped = now;
        }
        if (screen.picture(*window)) {
            drawn = true;
            look.undrawn_ms = std::chrono::duration<double, std::milli>(now - *mapped).count();
            continue;
        }
        ++look.undrawn;
        if (const auto colour = screen.pixel(*window, 10, 10); colour && *colour == 0) {
            ++look.black;
        }
    }
    // Smoke mode ends soon after the first frames: a window gone before a look saw it drawn
    // was undrawn for the whole time it was seen.
    if (mapped && !drawn) {
        look.undrawn_ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - *mapped)
                .count();
    }
    std::filesystem::remove_all(home);
    look.ok = mapped && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return look;
}

void BM_FirstStartBeforeItsFirstFrame(benchmark::State& state) {
    const bool software = state.range(0) != 0;
    double undrawn = 0;
    double black = 0;
    double undrawn_ms = 0;
    for (auto _ : state) {
        const Look look = first_start(software);
        if (!look.ok) {
            state.SkipWithError("no main window seen (is there a display?)");
            return;
        }
        undrawn += look.undrawn;
        black += look.black;
        undrawn_ms += look.undrawn_ms;
    }
    state.counters["undrawn_looks"] =
        benchmark::Counter(undrawn, benchmark::Counter::kAvgIterations);
    state.counters["black_looks"] = benchmark::Counter(black, benchmark::Counter::kAvgIterations);
    state.counters["undrawn_ms"] =
        benchmark::Counter(undrawn_ms, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_FirstStartBeforeItsFirstFrame)
    ->ArgName("software")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

}  // namespace
