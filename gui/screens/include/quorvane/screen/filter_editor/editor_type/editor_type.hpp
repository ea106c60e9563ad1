#pragma once

#include <cstdint>

#include <quorvane/widget/chart/options.hpp>

namespace quorvane::screen::filter_editor::editor_type {

// The filter editor's kind. The application state and the unit-entry actions keep it as its
// byte; code that acts on the kind reads the byte through `editor_type_of`.
enum class EditorType : std::uint8_t { EqFilters = 0, Fir = 1, Crossover = 2 };

// The kind a stored byte names: 1 FIR, 2 crossover, any other the EQ filters.
EditorType editor_type_of(std::uint8_t kind);

// The type of the kind's chart, as the chart options name it.
widget::chart::EditorType chart_type(EditorType type);

}  // namespace quorvane::screen::filter_editor::editor_type
