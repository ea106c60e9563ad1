#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include <dsp_device/session/telemetry.hpp>

// What the screens show of one telemetry frame. Telemetry that leaves this record unchanged
// changes nothing on screen, so the session bridge drops it before it reaches the GUI.
namespace quorvane::screen::telemetry {

// Below this level (dBFS) a meter shows nothing.
inline constexpr float meter_floor_db = -60.0f;
inline constexpr std::uint32_t block_budget_96k = 5'333'333;
inline constexpr std::uint32_t block_budget_192k = 2'666'666;

enum class StreamWordLength : std::uint8_t { Bits16 = 0, Bits24 = 1, Other = 2 };

// In the order of the frame's channel-status rates; a USB rate code c is c + 3.
enum class StreamRate : std::uint8_t {
    Khz22_05 = 0,
    Khz24 = 1,
    Khz32 = 2,
    Khz44_1 = 3,
    Khz88_2 = 4,
    Khz176_4 = 5,
    Khz48 = 6,
    Khz96 = 7,
    Khz192 = 8,
    NotIndicated = 9,
};

struct OutputMeter {
    float peak = 0.0f;  // linear, 0 or above the meter floor
    bool clipped = false;
    friend bool operator==(const OutputMeter&, const OutputMeter&) = default;
};

struct MeterBlock {
    std::array<float, 2> inputs{};
    std::array<OutputMeter, 8> outputs{};
    friend bool operator==(const MeterBlock&, const MeterBlock&) = default;
};

struct DisplayedTelemetry {
    std::optional<MeterBlock> meters;  // none without a decoded frame
    StreamWordLength word_length = StreamWordLength::Other;
    StreamRate sample_rate = StreamRate::NotIndicated;
    std::uint8_t active_profile = 1;
    std::optional<bool> spdif_locked;  // none without a decoded frame
    bool cycles_exceeded = false;
    friend bool operator==(const DisplayedTelemetry&, const DisplayedTelemetry&) = default;
};

// The peak as a meter shows it: kept when its level is above the floor, else 0.
float displayed_peak(float peak);

// The screen's projection of a snapshot; pure, allocation-free.
DisplayedTelemetry displayed_telemetry(const dsp_device::session::TelemetrySnapshot& snapshot);

}  // namespace quorvane::screen::telemetry
