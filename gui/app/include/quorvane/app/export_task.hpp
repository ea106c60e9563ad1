#pragma once

#include <memory>
#include <optional>
#include <string>

#include <dsp_device/session/vocabulary.hpp>
#include <dsp_protocol/profile/document/annotations.hpp>
#include <dsp_protocol/profile/profile.hpp>
#include <quorvane/file_ops/dialog.hpp>
#include <quorvane/screen/normal_mode/device_modal.hpp>
#include <ui/task.hpp>

// The normal-mode screen's profile export and the replacement of a unit's open dialog.
namespace quorvane {

// The export of a slot's profile and notes, offered under `name` (the profile's name, or the
// slot's label "Profile 3" when it has none); its outcome arrives as
// `DeviceMessage::ProfileSavedToFile`. One file dialog at a time: with `dialog_open` already set
// nothing starts; otherwise it is set (the outcome's message clears it).
ui::Task build_export_task(const dsp_device::session::DeviceId& device,
                           dsp_protocol::ProfileId slot, dsp_protocol::profile::Profile profile,
                           dsp_protocol::profile::document::Annotations annotations,
                           std::string name, bool& dialog_open,
                           std::shared_ptr<file_ops::FileDialogs> dialogs);

// Stores the new dialog in the unit's dialog slot, releasing the one that was open.
void replace_device_dialog(std::optional<screen::normal_mode::DeviceModal>& slot,
                           screen::normal_mode::DeviceModal dialog);

}  // namespace quorvane
