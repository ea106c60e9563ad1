/*
 * Builds the warning glyph for a crossover filter with a stability finding, with a tooltip that
 * explains it. The unstable flag picks both the wording and the colour, and the glyph sits in a
 * small container that the tooltip wraps.
 */
#include <fmt/format.h>

#include <quorvane/screen/filter_editor/editor_type/crossover/stability_warning.hpp>
#include <quorvane/screen/filter_editor/view_parts.hpp>
#include <ui/widget/common.hpp>
#include <ui/widget/container.hpp>
#include <ui/widget/flex.hpp>
#include <ui/widget/space.hpp>
#include <ui/widget/text.hpp>

namespace quorvane::screen::filter_editor::editor_type::crossover {

using namespace ui::widget;

std::string stability_warning_text(const StabilityWarning& warning) {
    if (warning.unstable) {
        return "This filter is unstable as designed when using single-precision (32-bit) maths. "
               "The DSP will automatically coerce the filter back to stability, which will result "
               "in a different frequency response to what is expected.";
    }
    // The section index counts from zero, so index 0 is shown as "Section 1". Seven decimals are
    // needed because a radius this close to 1 would round to 1.000 with fewer.
    return fmt::format(
        "Marginal in float32. Section {}'s poles are within a few float32 steps of the unit "
        "circle (|pole| = {:.7f}). Realisable as-is, but a small change to frequency or Q could "
        "push them outside.",
        warning.section_index + 1, warning.pole_radius);
}

ui::Element stability_warning(const StabilityWarning& warning) {
    // The style closure captures this copy of the flag, so it does not depend on the warning
    // reference staying alive after the call.
    const bool unstable = warning.unstable;
    ui::Element glyph = icon_text("\u26a0", 13).style([unstable](const ui::Theme& theme) {
        return TextStyle{unstable ? theme.palette().danger : theme.palette().warning};
    });
    ui::Element box = container(std::move(glyph))
                          .id(Id("biquad-stability-warning"))
                          .height(ui::Length::fixed(19))
                          .padding(ui::Padding{1, 0, 0, 0});
    return hint_tooltip(std::move(box), stability_warning_text(warning));
}

}  // namespace quorvane::screen::filter_editor::editor_type::crossover
