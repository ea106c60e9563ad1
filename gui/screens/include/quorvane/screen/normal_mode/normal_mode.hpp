// The normal-mode part of a unit's entry: the settings as the screen shows them, the open dialog,
// the profile operation waiting for its reply, the running progress bar, telemetry and the
// firmware-upgrade bookkeeping. `NormalMode::update` is the one place that changes it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include <dsp_device/capability/firmware/bundle.hpp>
#include <dsp_device/capability/firmware/types.hpp>
#include <dsp_device/session/telemetry.hpp>
#include <dsp_protocol/global_settings.hpp>
#include <dsp_protocol/profile/profile.hpp>
#include <dsp_protocol/types.hpp>
#include <quorvane/screen/normal_mode/device_modal.hpp>
#include <quorvane/screen/normal_mode/message.hpp>
#include <quorvane/screen/recovery_mode/progress.hpp>
#include <quorvane/screen/telemetry/displayed_telemetry.hpp>
#include <quorvane/widget/profile_layout/plan.hpp>
#include <ui/task.hpp>

namespace quorvane {
struct DeviceEntry;
}

namespace quorvane::screen::normal_mode {

using screen::recovery_mode::PhaseDurations;
using screen::recovery_mode::TimedProgress;
using TimedBar = TimedProgress;
using dsp_device::capability::firmware::FirmwarePhase;
using dsp_device::capability::firmware::RebaseImage;
using dsp_device::capability::firmware::UpgradeOutcome;

// The unit's settings as the screen shows them (also what the device settings dialog draws).
struct SettingsMirror {
    bool muted = false;
    std::uint8_t master_volume = 0;
    std::uint8_t volume_mode = 0;  // 0 Dynamic, 1 Fixed
    std::uint8_t audio_source = 0;
    ProfileId active_profile = ProfileId::One;
    std::uint8_t display_timeout = 0;
    std::uint8_t target_fs_voltage = 0;
    std::uint8_t display_brightness = 0;
    std::uint8_t overview_mode = 0;  // 0 Combined, 1 VolumeOnly
    bool show_overview_mode = false;
    friend bool operator==(const SettingsMirror&, const SettingsMirror&) = default;
};
using DisplayedSettings = SettingsMirror;

// The profile operation waiting for its reply, matched by command kind.
struct PendingOperation {
    struct Idle {};
    struct Writing {
        dsp_protocol::profile::Profile profile;
        ProfileId slot = ProfileId::One;
        bool retried = false;
    };
    struct Reloading {
        ProfileId slot = ProfileId::One;
    };
    struct Repairing {
        ProfileId slot = ProfileId::One;
    };
    std::variant<Idle, Writing, Reloading, Repairing> value;
};

// How an operation ended: `Done` (an upgrade's detail is its `UpgradeOutcome` byte) or the
// failure text.
using OperationOutcome = screen::recovery_mode::ProgressOutcome;

// A bar moved by the upgrade phases the unit reports.
struct PhaseBar {
    std::optional<OperationOutcome> outcome;
    std::optional<FirmwarePhase> last_phase;
    float fraction = 0.0F;
    bool single_span = false;  // one image: the whole bar is one span
    bool split = false;
};

struct DeviceProgress {
    enum class Kind : std::uint8_t {
        SavingProfile = 0,
        RepairingProfile = 1,
        FirmwareUpgrade = 2,
        FactoryRebase = 3,
    };
    Kind kind = Kind::SavingProfile;
    std::variant<TimedBar, PhaseBar> bar;
};

// What one message to the screen gives back.
struct NormalModeUpdate {
    std::optional<NormalModeAction> action;
    ui::Task task;  // a follow-up whose messages come back to this unit's screen
};

// The meters' levels as last received, in a cell the meter widgets read at each frame: levels
// change ten times a second, the rest of the view far less often, so new levels cost frames and
// no view. Value semantics all the same: a copy has a cell of its own.
class LiveMeters {
  public:
    LiveMeters() : cell_(std::make_shared<telemetry::MeterBlock>()) {}
    LiveMeters(const LiveMeters& other)
        : cell_(std::make_shared<telemetry::MeterBlock>(*other.cell_)) {}
    LiveMeters& operator=(const LiveMeters& other) {
        *cell_ = *other.cell_;
        return *this;
    }
    ~LiveMeters() = default;

    void set(const telemetry::MeterBlock& levels) { *cell_ = levels; }
    [[nodiscard]] const telemetry::MeterBlock& levels() const { return *cell_; }
    [[nodiscard]] std::shared_ptr<const telemetry::MeterBlock> reader() const { return cell_; }

  private:
    std::shared_ptr<telemetry::MeterBlock> cell_;
};

struct NormalMode {
    SettingsMirror settings;
    GlobalSettings confirmed_settings;
    std::uint8_t confirmed_overview_mode = 0;
    bool mute_toggled = false;
    std::optional<DeviceModal> modal;
    PendingOperation pending{PendingOperation::Idle{}};
    std::optional<DeviceProgress> progress;
    PhaseDurations phase_durations;
    // The last reported signal generator state.
    std::optional<dsp_device::capability::SignalGeneratorState> siggen_state;
    // Whether the session has the units' arm guard word; without it no generator request is sent.
    bool siggen_drivable = false;

    telemetry::DisplayedTelemetry displayed;
    LiveMeters live_meters;  // the levels of `displayed.meters`
    bool meters_shown = false;
    telemetry::MeterBlock meters;
    std::shared_ptr<const dsp_device::session::AdspData> adsp_details;
    AdspTelemetryStatus adsp_status;
    HardwarePresence presence = HardwarePresence::Unknown;
    std::optional<widget::profile_layout::ProfileLayoutReport> layout_report;

    // Firmware upgrade bookkeeping.
    std::optional<dsp_protocol::FwVersion> upgrade_target;
    std::optional<dsp_protocol::FwVersion> held_upgrade;
    bool upgrade_written = false;
    bool retry_offered = false;
    std::optional<OperationOutcome> last_upgrade_outcome;
    // First: for a factory image that is no viable fallback; second: for the reset notice.
    std::array<std::optional<RebaseImage>, 2> rebase_images;
    std::optional<RebaseImage> held_rebase;
    bool rebase_split = false;
    // The firmware images this unit is offered and upgraded with; none: the build's own.
    std::shared_ptr<const std::vector<dsp_device::capability::firmware::CarriedFirmware>>
        firmware_images;

    // Applies one message to the unit's entry; `file_dialog_open` is the application's flag.
    static NormalModeUpdate update(DeviceEntry& entry, NormalModeMessage message,
                                   bool& file_dialog_open);
};

// The images the unit's upgrades draw on: those the application was given, else the build's.
[[nodiscard]] std::span<const dsp_device::capability::firmware::CarriedFirmware> firmware_images(
    const NormalMode& state);

}  // namespace quorvane::screen::normal_mode
