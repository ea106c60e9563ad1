/*
 * Checks on real files in temporary folders that a save either replaces its target whole or leaves
 * it as it was. The lowest layer, replace_file_atomically, writes a temporary file beside the
 * target, syncs it and renames it into place. write_file_locked adds a SaveLock that orders
 * numbered saves and can have an unusable file kept aside before the first write. Hooks make a
 * chosen step fail or stop the process after the sync; like the environment variables and the
 * umask changed here, they are process-wide and must be put back before the next test.
 */
#include <cerrno>
#include <cstring>
#include <functional>
#include <set>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/thread_pool.hpp>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <quorvane/base/async.hpp>
#include <quorvane/base/file_aside.hpp>
#include <quorvane/base/file_ops.hpp>
#include <quorvane/base/known_folders.hpp>
#include <quorvane/base/notes_store.hpp>
#include <quorvane/file_ops/read.hpp>

#include "base/src/file_ops_hooks.hpp"
#include "temp_dir.hpp"

namespace {

using quorvane::as_bytes;
using quorvane::replace_file_atomically;
namespace hooks = quorvane::file_ops_hooks;

// Clears both hooks when the scope ends, including when a failed ASSERT leaves the test early. A
// hook left set would make later saves in the same process fail.
struct HookReset {
    ~HookReset() {
        hooks::fail_step(hooks::Step::None);
        hooks::set_after_sync(nullptr);
    }
};

// The second content is shorter than the first on purpose: a save that wrote over the old bytes
// would leave the end of the longer text behind.
TEST(ReplaceFile, CreatesAndReplacesWholeContentLeavingNoTemporaryFile) {
    TempDir dir;
    const auto target = dir / "Quorvane.toml";
    ASSERT_TRUE(replace_file_atomically(target, as_bytes("a long first content\n")));
    EXPECT_EQ(read_text(target), "a long first content\n");
    ASSERT_TRUE(replace_file_atomically(target, as_bytes("short\n")));
    EXPECT_EQ(read_text(target), "short\n");
    // One entry means the temporary files of both saves are gone.
    EXPECT_EQ(count_entries(dir.path()), 1);
}

TEST(ReplaceFile, AReplacedFileKeepsItsPermissions) {
    TempDir dir;
    const auto target = dir / "profile-notes.toml";
    write_text(target, "old");
    // A save puts a new file in the old one's place, so the mode must be carried over on purpose.
    // Mode 0600 differs from what a common umask gives, so a new file with default permissions
    // would be noticed.
    std::filesystem::permissions(
        target, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    ASSERT_TRUE(replace_file_atomically(target, as_bytes("new")));
    EXPECT_EQ(std::filesystem::status(target).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

// The expected mode is the old one's lower nine bits with the owner's read and write added: 0444
// becomes 0644. The set-id and sticky bits are dropped, so 04755 becomes 0755 and 01777 becomes
// 0777.
TEST(ReplaceFile, TheNewFileTakesTheOldPermissionBitsWithTheOwnersReadAndWriteAndNoSetId) {
    struct Case {
        std::filesystem::perms old_mode;
        std::filesystem::perms new_mode;
    };
    using P = std::filesystem::perms;
    const std::vector<Case> cases = {
        {P::none, P::owner_read | P::owner_write},  // a mode-000 file is usable again
        {P::owner_read | P::group_read | P::others_read,
         P::owner_read | P::owner_write | P::group_read | P::others_read},
        {P::owner_read | P::owner_write | P::group_read,
         P::owner_read | P::owner_write | P::group_read},
        {P::set_uid | P::owner_all | P::group_read | P::group_exec | P::others_read |
             P::others_exec,
         P::owner_all | P::group_read | P::group_exec | P::others_read | P::others_exec},
        {P::set_gid | P::owner_all | P::group_all, P::owner_all | P::group_all},
        {P::sticky_bit | P::all, P::all},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const auto target = dir / "Quorvane.toml";
        write_text(target, "old");
        // Set after the content is written, because modes without the owner's write bit would keep
        // an ordinary user from writing the file.
        std::filesystem::permissions(target, c.old_mode);
        ASSERT_TRUE(replace_file_atomically(target, as_bytes("new")));
        EXPECT_EQ(std::filesystem::status(target).permissions(), c.new_mode)
            << static_cast<int>(c.old_mode);
        // Reading the file back needs the owner's read bit, so for the mode-000 case this also
        // shows that the file can be used again.
        EXPECT_EQ(read_text(target), "new");
    }
}

// Renaming over a FIFO would destroy it, and opening one for writing blocks until a reader
// appears. Such targets must be refused up front, also when they are reached through one or more
// links.
TEST(ReplaceFile, ATargetThatIsNotARegularFileIsLeftAloneWithTheError) {
    struct Case {
        std::string name;
        std::function<void(const TempDir&)> plant;  // makes dir/target
    };
    // The ASSERT ends this lambda and not the test, which is why the lambda returns nothing. The
    // error text says why mkfifo failed.
    const auto fifo = [](const std::filesystem::path& path) {
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << std::strerror(errno);
    };
    const std::vector<Case> cases = {
        {"a FIFO", [&](const TempDir& dir) { fifo(dir / "target"); }},
        {"a link to a FIFO",
         [&](const TempDir& dir) {
             fifo(dir / "node");
             std::filesystem::create_symlink(dir / "node", dir / "target");
         }},
        {"a link to a link to a FIFO",
         [&](const TempDir& dir) {
             fifo(dir / "node");
             std::filesystem::create_symlink(dir / "node", dir / "middle");
             std::filesystem::create_symlink(dir / "middle", dir / "target");
         }},
        {"a folder", [](const TempDir& dir) { std::filesystem::create_directory(dir / "target"); }},
        {"a link to a folder",
         [](const TempDir& dir) {
             std::filesystem::create_directory(dir / "node");
             std::filesystem::create_symlink(dir / "node", dir / "target");
         }},
    };
    for (const Case& c : cases) {
        TempDir dir;
        c.plant(dir);
        // The names are compared as sets before and after the save, so a leftover temporary file
        // and a vanished entry would both be noticed.
        std::set<std::string> before;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
            before.insert(entry.path().filename().string());
        }
        // symlink_status looks at the link itself and status at what it leads to. Both are needed:
        // replacing the link would change the first, replacing its destination the second.
        const auto status_before = std::filesystem::symlink_status(dir / "target").type();
        const auto node_before = std::filesystem::status(dir / "target").type();

        const auto result = replace_file_atomically(dir / "target", as_bytes("configuration"));
        ASSERT_FALSE(result) << c.name;
        // The exact error value is checked as well as its kind, so a failure of some later step
        // cannot pass for the refusal.
        EXPECT_EQ(result.error(), quorvane::file_ops::not_a_regular_file_error()) << c.name;
        EXPECT_EQ(quorvane::file_ops::io_error_kind(result.error()),
                  quorvane::file_ops::IoErrorKind::InvalidInput);
        // Neither the link nor what it leads to has changed, and no temporary file is left.
        EXPECT_EQ(std::filesystem::symlink_status(dir / "target").type(), status_before) << c.name;
        EXPECT_EQ(std::filesystem::status(dir / "target").type(), node_before) << c.name;
        std::set<std::string> after;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
            after.insert(entry.path().filename().string());
        }
        EXPECT_EQ(after, before) << c.name;
    }
}

// The save does not create missing parent folders. ENOENT is 2 on Linux, which is the number in
// the text.
TEST(ReplaceFile, MissingFolderFailsWithTheSystemError) {
    TempDir dir;
    const auto result = replace_file_atomically(dir / "missing/file.toml", as_bytes("x"));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().os_error, ENOENT);
    EXPECT_EQ(quorvane::error_text(result.error()), "No such file or directory (os error 2)");
    EXPECT_EQ(count_entries(dir.path()), 0);
}

// Renaming onto the link itself would turn it into a plain file and leave real.toml with its old
// content, so the link has to be resolved first.
TEST(ReplaceFile, SymbolicLinkWritesItsDestinationAndStaysALink) {
    TempDir dir;
    write_text(dir / "real.toml", "old");
    std::filesystem::create_symlink(dir / "real.toml", dir / "link.toml");
    ASSERT_TRUE(replace_file_atomically(dir / "link.toml", as_bytes("new")));
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.toml"));
    EXPECT_EQ(read_text(dir / "real.toml"), "new");

    // A link that leads nowhere is refused, and the file it names is not created.
    std::filesystem::create_symlink(dir / "nowhere.toml", dir / "dangling.toml");
    EXPECT_FALSE(replace_file_atomically(dir / "dangling.toml", as_bytes("x")));
    EXPECT_FALSE(std::filesystem::exists(dir / "nowhere.toml"));
}

// Temporary names can be predicted from the process and a counter, so something may already be
// there. Opening through a planted link would overwrite the file it points to.
TEST(ReplaceFile, PlantedFilesUnderTemporaryNamesAreSkippedNotWrittenThrough) {
    TempDir dir;
    write_text(dir / "victim", "untouched");
    const long pid = ::getpid();
    // Plant links under the next temporary names; the exclusive create must pass over them.
    std::vector<std::filesystem::path> planted;
    // Earlier saves in this process may have moved the counter on, so 300 values starting from 0
    // are taken to cover the names tried next.
    for (std::uint64_t counter = 0; counter < 300; ++counter) {
        planted.push_back(dir / quorvane::temporary_file_name("notes.toml", pid, counter));
        std::filesystem::create_symlink(dir / "victim", planted.back());
    }
    ASSERT_TRUE(replace_file_atomically(dir / "notes.toml", as_bytes("content")));
    EXPECT_EQ(read_text(dir / "notes.toml"), "content");
    EXPECT_EQ(read_text(dir / "victim"), "untouched");
    // The save must leave the planted links where they are, since it did not create them.
    for (const auto& link : planted) {
        EXPECT_TRUE(std::filesystem::is_symlink(link));
    }
}

// The name is the target's file name, the process number, the counter and "tmp", joined by dots.
// The removal of stale files further down depends on this form to find the target and the writer.
TEST(ReplaceFile, TemporaryNameFollowsTargetProcessAndCounter) {
    EXPECT_EQ(quorvane::temporary_file_name("Quorvane.toml", 4242, 2), "Quorvane.toml.4242.2.tmp");
}

TEST(ReplaceFile, AFailedStepLeavesThePreviousFileWholeAndNoTemporaryFile) {
    // The reset stands inside the loop, so each step starts with the hooks cleared by the round
    // before.
    for (const auto step : {hooks::Step::Write, hooks::Step::Sync, hooks::Step::Rename}) {
        HookReset reset;
        TempDir dir;
        write_text(dir / "Quorvane.toml", "previous");
        hooks::fail_step(step);
        const auto result = replace_file_atomically(dir / "Quorvane.toml", as_bytes("next"));
        EXPECT_FALSE(result);
        EXPECT_EQ(read_text(dir / "Quorvane.toml"), "previous");
        // The failure happens after a temporary file was begun, so a single entry shows that the
        // save cleaned up after itself.
        EXPECT_EQ(count_entries(dir.path()), 1);
    }
}

// Simulates a crash at the worst moment, with the new content written and synced but not yet
// renamed. A child process does the save so that the test itself survives.
TEST(ReplaceFile, AProcessKilledBeforeTheRenameLeavesThePreviousFileWhole) {
    TempDir dir;
    write_text(dir / "Quorvane.toml", "previous content");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The hook is set in the child's copy of the memory, so the parent's hooks are untouched.
        // _exit skips destructors and exit handlers; the child must not run TempDir's cleanup on
        // the folder the parent still checks.
        hooks::set_after_sync([] { ::_exit(9); });
        (void)replace_file_atomically(dir / "Quorvane.toml", as_bytes("new content"));
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    // Status 9 comes from the hook and 0 from the line after the save, so this tells a child
    // stopped after the sync from one whose save ran to its end.
    ASSERT_EQ(WEXITSTATUS(status), 9);
    EXPECT_EQ(read_text(dir / "Quorvane.toml"), "previous content");
    // The crash leaves the written temporary file beside it, never a torn target.
    int temporaries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        if (entry.path().extension() == ".tmp") {
            ++temporaries;
            // The hook runs after the sync, so the file left behind is complete and not cut short.
            EXPECT_EQ(read_text(entry.path()), "new content");
        }
    }
    EXPECT_EQ(temporaries, 1);
}

