// The one tooltip form of the main window and the editor screens: shown after 1 s, no gap,
// padding 5, kept inside the window; the tip is the text in a bubble at most 280 px wide.
#pragma once

#include <chrono>
#include <string>

#include <gui_widget/tooltip.hpp>
#include <ui/element.hpp>

namespace quorvane {

[[nodiscard]] ui::Element tip_bubble(std::string text);
[[nodiscard]] gui_widget::Tooltip info_tooltip(
    ui::Element content, std::string tip, gui_widget::TooltipPosition position,
    std::chrono::milliseconds delay = std::chrono::milliseconds(1000));

}  // namespace quorvane
