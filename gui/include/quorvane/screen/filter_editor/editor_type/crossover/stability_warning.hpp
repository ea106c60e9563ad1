// The "⚠" indicator of a filter or crossover side that single-precision maths makes marginal or
// unstable, and the header of a crossover side that shows it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <ui/element.hpp>

namespace quorvane::screen::filter_editor::editor_type::crossover {

// What the indicator shows of the chart refresh's finding for one filter or side.
struct StabilityWarning {
    std::size_t section_index = 0;  // 0-based
    double pole_radius = 0.0;
    bool unstable = false;  // else marginal
    friend bool operator==(const StabilityWarning&, const StabilityWarning&) = default;
};

// The fixed text of an unstable section, or the marginal one with section number and radius
// (7 decimals).
std::string stability_warning_text(const StabilityWarning& warning);

// The glyph box "biquad-stability-warning" in a hint tooltip above it.
ui::Element stability_warning(const StabilityWarning& warning);

// 0 high pass, 1 low pass.
enum class CrossoverSide : std::uint8_t { HighPass = 0, LowPass = 1 };

// The centred title, the side's swatch (when it has a filter) and the indicator (when there is
// a finding and the side is on or the unit has no switches), a rule below.
ui::Element crossover_side_header(std::string_view title, bool enabled, bool has_filter,
                                  CrossoverSide side, bool enable_switches,
                                  const std::optional<StabilityWarning>& finding);

}  // namespace quorvane::screen::filter_editor::editor_type::crossover
