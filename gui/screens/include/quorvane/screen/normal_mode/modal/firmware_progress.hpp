// The card that tells where a firmware upgrade or recovery-image update stands when it needs
// the user, with "Retry" (and "Cancel") where the application can mend it. Both screens show it.
#pragma once

#include <cstdint>

#include <quorvane/screen/modal/reset_required.hpp>
#include <quorvane/screen/normal_mode/device_modal.hpp>
#include <ui/element.hpp>

namespace quorvane::screen::normal_mode::modal {

// The card for one notice; it publishes `FirmwareProgressMessage`s. `recovery` is true on the
// recovery-mode screen.
[[nodiscard]] ui::Element firmware_progress_view(screen::modal::ResetRequired::Kind kind, bool flag,
                                                 bool recovery);

// The centred "Retry" that restarts the upgrade.
[[nodiscard]] ui::Element retry_button();

}  // namespace quorvane::screen::normal_mode::modal