// A process that has ended and been reaped: its number names no running process.
pid_t ended_process() {
    const pid_t child = ::fork();
    if (child == 0) {
        ::_exit(0);
    }
    // The wait matters: until a child has been reaped its number still belongs to a zombie, and a
    // check for a live process would find it.
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

// Nobody cleans up after a killed save, so the next save of the same target does. The test
// surrounds real leftovers with similar names to pin down which files may be deleted.
TEST(ReplaceFile, ALaterSaveRemovesOnlyTheStaleTemporariesOfItsTarget) {
    TempDir dir;
    const auto target = dir / "Quorvane.toml";
    write_text(target, "previous");
    // Three saves killed after writing their temporary file.
    for (int kill = 0; kill < 3; ++kill) {
        // Each child leaves one temporary file under its own process number. The wait below reaps
        // it, so none of the three writers counts as running when the last save looks for
        // leftovers.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            hooks::set_after_sync([] { ::_exit(9); });
            (void)replace_file_atomically(target, as_bytes("killed"));
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_EQ(WEXITSTATUS(status), 9);
    }
    const long dead = ended_process();
    // The parent of this process is running for as long as the test is, so its number stands for
    // another program in the middle of a save.
    const long alive = ::getppid();
    const auto temporary = [](const char* name, long pid, std::uint64_t counter) {
        return quorvane::temporary_file_name(name, pid, counter);
    };
    // The target of the link planted below. Its content is checked at the end to show that nothing
    // was written through the link.
    write_text(dir / "victim", "untouched");
    // Everything that must stay: other targets, live writers, other names, links and folders.
    const std::vector<std::string> kept = {
        temporary("other.toml", dead, 0),
        temporary("Quorvane.toml.bak", dead, 0),
        temporary("Quorvane.toml", alive, 0),
        temporary("Quorvane.toml", ::getpid(), 77),
        "Quorvane.toml." + std::to_string(dead) + ".tmp",
        "Quorvane.toml." + std::to_string(dead) + ".x.tmp",
        "Quorvane.toml.0.0.tmp",
        "Quorvane.toml.-" + std::to_string(dead) + ".0.tmp",
        "Quorvane.toml." + std::to_string(dead) + ".0.tmp.keep",
        "victim",
    };
    // The names differ from a real leftover in one way each. "Quorvane.toml.bak" begins like the
    // target, so a bare prefix match would take it. A missing or non-numeric counter, a process
    // number of 0 or below, or text after ".tmp" is not a name that a save makes. The victim is
    // skipped to keep its own content.
    for (const auto& name : kept) {
        if (name != "victim") {
            write_text(dir / name, "someone else's");
        }
    }
    // This link and the folder below carry perfect stale names, so it is their type alone that
    // must keep them from being removed.
    const std::string link = temporary("Quorvane.toml", dead, 1);
    const std::string folder = temporary("Quorvane.toml", dead, 2);
    std::filesystem::create_symlink(dir / "victim", dir / link);
    std::filesystem::create_directories(dir / folder / "inside");
    // Differs from the kept entries in being a regular file with a valid name, the right target
    // and a dead writer, so it has to go.
    const std::string stale = temporary("Quorvane.toml", dead, 3);
    write_text(dir / stale, "stale");

    ASSERT_TRUE(replace_file_atomically(target, as_bytes("saved")));

    std::set<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        left.insert(entry.path().filename().string());
    }
    // The planted stale file and the three from the killed children are absent here. Comparing
    // whole sets shows both that these were removed and that nothing else was.
    std::set<std::string> expected(kept.begin(), kept.end());
    expected.insert({"Quorvane.toml", link, folder});
    EXPECT_EQ(left, expected);
    EXPECT_EQ(read_text(target), "saved");
    EXPECT_EQ(read_text(dir / "victim"), "untouched");
    EXPECT_TRUE(std::filesystem::is_directory(dir / folder / "inside"));
}

