// Exec to the first main-window frame: `quorvane --no-usb` in smoke mode, timed from the spawn to
// its smoke line (printed once the main window has presented its frames and the toolkit has
// reported its back-end). Needs a display (Xvfb). Each start is a later one: the first, untimed,
// wrote the configuration and the graphics state. `software` 0: the back-end the program chooses
// (the graphics state learnt, the label names it); 1: UI_BACKEND=software. Target: a median of
// at most 400 ms over 10 starts.
//
// QUORVANE_BENCH_PROGRAM names another build of the program to time (for comparisons).
//
// The counter `smoke_ms` is the program's own figure (from `start_smoke` to the verdict), so the
// part before it (loading, allocator, logging, configuration) is the difference.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "child_environment.hpp"
#include "temp_dir.hpp"

namespace {

struct Start {
    bool ok = false;
    std::chrono::nanoseconds to_line{};
    double smoke_ms = 0;
    std::string output;
};

Start start_once(const std::vector<std::string>& environment) {
    std::vector<std::string> env = environment;
    const auto envp = desktop_test::exec_pointers(env);
    const char* other = std::getenv("QUORVANE_BENCH_PROGRAM");
    std::string program = other != nullptr ? other : QUORVANE_PROGRAM;
    std::string no_usb = "--no-usb";
    std::vector<char*> argv = {program.data(), no_usb.data(), nullptr};

    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) {
        return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);

    Start start;
    const auto began = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int rc =
        ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (rc != 0) {
        ::close(out[0]);
        return {};
    }
    constexpr std::string_view verdict = "QUORVANE_SMOKE ok ";
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(out[0], buffer, sizeof buffer);
        if (got <= 0) {
            break;
        }
        start.output.append(buffer, static_cast<std::size_t>(got));
        const auto at = start.output.find(verdict);
        if (!start.ok && at != std::string::npos &&
            start.output.find('\n', at) != std::string::npos) {
            start.to_line = std::chrono::steady_clock::now() - began;
            start.ok = true;
            const auto ms = start.output.find("elapsed_ms=", at);
            if (ms != std::string::npos) {
                start.smoke_ms = std::atof(start.output.c_str() + ms + 11);
            }
        }
    }
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    start.ok = start.ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return start;
}

void BM_ExecToFirstMainWindowFrame(benchmark::State& state) {
    const bool software = state.range(0) != 0;
    const TempDir home;
    const std::vector<std::string> environment = desktop_test::changed_environment({
        "XDG_STATE_HOME=" + (home / "state").string(),
        "XDG_CONFIG_HOME=" + (home / "config").string(),
        "XDG_DATA_HOME=" + (home / "data").string(),
        "QUORVANE_SMOKE=1",
        // Empty: as if unset, for the toolkit and the graphics fallback alike.
        software ? "UI_BACKEND=software" : "UI_BACKEND=",
        "QUORVANE_LOG=info",
    });
    // The first start writes the configuration and graphics state; the timed ones are ordinary.
    if (!start_once(environment).ok) {
        state.SkipWithError("quorvane did not start (is there a display?)");
        return;
    }
    double smoke_ms = 0;
    std::string backend;
    for (auto _ : state) {
        const Start start = start_once(environment);
        if (const auto at = start.output.find(" backend=", start.output.find("QUORVANE_SMOKE ok"));
            at != std::string::npos) {
            backend = start.output.substr(at + 9, start.output.find(' ', at + 9) - at - 9);
        }
        if (!start.ok) {
            state.SkipWithError("quorvane did not reach its first frame");
            return;
        }
        smoke_ms += start.smoke_ms;
        state.SetIterationTime(std::chrono::duration<double>(start.to_line).count());
    }
    state.SetLabel("drew with " + backend);
    state.counters["smoke_ms"] = benchmark::Counter(smoke_ms, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ExecToFirstMainWindowFrame)
    ->ArgName("software")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(10)
    ->ComputeStatistics("min", [](const std::vector<double>& v) {
        return *std::min_element(v.begin(), v.end());
    });

}  // namespace
