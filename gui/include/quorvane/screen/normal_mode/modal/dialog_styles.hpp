// Looks the device dialogs share: the dialog card's confirm style, under the device dialogs' name.
#pragma once

#include <quorvane/modal/dialog_card.hpp>

namespace quorvane::normal_mode::modal {

using quorvane::modal::confirm_button_style;

}  // namespace quorvane::normal_mode::modal