// The roaming folder follows XDG_CONFIG_HOME and the local one XDG_STATE_HOME, each with a
// fallback below HOME.
TEST(KnownFolders, FollowTheXdgBaseDirectories) {
    {
        ScopedEnv config("XDG_CONFIG_HOME", nullptr);
        ScopedEnv state("XDG_STATE_HOME", nullptr);
        ScopedEnv home("HOME", "/home/user");
        EXPECT_EQ(quorvane::roaming_data_dir(), std::filesystem::path("/home/user/.config"));
        EXPECT_EQ(quorvane::local_data_dir(), std::filesystem::path("/home/user/.local/state"));
    }
    {
        ScopedEnv config("XDG_CONFIG_HOME", "/x/config");
        // A relative XDG path is ignored and the fallback is used instead. With HOME empty there
        // is no fallback either, so the local folder has no value while the roaming one still
        // does.
        ScopedEnv state("XDG_STATE_HOME", "relative/ignored");
        ScopedEnv home("HOME", "");
        EXPECT_EQ(quorvane::roaming_data_dir(), std::filesystem::path("/x/config"));
        EXPECT_EQ(quorvane::local_data_dir(), std::nullopt);
    }
    {
        // A relative HOME would put the files wherever the program was started from.
        ScopedEnv config("XDG_CONFIG_HOME", nullptr);
        ScopedEnv state("XDG_STATE_HOME", nullptr);
        ScopedEnv home("HOME", "relative/home");
        EXPECT_EQ(quorvane::roaming_data_dir(), std::nullopt);
        EXPECT_EQ(quorvane::local_data_dir(), std::nullopt);
    }
}

