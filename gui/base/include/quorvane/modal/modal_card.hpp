#pragma once

// The head every dialog opens with (a centred title, an optional on/off indicator and close
// button, a rule under them) and the frame the dialogs sit in.

#include <optional>
#include <string>

#include <ui/element.hpp>
#include <ui/widget/common.hpp>
#include <ui/widget/container.hpp>
#include <ui/widget/flex.hpp>

namespace quorvane::modal {

struct ModalCard {
    std::string title;
    ui::widget::MessageFactory on_close;  // none: no close button
    std::optional<bool> status;           // none: no indicator
};

// Appends the head block to the column (dialogs pass a fresh one) and returns it. The title keeps
// its natural width on one line; the two sides share what is left.
ui::widget::Flex modal_card(ui::widget::Flex column, const ModalCard& card);

// The device dialogs' name for the same head (`status` is their badge, `on_close` their close).
using ModalHeader = ModalCard;
inline ui::widget::Flex modal_header(ui::widget::Flex column, const ModalHeader& header) {
    return modal_card(std::move(column), header);
}

// The "modal-frame" container: the theme's weak background, corner radius 10, padding 24.
ui::widget::Container modal_frame(ui::Element content, float width);

}  // namespace quorvane::modal
