/*
 * Exercises the logging layer from its settings down to bytes on disk: the level word and filter
 * texts, the filter that admits or refuses a target, the layout of a line, the dated log files and
 * the queue in front of a sink. The layout tests build a record with `record_at` at the fixed
 * `instant` and compare whole lines or their endings. The file tests hand `DailyFileWriter` a
 * clock they control and a fresh temporary folder, so a change of date is a plain addition to a
 * variable. Files made ahead of a prune are spaced by short sleeps, because pruning goes by
 * creation time. The queue tests park the worker inside `GatedSink` and use `wait_until_set` to
 * know it is there before they count free slots.
 */
#include <algorithm>
#include <atomic>
#include <csignal>
#include <functional>
#include <set>
#include <thread>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <quorvane/base/logger.hpp>
#include <unicode_text/utf8.hpp>

#include "base/src/logging/logger_internal.hpp"
#include "temp_dir.hpp"

namespace {

using namespace std::chrono;
using quorvane::log::Level;
namespace detail = quorvane::log::detail;

// Matching ignores case but does not trim or accept near misses: " info" with its leading space
// and "warning" both fall back to "warn", as do an unset and an empty value.
TEST(EnvironmentLevelWord, OnlyTheFourOtherWordsInAnyCaseChangeTheDefault) {
    const std::vector<std::pair<std::optional<std::string_view>, std::string>> cases = {
        {std::nullopt, "warn"}, {"", "warn"},       {"warning", "warn"}, {" info", "warn"},
        {"verbose", "warn"},    {"warn", "warn"},   {"INFO", "info"},    {"Info", "info"},
        {"ERROR", "error"},     {"trace", "trace"}, {"Debug", "debug"},
    };
    for (const auto& [value, word] : cases) {
        // The failure text shows `<unset>` for a missing value, which keeps it apart from the
        // empty string that has the same result.
        EXPECT_EQ(quorvane::environment_level_word(value), word) << value.value_or("<unset>");
    }
}

// The two outputs move differently with the level. The file keeps the application's targets at
// info or finer even when the level is warn or error, while the terminal follows the level
// exactly. Other targets stay at warn in the file, and on the terminal they drop to error once the
// level is warn or error.
TEST(FilterTexts, FollowTheApplicationLevel) {
    // This suffix comes after the level-dependent part in both texts, so the two noisy components
    // stay at error whatever the level, even at trace.
    const std::string components = ",gio=error,sdl::video=error";
    struct Case {
        std::string level, terminal, file;
    };
    const std::vector<Case> cases = {
        {"warn", "error,quorvane=warn,dsp_device=warn", "warn,quorvane=info,dsp_device=info"},
        {"error", "error,quorvane=error,dsp_device=error", "warn,quorvane=info,dsp_device=info"},
        {"info", "warn,quorvane=info,dsp_device=info", "warn,quorvane=info,dsp_device=info"},
        {"debug", "warn,quorvane=debug,dsp_device=debug", "warn,quorvane=debug,dsp_device=debug"},
        {"trace", "warn,quorvane=trace,dsp_device=trace", "warn,quorvane=trace,dsp_device=trace"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(quorvane::terminal_filter_text(c.level), c.terminal + components);
        EXPECT_EQ(quorvane::file_filter_text(c.level), c.file + components);
    }
}

// A directive covers its own target and the modules below it, split at `::` and not at any shared
// prefix. For example, `quorvane::config::migrations` matches both `quorvane` and
// `quorvane::config`, and the longer one gives Error, while `quorvanex` matches neither and gets
// the bare default, Warn.
TEST(Filter, LongestMatchingTargetWinsAndCoversModulesBelowIt) {
    const auto filter =
        detail::Filter::parse("warn,quorvane=info,quorvane::config=error,dsp_device=debug");
    ASSERT_TRUE(filter);
    EXPECT_EQ(filter->level_for("quorvane"), Level::Info);
    EXPECT_EQ(filter->level_for("quorvane::notes_store"), Level::Info);
    EXPECT_EQ(filter->level_for("quorvane::config"), Level::Error);
    EXPECT_EQ(filter->level_for("quorvane::config::migrations"), Level::Error);
    EXPECT_EQ(filter->level_for("quorvanex"), Level::Warn);
    EXPECT_EQ(filter->level_for("dsp_device::session::device_task"), Level::Debug);
    EXPECT_EQ(filter->level_for("sdl"), Level::Warn);
    // The target inherits Error from `quorvane::config`, so a warning is refused although the
    // default for unlisted targets would let it through.
    EXPECT_TRUE(filter->admits(Level::Warn, "quorvane::config::x") == false);
    EXPECT_TRUE(filter->admits(Level::Info, "quorvane::logger"));
    // One unknown level word fails the whole parse; the valid `warn` in front of it is not kept as
    // a partial filter.
    EXPECT_FALSE(detail::Filter::parse("warn,quorvane=loud"));
}

// Fixes the level, target, source path and line number, so the tests vary just the time, the
// message and the fields. The expected texts below repeat these constants and must change with
// them.
detail::Record record_at(system_clock::time_point time, std::string_view message,
                         const std::vector<quorvane::log::Field>& fields) {
    return {time,    Level::Warn, "quorvane::notes_store", "main", "gui/src/notes_store.cpp", 42,
            message, fields};
}

// 14:05:09.123456 UTC on the last day of January. Besides being the timestamp in the layout tests,
// it serves as the frozen clock of the file tests, where adding 24 hours crosses into a new month:
// the next file is 2025-02-01.
const auto instant =
    sys_days{year{2025} / 1 / 31} + hours{14} + minutes{5} + seconds{9} + microseconds{123456};

TEST(LineLayout, FileAndTerminalLinesCarryTheirParts) {
    const std::vector<quorvane::log::Field> fields = {
        {"error", "disk full"}, {"count", 3}, {"ok", false}};
    const auto record = record_at(instant, "Couldn't save the profile notes", fields);
    // The level is right-aligned to five columns, hence the two spaces before WARN. Text values
    // are quoted, numbers and booleans are bare, and the line carries its own newline.
    EXPECT_EQ(detail::format_file_line(record),
              "2025-01-31T14:05:09.123456Z  WARN main quorvane::notes_store: "
              "gui/src/notes_store.cpp:42: Couldn't save the profile notes error=\"disk full\" "
              "count=3 ok=false\n");
    // The terminal form leaves out `main` and the source location, which the file form has; the
    // fields are written the same way in both.
    EXPECT_EQ(detail::format_terminal_line(record, false),
              "2025-01-31T14:05:09.123456Z  WARN quorvane::notes_store: Couldn't save the profile "
              "notes error=\"disk full\" count=3 ok=false\n");
    // With colour on, the time and the target with its colon are dim and the level is yellow. The
    // alignment space of the level sits inside the colour sequence, and message and fields stay
    // plain.
    EXPECT_EQ(detail::format_terminal_line(record, true),
              "\x1b[2m2025-01-31T14:05:09.123456Z\x1b[0m \x1b[33m WARN\x1b[0m "
              "\x1b[2mquorvane::notes_store:\x1b[0m Couldn't save the profile notes "
              "error=\"disk full\" count=3 ok=false\n");
}

// Leading `../` and `./` steps are removed however many there are, so `../../ui/src/a.cpp` becomes
// `ui/src/a.cpp`. An absolute path is left as it is.
TEST(SourcePaths, RelativeOnesLoseTheirLeadingFolderSteps) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"../gui/src/logger.cpp", "gui/src/logger.cpp"},
        {"../../ui/src/a.cpp", "ui/src/a.cpp"},
        {"./gui/a.cpp", "gui/a.cpp"},
        {"gui/a.cpp", "gui/a.cpp"},
        {"/elsewhere/a.cpp", "/elsewhere/a.cpp"},
    };
    for (const auto& [given, shown] : cases) {
        EXPECT_EQ(detail::relative_source_path(given), shown) << given;
    }
}

