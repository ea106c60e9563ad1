// Application states for the main window's view tests: no unit, demo units whose slots hold
// default editors, physical units in normal and recovery mode.
#pragma once

#include <quorvane/app/app_state.hpp>
#include <quorvane/screen/editor/profile_editor.hpp>

namespace main_window_fixture {

using quorvane::AppState;
using quorvane::DeviceEntry;
using quorvane::DeviceId;
using quorvane::DeviceModel;

inline AppState empty_state() {
    AppState state;
    state.config.window.scale_factor = 1.0f;
    return state;
}

// A demo unit whose four slots hold the model's default editor.
inline DeviceEntry demo_entry(DeviceModel model) {
    DeviceEntry entry;
    entry.unit = quorvane::DemoUnit{model};
    for (const auto id : dsp_protocol::all_profile_ids) {
        entry.slots[dsp_protocol::slot_index(id)].value =
            quorvane::screen::editor::SlotState::Loaded{
                quorvane::screen::editor::default_editor_state(id, model)};
    }
    return entry;
}

inline dsp_protocol::SerialNumber serial(std::uint8_t last) {
    dsp_protocol::SerialNumber s;
    s.bytes = {0x12, 0x34, 0, 0, 0, 0, 0, last};
    return s;
}

// A physical unit in normal mode with every settings capability.
inline DeviceEntry physical_entry(DeviceModel model, dsp_protocol::SerialNumber sn) {
    DeviceEntry entry;
    dsp_device::session::UnitDescription unit;
    unit.model = model;
    unit.serial_number = sn;
    unit.firmware = dsp_protocol::FwVersion{1, 10};
    unit.capabilities.settings_a = true;
    unit.capabilities.settings_b = true;
    unit.capabilities.settings_c = true;
    entry.unit = unit;
    for (const auto id : dsp_protocol::all_profile_ids) {
        entry.slots[dsp_protocol::slot_index(id)].value =
            quorvane::screen::editor::SlotState::Loaded{
                quorvane::screen::editor::editor_from_profile(
                    id, dsp_protocol::profile::blank_profile(model))};
    }
    return entry;
}

inline DeviceId demo_id(DeviceModel model) {
    return DeviceId{DeviceId::Demo{model}};
}
inline DeviceId physical_id(DeviceModel model, dsp_protocol::SerialNumber sn) {
    return DeviceId{DeviceId::Physical{model, sn}};
}

inline AppState demo_state(DeviceModel model = DeviceModel::Ostrel) {
    AppState state = empty_state();
    state.devices.normal_units.insert_or_assign(demo_id(model), demo_entry(model));
    state.selected_device = demo_id(model);
    return state;
}

}  // namespace main_window_fixture
