// The value texts of the telemetry pages, with the colour role each one is drawn in.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <dsp_device/session/telemetry.hpp>
#include <quorvane/screen/telemetry/baseline.hpp>
#include <quorvane/screen/telemetry/dsp_health/builders.hpp>

namespace quorvane::screen::telemetry::dsp_health {

// Cycles of one audio block: 5,333,333 at 96 kHz, 2,666,666 at 192 kHz.
[[nodiscard]] std::uint32_t block_cycle_budget(bool rate_192k);

// "5,000,000 / 5,333,333 (93.8% of budget)", danger above the budget.
[[nodiscard]] StyledText total_cycles_text(std::uint32_t total, bool rate_192k);

// "43.0 °C   (raw 5504)".
[[nodiscard]] std::string temperature_text(std::int16_t raw);

// The value of fault counter `index` against the baseline: "3   (+9 since opened)" and the rest.
[[nodiscard]] StyledText fault_counter_text(std::size_t index, std::uint8_t value,
                                            const TelemetryBaseline& baseline);
[[nodiscard]] StyledText lockloss_text(std::uint8_t value, const TelemetryBaseline& baseline);

// "The DSP restarted once since this window opened.", or nothing.
[[nodiscard]] std::optional<std::string> restart_notice(const TelemetryBaseline& baseline);

inline constexpr std::array<std::string_view, 8> fault_counter_help{
    "Rx blocks arrived faster than the main loop consumed them",
    "SPORT hardware error events, plus Tx/Rx phase-wait timeouts",
    "Hardware error bitmask of the most recent SPORT error, not a count",
    "FIR/IIR accelerator completion timeouts, queue failures and bad events",
    "Biquad state zeroed after diverging (NaN, infinite or huge)",
    "Unrecognised SPI command or parameter bytes",
    "Biquad poles nudged inside the unit circle at profile parse, the profile as designed being "
    "unrealisable in float32",
    "Profiles refused for exceeding a pool or task-count limit",
};

// The input rate the ASRC measures: "48kHz (ratio 2.000)", "n/a", "unsettled", ...
[[nodiscard]] StyledText asrc_rate_text(std::optional<std::uint16_t> ratio, bool rate_192k);

// "1 (left)", "2 (right)", else the number.
[[nodiscard]] std::string channel_number_text(std::uint8_t channel);

// The Wire page's texts.
[[nodiscard]] StyledText reply_length_text(std::size_t length, std::uint32_t consecutive_failures);
[[nodiscard]] StyledText frame_status_text(const dsp_device::session::AdspStatus& status);

// "1073741824 (0.0 dBFS)", "0 (unrecognised)".
[[nodiscard]] std::string amplitude_text(std::uint32_t amplitude);
// "1000.000 Hz".
[[nodiscard]] std::string actual_frequency_text(std::uint32_t millihertz);

}  // namespace quorvane::screen::telemetry::dsp_health