// Despite its name, config_dir returns the path of the configuration file. It creates the folder
// around it but not the file.
TEST(ConfigDir, FollowsTheRoamingFolderAndCreatesIt) {
    TempDir dir;
    ScopedEnv xdg("XDG_CONFIG_HOME", (dir / "cfg").c_str());
    const auto path = quorvane::config_dir();
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, dir / "cfg/Quorvane/Quorvane.toml");
    EXPECT_TRUE(std::filesystem::is_directory(dir / "cfg/Quorvane"));
    EXPECT_FALSE(std::filesystem::exists(*path));
}

mode_t mode_of(const std::filesystem::path& path) {
    // A path that cannot be read gives 01000, which equals none of the modes expected in these
    // tests, so a missing folder fails the comparison instead of passing by chance.
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777U : 01000U;
}

// Whatever the umask lets through, the folders made are the user's alone; those already there
// keep their modes.
TEST(PrivateFolders, AreCreatedForTheOwnerOnlyAndExistingOnesKeepTheirModes) {
    TempDir dir;
    // With umask 022 a folder made in the ordinary way would get 0777 less 022, that is 0755.
    // Finding 0700 below therefore shows that the mode was asked for. The old umask is put back at
    // the end because it applies to the whole process.
    const mode_t umask_before = ::umask(022);
    std::filesystem::create_directories(dir / "kept");
    ::chmod((dir / "kept").c_str(), 0755);
    std::error_code error;
    quorvane::create_private_directories(dir / "kept/a/b", error);
    EXPECT_FALSE(error) << error.message();
    // Repeated on purpose: the second call finds the whole path in place and must report success.
    quorvane::create_private_directories(dir / "kept/a/b", error);
    EXPECT_FALSE(error) << "an existing folder is no error";
    EXPECT_EQ(mode_of(dir / "kept"), 0755U);
    EXPECT_EQ(mode_of(dir / "kept/a"), 0700U);
    EXPECT_EQ(mode_of(dir / "kept/a/b"), 0700U);

    // The program's own folders: configuration and notes, and the log folder.
    ScopedEnv xdg("XDG_CONFIG_HOME", (dir / "cfg").c_str());
    ASSERT_TRUE(quorvane::config_dir());
    // The folder named by XDG_CONFIG_HOME did not exist either, so it is created private as well,
    // not just the program's own folder inside it.
    EXPECT_EQ(mode_of(dir / "cfg"), 0700U);
    EXPECT_EQ(mode_of(dir / "cfg/Quorvane"), 0700U);
    // Points to a folder that does not exist yet, so that loading the notes has to create it.
    ScopedEnv other("XDG_CONFIG_HOME", (dir / "notes").c_str());
    (void)quorvane::notes_store::load_notes_store();
    EXPECT_EQ(mode_of(dir / "notes/Quorvane"), 0700U);

    write_text(dir / "file", "x");
    // A regular file stands where a parent folder is needed, and that must come back through the
    // error code.
    quorvane::create_private_directories(dir / "file/below", error);
    EXPECT_EQ(error, std::errc::not_a_directory);
    ::umask(umask_before);
}

