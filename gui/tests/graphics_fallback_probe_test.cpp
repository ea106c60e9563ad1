// Probe runs and probe children: real children of the start-up stand-in, the report-line reader,
// the error tail and the judgement of a child's end.

#include <chrono>
#include <thread>

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <quorvane/graphics_fallback/probe.hpp>

#include "child_process.hpp"
#include "temp_dir.hpp"

namespace gf = quorvane::graphics_fallback;
using namespace std::chrono_literals;
using gf::ChildExit;

namespace {

const std::string main_program = QUORVANE_PROGRAM;

// Builds the nested outcome, a failure holding a failed probe, so that the tests can compare whole
// outcomes with `==`.
gf::ProbeOutcome failed(std::string text) {
    return gf::ProbeFailure{gf::ProbeFailed{std::move(text)}};
}

// A script that stands for a child that never reports.
std::filesystem::path silent_child(const TempDir& dir) {
    const auto path = dir / "silent";
    // `exec` replaces the shell with `sleep`, so a kill sent to the child's pid ends the sleeping
    // process itself. Without it the shell would die and `sleep` could live on with the child's
    // pipes open.
    write_text(path, "#!/bin/sh\nexec sleep 60\n");
    ::chmod(path.c_str(), 0755);
    return path;
}

// Feeds `bytes` through a pipe to the output reader and collects what reaches the channel.
std::vector<std::string> forwarded(const std::string& bytes) {
    // The reader runs on its own thread, as it must drain the pipe while bytes are still being
    // written. It finishes at end of file, so the write end has to be closed before
    // `reader.join()` can return.
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    auto channel = std::make_shared<gf::ReportChannel>();
    std::thread reader(gf::probe_output_reader, fds[0], gf::ReportSender(channel));
    std::thread writer([&] {
        std::string_view rest = bytes;
        // `write` may take only part of the bytes, so the loop moves on by the amount taken until
        // nothing is left.
        while (!rest.empty()) {
            const ssize_t put = ::write(fds[1], rest.data(), rest.size());
            if (put <= 0) {
                break;
            }
            rest.remove_prefix(static_cast<std::size_t>(put));
        }
        ::close(fds[1]);
    });
    writer.join();
    reader.join();
    std::vector<std::string> lines;
    // Both threads are done, so all lines are already queued. A deadline of now empties the
    // channel without waiting for more.
    while (auto line = channel->receive_until(std::chrono::steady_clock::now())) {
        lines.push_back(*line);
    }
    return lines;
}

// Same arrangement as `forwarded()`, for the error stream. The tail is read only after the join,
// when the collector has seen the end of the pipe.
std::vector<std::string> error_tail_of(const std::string& bytes) {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    auto tail = std::make_shared<gf::ErrorTail>();
    std::thread reader(gf::collect_error_tail, fds[0], tail);
    EXPECT_EQ(::write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fds[1]);
    reader.join();
    return tail->lines();
}

}  // namespace

TEST(ProbeChild, RefusedValuesExitTwoWithTheirLineByteForByte) {
    // The value is matched exactly: upper case and a leading space are refused, and the reply
    // repeats the value untouched.
    for (const std::string value : {"bogus", "DX12", " gl", ""}) {
        const ChildResult child = run_child(main_program, {}, {"QUORVANE_GRAPHICS_PROBE=" + value});
        EXPECT_TRUE(child.exited) << value;
        EXPECT_EQ(child.code, 2) << value;
        EXPECT_EQ(child.out, "QUORVANE_PROBE error unknown backend " + value + "\n");
    }
}

TEST(ProbeChild, Dx12HasNoRendererHereAndExitsOneBeforeAnyWindow) {
    const ChildResult child =
        run_child(main_program, {}, {"QUORVANE_GRAPHICS_PROBE=dx12", "DISPLAY"});
    EXPECT_TRUE(child.exited);
    EXPECT_EQ(child.code, 1);
    EXPECT_EQ(child.out, "QUORVANE_PROBE error not available on this system\n");
}

TEST(ProbeChild, AbsentVariableIsNoProbeChild) {
    // The variable could be inherited from the environment of the test run, so it is removed
    // first.
    unsetenv("QUORVANE_GRAPHICS_PROBE");
    EXPECT_EQ(gf::run_graphics_probe_child(), std::nullopt);
}

