/*
 * Carries out menu choices. menu_action_update picks the branch for the action, which changes the
 * state at once and returns a task for what is left to run, or an empty task. The zoom and the
 * notes setting are written to state.config before save_config is called, so the new value is the
 * one it finds there.
 */
#include <algorithm>
#include <cmath>

#include <quorvane/app/first_launch_fit.hpp>
#include <quorvane/app/menu_actions.hpp>
#include <quorvane/app/quit_guard.hpp>
#include <quorvane/app/update_handover.hpp>
#include <quorvane/base/logger.hpp>
#include <quorvane/build_settings.hpp>
#include <quorvane/overloaded.hpp>

namespace quorvane {

namespace {

constexpr std::string_view target = "quorvane::quorvane";

// Moves the scale by one step and keeps it within 0.1 to 3.0. A scale between two steps moves by
// 0.05 but is not pulled on to a step: 1.02 is 20.4 steps, so zooming in gives 1.07.
float next_zoom(float scale, ZoomStep step) {
    // Counted in steps of 0.05: a float sum would drift off the steps (1.0 up twice and down
    // twice gave 0.99999994). A value on a step, as far as a float tells, moves to the next one.
    constexpr double zoom_step_size = 0.05;
    const double steps = static_cast<double>(scale) / zoom_step_size;
    const double whole = std::round(steps);
    const double direction = step == ZoomStep::In ? 1.0 : -1.0;
    // The tolerance, a ten-thousandth of a step, absorbs float error. 1.1 as a float is about
    // 22.0000005 steps, counts as 22, and zooming in gives 23 * 0.05 = 1.15.
    const double next = std::abs(steps - whole) < 1e-4
                            ? (whole + direction) * zoom_step_size
                            : static_cast<double>(scale) + direction * zoom_step_size;
    return std::clamp(static_cast<float>(next), 0.1f, 3.0f);
}

}  // namespace

// Returned by value, so later changes to the state do not reach the snapshot.
config::Config config_snapshot(const AppState& state) {
    return state.config;
}

// At a limit the clamped scale equals the old one: set_scale_factor then does nothing, but the log
// line and the save still happen.
ui::Task zoom_step(AppState& state, ZoomStep step) {
    const float scale = next_zoom(state.config.window.scale_factor, step);
    set_scale_factor(state, scale);
    log::info(target, "Zoom level changed", {{"scale_factor", scale}});
    return save_config(state);
}

ui::Task menu_action_update(AppState& state, MenuAction action) {
    return std::visit(
        Overloaded{
            [&](const MenuAction::Preferences&) -> ui::Task {
                state.modal = AppModal{AppModal::Preferences{}};
                return {};
            },
            [&](const MenuAction::Quit&) -> ui::Task {
                // Treated as a close request for the main window, which leads to quit_guard, so a
                // busy unit or unsaved edits can hold back a quit from the menu too.
                return window_close_requested(state, state.main_window);
            },
            [&](const MenuAction::Zoom& z) -> ui::Task { return zoom_step(state, z.step); },
            [&](const MenuAction::ResetZoom&) -> ui::Task {
                set_scale_factor(state, 1.0f);
                log::info(target, "Zoom level reset", {{"scale_factor", 1.0f}});
                return save_config(state);
            },
            [&](const MenuAction::FitToContent&) -> ui::Task { return fit_to_content_task(state); },
            [&](const MenuAction::ToggleShowNotes&) -> ui::Task {
                auto& shown = state.config.app.show_notes;
                shown = !shown;
                log::info(target, "Show Notes toggled", {{"show_notes", shown}});
                return save_config(state);
            },
            [&](const MenuAction::VisitHomepage&) -> ui::Task {
                if (auto opened = state.open_url(build_settings::homepage); !opened) {
                    log::warn(target, "Failed to open browser to show Vellquist homepage",
                              {{"error", opened.error()}});
                    push_toast(state,
                               "There was an error when trying to open the Vellquist homepage in "
                               "the browser");
                }
                return {};
            },
            [&](const MenuAction::CheckForUpdates&) -> ui::Task {
                // The dialog is set up from what the handover already holds, with nullopt when no
                // version has been downloaded; the check itself is left to the returned task.
                const auto& downloaded = state.update_handover.downloaded;
                state.modal = AppModal{AppModal::Update{update::open_update_dialog(
                    downloaded ? std::optional<Version>(downloaded->version) : std::nullopt,
                    state.update_handover.staging)}};
                return update_check_task(state.update_settings);
            },
            [&](const MenuAction::SafetyMessage&) -> ui::Task {
                state.modal = AppModal{AppModal::SafetyMessage{}};
                return {};
            },
            [&](const MenuAction::About&) -> ui::Task {
                // No modal is set here. The system information is asked for first and arrives
                // later as a SystemInformation message.
                return ui::system::information([](ui::SystemInformation info) {
                    return wrap({Message::SystemInformation{std::move(info)}});
                });
            }},
        action.value);
}

}  // namespace quorvane