// With HOME empty and no XDG variable there is nowhere to put the file, and the caller gets a
// ready text in place of a path.
TEST(ConfigDir, WithoutAKnownFolderGivesTheErrorText) {
    ScopedEnv xdg("XDG_CONFIG_HOME", nullptr);
    ScopedEnv home("HOME", "");
    EXPECT_EQ(quorvane::config_dir().error(), "Couldn't find default configuration directory");
}

// Something already present under the folder's name is not examined further, so config_dir
// succeeds here. One level deeper the file stands in the way of creating a folder, which is an
// error: ENOTDIR, number 20 on Linux.
TEST(ConfigDir, AFileWhereTheFolderBelongsIsAcceptedAsItIs) {
    TempDir dir;
    std::filesystem::create_directories(dir / "cfg");
    write_text(dir / "cfg/Quorvane", "not a folder");
    ScopedEnv xdg("XDG_CONFIG_HOME", (dir / "cfg").c_str());
    EXPECT_TRUE(quorvane::config_dir());
    ScopedEnv xdg_below("XDG_CONFIG_HOME", (dir / "cfg/Quorvane/below").c_str());
    EXPECT_EQ(quorvane::config_dir().error(), "Not a directory (os error 20)");
}

// Runs the coroutines to their end on a pool of worker threads.
template <class... Saves>
void run_on_pool(Saves... saves) {
    asio::thread_pool pool(4);
    (asio::co_spawn(pool, std::move(saves), asio::detached), ...);
    // Waits until the coroutines have finished. Callers rely on this, since their coroutines refer
    // to local variables and their results are read straight afterwards.
    pool.join();
}

