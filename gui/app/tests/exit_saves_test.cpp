// The end of the process with saves still under way: the runtime's shutdown lets a held save and
// the one queued behind it end whole, and a save asked for after it never runs. A program of its
// own: the shutdown ends the runtime for the rest of the process.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include <quorvane/app/app_state.hpp>
#include <quorvane/base/file_ops.hpp>
#include <quorvane/config/config.hpp>
#include <ui/runtime/application.hpp>

#include "base/src/file_ops_hooks.hpp"
#include "temp_dir.hpp"

namespace quorvane {
namespace {

namespace hooks = file_ops_hooks;
using namespace std::chrono_literals;

// Holds every write after its temporary file is synced until the test opens the gate.
class SyncGate {
  public:
    SyncGate() {
        hooks::set_after_sync([this] {
            std::unique_lock lock(mutex_);
            ++synced_;
            changed_.notify_all();
            changed_.wait(lock, [this] { return open_; });
        });
    }
    SyncGate(const SyncGate&) = delete;
    SyncGate& operator=(const SyncGate&) = delete;
    ~SyncGate() {
        open();
        hooks::set_after_sync(nullptr);
    }
    [[nodiscard]] bool wait_synced(int count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 60s, [&] { return synced_ >= count; });
    }
    [[nodiscard]] int synced() {
        const std::lock_guard lock(mutex_);
        return synced_;
    }
    void open() {
        {
            const std::lock_guard lock(mutex_);
            open_ = true;
        }
        changed_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int synced_ = 0;
    bool open_ = false;
};

TEST(ExitSaves, ShutdownFinishesSavesUnderWayAndStartsNoneAfter) {
    const TempDir dir;
    const ScopedEnv config_home{"XDG_CONFIG_HOME", (dir / "config").c_str()};
    StartupInputs inputs;
    inputs.config = config::default_config();
    AppState state = initial_state(std::move(inputs), ui::window::Id::unique());
    const auto path = config_dir();
    ASSERT_TRUE(path.has_value());

    SyncGate gate;
    state.config.app.show_notes = true;
    const ui::Task first = save_config(state);
    ASSERT_TRUE(gate.wait_synced(1)) << "the first save never reached its write";
    // The second waits for the file's lock, behind the held first.
    state.config.app.log_level = config::LogLevel::Debug;
    const ui::Task second = save_config(state);
    const auto expected = config::write_config_document(state.config);
    ASSERT_TRUE(expected.has_value());

    std::thread closing([] { ui::runtime::shutdown(); });
    gate.open();
    closing.join();
    EXPECT_EQ(gate.synced(), 2);
    EXPECT_EQ(read_text(*path), *expected);
    // Only the configuration is left in its folder: no temporary file of either save.
    EXPECT_EQ(count_entries(path->parent_path()), 1);

    // After the shutdown no thread is left to run a save; it never starts.
    state.config.app.show_notes = false;
    const ui::Task late = save_config(state);
    EXPECT_EQ(gate.synced(), 2);
    EXPECT_EQ(read_text(*path), *expected);
}

}  // namespace
}  // namespace quorvane
