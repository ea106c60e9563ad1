// The telemetry loop's memory of how a unit answers its polls: when it stopped answering, whether
// its replies can be read, whether its ADSP frames are valid, which settings it last showed and
// how many frames the consumer dropped. It decides what to log and when to post the health; the
// loop does the I/O.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <dsp_device/log.hpp>
#include <dsp_device/session/telemetry.hpp>
#include <dsp_protocol/global_settings.hpp>

namespace dsp_device::session {

struct PollLogLine {
    log::Level level = log::Level::Info;
    std::string message;
    std::vector<log::Field> fields;
    friend bool operator==(const PollLogLine&, const PollLogLine&) = default;
};

// What one poll calls for, in this order: the lines to log, a post of `health()`, a post of the
// settings when they changed, and whether parked settings may be written now.
struct PollOutcome {
    std::vector<PollLogLine> lines;
    bool post_health = false;
    std::optional<dsp_protocol::GlobalSettings> settings_seen;
    bool settings_writable = false;  // not in standby and no restart pending
};

class PollHealthTracker {
  public:
    using Clock = std::chrono::steady_clock;

    explicit PollHealthTracker(std::string serial_text) : serial_(std::move(serial_text)) {}

    // The request sent at `start` failed with `error`; `now` is when it came back.
    PollOutcome failed(Clock::time_point start, Clock::time_point now, std::string_view error);
    // The reply came back at `now` but could not be decoded.
    PollOutcome undecodable(Clock::time_point now, std::string_view error);
    PollOutcome decoded(const TelemetrySnapshot& snapshot);
    // The consumer's queue refused a frame; every hundredth drop is logged.
    std::optional<PollLogLine> frame_dropped();

    const PollHealth& health() const { return health_; }

  private:
    std::vector<log::Field> with_serial(std::vector<log::Field> fields) const;
    std::optional<PollLogLine> answering_again();

    std::string serial_;
    PollHealth health_;
    std::optional<Clock::time_point> first_failure_;
    std::optional<Clock::time_point> last_post_;
    bool undecodable_ = false;
    std::optional<dsp_protocol::GlobalSettings> last_settings_;
    std::uint64_t dropped_frames_ = 0;
};

}  // namespace dsp_device::session
