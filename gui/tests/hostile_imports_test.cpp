// The hostile-file table through the readers of the files a user picks: profile documents,
// legacy profiles, EQ filter texts and FIR coefficient files, each read under its limit and
// decoded as the import does. Every case runs in a child process (run as the unprivileged user
// 65534 when the test is root, so that mode 000 keeps it out), so that a crash, a hang or the
// memory it took shows as the case's own result.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <dsp_protocol/profile/document/writer.hpp>
#include <dsp_protocol/profile/profile.hpp>
#include <quorvane/file_ops/eq_filter_text.hpp>
#include <quorvane/file_ops/import.hpp>
#include <quorvane/file_ops/read.hpp>
#include <quorvane/screen/filter_editor/editor_type/fir/fir_import.hpp>

#include "tests/hostile_files.hpp"
#include "tests/temp_dir.hpp"

namespace {

using namespace std::chrono_literals;
using dsp_protocol::DeviceModel;
using hostile::Case;
using hostile::FileKind;
using hostile::Node;
namespace fo = quorvane::file_ops;
namespace fir = quorvane::screen::filter_editor::editor_type::fir;

// The child switches to these ids and hand_over gives the planted files to the same ids, so the
// two uses must stay in step.
constexpr uid_t unprivileged_user = 65534;
constexpr gid_t unprivileged_group = 65534;
constexpr std::uint64_t megabyte = 1'000'000;
// Wall time for one whole child, from before the fork until its output ends, not for a single
// read.
constexpr auto case_ceiling = 120s;

// The function returns a value, so it can't use ASSERT_NE: an unset variable marks the test failed
// and the run goes on from the current directory.
std::filesystem::path test_data_dir() {
    const char* data = std::getenv("QUORVANE_TEST_DATA");
    EXPECT_NE(data, nullptr) << "QUORVANE_TEST_DATA is not set";
    return data != nullptr ? data : ".";
}

// A reader: the read under its limit and the decoding, as one outcome text.
using Reader = std::string (*)(const std::filesystem::path&);

std::string read_failure(const quorvane::IoError& error) {
    return "read failed: " + error.text;
}

std::string profile_reader(const std::filesystem::path& path) {
    auto bytes = fo::read_file_limited_blocking(path, fo::profile_import_limit);
    if (!bytes) {
        return read_failure(bytes.error());
    }
    auto decoded = fo::decode_profile_file(path, *bytes, DeviceModel::Ostrel, std::nullopt);
    return decoded ? "imported" : "refused";
}

std::string eq_reader(const std::filesystem::path& path) {
    auto bytes = fo::read_file_limited_blocking(path, fo::pick_read_limit);
    if (!bytes) {
        return read_failure(bytes.error());
    }
    // The view borrows from bytes, which has to outlive the parsing below.
    const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    // UTF-8 is checked before parsing, so such a file gives its own outcome text instead of the
    // plain "refused".
    if (fo::find_utf8_error(text)) {
        return "refused: not UTF-8";
    }
    auto parsed = fo::parse_eq_filter_text(text, false);
    return parsed ? fmt::format("imported {} filters", parsed->filters.size()) : "refused";
}

std::string fir_reader(const std::filesystem::path& path) {
    auto bytes = fo::read_file_limited_blocking(path, fo::pick_read_limit);
    if (!bytes) {
        return read_failure(bytes.error());
    }
    auto taps = fir::decode_fir_file(path, *bytes);
    return taps ? fmt::format("imported {} taps", taps->size()) : "refused";
}

// One row of the table: what to plant, the name to plant it under and the reader to run on it. The
// name matters because the profile and FIR decoders receive the path along with the bytes.
struct ImportFile {
    FileKind kind;
    std::string file_name;
    Reader reader;
};

// Each line is 9 bytes, whatever the index: 7 gives "0.000007", and the modulo brings 1,000,007
// back to that same text.
std::string number_line(std::size_t i) {
    return fmt::format("0.{:06}\n", i % 1'000'000);
}

std::string json_values_line(std::size_t) {
    return "0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 1, 2, 3, 4, 5,\n";
}

// Only the first occurrence changes, and a text without `from` comes back as it was. The document
// rows therefore depend on the writer's exact spelling of "format_version": 1, down to the space.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    if (at != std::string::npos) {
        text.replace(at, from.size(), to);
    }
    return text;
}

