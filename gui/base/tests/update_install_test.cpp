// Saving, staging and starting the installer; where the running copy is installed.
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <quorvane/update/download.hpp>
#include <quorvane/update/tasks.hpp>
#include <quorvane/update/windows.hpp>

#include "log_capture.hpp"
#include "temp_dir.hpp"

namespace {

using namespace std::chrono_literals;
using quorvane::Version;
using namespace quorvane::update;

// Takes an update from checked bytes to a started installer, and works out from a path which kind
// of copy is running. Most tests share the fixture, whose installer is a small shell script
// described by a matching size and digest. They run save, then staging, then start, and disturb
// the file on disk between two of those steps. What really ran is read back from files: the
// installer script writes one record, and the relaunch script appends to another beside it. The
// last tests cover the slot that hands over a staged installer once, and the coroutine that fills
// it.
void write_file(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

TEST(Distribution, FollowsWhereTheExecutableLives) {
    const std::filesystem::path home = "/home/ann";
    struct Case {
        // None stands for a process that cannot tell its own path. The last case expects the
        // Website distribution for it but no scope at all, so an unknown location is not taken for
        // an all-users copy.
        std::optional<std::filesystem::path> executable;
        DistributionInfo distribution;
        std::optional<InstallScope> scope;
    };
    // Folders are expected to match by whole components and exact letter case. "/home/anna" and
    // "/usrx" merely share leading text with "/home/ann" and "/usr", and "/home/Ann" differs in
    // case, so none of them counts as inside. The doubled slash in "/home/ann//Apps" must make no
    // difference.
    const std::vector<Case> cases = {
        {"/usr/bin/quorvane", {false, Distribution::Apt}, InstallScope::AllUsers},
        {"/usr/lib/quorvane/quorvane", {false, Distribution::Apt}, InstallScope::AllUsers},
        {"/usr/local/bin/quorvane", {false, Distribution::Website}, InstallScope::AllUsers},
        {"/home/ann/.local/bin/quorvane", {true, Distribution::Website}, InstallScope::CurrentUser},
        {"/home/ann//Apps/quorvane", {true, Distribution::Website}, InstallScope::CurrentUser},
        {"/home/anna/quorvane", {false, Distribution::Website}, InstallScope::AllUsers},
        {"/home/Ann/quorvane", {false, Distribution::Website}, InstallScope::AllUsers},
        {"/opt/quorvane/quorvane", {false, Distribution::Website}, InstallScope::AllUsers},
        {"/usrx/bin/quorvane", {false, Distribution::Website}, InstallScope::AllUsers},
        {std::nullopt, {false, Distribution::Website}, std::nullopt},
    };
    for (const auto& c : cases) {
        const std::string name = c.executable ? c.executable->string() : "<unknown>";
        EXPECT_EQ(distribution_of(c.executable, home), c.distribution) << name;
        EXPECT_EQ(install_scope_of(c.executable, home), c.scope) << name;
    }
    // Without a home folder nothing counts as a per-user copy.
    EXPECT_EQ(install_scope_of("/home/ann/.local/bin/quorvane", std::nullopt),
              InstallScope::AllUsers);
    // Leading, doubled and trailing slashes yield no empty parts, while "." is kept as a part of
    // its own.
    EXPECT_EQ(folder_components("//home/ann/./x/"),
              (std::vector<std::string>{"home", "ann", ".", "x"}));
    EXPECT_EQ(installer_arguments(InstallScope::AllUsers),
              (std::vector<std::string>{"/VERYSILENT", "/SUPPRESSMSGBOXES", "/NORESTART",
                                        "/UPDATE=1", "/ALLUSERS"}));
    // The test program itself lives somewhere this process can tell.
    EXPECT_TRUE(detect_install_scope().has_value());
}

// googletest builds a new fixture for each test, so a test may change the file description or the
// settings without affecting the next one. The environment variable belongs to the whole process,
// which is why every SetUp points it at its own record.
class Installer : public ::testing::Test {
  protected:
    void SetUp() override {
        // Not created here: a plain save has to make both levels itself.
        folder_ = dir_.path() / "Quorvane" / "update";
        record_ = dir_.path() / "record";
        ::setenv("QUORVANE_TEST_RECORD", record_.c_str(), 1);
        // Writes its arguments to the record, one per line. It creates the file even without
        // arguments, so a missing record means the installer did not run.
        script_ = "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$QUORVANE_TEST_RECORD\"\n";
        file_.url = "https://dl.quorvane.invalid/q.bin";
        file_.name = "Quorvane 1.4.0";
        // Size and digest are taken from the script, so it must be set before them. A test that
        // wants a mismatch changes its own copy of the description or the bytes.
        file_.size = script_.size();
        file_.sha256 = sha256_hex(std::as_bytes(std::span(script_)));
        settings_.relaunch_program = dir_.path() / "relaunch.sh";
        // Appends one line per run, so the number of lines is the number of relaunches. The file
        // is created without execute permission, hence the chmod that follows.
        write_file(*settings_.relaunch_program,
                   "#!/bin/sh\necho relaunched >> \"$QUORVANE_TEST_RECORD.relaunch\"\n");
        ::chmod(settings_.relaunch_program->c_str(), 0700);
    }

    Downloaded save() {
        auto saved =
            verify_and_save_download(std::as_bytes(std::span(script_)), file_, {1, 4, 0}, folder_);
        // ASSERT macros return without a value and cannot be used in a function that returns one.
        // After a failure here the test goes on with an empty Downloaded.
        EXPECT_TRUE(saved.has_value()) << (saved ? "" : error_text(saved.error()));
        return saved.value_or(Downloaded{});
    }

    // Lines the relaunch program wrote, once it has written at least `at_least` (or a ceiling).
    std::vector<std::string> relaunches(std::size_t at_least) const {
        std::vector<std::string> lines;
        // The relaunch program writes from its own process, so its output is polled for: 600 tries
        // of 50 ms, about 30 seconds at most. A file that does not exist yet simply reads as no
        // lines.
        for (int i = 0; i < 600; ++i) {
            // Each pass reads the file from the start, so lines kept from the pass before would be
            // counted twice.
            lines.clear();
            std::ifstream in(record_.string() + ".relaunch");
            for (std::string line; std::getline(in, line);) {
                lines.push_back(line);
            }
            if (lines.size() >= at_least) {
                break;
            }
            std::this_thread::sleep_for(50ms);
        }
        return lines;
    }

    TempDir dir_;
    std::filesystem::path folder_;
    std::filesystem::path record_;
    std::string script_;
    File file_;
    UpdateSettings settings_;
};

TEST_F(Installer, SaveChecksLengthAndDigestFirst) {
    const std::string upper = [&] {
        std::string s = file_.sha256;
        for (char& c : s) {
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        return s;
    }();
    File upper_file = file_;
    upper_file.sha256 = upper;
    // The same digest in capitals is accepted, so the comparison ignores letter case.
    EXPECT_TRUE(
        verify_and_save_download(std::as_bytes(std::span(script_)), upper_file, {1, 4, 0}, folder_)
            .has_value());
    // Nothing beyond letter case is forgiven: a trailing space, an algorithm prefix and a digest
    // one digit short each fail as a checksum error, although the bytes are right.
    for (const std::string& digest :
         {file_.sha256 + " ", "sha256:" + file_.sha256, file_.sha256.substr(1)}) {
        File bad = file_;
        bad.sha256 = digest;
        const auto saved =
            verify_and_save_download(std::as_bytes(std::span(script_)), bad, {1, 4, 0}, folder_);
        ASSERT_FALSE(saved.has_value());
        EXPECT_EQ(debug_text(saved.error()), "Checksum") << digest;
    }
    // One byte short breaks both the length and the digest. Getting the Size error shows that the
    // length is compared first.
    const std::string shorter = script_.substr(1);
    const auto size =
        verify_and_save_download(std::as_bytes(std::span(shorter)), file_, {1, 4, 0}, folder_);
    ASSERT_FALSE(size.has_value());
    EXPECT_EQ(debug_text(size.error()), "Size { expected: " + std::to_string(script_.size()) +
                                            ", actual: " + std::to_string(shorter.size()) + " }");
    // An empty installer of size 0 is written.
    File empty = file_;
    empty.size = 0;
    empty.sha256 = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
    const auto nothing = verify_and_save_download({}, empty, {1, 4, 0}, folder_);
    ASSERT_TRUE(nothing.has_value());
    // file_size throws when there is no file, so this also proves that the empty installer was
    // created.
    EXPECT_EQ(std::filesystem::file_size(nothing->path), 0U);
}

TEST_F(Installer, PlantedFilesAreNeverFollowed) {
    // A link planted under the installer's name: unlinked, the target untouched.
    std::filesystem::create_directories(folder_.parent_path());
    // Made with 0700 so that the folder itself is acceptable and the planted link is the one thing
    // out of place.
    ASSERT_EQ(::mkdir(folder_.c_str(), 0700), 0);
    const auto victim = dir_.path() / "victim";
    write_file(victim, "keep me");
    // This must be the name the save uses. Under another name the checks below would pass without
    // meeting the link.
    std::filesystem::create_symlink(victim, folder_ / "Quorvane-update.exe");
    const Downloaded downloaded = save();
    EXPECT_EQ(read_text(victim), "keep me");
    struct stat info {};
    // lstat does not follow links, so a regular file here means that the link was replaced and not
    // written through.
    ASSERT_EQ(::lstat(downloaded.path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(read_text(downloaded.path), script_);

    // The update folder itself a link, or open to others: nothing is written.
    const auto elsewhere = dir_.path() / "elsewhere";
    std::filesystem::create_directories(elsewhere);
    const auto linked = dir_.path() / "linked";
    std::filesystem::create_symlink(elsewhere, linked);
    const auto through_link =
        verify_and_save_download(std::as_bytes(std::span(script_)), file_, {1, 4, 0}, linked);
    ASSERT_FALSE(through_link.has_value());
    EXPECT_TRUE(debug_text(through_link.error()).starts_with("Io("))
        << debug_text(through_link.error());
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
    const auto open = dir_.path() / "open";
    ASSERT_EQ(::mkdir(open.c_str(), 0700), 0);
    // The umask trims the mode given to mkdir but not the one given to chmod, so the open
    // permissions need this second call.
    ASSERT_EQ(::chmod(open.c_str(), 0777), 0);
    EXPECT_FALSE(verify_and_save_download(std::as_bytes(std::span(script_)), file_, {1, 4, 0}, open)
                     .has_value());
    EXPECT_TRUE(std::filesystem::is_empty(open));
}

TEST_F(Installer, RemovedBeforeRestartIsMissing) {
    const Downloaded downloaded = save();
    std::filesystem::remove(downloaded.path);
    const auto staged = stage_installer(downloaded, InstallScope::CurrentUser);
    ASSERT_FALSE(staged.has_value());
    EXPECT_EQ(update_error_text(staged.error()),
              "the downloaded update is not where it was left (" + downloaded.path.string() + ")");
    // Saved again because the first file was removed; otherwise the missing file could be reported
    // in place of the unknown scope.
    const auto unknown = stage_installer(save(), std::nullopt);
    ASSERT_FALSE(unknown.has_value());
    EXPECT_EQ(update_error_text(unknown.error()),
              "could not work out where Quorvane is installed: this process cannot tell where it "
              "is running from");
}

TEST_F(Installer, ChangedLinkedOrRemovedAfterStagingIsNotStarted) {
    struct Case {
        std::string name;
        // Runs between staging and starting, on the path of the saved installer.
        std::function<void(const std::filesystem::path&)> tamper;
    };
    const std::vector<Case> cases = {
        {"changed", [&](const auto& path) { write_file(path, script_ + "echo more\n"); }},
        {"same length, other bytes",
         [&](const auto& path) {
             std::string other = script_;
             // Replaces the closing quote just before the final newline. The length stays the
             // same, so the digest has to reveal the change.
             other[other.size() - 2] = 'X';
             write_file(path, other);
         }},
        {"made a link",
         [&](const auto& path) {
             // The copy has the same bytes and may be executed, which leaves the link itself as
             // the reason to refuse.
             const auto copy = dir_.path() / "copy";
             write_file(copy, script_);
             ::chmod(copy.c_str(), 0700);
             std::filesystem::remove(path);
             std::filesystem::create_symlink(copy, path);
         }},
        {"removed", [&](const auto& path) { std::filesystem::remove(path); }},
    };
    std::size_t expected_relaunches = 0;
    for (const auto& c : cases) {
        // A fresh save undoes what the previous case did to the file.
        const Downloaded downloaded = save();
        auto staged = stage_installer(downloaded, InstallScope::CurrentUser);
        ASSERT_TRUE(staged.has_value()) << c.name;
        c.tamper(downloaded.path);
        LogCapture logs;
        const auto started = start_installer(std::move(*staged), settings_);
        ASSERT_FALSE(started.has_value()) << c.name;
        EXPECT_EQ(update_error_text(started.error()),
                  "the update installer could not be started: the downloaded installer changed "
                  "after it was verified")
            << c.name;
        // The relaunch file is shared by the whole loop, so the expected count grows from 1 to 4.
        // Comparing for equality also catches a surplus line.
        EXPECT_EQ(relaunches(++expected_relaunches).size(), expected_relaunches) << c.name;
        EXPECT_EQ(logs.messages().back(),
                  "Relaunching the installed Quorvane after a failed update");
    }
    // The poll stops as soon as enough lines are there, so a late extra relaunch would slip past
    // it without this pause.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(relaunches(expected_relaunches).size(), expected_relaunches);
    EXPECT_FALSE(std::filesystem::exists(record_));
}

TEST_F(Installer, AStartTheSystemRefusesRelaunchesOnce) {
    // Saved without the execute permission: posix_spawn refuses it.
    const Downloaded downloaded = save();
    ASSERT_EQ(::chmod(downloaded.path.c_str(), 0600), 0);
    auto staged = stage_installer(downloaded, InstallScope::AllUsers);
    ASSERT_TRUE(staged.has_value());
    const auto started = start_installer(std::move(*staged), settings_);
    ASSERT_FALSE(started.has_value());
    EXPECT_EQ(update_error_text(started.error()),
              "the update installer could not be started: Permission denied");
    EXPECT_EQ(relaunches(1).size(), 1U);
    EXPECT_FALSE(std::filesystem::exists(record_));
    // And when the relaunch cannot start either, only the warning says so.
    settings_.relaunch_program = dir_.path() / "no-such-program";
    // The first staged installer was moved into the failed start. The file is still there without
    // execute permission, so this start fails in the same way.
    auto again = stage_installer(downloaded, InstallScope::AllUsers);
    ASSERT_TRUE(again.has_value());
    LogCapture logs;
    EXPECT_FALSE(start_installer(std::move(*again), settings_).has_value());
    EXPECT_EQ(logs.messages().back(),
              "Could not relaunch the installed Quorvane after a failed update");
}

TEST(StagedSlot, GivesItsInstallerOnce) {
    StagedSlot slot;
    // Placeholder values: taking from the slot is about handing over once, not about the file.
    slot.installer = StagedInstaller{"/x", InstallScope::CurrentUser, 1, "ab"};
    EXPECT_TRUE(take_staged_installer(slot).has_value());
    EXPECT_FALSE(take_staged_installer(slot).has_value());
}

}  // namespace

namespace {

TEST_F(Installer, StagingTaskFillsTheSlotOrGivesTheText) {
    const Downloaded downloaded = save();
    asio::io_context io;
    // Starts as text, so a task that never completes fails the first check for a slot.
    quorvane::update::StageResult result = std::string("not run");
    asio::co_spawn(
        io, stage_update(downloaded),
        [&](std::exception_ptr, quorvane::update::StageResult r) { result = std::move(r); });
    io.run();
    ASSERT_TRUE(std::holds_alternative<std::shared_ptr<StagedSlot>>(result));
    auto& slot = *std::get<std::shared_ptr<StagedSlot>>(result);
    const auto staged = take_staged_installer(slot);
    ASSERT_TRUE(staged.has_value());
    EXPECT_EQ(staged->setup, downloaded.path);
    EXPECT_EQ(staged->size, script_.size());
    EXPECT_FALSE(take_staged_installer(slot).has_value());

    // The result still holds the slot of the first run, so finding text below proves that the
    // second run replaced it.
    std::filesystem::remove(downloaded.path);
    asio::co_spawn(
        io, stage_update(downloaded),
        [&](std::exception_ptr, quorvane::update::StageResult r) { result = std::move(r); });
    // A context that has run out of work stays stopped. Without the restart, run would return at
    // once and the second task would not execute.
    io.restart();
    io.run();
    ASSERT_TRUE(std::holds_alternative<std::string>(result));
    EXPECT_EQ(std::get<std::string>(result),
              "the downloaded update is not where it was left (" + downloaded.path.string() + ")");
}

}  // namespace
