/*
 * Decides whether a window, the application or a demo unit may close, and applies changes of the
 * interface scale. Close requests are routed by window id, and an empty task means that the window
 * stays open for now. Before unsaved edits are looked for, the profile editors are reclamped, so
 * the check sees the values as they stand after clamping.
 */
#include <cmath>

#include <quorvane/app/demo_units.hpp>
#include <quorvane/app/device_selector_view.hpp>
#include <quorvane/app/first_launch_fit.hpp>
#include <quorvane/app/quit_guard.hpp>
#include <quorvane/app/update_handover.hpp>
#include <quorvane/base/logger.hpp>
#include <quorvane/screen/editor/operations.hpp>
#include <quorvane/screen/normal_mode/editor_helpers.hpp>

namespace quorvane {

namespace {

constexpr std::string_view target = "quorvane::quorvane";

// Stops at the first editor that passes the test. A slot without a loaded editor is skipped, so it
// counts as having no edits.
template <class Test>
bool any_slot_editor(const DeviceEntry& entry, Test test) {
    for (const ProfileId slot : dsp_protocol::all_profile_ids) {
        if (const auto* editor = screen::editor::loaded_editor(entry.slots, slot);
            editor != nullptr && test(*editor)) {
            return true;
        }
    }
    return false;
}

bool has_unsaved_edits(const DeviceEntry& entry) {
    return any_slot_editor(entry, [](const screen::editor::ProfileEditor& editor) {
        return screen::editor::has_unsaved_changes(editor);
    });
}

bool unapplied_filter_changes(const screen::editor::ProfileEditor& editor) {
    return screen::normal_mode::has_unapplied_filter_changes(editor);
}

void reclamp_every_unit(AppState& state) {
    for (auto& [id, entry] : state.devices.normal_units) {
        reclamp_profile_editors(entry);
    }
}

}  // namespace

bool is_being_written(const DeviceEntry& entry) {
    return entry.normal.progress.has_value();
}

bool is_being_written(const RecoveryMode& unit) {
    return unit.operation.has_value();
}

// Covers both maps, since an operation on a recovery unit must hold back a quit just as a write to
// a normal unit does.
bool any_unit_busy(const Devices& devices) {
    for (const auto& [id, entry] : devices.normal_units) {
        if (is_being_written(entry)) {
            return true;
        }
    }
    for (const auto& [serial, unit] : devices.recovery_units) {
        if (is_being_written(unit)) {
            return true;
        }
    }
    return false;
}

ui::Task window_close_requested(AppState& state, ui::window::Id window) {
    if (window == state.main_window) {
        return quit_guard(state);
    }
    if (state.filter_editor_window && window == *state.filter_editor_window) {
        // All normal units are searched, not just the selected one, because unapplied changes may
        // wait in a unit that is not on show. The first hit opens the prompt and keeps the window.
        for (const auto& [id, entry] : state.devices.normal_units) {
            if (any_slot_editor(entry, unapplied_filter_changes)) {
                state.unapplied_prompt_open = true;
                return {};
            }
        }
        return ui::window::close(window);
    }
    if (state.telemetry_window && window == *state.telemetry_window) {
        return ui::window::close(window);
    }
    // An id that belongs to none of the known windows is ignored.
    return {};
}

// The busy check comes before the question about unsaved edits: a running write rules out closing
// whatever the user would answer. Only when both checks pass are the windows closed.
ui::Task quit_guard(AppState& state) {
    reclamp_every_unit(state);
    if (any_unit_busy(state.devices)) {
        log::warn(target, "Aborting quit - device is currently being written to");
        push_toast(state,
                   "Device busy - please wait until all writes are complete before closing "
                   "Quorvane");
        return {};
    }
    std::vector<DeviceId> unsaved;
    for (const DeviceId& id : device_ids(state)) {
        // An id without an entry among the normal units is passed over.
        if (const auto it = state.devices.normal_units.find(id);
            it != state.devices.normal_units.end() && has_unsaved_edits(it->second)) {
            unsaved.push_back(id);
        }
    }
    if (!unsaved.empty()) {
        open_unsaved_changes(state, std::move(unsaved));
        return {};
    }
    return close_all_windows(state);
}

// The same order as in quit_guard, reclamp and then check, though only the one demo's edits count.
// A demo without an entry goes straight on to close_demo_unit.
ui::Task close_demo_requested(AppState& state, DeviceModel model) {
    reclamp_every_unit(state);
    if (const auto it = state.devices.normal_units.find(DeviceId{DeviceId::Demo{model}});
        it != state.devices.normal_units.end() && has_unsaved_edits(it->second)) {
        state.modal = AppModal{AppModal::DemoModified{model}};
        return {};
    }
    return close_demo_unit(state, model);
}

// An unchanged factor returns early and leaves resize_echoes alone. Otherwise the list is rebuilt
// from the windows open now, one entry each, so entries from an earlier change do not pile up.
void set_scale_factor(AppState& state, float factor) {
    if (factor == state.config.window.scale_factor) {
        return;
    }
    state.config.window.scale_factor = factor;
    state.resize_echoes.clear();
    state.resize_echoes.push_back(state.main_window);
    if (state.filter_editor_window) {
        state.resize_echoes.push_back(*state.filter_editor_window);
    }
    if (state.telemetry_window) {
        state.resize_echoes.push_back(*state.telemetry_window);
    }
}

void reclamp_profile_editors(DeviceEntry& entry) {
    for (const ProfileId slot : dsp_protocol::all_profile_ids) {
        if (auto* editor = screen::editor::loaded_editor(entry.slots, slot)) {
            screen::editor::reclamp_profile_editor(*editor);
        }
    }
    // Set even if clamping changed nothing; the next estimate_profile_costs with this unit shown
    // then works from the editors as they are now.
    entry.costs_stale = true;
}

}  // namespace quorvane
