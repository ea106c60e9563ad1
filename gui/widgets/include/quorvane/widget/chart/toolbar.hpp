// The strip of controls over the filter-editor chart: reset view, the options menu, and the
// frequency- and magnitude-range chips. It keeps no state; every control publishes a
// ChartToolbarMessage.
#pragma once

#include <string>

#include <gui_widget/overlay_button.hpp>
#include <quorvane/widget/chart/options.hpp>
#include <quorvane/widget/chart/toolbar_message.hpp>
#include <ui/element.hpp>

namespace quorvane::widget::chart {

inline constexpr char reset_view_id[] = "chart-reset-view";
inline constexpr char options_button_id[] = "chart-options-button";
inline constexpr char options_menu_id[] = "chart-options-menu";
inline constexpr char range_chip_id[] = "chart-range-chip";
inline constexpr char range_menu_id[] = "chart-range-menu";
inline constexpr char magnitude_chip_id[] = "chart-magnitude-chip";
inline constexpr char magnitude_menu_id[] = "chart-magnitude-menu";

// "10 Hz–200 Hz", "20 Hz–48 kHz", "20 Hz–96 kHz".
std::string frequency_range_text(FrequencyRange range, bool rate_192k);
// "−12/+6 dB", "−24/+12 dB", "−50/+20 dB".
std::string magnitude_range_text(MagnitudeRange magnitude);

// Within 1e-5 relative of the range's default window (a NaN edge never is).
bool view_at_default(FrequencyRange range, float view_low, float view_high, bool rate_192k);

// The type's defaults with show_chain kept.
ChartOptions reset_options(const ChartOptions& options, EditorType editor_type);

// What each control sends, worked out from the options it was built with.
SetOptions toggled_chain(const ChartOptions& options);
SetOptions toggled_phase(const ChartOptions& options);
SetOptions toggled_all_traces(const ChartOptions& options);
SetOptions with_magnitude(const ChartOptions& options, MagnitudeRange magnitude);

ui::Element chart_option_item(std::string label, bool value, const ChartOptions& send);
ui::Element toolbar_tooltip(gui_widget::OverlayButton button, std::string tip);
gui_widget::OverlayButton toolbar_chip(std::string label, ui::Element menu);

// The options button's menu ("Show all filter traces" left out for FIR charts).
ui::Element chart_options_menu(const ChartOptions& options, EditorType editor_type);

// The toolbar element; its messages are ChartToolbarMessage.
ui::Element chart_toolbar(const ChartOptions& options, EditorType editor_type, float view_low,
                          float view_high, bool rate_192k);

}  // namespace quorvane::widget::chart