TEST(ProbeRun, CrashSwitchInTheChildIsAFailureWithItsSignalAndErrorLine) {
    ScopedEnv crash("QUORVANE_TEST_GRAPHICS_CRASH", "probe:*");
    gf::ProbeRunOptions options;
    options.executable = main_program;
    const gf::ProbeOutcome outcome = gf::run_probe(gf::GraphicsBackend::Default, 20s, options);
    // The expected text joins both sources: how the child ended, then a colon and the line it left
    // on its error stream.
    EXPECT_EQ(outcome,
              failed("signal 11 (access violation): QUORVANE_TEST_GRAPHICS_CRASH: crashing "
                     "at probe on default"));
}

TEST(ProbeRun, RefusedChildIsAFailureWithItsOwnLine) {
    // A refused value cannot be asked for through run_probe; the dx12 child prints its own line.
    gf::ProbeRunOptions options;
    options.executable = main_program;
    // The child prints "QUORVANE_PROBE error not available on this system"; the outcome drops the
    // prefix and puts the exit code in front.
    EXPECT_EQ(gf::run_probe(gf::GraphicsBackend::Dx12, 20s, options),
              failed("exit code 1: not available on this system"));
}

TEST(ProbeRun, SilentChildTimesOutWithinItsLimit) {
    TempDir dir;
    gf::ProbeRunOptions options;
    options.executable = silent_child(dir);
    const auto started = std::chrono::steady_clock::now();
    const gf::ProbeOutcome outcome = gf::run_probe(gf::GraphicsBackend::Gl, 400ms, options);
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(outcome, gf::ProbeOutcome{gf::ProbeFailure{gf::ProbeTimedOut{}}});
    // The lower bound shows that the whole limit was waited out. The upper one, 4.4 s, stays below
    // the 5.3 s that the next test needs when the child cannot be reaped, so the two paths cannot
    // be confused.
    EXPECT_GE(took, 400ms);
    EXPECT_LT(took, 400ms + 4s);  // the kill is immediate; the ceiling only absorbs a loaded host
}

// The replaced `reap` sleeps for an hour, so `run_probe` can pass only by giving up on it instead
// of joining it.
TEST(ProbeRun, ChildThatCannotBeReapedStillTimesOutWithinLimitPlusFiveSeconds) {
    TempDir dir;
    gf::ProbeRunOptions options;
    options.executable = silent_child(dir);
    // Stands for a child stuck in a driver call: SIGKILL is sent, but the wait never returns.
    options.ops.reap = [](int) { std::this_thread::sleep_for(1h); };
    const auto started = std::chrono::steady_clock::now();
    const gf::ProbeOutcome outcome = gf::run_probe(gf::GraphicsBackend::Gl, 300ms, options);
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(outcome, gf::ProbeOutcome{gf::ProbeFailure{gf::ProbeTimedOut{}}});
    // After the 300 ms limit another 5 s are granted for reaping, so the result is due between 5.3
    // s and 8.3 s.
    EXPECT_GE(took, 300ms + 5s);
    EXPECT_LT(took, 300ms + 5s + 3s);
}

TEST(ProbeRun, MissingProgramIsUnavailable) {
    gf::ProbeRunOptions options;
    options.executable = "/nonexistent/quorvane";
    const auto outcome = gf::run_probe(gf::GraphicsBackend::Gl, 1s, options);
    // The outcome is nested two deep, and each level is asserted before it is dereferenced. A
    // program that cannot be started is its own kind of failure, apart from a child that ran and
    // failed.
    const auto* failure = std::get_if<gf::ProbeFailure>(&outcome);
    ASSERT_NE(failure, nullptr);
    const auto* unavailable = std::get_if<gf::ProbeUnavailable>(failure);
    ASSERT_NE(unavailable, nullptr);
    // Only the prefix is fixed here; the rest of the text is left open.
    EXPECT_THAT(unavailable->text, testing::StartsWith("not found: "));
}

