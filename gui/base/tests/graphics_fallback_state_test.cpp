// The graphics state file and the start marker: texts, saves that write only changes, unreadable
// files, and the marker's lock between processes.

#include <csignal>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <quorvane/graphics_fallback/state.hpp>

#include "hang_guard.hpp"
#include "log_capture.hpp"
#include "temp_dir.hpp"

namespace gf = quorvane::graphics_fallback;
using gf::GraphicsBackend;

namespace {

gf::State full_state() {
    gf::State state;
    // Every field gets a value that differs from its default, so a field lost in writing or
    // reading shows up in the comparison. The quotes in the key test escaping, and the repeated Gl
    // in start_crashes shows that duplicates are kept.
    state.key = "1.2.3|i915 [8086:9bc4] 6.1.0 \"quoted\"";
    state.working = GraphicsBackend::Gl;
    state.failures = {{GraphicsBackend::Default, "probe: signal 11 (access violation)"},
                      {GraphicsBackend::Dx12, "probe: exit code 1: not available on this system"}};
    state.timeouts = {GraphicsBackend::Software};
    state.start_crashes = {GraphicsBackend::Gl, GraphicsBackend::Gl};
    state.adapter = "Mesa Intel(R) UHD Graphics";
    state.notice_shown = true;
    return state;
}

// An entry with nothing but a key, as a load gives for a machine without a stored entry.
gf::State keyed(std::string key) {
    gf::State state;
    state.key = std::move(key);
    return state;
}

std::string state_path(const TempDir& dir) {
    return (dir / "graphics.toml").string();
}

// A save renames a new file into place, so the same inode before and after means that the save
// wrote nothing.
ino_t inode_of(const std::string& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_ino;
}

// Keeps the order of the events, so a comparison with a one-element list also proves that there
// was no second warning.
std::vector<std::string> warnings(const LogCapture& capture) {
    std::vector<std::string> out;
    for (const auto& event : capture.events()) {
        if (event.level == quorvane::log::Level::Warn) {
            out.push_back(event.message);
        }
    }
    return out;
}

}  // namespace

TEST(GraphicsStateText, WrittenFormReadsBackAndIsStable) {
    const gf::State state = full_state();
    const auto text = gf::encode_states(std::vector{state, keyed("other")});
    ASSERT_TRUE(text);
    // Empty optional values (working, adapter) are left out, while empty lists are written as [].
    // Failures that exist come last as [[machine.failures]] tables, because in TOML any key after
    // such a header would belong to that failure and no longer to the machine.
    EXPECT_EQ(*text,
              "[[machine]]\n"
              "key = \"1.2.3|i915 [8086:9bc4] 6.1.0 \\\"quoted\\\"\"\n"
              "working = \"gl\"\n"
              "timeouts = [\"software\"]\n"
              "start_crashes = [\"gl\", \"gl\"]\n"
              "adapter = \"Mesa Intel(R) UHD Graphics\"\n"
              "notice_shown = true\n"
              "\n[[machine.failures]]\n"
              "backend = \"default\"\n"
              "how = \"probe: signal 11 (access violation)\"\n"
              "\n[[machine.failures]]\n"
              "backend = \"dx12\"\n"
              "how = \"probe: exit code 1: not available on this system\"\n"
              "\n[[machine]]\n"
              "key = \"other\"\n"
              "failures = []\n"
              "timeouts = []\n"
              "start_crashes = []\n"
              "notice_shown = false\n");
    const auto read = gf::decode_states(*text);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(*read, (std::vector{state, keyed("other")}));
    // Encoding the decoded value must give the same bytes. Saves compare texts, so an unstable
    // form would cause a rewrite at each start.
    EXPECT_EQ(gf::encode_states(*read), text);
}

