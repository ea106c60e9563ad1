// The messages of a unit's normal-mode screen, what its update asks the application to do, and
// the outcome of a device command as the screen reads it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

#include <dsp_device/capability/firmware/types.hpp>
#include <dsp_device/capability/types.hpp>
#include <dsp_device/session/telemetry.hpp>
#include <dsp_device/session/vocabulary.hpp>
#include <dsp_protocol/global_settings.hpp>
#include <dsp_protocol/profile/limits.hpp>
#include <dsp_protocol/profile/profile.hpp>
#include <dsp_protocol/types.hpp>
#include <gui_widget/managed_spin_box/model.hpp>
#include <quorvane/base/menu_action.hpp>
#include <quorvane/file_ops/import.hpp>
#include <quorvane/screen/filter_editor/editor_type/eq_filters/eq_filters_message.hpp>
#include <quorvane/screen/filter_editor/editor_type/fir/fir_message.hpp>
#include <quorvane/screen/normal_mode/device_modal.hpp>
#include <quorvane/widget/chart/options.hpp>
#include <quorvane/widget/profile_layout/plan.hpp>
#include <ui/widget/text_editor.hpp>

namespace quorvane::screen::normal_mode {

using dsp_device::session::Command;
using dsp_device::session::CommandKind;
using dsp_device::session::HardwarePresence;
using dsp_device::session::RejectReason;
using dsp_device::session::SettingKind;
using dsp_device::session::TelemetrySnapshot;
using dsp_protocol::GlobalSettings;
using dsp_protocol::ProfileId;
using gui_widget::managed_spin_box::SpinBoxChange;
using EqFiltersMessage = screen::filter_editor::editor_type::eq_filters::EqFiltersMessage;
using FirMessage = screen::filter_editor::editor_type::fir::FirMessage;
using ProfileImport = tl::expected<file_ops::ImportedProfile, file_ops::ProfileImportError>;

// What a device command's reply means to the screens.
struct CommandResult {
    // The first alternative of the variant below, so a default-built `CommandResult` reads as a
    // success. Code that builds one for a failure has to set `value` itself.
    struct Done {};
    struct Settings {
        GlobalSettings settings;
    };
    struct UpgradeWritten {
        // The braces value-initialise the outcome, so a default-built reply does not hold an
        // indeterminate value.
        dsp_device::capability::firmware::UpgradeOutcome outcome{};
    };
    // None: the unit answered without a readable state.
    struct SignalGeneratorState {
        // The full qualification matters: inside this scope the bare name would mean the enclosing
        // struct. The type matches `SignalGeneratorModal::state`, so an unreadable state can be
        // kept there as none too.
        std::optional<dsp_device::capability::SignalGeneratorState> state;
    };
    struct RebaseCommitted {};
    // This and the next two alternatives carry the same single string as `Failed`. The type alone
    // tells the outcomes apart, so handling them through one generic error branch loses which
    // upgrade step is concerned.
    struct InterruptedUpgrade {
        std::string error;
    };
    struct RebasePending {
        std::string error;
    };
    struct UpgradeSlotInvalid {
        std::string error;
    };
    // The device error's sentence.
    struct Failed {
        std::string error;
    };
    // Data the normal-mode screen drops.
    struct ProfileImage {
        dsp_device::session::SharedBytes bytes;
    };
    // Same payload type as `ProfileImage`; a reader must go by the alternative, since the bytes
    // field alone does not say which image it holds.
    struct FlashImage {
        dsp_device::session::SharedBytes bytes;
    };
    struct CalibrationMode {
        dsp_device::capability::CalibrationModeState state;
    };
    struct Calibration {
        dsp_device::capability::CalibrationData data;
    };
    std::variant<Done, Settings, UpgradeWritten, SignalGeneratorState, RebaseCommitted,
                 InterruptedUpgrade, RebasePending, UpgradeSlotInvalid, Failed, ProfileImage,
                 FlashImage, CalibrationMode, Calibration>
        value;
};

// The last ADSP telemetry status; two count as equal when their frame statuses are.
struct AdspTelemetryStatus {
    // The one field that equality looks at.
    dsp_device::session::AdspStatus frame_status;
    std::optional<dsp_device::session::UartRxStats> uart_rx;
    std::size_t response_len = 0;
    bool invalid = false;
    // Two statuses with the same `frame_status` compare equal even if one has `response_len` 0 and
    // the other 64, or if only one is `invalid`. Code that skips work on equality therefore does
    // not notice a change in the other three fields.
    friend bool operator==(const AdspTelemetryStatus& a, const AdspTelemetryStatus& b) {
        return a.frame_status == b.frame_status;
    }
};

// The screen's menu row; a slot is 1..4 where one is meant.
struct ScreenMessage {
    struct AppMenu {
        MenuAction action;
    };
    struct ImportProfile {
        // The default is a real slot, here and in the other slot messages; there is no "no slot"
        // value. A sender that forgets to fill it in addresses slot 1.
        ProfileId slot = ProfileId::One;
    };
    struct ExportProfile {
        ProfileId slot = ProfileId::One;
    };
    struct OpenProfileNotes {
        ProfileId slot = ProfileId::One;
    };
    struct OpenCopyProfile {
        ProfileId slot = ProfileId::One;
    };
    struct SaveIgnoringUnapplied {
        ProfileId slot = ProfileId::One;
    };
    struct UndoSlotChanges {
        ProfileId slot = ProfileId::One;
    };
    struct ResetSlot {
        ProfileId slot = ProfileId::One;
    };
    struct OpenDeviceSettings {};
    struct OpenFirmware {};
    struct OpenTelemetry {};
    struct OpenSignalGenerator {};
    std::variant<AppMenu, ImportProfile, ExportProfile, OpenProfileNotes, OpenCopyProfile,
                 SaveIgnoringUnapplied, UndoSlotChanges, ResetSlot, OpenDeviceSettings,
                 OpenFirmware, OpenTelemetry, OpenSignalGenerator>
        value;
};

// Which side of an output's crossover: 0 high pass, 1 low pass.
enum class CrossoverSide : std::uint8_t { HighPass = 0, LowPass = 1 };

// The crossover editor's messages; shapes, slopes and normalisations are the editor's codes.
struct CrossoverMessage {
    struct SetShape {
        CrossoverSide side = CrossoverSide::HighPass;
        std::uint8_t shape = 0;
    };
    struct Frequency {
        CrossoverSide side = CrossoverSide::HighPass;
        SpinBoxChange change;
    };
    // Has the same fields as `SetLinkwitzRileySlope`. The code byte does not say which of the two
    // it belongs to, so the alternative must be kept until the code is read.
    struct SetSlope {
        CrossoverSide side = CrossoverSide::HighPass;
        std::uint8_t slope = 0;
    };
    struct SetLinkwitzRileySlope {
        CrossoverSide side = CrossoverSide::HighPass;
        std::uint8_t slope = 0;
    };
    struct SetNormalisation {
        CrossoverSide side = CrossoverSide::HighPass;
        std::uint8_t normalisation = 0;
    };
    struct Ripple {
        CrossoverSide side = CrossoverSide::HighPass;
        SpinBoxChange change;
    };
    struct Attenuation {
        CrossoverSide side = CrossoverSide::HighPass;
        SpinBoxChange change;
    };
    struct SetEnabled {
        CrossoverSide side = CrossoverSide::HighPass;
        bool enabled = false;
    };
    // The pointer entered or moved over the side's card (set) or left it.
    struct Select {
        CrossoverSide side = CrossoverSide::HighPass;
        bool inside = false;
    };
    struct ChartOptions {
        // Qualified because the enclosing struct hides the short name.
        // `NormalModeAction::ChartOptionsChanged` carries the same type, so the options can be
        // handed on unchanged.
        widget::chart::ChartOptions options;
    };
    struct Noop {};
    std::variant<SetShape, Frequency, SetSlope, SetLinkwitzRileySlope, SetNormalisation, Ripple,
                 Attenuation, SetEnabled, Select, ChartOptions, Noop>
        value;
};

// Edits that concern a slot as a whole. No slot is stored here: it comes from the enclosing
// `ProfileEditorMessage::Slot`, so a handler further in must be given it.
struct ProfileSettingsMessage {
    struct NameEdited {
        std::string text;
    };
    struct SampleRateSelected {
        std::uint8_t value = 0;
    };
    struct AudioOutputSelected {
        std::uint8_t value = 0;
    };
    struct DacFilterShapeSelected {
        std::uint8_t value = 0;
    };
    struct UndoChanges {};
    // Also "Export Profile" on a demo unit.
    struct SaveChanges {};
    // Unlike `ScreenMessage::OpenProfileNotes` this names no slot, because the enclosing message
    // already does.
    struct OpenProfileNotes {};
    std::variant<NameEdited, SampleRateSelected, AudioOutputSelected, DacFilterShapeSelected,
                 UndoChanges, SaveChanges, OpenProfileNotes>
        value;
};

// Controls of one input strip. The channel number is held one level out, in
// `SlotEditorMessage::Input`.
struct InputCommonMessage {
    struct Gain {
        SpinBoxChange change;
    };
    struct Link {
        // The wanted state itself, so handling the message twice gives the same result. The two
        // toggles below carry no state: the receiver flips what it holds, and a repeated toggle
        // undoes the first.
        bool linked = false;
    };
    struct ToggleMute {};
    struct ToggleInvert {};
    struct OpenEqEditor {};
    struct OpenFirEditor {};
    std::variant<Gain, Link, ToggleMute, ToggleInvert, OpenEqEditor, OpenFirEditor> value;
};

// Splits one input's messages between its two filter editors and its strip. Outputs have a fourth
// alternative, the crossover, which inputs lack.
struct InputChannelMessage {
    struct Eq {
        EqFiltersMessage message;
    };
    struct Common {
        InputCommonMessage message;
    };
    struct Fir {
        FirMessage message;
    };
    std::variant<Eq, Common, Fir> value;
};

struct OutputCommonMessage {
    struct NameEdited {
        std::string text;
    };
    // 0 left, 1 right.
    struct SourceToggled {
        std::uint8_t side = 0;
    };
    struct LinkToggled {
        bool on = false;
    };
    struct LinkPartnerSelected {
        // The partner output. The output being linked is not repeated here; it is the `channel` of
        // the enclosing `SlotEditorMessage::Output`.
        std::size_t output = 0;
    };
    struct OpenEqEditor {};
    struct OpenFirEditor {};
    struct OpenCrossoverEditor {};
    struct Gain {
        SpinBoxChange change;
    };
    // Hundredths of a millisecond.
    struct Delay {
        // In this unit 150 stands for 1.50 ms, so the number must be divided by 100 before it is
        // shown or used as milliseconds.
        SpinBoxChange change;
    };
    struct ToggleMute {};
    struct ToggleInvert {};
    // 0 rca, 1 xlr.
    struct OutputModeSelected {
        std::uint8_t mode = 0;
    };
    struct OpenOutputNotes {};
    struct StripHovered {
        bool entered = false;
    };
    std::variant<NameEdited, SourceToggled, LinkToggled, LinkPartnerSelected, OpenEqEditor,
                 OpenFirEditor, OpenCrossoverEditor, Gain, Delay, ToggleMute, ToggleInvert,
                 OutputModeSelected, OpenOutputNotes, StripHovered>
        value;
};

struct OutputChannelMessage {
    struct Eq {
        EqFiltersMessage message;
    };
    struct Common {
        OutputCommonMessage message;
    };
    struct Fir {
        FirMessage message;
    };
    struct Crossover {
        CrossoverMessage message;
    };
    std::variant<Eq, Common, Fir, Crossover> value;
};

// The routing step inside one slot: slot-wide settings, one input, one output, or the layout's
// measurements, which are a report and not an edit.
struct SlotEditorMessage {
    struct Settings {
        ProfileSettingsMessage message;
    };
    struct Input {
        // Inputs and outputs are numbered separately, so the number means nothing without the
        // alternative: channel 0 here and channel 0 of `Output` are different strips.
        std::size_t channel = 0;
        InputChannelMessage message;
    };
    struct Output {
        std::size_t channel = 0;
        OutputChannelMessage message;
    };
    struct LayoutMeasured {
        widget::profile_layout::ProfileLayoutReport report;
    };
    std::variant<Settings, Input, Output, LayoutMeasured> value;
};

// The profile tab's messages (the slot tabs, strips, panels and the filter-editor window).
struct ProfileEditorMessage {
    // Carries every edit inside a slot. Muting output channel 1 of slot 2, for example, is nested
    // as `ProfileTab`, `Slot` (slot 2), `Output` (channel 1), `Common`, `ToggleMute`; each level
    // adds one part of the address.
    struct Slot {
        ProfileId slot = ProfileId::One;
        SlotEditorMessage message;
    };
    struct SelectSlot {
        ProfileId slot = ProfileId::One;
    };
    struct RepairSlot {
        ProfileId slot = ProfileId::One;
    };
    // The same two words as `NormalModeAction::ForwardChainEvent`, so the event can be passed on
    // without conversion.
    struct SignalChainEvent {
        std::uint64_t x = 0;
        std::uint64_t y = 0;
    };
    // None: the output-notes popover closes.
    struct OutputNotesEdit {
        std::optional<ui::widget::text_editor::Action> action;
    };
    std::variant<Slot, SelectSlot, RepairSlot, SignalChainEvent, OutputNotesEdit> value;
};

// The single entry type of the screen: user input, device data, command answers, timer frames and
// file dialog results all arrive as one of these alternatives.
struct NormalModeMessage {
    struct Screen {
        ScreenMessage message;
    };
    struct SetVolume {
        std::uint8_t volume = 0;
    };
    struct ToggleMute {};
    struct ResendVolume {};
    struct SetActiveProfile {
        ProfileId slot = ProfileId::One;
    };
    struct SetAudioSource {
        std::uint8_t source = 0;
    };
    struct Telemetry {
        // Copies of the message share one read-only snapshot. A default-built message holds a null
        // pointer.
        std::shared_ptr<const TelemetrySnapshot> snapshot;
    };
    struct SettingsRead {
        GlobalSettings settings;
    };
    struct ProfileLoaded {
        // Read-only and shared by copies of the message, so an editor needs its own copy of the
        // profile before changing anything.
        std::shared_ptr<const dsp_protocol::profile::Profile> profile;
        ProfileId slot = ProfileId::One;
    };
    struct ProfileReadFailed {
        std::string error;
        ProfileId slot = ProfileId::One;
    };
    struct AdspStatus {
        AdspTelemetryStatus status;
    };
    struct TelemetryPresence {
        HardwarePresence presence = HardwarePresence::Unknown;
    };
    struct CommandReply {
        // Results such as `Done` do not say which command they answer, so `kind` has to be read
        // together with the result.
        CommandResult result;
        CommandKind kind;
    };
    struct CommandRejected {
        RejectReason reason = RejectReason::Superseded;
        CommandKind kind;
    };
    struct UpgradePhase {
        dsp_device::capability::firmware::FirmwarePhase phase;
    };
    struct RetryRebase {};
    struct Modal {
        DeviceModalMessage message;
    };
    // The animation timer's frame: finishes timed operations.
    struct Tick {};
    struct ProfileTab {
        ProfileEditorMessage message;
    };
    // The profile import's file dialog ended.
    struct ImportFinished {
        // The default is an error on purpose of type: a default-built `tl::expected` would hold a
        // value, and an unfilled message would then read as a successful import.
        ProfileImport result = tl::unexpected(file_ops::ProfileImportError{});
        // Travels with the result, so the receiver need not assume that the slot on view when the
        // dialog ends is the one the import was meant for.
        ProfileId slot = ProfileId::One;
    };
    struct SendToDevice {};

