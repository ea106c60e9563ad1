// The notice shown when a unit's firmware upgrade or recovery-image update was interrupted, is
// still running or is pending.
#pragma once

#include <cstdint>
#include <optional>

#include <dsp_device/capability/firmware/types.hpp>
#include <dsp_device/session/vocabulary.hpp>

namespace quorvane::screen::modal {

struct ResetRequired {
    enum class Kind : std::uint8_t {
        RestartPending = 0,
        // flag: the unit must be turned off and on to finish (clear: it restarts itself).
        Installed = 1,
        UpgradeFailed = 2,
        UpgradeInterrupted = 3,
        // flag: this program carries the unit's recovery image, so the update can be retried.
        RebaseInterrupted = 4,
        FinishFailed = 5,
        UpgradeNeeded = 6,
        UpdateInProgress = 7,
    };
    Kind kind = Kind::RestartPending;
    bool flag = false;
    friend bool operator==(const ResetRequired&, const ResetRequired&) = default;
};

// The notice for what the unit reported at connect, logging why; `rebase_image` is the recovery
// image this program carries for the unit (`bundled_rebase_image`), if any.
[[nodiscard]] std::optional<ResetRequired> reset_required_notice(
    const dsp_device::session::UnitDescription& unit,
    const std::optional<dsp_device::capability::firmware::RebaseImage>& rebase_image);

}  // namespace quorvane::screen::modal