TEST(LineLayout, ControlCharactersCannotForgeASecondLine) {
    // The text imitates the start of a genuine log line after its newline. It also holds a quote,
    // a backslash, a terminal colour sequence and U+0085, a control character that takes two bytes
    // in UTF-8, so an escape that looked at ASCII alone would miss it.
    const std::string forged =
        "x\n2025-01-31T14:05:09.123456Z ERROR main quorvane: forged \"q\" \\ \x1b[31m \xC2\x85 end";
    const std::vector<quorvane::log::Field> fields = {{"path", forged}};
    const auto record = record_at(instant, "message\r\nsecond", fields);
    const std::string line = detail::format_file_line(record);
    // The single newline allowed is the terminator of the record itself.
    EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1);
    EXPECT_EQ(line.find('\x1b'), std::string::npos);
    // The message is escaped as well as the field values, so a carriage return and line feed there
    // show up as the visible text `\r\n`.
    EXPECT_NE(line.find("message\\r\\nsecond path=\"x\\n2025"), std::string::npos);
    EXPECT_NE(line.find("forged \\\"q\\\" \\\\ \\u{1b}[31m \\u{85} end\"\n"), std::string::npos);
}

// A unit's serial string with bytes that are no UTF-8 (a hostile or broken host): every line on
// both outputs is UTF-8, each ill-formed byte a U+FFFD, in the message and in a field.
TEST(LineLayout, IllFormedBytesLeaveEveryLineUtf8) {
    // A valid two-byte character followed by two bytes that cannot occur in UTF-8. The valid one
    // must survive, and the two bad bytes must give two replacement characters, not one for the
    // run.
    const std::string serial = "\xC3\xA9\xFF\xFE";
    const std::vector<quorvane::log::Field> fields = {{"serial", serial}};
    const std::string message = "unit " + serial;
    const auto record = record_at(instant, message, fields);
    const std::string shown = "\xC3\xA9\xEF\xBF\xBD\xEF\xBF\xBD";
    for (const std::string& line :
         {detail::format_file_line(record), detail::format_terminal_line(record, false),
          detail::format_terminal_line(record, true)}) {
        EXPECT_TRUE(unicode_text::is_valid_utf8(line)) << line;
        EXPECT_NE(line.find("unit " + shown + " serial=\"" + shown + "\"\n"), std::string::npos)
            << line;
    }
}

