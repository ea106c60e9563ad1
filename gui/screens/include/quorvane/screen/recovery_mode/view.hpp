// The recovery-mode screen: its menu bar, title, warning, the information and action cards, and
// the open dialog on a backdrop that lets no pointer input through. Pure: rebuilt every redraw,
// publishing `RecoveryMessage`s.
#pragma once

#include <string>
#include <vector>

#include <gui_widget/menu.hpp>
#include <quorvane/screen/recovery_mode/message.hpp>
#include <quorvane/screen/recovery_mode/state.hpp>
#include <quorvane/screen/recovery_mode/update.hpp>
#include <ui/element.hpp>

namespace quorvane::screen::recovery_mode {

// What the screen reads of the application state.
struct RecoveryViewSettings {
    float zoom_factor = 1.0F;
    bool show_notes = false;
};

// The screen's menu bar entries.
[[nodiscard]] std::vector<gui_widget::MenuRoot> recovery_menu(const RecoveryViewSettings& settings);

[[nodiscard]] ui::Element recovery_mode_view(const RecoveryMode& state,
                                             const RecoveryViewSettings& settings,
                                             const CarriedImages& images = {});

// The open dialog's card; its controls publish `RecoveryMessage::Modal`.
[[nodiscard]] ui::Element device_tools_view(const RecoveryModal& modal, const RecoveryMode& state,
                                            const CarriedImages& images = {});

[[nodiscard]] ui::Element factory_reset_view(const RecoveryModal::FactoryReset& dialog,
                                             const RecoveryMode& state);

// One value of the factory-reset comparison: the current value, and when it changes, an arrow
// and the factory default.
[[nodiscard]] ui::Element setting_change_cell(bool changed, std::string current,
                                              std::string factory_default);

// The rows the factory-reset dialog compares: label, current text, default text, changed.
struct SettingChange {
    std::string_view label;
    std::string current;
    std::string factory_default;
    bool changed = false;
    friend bool operator==(const SettingChange&, const SettingChange&) = default;
};
[[nodiscard]] std::vector<SettingChange> setting_changes(const SettingsSnapshot& snapshot);

// The factory reset's step line ("Step 4 of 5: Clearing Profile 3") and time left.
[[nodiscard]] std::string factory_reset_step_text(std::size_t step);
[[nodiscard]] Duration factory_reset_remaining(const PhasedProgress& phases, ui::Instant now);

// The reflash bar at `now`, 0..1.
[[nodiscard]] float reflash_fraction(const TimedProgress& progress, ui::Instant now);

}  // namespace quorvane::screen::recovery_mode
