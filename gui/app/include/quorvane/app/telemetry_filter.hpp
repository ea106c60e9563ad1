#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>

#include <dsp_device/session/handle.hpp>
#include <quorvane/screen/telemetry/displayed_telemetry.hpp>

// The session bridge's filter: while the telemetry window is closed, a unit's telemetry and
// poll-health events that would change nothing on screen are dropped before they reach the GUI.
namespace quorvane::telemetry_filter {

// What the screens show of a telemetry event, with the two counters the telemetry window adds.
struct TelemetryProjection {
    screen::telemetry::DisplayedTelemetry shown;
    // Only with a decoded frame: its lock-loss count and its eight fault counters.
    struct FrameCounters {
        std::optional<std::uint8_t> spdif_lock_losses;
        std::array<std::uint8_t, 8> fault_counters{};
        friend bool operator==(const FrameCounters&, const FrameCounters&) = default;
    };
    std::optional<FrameCounters> counters;
    friend bool operator==(const TelemetryProjection&, const TelemetryProjection&) = default;
};

// The poll-health fields the screens show.
struct PollHealthProjection {
    dsp_device::session::AdspStatus last_status;
    std::size_t last_response_len = 0;
    std::uint32_t consecutive_failures = 0;
    bool not_answering = false;
    bool bad_frame_warned = false;
    friend bool operator==(const PollHealthProjection&, const PollHealthProjection&) = default;
};

TelemetryProjection project(const dsp_device::session::TelemetrySnapshot& snapshot);
PollHealthProjection project(const dsp_device::session::PollHealth& health);

// Drops are counted over all units; every thousandth is logged at debug level.
inline constexpr std::uint64_t drop_log_interval = 1000;

class TelemetryFilter {
  public:
    // True when the event goes on to the application. With the telemetry window open every event
    // passes (and becomes the unit's last shown state).
    bool forward(const dsp_device::session::SessionEvent& event, bool telemetry_window_open);
    // Whether the event `forward` last passed is a telemetry frame equal to the unit's last
    // forwarded one: it shows nothing new and need not wake the application on its own.
    [[nodiscard]] bool repeated_last_frame() const { return repeated_; }

    std::uint64_t dropped() const { return dropped_; }

  private:
    struct Shown {
        std::optional<TelemetryProjection> telemetry;
        std::optional<PollHealthProjection> health;
        // The last forwarded frame itself: every screen shows a function of it.
        std::shared_ptr<const dsp_device::session::TelemetrySnapshot> frame;
    };
    void count_drop(const dsp_device::session::SerialNumber& serial);
    template <class Projection>
    bool pass(const dsp_device::session::SerialNumber& serial,
              std::optional<Projection> Shown::*slot, Projection projection,
              bool telemetry_window_open);

    std::map<dsp_device::session::SerialNumber, Shown> last_;
    std::uint64_t dropped_ = 0;
    bool repeated_ = false;
};

}  // namespace quorvane::telemetry_filter
