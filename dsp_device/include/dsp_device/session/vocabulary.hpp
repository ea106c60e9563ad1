// What the GUI and the device session say to each other: commands for a unit, their results,
// the events of a unit and of the session, and the identifiers that match them. No Asio here:
// the GUI includes this.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

#include <dsp_device/capability/firmware/types.hpp>
#include <dsp_device/capability/types.hpp>
#include <dsp_device/connected_unit.hpp>
#include <dsp_device/error.hpp>
#include <dsp_device/open_error.hpp>
#include <dsp_device/session/telemetry.hpp>
#include <dsp_device/transport/usb.hpp>
#include <dsp_protocol/connect.hpp>
#include <dsp_protocol/profile/profile.hpp>
#include <dsp_protocol/types.hpp>
#include <quorvane/build_settings.hpp>
#include <quorvane/variant_index.hpp>

namespace dsp_device::session {

using dsp_protocol::DeviceModel;
using dsp_protocol::ProfileId;
using dsp_protocol::SerialNumber;
using Duration = std::chrono::nanoseconds;

// Ties a Reply or Rejected event to the command it answers. Compared by its number alone.
struct RequestId {
    std::uint64_t value = 0;
    // The defaulted `<=>` also brings a defaulted `==`, so ids can be tested for equality and used
    // as keys of an ordered map without a separate comparator.
    friend auto operator<=>(const RequestId&, const RequestId&) = default;
};

std::string debug_text(RequestId id);  // RequestId(7)

// A Physical id is equal to another only when model and serial number both match, while two Demo
// ids of the same model are one and the same. A Physical and a Demo never compare equal, even for
// one model, because the variant compares the alternative first.
struct DeviceId {
    struct Physical {
        DeviceModel model = DeviceModel::Ostrel;
        SerialNumber serial_number;
        friend bool operator==(const Physical&, const Physical&) = default;
    };
    struct Demo {
        DeviceModel model = DeviceModel::Ostrel;
        friend bool operator==(const Demo&, const Demo&) = default;
    };
    std::variant<Physical, Demo> value;
    friend bool operator==(const DeviceId&, const DeviceId&) = default;
};

// Physical { model: Ostrel, serial_number: 0123-4567-89AB-CDEF }, Demo(Pellow)
std::string debug_text(const DeviceId& id);

// Each number is the position of the same-named alternative in Setting::value, because
// Setting::kind() casts one to the other. A new kind must go in at the same position in both
// lists.
enum class SettingKind : std::uint8_t {
    DisplayBrightness = 0,
    DisplayTimeout = 1,
    TargetFsVoltage = 2,
    VolumeMode = 3,
    MasterVolume = 4,
    ActiveProfile = 5,
    AudioSource = 6,
    Mute = 7,
    OverviewMode = 8,
};

std::string_view debug_text(SettingKind kind);

// One setting together with its value. Several alternatives have the same single byte inside, so
// only the alternative's type tells a brightness from a time-out.
struct Setting {
    struct DisplayBrightness {
        std::uint8_t value = 0;
        friend bool operator==(const DisplayBrightness&, const DisplayBrightness&) = default;
    };
    struct DisplayTimeout {
        std::uint8_t value = 0;
        friend bool operator==(const DisplayTimeout&, const DisplayTimeout&) = default;
    };
    struct TargetFsVoltage {
        std::uint8_t value = 0;
        friend bool operator==(const TargetFsVoltage&, const TargetFsVoltage&) = default;
    };
    struct VolumeMode {
        std::uint8_t value = 0;
        friend bool operator==(const VolumeMode&, const VolumeMode&) = default;
    };
    // Carries the mute flag and the volume together, so whoever builds one must fill in both: a
    // default volume of 0 is a value like any other. Mute, further down, has the flag alone.
    struct MasterVolume {
        bool muted = false;
        std::uint8_t volume = 0;
        friend bool operator==(const MasterVolume&, const MasterVolume&) = default;
    };
    struct ActiveProfile {
        std::uint8_t slot = 1;
        friend bool operator==(const ActiveProfile&, const ActiveProfile&) = default;
    };
    struct AudioSource {
        std::uint8_t value = 0;
        friend bool operator==(const AudioSource&, const AudioSource&) = default;
    };
    struct Mute {
        bool muted = false;
        friend bool operator==(const Mute&, const Mute&) = default;
    };
    struct OverviewMode {
        bool enabled = false;
        friend bool operator==(const OverviewMode&, const OverviewMode&) = default;
    };
    // The order must follow SettingKind. Swapping two alternatives still compiles, but kind() then
    // reports the wrong setting.
    std::variant<DisplayBrightness, DisplayTimeout, TargetFsVoltage, VolumeMode, MasterVolume,
                 ActiveProfile, AudioSource, Mute, OverviewMode>
        value;

