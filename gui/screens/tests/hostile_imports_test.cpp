// The hostile-file table through the readers of the files a user picks: profile documents,
// legacy profiles, EQ filter texts and FIR coefficient files, each read under its limit and
// decoded as the import does. Every case runs in a child process (run as the unprivileged user
// 65534 when the test is root, so that mode 000 keeps it out), so that a crash, a hang or the
// memory it took shows as the case's own result.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <optional>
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
#include <tl/expected.hpp>

#include <dsp_protocol/profile/document/writer.hpp>
#include <dsp_protocol/profile/profile.hpp>
#include <quorvane/base/grouped.hpp>
#include <quorvane/base/notes_store.hpp>
#include <quorvane/config/config.hpp>
#include <quorvane/file_ops/eq_filter_text.hpp>
#include <quorvane/file_ops/import.hpp>
#include <quorvane/file_ops/read.hpp>
#include <quorvane/screen/filter_editor/editor_type/eq_filters/update.hpp>
#include <quorvane/screen/filter_editor/editor_type/eq_filters/view.hpp>
#include <quorvane/screen/filter_editor/editor_type/fir/fir_editor.hpp>
#include <quorvane/screen/filter_editor/editor_type/fir/fir_import.hpp>
#include <quorvane/screen/filter_editor/editor_type/fir/update.hpp>
#include <quorvane/screen/filter_editor/editor_type/fir/view.hpp>
#include <ui/render/software.hpp>
#include <ui/theme.hpp>
#include <ui/user_interface.hpp>

#include "hostile_files.hpp"
#include "temp_dir.hpp"

namespace {

using namespace std::chrono_literals;
using dsp_protocol::DeviceModel;
using hostile::Case;
using hostile::FileKind;
using hostile::Node;
namespace fo = quorvane::file_ops;
namespace fir = quorvane::screen::filter_editor::editor_type::fir;

constexpr uid_t unprivileged_user = 65534;
constexpr gid_t unprivileged_group = 65534;
// Decimal, like the bounds and the printed sizes: the 1 GB ceiling below is 1000 of these.
constexpr std::uint64_t megabyte = 1'000'000;
// AddressSanitizer pads every allocation and keeps freed ones in quarantine: a reader's peak
// there is about twice its peak in the build users get, which the bounds are set for.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::uint64_t sanitizer_slack = 2;
#else
constexpr std::uint64_t sanitizer_slack = 1;
#endif
// Covers a child's whole run, counted from just before the fork; past it run_reader kills the
// child and marks it hung.
constexpr auto case_ceiling = 120s;

// A missing variable fails the test without ending it. The fallback is needed because a path must
// not be built from a null pointer.
std::filesystem::path test_data_dir() {
    const char* data = std::getenv("QUORVANE_TEST_DATA");
    EXPECT_NE(data, nullptr) << "QUORVANE_TEST_DATA is not set";
    return data != nullptr ? data : ".";
}

// A reader: the read under its limit and the decoding, as one outcome text.
using Reader = std::string (*)(const std::filesystem::path&);

// The last test compares whole outcomes that begin with this prefix, and takes the prefix itself
// as the sign of a failed read, so its wording is part of the checks.
std::string read_failure(const quorvane::IoError& error) {
    return "read failed: " + error.text;
}

// The limit applies while reading, so an oversized file is turned away before any decoding. The
// model is the one import_files() writes its valid document for; a refusal's reason is dropped, as
// both answers count as an outcome.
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
    // A view over the bytes just read, not a copy, so `bytes` has to outlive it and the file is
    // held in memory once.
    const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    // Checked before the parse, so that the parser is given well-formed UTF-8 and the refusal has
    // its own text.
    if (fo::find_utf8_error(text)) {
        return "refused: not UTF-8";
    }
    auto parsed = fo::parse_eq_filter_text(text, false);
    return parsed ? fmt::format("imported {} filters", parsed->filters.size()) : "refused";
}

// The path goes to the decoder too, because the extension selects the format: the same reader
// serves .txt, .csv and .bin.
std::string fir_reader(const std::filesystem::path& path) {
    auto bytes = fo::read_file_limited_blocking(path, fo::pick_read_limit);
    if (!bytes) {
        return read_failure(bytes.error());
    }
    auto taps = fir::decode_fir_file(path, *bytes);
    return taps ? fmt::format("imported {} taps", taps->size()) : "refused";
}