// Values past the bound, on both outputs: cut back to a whole character, quoted, with the length.
TEST(LineLayout, AValuePastTheBoundIsCutToWholeCharactersAndNamesItsLength) {
    const std::string euro = "\xE2\x82\xAC";
    const std::string clef = "\xF0\x9D\x84\x9E";
    struct Case {
        const char* name;
        std::string value;
        std::size_t kept;  // bytes of the value written before the length
    };
    // The bound is 4096 bytes of the original value, counted before escaping. With 4095 letters in
    // front, the three-byte character would end at 4098, so the cut falls back to 4095; with 4092
    // in front, the four-byte one ends exactly at 4096 and is kept. Stray continuation bytes
    // belong to no character, so the cut does not back up over them: six of the ten remain.
    const std::vector<Case> cases = {
        {"at the bound", std::string(4096, 'a'), 4096},
        {"one byte past", std::string(4097, 'a'), 4096},
        {"three-byte character across the bound", std::string(4095, 'a') + euro + "b", 4095},
        {"four-byte character across the bound", std::string(4093, 'a') + clef + "b", 4093},
        {"character ending at the bound", std::string(4092, 'a') + clef + "b", 4096},
        {"stray continuation bytes", std::string(4090, 'a') + std::string(10, '\x80'), 4096},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const std::vector<quorvane::log::Field> fields = {{"text", test.value}};
        const auto record = record_at(instant, "m", fields);
        std::string expected;
        // The kept part goes through the same escaping as the real line, so this test pins down
        // where the cut falls and not how bytes are escaped. That matters for the stray bytes,
        // whose written form is longer than the 4096 bytes they are counted in.
        detail::append_escaped(expected, test.value.substr(0, test.kept), true);
        // A value of exactly 4096 bytes is complete and gets no length note. The number given is
        // the full size before the cut, for example 4097.
        if (test.kept < test.value.size()) {
            expected += fmt::format("… ({} bytes)", test.value.size());
        }
        for (const std::string& line :
             {detail::format_file_line(record), detail::format_terminal_line(record, false)}) {
            // On failure just the last 60 bytes are printed, since the cut and the length stand at
            // the end of a line of some four thousand characters.
            EXPECT_TRUE(line.ends_with(" m text=\"" + expected + "\"\n"))
                << line.substr(line.size() - std::min<std::size_t>(line.size(), 60));
        }
    }
}

