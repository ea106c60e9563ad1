// The state of a unit in recovery mode: what it told at connect, its flash as read then, the
// state of its profile slots, the open dialog and the device operation in flight.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include <dsp_device/capability/firmware/types.hpp>
#include <dsp_device/session/vocabulary.hpp>
#include <dsp_protocol/capability.hpp>
#include <dsp_protocol/connect.hpp>
#include <dsp_protocol/global_settings.hpp>
#include <dsp_protocol/profile/document/annotations.hpp>
#include <dsp_protocol/profile/profile.hpp>
#include <dsp_protocol/types.hpp>
#include <quorvane/screen/modal/reset_required.hpp>
#include <quorvane/screen/recovery_mode/progress.hpp>
#include <quorvane/screen/recovery_mode/slot_check.hpp>
#include <quorvane/variant_index.hpp>
#include <ui/mouse.hpp>

namespace quorvane::screen::recovery_mode {

using dsp_device::capability::firmware::RebaseImage;
using dsp_device::session::SharedBytes;
using dsp_protocol::DeviceModel;
using dsp_protocol::ProfileId;
using modal::ResetRequired;

// The state of one slot in the flash image, as the slot check gave it.
using SlotCheck = FlashSlotStatus;

// The slot check's code byte: 8 parses, 9 repairable from the backup, 255 empty, else the kind
// of the parse failure.
[[nodiscard]] std::uint8_t slot_check_code(const SlotCheck& check);

struct RecoveryOperation {
    struct Reflash {
        TimedProgress progress;
    };
    // Step 0 restores the settings; steps 1..4 write the blank profile to that slot.
    struct FactoryReset {
        dsp_protocol::profile::Profile blank;
        PhasedProgress phases;
    };
    struct Restart {
        std::optional<ui::Instant> ack_deadline;
    };
    struct Rebase {};
    std::variant<Reflash, FactoryReset, Restart, Rebase> value;
};

enum class SlotExport : std::uint8_t { Profile = 0, RawImage = 1, Nothing = 2 };

// A settings record as the factory-reset dialog compares it; an invalid flag marks a raw value
// the dialog cannot name.
struct SettingsSnapshot {
    struct Value {
        bool invalid = false;
        std::uint8_t raw = 0;
        friend bool operator==(const Value&, const Value&) = default;
    };
    Value display_brightness;
    Value display_timeout;
    Value target_fs_voltage;
    Value volume_mode;
    std::uint8_t flag = 0;
    std::uint8_t master_volume = 0;
    Value active_profile;
    Value audio_source;
    friend bool operator==(const SettingsSnapshot&, const SettingsSnapshot&) = default;
};

// The open dialog; its controls report which one they belong to as a `DialogKind`.
struct RecoveryModal {
    struct ExportProfiles {
        std::array<SlotExport, 4> exports{};
        std::uint8_t selected = 1;  // 1..4; 0 none
    };
    struct FactoryReset {
        std::optional<std::string> outcome;
        std::optional<SettingsSnapshot> snapshot;
    };
    struct RestartDevice {};
    struct ReflashFirmware {};
    struct FirmwareProgress {
        ResetRequired notice;
    };
    std::variant<ExportProfiles, FactoryReset, RestartDevice, ReflashFirmware, FirmwareProgress>
        value;
};

// Which dialog a control belongs to, made from the dialog's type only
// (`DialogKind::of<RecoveryModal::RestartDevice>()`): no number makes one, so a dialog added to
// or moved in the variant cannot take another's controls.
class DialogKind {
  public:
    template <class Dialog>
    static constexpr DialogKind of() {
        return DialogKind{quorvane::variant_index<Dialog, decltype(RecoveryModal::value)>};
    }
    // The kind of the dialog open.
    static DialogKind of(const RecoveryModal& modal) { return DialogKind{modal.value.index()}; }
    template <class Dialog>
    [[nodiscard]] constexpr bool is() const {
        return *this == of<Dialog>();
    }
    friend constexpr bool operator==(DialogKind, DialogKind) = default;

  private:
    explicit constexpr DialogKind(std::size_t index) : index_(index) {}
    std::size_t index_;
};

// The recovery image the build carries for a model and first user sector.
using RebaseImageSource =
    std::function<std::optional<RebaseImage>(DeviceModel, std::uint32_t first_user_sector)>;
[[nodiscard]] RebaseImageSource bundled_rebase_images();

struct RecoveryMode {
    dsp_protocol::FirmwareCapabilities capabilities;
    std::array<dsp_protocol::profile::document::Annotations, 4> slot_notes;
    std::array<std::optional<dsp_protocol::profile::Profile>, 4> slot_profiles;
    std::optional<RecoveryOperation> operation;
    std::optional<RecoveryModal> modal;
    PhaseDurations phase_durations;
    std::optional<dsp_protocol::BootMetadata> boot_metadata;
    std::array<SlotCheck, 4> slot_checks;
    SharedBytes flash_image;
    dsp_protocol::SerialNumber serial_number;
    std::optional<RebaseImage> rebase_image;
    std::optional<dsp_protocol::GlobalSettings> settings;
    dsp_protocol::FwVersion firmware_version;
    DeviceModel model = DeviceModel::Ostrel;
    bool rebase_pending = false;
    // The unit reported the end of a reflash (the application's bookkeeping reads it).
    bool reflash_finished = false;
    std::uint8_t operating_mode = 0;
    // Set exactly while an operation is in flight: the application then delivers ticks.
    std::optional<ui::Instant> animation;

    // The record of a unit just loaded in recovery mode; notes are the caller's to copy in.
    [[nodiscard]] static RecoveryMode create(
        dsp_protocol::SerialNumber serial, const dsp_device::session::UnitDescription& unit,
        SharedBytes flash, std::optional<dsp_protocol::BootMetadata> boot,
        const RebaseImageSource& rebase_images = bundled_rebase_images());

    [[nodiscard]] std::span<const std::uint8_t> flash() const {
        return flash_image ? std::span<const std::uint8_t>(*flash_image)
                           : std::span<const std::uint8_t>();
    }
};

// Runs the slot check for one slot, reading the held profile when there is one.
void check_slot(RecoveryMode& state, ProfileId slot);

// Keeps the animation instant in step with the operation: set (to now) while one is in flight.
void sync_animation(RecoveryMode& state);

}  // namespace quorvane::screen::recovery_mode
