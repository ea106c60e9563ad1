// The operations of the normal-mode update that other screens and tests call: saving, requests,
// firmware upgrades, progress bookkeeping, notes and settings.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <dsp_device/capability/firmware/bundle.hpp>
#include <dsp_device/session/vocabulary.hpp>
#include <dsp_protocol/profile/limits.hpp>
#include <dsp_protocol/profile/profile.hpp>
#include <quorvane/file_ops/dialog.hpp>
#include <quorvane/screen/normal_mode/editor_helpers.hpp>
#include <quorvane/screen/normal_mode/normal_mode.hpp>

namespace quorvane {
struct DeviceEntry;
}

namespace quorvane::screen::normal_mode {

using dsp_protocol::DeviceModel;

inline constexpr std::string_view log_target = "quorvane::screen::normal_mode";

// Whether the entry is a demo unit's.
[[nodiscard]] bool is_demo(const DeviceEntry& entry);
// The unit's `DeviceId` as the log's `device` field shows it.
[[nodiscard]] std::string device_field(const DeviceEntry& entry);
// The byte the cycle model reads the profile format by: 1 where single filters can be switched
// off (every demo unit), else 0.
[[nodiscard]] std::uint8_t cost_model_byte(const DeviceEntry& entry);

// Saving a slot: a demo unit exports it; otherwise limits, cycle budget and stability are checked
// before the write is sent.
[[nodiscard]] NormalModeUpdate persist_profile(DeviceEntry& entry, ProfileId slot);
// Budget check again, then the write with its bar and banner.
[[nodiscard]] NormalModeUpdate send_profile_write(DeviceEntry& entry, ProfileId slot,
                                                  dsp_protocol::profile::Profile profile);
// The one road of a device command: a physical unit's is the action `Request`; a demo unit's is
// answered at once by a task.
[[nodiscard]] NormalModeUpdate request_command(DeviceEntry& entry, Command command);
// "Failed to persist profile: " and each limit's text, joined by "; ".
[[nodiscard]] std::string persist_error_text(
    std::span<const dsp_protocol::profile::LimitViolation> exceeded);

// Starts the upgrade to `version` with the image carried for the unit's model (from `carried`).
[[nodiscard]] NormalModeUpdate start_firmware_upgrade(
    DeviceEntry& entry, dsp_protocol::FwVersion version,
    std::span<const dsp_device::capability::firmware::CarriedFirmware> carried =
        dsp_device::capability::firmware::carried_firmware());

// The recovery image carried for a model and first user sector.
using RebaseImageLookup = std::function<std::optional<RebaseImage>(DeviceModel, std::uint32_t)>;

// The normal-mode entry of a unit that has just connected: slots, settings, notices and, when
// the factory image must be rewritten, the finishing rebase (sent by `RetryRebase`).
[[nodiscard]] DeviceEntry finish_firmware_upgrade(
    const dsp_device::session::UnitDescription& unit,
    const dsp_device::session::LoadedState& loaded, bool after_upgrade,
    const RebaseImageLookup& rebase_lookup =
        dsp_device::capability::firmware::bundled_rebase_image);

// Progress bookkeeping of the running operation.
void record_phase_duration(NormalMode& state);
void offer_upgrade_retry(NormalMode& state);
void store_progress_outcome(NormalMode& state, OperationOutcome outcome);
void fail_progress(NormalMode& state, std::string error);

// Where the import of a profile file comes from: the task that asks for a file and yields the
// screen's `ImportFinished`. The application sets it once; without it nothing is imported.
using ProfileImportSource =
    std::function<ui::Task(const dsp_device::session::DeviceId& device, ProfileId slot)>;
void set_profile_import_source(ProfileImportSource source);
// The file dialogs the filter editors' imports ask with; the application sets them once.
void set_filter_file_dialogs(std::shared_ptr<file_ops::FileDialogs> dialogs);
[[nodiscard]] const std::shared_ptr<file_ops::FileDialogs>& filter_file_dialogs();

// Opens the notes dialog of a slot's profile or of one of its outputs.
void open_notes_editor(DeviceEntry& entry, ProfileId slot, bool output, std::size_t output_index);
// The shown value of a setting back to the one last read from the unit.
void revert_setting(NormalMode& state, SettingKind kind);

// A unit's settings mirror from the settings the unit reported.
[[nodiscard]] SettingsMirror mirror_from(const GlobalSettings& settings, std::uint8_t overview_mode,
                                         bool show_overview_mode);

}  // namespace quorvane::screen::normal_mode
