/*
 * Maps a kind number to an editor type, and an editor type to the chart's own enumeration. Kind 1
 * is Fir, 2 is Crossover, and any other number falls back to EqFilters.
 */
#include <quorvane/screen/filter_editor/editor_type/editor_type.hpp>

namespace quorvane::screen::filter_editor::editor_type {

EditorType editor_type_of(std::uint8_t kind) {
    switch (kind) {
        case 1:
            return EditorType::Fir;
        case 2:
            return EditorType::Crossover;
        default:
            return EditorType::EqFilters;
    }
}

widget::chart::EditorType chart_type(EditorType type) {
    switch (type) {
        case EditorType::Fir:
            return widget::chart::EditorType::Fir;
        case EditorType::Crossover:
            return widget::chart::EditorType::Crossover;
        // Leaves the switch for the shared return, which also gives Eq for a value outside the
        // enumerators.
        case EditorType::EqFilters:
            break;
    }
    return widget::chart::EditorType::Eq;
}

}  // namespace quorvane::screen::filter_editor::editor_type
