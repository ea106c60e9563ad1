/*
 * Both functions stack a page under an opaque, full-size backdrop layer, one with a centred dialog
 * in it and the other with an empty space. The page goes into the Stack first because later
 * elements lie on top of earlier ones.
 */
#include <quorvane/styles.hpp>
#include <quorvane/widget/cover.hpp>
#include <ui/widget/container.hpp>
#include <ui/widget/flex.hpp>
#include <ui/widget/mouse_area.hpp>
#include <ui/widget/space.hpp>

namespace quorvane {

using namespace ui::widget;
using ui::Length;

ui::Element with_dialog_layer(ui::Element page, ui::Element dialog) {
    ui::Element layer = opaque(mouse_area(
        container(std::move(dialog)).center(Length::fill()).style(styles::backdrop_style)));
    return Stack(elements(std::move(page), std::move(layer)))
        .width(Length::fill())
        .height(Length::fill());
}

ui::Element with_busy_cover(ui::Element page) {
    ui::Element cover = opaque(container(Space(Length::shrink(), Length::shrink()))
                                   .center(Length::fill())
                                   .style(styles::backdrop_style));
    return Stack(elements(std::move(page), std::move(cover)));
}

}  // namespace quorvane
