/*
 * Builds and maintains the editor for one side of a crossover, which keeps a separate group of
 * fields for each filter shape plus the stored filter used for reverting.
 * crossover_editor_from_filter creates an editor whose stored filter equals its values. Loading
 * and copying replace the values but hold on to the destination's stored filter, so the side can
 * still be compared with, or returned to, what was saved.
 */
#include <variant>

#include <dsp_protocol/profile/eq_filter.hpp>
#include <quorvane/screen/editor/crossover_editor.hpp>

namespace quorvane::screen::editor {

namespace profile = dsp_protocol::profile;

// Frequency and attenuation are built with the tenths scale and ripple with hundredths, so the raw
// numbers are not interchangeable between these fields.
SpinBoxModel frequency_field(std::uint32_t frequency) {
    return SpinBoxModel::tenths(frequency, profile::min_frequency, profile::max_frequency, 10);
}

SpinBoxModel ripple_field(std::uint32_t ripple) {
    return SpinBoxModel::hundredths(ripple, profile::min_chebyshev_ripple,
                                    profile::max_chebyshev_ripple, 1);
}

SpinBoxModel attenuation_field(std::uint32_t attenuation) {
    return SpinBoxModel::tenths(attenuation, profile::min_chebyshev_attenuation,
                                profile::max_chebyshev_attenuation, 1);
}

// Falls back to default fields when there is no filter or its shape is not Chebyshev1, so it can
// be called without checking the shape first.
Chebyshev1Fields ripple_fields(const std::optional<profile::CrossoverFilter>& filter) {
    if (filter) {
        if (const auto* c = std::get_if<profile::Chebyshev1>(&filter->shape)) {
            return {frequency_field(filter->frequency), ripple_field(c->ripple),
                    profile::slope_index(filter->slope)};
        }
    }
    return {};
}

Chebyshev2Fields attenuation_fields(const std::optional<profile::CrossoverFilter>& filter) {
    if (filter) {
        if (const auto* c = std::get_if<profile::Chebyshev2>(&filter->shape)) {
            return {frequency_field(filter->frequency), attenuation_field(c->attenuation),
                    profile::slope_index(filter->slope)};
        }
    }
    return {};
}

// Fills only the group for the filter's own shape and leaves the others at their defaults. With no
// filter the result is a default editor with nothing stored.
CrossoverEditor crossover_editor_from_filter(
    const std::optional<profile::CrossoverFilter>& filter) {
    CrossoverEditor side;
    if (!filter) {
        return side;
    }
    side.stored = filter;
    side.enabled = filter->enabled;
    const auto slope = profile::slope_index(filter->slope);
    switch (profile::shape_kind(filter->shape)) {
        case profile::CrossoverShapeKind::Bessel:
            side.kind = CrossoverKind::Bessel;
            // std::get throws on a different alternative; the switch on shape_kind has already
            // picked the shape, so the two must stay in step.
            side.bessel = {frequency_field(filter->frequency),
                           std::get<profile::Bessel>(filter->shape).normalisation, slope};
            break;
        case profile::CrossoverShapeKind::Butterworth:
            side.kind = CrossoverKind::Butterworth;
            side.butterworth = {frequency_field(filter->frequency), slope};
            break;
        case profile::CrossoverShapeKind::LinkwitzRiley:
            side.kind = CrossoverKind::LinkwitzRiley;
            side.linkwitz_riley = {frequency_field(filter->frequency), slope};
            break;
        case profile::CrossoverShapeKind::Chebyshev1:
            side.kind = CrossoverKind::ChebyshevI;
            side.chebyshev1 = ripple_fields(filter);
            break;
        case profile::CrossoverShapeKind::Chebyshev2:
            side.kind = CrossoverKind::ChebyshevII;
            side.chebyshev2 = attenuation_fields(filter);
            break;
    }
    return side;
}

// Apart from Linkwitz-Riley, slope indices 0 and 1 need one section, 2 and 3 need two, 4 needs
// three: index 3 gives (3 + 2) / 2 = 2 by integer division. Linkwitz-Riley has just two sizes, 2
// sections for indices 0 and 1 and 4 for anything higher. The enabled flag plays no part, so a
// disabled side still counts.
std::size_t section_count(const CrossoverEditor& side) {
    const auto by_slope = [](std::uint8_t slope) { return (std::size_t{slope} + 2) / 2; };
    switch (side.kind) {
        case CrossoverKind::None:
            return 0;
        case CrossoverKind::Bessel:
            return by_slope(side.bessel.slope);
        case CrossoverKind::Butterworth:
            return by_slope(side.butterworth.slope);
        case CrossoverKind::ChebyshevI:
            return by_slope(side.chebyshev1.slope);
        case CrossoverKind::ChebyshevII:
            return by_slope(side.chebyshev2.slope);
        case CrossoverKind::LinkwitzRiley:
            return side.linkwitz_riley.slope < 2 ? 2 : 4;
    }
    return 0;
}

void crossover_load_filter(CrossoverEditor& side,
                           const std::optional<profile::CrossoverFilter>& filter) {
    // Loading "no filter" changes the kind and the enabled flag but leaves the shape fields and
    // stored alone, so values entered earlier are still there if a shape is picked again.
    if (!filter) {
        side.enabled = true;
        side.kind = CrossoverKind::None;
        return;
    }
    CrossoverEditor loaded = crossover_editor_from_filter(filter);
    // crossover_editor_from_filter has just set stored to the loaded filter. Without putting the
    // old one back, the load would look saved and a revert would return to the loaded filter.
    loaded.stored = side.stored;
    side = std::move(loaded);
}

// The stored filter is set aside first because the assignment overwrites the whole struct,
// including the baseline that belongs to the destination.
void copy_crossover_values(CrossoverEditor& destination, const CrossoverEditor& source) {
    const auto stored = destination.stored;
    destination = source;
    destination.stored = stored;
}

// Clamps the fields of each shape, not just the selected one, so a later change of kind doesn't
// bring up a value that was never clamped.
void reclamp_crossover_side(CrossoverEditor& side) {
    side.bessel.frequency.reclamp();
    side.butterworth.frequency.reclamp();
    side.chebyshev1.frequency.reclamp();
    side.chebyshev1.ripple.reclamp();
    side.chebyshev2.frequency.reclamp();
    side.chebyshev2.attenuation.reclamp();
    side.linkwitz_riley.frequency.reclamp();
}

}  // namespace quorvane::screen::editor
