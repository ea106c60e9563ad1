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
#include <quorvane/base/app_action.hpp>
#include <quorvane/base/menu_action.hpp>
#include <quorvane/file_ops/save.hpp>
#include <quorvane/screen/normal_mode/message.hpp>
#include <quorvane/screen/recovery_mode/state.hpp>

namespace quorvane::screen::recovery_mode {

using dsp_device::session::CommandKind;

// What a reply means to the screen: the outcome both unit screens share.
using ReplyOutcome = normal_mode::CommandResult;

struct RecoveryMessage {
    struct OpenReflash {};
    struct OpenFactoryReset {};
    struct OpenExport {};
    struct ContactSupport {};
    struct Menu {
        MenuAction action;
    };
    // A control of a dialog: the dialog it belongs to and the control's action byte. It reaches
    // the open dialog only when that is the dialog named.
    struct Modal {
        DialogKind kind;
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

// At most one action (a request to this unit, a toast, a menu action or the support address)
// and at most one task.
struct RecoveryUpdate {
    std::optional<AppAction> action;
    std::optional<RecoveryTask> task;
};

}  // namespace quorvane::screen::recovery_mode
