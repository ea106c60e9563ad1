// The "⚠" indicator of a filter or crossover side that single-precision maths makes marginal or
// unstable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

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

}  // namespace quorvane::screen::filter_editor::editor_type::crossover
