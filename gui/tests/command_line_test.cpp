// The real program's command line as a Linux program has it: --help and --version answer on
// standard output with status 0, a command line it does not take is refused on standard error
// with status 2; neither opens a window or writes a file, though a display is there to open one.
// The run switches and the desktop entry's Exec line still start it (in smoke mode).
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <quorvane/build_revision.hpp>
#include <quorvane/build_settings.hpp>

#include "child_process.hpp"
#include "sanitizer_environment.hpp"
#include "temp_dir.hpp"
#include "x_desktop.hpp"

namespace {

using namespace std::chrono_literals;

// A program that ignored its command line would open its window and run on: the ceiling ends it.
constexpr auto answer_ceiling = 30s;
constexpr auto start_ceiling = 180s;

class CommandLine : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string why;
        server = desktop_test::XServer::start(800, 600, why);
        ASSERT_TRUE(server) << why;
    }

    // The program's start with a home of its own and the test's display; `smoke` ends it after
    // its first frame.
    ChildResult run(const std::string& program, std::vector<std::string> arguments,
                    std::vector<std::string> extra, bool smoke,
                    std::chrono::seconds ceiling) const {
        std::vector<std::string> environment = {
            "DISPLAY=" + server->display(),
            "WAYLAND_DISPLAY",
            "DBUS_SESSION_BUS_ADDRESS",
            "QUORVANE_NO_USB",
            "QUORVANE_LOG=info",
            "NO_COLOR=1",
            "LANG=C.UTF-8",
            smoke ? "QUORVANE_SMOKE=1" : "QUORVANE_SMOKE",
        };
        const auto homes = home_environment(home);
        environment.insert(environment.end(), homes.begin(), homes.end());
        environment.insert(environment.end(), extra.begin(), extra.end());
        const auto sanitizer = quorvane::testing::sanitizer_environment();
        environment.insert(environment.end(), sanitizer.begin(), sanitizer.end());
        return run_child(program, std::move(arguments), environment, ceiling);
    }

    // Every file the start left under its home.
    [[nodiscard]] std::vector<std::string> files_left() const {
        std::vector<std::string> found;
        std::error_code ec;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(home.path(), ec)) {
            if (entry.is_regular_file()) {
                found.push_back(entry.path().string());
            }
        }
        return found;
    }

    std::optional<desktop_test::XServer> server;
    TempDir home;
};

TEST_F(CommandLine, AnswersAndRefusalsEndAtOnceWithoutAWindow) {
    const std::string version =
        std::string("Quorvane ") + std::string(quorvane::build_settings::version_text) +
        " (revision " + std::string(quorvane::build_settings::revision_id) + ")\n";
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out;  // the whole of standard output, or its first line for the usage
        std::string err;
    };
    const std::string usage_start = "Usage: quorvane [OPTION]...";
    const std::string try_help = "Try 'quorvane --help'.\n";
    const std::vector<Case> cases = {
        {{"--help"}, 0, usage_start, ""},
        {{"-h"}, 0, usage_start, ""},
        {{"--no-usb", "--help", "--bogus"}, 0, usage_start, ""},
        {{"--version"}, 0, version, ""},
        {{"--graphics-retried", "--version"}, 0, version, ""},
        {{"--bogus"}, 2, "", "Error: unknown option '--bogus'\n" + try_help},
        {{"-x", "--help"}, 2, "", "Error: unknown option '-x'\n" + try_help},
        {{"--no-usb=1"}, 2, "", "Error: unknown option '--no-usb=1'\n" + try_help},
        {{"profile.qvp"}, 2, "", "Error: unexpected argument 'profile.qvp'\n" + try_help},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const auto& arg : c.args) {
            shown += " " + arg;
        }
        SCOPED_TRACE(shown);
        const ChildResult ended = run(QUORVANE_EXECUTABLE, c.args, {}, false, answer_ceiling);
        ASSERT_FALSE(ended.killed_at_ceiling)
            << "still running after " << answer_ceiling.count() << " s: a window opened";
        EXPECT_TRUE(ended.exited);
        EXPECT_EQ(ended.code, c.status) << ended.err;
        if (c.out.starts_with("Usage:")) {
            EXPECT_TRUE(ended.out.starts_with(c.out + "\n")) << ended.out;
        } else {
            EXPECT_EQ(ended.out, c.out);
        }
        EXPECT_EQ(ended.err, c.err);
        EXPECT_EQ(files_left(), std::vector<std::string>{}) << "no log or state file is written";
    }
}

