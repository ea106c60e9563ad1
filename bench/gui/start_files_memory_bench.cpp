// The memory and time a start-up file costs its reader: the configuration, the notes file and the
// graphics state, each in the shapes that cost the most per byte (the most small values the
// value limit lets through, and long strings at the reader's size limit) and as texts the
// readers refuse. Each reading runs in a child process of its own; the counters are the child's
// peak resident memory above that of a child that reads an empty file (`rss_mb`), the file's
// size (`file_mb`), the bound it must stay under (8 × the size + 64 MB, `bound_mb`) and the
// reading's wall time (`seconds`; the bound is 2 s more per 10 MB) and processor time
// (`cpu_seconds`, which a loaded machine does not inflate). The child keeps what it read to its
// end, as a start does, and allocates with mimalloc where the program is built with it.
//
// At the bound, the start with the most entries has its own processor-time bound
// (`cpu_bound_seconds`, 1.5 s), and a save of a store at the bound (`save_at_bound`) its memory
// bound: the child's peak resident memory during the save above its resident size before it
// (`save_rss_above_mb`, at most `save_bound_mb` = 300).
//
// Run: start_files_memory_bench (idle machine for the times; a file of each shape is written to
// a temporary folder first).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <quorvane/base/background_task.hpp>
#include <quorvane/base/notes_store.hpp>
#include <quorvane/config/config.hpp>
#include <quorvane/graphics_fallback/state.hpp>

#include "temp_dir.hpp"

namespace {

// A folder of its own as the configuration folder, with the program's folder in it.
struct Folder {
    Folder() { std::filesystem::create_directories(dir / "Quorvane"); }
    TempDir dir;
    ScopedEnv config_home{"XDG_CONFIG_HOME", dir.path().c_str()};
    std::filesystem::path path = dir.path();
};

enum class Reader { Config, Notes, Graphics };

std::filesystem::path file_of(const Folder& folder, Reader reader) {
    switch (reader) {
        case Reader::Config:
            return folder.path / "Quorvane/Quorvane.toml";
        case Reader::Notes:
            return folder.path / "Quorvane/profile-notes.toml";
        case Reader::Graphics:
            return folder.path / "Quorvane/graphics.toml";
    }
    return {};
}

// The reading, then the child's end. What was read is kept to the end, as a start keeps it: its
// freeing is no part of the figures.
[[noreturn]] void read_and_exit(const Folder& folder, Reader reader) {
    switch (reader) {
        case Reader::Config: {
            auto kept = quorvane::config::read_config_file();
            benchmark::DoNotOptimize(kept);
            std::_Exit(0);
        }
        case Reader::Notes: {
            auto kept = quorvane::notes_store::load_notes_store();
            benchmark::DoNotOptimize(kept);
            std::_Exit(0);
        }
        case Reader::Graphics: {
            auto kept =
                quorvane::graphics_fallback::load_graphics_state(folder.path / "Quorvane", "k");
            benchmark::DoNotOptimize(kept);
            std::_Exit(0);
        }
    }
    std::_Exit(0);
}

struct ChildFigures {
    double rss_mb = 0;
    double seconds = 0;
    double cpu_seconds = 0;  // user and system time: the reading's own, whatever the load
};

// The reading in a child of its own, so that its peak is its own.
ChildFigures read_in_child(const Folder& folder, Reader reader) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        read_and_exit(folder, reader);
    }
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    const auto cpu = [](const timeval& time) {
        return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
    };
    return {static_cast<double>(usage.ru_maxrss) / 1024.0, took.count(),
            cpu(usage.ru_utime) + cpu(usage.ru_stime)};
}

using Writer = std::function<void(std::ofstream&)>;

void measure(benchmark::State& state, Reader reader, const Writer& write) {
    const Folder folder;
    const auto path = file_of(folder, reader);
    { std::ofstream empty(path); }
    const ChildFigures base = read_in_child(folder, reader);
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        write(out);
    }
    const double file_mb = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
    ChildFigures figures;
    for (auto _ : state) {
        figures = read_in_child(folder, reader);
    }
    state.counters["file_mb"] = file_mb;
    state.counters["rss_mb"] = figures.rss_mb - base.rss_mb;
    state.counters["bound_mb"] = 8 * file_mb + 64;
    state.counters["seconds"] = figures.seconds - base.seconds;
    state.counters["cpu_seconds"] = figures.cpu_seconds - base.cpu_seconds;
    if (reader == Reader::Notes && file_mb >= 39) {
        state.counters["cpu_bound_seconds"] = 1.5;  // a start at the bound
    }
}