TEST(GraphicsStateText, RefusedDocuments) {
    // One bad part refuses the whole document: an unknown back end name, a name in the wrong
    // letter case, a repeated key, a failure without its how or its backend, a value of the wrong
    // type, or broken TOML.
    const std::string refused[] = {
        "[[machine]]\nkey = \"k\"\nworking = \"metal\"\n",
        "[[machine]]\nkey = \"k\"\ntimeouts = [\"gl\", \"Vulkan\"]\n",
        "[[machine]]\nkey = \"k\"\nkey = \"k\"\n",
        "[[machine]]\nkey = \"k\"\n[[machine.failures]]\nbackend = \"gl\"\n",
        "[[machine]]\nkey = \"k\"\n[[machine.failures]]\nhow = \"x\"\n",
        "[[machine]]\nkey = 3\n",
        "[[machine]]\nkey = \"k\"\nnotice_shown = \"yes\"\n",
        "machine = 1\n",
        "[[machine]\n",
    };
    for (const std::string& text : refused) {
        EXPECT_FALSE(gf::decode_states(text)) << text;
    }
    // Unknown keys are skipped at both levels and absent ones take their defaults, so only the key
    // is required here.
    const auto only_key = gf::decode_states("junk = 1\n[[machine]]\nkey = \"k\"\nother = 2\n");
    ASSERT_TRUE(only_key);
    EXPECT_EQ(*only_key, std::vector{keyed("k")});
    // An empty text is a valid document without machines, not an error.
    EXPECT_EQ(gf::decode_states(""), std::vector<gf::State>{});
}

TEST(GraphicsStateFiles, SameStateSameTextAndASecondSaveWritesNothing) {
    TempDir dir;
    LogCapture capture;
    auto loaded = gf::load_graphics_state(dir.path(), "k");
    EXPECT_FALSE(loaded.found);
    // A missing file is the normal first start and is not worth a log line.
    EXPECT_TRUE(capture.events().empty());
    loaded.files.current.working = GraphicsBackend::Default;
    ASSERT_TRUE(gf::save_graphics_state(loaded.files));
    const std::string first = read_text(state_path(dir));
    const ino_t inode = inode_of(state_path(dir));
    // The first save stored its text in last_text. The second one builds the same text and stops
    // before touching the disk.
    EXPECT_TRUE(gf::save_graphics_state(loaded.files));
    EXPECT_EQ(inode_of(state_path(dir)), inode);

    // After a fresh load the text to compare with comes from the file itself, so a new process
    // with an unchanged state does not write either.
    auto again = gf::load_graphics_state(dir.path(), "k");
    EXPECT_TRUE(again.found);
    EXPECT_EQ(again.files.current, loaded.files.current);
    EXPECT_TRUE(gf::save_graphics_state(again.files));
    EXPECT_EQ(inode_of(state_path(dir)), inode);
    EXPECT_EQ(read_text(state_path(dir)), first);
}

TEST(GraphicsStateFiles, SixEntriesWithTheCurrentThirdKeepCurrentOneTwoFour) {
    TempDir dir;
    std::vector<gf::State> six;
    for (int i = 1; i <= 6; ++i) {
        six.push_back(keyed("key" + std::to_string(i)));
    }
    // A value on key1 shows that the other machines' entries are carried over with their content,
    // not just with their key.
    six[0].working = GraphicsBackend::Gl;
    write_text(state_path(dir), *gf::encode_states(six));
    // The current entry is taken out and written first, followed by the first three others in file
    // order. From key1 to key6 with key3 current, this gives key3, key1, key2, key4, while key5
    // and key6 drop out of the file.
    auto loaded = gf::load_graphics_state(dir.path(), "key3");
    ASSERT_TRUE(loaded.found);
    ASSERT_TRUE(gf::save_graphics_state(loaded.files));  // unchanged state, new order
    const auto read = gf::decode_states(read_text(state_path(dir)));
    ASSERT_TRUE(read);
    std::vector<std::string> keys;
    for (const auto& state : *read) {
        keys.push_back(state.key);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"key3", "key1", "key2", "key4"}));
    EXPECT_EQ((*read)[1].working, GraphicsBackend::Gl);
    // Six entries minus the current one. The limit applies to the text being written, so the list
    // in memory still holds key5 and key6.
    EXPECT_EQ(loaded.files.others.size(), 5u);  // never trimmed in memory
}

TEST(GraphicsStateFiles, TwoEntriesWithTheCurrentKeyUseTheFirstAndDropTheSecond) {
    TempDir dir;
    // The two entries for "k" differ in working, so the test can tell which was used. The second
    // is dropped at load and does not land among the others, or the save would write it again.
    gf::State first = keyed("k");
    first.working = GraphicsBackend::Software;
    write_text(state_path(dir), *gf::encode_states(std::vector{keyed("a"), first, keyed("k")}));
    auto loaded = gf::load_graphics_state(dir.path(), "k");
    EXPECT_EQ(loaded.files.current, first);
    ASSERT_TRUE(gf::save_graphics_state(loaded.files));
    EXPECT_EQ(*gf::decode_states(read_text(state_path(dir))), (std::vector{first, keyed("a")}));
}