// The page as its window shows it: laid out and drawn once in a headless window of the
// filter editor's size. The layout and the widget state built for every row are what an
// import costs, more than the parse or the view's elements.
void lay_out_and_draw(ui::Element page) {
    // The same width and height are given to begin_frame below, so the layout fills exactly the
    // frame that is drawn.
    constexpr ui::Size window{1280.0F, 720.0F};
    ui::render::SoftwareRenderer renderer;
    renderer.begin_frame(1280, 720, 1.0F, ui::Color::transparent);
    ui::UserInterface user_interface(window);
    // The rebuild lays the page out and has to come before the draw; both run between begin_frame
    // and end_frame on the one renderer.
    user_interface.rebuild(std::move(page), renderer);
    const ui::Theme theme = ui::Theme::dark();
    user_interface.draw(renderer, theme, ui::Style{theme.palette().text},
                        ui::Cursor::unavailable());
    renderer.end_frame();
}

// The import's result as its task makes it: the file read under the pick limit, checked as
// UTF-8 and parsed (the dialog aside).
quorvane::screen::filter_editor::editor_type::eq_filters::EqImportResult eq_import_of(
    const std::filesystem::path& path) {
    auto bytes = fo::read_file_limited_blocking(path, fo::pick_read_limit);
    if (!bytes) {
        // The error is copied into a shared object because `bytes`, which owns it, ends with this
        // function.
        return tl::unexpected(fo::EqImportError{
            fo::EqImportError::Read{std::make_shared<const quorvane::IoError>(bytes.error())}});
    }
    const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    if (fo::find_utf8_error(text)) {
        return tl::unexpected(fo::EqImportError{fo::EqImportError::NotUtf8{}});
    }
    return fo::parse_eq_filter_text(text, false);
}

// The EQ import's result through the update of an output channel linked to another (the
// editors built, and mirrored), then the page laid out and drawn.
std::string eq_editor_reader(const std::filesystem::path& path) {
    namespace eq = quorvane::screen::filter_editor::editor_type::eq_filters;
    eq::EqFiltersEditor editor;
    eq::EqFiltersEditor linked;
    // Starts as true, the state in which an import's result arrives while its dialog still counts
    // as open.
    bool busy = true;
    const eq::EqFiltersContext context{&linked, &busy, true, true, nullptr};
    using M = eq::EqFiltersMessage;
    using N = eq::NewOrImportMessage;
    (void)eq::eq_filters_update(editor, M{M::NewOrImport{N{N::Imported{eq_import_of(path)}}}},
                                context);
    // Drawn after a refusal as well, so the page that shows the error report is part of the
    // measured cost.
    lay_out_and_draw(eq::eq_filters_view(editor, true, 64, std::nullopt, std::nullopt));
    // The report is optional and may hold something other than an error, so its presence is tested
    // first; get_if then gives null for the other kinds.
    if (const auto* report = editor.import_report ? std::get_if<eq::ImportReport::Error>(
                                                        &editor.import_report->value)
                                                  : nullptr) {
        return "refused: " + report->text;
    }
    return fmt::format("{} filters in the editor", editor.filters.size());
}

// The FIR import's result as its task makes it, through the editor's update (the taps applied
// and written as text), then the editor laid out and drawn.
std::string fir_editor_reader(const std::filesystem::path& path) {
    using R = fir::FirImportResult;
    R result{R::ReadFailed{}};
    // `bytes` stays in scope through the whole if-else chain, which is what lets the second branch
    // decode it. Each of the three branches replaces the starting result.
    if (auto bytes = fo::read_file_limited_blocking(path, fo::pick_read_limit); !bytes) {
        result = R{R::ReadFailed{std::make_shared<const quorvane::IoError>(bytes.error())}};
    } else if (auto taps = fir::decode_fir_file(path, *bytes); !taps) {
        result = R{R::Rejected{path, taps.error()}};
    } else {
        // Moved because the list can be large: 31 MB of 9-byte lines is about 3.4 million taps, or
        // some 27 MB of doubles that a copy would add to the peak.
        result = R{R::Imported{std::move(*taps)}};
    }
    fir::FirEditor editor = fir::fir_editor_from_taps({}, true);
    bool busy = true;
    (void)fir::fir_update(editor, fir::FirMessage{fir::FirMessage::Imported{std::move(result)}},
                          nullptr, busy, nullptr);
    lay_out_and_draw(fir::fir_view(editor, true, 16384, std::nullopt));
    // The editor began with no taps, so an empty list here means that the import applied none; the
    // newest toast then says why.
    if (editor.applied_taps->empty()) {
        return editor.toasts.empty() ? "refused" : "refused: " + editor.toasts.back().text;
    }
    return fmt::format("{} taps in the editor", editor.applied_taps->size());
}

