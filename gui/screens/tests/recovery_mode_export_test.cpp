// The recovery screen's export through a dialog the test answers: the raw image save writes the
// slot's bytes, the profile export writes a document, and the screen words the outcome.
#include <mutex>
#include <optional>
#include <thread>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <quorvane/screen/recovery_mode/export_task.hpp>
#include <quorvane/screen/recovery_mode/update.hpp>

#include "recovery_fixture.hpp"
#include "temp_dir.hpp"

namespace quorvane::screen::recovery_mode {
namespace {

namespace dp = dsp_protocol;
namespace profile = dsp_protocol::profile;
using testing::dialog_control;

// Stands in for the system's file dialogs. A save request is recorded and then answered from
// another thread with the path given at construction; an open request is answered at once with no
// choice.
class ChoosingDialogs final : public file_ops::FileDialogs {
  public:
    explicit ChoosingDialogs(std::filesystem::path path) : path_(std::move(path)) {}
    void open_file(file_ops::OpenFileRequest, file_ops::DialogDone done) override {
        done(std::optional<std::filesystem::path>());
    }
    void save_file(file_ops::SaveFileRequest request, file_ops::DialogDone done) override {
        {
            // The request is recorded before the answering thread starts, so a test that has
            // waited for the answer finds it in asked. The lock is released first and is not held
            // while done runs.
            std::lock_guard lock(mutex);
            asked.push_back(std::move(request));
        }
        // The thread is detached and may outlive this object, so it takes its own copies of the
        // callback and the path and does not touch the members. The answer thus arrives on a
        // thread other than the one running the task.
        std::thread([done = std::move(done), path = path_] {
            done(std::optional<std::filesystem::path>(path));
        }).detach();
    }
    std::mutex mutex;
    std::vector<file_ops::SaveFileRequest> asked;

  private:
    std::filesystem::path path_;
};

// Runs one task to its end on a private io_context and returns the message it gives. The coroutine
// writes into result by reference, which works because run() returns before this frame is left.
// The task must keep the context busy while the dialog is open, or run() would return without a
// result.
RecoveryMessage run(std::shared_ptr<file_ops::FileDialogs> dialogs, RecoveryTask task) {
    asio::io_context context;
    std::optional<RecoveryMessage> result;
    asio::co_spawn(
        context,
        [&]() -> asio::awaitable<void> {
            result.emplace(co_await run_recovery_task(std::move(dialogs), std::move(task)));
        },
        asio::detached);
    context.run();
    EXPECT_TRUE(result.has_value());
    return std::move(*result);
}

// Reads the file as text and converts each char to an unsigned byte, so that values such as 0xFF
// compare equal with the flash bytes.
std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path) {
    const std::string text = ::read_text(path);
    return {text.begin(), text.end()};
}

TEST(RecoveryModeExport, RawImageAndProfileDocument) {
    ::TempDir dir;
    testing::Flash flash;
    // Slot 1 stays readable and is exported as a document. The changed byte in slot 2 makes its
    // contents unreadable, which selects the raw image export.
    flash.slot(1, profile::blank_profile(dp::DeviceModel::Ostrel))
        .slot(2, profile::blank_profile(dp::DeviceModel::Ostrel))
        .byte(dp::flash_slot_offset(2) + 1, 0x02);  // written, but does not parse
    const auto unit = testing::recovery_unit();
    RecoveryMode state = RecoveryMode::create(unit.serial_number, unit, flash.shared(),
                                              std::nullopt, testing::no_rebase_images());
    // One flag is shared by all the updates: starting an export sets it, and the message with the
    // result clears it. While it is set, another export is ignored.
    bool file_dialog = false;
    static_cast<void>(recovery_mode_update(state, {RecoveryMessage::OpenExport{}}, file_dialog));
    // In the export dialog, controls 1 to 4 select a slot and control 5 starts the export.
    static_cast<void>(
        recovery_mode_update(state, dialog_control<RecoveryModal::ExportProfiles>(2), file_dialog));
    auto update =
        recovery_mode_update(state, dialog_control<RecoveryModal::ExportProfiles>(5), file_dialog);
    ASSERT_TRUE(update.task);
    const auto raw_path = dir / "profile_2.bin";
    auto dialogs = std::make_shared<ChoosingDialogs>(raw_path);
    RecoveryMessage saved = run(dialogs, std::move(*update.task));
    ASSERT_EQ(dialogs->asked.size(), 1U);
    EXPECT_EQ(dialogs->asked[0].title, "Save the raw profile image (for support)");
    EXPECT_EQ(dialogs->asked[0].default_name, "profile_2.bin");
    const auto bytes = read_bytes(raw_path);
    // The file must be the slot's whole image, byte for byte from the slot's offset in flash, with
    // the damaged byte kept.
    ASSERT_EQ(bytes.size(), 228'352U);
    EXPECT_TRUE(
        std::equal(bytes.begin(), bytes.end(),
                   flash.bytes.begin() + static_cast<std::ptrdiff_t>(dp::flash_slot_offset(2))));
    // The task's message has to go back through the update. That clears the dialog flag, without
    // which the second export below would not start, and it yields the toast.
    auto toast = recovery_mode_update(state, std::move(saved), file_dialog);
    EXPECT_FALSE(file_dialog);
    ASSERT_TRUE(toast.action);
    EXPECT_EQ(std::get<AppAction::Toast>(toast.action->value).text,
              fmt::format("Profile 2 saved to \"{}\"", raw_path.string()));

    // Slot 1 as a profile document.
    static_cast<void>(
        recovery_mode_update(state, dialog_control<RecoveryModal::ExportProfiles>(1), file_dialog));
    update =
        recovery_mode_update(state, dialog_control<RecoveryModal::ExportProfiles>(5), file_dialog);
    ASSERT_TRUE(update.task);
    const auto doc_path = dir / "profile_1.dspprofile";
    // A new dialog object starts with an empty record, so its first entry is the request of this
    // second export.
    dialogs = std::make_shared<ChoosingDialogs>(doc_path);
    saved = run(dialogs, std::move(*update.task));
    EXPECT_EQ(dialogs->asked.at(0).title, "Choose a destination to save the profile");
    EXPECT_TRUE(std::filesystem::exists(doc_path));
    // A document opens with a brace, which is enough to tell it from a raw slot image.
    EXPECT_TRUE(::read_text(doc_path).starts_with("{"));
}

}  // namespace
}  // namespace quorvane::screen::recovery_mode
