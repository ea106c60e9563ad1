// The published graphics session: the first-frame hand-off, the back-end report, the end of the
// event loop, the marker thread and the failure hook's try-lock removal.

#include <csignal>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <quorvane/base/failure.hpp>
#include <quorvane/base/logger.hpp>
#include <quorvane/graphics_fallback/graphics_fallback.hpp>

#include "log_capture.hpp"
#include "temp_dir.hpp"

namespace gf = quorvane::graphics_fallback;
using gf::GraphicsBackend;
using namespace std::chrono_literals;

namespace {

// A session as the choice leaves it, with its marker held.
gf::GraphicsSession held_session(const std::filesystem::path& directory, GraphicsBackend running,
                                 bool remember = true) {
    // Loading first gives the session its directory and an empty state under key "k", which the
    // marker and later saves then build on. The held marker travels with the returned session, so
    // the lock lasts as long as the session that owns it.
    gf::GraphicsSession session;
    session.files = gf::load_graphics_state(directory, "k").files;
    session.running_backend = running;
    session.remember = remember;
    gf::write_start_marker(session.files, {"k", running, 1}, false);
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot stand in
    // a function that returns a session.
    EXPECT_TRUE(session.files.marker);
    return session;
}

ino_t inode_of(const std::filesystem::path& path) {
    // Tests compare inode numbers to learn whether a file was replaced: a save goes through a
    // rename, which puts a new inode at the path, so an equal number means that nothing was
    // written.
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_ino;
}

bool marker_exists(const TempDir& dir) {
    return std::filesystem::exists(dir / "graphics-start.toml");
}

}  // namespace

// Death tests run first, in children of a process that has published no session yet.
TEST(FailureHookDeathTest, AFailureRemovesTheHeldMarker) {
    // The directory belongs to the parent process, outside the EXPECT_EXIT statement, so its
    // content can still be checked after the child has ended.
    TempDir dir;
    // Publishing and setting the hook both happen in the child. The parent stays without a
    // session, which PublishedSession relies on when it expects the first lock to find nothing.
    EXPECT_EXIT(
        {
            ::setenv("XDG_STATE_HOME", dir.path().c_str(), 1);
            auto logging = quorvane::init_logging();
            gf::publish_graphics_session(held_session(dir.path(), GraphicsBackend::Gl));
            quorvane::set_start_marker_cleanup(gf::try_remove_start_marker_after_failure);
            quorvane::panic("a broken invariant");
        },
        testing::ExitedWithCode(quorvane::failure_exit_status), "a broken invariant");
    // A process that merely ends leaves its marker file behind, so a missing file shows that the
    // hook ran and got the lock.
    EXPECT_FALSE(marker_exists(dir));
}

TEST(FailureHookDeathTest, AFailureWhileTheFailingThreadHoldsTheLockLeavesTheMarker) {
    TempDir dir;
    EXPECT_EXIT(
        {
            ::setenv("XDG_STATE_HOME", dir.path().c_str(), 1);
            auto logging = quorvane::init_logging();
            gf::publish_graphics_session(held_session(dir.path(), GraphicsBackend::Gl));
            quorvane::set_start_marker_cleanup(gf::try_remove_start_marker_after_failure);
            auto session = gf::lock_graphics_session();
            quorvane::panic("inside the session");  // the hook must not wait for itself
        },
        testing::ExitedWithCode(quorvane::failure_exit_status), "inside the session");
    // The try-lock fails because the panicking thread already has the session. The marker stays on
    // disk, where a later start can read it as stale.
    EXPECT_TRUE(marker_exists(dir));
}

TEST(FailureHookDeathTest, APoisonedLockIsSkippedByTheHookOnly) {
    TempDir dir;
    EXPECT_EXIT(
        {
            ::setenv("XDG_STATE_HOME", dir.path().c_str(), 1);
            auto logging = quorvane::init_logging();
            gf::publish_graphics_session(held_session(dir.path(), GraphicsBackend::Gl));
            quorvane::set_start_marker_cleanup(gf::try_remove_start_marker_after_failure);
            // A failure on another thread while it holds the lock: released while unwinding.
            std::thread([] {
                // Off the main thread, panic throws BackgroundFailure instead of ending the
                // process. Unwinding destroys the lock guard, which poisons the lock. The catch is
                // needed because an exception that leaves a thread's function calls
                // std::terminate. The join makes sure all this is over before the poison check.
                try {
                    auto session = gf::lock_graphics_session();
                    quorvane::panic("in the background");
                } catch (const quorvane::BackgroundFailure&) {
                }
            }).join();
            if (!gf::graphics_session_poisoned()) {
                // Exit codes 7 and 8 differ from the expected status, so a failed death test tells
                // which of the two checks in the child went wrong.
                std::_Exit(7);
            }
            // Every other user takes a poisoned lock all the same.
            if (!gf::lock_graphics_session()) {
                // The guard is a temporary that is gone once the condition is evaluated. The lock
                // is therefore free at the next panic, and it is the poison, not a holder, that
                // makes the hook skip the marker.
                std::_Exit(8);
            }
            quorvane::panic("on the main thread");
        },
        testing::ExitedWithCode(quorvane::failure_exit_status), "on the main thread");
    EXPECT_TRUE(marker_exists(dir));
}

