/*
 * Converts between the profile's EQ filters and the editor's form of them, one to one and in the
 * same order. Opening builds the editors and keeps the original list beside them, and
 * eq_filters_from_editor turns the edited state back into profile filters.
 */
#include <utility>

#include <quorvane/screen/filter_editor/editor_type/eq_filters/eq_filters_editor.hpp>

namespace quorvane::screen::filter_editor::editor_type::eq_filters {

namespace profile = dsp_protocol::profile;

namespace {

EqFilterEditor editor_of(const profile::EqFilter& filter) {
    return EqFilterEditor{filter_type::eq_filter_editor_from_filter(filter), filter.enabled,
                          filter_type::filter_type_of(filter)};
}

}  // namespace

std::vector<EqFilterEditor> eq_filter_editors_from_filters(
    std::span<const profile::EqFilter> filters) {
    std::vector<EqFilterEditor> editors;
    editors.reserve(filters.size());
    for (const auto& filter : filters) {
        editors.push_back(editor_of(filter));
    }
    return editors;
}

// Takes over the caller's vector and frees it on return. The span points into the local, which
// lives until the editors are built.
std::vector<EqFilterEditor> eq_filter_editors_from_filters(
    std::vector<profile::EqFilter>&& filters) {
    const std::vector<profile::EqFilter> owned = std::move(filters);
    return eq_filter_editors_from_filters(std::span<const profile::EqFilter>(owned));
}

EqFiltersEditor eq_filters_editor_from_filters(std::vector<profile::EqFilter> stored) {
    EqFiltersEditor editor;
    // The editors must be built before the next line moves the list away, as the move leaves
    // stored without its contents.
    editor.filters = eq_filter_editors_from_filters(std::span<const profile::EqFilter>(stored));
    editor.stored_filters = std::move(stored);
    return editor;
}

// Replaces the editors only and leaves stored_filters as it was. The span must not point into
// editor.filters, because assign may not read from the vector it overwrites.
void clone_eq_filter_editors(EqFiltersEditor& editor, std::span<const EqFilterEditor> filters) {
    editor.filters.assign(filters.begin(), filters.end());
}

std::vector<profile::EqFilter> eq_filters_from_editor(const EqFiltersEditor& editor,
                                                      bool use_parsed) {
    std::vector<profile::EqFilter> filters;
    filters.reserve(editor.filters.size());
    for (const auto& f : editor.filters) {
        filters.push_back(
            filter_type::eq_filter_from_editor(f.params, use_parsed, f.filter_type, f.enabled));
    }
    return filters;
}

}  // namespace quorvane::screen::filter_editor::editor_type::eq_filters
