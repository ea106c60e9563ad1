// A notes commit on the GUI thread with the store near its 40,000,000-byte bound: one slot's
// notes stored (`set_slot_notes`), the save handed over (`notes_save_body`) and, once it has run,
// what it found taken in (`take_in_saved_notes`). The counters are the GUI thread's processor
// time for each (`store_ms`, `hand_over_ms`, `take_in_ms`, and `gui_ms` for all three), against
// the 16 ms a frame has; `whole_store_ms` is what the GUI thread did per commit before the
// bookkeeping (measuring the whole store's document and copying the whole store), measured on the
// same store for comparison. Two shapes of 39,000,000 bytes: 40,000 entries of nine texts each,
// and four slots of nine texts of 1,000,000 characters.
//
// Run: notes_commit_bench (an idle machine for the wall times; the processor times hold on a
// loaded one). The notes file is written to a temporary folder.

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <quorvane/base/background_task.hpp>
#include <quorvane/base/notes_store.hpp>

#include "temp_dir.hpp"

namespace {

namespace ns = quorvane::notes_store;

double thread_ms() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// A folder of its own as the configuration folder, where the notes file is written.
struct Home {
    TempDir folder;
    ScopedEnv config_home{"XDG_CONFIG_HOME", folder.path().c_str()};
};

// `count` slots of nine texts (each a run of one four-byte character, padded with ASCII), the
// store's document about `bytes` long, saved.
ns::NotesStore saved_store(std::size_t count, std::size_t bytes) {
    ns::NotesStore store = ns::load_notes_store();
    // Four-byte characters, so that a long text stays within its character limit.
    std::string text;
    const std::size_t length = bytes / count / 9 - 12;
    while (text.size() + 4 <= length) {
        text += "\xF0\x9F\x98\x80";
    }
    text.append(length - text.size(), 't');
    for (std::size_t i = 0; i < count; ++i) {
        const auto serial =
            *dsp_protocol::parse_serial_number(fmt::format("ABCDEF01{:08X}", i / 4));
        ns::set_slot_notes(store, serial, dsp_protocol::all_profile_ids[i % 4],
                           {text, std::vector<std::string>(8, text)});
    }
    std::vector<quorvane::BackgroundTask> saves;
    saves.push_back(ns::notes_save_body(store));
    quorvane::run_to_completion(std::move(saves));
    ns::take_in_saved_notes(store);
    return store;
}

void commit(benchmark::State& state, std::size_t count) {
    const Home home;
    ns::NotesStore store = saved_store(count, 39'000'000);
    state.counters["entries"] = static_cast<double>(store.entries.size());
    state.counters["start_mb"] = static_cast<double>(ns::stored_document_size(store)) / 1e6;
    const auto serial = *dsp_protocol::parse_serial_number("FEDCBA9876543210");
    double store_ms = 0;
    double hand_over_ms = 0;
    double take_in_ms = 0;
    int round = 0;
    for (auto _ : state) {
        const double start = thread_ms();
        ns::set_slot_notes(store, serial, dsp_protocol::ProfileId::One,
                           {fmt::format("A typed note, round {}", ++round), {}});
        const double stored = thread_ms();
        auto save = ns::notes_save_body(store);
        const double handed = thread_ms();
        state.PauseTiming();
        std::vector<quorvane::BackgroundTask> saves;
        saves.push_back(std::move(save));
        quorvane::run_to_completion(std::move(saves));
        state.ResumeTiming();
        const double before_take_in = thread_ms();
        ns::take_in_saved_notes(store);
        take_in_ms += thread_ms() - before_take_in;
        store_ms += stored - start;
        hand_over_ms += handed - stored;
    }
    const double rounds = static_cast<double>(state.iterations());
    state.counters["store_ms"] = store_ms / rounds;
    state.counters["hand_over_ms"] = hand_over_ms / rounds;
    state.counters["take_in_ms"] = take_in_ms / rounds;
    state.counters["gui_ms"] = (store_ms + hand_over_ms + take_in_ms) / rounds;
    state.counters["file_mb"] = static_cast<double>(ns::stored_document_size(store)) / 1e6;
    // The work the GUI thread did per commit before: the whole document measured, the whole store
    // copied for the save.
    const double start = thread_ms();
    benchmark::DoNotOptimize(ns::notes_document_size(store.entries));
    ns::Entries copy = store.entries;
    benchmark::DoNotOptimize(copy);
    state.counters["whole_store_ms"] = thread_ms() - start;
}

}  // namespace

BENCHMARK_CAPTURE(commit, most_entries_39mb, std::size_t{40'000})
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(commit, four_largest_slots_39mb, std::size_t{4})
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);
