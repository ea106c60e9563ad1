// The fault-counter baselines of the open telemetry window and the DSP restarts seen under it.
#pragma once

#include <array>
#include <cstdint>

#include <dsp_device/session/vocabulary.hpp>

namespace quorvane::screen::telemetry {

// Kept in the application state while the telemetry window is open; the window reads it.
struct TelemetryBaseline {
    std::array<std::uint8_t, 8> counters{};
    std::array<std::uint8_t, 8> last_counters{};
    std::uint32_t last_block_number = 0;
    std::uint32_t restarts = 0;
    dsp_device::session::DeviceId unit{dsp_device::session::DeviceId::Demo{}};
    std::uint8_t lockloss_present = 0;
    std::uint8_t lockloss_baseline = 0;
    // 0 or 1 as for `lockloss_present`, for the last frame; no_baseline while there is none.
    std::uint8_t last_lockloss_present = no_baseline;
    std::uint8_t last_lockloss = 0;

    static constexpr std::uint8_t no_baseline = 2;
    [[nodiscard]] bool exists() const { return last_lockloss_present != no_baseline; }
    friend bool operator==(const TelemetryBaseline&, const TelemetryBaseline&) = default;
};

}  // namespace quorvane::screen::telemetry
