#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <dsp_device/session/vocabulary.hpp>
#include <gui_widget/toast.hpp>

// The application's toasts are `gui_widget::Toast` records, appended at the end of the list with
// a fresh random id and the toast layer's default display time.
namespace quorvane {

// "setting-MasterVolume": the key that the toasts of one setting share.
std::string setting_toast_key(dsp_device::session::SettingKind setting);

// A setting's toast: replaces in place the first toast with the same key, else is appended.
void put_setting_toast(std::vector<gui_widget::Toast>& toasts, std::string text,
                       dsp_device::session::SettingKind setting);

// A toast that a unit came or went (its device-notice mark set).
gui_widget::Toast device_notice(std::string text);

}  // namespace quorvane
