#include <quorvane/base/styles.hpp>
#include <quorvane/widgets/cover.hpp>
#include <ui/widget/container.hpp>
#include <ui/widget/flex.hpp>
#include <ui/widget/mouse_area.hpp>
#include <ui/widget/opaque.hpp>
#include <ui/widget/scrollable.hpp>
#include <ui/widget/space.hpp>
#include <ui/widget/stack.hpp>

namespace quorvane {

using namespace ui::widget;
using ui::Length;

ui::Element with_dialog_layer(ui::Element page, ui::Element dialog) {
    // A dialog taller than the window scrolls as a whole, so its buttons can always be reached;
    // one that fits is laid out as without the scrolling, centred in the window.
    ui::Element centred = scrollable(container(std::move(dialog)).center(Length::fill()))
                              .viewport_sized()
                              .width(Length::fill())
                              .height(Length::fill())
                              .style(styles::scrollbar_style);
    ui::Element layer = opaque(mouse_area(
        container(std::move(centred)).center(Length::fill()).style(styles::backdrop_style)));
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
