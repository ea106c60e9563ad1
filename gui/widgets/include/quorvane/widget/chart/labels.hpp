// Frequency-axis label texts: formatting, decimals, estimated widths and spacing, and the label
// boxes a readout covers. Pure.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <ui/geometry.hpp>

namespace quorvane::widget::chart {

// Digits after the point of the plain form and of the kilo form ("k").
struct Decimals {
    std::size_t decimals = 0;
    std::size_t kilo_decimals = 0;

    friend constexpr bool operator==(const Decimals&, const Decimals&) = default;
};

// The value with exactly `decimals` digits, or when that text reads as 1000 or more, the value in
// thousands with `kilo_decimals` digits and "k".
std::string format_frequency_value(float value, std::size_t decimals, std::size_t kilo_decimals);
// format_frequency_value with trailing zeros after the point removed.
std::string frequency_label_text(float value, std::size_t decimals, std::size_t kilo_decimals);

// The fewest decimals (0 to 5) after which x is within 0.01 of a non-zero whole number, else 6.
std::size_t decimals_needed(double x);
Decimals label_decimals(double x);
Decimals value_decimals(float v);

// Estimated width at size 14 from fixed per-character factors, without shaping.
float label_width(std::string_view text);
// The least distance between the centres of two neighbouring labels (at least 35 px).
float label_spacing(std::string_view a, std::string_view b);

// The label boxes that overlap `cover` (not merely touch it), each grown by 1 px on every side.
std::vector<ui::Rectangle> covered_label_boxes(const ui::Rectangle& cover,
                                               const std::vector<ui::Rectangle>& boxes);

}  // namespace quorvane::widget::chart