std::vector<ImportFile> import_files() {
    const std::string document = dsp_protocol::profile::document::write_document(
        dsp_protocol::profile::blank_profile(DeviceModel::Ostrel), {}, "hostile test");
    // A byte order mark followed by 20,000 arrays that are opened and never closed, to press on
    // the decoder's nesting depth.
    const std::string json_deep = "\xEF\xBB\xBF" + std::string(20'000, '[');
    const std::string rew = read_text(test_data_dir() / "eq_import/rew.txt");
    // Room for four 4-byte floats, copied in at offsets 0, 4, 8 and 12 in the machine's own byte
    // order.
    std::string four_floats(16, '\0');
    const float tap = 0.25F;
    for (int i = 0; i < 4; ++i) {
        std::memcpy(four_floats.data() + 4 * i, &tap, sizeof tap);
    }
    // Binary literals in these rows carry an explicit length of 4, since a string built from a
    // bare literal would stop at its first zero byte.
    return {
        {{"document", fo::profile_import_limit,
          replaced(document, "\"format_version\": 1", "\"format_version\": \"one\""),
          replaced(document, "\"format_version\": 1", "\"format_version\": 99"), document,
          "{\"junk\": [\n", json_values_line, json_deep},
         "profile.dspprofile",
         profile_reader},
        {{"legacy", fo::profile_import_limit, std::string("\x01\x00\x00\x00", 4), std::nullopt,
          std::string(228'352, '\0'), "", [](std::size_t) { return std::string(64, '\x7F'); },
          std::nullopt},
         "profile.dat",
         profile_reader},
        {{"eq_text", fo::pick_read_limit, "Filter  1: ON  PK       Fc   abc Hz  Gain  x dB  Q y\n",
          std::nullopt, rew, rew,
          [](std::size_t i) {
              return fmt::format("Filter {}: ON PK Fc 100 Hz Gain 1.0 dB Q 1.0\n", i);
          },
          std::nullopt},
         "filters.txt",
         eq_reader},
        {{"fir_text", fo::pick_read_limit, "one\n1e999\n", std::nullopt, "0.5\n0.25\n", "",
          number_line, std::nullopt},
         "taps.txt",
         fir_reader},
        {{"fir_csv", fo::pick_read_limit, "0.5,x,1e999", std::nullopt, "0.5,0.25", "",
          [](std::size_t) { return std::string("0.1,"); }, std::nullopt},
         "taps.csv",
         fir_reader},
        {{"fir_binary", fo::pick_read_limit, std::string("\x00\x00\x80\x7F", 4), std::nullopt,
          four_floats, "", [](std::size_t) { return std::string("\x00\x00\x80\x3E", 4); },
          std::nullopt},
         "taps.bin",
         fir_reader},
    };
}

// The defaults describe a child that never ran: exited is false, so the test's status check fails
// on them. `code` holds the exit status when exited is true and the signal number otherwise.
struct ReaderRun {
    bool exited = false;
    int code = -1;
    bool hung = false;
    double seconds = 0;
    std::uint64_t max_rss = 0;
    std::string outcome;
};

// Runs the reader in a child as the unprivileged user; a null reader only measures the child.
ReaderRun run_reader(Reader reader, const std::filesystem::path& path) {
    int fds[2];
    if (::pipe(fds) != 0) {
        return {};
    }
    const auto began = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        // Order matters: groups go first and the user id last, because a process that has given up
        // root may no longer change its groups. Status 90 tells a failed switch from a failed
        // write, which ends with 91.
        if (::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 ||
             ::setresgid(unprivileged_group, unprivileged_group, unprivileged_group) != 0 ||
             ::setresuid(unprivileged_user, unprivileged_user, unprivileged_user) != 0)) {
            ::_exit(90);
        }
        const std::string outcome = reader != nullptr ? reader(path) : "nothing read";
        // The outcome is one short line, so a single write has to take all of it. Leaving through
        // _exit skips the exit handlers and the stdio buffers inherited from the test process,
        // which would otherwise print twice.
        const bool sent =
            ::write(fds[1], outcome.data(), outcome.size()) == static_cast<ssize_t>(outcome.size());
        ::_exit(sent ? 0 : 91);
    }
    ::close(fds[1]);
    // The parent has closed its own write end by now; while it stayed open, the read below would
    // never see the end of the child's output.
    ReaderRun run;
    pollfd wait{fds[0], POLLIN, 0};
    for (;;) {
        // Recomputed on every round, so output arriving in pieces can't stretch the ceiling.
        const auto left = case_ceiling - (std::chrono::steady_clock::now() - began);
        if (left <= 0s) {
            ::kill(pid, SIGKILL);
            run.hung = true;
            break;
        }
        const int ready = ::poll(
            &wait, 1,
            static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(left).count()));
        // A timeout and an interrupted poll both go round again, where the time left decides.
        if (ready <= 0) {
            continue;
        }
        char buffer[512];
        const ssize_t got = ::read(fds[0], buffer, sizeof buffer);
        // Zero means the child has ended and its end of the pipe is closed.
        if (got <= 0) {
            break;
        }
        run.outcome.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fds[0]);
    int status = 0;
    // wait4 reaps the child, killed or not, and reports the usage of that child alone, so earlier
    // cases don't raise its peak.
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    run.exited = WIFEXITED(status);
    run.code = run.exited ? WEXITSTATUS(status) : WTERMSIG(status);
    // Linux gives ru_maxrss in units of 1024 bytes: 50,000 becomes 51,200,000 bytes.
    run.max_rss = static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;
    return run;
}