TEST(WriteFileLocked, AnOlderSaveNeverOverwritesANewerOne) {
    TempDir dir;
    const auto target = dir / "Quorvane.toml";
    quorvane::SaveLock lock;
    // Starts as an error, so the check for success below shows that the stale save really returned
    // a value.
    tl::expected<void, quorvane::IoError> older_result = tl::unexpected(quorvane::IoError{});
    // The coroutine reaches its captures through the lambda object, so the lambda needs a name and
    // has to outlive the run. A temporary one would be destroyed too early.
    auto newer = [&]() -> asio::awaitable<void> {
        co_await quorvane::write_file_locked(lock, target, as_bytes("six"), 6);
    };
    // The two saves run one after the other on separate pools, so it is certain that number 6 is
    // on disk before number 5 arrives.
    run_on_pool(newer());
    auto older = [&]() -> asio::awaitable<void> {
        older_result = co_await quorvane::write_file_locked(lock, target, as_bytes("five"), 5);
    };
    run_on_pool(older());
    EXPECT_TRUE(older_result);  // skipped as stale, which counts as success
    EXPECT_EQ(read_text(target), "six");
    // Read after the pool has been joined, when no save can be changing it.
    EXPECT_EQ(lock.last_written_unsafe(), 6u);
}

// A save's number is recorded after it has succeeded. If the failed number 6 had been recorded,
// number 5 would be skipped as stale and neither text would reach the disk.
TEST(WriteFileLocked, AFailedNewerSaveLetsTheOlderOneWrite) {
    HookReset reset;
    TempDir dir;
    const auto target = dir / "Quorvane.toml";
    quorvane::SaveLock lock;
    hooks::fail_step(hooks::Step::Rename);
    // Starts as a success, so the check below shows that the failure was really returned.
    tl::expected<void, quorvane::IoError> newer_result;
    auto newer = [&]() -> asio::awaitable<void> {
        newer_result = co_await quorvane::write_file_locked(lock, target, as_bytes("six"), 6);
    };
    run_on_pool(newer());
    EXPECT_FALSE(newer_result);
    hooks::fail_step(hooks::Step::None);
    auto older = [&]() -> asio::awaitable<void> {
        co_await quorvane::write_file_locked(lock, target, as_bytes("five"), 5);
    };
    run_on_pool(older());
    EXPECT_EQ(read_text(target), "five");
    EXPECT_EQ(lock.last_written_unsafe(), 5u);
}

