// The real program started on hostile files: for each file it reads at start, every case of the
// table is planted in a fresh home and `quorvane --no-usb` runs in smoke mode on a private X
// server. Each start must end with status 0, grow by less than 8 times the file plus 64 MB over
// the same start without the file, and leave the file as the program's rules say. Run as root,
// the program runs under the unprivileged user 65534 (so mode 000 keeps it out). One test per
// file, registered as one CTest entry each.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <quorvane/base/notes_store.hpp>
#include <quorvane/config/config.hpp>
#include <quorvane/graphics_fallback/state.hpp>

#include "child_environment.hpp"
#include "hostile_files.hpp"
#include "sanitizer_environment.hpp"
#include "temp_dir.hpp"
#include "x_desktop.hpp"

namespace {

namespace gf = quorvane::graphics_fallback;
using namespace std::chrono_literals;
using hostile::Case;
using hostile::FileKind;
using hostile::Node;

// The program built beside this test, or another build named by QUORVANE_HOSTILE_PROGRAM.
std::string program_under_test() {
    const char* other = std::getenv("QUORVANE_HOSTILE_PROGRAM");
    return other != nullptr && other[0] != '\0' ? other : QUORVANE_EXECUTABLE;
}
const std::string program = program_under_test();
constexpr uid_t unprivileged_user = 65534;
constexpr gid_t unprivileged_group = 65534;
constexpr std::uint64_t megabyte = 1'000'000;
// The smoke watchdog's time-out, and the ceiling past which the driver ends a start itself.
constexpr int smoke_timeout_s = 120;
constexpr auto start_ceiling = 200s;

bool as_root() {
    return ::geteuid() == 0;
}

struct Start {
    bool exited = false;
    int code = -1;  // exit status, or the signal
    bool hung = false;
    double seconds = 0;
    std::uint64_t max_rss = 0;  // bytes, from wait4
    std::string err;

