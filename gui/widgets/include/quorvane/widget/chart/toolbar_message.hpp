// What the chart toolbar publishes. The chart handles ResetView itself and maps the others into
// its view's chart-options message.
#pragma once

#include <variant>

#include <quorvane/widget/chart/options.hpp>

namespace quorvane::widget::chart {

struct SetOptions {
    ChartOptions options;
    friend bool operator==(const SetOptions&, const SetOptions&) = default;
};
struct SetRange {
    FrequencyRange range = FrequencyRange::Full;
    friend bool operator==(const SetRange&, const SetRange&) = default;
};
struct ResetToDefaults {
    ChartOptions options;
    friend bool operator==(const ResetToDefaults&, const ResetToDefaults&) = default;
};
struct ResetView {
    friend bool operator==(const ResetView&, const ResetView&) = default;
};

using ChartToolbarMessage = std::variant<SetOptions, SetRange, ResetToDefaults, ResetView>;

}  // namespace quorvane::widget::chart
