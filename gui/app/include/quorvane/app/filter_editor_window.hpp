// The filter-editor window's view.
#pragma once

#include <ui/element.hpp>

namespace quorvane {

struct AppState;

// The filter-editor window: the selected unit's filter editor, the "Unapplied Changes" prompt,
// and the toasts that are not unit notices.
[[nodiscard]] ui::Element filter_editor_window_view(const AppState& state);

}  // namespace quorvane
