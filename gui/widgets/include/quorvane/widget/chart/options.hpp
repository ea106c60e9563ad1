// The chart's names for the display options the configuration keeps.
#pragma once

#include <quorvane/base/chart_options.hpp>

namespace quorvane::widget::chart {

using chart_options::ChartOptions;
using chart_options::ChartOptionsByType;
using chart_options::default_chart_options;
using chart_options::default_chart_options_by_type;
using chart_options::EditorType;
using chart_options::FrequencyRange;
using chart_options::MagnitudeRange;
using chart_options::options_of;
using chart_options::stored_word;
using chart_options::to_string;

}  // namespace quorvane::widget::chart
