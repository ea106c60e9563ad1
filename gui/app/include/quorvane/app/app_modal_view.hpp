#pragma once

// The application dialogs' views: one dialog at a time over the main window, in the shared
// frame and head; every control publishes an `AppModalMessage`.

#include <optional>
#include <span>
#include <string>
#include <vector>

#include <quorvane/app/app_modal.hpp>
#include <ui/element.hpp>

namespace quorvane {

struct AppState;

// The frame of the open dialog, publishing `AppModalMessage`; the caller places it.
[[nodiscard]] ui::Element app_modal_view(const AppModal& modal, const AppState& state);

// The About dialog over the units the view lists; `main_selection` is the main window's unit.
// Publishes `AboutDialogMessage`.
[[nodiscard]] ui::Element about_view(
    const AboutDialog& dialog, std::vector<ConnectedDevice> devices,
    const std::optional<dsp_device::session::DeviceId>& main_selection);

// The unit the About dialog shows: its own pick, the main window's, or the first.
[[nodiscard]] std::optional<ConnectedDevice> shown_device(
    const AboutDialog& dialog, std::span<const ConnectedDevice> devices,
    const std::optional<dsp_device::session::DeviceId>& main_selection);

// "Ostrel", or "Ostrel (1)" and "Ostrel (2)" when the model repeats; one per unit.
[[nodiscard]] std::vector<std::string> device_tab_labels(std::span<const ConnectedDevice> devices);

// The log folder as shown: in double quotes when it holds white space.
[[nodiscard]] std::string log_folder_text(const std::filesystem::path& folder);

// The Unsaved Changes notice's text for the units listed.
[[nodiscard]] std::string unsaved_changes_text(
    std::span<const dsp_device::session::DeviceId> units);

// The Preferences dialog's "Log level:" labels, by level.
[[nodiscard]] std::string_view log_level_label(config::LogLevel level);

}  // namespace quorvane
