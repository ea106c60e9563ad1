/*
 * Builds the shared tooltip: info_tooltip wraps the content and passes its text to tip_bubble,
 * which makes the visible bubble.
 */
#include <quorvane/base/styles.hpp>
#include <quorvane/widgets/info_tooltip.hpp>
#include <ui/widget/container.hpp>
#include <ui/widget/text.hpp>

namespace quorvane {

ui::Element tip_bubble(std::string text) {
    return ui::widget::container(ui::widget::text(std::move(text)))
        .max_width(280)
        .padding(ui::Padding{5, 10, 5, 10})
        .style(styles::tooltip_style);
}

gui_widget::Tooltip info_tooltip(ui::Element content, std::string tip,
                                 gui_widget::TooltipPosition position,
                                 std::chrono::milliseconds delay) {
    // The tooltip itself is transparent because tip_bubble brings its own style; a visible style
    // here would frame the bubble twice.
    return gui_widget::Tooltip(std::move(content), tip_bubble(std::move(tip)), position)
        .delay(delay)
        .gap(0)
        .padding(5)
        .snap_within_viewport(true)
        .style(gui_widget::tooltip_style::transparent);
}

}  // namespace quorvane
