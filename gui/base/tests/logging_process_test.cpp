// Logging as the process installs it: once per process, so every case that needs a fresh process
// runs as a death test in a re-executed copy of this program.
#include <algorithm>
#include <csignal>
#include <cstddef>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <SDL.h>
#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/system_error.hpp>
#include <fmt/format.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

#include <dsp_device/log.hpp>
#include <dsp_device/session/session.hpp>
#include <dsp_protocol/profile/profile.hpp>
#include <gui_widget/managed_spin_box/model.hpp>
#include <gui_widget/toast.hpp>
#include <quorvane/base/async.hpp>
#include <quorvane/base/failure.hpp>
#include <quorvane/base/logger.hpp>
#include <quorvane/build_settings.hpp>
#include <quorvane/config/config.hpp>
#include <ui/message.hpp>

#include "base/src/logging/logger_internal.hpp"
#include "temp_dir.hpp"

namespace {

using testing::ExitedWithCode;

// LoggingEnvironment::SetUp sets the variable before the first case runs, and a re-executed copy
// inherits it. The pointer goes into the path unchecked, so nothing may ask for the folder during
// static initialisation.
std::filesystem::path state_dir() {
    return std::getenv("XDG_STATE_HOME");
}

std::filesystem::path log_folder() {
    return state_dir() / "Quorvane/logs";
}

// Every day's file in order: a test that runs across midnight writes to two.
std::string logged_text() {
    std::vector<std::filesystem::path> files;
    // A directory iterator promises no order, so the paths are sorted before the texts are joined.
    // Some cases compare positions in the joined text and need the files in sequence.
    for (const auto& entry : std::filesystem::directory_iterator(log_folder())) {
        files.push_back(entry.path());
    }
    std::ranges::sort(files);
    std::string text;
    for (const auto& file : files) {
        text += read_text(file);
    }
    return text;
}

// A wait for the background failure, as the application's subscription makes it.
void spawn_failure_wait(asio::io_context& context, bool& signalled) {
    // The flag is captured by reference, so it must outlive the run of the context. With
    // asio::detached an exception that ends the coroutine is discarded and the flag stays false;
    // the callers then exit with 0 and their death test fails.
    asio::co_spawn(
        context,
        [&signalled]() -> asio::awaitable<void> {
            co_await quorvane::wait_for_background_failure();
            signalled = true;
        },
        asio::detached);
}

// Guards captured_terminal, because log lines can come from threads other than the one that reads
// the text. terminal_text returns a copy made under the lock, so the caller's string doesn't
// change later.
std::mutex captured_mutex;
std::string captured_terminal;

std::string terminal_text() {
    std::lock_guard lock(captured_mutex);
    return captured_terminal;
}

// One state folder per run of the whole program, shared with the re-executed death-test copies.
class LoggingEnvironment : public testing::Environment {
  public:
    // The first process makes the folder and sets a marker variable. A death-test copy runs SetUp
    // again with the inherited environment, finds the marker and logs into the same folder, which
    // is how the parent can read what its child wrote.
    void SetUp() override {
        if (std::getenv("QUORVANE_TEST_OWNS_STATE") == nullptr) {
            std::string pattern =
                (std::filesystem::temp_directory_path() / "quorvane-logging-XXXXXX").string();
            ::setenv("XDG_STATE_HOME", ::mkdtemp(pattern.data()), 1);
            ::setenv("QUORVANE_TEST_OWNS_STATE", "1", 1);
            // Stays false in a re-executed copy, so a copy that reached TearDown would leave the
            // folder its parent still reads.
            owner_ = true;
        }
        ::unsetenv("QUORVANE_LOG");
        ::setenv("NO_COLOR", "1", 1);
        // The writer goes in before init_logging, so that lines of the start itself are captured.
        // The first case depends on this when it checks that the starting line did not reach the
        // terminal.
        quorvane::log::detail::set_terminal_writer([](std::string_view line) {
            std::lock_guard lock(captured_mutex);
            captured_terminal += line;
        });
        guard_.emplace(quorvane::init_logging());
    }
    void TearDown() override {
        guard_.reset();
        if (owner_) {
            std::filesystem::remove_all(state_dir());
        }
    }

