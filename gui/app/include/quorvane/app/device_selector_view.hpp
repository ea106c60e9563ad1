// The device selector at the left of the main window's bottom bar, and the two lookups of units
// that the application shares: the selector's order of units and a normal-mode unit's record.
#pragma once

#include <map>
#include <vector>

#include <quorvane/app/app_state.hpp>
#include <ui/element.hpp>

namespace quorvane {

using DeviceMap = std::map<DeviceId, DeviceEntry, DeviceIdLess>;

// The units the selector offers: physical units (normal and recovery mode) by serial number
// bytes, then model; then the demo Ostrel and the demo Pellow when they exist.
[[nodiscard]] std::vector<DeviceId> device_ids(const AppState& state);

// The normal-mode unit's record, or none.
[[nodiscard]] const DeviceEntry* device_entry(const DeviceMap& devices, const DeviceId& id);
[[nodiscard]] DeviceEntry* device_entry(DeviceMap& devices, const DeviceId& id);

// The selector's menu: connected units, demo units, the "New" row.
[[nodiscard]] ui::Element device_selector_menu(const AppState& state);
// The selector button with its menu above it; publishes `Message::DeviceSelector`.
[[nodiscard]] ui::Element device_selector_view(const AppState& state);

}  // namespace quorvane