    std::string verdict() const {
        if (hung) {
            return "hang (ended by the driver)";
        }
        if (!exited) {
            return fmt::format("signal {}", code);
        }
        if (code == 3) {
            return "status 3 (smoke watchdog: hang)";
        }
        return fmt::format("status {}", code);
    }
};

// One smoke-mode start with a home of its own; its output goes to files beside the home.
Start start_program(const std::filesystem::path& home, const std::filesystem::path& cache,
                    const std::string& display, const std::vector<std::string>& extra_env = {}) {
    std::vector<std::string> env = {
        "PATH=/usr/local/bin:/usr/bin:/bin",
        "HOME=" + home.string(),
        "XDG_CONFIG_HOME=" + (home / "config").string(),
        "XDG_STATE_HOME=" + (home / "state").string(),
        "XDG_DATA_HOME=" + (home / "data").string(),
        "XDG_CACHE_HOME=" + cache.string(),
        "DISPLAY=" + display,
        "QUORVANE_SMOKE=1",
        "QUORVANE_SMOKE_TIMEOUT=" + std::to_string(smoke_timeout_s),
        "QUORVANE_LOG=info",
        "NO_COLOR=1",
        "LANG=C.UTF-8",
    };
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    const auto sanitizer = quorvane::testing::sanitizer_environment();
    env.insert(env.end(), sanitizer.begin(), sanitizer.end());
    std::vector<std::string> args;
    if (as_root()) {
        args = {"/usr/bin/setpriv", fmt::format("--reuid={}", unprivileged_user),
                fmt::format("--regid={}", unprivileged_group), "--clear-groups", "--"};
    }
    args.push_back(program);
    args.emplace_back("--no-usb");
    const auto argv = desktop_test::exec_pointers(args);
    const auto envp = desktop_test::exec_pointers(env);

    const std::filesystem::path out = home.parent_path() / "stdout.txt";
    const std::filesystem::path err = home.parent_path() / "stderr.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Its own process group, so that a hung start is ended with the probe children it started.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    Start start;
    pid_t pid = 0;
    const auto began = std::chrono::steady_clock::now();
    const int rc = ::posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (rc != 0) {
        start.err = fmt::format("could not start {}: error {}", argv[0], rc);
        return start;
    }
    int status = 0;
    rusage usage{};
    for (;;) {
        const pid_t done = ::wait4(pid, &status, WNOHANG, &usage);
        if (done == pid) {
            break;
        }
        if (std::chrono::steady_clock::now() - began > start_ceiling) {
            ::kill(-pid, SIGKILL);
            ::wait4(pid, &status, 0, &usage);
            start.hung = true;
            break;
        }
        std::this_thread::sleep_for(20ms);
    }
    start.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    start.exited = WIFEXITED(status);
    start.code = start.exited ? WEXITSTATUS(status) : WTERMSIG(status);
    start.max_rss = static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;
    start.err = read_text(err);
    return start;
}

enum class Outcome {
    KeptInPlaceOrAside,  // the configuration and the notes file
    GraphicsState,
    StartMarker,
    LogFile,  // left as it is, the start logging to the terminal only
};

struct StartFile {
    FileKind kind;
    std::filesystem::path relative;  // inside the home
    Outcome outcome;
};

std::string small_values_line(std::size_t i) {
    return fmt::format("k{} = [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 1, 2, 3, 4, 5]\n", i);
}

// The readers' limits: 16 MiB, the notes file's 40 MB, 4 MiB and 64 KiB.
StartFile configuration() {
    return {{"configuration", std::uint64_t{16} << 20U,
             "version = 5\n[app]\nshow_startup_message = \"yes\"\n[window]\nposition = "
             "\"left\"\nsize = 5\nscale_factor = true\n",
             "version = 7\n[app]\nshow_startup_message = false\nfuture = \"kept\"\n",
             "version = 5\n[app]\nshow_startup_message = false\n", "version = 5\n[junk]\n",
             small_values_line, std::nullopt},
            "config/Quorvane/Quorvane.toml",
            Outcome::KeptInPlaceOrAside};
}

StartFile notes() {
    return {{"notes", quorvane::notes_store::max_notes_file_bytes,
             "version = 1\n[profiles.\"ABCD-EF01-2345-6789/1\"]\nnotes = 5\n"
             "[profiles.\"ABCD-EF01-2345-6789/2\"]\nnotes = [1, 2]\n",
             "version = 2\nfuture = true\n[profiles.\"ABCD-EF01-2345-6789/1\"]\nnotes = \"x\"\n",
             "version = 1\n\n[profiles.\"ABCD-EF01-2345-6789/1\"]\nnotes = \"Kitchen\"\n",
             "version = 1\n[junk]\n", small_values_line, std::nullopt},
            "config/Quorvane/profile-notes.toml",
            Outcome::KeptInPlaceOrAside};
}

StartFile graphics_state() {
    return {{"graphics_state", std::uint64_t{4} << 20U,
             "[[machine]]\nkey = 5\nworking = true\nfailures = \"none\"\n", std::nullopt,
             "[[machine]]\nkey = \"0.1.0|\"\nfailures = []\ntimeouts = []\nstart_crashes = "
             "[]\nnotice_shown = false\n",
             "[junk]\n", small_values_line, std::nullopt},
            "state/Quorvane/graphics.toml",
            Outcome::GraphicsState};
}

StartFile start_marker() {
    return {{"start_marker", std::uint64_t{64} << 10U, "key = 1\nbackend = 2\npid = \"x\"\n",
             std::nullopt, "key = \"0.1.0|\"\nbackend = \"gl\"\npid = 4321\n", "[junk]\n",
             small_values_line, std::nullopt},
            "state/Quorvane/graphics-start.toml",
            Outcome::StartMarker};
}

// Today's log file (the program names it by the UTC date). Only what cannot be appended to is
// tried: every other file the program appends its lines to, whatever it holds.
std::string todays_log_file() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    ::gmtime_r(&now, &utc);
    char name[64];
    std::strftime(name, sizeof name, "state/Quorvane/logs/Quorvane.%Y-%m-%d.log", &utc);
    return name;
}

