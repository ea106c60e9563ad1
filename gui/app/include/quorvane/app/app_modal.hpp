#pragma once

// The open application dialog (`AppModal`), the messages its dialogs send (`AppModalMessage`)
// and the dialogs' own records.

#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <dsp_device/session/vocabulary.hpp>
#include <dsp_protocol/types.hpp>
#include <quorvane/config/records.hpp>
#include <quorvane/update/update.hpp>
#include <ui/mouse.hpp>
#include <ui/system.hpp>

namespace quorvane {

// One connected unit as the dialogs list it.
struct ConnectedDevice {
    dsp_protocol::DeviceModel model = dsp_protocol::DeviceModel::Ostrel;
    dsp_protocol::SerialNumber serial_number;
    dsp_protocol::FwVersion firmware;
    friend bool operator==(const ConnectedDevice&, const ConnectedDevice&) = default;
};

// The About dialog's state.
struct AboutDialog {
    ui::SystemInformation info;
    std::optional<std::filesystem::path> log_folder;
    std::optional<dsp_device::session::DeviceId> selected;  // the unit picked in the dialog
};

struct AboutDialogMessage {
    struct SelectDevice {
        dsp_device::session::DeviceId device;
    };
    struct CopyToClipboard {
        std::string text;
    };
    struct OpenLogFolder {
        std::filesystem::path path;
    };
    struct ShowThirdPartyLicenses {};
    struct Close {};
    std::variant<SelectDevice, CopyToClipboard, OpenLogFolder, ShowThirdPartyLicenses, Close> value;
};

struct PreferencesMessage {
    struct CheckForUpdatesOnStartup {
        bool on = false;
    };
    struct ShowSafetyMessageOnStartup {
        bool on = false;
    };
    struct LogLevel {
        config::LogLevel level = config::LogLevel::Default;
    };
    struct Close {};
    std::variant<CheckForUpdatesOnStartup, ShowSafetyMessageOnStartup, LogLevel, Close> value;
};

struct SafetyAnswer {
    struct AlwaysShowOnStartup {
        bool on = false;
    };
    struct Understood {};
    std::variant<AlwaysShowOnStartup, Understood> value;
};

enum class DemoModifiedAnswer : std::uint8_t { Cancel = 0, Close = 1 };
enum class UnsavedChangesAnswer : std::uint8_t { Cancel = 0, Exit = 1 };

struct GraphicsProblemMessage {
    struct CopyDetails {
        std::string text;
    };
    struct Close {};
    std::variant<CopyDetails, Close> value;
};

// The one application dialog on screen; the variant order is the dialogs' kind number.
struct AppModal {
    struct Preferences {};
    struct About {
        AboutDialog dialog;
    };
    struct ThirdPartyLicenses {};
    struct SafetyMessage {};
    struct Update {
        update::UpdateDialog dialog;
    };
    struct DemoModified {
        dsp_protocol::DeviceModel model = dsp_protocol::DeviceModel::Ostrel;
    };
    struct UnsavedChanges {
        std::vector<dsp_device::session::DeviceId> units;
    };
    struct ConnectionProblem {
        std::string text;  // the whole message, already worded for the unit and its fault
    };
    struct GraphicsProblem {
        ui::SystemInformation details;
    };
    // Both carry the unit's serial number: only its own unit's end closes the dialog.
    struct UpdateInProgress {
        dsp_protocol::SerialNumber serial;
    };
    struct AwaitingReconnect {
        dsp_protocol::DeviceModel model = dsp_protocol::DeviceModel::Ostrel;
        dsp_protocol::SerialNumber serial;
        ui::Instant since;
        bool not_reconnected = false;
    };
    std::variant<Preferences, About, ThirdPartyLicenses, SafetyMessage, Update, DemoModified,
                 UnsavedChanges, ConnectionProblem, GraphicsProblem, UpdateInProgress,
                 AwaitingReconnect>
        value;
};

// What the application dialogs send; each variant names the dialog it belongs to (Update In
// Progress sends nothing).
struct AppModalMessage {
    struct Preferences {
        PreferencesMessage message;
    };
    struct About {
        AboutDialogMessage message;
    };
    struct ThirdPartyLicenses {};  // close
    struct SafetyMessage {
        SafetyAnswer answer;
    };
    struct Update {
        update::UpdateDialogMessage message;
    };
    struct DemoModified {
        DemoModifiedAnswer answer = DemoModifiedAnswer::Cancel;
    };
    struct UnsavedChanges {
        UnsavedChangesAnswer answer = UnsavedChangesAnswer::Cancel;
    };
    struct ConnectionProblem {};  // close
    struct GraphicsProblem {
        GraphicsProblemMessage message;
    };
    struct AwaitingReconnect {};  // close
    std::variant<Preferences, About, ThirdPartyLicenses, SafetyMessage, Update, DemoModified,
                 UnsavedChanges, ConnectionProblem, GraphicsProblem, AwaitingReconnect>
        value;
};

// Whether the message belongs to the open dialog: only then does the application act on it.
[[nodiscard]] bool belongs_to(const AppModalMessage& message, const AppModal& modal);

}  // namespace quorvane
