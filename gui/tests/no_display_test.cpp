// The real program started where no display can be opened: no DISPLAY or WAYLAND_DISPLAY, a
// display number no X server serves, a Wayland display that no compositor serves. SDL would fall
// back to a driver that draws nowhere and the program would run unseen for ever; it must end at
// once with status 1 and an error naming the display, before any graphics probe and without a
// graphics state file, in smoke mode too.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include "child_environment.hpp"
#include "sanitizer_environment.hpp"
#include "temp_dir.hpp"
#include "x_desktop.hpp"

namespace {

using namespace std::chrono_literals;

constexpr auto ceiling = 5s;
// A start on a display draws its frames first: more room under a loaded machine.
constexpr auto shown_ceiling = 60s;

// The program built beside this test, or another build named by QUORVANE_NO_DISPLAY_PROGRAM.
std::string program_under_test() {
    const char* other = std::getenv("QUORVANE_NO_DISPLAY_PROGRAM");
    return other != nullptr && other[0] != '\0' ? other : QUORVANE_EXECUTABLE;
}

struct Ended {
    bool in_time = false;
    int status = -1;  // the exit status; -1 when ended by a signal or by the test
    double seconds = 0;
    std::string out;
    std::string err;
};

// One smoke-mode start with a home of its own and `display` ("NAME=value") for its display.
Ended start(const TempDir& home, const std::vector<std::string>& display,
            std::chrono::seconds until = ceiling) {
    std::vector<std::string> env = {
        "PATH=/usr/local/bin:/usr/bin:/bin",
        "QUORVANE_SMOKE=1",
        "QUORVANE_LOG=info",
        "NO_COLOR=1",
        "LANG=C.UTF-8",
    };
    const auto homes = home_environment(home);
    env.insert(env.end(), homes.begin(), homes.end());
    env.insert(env.end(), display.begin(), display.end());
    const auto sanitizer = quorvane::testing::sanitizer_environment();
    env.insert(env.end(), sanitizer.begin(), sanitizer.end());
    std::vector<std::string> args = {program_under_test(), "--no-usb"};
    const auto argv = desktop_test::exec_pointers(args);
    const auto envp = desktop_test::exec_pointers(env);
    const auto out = home / "stdout.txt";
    const auto err = home / "stderr.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A group of its own: a program that runs on unseen is ended with whatever it started.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = 0;
    const auto began = std::chrono::steady_clock::now();
    const int rc = ::posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    Ended ended;
    if (rc != 0) {
        ended.err = fmt::format("could not start the program: error {}", rc);
        return ended;
    }
    int status = 0;
    ended.in_time = true;
    while (::waitpid(pid, &status, WNOHANG) != pid) {
        if (std::chrono::steady_clock::now() - began > until) {
            ::kill(-pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            ended.in_time = false;
            break;
        }
        std::this_thread::sleep_for(10ms);
    }
    ended.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    ended.status = ended.in_time && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    ended.out = read_text(out);
    ended.err = read_text(err);
    return ended;
}

// Every file of the graphics state and every log line, under the start's home.
std::vector<std::string> graphics_files(const TempDir& home) {
    std::vector<std::string> found;
    std::error_code ec;
    for (const auto& e : std::filesystem::recursive_directory_iterator(home / "state", ec)) {
        if (e.path().filename().string().starts_with("graphics")) {
            found.push_back(e.path().string());
        }
    }
    return found;
}

std::string logged(const TempDir& home) {
    std::string all;
    std::error_code ec;
    for (const auto& e : std::filesystem::recursive_directory_iterator(home / "state", ec)) {
        if (e.path().extension() == ".log") {
            all += read_text(e.path());
        }
    }
    return all;
}

struct NoDisplayCase {
    std::string name;
    std::vector<std::string> display;
    std::string named;  // what the error names
};

void expect_clear_error(const NoDisplayCase& c) {
    SCOPED_TRACE(c.name);
    TempDir home;
    const Ended ended = start(home, c.display);
    EXPECT_TRUE(ended.in_time) << "still running after " << ceiling.count()
                               << " s; stdout: " << ended.out;
    EXPECT_EQ(ended.status, 1) << ended.err;
    EXPECT_NE(ended.err.find("Error: no display to show windows on: " + c.named), std::string::npos)
        << ended.err;
    EXPECT_EQ(ended.out.find("QUORVANE_SMOKE ok"), std::string::npos) << ended.out;
    EXPECT_TRUE(graphics_files(home).empty()) << graphics_files(home).front();
    const std::string log = logged(home) + ended.err;
    // The log line carries the sentence the user is shown, quoted as a field value.
    std::string sentence = "no display to show windows on: " + c.named;
    for (std::size_t at = 0; (at = sentence.find('"', at)) != std::string::npos; at += 2) {
        sentence.insert(at, 1, '\\');
    }
    EXPECT_NE(logged(home).find("No display to show the windows on error=\"" + sentence),
              std::string::npos)
        << logged(home);
    EXPECT_NE(ended.out.find("No display to show the windows on error=\"" + sentence),
              std::string::npos)
        << ended.out;
    EXPECT_EQ(log.find("Graphics probe"), std::string::npos) << log;
    EXPECT_EQ(log.find("Graphics backend chosen"), std::string::npos) << log;
}

TEST(NoDisplay, EndsAtOnceWithAnErrorNamingTheDisplay) {
    // A display number with no server: far above the ones X servers pick for themselves (the
    // lowest free), so none of the tests running beside this one takes it meanwhile.
    int number = 6000;
    while (std::filesystem::exists(fmt::format("/tmp/.X11-unix/X{}", number)) ||
           std::filesystem::exists(fmt::format("/tmp/.X{}-lock", number))) {
        ++number;
    }
    const std::string gone = fmt::format(":{}", number);

    const std::vector<NoDisplayCase> cases = {
        {"no display set", {}, "neither DISPLAY nor WAYLAND_DISPLAY is set"},
        {"a display number no X server serves",
         {"DISPLAY=" + gone},
         fmt::format("the X display \"{}\" could not be opened", gone)},
        {"a Wayland display no compositor serves",
         {"WAYLAND_DISPLAY=wayland-nobody"},
         "the Wayland display \"wayland-nobody\" could not be opened"},
        {"both gone",
         {"DISPLAY=" + gone, "WAYLAND_DISPLAY=wayland-nobody"},
         fmt::format("neither the X display \"{}\" nor the Wayland display \"wayland-nobody\"",
                     gone)},
    };
    for (const auto& c : cases) {
        expect_clear_error(c);
    }
}

// SDL_VIDEODRIVER may ask for the driver that draws nowhere: the program then runs on it, as
// asked (smoke mode ends it after its first frame).
TEST(NoDisplay, TheOffscreenDriverWhenAskedFor) {
    TempDir home;
    const Ended ended = start(home, {"SDL_VIDEODRIVER=offscreen", "QUORVANE_SMOKE_TIMEOUT=60"});
    (void)ended;
    EXPECT_EQ(ended.err.find("no display to show windows on"), std::string::npos) << ended.err;
}

// The graphics state's files under the start's home, with what each holds.
std::map<std::string, std::string> graphics_state(const TempDir& home) {
    std::map<std::string, std::string> state;
    for (const auto& file : graphics_files(home)) {
        state[file] = read_text(file);
    }
    return state;
}

// Whether the start showed its window: smoke mode's line, printed only for frames presented on a
// driver that shows them, and a clean end.
std::string unseen(const Ended& ended) {
    if (ended.in_time && ended.status == 0 &&
        ended.out.find("QUORVANE_SMOKE ok") != std::string::npos) {
        return {};
    }
    return fmt::format("status {}{}; stdout: {}; stderr: {}", ended.status,
                       ended.in_time ? "" : " (still running)", ended.out, ended.err);
}

// An X server that resets when its last client leaves (the X default). The display check's
// connection stays open into the run: the run's windows never meet a reset the program itself
// started, which once left SDL on its offscreen driver, running for ever with nobody seeing it.
TEST(UnseenRun, EveryStartOnAServerThatResetsHasAWindow) {
    std::string why;
    const auto server =
        desktop_test::XServer::start(640, 480, why, desktop_test::XServer::Ends::with_reset);
    ASSERT_TRUE(server) << why;
    const std::vector<std::string> display = {"DISPLAY=" + server->display(),
                                              "UI_BACKEND=software"};
    constexpr int starts = 200;
    {
        TempDir home;
        for (int i = 0; i < starts; ++i) {
            const std::string failed = unseen(start(home, display, shown_ceiling));
            ASSERT_TRUE(failed.empty()) << "start " << i + 1 << " of " << starts << ": " << failed;
        }
    }
    constexpr int together = 4;
    std::vector<std::future<std::string>> lanes;
    lanes.reserve(together);
    for (int lane = 0; lane < together; ++lane) {
        lanes.push_back(std::async(std::launch::async, [&display] {
            TempDir home;
            for (int i = 0; i < starts / together; ++i) {
                std::string failed = unseen(start(home, display, shown_ceiling));
                if (!failed.empty()) {
                    return fmt::format("start {}: {}", i + 1, failed);
                }
            }
            return std::string();
        }));
    }
    for (auto& lane : lanes) {
        const std::string failed = lane.get();
        EXPECT_TRUE(failed.empty()) << "four at once: " << failed;
    }
}

// A start that can reach only drivers that draw nowhere (no display at all: SDL's fallbacks)
// after a start that learnt its graphics back-end: status 1 with the no-display error, no
// success line, and the graphics state as the first start left it.
TEST(UnseenRun, OnlyADriverThatDrawsNowhereLeavesTheGraphicsStateAlone) {
    std::string why;
    const auto server = desktop_test::XServer::start(640, 480, why);
    ASSERT_TRUE(server) << why;
    TempDir home;
    const Ended shown = start(home, {"DISPLAY=" + server->display()}, shown_ceiling);
    ASSERT_TRUE(unseen(shown).empty()) << unseen(shown);
    const auto learnt = graphics_state(home);
    ASSERT_FALSE(learnt.empty()) << "the first start recorded no graphics state";

    const Ended nowhere = start(home, {});
    EXPECT_TRUE(nowhere.in_time) << nowhere.out;
    EXPECT_EQ(nowhere.status, 1) << nowhere.err;
    EXPECT_NE(nowhere.err.find("Error: no display to show windows on"), std::string::npos)
        << nowhere.err;
    EXPECT_EQ(nowhere.out.find("QUORVANE_SMOKE ok"), std::string::npos) << nowhere.out;
    EXPECT_EQ(graphics_state(home), learnt);
}

}  // namespace