StartFile log_file() {
    return {{"log_file", 0, "", std::nullopt, "a line logged before\n", "",
             [](std::size_t) { return std::string(999, 'x') + "\n"; }, std::nullopt},
            todays_log_file(),
            Outcome::LogFile};
}

bool tried(const StartFile& file, const Case& c) {
    return file.outcome != Outcome::LogFile || c.node != Node::Regular || c.mode == 0;
}

constexpr std::string_view terminal_only =
    "Couldn't set up file logging; logging to the terminal only";

// Everything under `root` goes to the user the program runs as.
void hand_over(const std::filesystem::path& root) {
    if (!as_root()) {
        return;
    }
    if (::lchown(root.c_str(), unprivileged_user, unprivileged_group) != 0) {
        ADD_FAILURE() << "could not hand " << root << " over: " << std::strerror(errno);
    }
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(root, error);
         it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        if (::lchown(it->path().c_str(), unprivileged_user, unprivileged_group) != 0) {
            ADD_FAILURE() << "could not hand " << it->path() << " over: " << std::strerror(errno);
        }
    }
}

void make_home(const std::filesystem::path& home) {
    for (const char* folder : {"config/Quorvane", "state/Quorvane", "data", "nodes"}) {
        std::filesystem::create_directories(home / folder);
    }
}

std::optional<std::vector<gf::State>> graphics_states(const std::filesystem::path& home) {
    const std::filesystem::path path = home / "state/Quorvane/graphics.toml";
    if (hostile::node_type(path, false) != S_IFREG) {
        return std::nullopt;
    }
    auto states = gf::decode_states(read_text(path));
    if (!states) {
        return std::nullopt;
    }
    return std::move(*states);
}

// Where the results go besides the test's own output: one row per case.
void report(const std::string& row) {
    std::fputs(row.c_str(), stdout);
    if (const char* file = std::getenv("QUORVANE_HOSTILE_REPORT")) {
        std::ofstream out(file, std::ios::app);
        out << row;
    }
}

