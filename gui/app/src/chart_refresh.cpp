/*
 * Keeps two charts in step with the application state: the one of the filter editor and the one on
 * the overview screen. Both paths look up the selected unit in normal_units and ask loaded_editor
 * for the editor of its selected slot. If a link of that chain is missing, an empty optional is
 * passed on instead of a stale target. The editor travels as a plain pointer, without ownership.
 */
#include <quorvane/app/app_state.hpp>
#include <quorvane/screen/filter_editor/editor_type/editor_type.hpp>

namespace quorvane {

namespace {

// Gives nothing when the editor is closed, no unit is selected, the unit has no normal-mode entry
// or its slot has no loaded editor.
std::optional<widget::chart::EditorTarget> editor_target(const AppState& state,
                                                         const std::optional<DeviceId>& selected,
                                                         bool editor_open) {
    if (!editor_open || !selected) {
        return std::nullopt;
    }
    const auto found = state.devices.normal_units.find(*selected);
    if (found == state.devices.normal_units.end()) {
        return std::nullopt;
    }
    const DeviceEntry& entry = found->second;
    const auto* editor = screen::editor::loaded_editor(entry.slots, entry.selected_slot);
    if (editor == nullptr) {
        return std::nullopt;
    }
    const auto kind = state.devices.filter_editor_kind;
    // Side 1 is charted as an output; any other value of filter_side gives false.
    widget::chart::EditorTarget target{
        .device = *selected,
        .editor = editor,
        .channel = state.devices.filter_channel,
        .editor_type = screen::filter_editor::editor_type::chart_type(
            screen::filter_editor::editor_type::editor_type_of(kind)),
        .output = state.devices.filter_side == 1,
    };
    return target;
}

}  // namespace

void refresh_editor_chart(AppState& state, const std::optional<DeviceId>& selected,
                          bool editor_open) {
    widget::chart::refresh_editor_chart(state.editor_chart,
                                        editor_target(state, selected, editor_open),
                                        state.config.app.chart_options);
}

bool refresh_overview(AppState& state) {
    auto& exclusions = state.overview.exclusions;
    // Kept in a local because the flag is cleared below while the old value is still the return
    // value. Clearing it means one change is copied to the configuration and reported once.
    const bool changed = exclusions.changed;
    if (changed) {
        state.config.app.overview_exclusions = exclusions.stored;
        exclusions.changed = false;
    }
    std::optional<screen::overview::OverviewSource> source;
    if (state.selected_device) {
        const auto found = state.devices.normal_units.find(*state.selected_device);
        if (found != state.devices.normal_units.end()) {
            const DeviceEntry& entry = found->second;
            if (const auto* editor =
                    screen::editor::loaded_editor(entry.slots, entry.selected_slot)) {
                source = screen::overview::OverviewSource{*state.selected_device, editor};
            }
        }
    }
    screen::overview::refresh_overview(state.overview, source);
    return changed;
}

}  // namespace quorvane
