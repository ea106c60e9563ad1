// The view of one cycle-cost estimate: verdict, cost against the block budget, profile size,
// the limiting stage and the stage totals.
#pragma once

#include <string>
#include <string_view>

#include <quorvane/screen/telemetry/dsp_health/builders.hpp>
#include <quorvane/screens/profile_costs.hpp>
#include <ui/element.hpp>

namespace quorvane::screen::telemetry::dsp_health {

// Rounded half away from zero and comma-grouped; "(not a number)" for NaN; saturates.
[[nodiscard]] std::string format_cycles(double cycles);

// The margin as a percentage: the margin's shortest decimal with the point moved two places.
[[nodiscard]] std::string margin_percent_text(double margin);

[[nodiscard]] std::string_view cost_unavailable_text(CostUnavailable reason);

// The stage margin that `worst_case_cycles` applied: the margin of the stage whose margined
// total is largest (ties core, IIR, FIR).
[[nodiscard]] double worst_case_margin(const sharc_cycles::CostModel& model);

// "the core", "the IIR accelerator", "the FIR accelerator": the stage with the largest nominal
// total, ties to the core, then the IIR accelerator.
[[nodiscard]] std::string limited_by_text(const sharc_cycles::CostModel& model);

[[nodiscard]] StyledText verdict_text(const sharc_cycles::CostModel& model);

[[nodiscard]] ui::Element cycle_budget_panel(const CostEstimate& estimate);

}  // namespace quorvane::screen::telemetry::dsp_health
