/*
 * Converts the state of a crossover editor into a profile filter and tells whether it differs from
 * the stored one. The selected kind decides which group of parameters is read; the other groups
 * are ignored. Values outside the profile's bounds are treated as a broken invariant and stop the
 * program instead of being clamped.
 */
#include <dsp_protocol/profile/eq_filter.hpp>
#include <quorvane/screen/filter_editor/editor_type/crossover/crossover_conversion.hpp>
#include <quorvane/stop.hpp>

namespace quorvane::screen::filter_editor::editor_type::crossover {

namespace profile = dsp_protocol::profile;
using editor::CrossoverEditor;
using editor::CrossoverKind;
using gui_widget::managed_spin_box::SpinBoxModel;

namespace {

[[noreturn]] void out_of_bounds() {
    quorvane::stop_on_broken_invariant("Types have the same bounds");
}

// Both bounds are allowed, and the test is made on the 64-bit value, before narrowing could wrap
// it into range.
std::uint32_t checked_frequency(std::int64_t v) {
    if (v < profile::min_frequency || v > profile::max_frequency) {
        out_of_bounds();
    }
    return static_cast<std::uint32_t>(v);
}

// max is itself allowed and must be an index slope_from_index knows, because the result is
// dereferenced untested.
profile::Slope checked_slope(std::uint8_t index, std::uint8_t max) {
    if (index > max) {
        out_of_bounds();
    }
    return *profile::slope_from_index(index);
}

// A plain cast would wrap some negatives into small numbers: -4294967291 would become 5 and could
// pass as a real setting.
std::uint32_t unsigned_value(std::int64_t v) {
    return v < 0 ? 0xFFFFFFFFU : static_cast<std::uint32_t>(v);  // negative: refused below
}

}  // namespace

std::optional<profile::CrossoverFilter> crossover_from_editor(const CrossoverEditor& side,
                                                              bool use_parsed) {
    // Chooses for every spin box alike between the parsed value and the current one, so a single
    // result never mixes the two.
    const auto v = [use_parsed](const SpinBoxModel& m) {
        return use_parsed ? m.parsed_value : m.value;
    };
    profile::CrossoverFilter filter;
    filter.enabled = side.enabled;
    switch (side.kind) {
        case CrossoverKind::None:
            // No kind means no filter, even when the enabled flag is set.
            return std::nullopt;
        case CrossoverKind::Bessel:
            filter.shape = profile::Bessel{side.bessel.normalisation};
            filter.frequency = checked_frequency(v(side.bessel.frequency));
            filter.slope = checked_slope(side.bessel.slope, profile::max_slope_index);
            break;
        case CrossoverKind::Butterworth:
            filter.shape = profile::Butterworth{};
            filter.frequency = checked_frequency(v(side.butterworth.frequency));
            filter.slope = checked_slope(side.butterworth.slope, profile::max_slope_index);
            break;
        case CrossoverKind::ChebyshevI: {
            const auto shape = profile::chebyshev1(unsigned_value(v(side.chebyshev1.ripple)));
            if (!shape) {
                out_of_bounds();
            }
            filter.shape = *shape;
            filter.frequency = checked_frequency(v(side.chebyshev1.frequency));
            filter.slope = checked_slope(side.chebyshev1.slope, profile::max_slope_index);
            break;
        }
        case CrossoverKind::ChebyshevII: {
            const auto shape = profile::chebyshev2(unsigned_value(v(side.chebyshev2.attenuation)));
            if (!shape) {
                out_of_bounds();
            }
            filter.shape = *shape;
            filter.frequency = checked_frequency(v(side.chebyshev2.frequency));
            filter.slope = checked_slope(side.chebyshev2.slope, profile::max_slope_index);
            break;
        }
        case CrossoverKind::LinkwitzRiley:
            filter.shape = profile::LinkwitzRiley{};
            filter.frequency = checked_frequency(v(side.linkwitz_riley.frequency));
            // This shape has its own highest slope index, unlike the other four, which share
            // max_slope_index.
            filter.slope =
                checked_slope(side.linkwitz_riley.slope, profile::max_linkwitz_riley_slope_index);
            break;
    }
    return filter;
}

// Compares by value, not parsed_value. With no kind selected, the side is unchanged only if
// nothing is stored. An out-of-range value stops the program here too.
bool crossover_changed(const CrossoverEditor& side) {
    // Only the selected shape's parameters are compared; the record holds nothing else.
    return crossover_from_editor(side, false) != side.stored;
}

}  // namespace quorvane::screen::filter_editor::editor_type::crossover