// Which worker gets the lock first differs from run to run, so twenty rounds give a wrong order
// several chances to show itself.
TEST(WriteFileLocked, ConcurrentSavesEndWithTheHighestNumber) {
    for (int round = 0; round < 20; ++round) {
        TempDir dir;
        const auto target = dir / "notes.toml";
        quorvane::SaveLock lock;
        std::vector<std::string> texts;
        // Text n is n thousand copies of one letter: 1,000 times 'b' for number 1 and 8,000 times
        // 'i' for number 8. A mixed or shortened file could not equal the last text.
        for (int n = 1; n <= 8; ++n) {
            texts.push_back(
                std::string(static_cast<std::size_t>(n) * 1000, static_cast<char>('a' + n)));
        }
        asio::thread_pool pool(4);
        // Starts with the highest number, so that older saves tend to arrive after newer ones. The
        // index is tested before it is lowered, which lets an unsigned counter stop at 0 without
        // wrapping.
        for (std::size_t i = texts.size(); i-- > 0;) {
            asio::co_spawn(pool,
                           quorvane::write_file_locked(lock, target, as_bytes(texts[i]), i + 1),
                           asio::detached);
        }
        pool.join();
        EXPECT_EQ(read_text(target), texts.back());
        EXPECT_EQ(count_entries(dir.path()), 1);
    }
}

// ---- Files kept aside
// ----------------------------------------------------------------------------

TEST(AsideNames, AreTheUnreadableSuffixThenNumbered) {
    // Index 0 adds the suffix alone and numbering begins at 1, so the usual single file gets the
    // plain name.
    EXPECT_EQ(quorvane::aside_name("/c/Quorvane.toml", 0), "/c/Quorvane.toml.unreadable");
    EXPECT_EQ(quorvane::aside_name("/c/Quorvane.toml", 1), "/c/Quorvane.toml.unreadable.1");
    EXPECT_EQ(quorvane::aside_name("/c/profile-notes.toml", 12),
              "/c/profile-notes.toml.unreadable.12");
}

// The first session takes the plain name. The second finds that taken and a folder under .1, so it
// gets .2, and the third gets .3.
TEST(MoveAside, NeverReplacesAnEarlierAsideFile) {
    TempDir dir;
    const auto file = dir / "profile-notes.toml";
    // Something of any kind under the first name is passed over, and keeps what it holds.
    std::filesystem::create_directories(dir / "profile-notes.toml.unreadable.1" / "inside");
    std::vector<std::filesystem::path> places;
    for (int session = 0; session < 3; ++session) {
        write_text(file, "session " + std::to_string(session));
        const auto moved = quorvane::move_aside(file);
        ASSERT_TRUE(moved) << moved.error().text;
        places.push_back(*moved);
        // Unlike keep_aside, move_aside takes the file away, so the loop can write a fresh one
        // each time.
        EXPECT_FALSE(std::filesystem::exists(file));
    }
    EXPECT_EQ(places,
              (std::vector<std::filesystem::path>{dir / "profile-notes.toml.unreadable",
                                                  dir / "profile-notes.toml.unreadable.2",
                                                  dir / "profile-notes.toml.unreadable.3"}));
    for (int session = 0; session < 3; ++session) {
        EXPECT_EQ(read_text(places[static_cast<std::size_t>(session)]),
                  "session " + std::to_string(session));
    }
    EXPECT_TRUE(std::filesystem::is_directory(dir / "profile-notes.toml.unreadable.1/inside"));
    // A missing file is an error here, while keep_aside reports the same situation as success with
    // nothing kept.
    EXPECT_FALSE(quorvane::move_aside(dir / "missing.toml"));
}

TEST(KeepAside, LeavesTheFileInPlaceUntilAWriteReplacesIt) {
    TempDir dir;
    const auto file = dir / "Quorvane.toml";
    write_text(file, "older aside");
    // Uses up the plain aside name, so that keep_aside has to go on to the first numbered one.
    ASSERT_TRUE(quorvane::move_aside(file));
    write_text(file, "as read");
    const auto kept = quorvane::keep_aside(file);
    ASSERT_TRUE(kept);
    // The result has two layers: the outer one says whether anything failed, the inner one whether
    // there was a file to keep. The path is therefore reached with two dereferences.
    ASSERT_TRUE(*kept);
    EXPECT_EQ(**kept, dir / "Quorvane.toml.unreadable.1");
    EXPECT_EQ(read_text(file), "as read");
    ASSERT_TRUE(replace_file_atomically(file, as_bytes("new")));
    EXPECT_EQ(read_text(file), "new");
    // The kept file must hold the old text even after the replacement, which works because a save
    // renames a new file into place and does not write into the old one.
    EXPECT_EQ(read_text(dir / "Quorvane.toml.unreadable.1"), "as read");
    EXPECT_EQ(read_text(dir / "Quorvane.toml.unreadable"), "older aside");
}

