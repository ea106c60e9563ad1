// A whole self-update from the running program against a local HTTPS server: the check at start
// finds a newer version, Help > Check for Updates (over a demo unit) opens the dialog, "Update now"
// downloads and verifies the signed installer, "Restart now" stages it, and once the main window
// has closed the installer runs with its five arguments.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <quorvane/base/check_for_application_updates.hpp>
#include <quorvane/base/failure.hpp>
#include <quorvane/base/logger.hpp>
#include <quorvane/build_settings.hpp>
#include <quorvane/update/download.hpp>
#include <ui/runtime/application.hpp>

#include "temp_dir.hpp"
#include "tests/e2e/driver.hpp"
#include "tests/e2e/fixture.hpp"
#include "update_server_fixture.hpp"

namespace e2e {
namespace {

using namespace std::chrono_literals;
using update_fixture::write_file;

// One version above the running build's.
std::string newer_version() {
    auto v = *quorvane::parse_version(quorvane::build_settings::version_text);
    return std::to_string(v.major + 1) + ".0.0";
}

class SelfUpdate : public Scenario {
  protected:
    static void SetUpTestSuite() { server_ = new update_fixture::UpdateServer(); }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }

    // The version reply, the manifest naming the installer's size and digest, its signature and
    // the installer.
    // `installer_rule` adds fields to the installer's rule.
    void serve(const std::string& version, const std::string& installer_rule = "") {
        const std::string installer = update_fixture::fake_installer();
        const std::string url = "https://" + server_->host() + "/files/Quorvane-next.bin";
        const std::string manifest =
            R"({"schema":1,"version":")" + version + R"(","files":{"linux-x86_64":{"url":")" + url +
            R"(","name":"Quorvane next","size":)" + std::to_string(installer.size()) +
            R"(,"sha256":")" + quorvane::update::sha256_hex(std::as_bytes(std::span(installer))) +
            "\"}}}\n";
        const auto& work = server_->work();
        const auto dot = version.find('.');
        write_file(work / "version.json", R"({"version":{"major":)" + version.substr(0, dot) +
                                              R"(,"minor":0,"patch":0},"url":"https://)" +
                                              server_->host() + R"(/downloads"})");
        write_file(work / "latest.json", manifest);
        write_file(work / "latest.json.sig", update_fixture::base64(keys_.sign(manifest)) + "\n");
        write_file(work / "installer.bin", installer);
        const auto file = [&](const char* name) { return (work / name).string(); };
        server_->set_rules(
            R"({"/get-latest-version":{"body":")" + file("version.json") +
            R"("},"/quorvane/latest.json":{"body":")" + file("latest.json") +
            R"("},"/quorvane/latest.json.sig":{"body":")" + file("latest.json.sig") +
            R"(","content_type":"text/plain"},"/files/Quorvane-next.bin":{"body":")" +
            file("installer.bin") + "\"" + installer_rule + "}}");
    }

    quorvane::update::UpdateSettings settings() const {
        quorvane::update::UpdateSettings s;
        s.api_host = server_->host();
        s.download_host = server_->host();
        s.release_public_key = keys_.public_text();
        s.platform_key = "linux-x86_64";
        s.ca_file = server_->ca();
        s.update_folder = dir / "data" / "Quorvane" / "update";
        s.relaunch_program = dir / "relaunch.sh";
        return s;
    }

    static update_fixture::UpdateServer* server_;
    update_fixture::Keys keys_;
};

update_fixture::UpdateServer* SelfUpdate::server_ = nullptr;

// The running copy counts as a per-user one when it lies inside the home folder.
std::filesystem::path running_folder() {
    return std::filesystem::read_symlink("/proc/self/exe").parent_path();
}

// `before` (which ends with a unit's menu bar shown), Help > Check for Updates, "Update now",
// then `then`.
std::vector<Step> update_now_then(std::vector<Step> before, std::vector<Step> then) {
    std::vector<Step> steps{
        // Once the model menu has gone, so the press reaches the bar and not its overlay.
        {"the menu bar",
         [](Driver& d) {
             return d.shown().has("Help") && !d.shown().ids.contains("demo-device-menu") &&
                    d.shown().has("Export Profile");
         },
         [](Driver& d) { d.click_text("Help"); }},
        {"the Help menu", [](Driver& d) { return d.shown().has("Check for Updates"); },
         [](Driver& d) { d.click_text("Check for Updates"); }},
        {"the update dialog with the fetched version",
         [](Driver& d) { return d.shown().has("Update now"); },
         [](Driver& d) { d.click_text("Update now"); }},
    };
    before.insert(before.end(), steps.begin(), steps.end());
    before.insert(before.end(), then.begin(), then.end());
    return before;
}

