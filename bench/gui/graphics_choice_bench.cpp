// The back-end choice of an ordinary start: the key and its working back-end are known, so there
// is no probe and no write of graphics.toml; only the machine key, the state and marker reads,
// the unchanged save and the marker write. Target: at most 5 ms.

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <quorvane/base/known_folders.hpp>
#include <quorvane/graphics_fallback/graphics_fallback.hpp>

#include "temp_dir.hpp"

namespace gf = quorvane::graphics_fallback;

namespace {

std::int64_t modification_ns(const std::filesystem::path& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mtim.tv_sec * 1'000'000'000LL + info.st_mtim.tv_nsec;
}

void BM_ChooseKnownWorkingBackend(benchmark::State& state) {
    const TempDir folder;
    const gf::MachineKey key = gf::machine_key();
    std::int64_t probes = 0;
    gf::ChoiceEnvironment environment = gf::system_choice_environment();
    environment.variable = [](std::string_view) { return std::optional<std::string>(); };
    environment.local_data_dir = [&] { return std::optional(folder.path()); };
    environment.probe = [&](gf::GraphicsBackend, std::chrono::nanoseconds) {
        ++probes;
        return gf::ProbeOutcome{gf::ProbeSuccess{"gl", ""}};
    };

    gf::State known;
    known.key = key.key;
    known.working = gf::GraphicsBackend::Gl;
    known.adapter = "llvmpipe (LLVM 15.0.6, 256 bits)";
    const auto state_dir = folder.path() / quorvane::product_folder;
    std::filesystem::create_directories(state_dir);
    std::ofstream(state_dir / "graphics.toml") << *gf::encode_states(std::vector{known});
    const std::int64_t written = modification_ns(state_dir / "graphics.toml");

    for (auto _ : state) {
        gf::Choice choice = gf::decide_graphics_backend(environment);
        benchmark::DoNotOptimize(choice.backend);
        state.PauseTiming();
        if (choice.backend != gf::GraphicsBackend::Gl) {
            state.SkipWithError("the known back-end was not chosen");
            break;
        }
        gf::remove_start_marker(choice.session->files);  // its first frame
        state.ResumeTiming();
    }
    state.counters["probes"] = static_cast<double>(probes);
    state.counters["state_file_rewritten"] =
        modification_ns(state_dir / "graphics.toml") != written ? 1.0 : 0.0;
}
BENCHMARK(BM_ChooseKnownWorkingBackend)->Unit(benchmark::kMicrosecond);

}  // namespace
