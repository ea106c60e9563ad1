/*
 * Tells whether two chart inputs or two focuses are equal, and turns a focus into the chart's
 * selection. Inputs of different kinds differ at once; inputs of one kind are compared by that
 * kind's members. Filter sections go through the same sections_equal that keys the response cache.
 */
#include <quorvane/screen/filter_editor/chart/key.hpp>
#include <quorvane/screen/filter_editor/derived.hpp>

namespace quorvane::widget::chart {

namespace {

using screen::filter_editor::derived::sections_equal;

bool optional_equal(const std::optional<DesignedSections>& a,
                    const std::optional<DesignedSections>& b) {
    if (a.has_value() != b.has_value()) {
        return false;
    }
    // Both hold a value or both are empty by now, so an empty a means equal and b is never
    // dereferenced empty.
    return !a || sections_equal(*a, *b);
}

}  // namespace

bool editor_input_equals(const EditorInput& a, const EditorInput& b) {
    if (a.index() != b.index()) {
        return false;
    }
    if (const auto* x = std::get_if<EqInput>(&a)) {
        const auto& y = std::get<EqInput>(b);
        return std::equal(x->filters.begin(), x->filters.end(), y.filters.begin(), y.filters.end(),
                          sections_equal) &&
               optional_equal(x->new_filter, y.new_filter);
    }
    if (const auto* x = std::get_if<CrossoverInput>(&a)) {
        const auto& y = std::get<CrossoverInput>(b);
        return optional_equal(x->high_pass, y.high_pass) && optional_equal(x->low_pass, y.low_pass);
    }
    // std::get throws for any kind not handled above, so a new alternative needs its own branch
    // before this line.
    const auto& x = std::get<FirInput>(a);
    const auto& y = std::get<FirInput>(b);
    return x.enabled == y.enabled && x.taps == y.taps;
}

bool focus_equals(const EditorFocus& a, const EditorFocus& b) {
    // The index counts only in filter mode: two total focuses with indexes 0 and 3 are equal.
    return a.mode == b.mode && (a.mode != EditorFocus::filter || a.index == b.index);
}

ChartSelection selection_of(const EditorFocus& focus) {
    switch (focus.mode) {
        case EditorFocus::total:
            return ChartSelection::total();
        case EditorFocus::new_filter:
            return ChartSelection::extra();
        case EditorFocus::filter:
            return ChartSelection::filter_at(static_cast<std::size_t>(focus.index));
        default:
            return ChartSelection::none();
    }
}

}  // namespace quorvane::widget::chart