TEST(GraphicsStateFiles, UnreadableFileIsEmptyWithOneWarningAndTheNextSaveKeepsOnlyTheCurrent) {
    // In the first text the entry for "other" is fine, yet it is lost with the bad one: the file
    // is read as a whole or not at all. The second text is broken as TOML.
    for (const std::string text : {"[[machine]]\nkey = \"k\"\nworking = \"metal\"\n"
                                   "[[machine]]\nkey = \"other\"\n",
                                   "[[machine]]\nkey = \"k\"\nkey = \"k\"\n"}) {
        TempDir dir;
        write_text(state_path(dir), text);
        LogCapture capture;
        auto loaded = gf::load_graphics_state(dir.path(), "k");
        EXPECT_FALSE(loaded.found);
        EXPECT_EQ(warnings(capture),
                  std::vector<std::string>{"Graphics: ignoring an unreadable state file"});
        EXPECT_EQ(capture.events().at(0).field("path"), state_path(dir));
        // With no remembered text, the next save sees a difference and replaces the unreadable
        // file, even though the state itself is still empty.
        EXPECT_TRUE(loaded.files.last_text.empty());
        ASSERT_TRUE(gf::save_graphics_state(loaded.files));
        EXPECT_EQ(*gf::decode_states(read_text(state_path(dir))), std::vector{keyed("k")});
    }
}

TEST(GraphicsStateFiles, NotUtf8IsEmptyAndSilent) {
    TempDir dir;
    // The byte FF cannot occur in UTF-8. Such a file is treated as empty without the warning that
    // a refused text gets.
    write_text(state_path(dir), "[[machine]]\nkey = \"\xFF\"\n");
    LogCapture capture;
    EXPECT_FALSE(gf::load_graphics_state(dir.path(), "k").found);
    EXPECT_TRUE(capture.events().empty());
}

TEST(GraphicsStateFiles, FailedWriteWarnsNamesTheStateFileAndIsTriedAgain) {
    TempDir dir;
    // Loaded before the folder is put in place, so the load sees a missing file and the save alone
    // meets the obstacle.
    auto loaded = gf::load_graphics_state(dir.path(), "k");
    // A folder in the file's place makes the rename fail.
    std::filesystem::create_directories(dir / "graphics.toml/inside");
    LogCapture capture;
    EXPECT_FALSE(gf::save_graphics_state(loaded.files));
    std::filesystem::remove_all(dir / "graphics.toml");
    EXPECT_EQ(warnings(capture), std::vector<std::string>{"Graphics: could not write"});
    EXPECT_EQ(capture.events().at(0).field("path"), state_path(dir));
    // The text is remembered only after a write that worked. Otherwise the next save would find
    // nothing changed and the state would never reach the disk.
    EXPECT_TRUE(loaded.files.last_text.empty());
    EXPECT_TRUE(gf::save_graphics_state(loaded.files));
    EXPECT_FALSE(read_text(state_path(dir)).empty());
}

TEST(GraphicsStateOperations, RecordFailureClearsItsWorkingAndRemoveKeepsOrder) {
    gf::State state = keyed("k");
    state.working = GraphicsBackend::Gl;
    // A failure of another back end leaves the working one alone; the failure of Gl below clears
    // it. Both are appended in the order they happened.
    gf::record_failure(state, GraphicsBackend::Default, "a");
    EXPECT_EQ(state.working, GraphicsBackend::Gl);
    gf::record_failure(state, GraphicsBackend::Gl, "b");
    EXPECT_EQ(state.working, std::nullopt);
    EXPECT_EQ(state.failures, (std::vector<gf::Failure>{{GraphicsBackend::Default, "a"},
                                                        {GraphicsBackend::Gl, "b"}}));
    std::vector list{GraphicsBackend::Gl, GraphicsBackend::Default, GraphicsBackend::Gl,
                     GraphicsBackend::Software};
    // Both Gl entries go and the rest keep their order. The first-frame hand-off depends on this
    // when it clears the start crashes of the running back end.
    gf::remove_backend(list, GraphicsBackend::Gl);
    EXPECT_EQ(list, (std::vector{GraphicsBackend::Default, GraphicsBackend::Software}));
}

