/*
 * Carries out AppAction values. perform_action hands the active alternative to its handler, which
 * changes the state and returns a task, empty when nothing is left to run. The handlers for
 * upgrades, attaching units and failed loads share state.modal, which holds one dialog at a time,
 * so several of them look at what is open before they replace or clear it.
 */
#include <cmath>

#include <fmt/format.h>

#include <quorvane/app/app_state.hpp>
#include <quorvane/app/app_texts.hpp>
#include <quorvane/app/clipboard.hpp>
#include <quorvane/app/device_notices.hpp>
#include <quorvane/app/device_requests.hpp>
#include <quorvane/app/first_launch_fit.hpp>
#include <quorvane/app/menu_actions.hpp>
#include <quorvane/app/perform_action.hpp>
#include <quorvane/app/toasts.hpp>
#include <quorvane/base/logger.hpp>
#include <quorvane/build_settings.hpp>
#include <quorvane/overloaded.hpp>

namespace quorvane {

namespace {

constexpr std::string_view target = "quorvane::quorvane";

// A bound wins over a smaller value and over a value that is not a number.
float at_least(float value, float bound) {
    // A NaN compares false with the bound, so it would pass the second test and needs one of its
    // own.
    return std::isnan(value) || value < bound ? bound : value;
}

// What open_or_focus needs in case the window has to be created. The minimum is in the same pixels
// as the stored size, since the two are compared directly.
struct SecondaryWindow {
    config::PositionTuple position;
    config::SizeTuple size;
    ui::Size min_size;
};

// Stored geometry is in device pixels at the zoom; the toolkit takes logical pixels.
ui::window::Settings secondary_window_settings(const SecondaryWindow& w, float zoom) {
    ui::window::Settings s;
    // A zoom of zero, below zero or NaN counts as 1, which keeps the divisions below meaningful.
    const float z = std::isnan(zoom) || zoom <= 0 ? 1.0f : zoom;
    // Negative coordinates are raised to 0 before the division. At a zoom of 1.5 a stored x of 300
    // opens at 200, and a stored x of -40 opens at 0.
    s.position = ui::window::Position::specific(
        {at_least(w.position.x, 0) / z, at_least(w.position.y, 0) / z});
    // The minimum is applied before the division too: a stored width of 900 with a minimum of 1024
    // at a zoom of 2 gives 1024 / 2 = 512.
    s.size = {at_least(w.size.width, w.min_size.width) / z,
              at_least(w.size.height, w.min_size.height) / z};
    // The minimum in the window's pixels too, as the stored size it raises: in the interface's
    // pixels it would outgrow the screen at a large zoom (1152 high at 1.5 on a 1080 high one).
    s.min_size = ui::Size{w.min_size.width / z, w.min_size.height / z};
    // The application answers the close request itself, so window_close_requested can ask about
    // unapplied filter changes before the window goes.
    s.exit_on_close_request = false;
    return s;
}

// Keeps to one window per slot. A filled slot only brings its window to the front, and the stored
// geometry is not applied again. The id goes into the slot before the open task has run, so a
// second request made meanwhile finds the slot taken.
ui::Task open_or_focus(std::optional<ui::window::Id>& slot, const SecondaryWindow& w, float zoom) {
    if (slot) {
        return ui::window::gain_focus(*slot);
    }
    auto [id, open] = ui::window::open(secondary_window_settings(w, zoom));
    slot = id;
    // A structured binding is not moved implicitly on return, hence the explicit move.
    return std::move(open);
}

// Compares the serial number only for the two dialogs that wait on a particular unit; any other
// dialog gives false, so on_device_status_changed leaves it open.
bool same_serial(const AppModal& modal, const SerialNumber& serial) {
    return std::visit(
        Overloaded{[&](const AppModal::UpdateInProgress& u) { return u.serial == serial; },
                   [&](const AppModal::AwaitingReconnect& a) { return a.serial == serial; },
                   [](const auto&) { return false; }},
        modal.value);
}

std::string model_text(DeviceModel model) {
    return std::string(dsp_protocol::to_string(model));
}

using A = AppAction;

ui::Task on_menu(AppState& state, A::Menu& m) {
    return menu_action_update(state, m.action);
}

ui::Task on_copy_support_address() {
    return clipboard_copy(std::string(build_settings::support_address), support_address_label());
}

ui::Task on_toast(AppState& state, A::Toast& t) {
    push_toast(state, std::move(t.text));
    return {};
}

// Unlike on_toast, this passes on which setting the text belongs to.
ui::Task on_setting_toast(AppState& state, A::SettingToast& t) {
    put_setting_toast(state.toasts, std::move(t.text), t.setting);
    return {};
}

ui::Task on_open_filter_editor(AppState& state, A::OpenFilterEditor&) {
    const auto& w = state.config.window;
    return open_or_focus(state.filter_editor_window,
                         {w.filter_editor_position, w.filter_editor_size, ui::Size{1024, 768}},
                         w.scale_factor);
}

ui::Task on_open_telemetry(AppState& state, A::OpenTelemetry&) {
    const auto& w = state.config.window;
    // Has to be read before open_or_focus fills the slot. Read afterwards it would be true in both
    // cases, and the tab and the baseline would not be reset for a new window.
    const bool was_open = state.telemetry_window.has_value();
    ui::Task task =
        open_or_focus(state.telemetry_window,
                      {w.telemetry_position, w.telemetry_size, ui::Size{800, 500}}, w.scale_factor);
    if (!was_open) {
        // The baseline is taken as the window opens.
        state.telemetry_tab = 0;
        telemetry_restart_check(state);
    }
    return task;
}

// A report from a screen whose device is no longer selected is dropped, so it can neither save the
// config nor resize the window for a device the user has left.
ui::Task on_screen_ready(AppState& state, A::ScreenReady& r) {
    if (!state.selected_device || !(*state.selected_device == r.device)) {
        return {};
    }
    switch (first_launch_fit_decision(state)) {
        case FitDecision::NotNow:
            return {};
        case FitDecision::SizedAlready:
            return save_config(state);
        case FitDecision::Fit: {
            // Batched tasks run side by side, so the fit must not count on the save having
            // finished.
            std::vector<ui::Task> both;
            both.push_back(save_config(state));
            both.push_back(fit_to_content_task(state));
            return ui::Task::batch(std::move(both));
        }
    }
    return {};
}

ui::Task on_chart_options_changed(AppState& state, A::ChartOptionsChanged& c) {
    state.config.app.chart_options = c.chart_options;
    return save_config(state);
}

ui::Task on_request(AppState& state, A::Request& r) {
    send_device_request(state, std::move(r.command), r.serial_number);
    return {};
}

// The toasts for a connected unit wait until its slots are complete; until then its entry is only
// marked with notices_pending. The lookup uses find, so a device without an entry is not added to
// the map. The log lines below are written at once in either case.
ui::Task on_device_connected(AppState& state, A::DeviceConnected& c) {
    if (slots_complete(state.devices.normal_units, c.device)) {
        connected_toasts(state, c.device);
    } else if (const auto it = state.devices.normal_units.find(c.device);
               it != state.devices.normal_units.end()) {
        it->second.notices_pending = true;
    }
    const std::string device_id = dsp_device::session::debug_text(c.device);
    log::info(target, "DSP connected",
              {{"device_id", device_id},
               {"firmware_version", dsp_protocol::to_string(c.firmware_version)}});
    // A self-reset and abandoned transfers are checked separately, so one connection can log both
    // warnings; neither shows a toast here.
    if (c.self_reset) {
        log::warn(target,
                  "The unit restarted itself since it was powered on: its liveness "
                  "supervisor found a task that had stopped responding",
                  {{"device_id", device_id},
                   log::Field::display("reason", self_reset_reason_text(c.self_reset->reason)),
                   {"count", c.self_reset->count},
                   {"uptime_ms", c.self_reset->uptime_ms}});
    }
    if (c.abandoned != 0) {
        log::warn(target,
                  "The unit has abandoned control transfers a host left unfinished "
                  "since it was powered on",
                  {{"device_id", device_id}, {"abandoned", c.abandoned}});
    }
    return {};
}

// The unit that left may be the selected one, so the selection is worked out again after the
// notice.
ui::Task on_device_disconnected(AppState& state, A::DeviceDisconnected& d) {
    state.toasts.push_back(device_notice(fmt::format("{} disconnected", model_text(d.model))));
    return reselect_unit(state);
}

ui::Task on_restarting_into_upgrade(AppState& state, A::RestartingIntoUpgrade& r) {
    log::info(target,
              "The device is restarting into its firmware upgrade; asking the user to "
              "keep it powered until it is back",
              {log::Field::display("model", model_text(r.model)),
               log::Field::display("serial_number", dsp_protocol::to_string(r.serial_number))});
    // The wait starts at the current time with not_reconnected false, which makes main_content
    // hide the start page if the restart leaves no unit selected. A dialog that was already open
    // is replaced.
    state.modal =
        AppModal{AppModal::AwaitingReconnect{r.model, r.serial_number, state.now(), false}};
    return reselect_unit(state);
}

ui::Task on_initial_load_failed(AppState& state, A::InitialLoadFailed& f) {
    log::warn(target, "Initial device load failed",
              {log::Field::display("model", model_text(f.model)),
               {"error", dsp_device::to_string(f.error)}});
    std::string text = fmt::format(
        "A {} has been detected, but its data could not be loaded. Try reconnecting "
        "the device, or booting it in Recovery Mode.",
        model_text(f.model));
    // With no dialog open the problem is shown directly. A dialog awaiting this very unit is now
    // out of date, so it is cleared first. Any other dialog stays, for instance one awaiting a
    // different serial number, and the text becomes a toast.
    if (!state.modal) {
        show_connection_problem(state, std::move(text));
    } else if (const auto* a = std::get_if<AppModal::AwaitingReconnect>(&state.modal->value);
               a != nullptr && a->serial == f.serial_number) {
        state.modal.reset();
        show_connection_problem(state, std::move(text));
    } else {
        push_toast(state, std::move(text));
    }
    return {};
}

ui::Task on_profile_reads_refused(AppState& state, A::ProfileReadsRefused& p) {
    log::warn(target, "A device's profile reads were refused for its USB link speed",
              {{"message", p.text}});
    // The text is moved from only here, after the log line above has read it. With any dialog open
    // it goes to a toast, so the dialog is not displaced.
    if (!state.modal) {
        show_connection_problem(state, std::move(p.text));
    } else {
        push_toast(state, std::move(p.text));
    }
    return {};
}

ui::Task on_update_in_progress_at_attach(AppState& state, A::UpdateInProgressAtAttach& u) {
    log::warn(target,
              "A device attached with an update still in progress; asking the user "
              "to keep it powered while it settles",
              {log::Field::display("serial_number", dsp_protocol::to_string(u.serial_number))});
    // Takes the place of whatever dialog is open. A later DeviceStatusChanged with the same serial
    // number closes it.
    state.modal = AppModal{AppModal::UpdateInProgress{u.serial_number}};
    return {};
}

ui::Task on_device_status_changed(AppState& state, A::DeviceStatusChanged& s) {
    if (state.modal && same_serial(*state.modal, s.serial_number)) {
        state.modal.reset();
    }
    return {};
}

}  // namespace

// Owns the action by value, so handlers may move texts and commands out of it. The visitor has no
// catch-all, so a new alternative without a handler fails to compile.
ui::Task perform_action(AppState& state, AppAction action) {
    return std::visit(
        Overloaded{
            [&](A::Menu& a) { return on_menu(state, a); },
            [&](A::CopySupportAddress&) { return on_copy_support_address(); },
            [&](A::Toast& a) { return on_toast(state, a); },
            [&](A::SettingToast& a) { return on_setting_toast(state, a); },
            [&](A::OpenFilterEditor& a) { return on_open_filter_editor(state, a); },
            [&](A::OpenTelemetry& a) { return on_open_telemetry(state, a); },
            [&](A::ScreenReady& a) { return on_screen_ready(state, a); },
            [&](A::ChartOptionsChanged& a) { return on_chart_options_changed(state, a); },
            [&](A::Request& a) { return on_request(state, a); },
            [&](A::DeviceConnected& a) { return on_device_connected(state, a); },
            [&](A::DeviceDisconnected& a) { return on_device_disconnected(state, a); },
            [&](A::RestartingIntoUpgrade& a) { return on_restarting_into_upgrade(state, a); },
            [&](A::InitialLoadFailed& a) { return on_initial_load_failed(state, a); },
            [&](A::ProfileReadsRefused& a) { return on_profile_reads_refused(state, a); },
            [&](A::UpdateInProgressAtAttach& a) {
                return on_update_in_progress_at_attach(state, a);
            },
            [&](A::DeviceStatusChanged& a) { return on_device_status_changed(state, a); }},
        action.value);
}

}  // namespace quorvane
