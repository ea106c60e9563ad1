/*
 * Makes toasts for setting changes, keeping at most one added here per setting, and toasts marked
 * as device notices.
 */
#include <algorithm>

#include <quorvane/app/toasts.hpp>

namespace quorvane {

std::string setting_toast_key(dsp_device::session::SettingKind setting) {
    return "setting-" + std::string(dsp_device::session::debug_text(setting));
}

void put_setting_toast(std::vector<gui_widget::Toast>& toasts, std::string text,
                       dsp_device::session::SettingKind setting) {
    auto toast = gui_widget::Toast::make(std::move(text));
    toast.key = setting_toast_key(setting);
    // A toast with the same key is replaced where it stands, so repeated changes to one setting do
    // not pile up. Toasts without a key never match.
    const auto same_key = std::find_if(toasts.begin(), toasts.end(), [&](const auto& t) {
        return t.key.has_value() && *t.key == *toast.key;
    });
    if (same_key != toasts.end()) {
        *same_key = std::move(toast);
    } else {
        toasts.push_back(std::move(toast));
    }
}

gui_widget::Toast device_notice(std::string text) {
    auto toast = gui_widget::Toast::make(std::move(text));
    // Any value other than 0 makes next_shown_toast skip this toast.
    toast.device_notice = 1;
    return toast;
}

}  // namespace quorvane