// The message and the `display` field share the 4096-byte bound, and a field built with
// `unbounded` is exempt. The message has no quotes around it, so its length note is followed
// directly by the first field.
TEST(LineLayout, OnlyTheBacktraceIsWrittenWholeAndACutNumberIsQuoted) {
    const std::string long_text(10'000, 'x');
    const std::vector<quorvane::log::Field> fields = {
        quorvane::log::Field::unbounded("backtrace", long_text),
        quorvane::log::Field::display("word", long_text)};
    const std::string line = detail::format_file_line(record_at(instant, long_text, fields));
    EXPECT_NE(line.find(": " + std::string(4096, 'x') + "… (10000 bytes) backtrace=\"" + long_text +
                        "\" word=\"" + std::string(4096, 'x') + "… (10000 bytes)\"\n"),
              std::string::npos);
}

TEST(LogFiles, AreNamedByTheirUtcDate) {
    EXPECT_EQ(detail::log_file_name(instant), "Quorvane.2025-01-31.log");
    // 23:30 in UTC-05:00 is already the next day in UTC.
    EXPECT_EQ(detail::log_file_name(sys_days{year{2025} / 12 / 31} + hours{23} + minutes{59} +
                                    seconds{59}),
              "Quorvane.2025-12-31.log");
    EXPECT_EQ(detail::log_file_name(sys_days{year{2026} / 1 / 1}), "Quorvane.2026-01-01.log");
}

// Nine files are present, and the start cuts them to six so that the new day's file makes seven.
// The three that go are the first three created, dated 09, 01 and 05; ordering by name would have
// removed 01, 02 and 03 instead.
TEST(LogFiles, PruningKeepsTheSixNewestByCreationTimeAndLeavesOtherFiles) {
    TempDir dir;
    // Created in this order, each later than the one before; names deliberately out of order.
    const std::vector<std::string> names = {
        "Quorvane.2024-01-09.log", "Quorvane.2024-01-01.log", "Quorvane.2024-01-05.log",
        "Quorvane.2024-01-02.log", "Quorvane.2024-01-07.log", "Quorvane.2024-01-03.log",
        "Quorvane.2024-01-04.log", "Quorvane.2024-01-08.log", "Quorvane.2024-01-06.log"};
    for (const auto& name : names) {
        write_text(dir / name, name);
        std::this_thread::sleep_for(milliseconds(12));  // creation times tick coarsely
    }
    // These must survive although two of them resemble log files: `Quorvane.toml` shares the
    // prefix, and the directory `Quorvane.dir.log` has both prefix and ending.
    write_text(dir / "notes.txt", "other");
    write_text(dir / "Quorvane.toml", "other");
    std::filesystem::create_directory(dir / "Quorvane.dir.log");

    auto writer = detail::DailyFileWriter::create(dir.path(), [] { return instant; });
    ASSERT_TRUE(writer);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_FALSE(std::filesystem::exists(dir / names[i])) << names[i];
    }
    for (std::size_t i = 3; i < names.size(); ++i) {
        EXPECT_TRUE(std::filesystem::exists(dir / names[i])) << names[i];
    }
    // Creating the writer already makes the day's file; nothing has been written yet.
    EXPECT_TRUE(std::filesystem::exists(dir / "Quorvane.2025-01-31.log"));
    EXPECT_TRUE(std::filesystem::exists(dir / "notes.txt"));
    EXPECT_TRUE(std::filesystem::exists(dir / "Quorvane.toml"));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "Quorvane.dir.log"));
}