TEST_F(SelfUpdate, TheCheckFindsANewerVersionAndTheVerifiedInstallerRunsAtClose) {
    ASSERT_GT(server_->port(), 0) << "the fixture server did not start";
    const std::string version = newer_version();
    serve(version);
    const auto record = dir / "record";
    ScopedEnv recorded("QUORVANE_TEST_RECORD", record.c_str());
    ScopedEnv home("HOME", running_folder().c_str());
    write_file(dir / "relaunch.sh",
               "#!/bin/sh\necho relaunched >> \"$QUORVANE_TEST_RECORD.relaunch\"\n");
    ::chmod((dir / "relaunch.sh").c_str(), 0700);

    auto in = inputs();
    in.usb_off = true;
    in.config.app.check_for_updates_on_startup = true;
    Driver driver(std::move(in), nullptr, nullptr);
    driver.state().update_settings = settings();
    const std::string available =
        "Quorvane " + version + " is available. Open Help > Check for Updates to install it";
    std::vector<Step> steps{
        {"the start-up check's toast",
         [&](Driver& d) {
             return std::any_of(d.state().toasts.begin(), d.state().toasts.end(),
                                [&](const auto& t) { return t.text == available; });
         },
         [](Driver& d) { d.click_id("demo-device-button"); }},
        // The menu bar comes with a unit: a demo one.
        {"the model menu",
         [](Driver& d) {
             return d.shown().centre_of_text_in("Ostrel", "demo-device-menu").has_value();
         },
         [](Driver& d) { d.click_text_in("Ostrel", "demo-device-menu"); }},
    };
    driver.script(update_now_then(std::move(steps),
                                  {
                                      {"the download verified: \"Restart now\"",
                                       [](Driver& d) { return d.shown().has("Restart now"); },
                                       [](Driver& d) { d.click_text("Restart now"); }},
                                      // Never seen: once the installer is staged the program closes
                                      // itself, so the script does not close the window first.
                                      {"the program closing itself", [](Driver&) { return false; }},
                                  }));
    auto failures = run(driver);
    std::erase(failures, std::string("the application ended before the script did"));
    EXPECT_TRUE(failures.empty()) << joined(failures);

    const auto requests = server_->requests();
    EXPECT_EQ(std::count(requests.begin(), requests.end(), "/get-latest-version"), 2)
        << "at start and from the menu";
    for (const char* path :
         {"/quorvane/latest.json", "/quorvane/latest.json.sig", "/files/Quorvane-next.bin"}) {
        EXPECT_EQ(std::count(requests.begin(), requests.end(), path), 1) << path;
    }
    const auto saved = *settings().update_folder / "Quorvane-update.exe";
    EXPECT_TRUE(std::filesystem::is_regular_file(saved));
    for (int i = 0; i < 600 && !std::filesystem::exists(record); ++i) {
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(read_text(record),
              "/VERYSILENT\n/SUPPRESSMSGBOXES\n/NORESTART\n/UPDATE=1\n/CURRENTUSER\n");
    EXPECT_FALSE(std::filesystem::exists(record.string() + ".relaunch"))
        << "the installer started, so nothing relaunched";
    EXPECT_FALSE(driver.state().update_handover.staged.has_value()) << "started once";
}

// The main window closed while the installer's server has stalled mid-body, so no report
// reaches the application: the process ends as the program's own exit does, with status 0 within
// 2 s of the close, and its log closes cleanly. In a child, as the program's runtime and logging
// end once per process; the child notes when it closed (the monotonic clock is the system's).
TEST_F(SelfUpdate, ClosingTheWindowMidDownloadExitsCleanly) {
    ASSERT_GT(server_->port(), 0) << "the fixture server did not start";
    // The log goes under the state folder, the parent's, which it reads after the child ends.
    const char* given = std::getenv("QUORVANE_TEST_EXIT_STATE");
    const std::filesystem::path state = given != nullptr ? given : (dir / "state").string();
    const ScopedEnv shared("QUORVANE_TEST_EXIT_STATE", state.c_str());
    const ScopedEnv own_state_home("XDG_STATE_HOME", state.c_str());
    // A per-user copy, so that the dialog offers "Update now".
    const ScopedEnv home("HOME", running_folder().c_str());
    const std::string installer = "/files/Quorvane-next.bin";
    const auto closed_at_file = state / "closed_at";
    std::filesystem::remove(closed_at_file);
    const auto run_until_the_close = [&] {
        // Short of the first progress report (64 KB).
        serve(newer_version(), R"(,"stall_after":30000)");
        const quorvane::LoggingGuard logging = quorvane::init_logging();
        auto in = inputs();
        in.usb_off = true;
        Driver driver(std::move(in), nullptr, nullptr);
        driver.state().update_settings = settings();
        // Then the script's end closes the main window, mid-body.
        std::vector<Step> asked{
            {"the installer asked for",
             [&](Driver&) {
                 const auto requests = server_->requests();
                 return std::find(requests.begin(), requests.end(), installer) != requests.end();
             },
             [&](Driver&) {
                 const auto now = std::chrono::steady_clock::now().time_since_epoch();
                 write_file(closed_at_file, std::to_string(now.count()));
             }},
        };
        driver.script(after_a_demo_ostrel(update_now_then({}, std::move(asked))));
        const auto failures = run(driver);
        if (!failures.empty()) {
            std::fprintf(stderr, "%s\n", joined(failures).c_str());
            std::exit(2);
        }
        // The program's steps after its loop.
        ui::runtime::shutdown();
        quorvane::reraise_background_failure();
        quorvane::logger_shutdown();
    };
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            run_until_the_close();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    const auto ended = std::chrono::steady_clock::now();
    const std::string closed_text = read_text(closed_at_file);
    ASSERT_FALSE(closed_text.empty()) << "the child never reached the close";
    const std::chrono::steady_clock::time_point closed{
        std::chrono::steady_clock::duration(std::stoll(closed_text))};
    const double seconds = std::chrono::duration<double>(ended - closed).count();
    RecordProperty("exit_seconds", std::to_string(seconds));
    std::printf("exit after the close: %.3f s\n", seconds);
    EXPECT_LE(seconds, 2.0) << "the exit waited for the stalled download";

    const auto logs = state / "Quorvane" / "logs";
    ASSERT_TRUE(std::filesystem::is_directory(logs)) << logs;
    std::string log;
    for (const auto& entry : std::filesystem::directory_iterator(logs)) {
        log += read_text(entry.path());
    }
    const auto closing = log.find("Quorvane closing");
    ASSERT_NE(closing, std::string::npos) << log;
    EXPECT_EQ(log.find("Crashed on signal", closing), std::string::npos) << log;
    EXPECT_EQ(log.find("Failed to download the Quorvane update"), std::string::npos) << log;
}

}  // namespace
}  // namespace e2e