TEST(ProbeJudgement, ExitsAndReportLines) {
    const ChildExit clean{ChildExit::Kind::Exited, 0};
    const ChildExit one{ChildExit::Kind::Exited, 1};
    // The three inputs of `judge_probe` (how the child ended, its report line if one came, its
    // error tail) and the outcome they must give.
    struct Case {
        ChildExit exit;
        std::optional<std::string> line;
        std::vector<std::string> tail;
        gf::ProbeOutcome expected;
    };
    // Success needs both exit code 0 and a well-formed ok line; the last row has the line but code
    // 1 and fails. An error line wins over the tail, and tail lines are joined with " | ". Codes
    // up to 65535 are printed in decimal, and from 65536 on as eight hex digits, 0x00010000.
    // Leading spaces spoil a report line while trailing ones are trimmed. When `backend=` and
    // `adapter=` are not both there, the whole remainder is taken as the back-end, so "backend=gl"
    // keeps its key.
    const Case cases[] = {
        {clean, std::nullopt, {}, failed("exited without presenting a frame")},
        {one,
         "QUORVANE_PROBE error the application graphics context could not be created",
         {"ignored"},
         failed("exit code 1: the application graphics context could not be created")},
        {{ChildExit::Kind::Exited, 0xC0000005},
         std::nullopt,
         {"a", "b"},
         failed("exit code 0xC0000005 (access violation): a | b")},
        {{ChildExit::Kind::Exited, 65536}, std::nullopt, {}, failed("exit code 0x00010000")},
        {{ChildExit::Kind::Exited, 0x40000015},
         std::nullopt,
         {},
         failed("exit code 0x40000015 (abort)")},
        {{ChildExit::Kind::Exited, 65535}, std::nullopt, {}, failed("exit code 65535")},
        {{ChildExit::Kind::Signalled, 6}, std::nullopt, {"x"}, failed("signal 6 (abort): x")},
        {{ChildExit::Kind::Signalled, 4},
         std::nullopt,
         {},
         failed("signal 4 (illegal instruction)")},
        {{ChildExit::Kind::Signalled, 7}, std::nullopt, {}, failed("signal 7 (access violation)")},
        {{ChildExit::Kind::Signalled, 9}, std::nullopt, {}, failed("signal 9")},
        {clean,
         "  QUORVANE_PROBE ok backend=gl adapter=llvmpipe (LLVM 15.0.6, 256 bits)  ",
         {},
         failed("exited without presenting a frame")},
        {clean,
         "QUORVANE_PROBE ok  backend=gl adapter=llvmpipe (LLVM 15.0.6, 256 bits)  ",
         {},
         gf::ProbeSuccess{"gl", "llvmpipe (LLVM 15.0.6, 256 bits)"}},
        {clean, "QUORVANE_PROBE ok vulkan", {}, gf::ProbeSuccess{"vulkan", ""}},
        {clean, "QUORVANE_PROBE ok backend=gl", {}, gf::ProbeSuccess{"backend=gl", ""}},
        {clean,
         "QUORVANE_PROBE ok backend=software adapter=",
         {},
         gf::ProbeSuccess{"software", ""}},
        {one, "QUORVANE_PROBE ok backend=gl adapter=x", {"tail"}, failed("exit code 1: tail")},
    };
    for (const Case& c : cases) {
        // The report line labels a failing row, with "-" for rows that have none.
        EXPECT_EQ(gf::judge_probe(c.exit, c.line, c.tail), c.expected) << c.line.value_or("-");
    }
}

TEST(ProbeJudgement, LogForms) {
    // A timeout has no text to show. The other two forms put theirs in quotes and escape the
    // quotes inside it.
    EXPECT_EQ(gf::log_form(gf::ProbeTimedOut{}), "TimedOut");
    EXPECT_EQ(gf::log_form(gf::ProbeFailed{"exit code 1: \"x\""}),
              "Failed(\"exit code 1: \\\"x\\\"\")");
    EXPECT_EQ(gf::log_form(gf::ProbeUnavailable{"not found: gone"}),
              "Unavailable(\"not found: gone\")");
}

TEST(ProbeCandidates, EveryBackendFailedClearsTheFailuresAndTriesAllFour) {
    gf::State state;
    // Marks each back-end as failed, which would leave no candidate if failures were simply
    // filtered out.
    for (const auto backend : gf::all_backends) {
        gf::record_failure(state, backend, "probe: x");
    }
    state.timeouts = {gf::GraphicsBackend::Gl};
    // The call changes the state it is given: with nothing left to try it empties the failures and
    // offers the full list again. The timeouts are kept, as the checks below show.
    EXPECT_EQ(gf::probe_candidates(state),
              std::vector(gf::all_backends.begin(), gf::all_backends.end()));
    EXPECT_TRUE(state.failures.empty());
    EXPECT_EQ(state.timeouts, std::vector{gf::GraphicsBackend::Gl});

    // With a single failure nothing is cleared; that back-end is left out and the others keep
    // their order. Gl is still offered although it is listed under the timeouts.
    gf::record_failure(state, gf::GraphicsBackend::Dx12, "probe: x");
    EXPECT_EQ(gf::probe_candidates(state),
              (std::vector{gf::GraphicsBackend::Default, gf::GraphicsBackend::Gl,
                           gf::GraphicsBackend::Software}));
}

