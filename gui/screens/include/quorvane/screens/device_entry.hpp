// The record of one unit in normal mode, as the screens read and change it; the application
// keeps one per unit.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <variant>

#include <dsp_device/session/handle.hpp>
#include <quorvane/screen/editor/profile_editor.hpp>
#include <quorvane/screen/editor/slot_notes.hpp>
#include <quorvane/screen/normal_mode/normal_mode.hpp>
#include <quorvane/screens/profile_costs.hpp>
#include <ui/mouse.hpp>

namespace quorvane {

using dsp_protocol::DeviceModel;
using dsp_protocol::ProfileId;
using dsp_protocol::SerialNumber;

struct DemoUnit {
    DeviceModel model = DeviceModel::Ostrel;
};

// What a unit showed when it connected (a demo unit: the newest firmware of its model).
struct ConnectState {
    dsp_protocol::FwVersion firmware;
    DeviceModel model = DeviceModel::Ostrel;
};

// The record of one unit in normal mode; the normal-mode screen adds its own state.
struct DeviceEntry {
    std::variant<dsp_device::session::UnitDescription, DemoUnit> unit;
    // One state per slot, by slot number; a read profile is the slot's loaded editor.
    screen::editor::SlotStates slots{};
    std::array<screen::editor::SlotNotes, 4> notes{};
    std::optional<screen::editor::OutputNotesEditor> output_notes_editor;
    std::optional<ui::Instant> animation;  // set while the screen animates
    // Set: the connect notices go out at once and select the unit, without waiting for slots.
    bool profiles_not_awaited = false;
    ProfileId selected_slot = ProfileId::One;
    std::uint8_t active_slot = 0;
    std::uint8_t marked_active_slot = 0;
    bool costs_stale = true;
    std::uint8_t not_responding = 0;  // 1 once a physical unit stopped answering
    screen::normal_mode::NormalMode normal;
    // The connect notices wait for the last profile slot.
    bool notices_pending = false;
    // Absent until the unit has loaded.
    std::optional<ConnectState> connect_state;
    // What the telemetry window shows: the latest snapshot, the last poll-health report, the cost
    // estimates and what the unit reported at connect.
    std::shared_ptr<const dsp_device::session::TelemetrySnapshot> telemetry;
    dsp_device::session::PollHealth poll_health;
    std::optional<ProfileCosts> profile_cost;
    std::shared_ptr<const dsp_device::session::LoadedState> connect_info;

    DeviceModel model() const;
};

}  // namespace quorvane
