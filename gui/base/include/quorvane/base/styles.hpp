// The application's looks: pure functions from the theme (and the widget's status, and at most
// one captured flag) to the toolkit's style records. Views attach them to widgets by name.
#pragma once

#include <gui_widget/overlay_button.hpp>
#include <gui_widget/text_input/text_input.hpp>
#include <ui/theme.hpp>
#include <ui/widget/button.hpp>
#include <ui/widget/container.hpp>
#include <ui/widget/pick_list.hpp>
#include <ui/widget/rule.hpp>
#include <ui/widget/scrollable.hpp>
#include <ui/widget/slider.hpp>
#include <ui/widget/space.hpp>
#include <ui/widget/text.hpp>

namespace quorvane::styles {

using ui::Theme;
using ui::widget::ButtonStyle;
using ui::widget::ContainerStyle;
using ui::widget::PickListStatus;
using ui::widget::PickListStyle;
using ui::widget::RuleStyle;
using ui::widget::Status;
using ui::widget::TextStyle;

// Main window.
[[nodiscard]] ContainerStyle backdrop_style(const Theme& theme);
[[nodiscard]] ContainerStyle modal_frame_style(const Theme& theme);
[[nodiscard]] RuleStyle prompt_rule_style(const Theme& theme);
[[nodiscard]] ContainerStyle start_card_style(const Theme& theme);
[[nodiscard]] ButtonStyle menu_item_button_style(const Theme& theme, Status status);
[[nodiscard]] ButtonStyle small_button_style(const Theme& theme, Status status);
[[nodiscard]] PickListStyle header_pick_list_style(const Theme& theme, PickListStatus status);

// Shared by every screen.
[[nodiscard]] ContainerStyle tooltip_style(const Theme& theme);
[[nodiscard]] ButtonStyle text_button_style(const Theme& theme, Status status);
[[nodiscard]] gui_widget::text_input::Style text_input_style(const Theme& theme,
                                                             gui_widget::text_input::Status status);
[[nodiscard]] TextStyle muted_text_style(const Theme& theme);
[[nodiscard]] ContainerStyle outlined_box_style(const Theme& theme);
[[nodiscard]] ui::widget::scrolling::Style scrollbar_style(const Theme& theme,
                                                           ui::widget::scrolling::Status status);
[[nodiscard]] ButtonStyle action_button_style(const Theme& theme, Status status);
[[nodiscard]] ContainerStyle popover_style(const Theme& theme);
[[nodiscard]] ContainerStyle panel_style(const Theme& theme);
[[nodiscard]] ButtonStyle toggle_text_button_style(const Theme& theme, Status status, bool on);
[[nodiscard]] ContainerStyle dark_panel_style(const Theme& theme);
[[nodiscard]] ButtonStyle translucent_button_style(const Theme& theme, Status status);
[[nodiscard]] ContainerStyle corner_box_style(const Theme& theme);
[[nodiscard]] ButtonStyle tab_button_style(const Theme& theme, Status status);
[[nodiscard]] ButtonStyle slot_tab_style(const Theme& theme, Status status, bool selected);
[[nodiscard]] ContainerStyle marker_fill_style(const Theme& theme, bool set);
[[nodiscard]] TextStyle marker_text_style(const Theme& theme, bool set);
[[nodiscard]] ButtonStyle device_selector_button_style(const Theme& theme, Status status,
                                                       bool flag);
[[nodiscard]] ButtonStyle demo_button_style(const Theme& theme, Status status);

// The unit header's volume controls.
[[nodiscard]] ButtonStyle mute_button_style(const Theme& theme, Status status, bool muted);
[[nodiscard]] ui::widget::SliderStyle volume_slider_style(const Theme& theme,
                                                          ui::widget::SliderStatus status);
// The output strip drawn highlighted: the panel look with a 1 px strong primary border.
[[nodiscard]] ContainerStyle strip_highlight_style(const Theme& theme);

// The chart toolbar.
[[nodiscard]] gui_widget::OverlayButtonStyle overlay_button_style(
    const Theme& theme, gui_widget::OverlayButtonStatus status);
[[nodiscard]] ButtonStyle icon_button_style(const Theme& theme, Status status);
[[nodiscard]] ButtonStyle menu_entry_style(const Theme& theme, Status status);
[[nodiscard]] ContainerStyle menu_surface_style(const Theme& theme);
[[nodiscard]] RuleStyle separator_style(const Theme& theme);
[[nodiscard]] TextStyle help_marker_style(const Theme& theme);

// Captured-flag forms, for widgets that take a plain style function.
[[nodiscard]] ui::widget::ButtonStyleFn toggle_text_button(bool on);
[[nodiscard]] ui::widget::ButtonStyleFn slot_tab(bool selected);
[[nodiscard]] ui::widget::ContainerStyleFn marker_fill(bool set);
[[nodiscard]] ui::widget::TextStyleFn marker_text(bool set);
[[nodiscard]] ui::widget::ButtonStyleFn device_selector_button(bool flag);
[[nodiscard]] ui::widget::ButtonStyleFn mute_button(bool muted);

// Lightens in OkLCh and widens the chroma in proportion to how dark the colour was:
// C × (2·amount / max(L, 0.05) + 1), then L = min(1, L + amount). Hue and alpha stay.
[[nodiscard]] ui::Color lighten_with_chroma(const ui::Color& color, float amount);

}  // namespace quorvane::styles
