/*
 * Turns the result of each poll into log lines and a decision on posting the health, and keeps the
 * state that spans polls. A poll ends in failed, undecodable or decoded; the last two both pass
 * through answering_again, because even an unreadable reply ends a run of failures. Poll lines are
 * written when a state changes, not on every poll. failed and undecodable share last_post_ to
 * space out their posts. The caller passes in the time, so no clock is read here.
 */
#include "session/poll_health_tracker.hpp"

#include <utility>

#include <fmt/format.h>

namespace dsp_device::session {
namespace {

using namespace std::chrono_literals;

// Failures for this long before the unit counts as not answering.
constexpr auto not_answering_after = 2s;
// At most one health post a second while failures or unreadable replies go on.
constexpr auto post_interval = 1s;
// Invalid ADSP frames in a row before the warning: the SHARC is no longer just booting.
constexpr std::uint32_t bad_frames_warned_at = 20;
constexpr std::uint64_t dropped_frames_logged_every = 100;

}  // namespace

std::vector<log::Field> PollHealthTracker::with_serial(std::vector<log::Field> fields) const {
    fields.insert(fields.begin(), log::Field{"serial", serial_});
    return fields;
}

// Clears the failure run, but returns a line only if the run had been reported. std::exchange
// reads and clears the flag in one step, so the line comes once per outage.
std::optional<PollLogLine> PollHealthTracker::answering_again() {
    health_.consecutive_failures = 0;
    first_failure_.reset();
    if (!std::exchange(health_.not_answering, false)) {
        return std::nullopt;
    }
    return PollLogLine{log::Level::Info, "Device is answering polls again", with_serial({})};
}

PollOutcome PollHealthTracker::failed(Clock::time_point start, Clock::time_point now,
                                      std::string_view error) {
    // Keeps the count from before this failure: 0 means that this one opens a run, and the
    // interval below does not hold it back.
    const std::uint32_t old_failures = health_.consecutive_failures++;
    if (!first_failure_) {
        // The run is timed from the sending of its first failed request, so the wait for that
        // request counts. One sent at 0 s that fails at 2 s marks the unit as not answering
        // straight away.
        first_failure_ = start;
    }
    PollOutcome out;
    // This branch comes before the interval test, so the change is posted even within a second of
    // the last post. The flag limits the warning to one per run.
    if (!health_.not_answering && now - *first_failure_ >= not_answering_after) {
        health_.not_answering = true;
        last_post_ = now;
        out.lines.push_back(
            {log::Level::Warn,
             "Device has not answered a poll for 2s; the USB link may be unstable or the device "
             "may have disconnected",
             with_serial({{"consecutive_failures", fmt::format("{}", health_.consecutive_failures)},
                          {"error", std::string(error)}})});
        out.post_health = true;
        return out;
    }
    // With failures at 0.0, 0.4, 0.8 and 1.2 s, the first and the last are posted. The count still
    // rises in between and goes out with the next post.
    if (last_post_ && old_failures > 0 && now - *last_post_ < post_interval) {
        return out;
    }
    out.post_health = true;
    last_post_ = now;
    return out;
}

PollOutcome PollHealthTracker::undecodable(Clock::time_point now, std::string_view error) {
    PollOutcome out;
    const auto again = answering_again();
    ++health_.unreadable_responses;
    bool first = false;
    bool marked = false;
    // The first unreadable reply of a run is posted whatever the interval says; later ones wait
    // until a second has passed since the last post.
    if (!undecodable_) {
        undecodable_ = true;
        last_post_ = now;
        first = true;
    } else if (!last_post_ || now - *last_post_ >= post_interval) {
        last_post_ = now;
        marked = true;
    }
    if (again) {
        out.lines.push_back(*again);
    }
    if (first) {
        out.lines.push_back(
            {log::Level::Warn,
             "Device poll response could not be decoded; the device may be running firmware "
             "newer than this app",
             with_serial({{"unreadable_responses", fmt::format("{}", health_.unreadable_responses)},
                          {"error", std::string(error)}})});
    }
    // The end of an outage is posted even inside the interval. If it is the only reason,
    // last_post_ keeps its old value.
    out.post_health = first || marked || again.has_value();
    return out;
}

PollOutcome PollHealthTracker::decoded(const TelemetrySnapshot& snapshot) {
    PollOutcome out;
    if (auto again = answering_again()) {
        out.lines.push_back(std::move(*again));
    }
    if (std::exchange(undecodable_, false)) {
        out.lines.push_back(
            {log::Level::Info, "Device poll responses can be decoded again", with_serial({})});
    }
    ++health_.successful_polls;
    health_.last_response_len = snapshot.raw.size();
    health_.last_rx_stats = snapshot.rx_stats;
    if (snapshot.adsp_status.is_ok()) {
        health_.consecutive_bad_frames = 0;
        if (std::exchange(health_.bad_frame_warned, false)) {
            out.lines.push_back({log::Level::Info,
                                 "Device poll recovered a valid ADSP telemetry frame",
                                 with_serial({{"adsp_status", debug_text(snapshot.adsp_status)}})});
        }
    } else {
        const std::uint32_t n = ++health_.consecutive_bad_frames;
        // Bad frames 1 to 19 are silent and the 20th warns. After that, only a changed status
        // warns: if frames 20 to 25 share one status and 26 brings another, lines come at 20 and
        // 26. A valid frame starts the count again.
        if ((n == bad_frames_warned_at && !health_.bad_frame_warned) ||
            (health_.bad_frame_warned && !(snapshot.adsp_status == health_.last_status))) {
            health_.bad_frame_warned = true;
            out.lines.push_back(
                {log::Level::Warn,
                 fmt::format("Device poll has returned an invalid ADSP telemetry frame for {} "
                             "consecutive polls, so this is not the SHARC still booting",
                             n),
                 with_serial({{"adsp_status", debug_text(snapshot.adsp_status)},
                              {"rx_stats", debug_text(snapshot.rx_stats)},
                              {"consecutive_bad_frames", fmt::format("{}", n)}})});
        }
    }
    // Must stay after the comparison above, which needs the status of the previous decoded poll.
    health_.last_status = snapshot.adsp_status;
    out.post_health = true;
    // Empty until the first decoded poll, so the first settings count as changed.
    if (!last_settings_ || *last_settings_ != snapshot.settings) {
        last_settings_ = snapshot.settings;
        out.settings_seen = snapshot.settings;
    }
    // Worked out on each decoded poll, so it can be true while settings_seen is empty.
    out.settings_writable = !snapshot.settings.in_standby && !snapshot.settings.restart_required;
    return out;
}

std::optional<PollLogLine> PollHealthTracker::frame_dropped() {
    // The count is never reset, so the logged number is the total for this tracker. It rises
    // before the test, which zero would also pass.
    ++dropped_frames_;
    if (dropped_frames_ % dropped_frames_logged_every != 0) {
        return std::nullopt;
    }
    return PollLogLine{
        log::Level::Debug, "Consumer is falling behind; dropping telemetry frames",
        with_serial({{"dropped_telemetry_frames", fmt::format("{}", dropped_frames_)}})};
}

}  // namespace dsp_device::session