  private:
    std::optional<quorvane::LoggingGuard> guard_;
    bool owner_ = false;
};

// Registered while the program's globals are initialised, before main calls RUN_ALL_TESTS.
// GoogleTest takes ownership of the object, so it is not deleted here.
const auto* const environment = testing::AddGlobalTestEnvironment(new LoggingEnvironment);

TEST(InitLogging, TheFirstEventReachesTheFileButNotTheTerminal) {
    // Lines logged by this process are read after a sync, since they may still be queued. Lines of
    // a death-test copy need no such call in the parent, because the copy has ended by then.
    quorvane::log::detail::sync_file_output();
    const std::string log = logged_text();
    EXPECT_NE(log.find(" INFO main quorvane::logger: gui/base/src/logging/logger.cpp:"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Quorvane starting; log timestamps are UTC version=\""), std::string::npos);
    EXPECT_NE(log.find("os=\"linux\" arch=\"x86_64\" log_dir=\"" + log_folder().string() + "\"\n"),
              std::string::npos);
    EXPECT_EQ(terminal_text().find("Quorvane starting"), std::string::npos);
}

// By default the file takes INFO and the terminal starts at WARN. Setting "debug" opens both
// outputs for quorvane::config, while other::component stays shut at that level.
TEST(InitLogging, ALevelChangedAtRunTimeTakesEffectAtOnce) {
    namespace log = quorvane::log;
    log::debug("quorvane::config", "debug before the change");
    EXPECT_FALSE(log::enabled(log::Level::Debug, "dsp_device::session"));
    quorvane::set_log_level("debug");
    EXPECT_TRUE(log::enabled(log::Level::Debug, "dsp_device::session"));
    log::debug("quorvane::config", "debug after the change");
    log::debug("other::component", "debug of another target");
    // SetUp has unset QUORVANE_LOG, so the reset leads back to the defaults, and the debug line
    // that follows must be missing although its target was let through a moment before.
    quorvane::set_log_level(std::nullopt);  // back to the environment's word
    log::debug("quorvane::config", "debug after the reset");
    log::warn("quorvane::config", "a warning reaches the terminal");
    log::info("quorvane::config", "info stays out of the terminal");

    quorvane::log::detail::sync_file_output();
    const std::string log_text = logged_text();
    EXPECT_EQ(log_text.find("debug before the change"), std::string::npos);
    EXPECT_NE(log_text.find("debug after the change"), std::string::npos);
    EXPECT_EQ(log_text.find("debug of another target"), std::string::npos);
    EXPECT_EQ(log_text.find("debug after the reset"), std::string::npos);
    EXPECT_NE(log_text.find("info stays out of the terminal"), std::string::npos);
    const std::string terminal = terminal_text();
    // A terminal line has the target straight after the level; the thread name that the file
    // writes between them, such as main, is left out.
    EXPECT_NE(terminal.find(" WARN quorvane::config: a warning reaches the terminal\n"),
              std::string::npos);
    EXPECT_EQ(terminal.find("info stays out"), std::string::npos);
    EXPECT_NE(terminal.find("debug after the change"), std::string::npos);
}

TEST(InitLogging, TheDeviceLibrarysEventsAreRoutedThroughTheSameFilters) {
    // The device library logs through its own emit function, yet the line arrives in the same
    // shape as the program's own, with the field appended as serial="..." behind the message.
    dsp_device::log::emit(dsp_device::log::Level::Info, "dsp_device::session::device_task",
                          "Unit admitted", {{"serial", "ABCD-EF01-2345-6789"}});
    dsp_device::log::emit(dsp_device::log::Level::Debug, "dsp_device::session::device_task",
                          "a debug event stays out");
    quorvane::log::detail::sync_file_output();
    const std::string log = logged_text();
    EXPECT_NE(log.find(" INFO main dsp_device::session::device_task: Unit admitted "
                       "serial=\"ABCD-EF01-2345-6789\"\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("a debug event stays out"), std::string::npos);
}

// SDL's and GLib's messages pass the same filters under their own targets; the quiet platform
// components keep only their errors.
TEST(InitLogging, PlatformLogsReachTheFileUnderTheirTargets) {
    // The origin decides the target: an SDL category becomes sdl::application or sdl::video, the
    // GLib-GIO domain becomes gio, and libportal becomes glib::libportal. A warning passes for the
    // application category and libportal but not for video or GIO.
    SDL_LogWarn(SDL_LOG_CATEGORY_APPLICATION, "an SDL warning from the test");
    SDL_LogError(SDL_LOG_CATEGORY_VIDEO, "an SDL video error from the test");
    SDL_LogWarn(SDL_LOG_CATEGORY_VIDEO, "an SDL video warning stays out");
    g_log("GLib-GIO", G_LOG_LEVEL_CRITICAL, "a GIO critical from the test");
    g_log("GLib-GIO", G_LOG_LEVEL_WARNING, "a GIO warning stays out");
    g_log("libportal", G_LOG_LEVEL_WARNING, "a portal warning from the test");
    g_log("libportal", G_LOG_LEVEL_INFO, "a portal info stays out");
    quorvane::log::detail::sync_file_output();
    const std::string log = logged_text();
    // The level is padded on the left to five characters, so WARN has a space of its own in front.
    // GLib's critical level is written as ERROR.
    for (const char* line : {" WARN main sdl::application: an SDL warning from the test",
                             "ERROR main sdl::video: an SDL video error from the test",
                             "ERROR main gio: a GIO critical from the test",
                             " WARN main glib::libportal: a portal warning from the test"}) {
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    }
    for (const char* text :
         {"an SDL video warning stays out", "a GIO warning stays out", "a portal info stays out"}) {
        EXPECT_EQ(log.find(text), std::string::npos) << text;
    }
}

// A GLib line repeated in a row is logged once, then once with how many followed: when another
// line comes, and when logging ends. The same text at another level or domain is no repeat.
TEST(InitLogging, RepeatedGlibLinesAreLoggedOnceWithTheirCount) {
    // Of these 30 equal lines the first is logged and the other 29 are held back as a count, which
    // comes out as more_times=29 when the next, different line arrives.
    for (int i = 0; i < 30; ++i) {
        g_log("dconf", G_LOG_LEVEL_WARNING, "failed to commit changes to dconf (test)");
    }
    // Same text and domain but another level, so this line releases the count and is then logged
    // in full itself.
    g_log("dconf", G_LOG_LEVEL_CRITICAL, "failed to commit changes to dconf (test)");
    g_log("libportal", G_LOG_LEVEL_WARNING, "failed to commit changes to dconf (test)");
    g_log("libportal", G_LOG_LEVEL_WARNING, "failed to commit changes to dconf (test)");
    // The second libportal line is still held back here, and this call writes it as more_times=1.
    quorvane::log::detail::log_glib_repeats();
    quorvane::log::detail::log_glib_repeats();  // nothing more held back
    quorvane::log::detail::sync_file_output();
    std::vector<std::string> lines;
    const std::string log = logged_text();
    // The slice starts one past the first space behind the timestamp's Z, which keeps the padding
    // in " WARN", and stops before the newline. The whole list is compared, so another case that
    // logged "(test)" would break this one.
    for (std::size_t at = log.find("(test)"); at != std::string::npos;
         at = log.find("(test)", at + 1)) {
        const auto start = log.rfind('\n', at) + 1;
        const auto level_at = log.find(' ', log.find('Z', start)) + 1;
        lines.push_back(log.substr(level_at, log.find('\n', at) - level_at));
    }
    const std::vector<std::string> expected = {
        " WARN main glib::dconf: failed to commit changes to dconf (test)",
        " WARN main glib::dconf: failed to commit changes to dconf (test) more_times=29",
        "ERROR main glib::dconf: failed to commit changes to dconf (test)",
        " WARN main glib::libportal: failed to commit changes to dconf (test)",
        " WARN main glib::libportal: failed to commit changes to dconf (test) more_times=1",
    };
    EXPECT_EQ(lines, expected) << log;
}

// A 10 MB word where the configuration's level belongs is echoed into the warning: the line stays
// bounded on both outputs and names the value's length.
TEST(InitLogging, AHugeConfigurationValueWritesABoundedLine) {
    const std::string word(10'000'000, 'v');
    (void)quorvane::config::load_config("version = 5\n[app]\nlog_level = \"" + word + "\"\n");
    quorvane::log::detail::sync_file_output();
    for (const std::string& text : {logged_text(), terminal_text()}) {
        const auto at = text.find("unknown variant `vvv");
        ASSERT_NE(at, std::string::npos);
        const auto start = text.rfind('\n', at) + 1;
        const std::string_view line =
            std::string_view(text).substr(start, text.find('\n', at) - start);
        EXPECT_LT(line.size(), 4096 + 200);
        // Just the leading digits of the length are matched, so 10000000 passes and so does a
        // count a little above it.
        EXPECT_NE(line.find("vvvv… (10000"), std::string::npos) << line.substr(line.size() - 80);
        EXPECT_TRUE(line.ends_with(" bytes)\"")) << line.substr(line.size() - 60);
    }
}

TEST(InitLogging, ASecondInstallationStopsTheProcess) {
    // SetUp has already installed logging in the copy that runs this statement, so a single call
    // here is the second one.
    EXPECT_DEATH((void)quorvane::init_logging(), "logging is installed once per process");
}

// On the main thread panic ends the process itself. The info line before it may still be queued at
// that moment, and finding it in the file shows that the failure path writes the queue out before
// exiting.
TEST(Failure, OnTheMainThreadLogsFlushesAndExitsWith101) {
    EXPECT_EXIT(
        {
            quorvane::log::info("quorvane::quorvane", "queued before the failure");
            quorvane::panic("ProfileId::iter yields exactly four slots");
        },
        ExitedWithCode(101),
        "thread 'main' panicked at .*ProfileId::iter yields exactly four slots");
    const std::string log = logged_text();
    EXPECT_NE(log.find("queued before the failure"), std::string::npos);
    EXPECT_NE(log.find("ERROR main quorvane::logger: gui/base/src/logging/failure.cpp:"),
              std::string::npos);
    EXPECT_NE(log.find("Panicked: ProfileId::iter yields exactly four slots thread=\"main\" "
                       "location=\"gui/base/tests/logging_process_test.cpp:"),
              std::string::npos)
        << log;
}

// On a background thread panic throws BackgroundFailure instead of ending the process. The first
// failure is the one raised again on the main thread; the second is logged but not raised, so the
// expected text names "bad index".
TEST(Failure, OnABackgroundThreadIsRecordedSignalledAndReraised) {
    EXPECT_EXIT(
        {
            std::thread([] {
                // Caught here because an exception that leaves a thread's function calls
                // std::terminate. The failure has been recorded by then, so the main thread still
                // learns of it.
                try {
                    quorvane::panic("bad index");
                } catch (const quorvane::BackgroundFailure&) {
                }
            }).join();
            std::thread([] {
                quorvane::set_current_thread_name("device-task");
                try {
                    quorvane::panic("second failure");
                } catch (const quorvane::BackgroundFailure&) {
                }
            }).join();
            // The application's subscription completes and its loop ends.
            asio::io_context context;
            bool signalled = false;
            spawn_failure_wait(context, signalled);
            context.run();
            if (signalled) {
                quorvane::reraise_background_failure();
            }
            std::_Exit(0);
        },
        ExitedWithCode(101),
        "bad index \\(on thread <unnamed>, at .*logging_process_test.cpp:[0-9]+:[0-9]+\\)");
    const std::string log = logged_text();
    EXPECT_NE(log.find("Panicked: bad index thread=\"<unnamed>\""), std::string::npos);
    EXPECT_NE(log.find("device-task quorvane::logger"), std::string::npos);
    EXPECT_NE(log.find("Panicked: second failure thread=\"device-task\""), std::string::npos);
    EXPECT_NE(log.find("Re-raising a background panic on the main thread"), std::string::npos);
    // The log folder is shared by the cases, so this absence depends on their order: the
    // stuck-shutdown case, which does write this line, has to run after this one.
    EXPECT_EQ(log.find("Shutdown after a panic didn't complete in time"), std::string::npos);
}

// The application's subscription waits for a failure without polling; dropping it cancels the
// wait, which must end at once and leave the failure to the wait that follows.
TEST(Failure, ACancelledWaitEndsAtOnceAndTheNextWaitIsSignalled) {
    EXPECT_EXIT(
        {
            asio::io_context context;
            asio::cancellation_signal cancel;
            bool aborted = false;
            bool signalled = false;
            asio::co_spawn(
                context,
                [&]() -> asio::awaitable<void> {
                    try {
                        co_await quorvane::wait_for_background_failure();
                    } catch (const asio::system_error& error) {
                        aborted = error.code() == asio::error::operation_aborted;
                    }
                },
                asio::bind_cancellation_slot(cancel.slot(), asio::detached));
            context.poll();  // to the wait
            cancel.emit(asio::cancellation_type::terminal);
            context.restart();
            context.run_for(std::chrono::seconds(10));  // a wait left running fails, not hangs
            // Started before the failure, from another thread, this wait is the one it completes.
            spawn_failure_wait(context, signalled);
            context.restart();
            context.poll();
            std::thread([] {
                // The failure comes while the second wait is already suspended, so this checks
                // that a sleeping wait is woken, not that a wait finds a failure recorded earlier.
                try {
                    quorvane::panic("late failure");
                } catch (const quorvane::BackgroundFailure&) {
                }
            }).join();
            context.restart();
            context.run();
            if (aborted && signalled) {
                // Both flags are needed: aborted shows that the cancellation ended the first wait,
                // signalled that the second one received the failure. Otherwise the statement
                // exits with 0 and the test fails.
                quorvane::reraise_background_failure();
            }
            std::_Exit(0);
        },
        ExitedWithCode(101), "late failure \\(on thread <unnamed>");
}

// The exception leaves the thread's function, so std::terminate runs and the failure is logged
// from there, without a location because a std::exception carries none. The main thread keeps
// sleeping; an exit with 101 instead of 0 shows that the process was ended before its 20 seconds
// were over.
TEST(Failure, AStuckShutdownIsEndedByTheWatchdogAfterFiveSeconds) {
    EXPECT_EXIT(
        {
            std::thread([] { throw std::runtime_error("worker gave up"); }).detach();
            std::this_thread::sleep_for(std::chrono::seconds(20));
            std::_Exit(0);
        },
        ExitedWithCode(101), "worker gave up");
    const std::string log = logged_text();
    EXPECT_NE(
        log.find("Panicked: worker gave up thread=\"<unnamed>\" location=\"an unknown location\""),
        std::string::npos);
    EXPECT_NE(log.find("ERROR panic-watchdog quorvane::logger: gui/base/src/logging/failure.cpp:"),
              std::string::npos);
    EXPECT_NE(log.find("Shutdown after a panic didn't complete in time; exiting"),
              std::string::npos);
}

// Each library's broken-invariant stop goes through the failure logging once logging is set up.
struct StopSource {
    const char* name;
    // Must not come back: after a return the death statement would finish without the exit status
    // 101 that the test expects.
    void (*stop)();
    // Used twice, as a regular expression on the copy's error output and as plain text behind
    // "Panicked: " in the log, so a message with brackets or similar characters would not fit
    // both.
    const char* message;
    const char* place;  // the source file the location names
};

void panic_directly() {
    quorvane::panic("a failure raised directly");
}

// One output is taken away from a complete profile, so its count no longer matches its model and
// asking for the model hits the invariant.
void break_a_profile_invariant() {
    auto profile = dsp_protocol::profile::blank_profile(dsp_protocol::DeviceModel::Pellow);
    profile.outputs.pop_back();
    (void)dsp_protocol::profile::profile_model(profile);
}

void break_a_toolkit_invariant() {
    (void)ui::Message::make(std::string("published as text")).take<int>();
}

void clamp_into_an_empty_range() {
    (void)gui_widget::managed_spin_box::clamp_checked(0, 5, 1);
}

// The system's random source refuses (a seccomp filter answers getrandom with EPERM), so no
// toast can get its identifier.
void refuse_the_random_source() {
    // The filter loads the system call number. For getrandom the jump offset 0 falls through to
    // the EPERM answer; for other calls the offset 1 skips that line and reaches ALLOW.
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_getrandom, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    // An ordinary process may install a filter only after giving up new privileges, hence the
    // first call. A filter cannot be taken off again, so this has to run in a death-test copy.
    // Status 90 tells a failed set-up apart from the expected 101.
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
        std::_Exit(90);
    }
    (void)gui_widget::ToastId::random();
}

// A device-library stop on a background thread: recorded there, re-raised by the main thread once
// the application's loop has ended.
void break_a_device_invariant_in_the_background() {
    std::thread([] {
        quorvane::set_current_thread_name("session-start");
        asio::io_context context;
        dsp_device::session::SessionConfig config;
        config.event_capacity = 0;
        try {
            (void)dsp_device::session::start_session(context.get_executor(), config, nullptr);
        } catch (const quorvane::BackgroundFailure&) {
        }
    }).join();
    asio::io_context context;
    asio::co_spawn(
        context,
        []() -> asio::awaitable<void> { co_await quorvane::wait_for_background_failure(); },
        asio::detached);
    // The failure was recorded before this wait began, so the wait completes and run returns. The
    // exit with 0 further down makes the test fail if the re-raise should ever return.
    context.run();
    quorvane::reraise_background_failure();
    std::_Exit(0);
}

TEST(Failure, EveryLibrarysStopLogsFlushesAndExitsWith101) {
    const std::vector<StopSource> sources{
        {"panic", panic_directly, "a failure raised directly",
         "gui/base/tests/logging_process_test.cpp"},
        {"dsp_protocol", break_a_profile_invariant,
         "a Profile always has a model's worth of outputs", "dsp_protocol/src/profile/profile.cpp"},
        {"ui", break_a_toolkit_invariant, "a message is taken as the type it was published with",
         "ui/include/ui/message.hpp"},
        {"spin box clamp", clamp_into_an_empty_range, "assertion failed: min <= max",
         "gui_widget/src/managed_spin_box/model.cpp"},
        {"dsp_device, background thread", break_a_device_invariant_in_the_background,
         "mpsc bounded channel requires buffer > 0", "dsp_device/src/session/session.cpp"},
        {"gui_widget random source", refuse_the_random_source,
         "could not retrieve random bytes for uuid: Operation not permitted",
         "gui_widget/src/toast_id.cpp"},
    };
    for (const auto& source : sources) {
        SCOPED_TRACE(source.name);
        // The name makes this line unique among the rows, which share one log; otherwise the
        // search could find the line of an earlier row.
        const std::string before = fmt::format("logged right before the stop of {}", source.name);
        EXPECT_EXIT(
            {
                quorvane::log::info("quorvane::quorvane", before);
                source.stop();
            },
            ExitedWithCode(101), source.message);
        const std::string log = logged_text();
        const auto logged_before = log.find(before);
        const auto panicked = log.find(fmt::format("Panicked: {}", source.message));
        EXPECT_NE(logged_before, std::string::npos) << log;
        EXPECT_NE(panicked, std::string::npos) << log;
        EXPECT_LT(logged_before, panicked);
        // The search starts at this row's failure line, so a location that an earlier row logged
        // can't satisfy it.
        EXPECT_NE(log.find(fmt::format("location=\"{}:", source.place), panicked),
                  std::string::npos)
            << "the failure names where it broke";
    }
}

void remove_marker_for_test() {
    std::filesystem::remove(state_dir() / "graphics-start.toml");
}

TEST(Failure, RemovesTheGraphicsStartMarker) {
    // The copy runs the case from its start, so it writes the marker too before it fails. The
    // check after the statement is made by the parent, in the state folder both share.
    write_text(state_dir() / "graphics-start.toml", "marker");
    EXPECT_EXIT(
        {
            quorvane::set_start_marker_cleanup(remove_marker_for_test);
            quorvane::panic("failure while a start marker is held");
        },
        ExitedWithCode(101), "failure while a start marker is held");
    EXPECT_FALSE(std::filesystem::exists(state_dir() / "graphics-start.toml"));
}

TEST(Failure, ANonTextPayloadIsNamedAsSuch) {
    // The exception is an int, so there is no what() to log. It can't leave the noexcept lambda,
    // so std::terminate runs and the failure handling supplies the placeholder text.
    EXPECT_EXIT([]() noexcept { std::rethrow_exception(std::make_exception_ptr(42)); }(),
                ExitedWithCode(101), "<non-string panic payload>");
}

TEST(Failure, ShutdownTwiceReturnsAtOnce) {
    // Status 7 comes from the statement itself, so seeing it shows that both calls returned.
    EXPECT_EXIT(
        {
            quorvane::logger_shutdown();
            quorvane::logger_shutdown();
            std::_Exit(7);
        },
        ExitedWithCode(7), "");
}

}  // namespace

// The crash-line test raises SIGSEGV, SIGBUS and SIGFPE for the logger's handler to see; in a
// sanitizer build AddressSanitizer's own handlers would take them first. Read by the sanitizer
// before ASAN_OPTIONS, which still overrides it; unused elsewhere.
extern "C" const char* __asan_default_options();   // NOLINT(bugprone-reserved-identifier)
extern "C" const char* __asan_default_options() {  // NOLINT(bugprone-reserved-identifier)
    return "handle_segv=0:handle_sigbus=0:handle_sigfpe=0";
}

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    // Set after InitGoogleTest, so it wins over a style given on the command line. In this style a
    // copy starts the program afresh and runs the case from its first line up to the one death
    // statement, where a plain fork would carry over just the calling thread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    return RUN_ALL_TESTS();
}