// Six earlier days may stay beside today's file, whether or not that file exists yet. Counting it
// among the six would delete day 24 on a second start, and ordering it with the others could
// delete today's file itself when it is the oldest by creation, as in the third case.
TEST(LogFiles, TodaysFileIsNotCountedAmongThoseItMakesRoomFor) {
    // Days are named relative to the clock's day, Quorvane.2025-01-31.log; each case lists the
    // files present at start, oldest creation first, and those left after the start.
    struct Case {
        std::string name;
        std::vector<std::string> present;
        std::vector<std::string> left;
    };
    const std::string today = "Quorvane.2025-01-31.log";
    const auto day = [](int d) { return fmt::format("Quorvane.2025-01-{:02}.log", d); };
    const std::vector<Case> cases = {
        {"a second start on the same day",
         {day(24), day(25), day(26), day(27), day(28), day(29), today},
         {day(24), day(25), day(26), day(27), day(28), day(29), today}},
        {"seven earlier days and today's",
         {day(23), day(24), day(25), day(26), day(27), day(28), day(29), today},
         {day(24), day(25), day(26), day(27), day(28), day(29), today}},
        {"today's file created before the others",
         {today, day(23), day(24), day(25), day(26), day(27), day(28), day(29)},
         {today, day(24), day(25), day(26), day(27), day(28), day(29)}},
        {"the first start of the day",
         {day(23), day(24), day(25), day(26), day(27), day(28), day(29)},
         {day(24), day(25), day(26), day(27), day(28), day(29), today}},
    };
    for (const Case& c : cases) {
        TempDir dir;
        for (const auto& name : c.present) {
            write_text(dir / name, name);
            std::this_thread::sleep_for(milliseconds(12));  // creation times tick coarsely
        }
        // The writer is a temporary that is gone at the end of the statement, so the folder is
        // listed with just the effects of the start.
        ASSERT_TRUE(detail::DailyFileWriter::create(dir.path(), [] { return instant; })) << c.name;
        std::set<std::string> left;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
            left.insert(entry.path().filename().string());
        }
        EXPECT_EQ(left, std::set<std::string>(c.left.begin(), c.left.end())) << c.name;
        const bool today_present =
            std::find(c.present.begin(), c.present.end(), today) != c.present.end();
        // Each planted file holds its own name, so today's file must still read as that name if it
        // was there before, or be empty if this start created it.
        EXPECT_EQ(read_text(dir / today), today_present ? today : "")
            << c.name << ": today's file keeps what the earlier start wrote";
    }
    // Two real starts on one day keep seven files.
    TempDir dir;
    // Seven earlier days, 24 to 30. The first start removes day 24 to make room for day 31, and
    // the second finds six earlier days plus today's file and must remove nothing.
    for (int d = 24; d < 31; ++d) {
        write_text(dir / day(d), day(d));
        std::this_thread::sleep_for(milliseconds(12));
    }
    const detail::Clock clock = [] { return instant; };
    (*detail::DailyFileWriter::create(dir.path(), clock))->write("run one\n");
    std::this_thread::sleep_for(milliseconds(12));
    (*detail::DailyFileWriter::create(dir.path(), clock))->write("run two\n");
    EXPECT_EQ(count_entries(dir.path()), 7);
    EXPECT_FALSE(std::filesystem::exists(dir / day(24)));
    EXPECT_EQ(read_text(dir / today), "run one\nrun two\n");
}