// The aside file belongs beside the real file and not beside the link, because the real file is
// the one that the next save replaces.
TEST(KeepAside, KeepsTheFileALinkLeadsTo) {
    TempDir dir;
    std::filesystem::create_directory(dir / "real");
    write_text(dir / "real/Quorvane.toml", "as read");
    std::filesystem::create_symlink(dir / "real/Quorvane.toml", dir / "Quorvane.toml");
    const auto kept = quorvane::keep_aside(dir / "Quorvane.toml");
    ASSERT_TRUE(kept && *kept);
    EXPECT_EQ(**kept, dir / "real/Quorvane.toml.unreadable");
    ASSERT_TRUE(replace_file_atomically(dir / "Quorvane.toml", as_bytes("new")));
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "Quorvane.toml"));
    EXPECT_EQ(read_text(dir / "real/Quorvane.toml"), "new");
    EXPECT_EQ(read_text(dir / "real/Quorvane.toml.unreadable"), "as read");
}

// Having nothing to keep is a success with an empty path, so a first save onto a missing file is
// not held up. The FIFO also shows that the call does not block by opening it.
TEST(KeepAside, HasNothingToKeepWhereNoRegularFileIs) {
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    std::filesystem::create_directory(dir / "folder");
    std::filesystem::create_symlink(dir / "nowhere", dir / "dangling");
    for (const char* name : {"missing", "fifo", "folder", "dangling"}) {
        const auto kept = quorvane::keep_aside(dir / name);
        ASSERT_TRUE(kept) << name;
        EXPECT_FALSE(*kept) << name;
    }
    // The three are the FIFO, the folder and the dangling link. "missing" was never made, and no
    // aside file was added.
    EXPECT_EQ(count_entries(dir.path()), 3);
}

TEST(WriteFileLocked, TheFirstWriteKeepsTheFileFoundAtStartAsideOnce) {
    HookReset reset;
    TempDir dir;
    const auto target = dir / "Quorvane.toml";
    write_text(target, "not usable");
    quorvane::SaveLock lock;
    std::vector<std::filesystem::path> told;
    // Arms the lock so that the next save to write first keeps the present file aside. The
    // callback is told where it went, and told counts those reports.
    lock.keep_aside_before_first_write(
        [&told](const std::filesystem::path& moved_to) { told.push_back(moved_to); });
    tl::expected<void, quorvane::IoError> result;
    // Runs one numbered save to its end. The text is moved into the lambda, which stays alive
    // until run_on_pool has joined, so the bytes remain valid while they are written.
    const auto save = [&](std::string text, std::uint64_t number) {
        auto body = [&, text = std::move(text), number]() -> asio::awaitable<void> {
            result = co_await quorvane::write_file_locked(lock, target, as_bytes(text), number);
        };
        run_on_pool(body());
    };

    // A keeping aside that fails fails the save: the file is never replaced without its copy.
    hooks::fail_step(hooks::Step::Aside);
    save("first", 1);
    EXPECT_FALSE(result);
    EXPECT_EQ(read_text(target), "not usable");
    EXPECT_TRUE(told.empty());
    hooks::fail_step(hooks::Step::None);

    // The failed attempt did not use up the request, so this save still keeps the original file
    // before replacing it.
    save("second", 2);
    EXPECT_TRUE(result);
    EXPECT_EQ(read_text(target), "second");
    EXPECT_EQ(read_text(dir / "Quorvane.toml.unreadable"), "not usable");
    EXPECT_EQ(told, std::vector<std::filesystem::path>{dir / "Quorvane.toml.unreadable"});

    // The request has been met, so later saves just replace the file. A second aside copy here
    // would hold the program's own output.
    save("third", 3);
    EXPECT_EQ(read_text(target), "third");
    EXPECT_EQ(count_entries(dir.path()), 2);  // the file and its one aside copy
    EXPECT_EQ(told.size(), 1u);

    // A stale save writes nothing, so it keeps nothing aside either.
    write_text(target, "again not usable");
    lock.keep_aside_before_first_write(
        [&told](const std::filesystem::path& moved_to) { told.push_back(moved_to); });
    // Number 1 is below the 3 already written, so the save is skipped as stale. It must return
    // before the aside step, or a copy would be made for a write that never happens.
    save("stale", 1);
    EXPECT_EQ(read_text(target), "again not usable");
    EXPECT_EQ(told.size(), 1u);
}

}  // namespace
