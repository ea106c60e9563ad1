// Frequency ticks and labels of the logarithmic axis: decade tiers for wide windows, linear steps
// for windows narrower than half a decade. Pure.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace quorvane::widget::chart {

// Q·t for each multiplier t, leaving out products beyond 32 bits.
std::vector<std::uint32_t> decade_multiples(std::uint32_t decade,
                                            const std::vector<std::uint32_t>& multipliers);

// Integer frequencies inside [fmin, fmax] in the order of acceptance (callers sort): the Nyquist
// frequency when the window ends there, the decades, their multiples 2 and 5, 3 and 7, 4, 6, 8
// and 9, and finer steps in a decade seen less than half; each kept `min_spacing` px (labels:
// also their half widths plus 10 px) from those accepted before. With `label_scale` every value v
// is judged as the label of v / label_scale. A plot width ≤ 0 counts as 900 px.
std::vector<std::uint32_t> chart_frequency_ticks(float fmin, float fmax, float plot_width,
                                                 float min_spacing,
                                                 std::optional<float> label_scale);

// A label step m·10^e (m 1, 2 or 5; e ≥ −3).
struct TickStep {
    std::uint32_t multiplier = 1;
    std::int32_t exponent = 0;

    double value() const;
    friend constexpr bool operator==(const TickStep&, const TickStep&) = default;
};

// For 0 < fmin < fmax < 3.1622776985168457·fmin: the largest step with at least five steps in
// the window whose widest label fits one step at the window's top; none for other windows.
std::optional<TickStep> narrow_window_step(float fmin, float fmax, float plot_width);

// The multiples k·m·10^e inside [fmin, fmax], ascending, rounded to single precision.
std::vector<float> linear_tick_values(std::uint32_t multiplier, std::int32_t exponent, float fmin,
                                      float fmax);

}  // namespace quorvane::widget::chart
