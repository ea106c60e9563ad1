// Looks the device dialogs share.
#pragma once

#include <ui/theme.hpp>
#include <ui/widget/button.hpp>

namespace quorvane::normal_mode::modal {

// Confirming actions: green, lighter while hovered, half opaque (label too) while disabled.
[[nodiscard]] ui::widget::ButtonStyle confirm_button_style(const ui::Theme& theme,
                                                           ui::widget::Status status);

}  // namespace quorvane::normal_mode::modal
