/*
 * Adapts the toolkit's popover to the gui_widget interface by holding one on the heap and
 * forwarding settings to it. Each setter is called on an rvalue and passes rebuild a lambda that
 * chains the toolkit's own rvalue setter, so calls can be strung together on a temporary.
 */
#include <gui_widget/anchored_popover.hpp>

namespace gui_widget {

namespace {
ui::widget::popover::Placement toolkit(PopoverPlacement p) {
    using P = ui::widget::popover::Placement;
    switch (p) {
        case PopoverPlacement::Auto:
            return P::Auto;
        case PopoverPlacement::Top:
            return P::Top;
        case PopoverPlacement::Bottom:
            return P::Bottom;
        case PopoverPlacement::Left:
            return P::Left;
        case PopoverPlacement::Right:
            return P::Right;
    }
    // Reached only for a value outside the listed enumerators, which then falls back to automatic
    // placement.
    return P::Auto;
}
}  // namespace

AnchoredPopover::AnchoredPopover(ui::widget::Id anchor_id, ui::Element content)
    : inner_(std::make_unique<ui::widget::Popover>(std::move(anchor_id), std::move(content))) {}

AnchoredPopover&& AnchoredPopover::popup(ui::Element popup, bool captures_scroll) && {
    // The lambda moves `popup` out through a reference, so it must run at most once and before
    // this call returns.
    return rebuild([&](ui::widget::Popover&& p) -> ui::widget::Popover&& {
        return std::move(p).popup(std::move(popup)).captures_scroll(captures_scroll);
    });
}

AnchoredPopover&& AnchoredPopover::open(bool open) && {
    return rebuild(
        [&](ui::widget::Popover&& p) -> ui::widget::Popover&& { return std::move(p).open(open); });
}

AnchoredPopover&& AnchoredPopover::gap(float gap) && {
    return rebuild(
        [&](ui::widget::Popover&& p) -> ui::widget::Popover&& { return std::move(p).gap(gap); });
}

AnchoredPopover&& AnchoredPopover::placement(PopoverPlacement placement) && {
    return rebuild([&](ui::widget::Popover&& p) -> ui::widget::Popover&& {
        return std::move(p).placement(toolkit(placement));
    });
}

AnchoredPopover&& AnchoredPopover::snap_within_viewport(bool snap) && {
    return rebuild([&](ui::widget::Popover&& p) -> ui::widget::Popover&& {
        return std::move(p).snap_within_viewport(snap);
    });
}

}  // namespace gui_widget
