// The chart's grid lines, ticks, axis labels and hover readout tags for a view and plot size.
#pragma once

#include <string>
#include <vector>

#include <quorvane/widget/chart/labels.hpp>
#include <quorvane/widget/chart/state.hpp>
#include <ui/geometry.hpp>

namespace quorvane::widget::chart {

struct FrequencyLabels {
    std::vector<float> values;  // Hz, ascending
    Decimals decimals;          // below 1000 Hz, and in kHz from 1000 Hz
};

// A plot width ≤ 0 counts as 900 px.
FrequencyLabels frequency_label_values(const ViewWindow& view, float plot_width);
std::vector<std::string> format_frequency_labels(const FrequencyLabels& labels);
// The frequency under the pointer (not trimmed).
std::string format_readout_frequency(float value, std::size_t decimals, std::size_t kilo_decimals);

struct MagnitudeTable {
    float min = 0.0F;
    float max = 0.0F;
    float step = 0.0F;
};
MagnitudeTable magnitude_table(MagnitudeRange range);
std::vector<float> magnitude_ticks(MagnitudeRange range);
// 30° when the magnitude grid meets it every turn (standard), else 45°.
float phase_step(MagnitudeRange range);
std::vector<float> phase_ticks(float step);
// The ticks that get a label: every one when they lie 18 px apart, else every k-th about 0.
std::vector<float> label_ticks(const std::vector<float>& values, float axis_length, float step,
                               float span);

TickSet build_tick_set(const ChartState& state, float plot_width);

// The frequency, magnitude and (with phase shown) phase tags at the cursor; `plot` is the plot
// rectangle (its size is used).
std::vector<ReadoutTag> hover_readout_tags(const ChartState& state, const ui::Rectangle& plot);

}  // namespace quorvane::widget::chart
