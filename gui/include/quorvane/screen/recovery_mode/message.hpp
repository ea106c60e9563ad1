// The messages of a unit's recovery-mode screen and what its update asks the application to do.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <dsp_device/session/vocabulary.hpp>
#include <dsp_protocol/global_settings.hpp>
#include <dsp_protocol/profile/document/annotations.hpp>
#include <dsp_protocol/profile/profile.hpp>
#include <dsp_protocol/types.hpp>
#include <quorvane/file_ops/save.hpp>

namespace quorvane::screen::recovery_mode {

using dsp_device::session::CommandKind;

// What a reply means to the screens; the application classifies every reply of a unit.
struct ReplyOutcome {
    struct Done {};
    struct Settings {
        dsp_protocol::GlobalSettings settings;
    };
    // A firmware upgrade ended; `power_cycle` when the unit must be turned off and on to finish.
    struct UpgradeWritten {
        bool power_cycle = false;
    };
    struct RebaseCommitted {};
    // The unit refused because its last upgrade was interrupted.
    struct InterruptedUpgrade {
        std::string error;
    };
    // The unit refused an upgrade because a recovery-image update is pending.
    struct RebasePending {
        std::string error;
    };
    // A recovery-image update failed because the upgrade slot is not valid.
    struct UpgradeSlotInvalid {
        std::string error;
    };
    struct Failed {
        std::string error;
    };
    // Outcomes this screen has no use for (images, generator states, ...).
    struct Other {};
    std::variant<Done, Settings, UpgradeWritten, RebaseCommitted, InterruptedUpgrade, RebasePending,
                 UpgradeSlotInvalid, Failed, Other>
        value;
};

// The action byte of the menu bar's items (the application's menu handling reads it).
enum class MenuAction : std::uint8_t {
    ZoomIn = 0,
    ZoomOut = 1,
    Preferences = 2,
    Exit = 3,
    ResetZoom = 5,
    FitWindowToContent = 6,
    ToggleNotes = 7,
    VisitHomepage = 8,
    CheckForUpdates = 9,
    ShowSafetyMessage = 10,
    About = 11,
};

struct RecoveryMessage {
    struct OpenReflash {};
    struct OpenFactoryReset {};
    struct OpenExport {};
    struct ContactSupport {};
    struct Menu {
        MenuAction action = MenuAction::About;
    };
    // A control of the open dialog: the dialog's variant number and the control's action byte.
    struct Modal {
        std::uint8_t kind = 0;
        std::uint8_t action = 0;
    };
    struct Reply {
        ReplyOutcome outcome;
        CommandKind kind;
    };
    struct Rejected {
        dsp_device::session::RejectReason reason{};
        CommandKind kind;
    };
    struct Tick {};
    struct ExportSaved {
        file_ops::SaveOutcome outcome;
        dsp_protocol::ProfileId slot = dsp_protocol::ProfileId::One;
    };
    struct OpenRestart {};
    std::variant<OpenReflash, OpenFactoryReset, OpenExport, ContactSupport, Menu, Modal, Reply,
                 Rejected, Tick, ExportSaved, OpenRestart>
        value;
};

inline bool delivers_file_dialog_result(const RecoveryMessage& message) {
    return std::holds_alternative<RecoveryMessage::ExportSaved>(message.value);
}

// What the application does for the screen: send a command to the unit, show a toast, hand a
// menu action to its menu handling, or open the support address.
struct RecoveryAction {
    struct Request {
        dsp_device::session::Command command;
    };
    struct Toast {
        std::string text;
    };
    struct Menu {
        MenuAction action = MenuAction::About;
    };
    struct SupportLink {};
    std::variant<Request, Toast, Menu, SupportLink> value;
};

// A file task the screen starts; its end comes back as `RecoveryMessage::ExportSaved`.
struct RecoveryTask {
    struct ExportProfile {
        dsp_protocol::profile::Profile profile;
        dsp_protocol::profile::document::Annotations annotations;
        std::string stem;
    };
    struct SaveRawImage {
        std::vector<std::uint8_t> image;
        std::string stem;
    };
    std::variant<ExportProfile, SaveRawImage> value;
    dsp_protocol::DeviceModel model = dsp_protocol::DeviceModel::Ostrel;
    dsp_protocol::SerialNumber serial;
    dsp_protocol::ProfileId slot = dsp_protocol::ProfileId::One;
};

struct RecoveryUpdate {
    std::optional<RecoveryAction> action;
    std::optional<RecoveryTask> task;
};

}  // namespace quorvane::screen::recovery_mode