    // A held MasterVolume has index 4 and so gives SettingKind::MasterVolume, which is 4 too.
    SettingKind kind() const { return static_cast<SettingKind>(value.index()); }
    friend bool operator==(const Setting&, const Setting&) = default;
};

// What is asked of a unit, with the data it needs. There is no empty state: a default-constructed
// Command is a ReadProfile of slot One.
struct Command {
    struct ReadProfile {
        ProfileId slot = ProfileId::One;
    };
    struct RepairProfile {
        ProfileId slot = ProfileId::One;
    };
    // Holds the whole profile by value, so the caller's own copy can change once the command is
    // built.
    struct WriteProfile {
        dsp_protocol::profile::Profile profile;
        ProfileId slot = ProfileId::One;
    };
    struct ReloadActiveProfile {
        ProfileId slot = ProfileId::One;
    };
    struct Set {
        Setting setting;
    };
    struct UpgradeFirmware {
        capability::firmware::FirmwareImages images;
    };
    struct RebaseFactory {
        capability::firmware::RebaseImage image;
    };
    struct ReadFlashImage {};
    struct RestoreDefaultSettings {};
    struct ResetDevice {};
    struct ReadSettings {};
    // Turns polling on unless told otherwise; switching it off needs an explicit `enabled =
    // false`.
    struct SetPolling {
        bool enabled = true;
    };
    struct SignalGenerator {
        capability::SignalGeneratorAction action;
    };
    struct CalibrationMode {
        capability::CalibrationModeAction action;
    };
    struct Calibration {
        capability::CalibrationOperation operation;
    };
    struct OverrideAnalogueOutputMode {
        bool flag = false;
    };
    struct Reload {};
    struct Retry {};

    // The position here is the number behind command_index and CommandKind::index: ReadProfile is
    // 0 and Set is 4. Inserting an alternative shifts those after it, which does no harm as long
    // as code names types and not numbers.
    std::variant<ReadProfile, RepairProfile, WriteProfile, ReloadActiveProfile, Set,
                 UpgradeFirmware, RebaseFactory, ReadFlashImage, RestoreDefaultSettings,
                 ResetDevice, ReadSettings, SetPolling, SignalGenerator, CalibrationMode,
                 Calibration, OverrideAnalogueOutputMode, Reload, Retry>
        value;
};

// The Command variant's number of an alternative, from its type.
template <class Alternative>
inline constexpr std::size_t command_index =
    quorvane::variant_index<Alternative, decltype(Command::value)>;

// The payload-free mirror of a command; a Set carries its setting's kind. Match it by the
// alternative's type (`is<Command::Set>()`), never by a number.
struct CommandKind {
    // The default 0 is ReadProfile, not "no command".
    std::size_t index = 0;  // the Command variant's number
    // Takes part in `==`, so Set(MasterVolume) and Set(Mute) are different kinds. It stays empty
    // for commands other than Set.
    std::optional<SettingKind> setting;