// `x = [1,1,…]`: two bytes per value, the cheapest text for the most values.
Writer small_values(const char* head, std::size_t values) {
    return [head, values](std::ofstream& out) {
        out << head << "x = [1";
        for (std::size_t i = 1; i < values; ++i) {
            out << ",1";
        }
        out << "]\n";
    };
}

// One key per line with an empty inline table: tables cost the parser the most per value.
Writer small_tables(const char* head, std::size_t values) {
    return [head, values](std::ofstream& out) {
        out << head;
        for (std::size_t i = 0; i < values / 2; ++i) {
            out << 'k' << i << "={a=1}\n";
        }
    };
}

// Notes entries of long strings, up to about `bytes`.
Writer long_notes(std::size_t bytes) {
    return [bytes](std::ofstream& out) {
        out << "version = 1\n";
        const std::string text(999'000, 'n');
        for (std::size_t written = 0, i = 0; written < bytes; written += text.size(), ++i) {
            out << "[profiles.\"ABCD-EF01-2345-6789/" << i << "\"]\nnotes = \"" << text
                << "\"\noutput_notes = []\n";
        }
    };
}

// Notes entries, each of one text of 1,000,000 characters written as `unit` (the last one
// shortened, padded with ASCII), until the file is exactly `bytes` long.
Writer notes_texts_of(std::string_view unit, std::size_t bytes) {
    return [unit, bytes](std::ofstream& out) {
        std::string text;
        for (int i = 0; i < 1'000'000; ++i) {
            text += unit;
        }
        constexpr std::string_view head = "version = 1\n";
        constexpr std::size_t line = std::string_view("notes = \"\"\n").size();
        out << head;
        std::size_t size = head.size();
        for (std::size_t slot = 0; size < bytes; ++slot) {
            const std::string header = fmt::format("\n[profiles.\"K/{}\"]\n", slot);
            const std::size_t room = bytes - size - header.size() - line;
            const std::size_t kept = std::min(text.size(), room);
            const std::size_t whole = kept - kept % unit.size();
            out << header << "notes = \"" << text.substr(0, whole) << std::string(kept - whole, 'n')
                << "\"\n";
            size += header.size() + line + kept;
        }
    };
}

// As many entries as the store keeps, each with its nine texts, filling about `bytes`: the most
// tables and strings the value limit lets through at the bound.
Writer many_notes_entries(std::size_t bytes) {
    return [bytes](std::ofstream& out) {
        constexpr std::size_t entries = quorvane::notes_store::max_notes_entries;
        const std::string text(bytes / entries / 9 - 12, 't');
        out << "version = 1\n";
        for (std::size_t i = 0; i < entries; ++i) {
            out << fmt::format("\n[profiles.\"ABCD-EF01-2345-{:04}/{}\"]\nnotes = \"{}\"\n", i / 4,
                               i % 4 + 1, text)
                << "output_notes = [\"" << text;
            for (int output = 1; output < 8; ++output) {
                out << "\", \"" << text;
            }
            out << "\"]\n";
        }
    };
}

// A configuration holding one long string beside its tables, up to about `bytes`.
Writer long_config_string(std::size_t bytes) {
    return [bytes](std::ofstream& out) {
        out << "version = 5\nfiller = \"" << std::string(bytes, 'c') << "\"\n";
    };
}

// The resident size and its peak, from /proc/self/status, in MB.
double status_mb(std::string_view field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.starts_with(field)) {
            return std::stod(line.substr(field.size())) / 1024.0;
        }
    }
    return 0;
}