TEST(LogFiles, RotateAtTheFirstWriteAfterMidnightUtcAndKeepSeven) {
    TempDir dir;
    // The clock lambda shares ownership of this time, so moving it here changes what the writer
    // sees at its next write.
    auto now = std::make_shared<system_clock::time_point>(sys_days{year{2025} / 3 / 1} + hours{23});
    auto writer = detail::DailyFileWriter::create(dir / "logs", [now] { return *now; });
    ASSERT_TRUE(writer);  // the folder is created on the way
    (*writer)->write("first day\n");
    *now += minutes{59} + seconds{59};
    (*writer)->write("still the first day\n");
    *now += seconds{2};
    (*writer)->write("second day\n");
    // The clock went from 23:00:00 to 23:59:59, still on the first file, and then two seconds on
    // to 00:00:01 on 2 March, where the next write opened the second.
    EXPECT_EQ(read_text(dir / "logs/Quorvane.2025-03-01.log"), "first day\nstill the first day\n");
    EXPECT_EQ(read_text(dir / "logs/Quorvane.2025-03-02.log"), "second day\n");

    // Starting from 2 March, the ten steps write 3 to 12 March. With seven files kept, those of 6
    // to 12 March remain, so the 5 March file is the newest one removed.
    for (int day = 0; day < 10; ++day) {
        // The day comes from the fake clock but creation times come from the real file system, so
        // a real pause is needed for the files to have a definite order.
        std::this_thread::sleep_for(milliseconds(12));
        *now += hours{24};
        (*writer)->write(fmt::format("day {}\n", day));
    }
    EXPECT_EQ(count_entries(dir / "logs"), 7);
    EXPECT_TRUE(std::filesystem::exists(dir / "logs/Quorvane.2025-03-12.log"));
    EXPECT_TRUE(std::filesystem::exists(dir / "logs/Quorvane.2025-03-06.log"));
    EXPECT_FALSE(std::filesystem::exists(dir / "logs/Quorvane.2025-03-05.log"));
}

// The first writer is destroyed before the second opens the same file, and the earlier text must
// stay in front of the new.
TEST(LogFiles, ASecondRunOnTheSameDayAppends) {
    TempDir dir;
    const detail::Clock clock = [] { return instant; };
    (*detail::DailyFileWriter::create(dir.path(), clock))->write("run one\n");
    (*detail::DailyFileWriter::create(dir.path(), clock))->write("run two\n");
    EXPECT_EQ(read_text(dir / "Quorvane.2025-01-31.log"), "run one\nrun two\n");
}

TEST(LogFiles, AnUncreatableFolderGivesTheSetUpErrorText) {
    TempDir dir;
    // A regular file in the middle of the path makes creating the folder fail with the system's
    // "Not a directory", whose error number is 20 on Linux.
    write_text(dir / "blocker", "a file where a folder is needed");
    const auto writer =
        detail::DailyFileWriter::create(dir / "blocker/logs", [] { return instant; });
    ASSERT_FALSE(writer);
    // The error starts with the folder that was asked for, not with the component that blocked it.
    EXPECT_EQ(writer.error(),
              (dir / "blocker/logs").string() +
                  ": failed to create log directory: Not a directory (os error 20)");
}

// What stands at the day's log path when it is no regular file: the writer must not open it
// (a FIFO would hold the open for ever) and says why.
TEST(LogFiles, ANodeThatIsNoRegularFileIsNoLogFile) {
    TempDir dir;
    const auto path = dir / "Quorvane.2025-01-31.log";
    struct Node {
        const char* name;
        std::function<void()> plant;
        std::string error;
    };
    const std::vector<Node> nodes = {
        {"directory", [&] { std::filesystem::create_directory(path); }, "not a regular file"},
        {"symlink to a device", [&] { std::filesystem::create_symlink("/dev/zero", path); },
         "not a regular file"},
    };
    for (const Node& node : nodes) {
        SCOPED_TRACE(node.name);
        // Clears what the previous case planted; on the first pass there is nothing to remove. For
        // the symlink this removes the link and not the device it points to.
        std::filesystem::remove_all(path);
        node.plant();
        const auto writer = detail::DailyFileWriter::create(dir.path(), [] { return instant; });
        ASSERT_FALSE(writer);
        // The text names the folder and speaks of the log file, not the log directory: the folder
        // itself was usable, and the failure is about the node inside it.
        EXPECT_EQ(writer.error(),
                  dir.path().string() + ": failed to create log file: " + node.error);
    }
}