TEST(StartMarker, WrittenHeldReadByNoOneElseAndRemoved) {
    TempDir dir;
    auto loaded = gf::load_graphics_state(dir.path(), "k");
    // The marker is held through loaded.files.marker, which is set only when the lock was taken
    // and the text written.
    gf::write_start_marker(loaded.files, {"k", GraphicsBackend::Gl, 4321}, true);
    ASSERT_TRUE(loaded.files.marker);
    EXPECT_EQ(read_text(dir / "graphics-start.toml"),
              "key = \"k\"\nbackend = \"gl\"\npid = 4321\n");
    // The same process opening it again meets the lock as another instance would.
    EXPECT_EQ(gf::read_start_marker(dir.path()), (gf::MarkerReading{gf::MarkerHeldByAnother{}}));
    EXPECT_TRUE(std::filesystem::exists(dir / "graphics-start.toml"));
    // Removal deletes the file and also empties the handle, which is what makes the second call
    // below harmless.
    gf::remove_start_marker(loaded.files);
    EXPECT_FALSE(loaded.files.marker);
    EXPECT_FALSE(std::filesystem::exists(dir / "graphics-start.toml"));
    gf::remove_start_marker(loaded.files);  // nothing held: nothing happens
}

TEST(StartMarker, StaleMarkerIsReadAndDeleted) {
    TempDir dir;
    // Nobody holds a lock on this file, so it counts as left over from an earlier run. The pid is
    // 2^32 - 1, the largest value accepted, and the unknown key is ignored.
    write_text(dir / "graphics-start.toml",
               "key = \"k\"\nbackend = \"software\"\npid = 4294967295\n"
               "extra = 1\n");
    EXPECT_EQ(gf::read_start_marker(dir.path()),
              (gf::MarkerReading{gf::StaleMarker{"k", GraphicsBackend::Software}}));
    EXPECT_FALSE(std::filesystem::exists(dir / "graphics-start.toml"));
    // Reading a stale marker consumes it: one crashed start is reported once, and the next read
    // finds nothing.
    EXPECT_EQ(gf::read_start_marker(dir.path()), (gf::MarkerReading{gf::NoMarker{}}));
}

TEST(StartMarker, UnreadableMarkersAreNoMarkerAndDeleted) {
    // The pid must be a whole number from 0 to 2^32 - 1, so -1 and 4294967296 fall just outside.
    // The others lack the pid, are empty, have the back end in the wrong letter case, give the pid
    // as a string, or are not UTF-8.
    const std::string unreadable[] = {
        "key = \"k\"\nbackend = \"gl\"\npid = -1\n",
        "key = \"k\"\nbackend = \"gl\"\npid = 4294967296\n",
        "key = \"k\"\nbackend = \"gl\"\n",
        "",
        "key = \"k\"\nbackend = \"GL\"\npid = 1\n",
        "key = \"k\"\nbackend = \"gl\"\npid = \"1\"\n",
        "key = \"\xFF\"\nbackend = \"gl\"\npid = 1\n",
    };
    for (const std::string& text : unreadable) {
        TempDir dir;
        write_text(dir / "graphics-start.toml", text);
        LogCapture capture;
        EXPECT_EQ(gf::read_start_marker(dir.path()), (gf::MarkerReading{gf::NoMarker{}})) << text;
        // An unreadable marker is deleted too, so it cannot turn up again at each later start.
        // Unlike a bad state file, it causes no warning.
        EXPECT_FALSE(std::filesystem::exists(dir / "graphics-start.toml")) << text;
        EXPECT_TRUE(capture.events().empty());
    }
}

