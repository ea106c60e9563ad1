#pragma once

#include <string>

#include <tl/expected.hpp>

#include <quorvane/base/chart_options.hpp>
#include <quorvane/config/toml_value.hpp>

// Reading the configuration's `chart_options` table into the charts' option records.
namespace quorvane::config {

// Reads one value as a boolean; any other kind gives "invalid type: <value met>, expected a
// boolean", a date-time met as the string of its text.
tl::expected<bool, std::string> chart_option_value(const TomlValue& value);

// Reads the `chart_options` value tolerantly: never fails on content, replacing what it cannot use
// by defaults with warnings of target quorvane::widget::chart::options. A value that is no table
// gives the whole-default configuration's options (crossover range low, magnitude standard).
chart_options::ChartOptionsByType read_chart_options(const TomlValue& value);
chart_options::ChartOptions read_chart_type_options(const TomlValue* value,
                                                    chart_options::EditorType type);

}  // namespace quorvane::config
