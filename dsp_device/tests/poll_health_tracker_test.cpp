// The poll-health tracker: sequences of polls on a driven clock, and the lines, posts and
// settings each poll gives.
#include "src/session/poll_health_tracker.hpp"

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace dsp_device::session {

// googletest finds PrintTo by argument-dependent lookup, so it stands beside PollLogLine and
// outside the unnamed namespace below. With it, a failed comparison of lines shows the level, the
// quoted message and each field as name=value.
void PrintTo(const PollLogLine& l, std::ostream* os) {
    *os << log::to_string(l.level) << " \"" << l.message << "\"";
    for (const log::Field& f : l.fields) {
        *os << " " << f.name << "=" << f.value;
    }
}

namespace {

using namespace std::chrono_literals;
using Clock = PollHealthTracker::Clock;
using Settings = dsp_protocol::GlobalSettings;

constexpr std::string_view serial = "0123456789ABCDEF";

// One poll: sent at `at`, back `took` later.
struct Poll {
    // The kind picks the tracker call that the test makes for this poll: Fails goes to failed(),
    // Unreadable to undecodable(), Frame to decoded().
    enum class Kind { Fails, Unreadable, Frame };
    Kind kind = Kind::Frame;
    std::chrono::milliseconds at{0};
    AdspStatus status{AdspStatus::Ok{}};
    Settings settings{};
    // The tracker's times are compared with the moment a poll came back, so these 10 ms count: a
    // poll sent at 990 ms is back at 1000 ms, which is 990 ms after the first poll's post at 10
    // ms.
    std::chrono::milliseconds took{10};
};

Poll fails(std::chrono::milliseconds at) {
    return {Poll::Kind::Fails, at};
}
Poll unreadable(std::chrono::milliseconds at) {
    return {Poll::Kind::Unreadable, at};
}
// For a frame, `at` only places the poll in the sequence for the reader, since decoded() is given
// no time. Status and settings are what the tracker judges.
Poll frame(std::chrono::milliseconds at, AdspStatus status = {AdspStatus::Ok{}},
           Settings settings = {}) {
    return {Poll::Kind::Frame, at, std::move(status), settings};
}

// The two bytes reappear in the expected log text as "MagicMismatch([18, 52])", so a change here
// has to be made there as well.
const AdspStatus magic{AdspStatus::MagicMismatch{{18, 52}}};
const AdspStatus cut_short{AdspStatus::Short{73, 40}};

PollLogLine line(log::Level level, std::string message, std::vector<log::Field> fields = {}) {
    // The serial goes in front because the expected and the logged fields are compared as vectors,
    // where order counts.
    fields.insert(fields.begin(), log::Field{"serial", std::string(serial)});
    return {level, std::move(message), std::move(fields)};
}

const PollLogLine answering_again = line(log::Level::Info, "Device is answering polls again");
const PollLogLine decodable_again =
    line(log::Level::Info, "Device poll responses can be decoded again");

// `failures` counts the unanswered polls of the whole silence, posted or not. In the first
// sequence the polls at 0, 300, 990, 1000, 1980 and 2000 ms make it 6.
PollLogLine not_answering(std::uint32_t failures) {
    return line(log::Level::Warn,
                "Device has not answered a poll for 2s; the USB link may be unstable or the "
                "device may have disconnected",
                {{"consecutive_failures", std::to_string(failures)}, {"error", "timed out"}});
}
// `count` is the tracker's running total of unreadable replies, which a good frame does not reset;
// a second run of them can therefore warn with 5 instead of 1.
PollLogLine first_unreadable(std::uint64_t count) {
    return line(log::Level::Warn,
                "Device poll response could not be decoded; the device may be running firmware "
                "newer than this app",
                {{"unreadable_responses", std::to_string(count)}, {"error", "bad reply"}});
}
// `n` counts bad frames in a row whatever their status, and rx_stats reads "None" because the
// sequences leave the snapshot's receive statistics unset.
PollLogLine bad_frames(std::uint32_t n, std::string status) {
    return line(log::Level::Warn,
                "Device poll has returned an invalid ADSP telemetry frame for " +
                    std::to_string(n) +
                    " consecutive polls, so this is not the SHARC still booting",
                {{"adsp_status", std::move(status)},
                 {"rx_stats", "None"},
                 {"consecutive_bad_frames", std::to_string(n)}});
}
const PollLogLine recovered_frame =
    line(log::Level::Info, "Device poll recovered a valid ADSP telemetry frame",
         {{"adsp_status", "Ok"}});

// What one poll is expected to give, compared field by field with the PollOutcome. An empty
// settings_seen means that no settings are to be posted, either because they did not change or
// because the poll brought no frame.
struct Gives {
    std::vector<PollLogLine> lines;
    bool post_health = false;
    std::optional<Settings> settings_seen;
    bool settings_writable = false;
};

// A failed or unreadable poll that posts nothing, or posts the health after `lines`.
Gives silent() {
    return {{}, false, std::nullopt, false};
}
Gives posts(std::vector<PollLogLine> lines = {}) {
    return {std::move(lines), true, std::nullopt, false};
}
// A frame: always posts the health; `seen` are the settings it posts when they changed.
Gives frame_gives(std::optional<Settings> seen, bool writable = true,
                  std::vector<PollLogLine> lines = {}) {
    return {std::move(lines), true, seen, writable};
}
// Takes the lines first so that the common case, a frame that logs but brings no new settings,
// needs one argument. The frame is expected to leave settings writable.
Gives frame_logs(std::vector<PollLogLine> lines, std::optional<Settings> seen = std::nullopt) {
    return frame_gives(seen, true, std::move(lines));
}

struct Step {
    Poll poll;
    Gives gives;
};

struct Sequence {
    const char* name;
    std::vector<Step> steps;
};

// Standby is one of the two states in which the tracker reports settings as not writable;
// restart_pending() gives the other, and muted() is a change that does not hold writes back.
Settings standby() {
    Settings s;
    s.in_standby = true;
    return s;
}
Settings restart_pending() {
    Settings s;
    s.restart_required = true;
    return s;
}
Settings muted() {
    Settings s;
    s.mute = true;
    return s;
}

// `count` frames 50 ms apart from `from`, all with `status`; the first one's settings are new.
std::vector<Step> quiet_frames(std::chrono::milliseconds from, int count,
                               const AdspStatus& status) {
    std::vector<Step> steps;
    for (int i = 0; i < count; ++i) {
        // Only the first frame posts settings, since a new tracker has seen none and even default
        // ones are news. The later frames repeat them. Bad frames bring settings too, so this
        // holds for every status.
        steps.push_back({frame(from + i * 50ms, status),
                         frame_gives(i == 0 ? std::optional(Settings{}) : std::nullopt)});
    }
    return steps;
}

const AdspStatus ok{AdspStatus::Ok{}};

std::vector<Sequence> sequences() {
    std::vector<Sequence> out;
    // Times are those of sending; each poll is back 10 ms later. Silence is measured from the
    // sending of its first failed poll: 1980 ms is back at 1990 ms and is too early, 2000 ms is
    // back at 2010 ms and warns. The posts at 10, 1010, 2010 and 3110 ms are each at least a
    // second apart.
    out.push_back({"silent for 2 s: posts at most once a second, warns once, logs the recovery",
                   {
                       {fails(0ms), posts()},
                       {fails(300ms), silent()},
                       {fails(990ms), silent()},   // back 990 ms after the post
                       {fails(1000ms), posts()},   // back a second after it
                       {fails(1980ms), silent()},  // back 1990 ms after the first was sent
                       {fails(2000ms), posts({not_answering(6)})},
                       {fails(2500ms), silent()},
                       {fails(3100ms), posts()},
                       {frame(3200ms), frame_logs({answering_again}, Settings{})},
                       {frame(3250ms), frame_gives(std::nullopt)},
                   }});
    // A frame ends the run of failures and the wait between posts with it: the failure at 150 ms
    // posts although the last one did so 100 ms before. The one at 200 ms continues a run and
    // stays silent. The settings are remembered across a failure, so the second frame posts none.
    out.push_back({"one failure between frames is posted and forgotten",
                   {
                       {frame(0ms), frame_gives(Settings{})},
                       {fails(50ms), posts()},
                       {frame(100ms), frame_gives(std::nullopt)},
                       {fails(150ms), posts()},
                       {fails(200ms), silent()},
                   }});
    // The frame at 1600 ms ends the run, so the reply at 1700 ms warns and posts again at once,
    // with the total of 5 that includes the four replies before the recovery.
    out.push_back({"unreadable replies: warned once, posted once a second, recovery logged",
                   {
                       {unreadable(0ms), posts({first_unreadable(1)})},
                       {unreadable(500ms), silent()},
                       {unreadable(1000ms), posts()},
                       {unreadable(1500ms), silent()},
                       {frame(1600ms), frame_logs({decodable_again}, Settings{})},
                       {unreadable(1700ms), posts({first_unreadable(5)})},
                   }});
    // An unreadable reply is still an answer, so the end of the silence is logged before the new
    // warning. The failure at 2300 ms neither ends the unreadable run nor lasts long enough to
    // warn, so the frame after it logs only that replies can be decoded again.
    out.push_back({"an unreadable reply after silence ends the silence first",
                   {
                       {fails(0ms), posts()},
                       {fails(2000ms), posts({not_answering(2)})},
                       {unreadable(2100ms), posts({answering_again, first_unreadable(1)})},
                       {unreadable(2200ms), silent()},
                       {fails(2300ms), posts()},
                       {frame(2400ms), frame_logs({decodable_again}, Settings{})},
                   }});
    {
        Sequence s{"twenty bad frames warn; only a new status warns again; a good one recovers",
                   quiet_frames(0ms, 19, magic)};
        // The 19 quiet frames stay one short of the threshold, and this is the twentieth. The
        // frame after it has the same status and logs nothing; the cut-short one has a new status
        // and warns at once, with a count of 22.
        s.steps.push_back(
            {frame(1000ms, magic), frame_logs({bad_frames(20, "MagicMismatch([18, 52])")})});
        s.steps.push_back({frame(1050ms, magic), frame_gives(std::nullopt)});
        s.steps.push_back({frame(1100ms, cut_short),
                           frame_logs({bad_frames(22, "Short { expected: 73, got: 40 }")})});
        s.steps.push_back({frame(1150ms), frame_logs({recovered_frame})});
        // The good frame has restarted the count, so a single bad frame logs nothing even though
        // this status was warned about before.
        s.steps.push_back({frame(1200ms, magic), frame_gives(std::nullopt)});
        out.push_back(std::move(s));
    }
    // A change is posted even while writes have to wait, and settings_writable follows the latest
    // frame. After the failed poll the same muted settings come back and are not posted again; the
    // last frame returns to the defaults, which is a change.
    out.push_back({"settings: posted when they change; writes wait out standby and restarts",
                   {
                       {frame(0ms, ok, standby()), frame_gives(standby(), false)},
                       {frame(50ms, ok, standby()), frame_gives(std::nullopt, false)},
                       {frame(100ms, ok, restart_pending()), frame_gives(restart_pending(), false)},
                       {frame(150ms, ok, muted()), frame_gives(muted())},
                       {fails(200ms), posts()},
                       {frame(250ms, ok, muted()), frame_gives(std::nullopt)},
                       {frame(300ms), frame_gives(Settings{})},
                   }});
    return out;
}

TEST(PollHealthTracker, EachPollOfASequenceGivesItsLinesPostsAndSettings) {
    // The clock is driven by adding offsets to this fixed point, so seconds of polling are tested
    // without sleeping and with exact boundaries.
    const Clock::time_point origin{};
    for (const Sequence& sequence : sequences()) {
        // A new tracker for each sequence keeps counts, remembered settings and warnings of one
        // from leaking into the next.
        PollHealthTracker tracker{std::string(serial)};
        for (std::size_t i = 0; i < sequence.steps.size(); ++i) {
            const Poll& poll = sequence.steps[i].poll;
            const Gives& expected = sequence.steps[i].gives;
            const auto sent = origin + poll.at;
            const auto back = sent + poll.took;
            TelemetrySnapshot snapshot;
            snapshot.raw.assign(60, 0);
            snapshot.adsp_status = poll.status;
            snapshot.settings = poll.settings;
            // failed() needs both times, because silence runs from when a poll was sent while
            // posts are spaced by when polls came back. undecodable() needs only the second.
            const PollOutcome got =
                poll.kind == Poll::Kind::Fails        ? tracker.failed(sent, back, "timed out")
                : poll.kind == Poll::Kind::Unreadable ? tracker.undecodable(back, "bad reply")
                                                      : tracker.decoded(snapshot);
            const std::string where = std::string(sequence.name) + ", poll " + std::to_string(i);
            EXPECT_EQ(got.lines, expected.lines) << where;
            EXPECT_EQ(got.post_health, expected.post_health) << where;
            EXPECT_EQ(got.settings_seen, expected.settings_seen) << where;
            EXPECT_EQ(got.settings_writable, expected.settings_writable) << where;
        }
    }
}

TEST(PollHealthTracker, HealthCountsWhatThePollsShowed) {
    PollHealthTracker tracker{std::string(serial)};
    const Clock::time_point origin{};
    (void)tracker.failed(origin, origin + 10ms, "timed out");
    (void)tracker.failed(origin + 2s, origin + 2s, "timed out");
    // The second poll is back exactly 2 s after the first was sent, though only 1.99 s after the
    // first came back. This pins both the start of the measurement and that the limit itself
    // counts.
    EXPECT_TRUE(tracker.health().not_answering);
    EXPECT_EQ(tracker.health().consecutive_failures, 2U);
    (void)tracker.undecodable(origin + 3s, "bad reply");
    // An unreadable reply proves that the unit answers, so it clears the silence and its failures
    // while adding to its own count.
    EXPECT_FALSE(tracker.health().not_answering);
    EXPECT_EQ(tracker.health().consecutive_failures, 0U);
    EXPECT_EQ(tracker.health().unreadable_responses, 1U);

    TelemetrySnapshot snapshot;
    snapshot.raw.assign(61, 0);
    snapshot.adsp_status = magic;
    snapshot.rx_stats = UartRxStats{7, 1, {2, 3}};
    (void)tracker.decoded(snapshot);
    // The whole struct is compared, so fields not set here must hold their defaults. The
    // unreadable count outlives the decoded frame, and a frame with a bad status is both a
    // successful poll and a bad frame.
    PollHealth expected;
    expected.last_status = magic;
    expected.last_rx_stats = UartRxStats{7, 1, {2, 3}};
    expected.last_response_len = 61;
    expected.unreadable_responses = 1;
    expected.successful_polls = 1;
    expected.consecutive_bad_frames = 1;
    EXPECT_EQ(tracker.health(), expected);
}

TEST(PollHealthTracker, EveryHundredthDroppedFrameIsLoggedWithTheCount) {
    PollHealthTracker tracker{std::string(serial)};
    std::vector<std::pair<int, PollLogLine>> logged;
    // 250 drops pass the second hundred and stop short of the third, so exactly two lines are due.
    // The count in them is the running total, 200 and not another 100.
    for (int i = 1; i <= 250; ++i) {
        if (auto l = tracker.frame_dropped()) {
            logged.emplace_back(i, *l);
        }
    }
    const auto dropped = [](const char* count) {
        return line(log::Level::Debug, "Consumer is falling behind; dropping telemetry frames",
                    {{"dropped_telemetry_frames", count}});
    };
    const std::vector<std::pair<int, PollLogLine>> expected{{100, dropped("100")},
                                                            {200, dropped("200")}};
    EXPECT_EQ(logged, expected);
}

}  // namespace
}  // namespace dsp_device::session