    // For a Set, pass the setting's kind. Without it the result still answers
    // `is<Command::Set>()`, but it is not equal to a kind that names its setting.
    template <class Alternative>
    static CommandKind of(std::optional<SettingKind> setting = std::nullopt) {
        return CommandKind{command_index<Alternative>, setting};
    }
    template <class Alternative>
    bool is() const {
        // Looks at the command's number only, so `is<Command::Set>()` holds for a Set of any
        // setting.
        return index == command_index<Alternative>;
    }
    friend bool operator==(const CommandKind&, const CommandKind&) = default;
};

CommandKind kind_of(const Command& command);

// "ReadProfile", "Set(MasterVolume)"; the alternate form puts the kind on its own line.
std::string debug_text(const CommandKind& kind, bool alternate = false);

// Sent in a Rejected event, which has no result. Unsupported is also the answer to a signal
// generator request when the configuration has no arm guard word.
enum class RejectReason : std::uint8_t {
    Superseded = 0,
    Backlogged = 1,
    Detached = 2,
    Unsupported = 3,
    NotAccepted = 4,
};

std::string_view debug_text(RejectReason reason);
// What users read: "superseded by a newer request", "the device is busy", ...
std::string_view to_string(RejectReason reason);

using SharedBytes = std::shared_ptr<const std::vector<std::uint8_t>>;

// The success side of a CommandResult; a failure is the DeviceError on the other side. Done is the
// first alternative, so a default-constructed output means success with nothing to hand back.
struct CommandOutput {
    struct Done {
        friend bool operator==(Done, Done) = default;
    };
    // The bytes sit behind a shared pointer to const: copying the output copies a pointer and not
    // the image, and no receiver can change what another one sees. FlashImage has the same
    // payload, so tell the two apart by type.
    struct ProfileImage {
        SharedBytes bytes;
    };
    struct FlashImage {
        SharedBytes bytes;
    };
    struct Upgraded {
        capability::firmware::UpgradeOutcome outcome{};
    };
    struct Rebased {};
    struct Settings {
        capability::SettingsReadout readout;
    };
    // The state can be empty even though the command succeeded, so test it before reading.
    struct SignalGenerator {
        std::optional<capability::SignalGeneratorState> state;
    };
    struct CalibrationMode {
        capability::CalibrationModeState state;
    };
    struct Calibration {
        capability::CalibrationData data;
    };
    std::variant<Done, ProfileImage, FlashImage, Upgraded, Rebased, Settings, SignalGenerator,
                 CalibrationMode, Calibration>
        value;
};

using CommandResult = tl::expected<CommandOutput, DeviceError>;

// Whether the board carries the hardware that ADSP telemetry needs.
enum class HardwarePresence : std::uint8_t {
    // The two Unavailable values and Unknown are not the same as Absent: they leave the question
    // open. Code that needs a definite answer must test for Present or Absent, not for "not
    // Present".
    UnavailableNoFullDumpCapability = 0,
    UnavailableSettingsPageNotValid = 1,
    Unknown = 2,
    Present = 3,
    Absent = 4,
};

// Unavailable(NoFullDumpCapability), Unknown, Present, ...
std::string_view debug_text(HardwarePresence presence);
// With `alternate`, a variant's reason on its own indented line: "Unavailable(\n    ...,\n)".
std::string debug_text(HardwarePresence presence, bool alternate);

// What a unit in normal mode showed at connect.
struct LoadedState {
    // The summary, calibration and presence can each be missing on their own; settings is the one
    // field without an empty state.
    std::optional<dsp_protocol::ConnectSummary> summary;
    dsp_protocol::GlobalSettings settings;
    std::optional<capability::CalibrationData> calibration;
    std::optional<HardwarePresence> presence;
};

// What a unit in recovery mode showed: its flash and, when read, its boot metadata.
struct RecoveryState {
    // Shared and read-only, as in CommandOutput, so passing the state on does not copy the flash
    // contents.
    SharedBytes dump;
    std::optional<dsp_protocol::BootMetadata> boot;
};

// The alternative held tells the mode the unit was in: LoadedState for normal, RecoveryState for
// recovery. A default-constructed result holds a null LoadedState pointer, so fill it in before
// sending.
struct LoadResult {
    std::variant<std::shared_ptr<const LoadedState>, std::shared_ptr<const RecoveryState>> value;
};

// Every field of an opened unit but its device handle.
struct UnitDescription {
    dsp_protocol::FirmwareCapabilities capabilities;
    std::optional<dsp_protocol::FactoryFingerprint> factory_fingerprint;
    SerialNumber serial_number;
    // A plain pointer that may be null. Copies of the description share its target, which must
    // outlive them all.
    const KnownFactoryImage* factory_release = nullptr;
    std::optional<capability::firmware::FirmwareUpgradeStatus> upgrade_status;
    SelfResetRecord self_reset;
    dsp_protocol::FwVersion firmware;
    DeviceModel model = DeviceModel::Ostrel;
    // Describes the unit at the moment of the description. StatusChanged carries this flag and the
    // upgrade status again, so a kept copy has to be updated from that event.
    bool restart_required = false;
    OperatingMode mode = 0;
    // Empty when the host did not report a speed; transport::below_high_speed lets that case pass.
    std::optional<transport::LinkSpeed> link_speed;
    std::optional<TrustNote> trusted_above_table;
};

// Leaving the device handle out matters: the claimed interface is released when its last holder
// goes, so a description kept by the GUI does not hold the device open.
UnitDescription describe(const ConnectedUnit& unit);

// One thing that happened to a unit. Large payloads such as profiles, telemetry and load results
// travel as shared pointers to const, which keeps copies of an event cheap.
struct DeviceEvent {
    struct Attached {
        UnitDescription unit;
    };
    // Carries a full new description, since more than the mode may differ. Compare previous_mode
    // with unit.mode to see whether the unit came back in another mode.
    struct Reattached {
        UnitDescription unit;
        OperatingMode previous_mode = 0;
    };
    struct Detached {};
    struct Loaded {
        LoadResult result;
    };
    struct ProfileRead {
        ProfileId slot = ProfileId::One;
        std::shared_ptr<const dsp_protocol::profile::Profile> profile;
    };
    struct ProfileReadFailed {
        ProfileId slot = ProfileId::One;
        DeviceError error;
    };
    struct LoadFailed {
        DeviceError error;
    };
    struct Telemetry {
        std::shared_ptr<const TelemetrySnapshot> snapshot;
    };
    struct PollHealth {
        // The qualifier is needed: inside DeviceEvent the plain name means the nested struct, not
        // the type in the namespace. The same goes for HardwarePresence below.
        session::PollHealth health;
    };
    struct SettingsSeen {
        dsp_protocol::GlobalSettings settings;
    };
    struct HardwarePresence {
        session::HardwarePresence presence{};
    };
    struct StatusChanged {
        bool restart_required = false;
        capability::firmware::FirmwareUpgradeStatus status;
    };
    struct UpgradePhase {
        capability::firmware::FirmwarePhase phase;
    };
    // A command that ran and failed also arrives here, with the error inside result. Rejected is
    // for a request that was turned down and gives only a reason, so code waiting on a RequestId
    // must handle both.
    struct Reply {
        RequestId request;
        CommandResult result;
    };
    struct Rejected {
        RequestId request;
        RejectReason reason{};
    };
    std::variant<Attached, Reattached, Detached, Loaded, ProfileRead, ProfileReadFailed, LoadFailed,
                 Telemetry, PollHealth, SettingsSeen, HardwarePresence, StatusChanged, UpgradePhase,
                 Reply, Rejected>
        value;
};

// The error of a hotplug watch that could not be registered.
struct WatchError {
    std::string message;
    std::uint32_t os_code = 0;
    transport::UsbStatus kind = transport::UsbStatus::Error;
    friend bool operator==(const WatchError&, const WatchError&) = default;
};

class SessionHandle;

// The options the application hands to the session.
struct SessionConfig {
    // Duration counts nanoseconds, so this is stored as 250,000,000. Coarser units convert by
    // themselves, but a bare number does not compile, which keeps the unit visible.
    Duration retry_base_delay = std::chrono::milliseconds(250);
    Duration retry_max_delay = std::chrono::seconds(30);
    std::uint32_t retry_max_attempts = 6;
    std::optional<Duration> hotplug_poll_period = std::chrono::seconds(5);
    std::size_t event_capacity = 32;
    std::optional<SerialNumber> serial_filter;
    bool trust_device = false;
    // The units' signal generator arm guard word; without one no signal generator request is
    // sent (each is rejected as unsupported).
    std::optional<std::uint32_t> siggen_arm_guard = quorvane::build_settings::siggen_arm_guard;
};

}  // namespace dsp_device::session