TEST(FirstFrameHandOff, RecordsTheRunningBackendOnceAndOnlyConsecutiveCrashesCount) {
    TempDir dir;
    gf::GraphicsSession session = held_session(dir.path(), GraphicsBackend::Gl);
    // The running back end stands on both sides of another one. The hand-off drops both Gl
    // entries, not just the last, and keeps Default: {Gl, Default, Gl} becomes {Default}.
    session.files.current.start_crashes = {GraphicsBackend::Gl, GraphicsBackend::Default,
                                           GraphicsBackend::Gl};
    EXPECT_TRUE(gf::hand_off_first_frame(session));
    EXPECT_TRUE(session.first_frame_seen);
    EXPECT_EQ(session.files.current.start_crashes, std::vector{GraphicsBackend::Default});
    EXPECT_EQ(session.files.current.working, GraphicsBackend::Gl);
    // Reading the directory again proves that the hand-off saved the state and did not just change
    // it in memory.
    EXPECT_EQ(gf::load_graphics_state(dir.path(), "k").files.current, session.files.current);
    // Software serves as a tripwire: a second hand-off that recorded anything would put Gl back
    // here.
    session.files.current.working = GraphicsBackend::Software;
    EXPECT_FALSE(gf::hand_off_first_frame(session));  // once per process
    EXPECT_EQ(session.files.current.working, GraphicsBackend::Software);
    EXPECT_TRUE(marker_exists(dir));  // the marker goes two seconds later
}

TEST(FirstFrameHandOff, NotRememberedOrFailedBackendsAreNotRecordedAsWorking) {
    TempDir dir;
    // With remember off, the hand-off still clears the crash entries of the running back end but
    // leaves working empty.
    gf::GraphicsSession forgetful = held_session(dir.path(), GraphicsBackend::Default, false);
    forgetful.files.current.start_crashes = {GraphicsBackend::Default};
    EXPECT_TRUE(gf::hand_off_first_frame(forgetful));
    EXPECT_TRUE(forgetful.files.current.start_crashes.empty());
    EXPECT_EQ(forgetful.files.current.working, std::nullopt);

    TempDir other;
    gf::GraphicsSession failed = held_session(other.path(), GraphicsBackend::Software);
    // The failure names the very back end that is running. Its first frame is still handed off,
    // yet a back end on the failure list does not become the working one.
    gf::record_failure(failed.files.current, GraphicsBackend::Software, "probe: x");
    EXPECT_TRUE(gf::hand_off_first_frame(failed));
    EXPECT_EQ(failed.files.current.working, std::nullopt);
}

TEST(BackendReport, SoftwareAfterAFailureShowsTheNoticeOncePerKey) {
    TempDir dir;
    gf::GraphicsSession session = held_session(dir.path(), GraphicsBackend::Software);
    LogCapture capture;
    // Without any failure the fallback never failed here: no notice.
    EXPECT_FALSE(gf::record_backend_report(session, "software", "SDL software renderer"));
    EXPECT_EQ(session.files.current.adapter, "SDL software renderer");
    // The failure is what makes software drawing worth a notice. The loop then shows that GPU back
    // ends give none, whatever the letter case of their name.
    gf::record_failure(session.files.current, GraphicsBackend::Gl, "probe: x");
    for (const char* gpu : {"Vulkan", "DX12", "gl"}) {
        EXPECT_FALSE(gf::record_backend_report(session, gpu, "GPU")) << gpu;
    }
    // The back end calls itself OpenGL, but the adapter is a software renderer, and that is enough
    // to count as drawing in software.
    EXPECT_TRUE(gf::record_backend_report(session, "OpenGL", "SDL software renderer"));
    EXPECT_TRUE(session.files.current.notice_shown);
    const ino_t saved = inode_of(dir / "graphics.toml");
    EXPECT_FALSE(gf::record_backend_report(session, "", "SDL software renderer"));
    EXPECT_EQ(inode_of(dir / "graphics.toml"), saved);  // nothing changed, nothing written
    // The capture spans all six reports above, so a count of one covers the calls before and after
    // the notice too. The event carries the reported name, "OpenGL", and not the session's running
    // back end, Software.
    int notices = 0;
    for (const auto& event : capture.events()) {
        if (event.message ==
            "Graphics: drawing in software after a failure, showing the software rendering "
            "notice") {
            ++notices;
            EXPECT_EQ(event.field("backend"), "OpenGL");
        }
    }
    EXPECT_EQ(notices, 1);
    EXPECT_TRUE(gf::load_graphics_state(dir.path(), "k").files.current.notice_shown);
}