// A fatal signal leaves one line (the signal, the build's version) in the log file, from the
// thread it hit, and then ends the process by that same signal.
TEST(CrashLine, EachFatalSignalLeavesOneLineAndStillEndsTheProcess) {
    struct Fatal {
        int signal;
        const char* name;
        const char* thread;  // none: the main thread
    };
    // SIGABRT comes from std::abort and the others from std::raise. The SIGBUS row runs on a named
    // thread, to check that the line carries that name and not main.
    const Fatal fatal[] = {{SIGSEGV, "SIGSEGV", nullptr},
                           {SIGBUS, "SIGBUS", "device-task"},
                           {SIGILL, "SIGILL", nullptr},
                           {SIGFPE, "SIGFPE", nullptr},
                           {SIGABRT, "SIGABRT", nullptr}};
    for (const Fatal& f : fatal) {
        SCOPED_TRACE(f.name);
        // The crash line's time must lie between this one and the one taken after the copy has
        // ended. They are compared as strings, which works as long as the format has a fixed width
        // and puts the largest unit first.
        const std::string before =
            quorvane::log::detail::format_timestamp(std::chrono::system_clock::now());
        EXPECT_EXIT(
            {
                if (f.thread != nullptr) {
                    std::thread([&] {
                        quorvane::set_current_thread_name(f.thread);
                        std::raise(f.signal);
                    }).join();
                } else if (f.signal == SIGABRT) {
                    std::abort();
                } else {
                    std::raise(f.signal);
                }
                std::_Exit(0);
            },
            testing::KilledBySignal(f.signal), "");
        const std::string after =
            quorvane::log::detail::format_timestamp(std::chrono::system_clock::now());
        const std::string log = logged_text();
        const std::string tail =
            fmt::format(" quorvane::logger: Crashed on signal {} ({}) version=\"{}\"\n", f.signal,
                        f.name, quorvane::build_settings::version_text);
        // The tail holds the signal's number and name, so rows that share the log can't be
        // mistaken for one another, and a second match means a second line for the same signal.
        const auto at = log.find(tail);
        ASSERT_NE(at, std::string::npos) << log;
        EXPECT_EQ(log.find(tail, at + 1), std::string::npos) << "more than one line";
        const auto line_start = log.rfind('\n', at) + 1;
        const std::string line = log.substr(line_start, at + tail.size() - line_start);
        // The time as every other line writes it, taken while the signal was handled.
        const std::string time = line.substr(0, before.size());
        EXPECT_LE(before, time);
        EXPECT_GE(after, time);
        EXPECT_EQ(line.substr(before.size(), line.size() - before.size() - tail.size()),
                  fmt::format(" ERROR {}", f.thread != nullptr ? f.thread : "main"));
    }
}