// A line is forwarded when it starts with the report prefix at its first column, so indented lines
// are dropped. What follows the prefix is not judged here, which is why "okay" passes. A carriage
// return before the line feed is removed, and the end of the pipe completes a last line that has
// no line feed.
TEST(ProbeOutputReader, ForwardsOnlyReportLinesWhole) {
    EXPECT_EQ(forwarded("noise\nQUORVANE_PROBE ok backend=gl adapter=x\nmore noise\n"),
              std::vector<std::string>{"QUORVANE_PROBE ok backend=gl adapter=x"});
    EXPECT_EQ(forwarded("QUORVANE_PROBE ok backend=gl adapter=x\r\n"),
              std::vector<std::string>{"QUORVANE_PROBE ok backend=gl adapter=x"});
    EXPECT_EQ(forwarded("QUORVANE_PROBE ok backend=gl adapter=x"),
              std::vector<std::string>{"QUORVANE_PROBE ok backend=gl adapter=x"});
    EXPECT_TRUE(forwarded("  QUORVANE_PROBE ok backend=gl adapter=x\n").empty());
    EXPECT_EQ(forwarded("QUORVANE_PROBE okay\n"), std::vector<std::string>{"QUORVANE_PROBE okay"});
    // The prefix with its final space is 21 characters, so 19979 letters bring the line to 20000.
    // It must arrive in one piece, neither cut nor split.
    const std::string long_line = "QUORVANE_PROBE error " + std::string(20000 - 21, 'e');
    ASSERT_EQ(long_line.size(), 20000u);
    EXPECT_EQ(forwarded(long_line + "\n"), std::vector<std::string>{long_line});
    // 0xFF cannot occur in UTF-8. Such a byte stops the forwarding for good, so even the valid
    // report after it does not come through.
    EXPECT_TRUE(forwarded("bad \xFF byte\nQUORVANE_PROBE ok backend=gl adapter=x\n").empty());
}

TEST(ProbeOutputReader, KeepsDrainingWhenTheReceiverIsGone) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    auto channel = std::make_shared<gf::ReportChannel>();
    // Closed before the reader starts, so even its first line finds no receiver.
    channel->close_receiving();
    std::thread reader(gf::probe_output_reader, fds[0], gf::ReportSender(channel));
    const std::string chunk = "QUORVANE_PROBE error " + std::string(1000, 'x') + "\n";
    std::size_t written = 0;
    // Each chunk is 1022 bytes. A reader that stopped reading after a failed send would leave the
    // pipe full, and this loop would block on a write.
    for (int i = 0; i < 8000; ++i) {  // about 8 MB, far more than a pipe holds
        written += static_cast<std::size_t>(::write(fds[1], chunk.data(), chunk.size()));
    }
    ::close(fds[1]);
    reader.join();
    // The full 8,176,000 bytes were taken, so the reader kept emptying the pipe to the end.
    EXPECT_EQ(written, chunk.size() * 8000);
}

TEST(ErrorTail, KeepsTheLastThreeNonEmptyLinesOfAtMost200Characters) {
    // Blank lines, including the one of spaces, take up none of the three places, and the kept
    // lines lose their outer whitespace and carriage return.
    EXPECT_EQ(error_tail_of("one\ntwo\n\n   \nthree\nfour\r\n  five  \n"),
              (std::vector<std::string>{"three", "four", "five"}));
    // Characters, not bytes: "é" is two bytes.
    std::string accented;
    // 300 characters make 600 bytes. The limit of 200 characters keeps 400 bytes; a limit counted
    // in bytes would keep only 100 characters.
    for (int i = 0; i < 300; ++i) {
        accented += "\xC3\xA9";
    }
    const auto lines = error_tail_of(accented + "\n");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], accented.substr(0, 400));
    // As with the output reader, an invalid byte ends the collecting: the line before it is kept
    // and the valid one after it is not.
    EXPECT_EQ(error_tail_of("kept\n\xFF\nlost\n"), std::vector<std::string>{"kept"});
    EXPECT_EQ(error_tail_of("last without a line feed"),
              std::vector<std::string>{"last without a line feed"});
}