// One kind of file, the name it is planted under and its reader. The name matters, since the
// readers hand the path on and FIR decoding goes by its extension.
struct ImportFile {
    FileKind kind;
    std::string file_name;
    Reader reader;
};

std::string number_line(std::size_t i) {
    return fmt::format("0.{:06}\n", i % 1'000'000);
}

// The index is unused but keeps the signature of the other line makers. Each line is 48 bytes and
// holds 16 values.
std::string json_values_line(std::size_t) {
    return "0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 1, 2, 3, 4, 5,\n";
}

// Changes the first match and returns the text as it was when there is none, so `from` has to
// match the writer's output exactly, spaces included.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    if (at != std::string::npos) {
        text.replace(at, from.size(), to);
    }
    return text;
}

std::vector<ImportFile> import_files() {
    // Taken from the program's own writer, so the valid sample, and the two made from it with
    // another version, follow the format as it changes.
    const std::string document = dsp_protocol::profile::document::write_document(
        dsp_protocol::profile::blank_profile(DeviceModel::Ostrel), {}, "hostile test");
    // A byte order mark and 20,000 arrays opened inside one another and never closed, to try how
    // the parser copes with depth.
    const std::string json_deep = "\xEF\xBB\xBF" + std::string(20'000, '[');
    const std::string rew = read_text(test_data_dir() / "eq_import/rew.txt");
    // Four floats of 4 bytes fill the 16 bytes exactly, so this sample has a valid length for a
    // .bin file.
    std::string four_floats(16, '\0');
    const float tap = 0.25F;
    for (int i = 0; i < 4; ++i) {
        std::memcpy(four_floats.data() + 4 * i, &tap, sizeof tap);
    }
    // Strings with zero bytes are given an explicit length: built from the pointer alone they
    // would end at the first zero, which for both fir_binary literals is the very first byte.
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

// The defaults describe a run that never took place: when no pipe can be made they are returned as
// they stand, and the callers' check for a normal exit with status 0 fails.
struct ReaderRun {
    bool exited = false;
    // The exit status when `exited` is true, otherwise the number of the signal that ended the
    // child.
    int code = -1;
    bool hung = false;
    bool over_memory = false;  // ended by the memory watchdog
    double seconds = 0;
    std::uint64_t max_rss = 0;
    std::string outcome;
};

// The resident memory of a process, from /proc; 0 once it is gone.
std::uint64_t resident_bytes(pid_t pid) {
    std::ifstream statm(fmt::format("/proc/{}/statm", pid));
    // The first field of statm is the total size, read just to reach the second, the resident
    // part. Both count pages, hence the page size below.
    std::uint64_t size = 0;
    std::uint64_t resident = 0;
    statm >> size >> resident;
    return resident * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

// Runs the reader in a child as the unprivileged user; a null reader only measures the child.
ReaderRun run_reader(Reader reader, const std::filesystem::path& path,
                     std::uint64_t memory_ceiling = std::numeric_limits<std::uint64_t>::max()) {
    int fds[2];
    if (::pipe(fds) != 0) {
        return {};
    }
    // Taken before the fork, so the time limit and the reported seconds include starting the
    // child.
    const auto began = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        // Groups go first, because once the user id is changed the process may no longer change
        // them. Real, effective and saved ids are all set, so root cannot be taken back. Statuses
        // 90 and 91 tell a failed drop from an outcome that was not sent, and _exit keeps the
        // child from running the parent's exit handlers or flushing its copied output.
        if (::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 ||
             ::setresgid(unprivileged_group, unprivileged_group, unprivileged_group) != 0 ||
             ::setresuid(unprivileged_user, unprivileged_user, unprivileged_user) != 0)) {
            ::_exit(90);
        }
        // Without a reader the child still forks, drops its rights and writes, so its peak is what
        // a bare child costs.
        const std::string outcome = reader != nullptr ? reader(path) : "nothing read";
        const bool sent =
            ::write(fds[1], outcome.data(), outcome.size()) == static_cast<ssize_t>(outcome.size());
        ::_exit(sent ? 0 : 91);
    }
    ::close(fds[1]);
    // With the parent's copy of the write end closed, the pipe reports its end once the child is
    // gone, however it ended. That is how the loop below stops.
    ReaderRun run;
    pollfd wait{fds[0], POLLIN, 0};
    for (;;) {
        const auto left = case_ceiling - (std::chrono::steady_clock::now() - began);
        if (left <= 0s) {
            ::kill(pid, SIGKILL);
            // The child is killed but not yet reaped; the wait after the loop does that, for this
            // way out as for the others.
            run.hung = true;
            break;
        }
        // The memory watchdog: a child past the ceiling is ended before it takes the machine's.
        if (resident_bytes(pid) > memory_ceiling) {
            ::kill(pid, SIGKILL);
            run.over_memory = true;
            break;
        }
        // The 5 ms timeout sets how often memory and time are looked at while the child is silent.
        // A timeout or an interrupted poll goes back to those two checks.
        const int ready = ::poll(&wait, 1, 5);
        if (ready <= 0) {
            continue;
        }
        // An outcome longer than this arrives over several rounds and is joined. A read of 0 is
        // the end of the pipe; an error ends the loop too.
        char buffer[512];
        const ssize_t got = ::read(fds[0], buffer, sizeof buffer);
        if (got <= 0) {
            break;
        }
        run.outcome.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fds[0]);
    // wait4 gives the usage of this one child. The total for all children would keep the largest
    // peak of earlier runs and hide a smaller one.
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    run.exited = WIFEXITED(status);
    run.code = run.exited ? WEXITSTATUS(status) : WTERMSIG(status);
    // Linux reports the peak in units of 1024 bytes.
    run.max_rss = static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;
    return run;
}

// The start of an outcome on one line, for the table printed beside the checks.
std::string one_line(std::string text, std::size_t most) {
    // The smaller of the two lengths is used because resize would otherwise pad a short text with
    // zero bytes. The cut counts bytes.
    text.resize(std::min(text.size(), most));
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
}

// Gives the planted files to the user the child will run as, so that it can reach them inside a
// folder root made. A file of mode 000 still shuts it out, since its new owner gets no permission
// either. Without root the child keeps the test's user and nothing needs to change.
void hand_over(const std::filesystem::path& root) {
    if (::geteuid() != 0) {
        return;
    }
    // lchown changes a symbolic link itself; chown would follow it and change whatever it points
    // at.
    if (::lchown(root.c_str(), unprivileged_user, unprivileged_group) != 0) {
        ADD_FAILURE() << "could not hand " << root << " over: " << std::strerror(errno);
    }
    std::error_code error;
    // The walk starts below the root, which is why the root is handed over first. With an error
    // code given, a folder that cannot be read ends the walk instead of throwing.
    for (auto it = std::filesystem::recursive_directory_iterator(root, error);
         it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        if (::lchown(it->path().c_str(), unprivileged_user, unprivileged_group) != 0) {
            ADD_FAILURE() << "could not hand " << it->path() << " over: " << std::strerror(errno);
        }
    }
}

}  // namespace

// Files of many small entries under the read limit, through the editors' own import updates,
// each under a watchdog that ends the child past 1 GB: an import never takes the machine's
// memory, and one past the filter limit is refused before any editor is built.
TEST(HostileImportFiles, TheEditorsImportsStayWithinTheMemoryBound) {
    // An allowance on top of the bare child's peak, not a total: the baseline is added before it
    // goes to the watchdog.
    constexpr std::uint64_t ceiling = 1'000'000'000;
    const auto biquad_block = [](std::size_t i) {
        return fmt::format("biquad{},\nb0=0.998,\nb1=-1.99,\nb2=0.992,\na1=1.99,\na2=-0.99,\n",
                           i + 1);
    };
    // Counts biquad sections, not filters. The editor makes one filter from four of them, so the
    // row at the limit expects limit / 4 filters.
    const auto biquads = [&](std::size_t count) {
        std::string text;
        for (std::size_t i = 0; i < count; ++i) {
            text += biquad_block(i);
        }
        return text;
    };
    const auto up_to = [](std::uint64_t size, const std::function<std::string(std::size_t)>& line) {
        std::string text;
        // Stops 64 bytes early so that the last line cannot carry the text past `size`. This needs
        // lines of at most 64 bytes: a biquad block with a six-digit number has 63.
        for (std::size_t i = 0; text.size() + 64 < size; ++i) {
            text += line(i);
        }
        return text;
    };
    // Taken from the program, so that the rows at the limit and one past it move along with it.
    const std::size_t limit = fo::eq_import_filter_limit;
    const std::string refused_start = "refused: There was an error importing your filters.\n\n";
    // REW's header, then `count` peak filters.
    const auto rew = [&](std::size_t count) {
        const std::string sample = read_text(test_data_dir() / "eq_import/rew.txt");
        // Keeps what comes before the sample's first filter line, so the generated filters follow
        // a real header.
        std::string text = sample.substr(0, sample.find("Filter  1:"));
        for (std::size_t i = 0; i < count; ++i) {
            text += fmt::format("Filter {}: ON  PK       Fc   63.50 Hz  Gain  -4.20 dB  Q  4.000\n",
                                i + 1);
        }
        return text;
    };
    struct Row {
        std::string name;
        std::string file_name;
        std::string bytes;
        Reader reader;
        std::string expected;  // the outcome, or its start
    };
    // At the limit an import has to succeed; one past it the refusal must name both counts. The
    // larger rows must end in the same refusal without their size showing in memory.
    const std::vector<Row> rows = {
        {"eq biquads at the limit", "filters.txt", biquads(limit), eq_editor_reader,
         fmt::format("{} filters in the editor", limit / 4)},
        {"eq biquads one past the limit", "filters.txt", biquads(limit + 1), eq_editor_reader,
         fmt::format("{}The file holds {} biquad sections, but at most {} can be imported.",
                     refused_start, quorvane::grouped(limit + 1), quorvane::grouped(limit))},
        {"eq biquads 50,000 sections", "filters.txt", biquads(50'000), eq_editor_reader,
         refused_start + "The file holds 50,000 biquad sections"},
        {"eq biquads 31 MB", "filters.txt", up_to(31'000'000, biquad_block), eq_editor_reader,
         refused_start},
        {"eq rew filters at the limit", "filters.txt", rew(limit), eq_editor_reader,
         fmt::format("{} filters in the editor", limit)},
        {"eq rew 31 MB", "filters.txt", rew(31'000'000 / 64), eq_editor_reader, refused_start},
        {"eq rew one past the limit", "filters.txt", rew(limit + 1), eq_editor_reader,
         fmt::format("{}The file holds {} filters, but at most {} can be imported.", refused_start,
                     quorvane::grouped(limit + 1), quorvane::grouped(limit))},
        {"fir text 31 MB", "taps.txt", up_to(31'000'000, number_line), fir_editor_reader, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const TempDir work;
        const std::filesystem::path path = work / row.file_name;
        write_text(path, row.bytes);
        hand_over(work.path());
        // Measured anew for each row, because a forked child starts with the parent's memory,
        // which here includes the text of all the rows.
        const ReaderRun baseline = run_reader(nullptr, path);
        const ReaderRun run = run_reader(row.reader, path, baseline.max_rss + ceiling);
        // The sizes are unsigned, so a run that peaked below its baseline would wrap to a huge
        // number without this test.
        const std::uint64_t increase =
            run.max_rss > baseline.max_rss ? run.max_rss - baseline.max_rss : 0;
        EXPECT_FALSE(run.over_memory) << "past 1 GB";
        EXPECT_FALSE(run.hung);
        EXPECT_TRUE(run.exited && run.code == 0)
            << (run.exited ? "status " : "signal ") << run.code;
        // Compared by its start, so a row can leave out the end of a long message; the full
        // outcome is printed when it differs.
        EXPECT_TRUE(run.outcome.starts_with(row.expected)) << run.outcome;
        std::printf("editor import %s (%.1f MB): %s, %s, %.2f s, +%llu MB\n", row.name.c_str(),
                    static_cast<double>(row.bytes.size()) / 1e6,
                    run.over_memory ? "ended past 1 GB" : one_line(run.outcome, 60).c_str(),
                    run.exited && run.code == 0 ? "status 0" : "failed", run.seconds,
                    static_cast<unsigned long long>(increase / megabyte));
    }
}

// The notes of `max_notes_entries` slots (four a unit), every output noted.
quorvane::notes_store::Entries notes_at_the_maxima() {
    namespace ns = quorvane::notes_store;
    // Each key joins a unit and a slot, so no two are alike and emplace drops none. The unit is
    // split into 16-bit halves in hex: unit 9,999 with slot 1 gives 0000-0000-0000-270F/1.
    ns::Entries entries;
    for (std::size_t unit = 0; unit < ns::max_notes_entries / 4; ++unit) {
        for (int slot = 1; slot <= 4; ++slot) {
            ns::Entry entry{fmt::format("Room {} preset {}", unit, slot), {}};
            for (std::size_t output = 1; output <= quorvane::config::max_output_count; ++output) {
                entry.output_notes.push_back(fmt::format("Speaker {}", output));
            }
            entries.emplace(
                fmt::format("{:04X}-0000-0000-{:04X}/{}", unit >> 16U, unit & 0xFFFFU, slot),
                std::move(entry));
        }
    }
    return entries;
}

// A configuration with `max_overview_exclusions` choices, each naming every output.
quorvane::config::Config config_at_the_maxima() {
    auto config = quorvane::config::default_config();
    for (std::size_t i = 0; i < quorvane::config::max_overview_exclusions; ++i) {
        quorvane::config::OverviewExclusion choice;
        // Even outputs go to one set and odd ones to the other, so each output is named once in
        // every choice.
        for (std::uint64_t output = 0; output < quorvane::config::max_output_count; ++output) {
            (output % 2 == 0 ? choice.included : choice.excluded).insert(output);
        }
        config.app.overview_exclusions.emplace(
            fmt::format("{:04X}-0000-0000-{:04X}/{}", i >> 16U, (i / 4) & 0xFFFFU, i % 4 + 1),
            std::move(choice));
    }
    return config;
}

// The program's own start-up reads, from the configuration folder the file is in.
std::string notes_read_back(const std::filesystem::path& path) {
    ::setenv("XDG_CONFIG_HOME", path.parent_path().parent_path().c_str(), 1);
    // The variable now names the folder two levels above the file, where the program looks for its
    // own folder. It is set in the child, so the test process and later rows keep their
    // environment.
    const auto store = quorvane::notes_store::load_notes_store();
    // The expected entries are built again and compared whole, so a changed note fails as a lost
    // one does. This second set counts towards the child's peak.
    return store.entries == notes_at_the_maxima() ? "read back whole"
                                                  : fmt::format("{} entries", store.entries.size());
}

std::string config_read_back(const std::filesystem::path& path) {
    ::setenv("XDG_CONFIG_HOME", path.parent_path().parent_path().c_str(), 1);
    // Compares the entire configuration, not just the exclusions; their count is given when
    // something differs, to show how much was loaded.
    const auto config = quorvane::config::read_config_file();
    return config == config_at_the_maxima()
               ? "read back whole"
               : fmt::format("{} exclusions", config.app.overview_exclusions.size());
}

// What the writers save at their stated maxima, their readers load at the next start, within
// the memory bound of the tables above.
TEST(HostileImportFiles, WhatTheWritersSaveAtTheirMaximaReadsBack) {
    struct Row {
        std::string name;
        std::string file_name;
        std::string text;
        Reader reader;
    };
    const std::vector<Row> rows = {
        {"notes of 10,000 units", "profile-notes.toml",
         *quorvane::notes_store::write_notes_document(notes_at_the_maxima()), notes_read_back},
        {"configuration with 20,000 exclusions", "Quorvane.toml",
         *quorvane::config::write_config_document(config_at_the_maxima()), config_read_back},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const TempDir work;
        // The readers look for this folder under XDG_CONFIG_HOME, so the file has to sit one level
        // below the temporary directory.
        const std::filesystem::path path = work / "Quorvane" / row.file_name;
        std::filesystem::create_directories(path.parent_path());
        write_text(path, row.text);
        // Comes after the folder and the file are made, so that both change owner along with the
        // temporary directory.
        hand_over(work.path());
        const ReaderRun baseline = run_reader(nullptr, path);
        // No ceiling is passed, so the watchdog never ends this run; its memory is judged
        // afterwards against the bound below.
        const ReaderRun run = run_reader(row.reader, path);
        const std::uint64_t increase =
            run.max_rss > baseline.max_rss ? run.max_rss - baseline.max_rss : 0;
        EXPECT_TRUE(run.exited && run.code == 0);
        EXPECT_EQ(run.outcome, "read back whole");
        // Grows with the document: 10 MB of text may cost up to 144 MB, or 288 MB under
        // AddressSanitizer.
        EXPECT_LT(increase, sanitizer_slack * (8 * row.text.size() + 64 * megabyte));
        std::printf("maxima %s (%.1f MB): %s, %.2f s, +%llu MB\n", row.name.c_str(),
                    static_cast<double>(row.text.size()) / 1e6, run.outcome.c_str(), run.seconds,
                    static_cast<unsigned long long>(increase / megabyte));
    }
}

TEST(HostileImportFiles, EveryReaderEndsWithAnOutcomeInBoundedMemoryAndLeavesTheFile) {
    const bool dropped_privileges = ::geteuid() == 0;
    for (const ImportFile& file : import_files()) {
        for (const Case& c : hostile::cases_for(file.kind)) {
            SCOPED_TRACE(file.kind.name + " / " + c.name);
            const TempDir work;
            // Kept apart from `work`, so the reference data is not handed over to the child's user
            // with the planted file.
            const TempDir references;
            const std::filesystem::path path = work / file.file_name;
            ASSERT_TRUE(hostile::plant(c, path, work / "device"));
            // Must come before the reader runs, since the check at the end compares the file with
            // what is recorded here.
            const hostile::Planted planted = hostile::remember(c, path, references.path());
            hand_over(work.path());

            const ReaderRun baseline = run_reader(nullptr, path);
            const ReaderRun run = run_reader(file.reader, path);
            const std::uint64_t size = hostile::planted_size(c);
            const std::uint64_t increase =
                run.max_rss > baseline.max_rss ? run.max_rss - baseline.max_rss : 0;
            EXPECT_FALSE(run.hung);
            EXPECT_TRUE(run.exited && run.code == 0)
                << (run.exited ? "status " : "signal ") << run.code;
            // The fixed 64 MB leaves room for what a reader needs whatever the size; a file of 1
            // MB may cost up to 72 MB.
            EXPECT_LT(increase, 8 * size + 64 * megabyte);
            // Checked whatever the outcome: a reader may refuse a file but must leave it as it was
            // planted.
            EXPECT_TRUE(hostile::unchanged(planted, path));
            // The order matters: what is not a regular file is refused for that before its size or
            // mode counts, and a sparse file for its size before its content is read.
            if (c.node != Node::Regular) {
                EXPECT_EQ(run.outcome, "read failed: not a regular file");
            } else if (c.sparse_size != 0) {
                EXPECT_EQ(run.outcome, "read failed: file is larger than the limit");
            } else if (c.mode == 0 && dropped_privileges) {
                EXPECT_EQ(run.outcome, "read failed: Permission denied (os error 13)");
            } else {
                // What remains can be read, so importing and refusing are both accepted; a failed
                // read or no outcome is not.
                EXPECT_FALSE(run.outcome.empty());
                EXPECT_FALSE(run.outcome.starts_with("read failed")) << run.outcome;
            }
            std::printf("%s %s: %s, %.2f s, +%llu MB\n", file.kind.name.c_str(), c.name.c_str(),
                        run.outcome.c_str(), run.seconds,
                        static_cast<unsigned long long>(increase / megabyte));
        }
    }
}
