// The normal-mode screen of one unit: its menu bar above the profile tab, the device dialog over
// the tab, a cover over the menu bar while the unit is busy; and the small pure functions of the
// screen that its update also asks.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <dsp_protocol/profile/limits.hpp>
#include <dsp_protocol/types.hpp>
#include <gui_widget/menu.hpp>
#include <quorvane/screen/editor/profile/profile_view.hpp>
#include <quorvane/screen/editor/profile_editor.hpp>
#include <quorvane/screen/normal_mode/editor_helpers.hpp>
#include <quorvane/screen/normal_mode/operations.hpp>
#include <ui/color.hpp>
#include <ui/element.hpp>

namespace quorvane {
struct DeviceEntry;
}  // namespace quorvane

namespace quorvane::screen::overview {
struct Overview;
}  // namespace quorvane::screen::overview

namespace quorvane::screen::normal_mode {

using dsp_protocol::ProfileId;
using screen::editor::ProfileEditor;
using screen::editor::profile::ProfileViewInput;
// The firmware limits a slot's filters are counted against; the save check uses the same table.
using LimitSet = dsp_protocol::profile::ProfileLimits;

// What the screen shows beyond its unit: the window's zoom, whether notes are shown, and the
// overview chart every unit's screen shares.
struct ScreenSettings {
    float zoom = 1.0F;
    bool show_notes = false;
    const screen::overview::Overview* overview = nullptr;  // needed by the chart area only
};

// The unit's identity as the application keys it.
[[nodiscard]] dsp_device::session::DeviceId device_id_of(const DeviceEntry& entry);
// All three settings capabilities (a demo unit has them all).
[[nodiscard]] bool settings_available(const DeviceEntry& entry);
// A long operation runs, or the firmware-installed notice, the firmware progress dialog or the
// standby notice is open.
[[nodiscard]] bool unit_busy(const DeviceEntry& entry);

// The limit set of a slot at the editor's current sampling rate.
[[nodiscard]] LimitSet slot_limit_set(const DeviceEntry& entry, const ProfileEditor& editor);

// Whether "Reset Profile" has nothing to reset: every current value is the unit's default.
[[nodiscard]] bool at_defaults(const ProfileEditor& editor, bool is_demo);

// "Profile 2 (Bass)", or "Profile 2" while the slot has no name.
[[nodiscard]] std::string slot_tab_label(const screen::editor::SlotState& slot, ProfileId id);
[[nodiscard]] std::vector<screen::editor::profile::SlotTab> slot_tabs(const DeviceEntry& entry);

// The menu bar: "File", "Device" (when it has an entry), "View", "Help".
[[nodiscard]] std::vector<gui_widget::MenuRoot> normal_mode_menu(const DeviceEntry& entry,
                                                                 const ScreenSettings& settings);

// Colours of the outputs the signal chain shows, by index modulo 8.
[[nodiscard]] ui::Color trace_colour(std::size_t output);

// What the profile view gets of the unit.
[[nodiscard]] ProfileViewInput profile_view_input(const DeviceEntry& entry,
                                                  const ScreenSettings& settings);

// The chart area of a loaded slot: the chart panel over the signal chain.
[[nodiscard]] ui::Element chart_area(const DeviceEntry& entry, const ScreenSettings& settings);

// The whole screen; publishes `NormalModeMessage`s.
[[nodiscard]] ui::Element normal_mode_view(const DeviceEntry& entry,
                                           const ScreenSettings& settings);

}  // namespace quorvane::screen::normal_mode