// A store loaded from a file at the bound in the shape of `write` (its first key that of unit
// ABCD-EF01-2345-0000's slot 1), that slot changed (to notes of the same size) and saved, in a
// child of its own: the peak during the save above the resident size before it (the peak reset
// after the load), in MB; negative when the child failed.
void save_at_bound(benchmark::State& state, const Writer& write) {
    const Folder folder;
    {
        std::ofstream out(file_of(folder, Reader::Notes), std::ios::binary | std::ios::trunc);
        write(out);
    }
    double above = -1;
    for (auto _ : state) {
        int pipe_ends[2];
        if (::pipe(pipe_ends) != 0) {
            state.SkipWithError("no pipe");
            return;
        }
        const pid_t child = ::fork();
        if (child == 0) {
            namespace ns = quorvane::notes_store;
            ns::NotesStore store = ns::load_notes_store();
            // The file's first slot, "ABCD-EF01-2345-0000/1", changed to notes of its size.
            const auto serial = *dsp_protocol::parse_serial_number("ABCDEF0123450000");
            const auto& first = store.entries.begin()->second;
            dsp_protocol::profile::document::Annotations changed{first.notes, first.output_notes};
            changed.notes.back() = 'x';
            ns::set_slot_notes(store, serial, dsp_protocol::ProfileId::One, changed);
            {
                std::ofstream clear("/proc/self/clear_refs");
                clear << "5";  // resets the peak to the resident size now
            }
            const double before = status_mb("VmRSS:");
            std::vector<quorvane::BackgroundTask> saves;
            saves.push_back(ns::notes_save_body(store));
            quorvane::run_to_completion(std::move(saves));
            const double result = status_mb("VmHWM:") - before;
            [[maybe_unused]] const auto written = ::write(pipe_ends[1], &result, sizeof result);
            std::_Exit(0);
        }
        ::close(pipe_ends[1]);
        if (::read(pipe_ends[0], &above, sizeof above) != sizeof above) {
            above = -1;
        }
        ::close(pipe_ends[0]);
        int status = 0;
        ::waitpid(child, &status, 0);
    }
    state.counters["file_mb"] =
        static_cast<double>(std::filesystem::file_size(file_of(folder, Reader::Notes))) / 1e6;
    state.counters["save_rss_above_mb"] = above;
    state.counters["save_bound_mb"] = 300;
}

constexpr const char* notes_head = "version = 1\n";
constexpr const char* config_head = "version = 5\n";
constexpr const char* graphics_head = "";

}  // namespace

// Just under the value limit: read.
BENCHMARK_CAPTURE(measure, notes_small_values, Reader::Notes, small_values(notes_head, 149'998))
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(measure, notes_small_tables, Reader::Notes, small_tables(notes_head, 149'998))
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(measure, config_small_values, Reader::Config, small_values(config_head, 149'998))
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(measure, config_small_tables, Reader::Config, small_tables(config_head, 149'998))
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(measure, graphics_small_tables, Reader::Graphics,
                  small_tables(graphics_head, 149'998))
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
// Past the value limit: refused before parsing (10 MB of small values).
BENCHMARK_CAPTURE(measure, notes_10mb_small_values, Reader::Notes,
                  small_values(notes_head, 5'000'000))
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(measure, config_10mb_small_values, Reader::Config,
                  small_values(config_head, 5'000'000))
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
// Long strings: at the size limits of the configuration and the graphics state, and 64 MB of
// notes (past the notes file's bound: refused by its size, unread).
BENCHMARK_CAPTURE(measure, notes_long_strings_64mb, Reader::Notes,
                  long_notes(std::size_t{64} * 1024 * 1024 - 2'000'000))
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(measure, config_long_string_at_limit, Reader::Config,
                  long_config_string(std::size_t{16} * 1024 * 1024 - 64))
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(measure, graphics_long_string_at_limit, Reader::Graphics,
                  [](std::ofstream& out) {
                      out << "[[machine]]\nkey = \"k\"\nadapter = \""
                          << std::string(std::size_t{4} * 1024 * 1024 - 64, 'a') << "\"\n";
                  })
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
// At the notes file's bound: four-byte characters (the most bytes per character), escaped line
// feeds (the most parsing per byte) and the most entries; and one byte past it, refused unread.
BENCHMARK_CAPTURE(measure, notes_four_byte_texts_at_bound, Reader::Notes,
                  notes_texts_of("\xF0\x9F\x98\x80", quorvane::notes_store::max_notes_file_bytes))
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(measure, notes_escaped_line_feeds_at_bound, Reader::Notes,
                  notes_texts_of("\\n", quorvane::notes_store::max_notes_file_bytes))
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(measure, notes_most_entries_at_bound, Reader::Notes,
                  many_notes_entries(quorvane::notes_store::max_notes_file_bytes))
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
// A save of a store at the bound, of the most entries.
BENCHMARK_CAPTURE(save_at_bound, notes_most_entries_at_bound,
                  many_notes_entries(quorvane::notes_store::max_notes_file_bytes))
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(measure, notes_one_byte_past_bound, Reader::Notes,
                  notes_texts_of("n", quorvane::notes_store::max_notes_file_bytes + 1))
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