void run_table(const StartFile& file) {
    // A private X server, so that the entries run side by side without touching the shared one.
    std::string why;
    const auto display = desktop_test::XServer::start(1280, 1024, why);
    ASSERT_TRUE(display) << why;
    const TempDir work;
    const TempDir references;
    const std::filesystem::path cache = work / "cache";
    std::filesystem::create_directories(cache);
    hand_over(work.path());

    // A first start makes the caches and the graphics state the other starts begin with (the
    // graphics state's own cases begin without one).
    const std::filesystem::path warm = work / "warm" / "home";
    make_home(warm);
    hand_over(work.path());
    const Start warm_start = start_program(warm, cache, display->display());
    ASSERT_TRUE(warm_start.exited && warm_start.code == 0) << warm_start.verdict() << "\n"
                                                           << warm_start.err;
    const std::filesystem::path seed = warm / "state/Quorvane/graphics.toml";
    ASSERT_TRUE(std::filesystem::is_regular_file(seed));
    const bool seeded = file.outcome != Outcome::GraphicsState;

    int number = 0;
    const auto fresh_home = [&](const std::string& name) {
        std::filesystem::path home = work / fmt::format("{:02}-{}", number++, name) / "home";
        make_home(home);
        if (seeded) {
            std::filesystem::copy_file(seed, home / "state/Quorvane/graphics.toml");
        }
        return home;
    };

    const std::filesystem::path base_home = fresh_home("baseline");
    hand_over(work.path());
    const Start baseline = start_program(base_home, cache, display->display());
    ASSERT_TRUE(baseline.exited && baseline.code == 0) << baseline.verdict() << "\n"
                                                       << baseline.err;
    report(fmt::format("{} baseline: {}, {:.1f} s, peak {} MB\n", file.kind.name,
                       baseline.verdict(), baseline.seconds, baseline.max_rss / megabyte));

    for (const Case& c : hostile::cases_for(file.kind)) {
        if (!tried(file, c)) {
            continue;
        }
        SCOPED_TRACE(file.kind.name + " / " + c.name);
        const std::filesystem::path home = fresh_home(c.name);
        const std::filesystem::path path = home / file.relative;
        const std::filesystem::path node = home / "nodes/device";
        std::filesystem::create_directories(path.parent_path());
        ASSERT_TRUE(hostile::plant(c, path, node)) << path;
        const std::filesystem::path reference = references / c.name;
        std::filesystem::create_directories(reference);
        const hostile::Planted planted = hostile::remember(c, path, reference);
        hand_over(work.path());

        const Start start = start_program(home, cache, display->display());
        const std::uint64_t size = hostile::planted_size(c);
        const std::uint64_t increase =
            start.max_rss > baseline.max_rss ? start.max_rss - baseline.max_rss : 0;
        const std::uint64_t bound = 8 * size + 64 * megabyte;

        EXPECT_TRUE(start.exited && start.code == 0) << start.verdict() << "\n" << start.err;
        EXPECT_LT(increase, bound) << "peak " << start.max_rss << " bytes against "
                                   << baseline.max_rss << " without the file";
        bool as_expected = false;
        switch (file.outcome) {
            case Outcome::KeptInPlaceOrAside:
                as_expected = hostile::kept(planted, path);
                EXPECT_TRUE(as_expected) << "the user's file is gone or changed";
                break;
            case Outcome::GraphicsState: {
                // A regular file that was refused is replaced by the state; any other node stays.
                if (c.node == Node::Regular) {
                    // Read as text, not by the program's reader: a start that crashed leaves
                    // the hostile file, which would crash the same reader here.
                    struct stat info {};
                    const bool owner_rw =
                        ::stat(path.c_str(), &info) == 0 && (info.st_mode & 0600U) == 0600U;
                    as_expected = owner_rw && !hostile::unchanged(planted, path) &&
                                  read_text(path).starts_with("[[machine]]\nkey = \"");
                    EXPECT_TRUE(as_expected) << "no readable state written over the refused file";
                } else {
                    as_expected = hostile::unchanged(planted, path);
                    EXPECT_TRUE(as_expected) << "the node at graphics.toml was replaced";
                }
                EXPECT_FALSE(std::filesystem::exists(home / "state/Quorvane/graphics-start.toml"));
                break;
            }
            case Outcome::StartMarker: {
                // A marker that could be opened is read and deleted (this start's own is removed
                // after its first frame); one that could not be opened stays as it was.
                const bool opened = c.node == Node::Regular && c.mode != 0;
                as_expected = opened ? hostile::node_type(path, false) == 0
                                     : hostile::unchanged(planted, path);
                EXPECT_TRUE(as_expected) << (opened ? "the marker was not removed"
                                                    : "the node at the marker was replaced");
                // An unreadable marker is no stale marker: no start crash is counted.
                const auto states = graphics_states(home);
                EXPECT_TRUE(states && !states->empty() && states->front().start_crashes.empty());
                break;
            }
            case Outcome::LogFile: {
                as_expected = hostile::unchanged(planted, path);
                EXPECT_TRUE(as_expected) << "the node at the log file was replaced";
                // The terminal's lines go to standard output.
                const std::string out = read_text(home.parent_path() / "stdout.txt");
                EXPECT_NE(out.find(terminal_only), std::string::npos) << out.substr(0, 2000);
                break;
            }
        }
        report(fmt::format("{} {}: {}, {:.1f} s, +{} MB (bound {} MB), file {}\n", file.kind.name,
                           c.name, start.verdict(), start.seconds, increase / megabyte,
                           bound / megabyte, as_expected ? "as expected" : "NOT as expected"));
        // Big cases leave nothing behind for the next.
        std::error_code ignored;
        std::filesystem::remove_all(home.parent_path(), ignored);
        std::filesystem::remove_all(reference, ignored);
    }
}

}  // namespace

TEST(HostileStartFiles, Configuration) {
    run_table(configuration());
}

TEST(HostileStartFiles, Notes) {
    run_table(notes());
}

TEST(HostileStartFiles, GraphicsState) {
    run_table(graphics_state());
}