    std::variant<Screen, SetVolume, ToggleMute, ResendVolume, SetActiveProfile, SetAudioSource,
                 Telemetry, SettingsRead, ProfileLoaded, ProfileReadFailed, AdspStatus,
                 TelemetryPresence, CommandReply, CommandRejected, UpgradePhase, RetryRebase, Modal,
                 Tick, ProfileTab, ImportFinished, SendToDevice>
        value;
};

// The shell's names for the frame of its animation timer and for a file dialog's end.
using AnimationFrame = NormalModeMessage::Tick;
using FileDialogResult = NormalModeMessage::ImportFinished;

// Tests the alternative only, so it is true for a failed import as well as a successful one.
inline bool delivers_file_dialog_result(const NormalModeMessage& message) {
    return std::holds_alternative<NormalModeMessage::ImportFinished>(message.value);
}

// What the normal-mode update asks the application to do.
struct NormalModeAction {
    struct Menu {
        MenuAction action;
    };
    struct ExportProfile {
        ProfileId slot = ProfileId::One;
    };
    struct ImportFinished {
        ProfileImport result = tl::unexpected(file_ops::ProfileImportError{});
        // Separate from `result`, so a successfully read profile can still be reported with the
        // limits it breaks. None and an empty list are different values.
        std::optional<std::vector<dsp_protocol::profile::LimitViolation>> exceeded;
        ProfileId slot = ProfileId::One;
    };
    struct ProfileCopied {
        // Both ends default to slot 1, so both must be set.
        ProfileId from = ProfileId::One;
        ProfileId to = ProfileId::One;
    };
    struct SlotReset {
        ProfileId slot = ProfileId::One;
    };
    struct OpenFilterEditor {
        // Together with the next two fields this names one editor: kind 2, `output` true and
        // `channel` 1 is the crossover of output channel 1. The input strip has no message that
        // opens a crossover.
        std::uint8_t kind = 0;  // 0 EQ, 1 FIR, 2 crossover
        bool output = false;
        std::size_t channel = 0;
    };
    struct ChartOptionsChanged {
        widget::chart::ChartOptions options;
    };
    struct OpenTelemetry {};
    struct FitToContent {};
    struct ForwardChainEvent {
        std::uint64_t x = 0;
        std::uint64_t y = 0;
    };
    struct ShowToast {
        std::string text;
    };
    // Keyed by the setting, so a newer toast of the same setting replaces the older.
    struct ShowSettingToast {
        std::string text;
        SettingKind kind = SettingKind::DisplayBrightness;
    };
    // Hands a command to the application. Its answer reaches the screen as `CommandReply` or
    // `CommandRejected`, matched by `CommandKind`.
    struct Request {
        Command command;
    };
    // There is no "do nothing" alternative, and a default-built action is a `Menu`; an update with
    // nothing to ask must say so outside this type.
    std::variant<Menu, ExportProfile, ImportFinished, ProfileCopied, SlotReset, OpenFilterEditor,
                 ChartOptionsChanged, OpenTelemetry, FitToContent, ForwardChainEvent, ShowToast,
                 ShowSettingToast, Request>
        value;
};

// The code replies and rejections name a command kind by: the setting's kind for a Set, else
// 9 + the command's variant number.
[[nodiscard]] constexpr std::uint8_t command_kind_code(const CommandKind& kind) {
    // The test is for presence, so a setting whose code is 0 still takes the first branch, and
    // `index` is then ignored. Without a setting, index 0 gives 9 and index 3 gives 12. The two
    // ranges stay apart only while setting codes are below 9: a setting with code 9 would share
    // its number with command 0. The result is one byte, so an index above 246 would wrap.
    return kind.setting ? static_cast<std::uint8_t>(*kind.setting)
                        : static_cast<std::uint8_t>(9 + kind.index);
}

}  // namespace quorvane::screen::normal_mode