TEST(StartMarker, TwoProcessesContendForIt) {
    TempDir dir;
    // The child reports on ready that it has tried the marker, and the parent lets it go on
    // through release. The two pipes fix the order of events without any sleeping.
    int ready[2];
    int release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    const pid_t holder = ::fork();
    if (holder == 0) {
        auto loaded = gf::load_graphics_state(dir.path(), "k");
        gf::write_start_marker(loaded.files, {"k", GraphicsBackend::Default, 1}, false);
        const char held = loaded.files.marker ? 'y' : 'n';
        char go = 0;
        // The read blocks until the parent has finished its checks, which keeps the lock held
        // meanwhile. Leaving through _exit skips destructors and exit handlers, so the child does
        // not clean up objects it shares with the parent's test.
        if (::write(ready[1], &held, 1) != 1 || ::read(release[0], &go, 1) != 1) {
            ::_exit(1);
        }
        gf::remove_start_marker(loaded.files);
        ::_exit(0);
    }
    char held = 0;
    // Blocks until the child has written its byte, so the checks below cannot run before the
    // marker exists.
    ASSERT_EQ(::read(ready[0], &held, 1), 1);
    EXPECT_EQ(held, 'y');
    // The second instance: it meets the lock, leaves the file alone and writes none of its own.
    EXPECT_EQ(gf::read_start_marker(dir.path()), (gf::MarkerReading{gf::MarkerHeldByAnother{}}));
    auto second = gf::load_graphics_state(dir.path(), "k");
    // The writer cannot get the lock and leaves its own marker handle empty. The file still shows
    // the holder's "default" and pid 1, so it was not cut short or overwritten before the lock was
    // tested.
    gf::write_start_marker(second.files, {"k", GraphicsBackend::Gl, 2}, false);
    EXPECT_FALSE(second.files.marker);
    EXPECT_EQ(read_text(dir / "graphics-start.toml"),
              "key = \"k\"\nbackend = \"default\"\npid = 1\n");
    EXPECT_EQ(::write(release[1], "g", 1), 1);
    int status = 0;
    ::waitpid(holder, &status, 0);
    // Checked after waitpid, when the child has surely removed its marker.
    EXPECT_FALSE(std::filesystem::exists(dir / "graphics-start.toml"));
    // A killed holder leaves its marker, which the next start reads as stale.
    const pid_t killed = ::fork();
    if (killed == 0) {
        auto loaded = gf::load_graphics_state(dir.path(), "k");
        // SIGKILL cannot be caught, so no cleanup runs. The kernel closes the child's files and
        // with them drops the lock, while the file itself stays.
        gf::write_start_marker(loaded.files, {"k", GraphicsBackend::Gl, 3}, true);
        ::raise(SIGKILL);
    }
    ::waitpid(killed, &status, 0);
    EXPECT_EQ(gf::read_start_marker(dir.path()),
              (gf::MarkerReading{gf::StaleMarker{"k", GraphicsBackend::Gl}}));
}

TEST(StartMarker, AChildSpawnedWhileItIsHeldDoesNotKeepTheLock) {
    TempDir dir;
    auto loaded = gf::load_graphics_state(dir.path(), "k");
    gf::write_start_marker(loaded.files, {"k", GraphicsBackend::Gl, 7}, false);
    ASSERT_TRUE(loaded.files.marker);
    pid_t child = 0;
    // posix_spawn takes an array of pointers to non-const characters that ends in a null pointer,
    // so the arguments live in writable arrays and not in string literals.
    char sleep_program[] = "/bin/sleep";
    char seconds[] = "30";
    char* argv[] = {sleep_program, seconds, nullptr};
    ASSERT_EQ(::posix_spawn(&child, "/bin/sleep", nullptr, nullptr, argv, environ), 0);
    // If the child had inherited the descriptor, its copy would keep the lock alive and the read
    // below would report MarkerHeldByAnother. The child sleeps for 30 seconds, so it is still
    // running at that moment.
    loaded.files.marker.reset();  // this process lets go without removing the file
    EXPECT_EQ(gf::read_start_marker(dir.path()),
              (gf::MarkerReading{gf::StaleMarker{"k", GraphicsBackend::Gl}}));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
}

TEST(GraphicsStateFiles, TheSameStateWithOtherSpacingIsRewrittenOnceInTheWritersForm) {
    TempDir dir;
    write_text(state_path(dir), "[[machine]]\nkey=\"k\"\nworking =   \"gl\"\n\n\n");
    auto loaded = gf::load_graphics_state(dir.path(), "k");
    ASSERT_TRUE(loaded.found);
    // The state is unchanged, but the comparison is between texts, and the file's spacing differs
    // from the writer's. One save brings it into the written form; the next finds the same text
    // and leaves the inode alone.
    ASSERT_TRUE(gf::save_graphics_state(loaded.files));
    EXPECT_EQ(read_text(state_path(dir)),
              "[[machine]]\nkey = \"k\"\nworking = \"gl\"\nfailures = []\ntimeouts = []\n"
              "start_crashes = []\nnotice_shown = false\n");
    const ino_t inode = inode_of(state_path(dir));
    ASSERT_TRUE(gf::save_graphics_state(loaded.files));
    EXPECT_EQ(inode_of(state_path(dir)), inode);
}

namespace {

void make_fifo(const std::filesystem::path& path) {
    // Mode 0600 lets the owner read and write, so a refusal to open the FIFO cannot come from
    // missing permission.
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
}

bool fifo_at(const std::filesystem::path& path) {
    // symlink_status looks at the path itself without following a link, and it does not open the
    // FIFO, so the check cannot block.
    return std::filesystem::is_fifo(std::filesystem::symlink_status(path));
}

}  // namespace

