/*
 * Builds the recovery screen's state for a newly connected unit and keeps its derived parts up to
 * date. Creation chooses the notice to open with, copies the unit's description and then checks
 * each profile slot. Later changes to held profiles go through check_slot again, and
 * sync_animation ties the animation clock to whether an operation is running.
 */
#include <dsp_device/capability/firmware/bundle.hpp>
#include <gui_widget/clock.hpp>
#include <quorvane/overloaded.hpp>
#include <quorvane/screen/recovery_mode/state.hpp>

namespace quorvane::screen::recovery_mode {
namespace {

namespace dp = dsp_protocol;
namespace firmware = dsp_device::capability::firmware;

// profile_rows in info.cpp compares against 9 and 255 as plain numbers, so a change to these
// constants must be made there too.
constexpr std::uint8_t code_valid = 8;
constexpr std::uint8_t code_repairable = 9;
constexpr std::uint8_t code_empty = 255;

// A recovery-image update is pending: the status says so, or its last transaction was a rebase
// that failed for another reason than an invalid upgrade slot.
bool rebase_pending_at_connect(const std::optional<firmware::FirmwareUpgradeStatus>& status) {
    // A failure reason reported by the upgrade status; it has nothing to do with the repairable
    // slot code, which happens to share the number.
    constexpr std::uint8_t slot_not_valid = 9;
    if (!status) {
        return false;
    }
    return status->rebase_pending ||
           (status->state == firmware::UpgradeState::Failed &&
            status->kind == dp::FirmwareImageKind::Rebase && status->reason != slot_not_valid);
}

}  // namespace

std::uint8_t slot_check_code(const SlotCheck& check) {
    return std::visit(Overloaded{
                          [](const SlotCheck::Valid&) { return code_valid; },
                          [](const SlotCheck::Repairable&) { return code_repairable; },
                          [](const SlotCheck::Empty&) { return code_empty; },
                          [](const SlotCheck::Unreadable& u) {
                              // An unreadable slot reports the position of its error alternative,
                              // so reordering that variant changes the codes.
                              return static_cast<std::uint8_t>(u.error.value.index());
                          },
                      },
                      check.value);
}

RebaseImageSource bundled_rebase_images() {
    return [](DeviceModel model, std::uint32_t sector) {
        return firmware::bundled_rebase_image(model, sector);
    };
}

RecoveryMode RecoveryMode::create(dp::SerialNumber serial,
                                  const dsp_device::session::UnitDescription& unit,
                                  SharedBytes flash, std::optional<dp::BootMetadata> boot,
                                  const RebaseImageSource& rebase_images) {
    std::optional<RebaseImage> rebase_image;
    // The image is looked up by the first user sector, which only the factory fingerprint
    // supplies; an empty source is skipped because calling it would throw.
    if (unit.factory_fingerprint && rebase_images) {
        rebase_image = rebase_images(unit.model, unit.factory_fingerprint->first_user_sector);
    }
    RecoveryMode state;
    // A required reset takes precedence over a plain pending restart. The notice needs
    // rebase_image, so it is worked out before the image is moved into the state.
    if (auto notice = modal::reset_required_notice(unit, rebase_image)) {
        state.modal = RecoveryModal{RecoveryModal::FirmwareProgress{*notice}};
    } else if (unit.restart_required) {
        state.modal = RecoveryModal{
            RecoveryModal::FirmwareProgress{{ResetRequired::Kind::RestartPending, false}}};
    }
    state.rebase_pending = rebase_pending_at_connect(unit.upgrade_status);
    state.capabilities = unit.capabilities;
    state.firmware_version = unit.firmware;
    state.model = unit.model;
    state.operating_mode = unit.mode;
    state.serial_number = serial;
    state.flash_image = std::move(flash);
    state.boot_metadata = boot;
    state.rebase_image = std::move(rebase_image);
    // A placeholder that the loop overwrites. The loop must come after model and flash_image are
    // set, because check_slot reads both.
    state.slot_checks.fill(SlotCheck{SlotCheck::Valid{true}});
    for (const ProfileId slot : dp::all_profile_ids) {
        check_slot(state, slot);
    }
    return state;
}

// Has to run again whenever slot_profiles changes for a slot, as the factory reset does after each
// write; otherwise the stored check goes stale.
void check_slot(RecoveryMode& state, ProfileId slot) {
    const std::size_t index = dp::slot_number(slot) - 1U;
    state.slot_checks.at(index) =
        check_profile_slots(state.flash(), state.model, slot, state.slot_profiles.at(index));
}

// Safe to call repeatedly: a running operation keeps its first start time, and the clock is
// cleared once the operation is gone.
void sync_animation(RecoveryMode& state) {
    if (!state.operation) {
        state.animation.reset();
    } else if (!state.animation) {
        state.animation = gui_widget::now();
    }
}

}  // namespace quorvane::screen::recovery_mode
