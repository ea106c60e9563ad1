// The open device dialog of a unit in normal mode and the messages of every dialog's controls.
// The normal-mode update opens, changes and closes the dialog; the views only draw it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <dsp_device/capability/types.hpp>
#include <dsp_protocol/profile/channel/filter/iir/stability.hpp>
#include <dsp_protocol/types.hpp>
#include <quorvane/screen/modal/reset_required.hpp>
#include <ui/widget/text_editor.hpp>

namespace quorvane::screen::normal_mode {

using dsp_protocol::ProfileId;
using screen::modal::ResetRequired;

// The device settings dialog's controls: a tag and one value byte.
struct DeviceSettingsMessage {
    enum class Kind : std::uint8_t {
        DisplayBrightnessChanged = 0,  // raw brightness code
        DisplayTimeoutChanged = 1,     // raw timeout code
        TargetFsVoltageSelected = 2,   // code 0..10
        VolumeModeSelected = 3,        // 0 Dynamic, 1 Fixed
        ApplyVolumeMode = 4,
        OverviewModeSelected = 5,  // 0 Combined, 1 VolumeOnly
        Close = 6,
        DisplayBrightnessReleased = 7,
        DisplayTimeoutReleased = 8,
    };
    Kind kind = Kind::Close;
    std::uint8_t value = 0;
    friend bool operator==(const DeviceSettingsMessage&, const DeviceSettingsMessage&) = default;
};

struct FirmwareChoiceMessage {
    struct Choose {
        dsp_protocol::FwVersion version;
        friend bool operator==(const Choose&, const Choose&) = default;
    };
    struct Close {
        friend bool operator==(Close, Close) = default;
    };
    std::variant<Choose, Close> value;
    friend bool operator==(const FirmwareChoiceMessage&, const FirmwareChoiceMessage&) = default;
};

struct CopyProfileMessage {
    enum class Kind : std::uint8_t { SelectSource = 0, SelectTarget = 1, Apply = 2, Close = 3 };
    Kind kind = Kind::Close;
    std::uint8_t slot = 0;  // read by the two selections only
    friend bool operator==(const CopyProfileMessage&, const CopyProfileMessage&) = default;
};

struct SignalGeneratorMessage {
    struct Waveform {
        std::uint8_t index = 0;
        friend bool operator==(Waveform, Waveform) = default;
    };
    struct Rate {
        std::uint8_t index = 0;
        friend bool operator==(Rate, Rate) = default;
    };
    struct FrequencyMode {
        std::uint8_t index = 0;
        friend bool operator==(FrequencyMode, FrequencyMode) = default;
    };
    struct FftLength {
        std::uint8_t index = 0;
        friend bool operator==(FftLength, FftLength) = default;
    };
    struct Amplitude {
        std::uint32_t level = 0;
        friend bool operator==(Amplitude, Amplitude) = default;
    };
    struct Channels {
        std::uint8_t index = 0;
        friend bool operator==(Channels, Channels) = default;
    };
    struct Enable {
        friend bool operator==(Enable, Enable) = default;
    };
    struct Disable {
        friend bool operator==(Disable, Disable) = default;
    };
    struct Close {
        friend bool operator==(Close, Close) = default;
    };
    std::variant<Waveform, Rate, FrequencyMode, FftLength, Amplitude, Channels, Enable, Disable,
                 Close>
        value;
    friend bool operator==(const SignalGeneratorMessage&, const SignalGeneratorMessage&) = default;
};

// The firmware notice's buttons; `Close` comes only from the recovery screen's copy.
enum class FirmwareProgressMessage : std::uint8_t {
    Close = 0,
    RetryUpgrade = 1,
    RetryFinish = 2,
    Cancel = 3,
};

// Amplitude codes of the generator: 2^30 is full scale.
inline constexpr std::uint32_t siggen_full_scale = 1U << 30U;
inline constexpr std::uint32_t siggen_minus_20_dbfs = 107'374'182;
inline constexpr std::uint32_t siggen_minus_60_dbfs = 1'073'742;

// The signal generator dialog's record.
struct SignalGeneratorModal {
    std::optional<dsp_device::capability::SignalGeneratorState> state;
    std::uint32_t frequency = 1'000'000;  // thousandths of a hertz
    std::uint32_t amplitude = siggen_minus_60_dbfs;
    std::uint8_t fft_length = 0;
    std::uint8_t rate = 0;
    std::uint8_t waveform = 0;
    std::uint8_t frequency_mode = 0;
    std::uint8_t channels = 0;
    // Operation byte sent with the settings: 0 and 1 configure and run, 2 stops, 255 sends nothing.
    std::uint8_t run_flag = 0;
    std::uint16_t spare = 0;
    bool wide_payload = false;
    // False on a build without the units' arm guard word: the card says it cannot drive the
    // generator and offers nothing to send.
    bool drivable = true;
    friend bool operator==(const SignalGeneratorModal&, const SignalGeneratorModal&) = default;
};

enum class NotesTarget : std::uint8_t { Profile = 0, Output = 1 };

struct DeviceModal {
    struct DeviceSettings {
        std::uint8_t pending_volume_mode = 0;
    };
    struct FirmwareChoice {};
    struct CopyProfile {
        std::array<bool, 4> present{};  // slots 1..4 hold an editor
        std::uint8_t source = 0;        // slot 1..4, 0 none
        std::uint8_t target = 0;
    };
    struct SignalGenerator {
        SignalGeneratorModal generator;
    };
    struct FirmwareUpgrade {};
    struct SavingProfile {};
    struct RepairingProfile {};
    // The notice after an interrupted or failed upgrade step.
    struct FirmwareProgress {
        ResetRequired notice;
    };
    struct Standby {};
    struct UnstableFilters {
        std::vector<dsp_protocol::profile::channel::filter::iir::UnstableSection> sections;
        ProfileId slot = ProfileId::One;
    };
    struct UnappliedChanges {
        ProfileId slot = ProfileId::One;
    };
    struct UpgradeFirmware {
        bool power_cycle_needed = false;
        dsp_protocol::FwVersion target_version;
    };
    // The cycle budget a profile would exceed.
    struct ProfileTooLarge {
        std::string region;  // "core", "fira" or "iira"
        double needed = 0.0;
        std::uint64_t available = 0;
        std::uint8_t rate = 0;  // 0 96 kHz, else 192 kHz
    };
    struct ProfileNotes {
        NotesTarget target = NotesTarget::Profile;
        std::size_t output_index = 0;
        std::string title;
        // Shared with the dialog's view; changed only while the dialog alone holds it.
        std::shared_ptr<ui::widget::text_editor::Content> content;
        std::uint64_t instance = 0;
        bool edited = false;
        ProfileId slot = ProfileId::One;
    };
    std::variant<DeviceSettings, FirmwareChoice, CopyProfile, SignalGenerator, FirmwareUpgrade,
                 SavingProfile, RepairingProfile, FirmwareProgress, Standby, UnstableFilters,
                 UnappliedChanges, UpgradeFirmware, ProfileTooLarge, ProfileNotes>
        value;
};

struct DeviceModalMessage {
    struct NotesEdit {
        ui::widget::text_editor::Action action;
    };
    struct NotesSave {};
    struct NotesCancel {};
    struct DeviceSettings {
        DeviceSettingsMessage message;
    };
    struct FirmwareChoice {
        FirmwareChoiceMessage message;
    };
    struct CopyProfile {
        CopyProfileMessage message;
    };
    struct SignalGenerator {
        SignalGeneratorMessage message;
    };
    struct UnstableFilters {
        bool save_anyway = false;
    };
    struct UnappliedChanges {
        bool apply_and_save = false;
    };
    struct UpgradeFirmware {
        bool upgrade = false;
    };
    struct ProfileTooLargeDismiss {};
    struct FirmwareProgress {
        FirmwareProgressMessage message = FirmwareProgressMessage::Close;
    };
    std::variant<NotesEdit, NotesSave, NotesCancel, DeviceSettings, FirmwareChoice, CopyProfile,
                 SignalGenerator, UnstableFilters, UnappliedChanges, UpgradeFirmware,
                 ProfileTooLargeDismiss, FirmwareProgress>
        value;
};

}  // namespace quorvane::screen::normal_mode
