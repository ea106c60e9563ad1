#pragma once

// The windows' toasts: the application's list shown as sliding cards over a window's content.

#include <cstddef>
#include <optional>
#include <span>

#include <gui_widget/toast.hpp>
#include <ui/element.hpp>

namespace quorvane {

// From `at` on, a copy of the next toast not kept out of the filter editor window (`at` moves
// past it); none at the end of the list.
[[nodiscard]] std::optional<gui_widget::Toast> next_shown_toast(
    std::span<const gui_widget::Toast> toasts, std::size_t& at);

// The stack of the toasts over `content`, 60 above the bottom; an expired or pressed card sends
// `Message::DismissToast` with its id.
[[nodiscard]] gui_widget::ToastStack toast_stack_entries(ui::Element content,
                                                         std::span<const gui_widget::Toast> toasts);

}  // namespace quorvane