// Without root the child keeps the test's own user, so nothing needs to change hands. lchown acts
// on a symbolic link itself and leaves its target's owner alone.
void hand_over(const std::filesystem::path& root) {
    if (::geteuid() != 0) {
        return;
    }
    (void)::lchown(root.c_str(), unprivileged_user, unprivileged_group);
    // The error_code forms keep a folder that can't be listed from throwing; the walk ends there
    // instead.
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(root, error);
         it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        (void)::lchown(it->path().c_str(), unprivileged_user, unprivileged_group);
    }
}

}  // namespace

TEST(HostileImportFiles, EveryReaderEndsWithAnOutcomeInBoundedMemoryAndLeavesTheFile) {
    const bool dropped_privileges = ::geteuid() == 0;
    for (const ImportFile& file : import_files()) {
        for (const Case& c : hostile::cases_for(file.kind)) {
            SCOPED_TRACE(file.kind.name + " / " + c.name);
            const TempDir work;
            const TempDir references;
            const std::filesystem::path path = work / file.file_name;
            ASSERT_TRUE(hostile::plant(c, path, work / "device"));
            // Remembered before the hand-over and the readers, with the references in a folder of
            // their own that is not handed over.
            const hostile::Planted planted = hostile::remember(c, path, references.path());
            hand_over(work.path());

            // A forked child starts with the test process's memory, which counts in its peak.
            // Running one that reads nothing first gives the amount to subtract.
            const ReaderRun baseline = run_reader(nullptr, path);
            const ReaderRun run = run_reader(file.reader, path);
            const std::uint64_t size = hostile::planted_size(c);
            // Both values are unsigned, so a run that peaked below the baseline counts as 0
            // instead of wrapping to a huge number.
            const std::uint64_t increase =
                run.max_rss > baseline.max_rss ? run.max_rss - baseline.max_rss : 0;
            EXPECT_FALSE(run.hung);
            EXPECT_TRUE(run.exited && run.code == 0)
                << (run.exited ? "status " : "signal ") << run.code;
            // The allowance grows with the file: 1,000,000 bytes may cost just under 72 MB, of
            // which 64 MB are fixed.
            EXPECT_LT(increase, 8 * size + 64 * megabyte);
            EXPECT_TRUE(hostile::unchanged(planted, path));
            // The first matching branch decides: the kind of node comes before size, and size
            // before permissions.
            if (c.node != Node::Regular) {
                EXPECT_EQ(run.outcome, "read failed: not a regular file");
            } else if (c.sparse_size != 0) {
                EXPECT_EQ(run.outcome, "read failed: file is larger than the limit");
            } else if (c.mode == 0 && dropped_privileges) {
                EXPECT_EQ(run.outcome, "read failed: Permission denied (os error 13)");
            } else {
                // The remaining files must get past the read; whether the decoder imports or
                // refuses them is left open.
                EXPECT_FALSE(run.outcome.empty());
                EXPECT_FALSE(run.outcome.starts_with("read failed")) << run.outcome;
            }
            std::printf("%s %s: %s, %.2f s, +%llu MB\n", file.kind.name.c_str(), c.name.c_str(),
                        run.outcome.c_str(), run.seconds,
                        static_cast<unsigned long long>(increase / megabyte));
        }
    }
}