// A reader holds the FIFO open, so that the old blocking open would pass and write into it.
TEST(LogFiles, TheDailyReopenLeavesAFifoAloneAndKeepsThePreviousFile) {
    TempDir dir;
    auto now = std::make_shared<system_clock::time_point>(instant);
    auto writer = detail::DailyFileWriter::create(dir.path(), [now] { return *now; });
    ASSERT_TRUE(writer);
    const auto next_day = dir / "Quorvane.2025-02-01.log";
    // Planted after the writer exists, so it is the change of date that meets the FIFO and not the
    // start.
    ASSERT_EQ(::mkfifo(next_day.c_str(), 0600), 0);
    // Without `O_NONBLOCK` this open would wait until some process opened the FIFO for writing.
    const int reader = ::open(next_day.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    (*writer)->write("first day\n");
    *now += hours{24};
    (*writer)->write("after midnight\n");
    char buffer[64];
    // A positive count would mean that log bytes arrived. Zero is end of file with no writer
    // attached, and a negative result means there was nothing to read.
    EXPECT_LE(::read(reader, buffer, sizeof buffer), 0) << "a line went into the FIFO";
    ::close(reader);
    // When the new day's file cannot be opened, the line goes to the file already open and is not
    // lost, even though its date is then a day behind.
    EXPECT_EQ(read_text(dir / "Quorvane.2025-01-31.log"), "first day\nafter midnight\n");
}

// A full disk, made by the file size limit: the line it cuts is ended before the next one.
TEST(LogFiles, ALineCutByAFullDiskIsNeverContinuedByTheNext) {
    TempDir dir;
    auto writer = detail::DailyFileWriter::create(dir.path(), [] { return instant; });
    ASSERT_TRUE(writer);
    (*writer)->write("whole line\n");
    // Passing the size limit raises this signal, which ends the process by default. Ignored, it
    // leaves the write to fail with an error that the writer has to handle.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    rlimit full = before;
    // `whole line` with its newline takes 11 bytes, so 5 more fit: `cut s`. Only the soft limit is
    // lowered, because an unprivileged process could not raise the hard limit again.
    full.rlim_cur = 16;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &full), 0);
    (*writer)->write("cut short here\n");
    (*writer)->write("dropped while full\n");
    // The limit holds for the whole process, so it is put back before anything else is written.
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &before), 0);
    std::signal(SIGXFSZ, previous);
    (*writer)->write("room again\n");
    // The second line found no room and is gone entirely. The newline after `cut s` is added once
    // there is space again, ahead of the next line.
    EXPECT_EQ(read_text(dir / "Quorvane.2025-01-31.log"), "whole line\ncut s\nroom again\n");
}

// A file another process left with a cut last line, at start and at the change of date: the
// first new line starts on a line of its own; an empty file or a whole last line gets none.
TEST(LogFiles, AFileLeftWithACutLineIsEndedBeforeTheFirstNewLine) {
    struct Case {
        const char* name;
        std::string left;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"cut", "whole\ncut sh", "whole\ncut sh\nnew\n"},
        {"whole", "whole\n", "whole\nnew\n"},
        {"empty", "", "new\n"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        TempDir dir;
        // The same leftover is planted for both days: the first file is met when the writer is
        // created, the second when the clock passes midnight.
        write_text(dir / "Quorvane.2025-01-31.log", test.left);
        write_text(dir / "Quorvane.2025-02-01.log", test.left);
        auto now = std::make_shared<system_clock::time_point>(instant);
        auto writer = detail::DailyFileWriter::create(dir.path(), [now] { return *now; });
        ASSERT_TRUE(writer);
        (*writer)->write("new\n");
        *now += hours{24};
        (*writer)->write("new\n");
        EXPECT_EQ(read_text(dir / "Quorvane.2025-01-31.log"), test.expected);
        EXPECT_EQ(read_text(dir / "Quorvane.2025-02-01.log"), test.expected);
    }
}

