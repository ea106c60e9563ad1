// Where the profile tab's columns and chart go: settings and inputs on the left, the outputs
// beside them (widened up to a limit and centred when there is room), and the chart below or
// beside the block, whichever leaves it the larger area.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>

#include <ui/geometry.hpp>

namespace quorvane::widget::profile_layout {

inline constexpr float margin = 16.0f;
inline constexpr float margins = 32.0f;
inline constexpr float settings_width = 360.0f;
inline constexpr float output_advance = 378.0f;  // settings column plus its gap
inline constexpr float output_natural_width = 175.0f;
inline constexpr float output_widest = 227.49998f;
inline constexpr float output_gap = 10.0f;  // also the room kept for a vertical scrollbar
inline constexpr float chart_below_min_height = 200.0f;
inline constexpr float chart_beside_min_extra = 701.0f;

// What the application hears after a layout whose outcome changed.
struct ProfileLayoutReport {
    float natural_width = 0.0f;
    float natural_height = 0.0f;
    float viewport_width = 0.0f;
    float viewport_height = 0.0f;
    bool chart_shown = false;
    friend constexpr bool operator==(const ProfileLayoutReport&,
                                     const ProfileLayoutReport&) = default;
};

// One decision for an output column `column_height` high.
struct Decision {
    float column_width = output_natural_width;  // of one output channel
    float x0 = margin;                          // the block's left edge
    ui::Size content;                           // the scrolled content's size
    std::optional<ui::Rectangle> chart;
};

// `outputs` output channels, `children` 2 or 3, `available` the viewport (Q, P).
[[nodiscard]] Decision decide(ui::Size available, std::size_t outputs, std::size_t children,
                              float column_height);

// The width of the whole output column for channels `column_width` wide.
[[nodiscard]] float output_column_width(std::size_t outputs, float column_width);

struct Plan {
    Decision decision;
    float column_height = 0.0f;  // the output column's final height
    ProfileLayoutReport report;
};

// Lays the output column out through `measure` (its width → its height) as few times as it
// can: once with a right cached height, at most three times.
[[nodiscard]] Plan plan(ui::Size available, std::size_t outputs, std::size_t children,
                        std::optional<float> cached_height,
                        const std::function<float(float width)>& measure);

}  // namespace quorvane::widget::profile_layout
