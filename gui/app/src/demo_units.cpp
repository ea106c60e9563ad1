/*
 * Adds and removes simulated units that live in normal_units beside the real ones, at most one per
 * model because the id is made from the model alone. Creating one selects it, and closing the
 * selected one leaves the choice of a successor to reselect_unit.
 */
#include <fmt/format.h>

#include <dsp_protocol/capability.hpp>
#include <quorvane/app/demo_units.hpp>
#include <quorvane/app/device_notices.hpp>
#include <quorvane/app/device_selector_view.hpp>
#include <quorvane/app/toasts.hpp>

namespace quorvane {

namespace {

// A demo unit behaves as a unit on the newest firmware this build knows for its model.
DeviceEntry demo_entry(DeviceModel model) {
    DeviceEntry entry;
    entry.unit = DemoUnit{model};
    // Each slot starts as Loaded, so slots_complete finds no read to wait for.
    for (const ProfileId slot : dsp_protocol::all_profile_ids) {
        entry.slots[dsp_protocol::slot_index(slot)].value =
            screen::editor::SlotState::Loaded{screen::editor::default_editor_state(slot, model)};
    }
    const auto rows = dsp_protocol::capability_rows(model);
    entry.connect_state = ConnectState{rows.front().version, model};
    return entry;
}

}  // namespace

void create_demo_unit(AppState& state, DeviceModel model) {
    const DeviceId id{DeviceId::Demo{model}};
    // Creating the same model again replaces its entry, edits included.
    state.devices.normal_units.insert_or_assign(id, demo_entry(model));
    select_unit(state, id);
    state.toasts.push_back(device_notice(fmt::format("Demo {} created", to_string(model))));
}

ui::Task close_demo_unit(AppState& state, DeviceModel model) {
    const DeviceId id{DeviceId::Demo{model}};
    // The entry must go first, because reselect_unit keeps a selection that is still present.
    state.devices.normal_units.erase(id);
    state.toasts.push_back(device_notice(fmt::format("Demo {} closed", to_string(model))));
    if (!(state.selected_device == id)) {
        return {};
    }
    return reselect_unit(state);
}

}  // namespace quorvane