// A sink that waits for a signal before writing, to hold the queue full. It tells when the
// worker has reached it.
class GatedSink final : public detail::LineSink {
  public:
    // A promise hands out its future once and throws on a second request, so a gate can serve one
    // sink.
    GatedSink(std::shared_ptr<std::string> out, std::shared_ptr<std::promise<void>> gate,
              std::shared_ptr<std::atomic<bool>> entered)
        : out_(std::move(out)), gate_(gate->get_future().share()), entered_(std::move(entered)) {}
    // Runs on the worker's thread. The flag is set before the wait, so a test that sees it knows
    // the worker has taken a line off the queue. Once the gate is opened it stays open, and later
    // calls pass straight through.
    void write(std::string_view lines) override {
        entered_->store(true);
        gate_.wait();
        out_->append(lines);
    }

  private:
    // Shared with the test because the writer owns the sink. The string has no lock, so a test may
    // read it only after shutdown has let the worker finish.
    std::shared_ptr<std::string> out_;
    std::shared_future<void> gate_;
    std::shared_ptr<std::atomic<bool>> entered_;
};

// Waits, with a generous ceiling, until the worker holds a line at the gate.
bool wait_until_set(const std::atomic<bool>& flag) {
    const auto deadline = steady_clock::now() + std::chrono::seconds(30);
    while (!flag.load() && steady_clock::now() < deadline) {
        std::this_thread::sleep_for(milliseconds(1));
    }
    return flag.load();
}

TEST(NonBlockingWriter, DropsTheNewestLinesWhenFullAndWritesTheRestOnShutdown) {
    auto out = std::make_shared<std::string>();
    auto gate = std::make_shared<std::promise<void>>();
    auto entered = std::make_shared<std::atomic<bool>>(false);
    detail::NonBlockingWriter writer(std::make_unique<GatedSink>(out, gate, entered), 4);
    EXPECT_TRUE(writer.push("0\n"));
    ASSERT_TRUE(wait_until_set(*entered));  // the worker takes line 0 and waits at the gate
    for (int i = 1; i <= 6; ++i) {
        writer.push(fmt::format("{}\n", i));
    }
    EXPECT_EQ(writer.dropped(), 2u);
    // The gate must open before the guard is released, or shutdown would give up on a stuck worker
    // and the output would be incomplete.
    gate->set_value();
    writer.make_guard().reset();
    EXPECT_EQ(*out, "0\n1\n2\n3\n4\n");
    // After shutdown a line is refused with false rather than queued with no one to write it.
    EXPECT_FALSE(writer.push("after the stop\n"));
}

TEST(NonBlockingWriter, AStuckWorkerDelaysShutdownByBoundedTimes) {
    auto out = std::make_shared<std::string>();
    auto gate = std::make_shared<std::promise<void>>();
    auto entered = std::make_shared<std::atomic<bool>>(false);
    detail::NonBlockingWriter writer(std::make_unique<GatedSink>(out, gate, entered), 2);
    writer.push("0\n");
    ASSERT_TRUE(wait_until_set(*entered));
    // With a capacity of 2 these two lines fill the queue behind the line held at the gate, which
    // is what leaves no slot for the stop message.
    writer.push("1\n");
    writer.push("2\n");
    const auto start = steady_clock::now();
    writer.make_guard().reset();  // no room for the stop message: gives up after 100 ms
    const auto waited = steady_clock::now() - start;
    EXPECT_GE(waited, milliseconds(100));
    // Bounded, not stuck for as long as the worker is (the gate opens only below); the ceiling
    // leaves room for a loaded machine.
    EXPECT_LT(waited, std::chrono::seconds(10));
    // The worker is still waiting inside the sink; opening the gate lets it finish once the timing
    // has been checked.
    gate->set_value();
}

}  // namespace
