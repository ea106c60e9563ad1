/*
 * Answers two questions for the profile screen: whether a profile editor holds EQ or FIR filter
 * edits that have not been applied, and which slot a copy should go to by default. The first walks
 * the inputs and then the outputs, stopping at the first channel with a pending change. The second
 * depends on nothing but its arguments.
 */
#include <algorithm>
#include <variant>

#include <quorvane/screen/normal_mode/editor_helpers.hpp>

namespace quorvane::screen::normal_mode {
namespace {

using screen::filter_editor::editor_type::eq_filters::EqFilterEditor;
using screen::filter_editor::editor_type::eq_filters::EqFiltersEditor;
using screen::filter_editor::editor_type::fir::FirEditor;

// A working value that does not hold a vector of doubles counts as unapplied. The applied taps are
// dereferenced without a check, so they must be present.
bool fir_unapplied(const FirEditor& fir) {
    const auto* working = std::get_if<std::vector<double>>(&fir.working);
    if (working == nullptr) {
        return true;
    }
    const std::vector<double>& applied = *fir.applied_taps;
    if (working->size() != applied.size()) {
        return true;
    }
    // NaN compares unequal, so it counts as a change.
    return !std::equal(working->begin(), working->end(), applied.begin(),
                       [](double a, double b) { return a == b; });
}

// Looks at the all-pass coefficients of the selected order only, so a changed flag left on the
// other order is ignored. Custom sections are checked whatever the filter type.
bool eq_filter_unapplied(const EqFilterEditor& filter) {
    const auto& all_pass = filter.params.all_pass;
    const bool all_pass_edited = all_pass.second_order
                                     ? all_pass.second_a1.changed || all_pass.second_b1.changed
                                     : all_pass.a1.changed;
    if (all_pass_edited) {
        return true;
    }
    return std::ranges::any_of(filter.params.custom.sections, [](const auto& s) {
        return s.b0.changed || s.b1.changed || s.b2.changed || s.a1.changed || s.a2.changed;
    });
}

bool channel_unapplied(const FirEditor& fir, const EqFiltersEditor& eq) {
    return fir_unapplied(fir) || eq.new_filter_type.has_value() ||
           std::ranges::any_of(eq.filters, eq_filter_unapplied);
}

}  // namespace

bool has_unapplied_filter_changes(const screen::editor::ProfileEditor& editor) {
    return std::ranges::any_of(editor.inputs,
                               [](const auto& c) { return channel_unapplied(c.fir, c.eq); }) ||
           std::ranges::any_of(editor.outputs,
                               [](const auto& c) { return channel_unapplied(c.fir, c.eq); });
}

std::uint8_t default_copy_target(std::uint8_t source, const std::array<bool, 4>& present) {
    for (std::uint8_t step = 1; step <= 3; ++step) {
        // Slots are numbered from 1 and the search wraps. From source 3 it tries 4, 1 and 2, and
        // never 3 itself.
        const auto slot = static_cast<std::uint8_t>((source - 1 + step) % 4 + 1);
        if (present.at(slot - 1U)) {
            return slot;
        }
    }
    // No other slot is present, so the next one is offered anyway: source 4 gives 1.
    return static_cast<std::uint8_t>(source % 4 + 1);
}

}  // namespace quorvane::screen::normal_mode
