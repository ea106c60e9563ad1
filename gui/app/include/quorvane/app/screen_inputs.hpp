// What the screens get of the application state: each takes the part it shows, and what it
// publishes becomes the application's message here.
#pragma once

#include <dsp_device/session/vocabulary.hpp>
#include <quorvane/screen/normal_mode/view.hpp>
#include <ui/element.hpp>

namespace quorvane {

struct AppState;

// The main window's zoom and notes setting and the shared overview chart.
[[nodiscard]] screen::normal_mode::ScreenSettings normal_mode_settings(const AppState& state);

// The filter-editor window's page for `device`, publishing the application's messages.
[[nodiscard]] ui::Element filter_editor_page(const AppState& state,
                                             const dsp_device::session::DeviceId& device);

// Builds the text content of the FIR editor the open filter-editor window shows, when it has
// none, and marks it shown (the view only reads the state).
void prepare_filter_editor(AppState& state);

}  // namespace quorvane
