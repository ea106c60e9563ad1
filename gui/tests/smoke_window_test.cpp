// The real executable under a display: smoke mode's verdict line and exit status, and window
// geometry that survives runs at a zoom unchanged.
#include <cstdio>
#include <regex>
#include <string>

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <quorvane/config/config.hpp>

#include "temp_dir.hpp"

namespace quorvane {
namespace {

struct Outcome {
    int status = -1;
    std::string out;
};

// Runs the program in private folders and returns its exit status and standard output.
Outcome run_quorvane(const TempDir& dir, const std::string& arguments,
                     const std::string& timeout = "60") {
    const std::string command = "env XDG_CONFIG_HOME=" + (dir / "config").string() +
                                " XDG_STATE_HOME=" + (dir / "state").string() +
                                " QUORVANE_SMOKE=1 QUORVANE_SMOKE_TIMEOUT=" + timeout +
                                " UI_BACKEND=software " + QUORVANE_EXECUTABLE + " " + arguments +
                                " 2>/dev/null";
    Outcome run;
    if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[512];
        std::size_t got = 0;
        while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
            run.out.append(buffer, got);
        }
        const int raw = ::pclose(pipe);
        run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    }
    return run;
}

class SmokeWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) {
            GTEST_SKIP() << "no display (run under xvfb-run)";
        }
    }
    TempDir dir;
};

TEST_F(SmokeWindow, PrintsTheVerdictAndExitsCleanly) {
    const Outcome run = run_quorvane(dir, "--no-usb");
    EXPECT_EQ(run.status, 0) << run.out;
    const std::regex line(
        "QUORVANE_SMOKE ok backend=software adapter=[^\\n]* frames=[0-9]+ elapsed_ms=[0-9]+\\n");
    EXPECT_TRUE(std::regex_search(run.out, line)) << run.out;
    // The configuration was saved on the way out.
    EXPECT_TRUE(std::filesystem::exists(dir / "config/Quorvane/Quorvane.toml"));
}

// Every time-out that fits 64 bits is a wait, the largest ones included: none of them may end the
// run before its frames.
TEST_F(SmokeWindow, TheLargestTimeOutsWaitForTheFrames) {
    for (const char* timeout : {"9223372036854775808", "18446744073709551615"}) {
        const Outcome run = run_quorvane(dir, "--no-usb", timeout);
        EXPECT_EQ(run.status, 0) << timeout << ": " << run.out;
        EXPECT_NE(run.out.find("QUORVANE_SMOKE ok backend="), std::string::npos) << timeout;
    }
}

TEST_F(SmokeWindow, GeometryAtAZoomIsTheSameAfterTwoRuns) {
    config::Config c = config::default_config();
    c.app.show_safety_message_on_startup = false;
    c.app.check_for_updates_on_startup = false;
    c.window.scale_factor = 1.5f;
    c.window.position = {300, 150};
    c.window.size = {1200, 900};
    std::filesystem::create_directories(dir / "config/Quorvane");
    write_text(dir / "config/Quorvane/Quorvane.toml", *config::write_config_document(c));
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(run_quorvane(dir, "--no-usb").status, 0);
        const config::Config after =
            config::load_config(read_text(dir / "config/Quorvane/Quorvane.toml"));
        EXPECT_FLOAT_EQ(after.window.scale_factor, 1.5f) << "run " << i;
        EXPECT_NEAR(after.window.position.x, 300, 1.5) << "run " << i;
        EXPECT_NEAR(after.window.position.y, 150, 1.5) << "run " << i;
        EXPECT_NEAR(after.window.size.width, 1200, 1.5) << "run " << i;
        EXPECT_NEAR(after.window.size.height, 900, 1.5) << "run " << i;
    }
}

}  // namespace
}  // namespace quorvane
