/*
 * Saves a device's profile through a file dialog and reports the outcome to the app as one device
 * message. The task builder gives back an empty task when a dialog is already open or no dialogs
 * object was passed; otherwise it marks the dialog open and wraps a coroutine that awaits the
 * export and converts its result. The open flag is set here but not cleared here, so its owner
 * must reset it before another export can start.
 */
#include <quorvane/app/app_state.hpp>
#include <quorvane/app/export_task.hpp>
#include <quorvane/file_ops/tasks.hpp>
#include <quorvane/overloaded.hpp>
#include <ui/runtime/asio.hpp>

namespace quorvane {

namespace {

using Saved = DeviceMessage::ProfileSavedToFile;

Saved saved_message(file_ops::SaveResult result, dsp_protocol::profile::Profile written) {
    // Starting from Cancelled lets the Cancelled arm below stay empty.
    Saved message{result.device, result.slot, Saved::Cancelled{}};
    std::visit(
        Overloaded{[&](file_ops::SaveOutcome::Saved& s) {
                       message.outcome = Saved::Saved{std::move(s.path), std::move(written)};
                   },
                   [&](file_ops::SaveOutcome::Failed& f) {
                       // A failure without an error value gets empty text but still carries its
                       // path.
                       message.outcome = Saved::Failed{
                           f.error ? error_text(*f.error) : std::string(), std::move(f.path)};
                   },
                   [](file_ops::SaveOutcome::Cancelled&) {},
                   [&](file_ops::SaveOutcome::DialogFailed& d) {
                       message.outcome = Saved::DialogFailed{file_ops::dialog_error_text(d.error)};
                   }},
        result.outcome.value);
    return message;
}

asio::awaitable<ui::Message> export_and_report(
    std::shared_ptr<file_ops::FileDialogs> dialogs, dsp_device::session::DeviceId device,
    dsp_protocol::ProfileId slot, dsp_protocol::profile::Profile profile,
    dsp_protocol::profile::document::Annotations annotations, std::string name) {
    // The copy must be made before the profile is moved into the export; a Saved outcome carries
    // it back.
    dsp_protocol::profile::Profile written = profile;
    file_ops::SaveResult result =
        co_await file_ops::export_profile_task(std::move(dialogs), device, slot, std::move(profile),
                                               std::move(annotations), std::move(name));
    co_return wrap({Message::Device{{saved_message(std::move(result), std::move(written))}}});
}

}  // namespace

ui::Task build_export_task(const dsp_device::session::DeviceId& device,
                           dsp_protocol::ProfileId slot, dsp_protocol::profile::Profile profile,
                           dsp_protocol::profile::document::Annotations annotations,
                           std::string name, bool& dialog_open,
                           std::shared_ptr<file_ops::FileDialogs> dialogs) {
    if (dialog_open || !dialogs) {
        return {};
    }
    // Set before the task is returned, so a second call made meanwhile gets the empty task.
    dialog_open = true;
    return ui::runtime::from_awaitable(export_and_report(std::move(dialogs), device, slot,
                                                         std::move(profile), std::move(annotations),
                                                         std::move(name)));
}

void replace_device_dialog(std::optional<screen::normal_mode::DeviceModal>& slot,
                           screen::normal_mode::DeviceModal dialog) {
    slot = std::move(dialog);
}

}  // namespace quorvane