// The usage names every option and the main variables, each line fitting a terminal.
TEST_F(CommandLine, TheUsageNamesTheOptionsAndTheMainVariables) {
    const ChildResult ended = run(QUORVANE_EXECUTABLE, {"--help"}, {}, false, answer_ceiling);
    ASSERT_EQ(ended.code, 0);
    for (const char* word :
         {"--no-usb", "-h, --help", "--version", "QUORVANE_LOG", "QUORVANE_NO_USB", "UI_BACKEND",
          "NO_COLOR", "DISPLAY", "WAYLAND_DISPLAY", "man quorvane"}) {
        EXPECT_NE(ended.out.find(word), std::string::npos) << word << "\n" << ended.out;
    }
    std::istringstream lines(ended.out);
    for (std::string line; std::getline(lines, line);) {
        EXPECT_LT(line.size(), 80U) << line;
    }
}

// The run switches start the program as before: --no-usb turns USB off, --graphics-retried is
// taken without a word.
TEST_F(CommandLine, TheRunSwitchesStartTheProgram) {
    const ChildResult ended =
        run(QUORVANE_EXECUTABLE, {"--no-usb", "--graphics-retried"}, {}, true, start_ceiling);
    ASSERT_FALSE(ended.killed_at_ceiling) << ended.out << ended.err;
    EXPECT_EQ(ended.code, 0) << ended.err;
    EXPECT_NE(ended.out.find("QUORVANE_SMOKE ok"), std::string::npos) << ended.out;
    EXPECT_NE(ended.out.find("USB off (QUORVANE_NO_USB or --no-usb)"), std::string::npos)
        << ended.out;
    EXPECT_EQ(ended.err.find("Error:"), std::string::npos) << ended.err;
}

// The installed desktop entry's Exec line, run as a launcher runs it (the program found on PATH),
// starts the program.
TEST_F(CommandLine, TheDesktopEntrysExecLineStartsTheProgram) {
    const char* tests = std::getenv("QUORVANE_TEST_SOURCE_DIR");
    ASSERT_NE(tests, nullptr);
    std::ifstream entry(std::filesystem::path(tests) / "../../packaging/linux/quorvane.desktop");
    ASSERT_TRUE(entry) << "no desktop entry beside " << tests;
    std::string exec;
    for (std::string line; std::getline(entry, line);) {
        if (line.starts_with("Exec=")) {
            exec = line.substr(5);
        }
    }
    ASSERT_FALSE(exec.empty());
    // Field codes would stand for files or addresses the launcher passes; the entry takes none.
    ASSERT_EQ(exec.find('%'), std::string::npos) << exec;
    const std::string folder = std::filesystem::path(QUORVANE_EXECUTABLE).parent_path().string();
    const ChildResult ended =
        run("/bin/sh", {"-c", "exec " + exec},
            {"PATH=" + folder + ":/usr/bin:/bin", "QUORVANE_NO_USB=1"}, true, start_ceiling);
    ASSERT_FALSE(ended.killed_at_ceiling) << ended.out << ended.err;
    EXPECT_EQ(ended.code, 0) << exec << ": " << ended.err;
    EXPECT_NE(ended.out.find("QUORVANE_SMOKE ok"), std::string::npos) << ended.out;
}

}  // namespace
