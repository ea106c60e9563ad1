// The main window's overview chart panel: a header with the side and view selectors, the
// legend and "Open in filter editor", above the signal-chain canvas. Its messages are
// OverviewMessage.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <quorvane/screen/overview/overview.hpp>
#include <ui/element.hpp>
#include <ui/geometry.hpp>

namespace quorvane::screen::overview {

inline constexpr char signal_chain_chart_id[] = "signal-chain-chart";
// From this width on the legend stands inside the header row.
inline constexpr float one_row_width = 1060.0F;

// Whether the overview's chain was built for this unit and its selected slot.
bool chain_matches(const Overview& overview, const DeviceId& device, ProfileId slot);

// One legend entry of an output, as the legend shows it.
struct LegendOutput {
    std::string name;
    OutputIndex index = 0;
    bool dimmed = false;
    bool clickable = false;
};
// The outputs the legend lists for the side (none without a matching chain).
std::vector<LegendOutput> legend_outputs(const Overview& overview, bool matches);

ui::Element overview_header(bool show_phase, ChainSide side, ui::Element middle);
ui::Element overview_legend(const Overview& overview, bool matches);
// The responsive view: the legend inside the header from 1060 px on, below it otherwise.
ui::Element chart_panel_responsive(const Overview& overview, bool matches, ui::Size size);

// The whole panel in its `signal-chain-chart` container: header and legend, a rule, the canvas.
ui::Element overview_panel(const Overview& overview, bool matches);

}  // namespace quorvane::screen::overview