TEST(HostileStartFiles, StartMarker) {
    run_table(start_marker());
}

TEST(HostileStartFiles, LogFile) {
    run_table(log_file());
}

// The whole default configuration with some of its lines replaced.
std::string config_with(const std::vector<std::pair<std::string, std::string>>& replacements) {
    std::string text = *quorvane::config::write_config_document(quorvane::config::default_config());
    for (const auto& [line, replacement] : replacements) {
        const auto at = text.find(line);
        EXPECT_NE(at, std::string::npos) << line;
        if (at != std::string::npos) {
            text.replace(at, line.size(), replacement);
        }
    }
    return text;
}

std::string log_of(const std::filesystem::path& home) {
    std::string log;
    std::error_code error;
    for (const auto& entry :
         std::filesystem::directory_iterator(home / "state/Quorvane/logs", error)) {
        log += read_text(entry.path());
    }
    return log;
}

// Window sizes no window can have, and a window the system refuses: the first are replaced by
// their defaults and the start goes on; the second ends the start, but no back-end is blamed for
// it and the program is not started again.
TEST(HostileStartFiles, WindowSizes) {
    std::string why;
    const auto display = desktop_test::XServer::start(1280, 1024, why);
    ASSERT_TRUE(display) << why;
    const TempDir work;
    const std::filesystem::path cache = work / "cache";
    std::filesystem::create_directories(cache);
    struct Row {
        std::string name;
        std::string config;
        std::vector<std::string> env;
        int status;
        std::vector<std::string> warned;  // the keys of "Invalid window size" warnings
    };
    const std::vector<Row> rows = {
        {"main window over the limit",
         config_with({{"size = [1883.0, 849.0]", "size = [20000.0, 849.0]"}}),
         {},
         0,
         {"window.size"}},
        {"secondary windows over the limit",
         config_with(
             {{"filter_editor_size = [1024.0, 768.0]", "filter_editor_size = [16385.0, 768.0]"},
              {"telemetry_size = [900.0, 700.0]", "telemetry_size = [900.0, 1e30]"}}),
         {},
         0,
         {"window.filter_editor_size", "window.telemetry_size"}},
        // No such visual: the system cannot create the window, whatever the back-end.
        {"window refused", "", {"SDL_VIDEO_X11_WINDOW_VISUALID=0x7ffffff0"}, 1, {}},
    };
    // A first start records the working back-end, so that the rows start without probing (a
    // probe window would meet the refused visual too).
    const std::filesystem::path warm = work / "warm" / "home";
    make_home(warm);
    hand_over(work.path());
    const Start warm_start = start_program(warm, cache, display->display());
    ASSERT_TRUE(warm_start.exited && warm_start.code == 0) << warm_start.verdict() << "\n"
                                                           << warm_start.err;
    int number = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::filesystem::path home = work / fmt::format("{:02}", number++) / "home";
        make_home(home);
        std::filesystem::copy_file(warm / "state/Quorvane/graphics.toml",
                                   home / "state/Quorvane/graphics.toml");
        if (!row.config.empty()) {
            write_text(home / "config/Quorvane/Quorvane.toml", row.config);
        }
        hand_over(work.path());
        const Start start = start_program(home, cache, display->display(), row.env);
        EXPECT_TRUE(start.exited && start.code == row.status) << start.verdict() << "\n"
                                                              << start.err;
        const std::string log = log_of(home);
        for (const std::string& key : row.warned) {
            EXPECT_NE(
                log.find(fmt::format(
                    "Invalid window size in the configuration; using the default key=\"{}\"", key)),
                std::string::npos)
                << log;
        }
        const auto states = graphics_states(home);
        ASSERT_TRUE(states && !states->empty());
        EXPECT_TRUE(states->front().failures.empty()) << "a back-end was blamed";
        EXPECT_EQ(log.find("Graphics: started Quorvane again"), std::string::npos) << log;
        report(fmt::format("window sizes / {}: {}, {:.1f} s, peak {} MB\n", row.name,
                           start.verdict(), start.seconds, start.max_rss / megabyte));
    }
}