TEST(EndOfLoop, AStartFailureBeforeTheFirstFrameIsRecordedAndRetriedOnce) {
    TempDir dir;
    gf::GraphicsSession session = held_session(dir.path(), GraphicsBackend::Gl);
    // Set beforehand so that the test can see the start failure clear it.
    session.files.current.working = GraphicsBackend::Gl;
    const std::vector<std::string> arguments{"quorvane"};
    // True asks the caller to start again. It needs a start failure, no frame seen yet and no
    // retry flag among the arguments; the two cases below each break one of these.
    EXPECT_TRUE(gf::end_graphics_session(
        session, "the application graphics context could not be created", arguments));
    EXPECT_FALSE(marker_exists(dir));
    const gf::State state = gf::load_graphics_state(dir.path(), "k").files.current;
    // The stored text is the caller's message with "start: " in front, which sets it apart from
    // the "probe: " failures.
    EXPECT_EQ(state.failures,
              (std::vector<gf::Failure>{
                  {GraphicsBackend::Gl,
                   "start: the application graphics context could not be created"}}));
    EXPECT_EQ(state.working, std::nullopt);

    TempDir retried_dir;
    gf::GraphicsSession retried = held_session(retried_dir.path(), GraphicsBackend::Software);
    // The flag marks a process that is itself the retry. The failure is still recorded, but the
    // answer is false, so restarts cannot go round in a loop.
    EXPECT_FALSE(
        gf::end_graphics_session(retried, "the application window could not be created",
                                 std::vector<std::string>{"quorvane", "--graphics-retried"}));
    EXPECT_EQ(retried.files.current.failures.size(), 1u);

    TempDir drew_dir;
    gf::GraphicsSession drew = held_session(drew_dir.path(), GraphicsBackend::Gl);
    // Once a frame was drawn, the same message no longer counts against the back end: no failure
    // is stored and no retry is asked for, though the marker is still removed.
    drew.first_frame_seen = true;
    EXPECT_FALSE(
        gf::end_graphics_session(drew, "the application window could not be created", arguments));
    EXPECT_TRUE(drew.files.current.failures.empty());
    EXPECT_FALSE(std::filesystem::exists(drew_dir / "graphics-start.toml"));
}

TEST(PublishedSession, MarkerThreadRemovesTheMarkerAndTheSessionIsPublishedOnce) {
    TempDir dir;
    // The published session belongs to the whole process and cannot be replaced, so these checks
    // must come before the first publish.
    EXPECT_FALSE(gf::lock_graphics_session());
    EXPECT_FALSE(gf::record_backend_report("software", "x"));  // no session: nothing
    ASSERT_TRUE(gf::publish_graphics_session(held_session(dir.path(), GraphicsBackend::Gl)));
    TempDir other;
    // The refused session runs Default in another directory. The Gl check further down shows that
    // the first session is still the published one.
    EXPECT_FALSE(
        gf::publish_graphics_session(held_session(other.path(), GraphicsBackend::Default)));
    // The checks right after this need the first-frame hand-off to be done when the call returns;
    // only the marker's removal is left for later.
    gf::spawn_graphics_marker_thread();
    {
        // The inner scope gives the lock back before the wait, so this test does not sit on the
        // session while the marker thread works.
        auto session = gf::lock_graphics_session();
        ASSERT_TRUE(session);
        EXPECT_TRUE((*session)->first_frame_seen);
        EXPECT_EQ((*session)->files.current.working, GraphicsBackend::Gl);
    }
    EXPECT_TRUE(marker_exists(dir));  // held for about two seconds more
    // Thirty seconds is a generous limit for a removal due after about two, so a slow machine does
    // not fail the test. The loop ends as soon as the file is gone.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (marker_exists(dir) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_FALSE(marker_exists(dir));
    // The end of the loop then finds no marker and, after a frame, records nothing.
    EXPECT_FALSE(gf::end_graphics_session("the application window could not be created",
                                          std::vector<std::string>{"quorvane"}));
}
