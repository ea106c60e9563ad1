/*
 * Builds the header of one crossover side: a centred title, a colour swatch when the side has a
 * filter, and a warning glyph when its stability finding applies. The glyph's colour and its
 * tooltip both follow the unstable flag of the same finding, so they agree.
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

namespace {

// A small rounded square. The colour is captured by value, since the style function may run after
// this call has returned.
ui::Element swatch(ui::Color colour) {
    return container(Space(ui::Length::fixed(12), ui::Length::fixed(12)))
        .width(ui::Length::fixed(12))
        .height(ui::Length::fixed(12))
        .style([colour](const ui::Theme&) {
            ContainerStyle s;
            s.background = ui::Background{colour};
            s.border = ui::Border{ui::Color::transparent, 0.0F, ui::Radius::all(3.0F)};
            return s;
        });
}

}  // namespace

std::string stability_warning_text(const StabilityWarning& warning) {
    if (warning.unstable) {
        return "This filter is unstable as designed when using single-precision (32-bit) maths. "
               "The DSP will automatically coerce the filter back to stability, which will result "
               "in a different frequency response to what is expected.";
    }
    // Sections are stored from 0 and shown from 1, so index 0 reads "Section 1". Seven decimals
    // are needed because float32 steps just below 1 are about 0.00000006; with three, a radius of
    // 0.9999998 would read 1.000.
    return fmt::format(
        "Marginal in float32. Section {}'s poles are within a few float32 steps of the unit "
        "circle (|pole| = {:.7f}). Realisable as-is, but a small change to frequency or Q could "
        "push them outside.",
        warning.section_index + 1, warning.pole_radius);
}

ui::Element stability_warning(const StabilityWarning& warning) {
    // The flag is copied so that the style closure does not hold a reference to the warning.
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

ui::Element crossover_side_header(std::string_view title, bool enabled, bool has_filter,
                                  CrossoverSide side, bool enable_switches,
                                  const std::optional<StabilityWarning>& finding) {
    std::vector<ui::Element> inner;
    if (has_filter) {
        inner.push_back(swatch(side == CrossoverSide::HighPass ? ui::Color::rgb8(255, 30, 30)
                                                               : ui::Color::rgb8(214, 153, 0)));
    }
    // A side that is switched off shows no warning. Without enable switches the enabled flag is
    // ignored and a finding is always shown.
    if (finding && (enabled || !enable_switches)) {
        inner.push_back(stability_warning(*finding));
    }
    // The trailing space takes up the rest of the container, which keeps the swatch and glyph next
    // to the title.
    inner.emplace_back(horizontal_space());
    // The space left of the title balances the filling container on its right, so the title stays
    // centred whichever markers are present.
    ui::Element header_row =
        row(elements(horizontal_space(), text(std::string(title)),
                     container(row(std::move(inner)).spacing(8).align_items(ui::Alignment::Center))
                         .width(ui::Length::fill())))
            .spacing(12)
            .align_items(ui::Alignment::Center)
            .width(ui::Length::fill());
    return column(elements(std::move(header_row), horizontal_rule(1)))
        .spacing(8)
        .width(ui::Length::fill());
}

}  // namespace quorvane::screen::filter_editor::editor_type::crossover
