/*
 * Writes the gain and delay hints shown to the user, including the distance sound travels during a
 * delay. The tooltip joins the delay range with that distance, and the distance text picks its
 * unit from the rounded millimetres.
 */
#include <cmath>

#include <fmt/format.h>

#include <quorvane/screen/editor/profile/channel/output/delay_text.hpp>

namespace quorvane::screen::editor::profile::channel::output {

std::string_view gain_range_text() {
    // The string is static, so it is formatted once and the returned view stays valid after the
    // call.
    static const std::string text = fmt::format("{:.1f} to {:.1f}dB", -120.0, 30.0);
    return text;
}

std::string_view delay_range_text() {
    static const std::string text = fmt::format("{:.2f} to {:.2f}ms", 0.0, 655.35);
    return text;
}

// A delay step is 10 microseconds and sound covers 0.000343 m in one microsecond: a delay of 100
// gives 343 mm, and a delay of 1 gives 3.43, rounded to 3.
std::int64_t delay_distance_mm(std::uint16_t delay) {
    // The order of the products is kept so that the rounding matches the shown examples.
    return static_cast<std::int64_t>(
        std::round(static_cast<double>(delay) * 10.0 * 0.000343 * 1000.0));
}

std::string delay_distance_text(std::uint16_t delay) {
    const auto d = delay_distance_mm(delay);
    // The limits are exclusive: 1000 mm still reads "100.0cm" and 100 mm reads "100mm". Zero gives
    // an empty string, which makes the tooltip leave out its second line.
    if (d > 1000) {
        return fmt::format("{:.3f}m", static_cast<double>(d) / 1000.0);
    }
    if (d > 100) {
        return fmt::format("{:.1f}cm", static_cast<double>(d) / 10.0);
    }
    if (d > 0) {
        return fmt::format("{}mm", d);
    }
    return {};
}

std::string delay_tooltip_text(std::uint16_t delay) {
    const auto distance = delay_distance_text(delay);
    if (distance.empty()) {
        return std::string(delay_range_text());
    }
    return fmt::format("{}\n{}", delay_range_text(), distance);
}

}  // namespace quorvane::screen::editor::profile::channel::output