// Neither file is ever opened when something other than a regular file sits at its path, so a
// FIFO cannot hold the start; both are left as they are.
TEST(GraphicsStateFiles, AFifoOrAFolderInEitherPlaceNeitherBlocksNorIsTouched) {
    // The FIFO round is about blocking, the folder round about a path that cannot be read or
    // replaced as a file. Both must end the same way.
    for (const bool fifo : {true, false}) {
        TempDir dir;
        const auto state = dir / "graphics.toml";
        const auto marker = dir / "graphics-start.toml";
        if (fifo) {
            make_fifo(state);
            make_fifo(marker);
        } else {
            std::filesystem::create_directories(state);
            std::filesystem::create_directories(marker);
        }
        LogCapture capture;
        // Opening a FIFO for reading normally waits for a writer, and none ever comes here. Each
        // call therefore runs under the hang guard, so a regression fails the test instead of
        // stalling the whole run.
        auto loaded = finish_or_end_the_test("loading a graphics.toml FIFO", [&] {
            return gf::load_graphics_state(dir.path(), "k");
        });
        EXPECT_FALSE(loaded.found);
        EXPECT_TRUE(loaded.files.last_text.empty());
        EXPECT_EQ(finish_or_end_the_test("reading a marker FIFO",
                                         [&] { return gf::read_start_marker(dir.path()); }),
                  (gf::MarkerReading{gf::NoMarker{}}));
        // Loading and reading stay silent, as if there were no files. The first warning comes from
        // the attempt to write the marker.
        EXPECT_TRUE(capture.events().empty());
        finish_or_end_the_test("writing over a marker FIFO", [&] {
            gf::write_start_marker(loaded.files, {"k", GraphicsBackend::Gl, 1}, false);
        });
        EXPECT_FALSE(loaded.files.marker);
        // ASSERT, because the next line takes the last event and needs one to exist.
        ASSERT_EQ(warnings(capture),
                  std::vector<std::string>{"Graphics: could not write the start marker"});
        EXPECT_EQ(capture.events().back().field("error"), "not a regular file");
        // In the FIFO round both paths must still be FIFOs; in the folder round fifo is false and
        // neither may have become one. The last check adds that the marker's folder is still a
        // folder.
        EXPECT_EQ(fifo_at(state), fifo);
        EXPECT_EQ(fifo_at(marker), fifo);
        EXPECT_EQ(std::filesystem::is_directory(marker), !fifo);
    }
}

// The same step refuses what toml++ mishandles or would build a tree far larger than the text,
// and says why: the file is then unreadable like any other.
TEST(GraphicsStateFiles, HostileTextsAreUnreadableWithTheirReason) {
    std::string many_values = "[[machine]]\nkey = \"k\"\ntimeouts = [";
    // 200,000 elements are well over the limit of 150,000, though the text is valid TOML and not
    // nested at all.
    for (int i = 0; i < 200'000; ++i) {
        many_values += "\"gl\",";
    }
    many_values += "]\n";
    // The header starts with a UTF-8 byte order mark. The expected reason is the nesting, so the
    // mark itself must be accepted and the depth counted behind it: 20,001 name parts against 128
    // levels.
    std::string deep_header = "\xEF\xBB\xBF[a";
    for (int i = 0; i < 20'000; ++i) {
        deep_header += ".a";
    }
    deep_header += "]\n";
    // The last two texts are valid UTF-8, so they get past the silent UTF-8 case and are refused
    // with a warning. The text with a zero byte is built with its length, since a plain literal
    // would end at that byte.
    const struct {
        std::string text;
        std::string reason;
    } cases[] = {
        {deep_header, "keys and values nest deeper than 128 levels"},
        {many_values, "holds more than 150000 keys and array elements"},
        {"\xC4\xAEo*", "a character that cannot stand there"},
        {std::string("[\0", 2), "a character that cannot stand there"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        write_text(state_path(dir), c.text);
        LogCapture capture;
        const auto loaded = gf::load_graphics_state(dir.path(), "k");
        EXPECT_FALSE(loaded.found) << c.reason;
        ASSERT_EQ(warnings(capture),
                  std::vector<std::string>{"Graphics: ignoring an unreadable state file"})
            << c.reason;
        // The reason needs to be only a part of the error field, so the message may say more
        // around it.
        EXPECT_THAT(capture.events().at(0).field("error"), testing::HasSubstr(c.reason));
    }
}
