// The main window's own views: the application menu bar and the first-start prompt shown while
// no unit is selected, the bottom bar with the device selector and the unit header, and the
// dialog and toast layers over it. `AppState::view` gives each window its view (the others in
// filter_editor_window.hpp and telemetry_window.hpp).
#pragma once

#include <cstdint>
#include <vector>

#include <gui_widget/menu.hpp>
#include <ui/element.hpp>
#include <ui/theme.hpp>

namespace quorvane {

struct AppState;

// Every window's look: the dark theme (the styles draw white at low alpha over it).
[[nodiscard]] ui::Theme app_theme();

// The menu bar shown while no unit is selected: "File", "View", "Help". Its items publish
// `Message::Menu` with the entry's `MenuAction` code.
[[nodiscard]] std::vector<gui_widget::MenuRoot> app_menu_roots(float zoom, bool show_notes);

// The menu of the first-start prompt's "New..." button: the models a demo unit can be made of.
[[nodiscard]] ui::Element demo_model_menu();

// The menu bar and the first-start prompt with the demo button.
[[nodiscard]] ui::Element start_content(const AppState& state);

// The main window: content, bottom bar, the open application dialog and the toasts.
[[nodiscard]] ui::Element main_window_view(const AppState& state);

}  // namespace quorvane
