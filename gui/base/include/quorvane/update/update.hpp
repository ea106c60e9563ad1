#pragma once

// The update dialog's state and view, and what the application does with the self-update's
// reports while the dialog is open or closed.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <tl/expected.hpp>

#include <quorvane/base/check_for_application_updates.hpp>
#include <quorvane/update/download.hpp>
#include <quorvane/update/windows.hpp>
#include <ui/element.hpp>

namespace quorvane::update {

struct LatestState {
    struct Pending {};
    struct Fetched {
        LatestVersion latest;
    };
    struct Failed {
        std::string text;
    };
    std::variant<Pending, Fetched, Failed> value;
};

struct UpdateProgress {
    struct NotStarted {};
    struct Downloading {
        float fraction = 0.0F;
    };
    struct ReadyToRestart {};
    struct Installing {};
    struct DeviceBusy {};
    struct Failed {
        std::string text;
    };
    std::variant<NotStarted, Downloading, ReadyToRestart, Installing, DeviceBusy, Failed> value;
};

struct UpdateDialog {
    LatestState latest;
    UpdateProgress progress;
    std::optional<Version> downloaded_version;  // an installer already held
    bool staging = false;
    bool self_update = true;
    Distribution distribution = Distribution::Website;
    bool all_users = false;
};

struct UpdateDialogMessage {
    struct OpenLink {
        std::string url;
    };
    struct CopyCommand {
        std::string text;
    };
    struct UpdateNow {
        Version version;
    };
    struct RestartNow {};
    struct Close {};
    std::variant<OpenLink, CopyCommand, UpdateNow, RestartNow, Close> value;
};

// A fresh dialog: pending, with the held installer's version, the staging mark, and how this
// copy is installed (where it lives decides whether it updates itself).
UpdateDialog open_update_dialog(std::optional<Version> downloaded_version, bool staging);

// A finished version check applied to the open dialog.
void apply_check_result(UpdateDialog& dialog, const CheckResult& result);

// A progress change: applied to the open dialog while its latest version is fetched (dropped
// otherwise); with no update dialog open, the toast text it raises, if any.
std::optional<std::string> apply_update_progress(UpdateDialog* open_dialog,
                                                 UpdateProgress progress);

// What the application keeps of the self-update between messages.
struct UpdateHandover {
    std::optional<Downloaded> downloaded;
    bool staging = false;
    std::optional<StagedInstaller> staged;
};

// "Restart now": refused (with its warning) while staging or with nothing downloaded; otherwise
// sets the staging mark and gives the installer to stage.
std::optional<Downloaded> request_install(UpdateHandover& handover);

// The package manager's upgrade command.
std::string_view upgrade_command(Distribution distribution);

// Only web pages are opened: a link of any other scheme is refused (and logged), so a forged
// version reply cannot start another program through the desktop's scheme handlers.
bool is_web_link(std::string_view url);
tl::expected<void, std::string> open_web_link(
    std::string_view url,
    const std::function<tl::expected<void, std::string>(std::string_view)>& open);

// The dialog; its widgets publish `UpdateDialogMessage`.
ui::Element update_view(const UpdateDialog& dialog);

}  // namespace quorvane::update
