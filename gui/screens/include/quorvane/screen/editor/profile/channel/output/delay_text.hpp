// The tooltip texts of an output's gain and delay boxes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quorvane::screen::editor::profile::channel::output {

// "-120.0 to 30.0dB" and "0.00 to 655.35ms", built once.
[[nodiscard]] std::string_view gain_range_text();
[[nodiscard]] std::string_view delay_range_text();

// Millimetres sound travels at 343 m/s in `delay` hundredths of a millisecond, rounded half
// away from zero.
[[nodiscard]] std::int64_t delay_distance_mm(std::uint16_t delay);
// The distance as shown: "3mm", "10.3cm", "1.002m"; empty for 0.
[[nodiscard]] std::string delay_distance_text(std::uint16_t delay);
// The delay box's tooltip: the range text, then the distance on its own line when above 0.
[[nodiscard]] std::string delay_tooltip_text(std::uint16_t delay);

}  // namespace quorvane::screen::editor::profile::channel::output
