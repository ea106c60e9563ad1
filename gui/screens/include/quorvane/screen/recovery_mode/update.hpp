// The recovery-mode screen's update: its dialogs, the profile export and the device operations
// (factory reset, restart, reflash, recovery-image retry) with their replies and ticks.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include <dsp_device/capability/firmware/bundle.hpp>
#include <quorvane/screen/recovery_mode/message.hpp>
#include <quorvane/screen/recovery_mode/state.hpp>

namespace quorvane::screen::recovery_mode {

using dsp_device::capability::firmware::CarriedFirmware;

// The firmware images a reflash may send (the build's carried ones unless a test gives others).
struct CarriedImages {
    std::span<const CarriedFirmware> firmware =
        dsp_device::capability::firmware::carried_firmware();
};

// `file_dialog_open` is the application's flag: one export at a time.
[[nodiscard]] RecoveryUpdate recovery_mode_update(RecoveryMode& state, RecoveryMessage message,
                                                  bool& file_dialog_open,
                                                  const CarriedImages& images = {});

[[nodiscard]] RecoveryUpdate start_factory_reset(RecoveryMode& state);
[[nodiscard]] RecoveryUpdate start_restart(RecoveryMode& state);
[[nodiscard]] RecoveryUpdate start_recovery_reflash(RecoveryMode& state,
                                                    const CarriedImages& images = {});
[[nodiscard]] RecoveryUpdate retry_recovery_rebase(RecoveryMode& state);
// The common end of a failed or refused request of kind `kind`.
[[nodiscard]] RecoveryUpdate recovery_restart_result(RecoveryMode& state, CommandKind kind,
                                                     ui::Instant now, std::string error);

// The firmware a reflash installs on this unit: 1.10 with the two-part upgrade, else 1.1;
// none for the four-output model or when the build carries no such image.
[[nodiscard]] std::optional<CarriedFirmware> reflash_firmware(const RecoveryMode& state,
                                                              const CarriedImages& images = {});
// The version a reflash installs, as the dialog names it.
[[nodiscard]] dsp_protocol::FwVersion reflash_version(const RecoveryMode& state);

// The 0x37C00-byte image of a slot: the held profile encoded, the slot in the flash image, or
// the backup copy when it names the slot; none otherwise.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> slot_image_bytes(const RecoveryMode& state,
                                                                        ProfileId slot);
// The held profile, else the slot's image parsed for the model.
[[nodiscard]] std::optional<dsp_protocol::profile::Profile> slot_profile(const RecoveryMode& state,
                                                                         ProfileId slot);
// What the export dialog offers for a slot.
[[nodiscard]] SlotExport slot_export(const RecoveryMode& state, ProfileId slot);
// "profile_1" .. "profile_4".
[[nodiscard]] std::string export_file_stem(ProfileId slot);

// The snapshot the factory-reset dialog compares: the last settings read, else the flash's
// settings page when it can be shown.
[[nodiscard]] std::optional<SettingsSnapshot> settings_snapshot(const RecoveryMode& state);

}  // namespace quorvane::screen::recovery_mode
