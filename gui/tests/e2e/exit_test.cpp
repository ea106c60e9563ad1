// The application's exit does not wait for a file dialog that never answers: the real program
// in real windows, a demo unit's import started by clicks, then the main window's close button.
// Only the close's saves hold the exit.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include <quorvane/file_ops/dialog.hpp>

#include "tests/e2e/driver.hpp"
#include "tests/e2e/fixture.hpp"

namespace e2e {
namespace {

using namespace std::chrono_literals;
namespace file_ops = quorvane::file_ops;

// Every dialog stays open: its answer is kept and never given.
class SilentDialogs final : public file_ops::FileDialogs {
  public:
    void open_file(file_ops::OpenFileRequest, file_ops::DialogDone done) override { keep(done); }
    void save_file(file_ops::SaveFileRequest, file_ops::DialogDone done) override { keep(done); }
    [[nodiscard]] std::size_t shown() {
        std::scoped_lock lock(mutex_);
        return unanswered_.size();
    }

  private:
    void keep(file_ops::DialogDone& done) {
        std::scoped_lock lock(mutex_);
        unanswered_.push_back(std::move(done));
    }
    std::mutex mutex_;
    std::vector<file_ops::DialogDone> unanswered_;
};

// Ends the process when the exit hangs, so the failure says why instead of the test's timeout.
class Watchdog {
  public:
    void arm(std::chrono::seconds ceiling) {
        thread_ = std::thread([this, ceiling] {
            std::unique_lock lock(mutex_);
            if (!done_.wait_for(lock, ceiling, [this] { return returned_; })) {
                std::fputs("the exit waited for the unanswered dialog\n", stderr);
                std::_Exit(1);
            }
        });
    }
    void returned() {
        {
            std::scoped_lock lock(mutex_);
            returned_ = true;
        }
        done_.notify_all();
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    ~Watchdog() { returned(); }

  private:
    std::mutex mutex_;
    std::condition_variable done_;
    bool returned_ = false;
    std::thread thread_;
};

using ShellExit = Scenario;

TEST_F(ShellExit, AnImportDialogThatNeverAnswersDoesNotHoldTheExit) {
    auto in = inputs();
    in.usb_off = true;
    auto dialogs = std::make_shared<SilentDialogs>();
    Driver driver(std::move(in), nullptr, dialogs);
    Watchdog watchdog;
    std::chrono::steady_clock::time_point closed_at;
    driver.script(after_a_demo_ostrel({
        {"the demo unit's screen with its menu bar",
         [](Driver& d) { return d.shown().ids.contains("profile-tab-1") && d.shown().has("File"); },
         [](Driver& d) { d.click_text("File"); }},
        {"the File list", [](Driver& d) { return d.shown().has("Import Profile..."); },
         [](Driver& d) { d.click_text("Import Profile..."); }},
        // The driver then presses the main window's close button.
        {"the import's dialog shown", [&](Driver&) { return dialogs->shown() == 1; },
         [&](Driver&) {
             closed_at = std::chrono::steady_clock::now();
             watchdog.arm(60s);
             std::filesystem::remove(config_file());  // written again by the close's save
         }},
    }));
    const auto failures = run(driver);
    const auto exit_took = std::chrono::steady_clock::now() - closed_at;
    watchdog.returned();
    EXPECT_TRUE(failures.empty()) << ::testing::PrintToString(failures);
    // The run ended with the dialog still open, so nothing waited for it; the saves ran.
    EXPECT_EQ(dialogs->shown(), 1u);
    EXPECT_TRUE(std::filesystem::exists(config_file()));
    const double seconds = std::chrono::duration<double>(exit_took).count();
    RecordProperty("exit_seconds", std::to_string(seconds));
    std::printf("exit after the close: %.3f s\n", seconds);
}

}  // namespace
}  // namespace e2e
