/*
 * Lays out the crossover editor: an optional chart above two boxes, one for the high pass and one
 * for the low pass side. crossover_pane builds both boxes with side_box, which puts together the
 * shape choice, the header and the rows that crossover_view picks for the selected kind. Nothing
 * here changes the editor state. The controls turn user input into a CrossoverMessage that carries
 * the side, which is how both boxes can share the same builders. Shapes, slopes and normalisations
 * travel as small indices, and the label functions turn them into text.
 */
#include <array>

#include <fmt/format.h>

#include <gui_widget/managed_spin_box/managed_spin_box.hpp>
#include <gui_widget/pick_list/pick_list.hpp>
#include <quorvane/base/styles.hpp>
#include <quorvane/screen/filter_editor/editor_type/crossover/view.hpp>
#include <quorvane/screen/filter_editor/view_parts.hpp>
#include <quorvane/widget/chart/chart.hpp>
#include <ui/widget/common.hpp>
#include <ui/widget/container.hpp>
#include <ui/widget/flex.hpp>
#include <ui/widget/mouse_area.hpp>
#include <ui/widget/rich_text.hpp>
#include <ui/widget/rule.hpp>
#include <ui/widget/space.hpp>
#include <ui/widget/stack.hpp>
#include <ui/widget/text.hpp>

namespace quorvane::screen::filter_editor::editor_type::crossover {

using namespace ui::widget;
namespace pick = gui_widget::pick_list;
using editor::CrossoverKind;
using gui_widget::managed_spin_box::ManagedSpinBox;
using gui_widget::managed_spin_box::SpinBoxChange;
using C = CrossoverMessage;

namespace {

// The empty Space gives the container a child of the same 12 by 12 size, so all that shows is the
// rounded background colour.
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

const ui::Padding pick_padding{5, 10, 5, 10};
// The order sets only how the choices are listed. The message carries the element itself, so the
// first entry sends 7, not its position 0.
constexpr std::array<std::uint8_t, 8> slopes_steepest_first{7, 6, 5, 4, 3, 2, 1, 0};
// Linkwitz-Riley has its own list because its indices count steps of 12dB, not 6dB, and stop at 3,
// which is 48dB/Oct.
constexpr std::array<std::uint8_t, 4> linkwitz_riley_slopes{0, 1, 2, 3};
constexpr std::array<std::uint8_t, 2> normalisations{0, 1};
constexpr std::array<std::uint8_t, 6> shapes{0, 1, 2, 3, 4, 5};

// The index is the numeric value of CrossoverKind, so the order of the labels has to follow the
// enumerators. An index of 6 or more makes at() throw, so a new shape needs an entry both here and
// in the shapes array.
std::string shape_label(std::uint8_t shape) {
    static constexpr std::array<std::string_view, 6> labels{
        "None", "Bessel", "Butterworth", "Chebyshev1", "Chebyshev2", "Linkwitz-Riley"};
    return std::string(labels.at(shape));
}

// The wrap function adds the side and the field to a bare spin box change. The hint is plain text
// with no link to the model, so when an accepted range changes, the hint string has to be changed
// by hand.
ui::Element spin_with_hint(const editor::SpinBoxModel& model, std::string hint,
                           std::function<CrossoverMessage(SpinBoxChange)> wrap) {
    return range_hint_tooltip(ManagedSpinBox(model, std::move(wrap)), std::move(hint));
}

ui::Element labelled(std::string label, ui::Element control) {
    return row(elements(text(std::move(label)), std::move(control)))
        .spacing(12)
        .align_items(ui::Alignment::Center);
}

// Takes a ready element as the label, for rows whose label carries its own help. Spacing and
// alignment match the text overload, so both sorts of row line up.
ui::Element labelled(ui::Element label, ui::Element control) {
    return row(elements(std::move(label), std::move(control)))
        .spacing(12)
        .align_items(ui::Alignment::Center);
}

// Serves the Bessel, Butterworth and both Chebyshev kinds. The index becomes a slope through (s +
// 1) * 6, so 0 reads 6dB/Oct, 3 reads 24dB/Oct and 7 reads 48dB/Oct.
ui::Element slope_row(std::uint8_t slope, CrossoverSide side) {
    return labelled("Slope:",
                    choices(
                        slopes_steepest_first, slope,
                        [](std::uint8_t s) { return fmt::format("{}dB/Oct", (s + 1) * 6); },
                        [side](std::uint8_t s) {
                            return C{C::SetSlope{side, s}};
                        })
                        .padding(pick_padding));
}

// The label with its two-line help, each line a semibold label span and a plain one.
ui::Element normalisation_help() {
    const auto line = [](std::string label, std::string rest) {
        ui::text::Span head;
        head.text = std::move(label);
        head.font = ui::Font::with_name("Open Sans").with_weight(ui::font::Weight::Semibold);
        ui::text::Span tail;
        tail.text = std::move(rest);
        return container(rich_text({head, tail})).style(container_style::transparent);
    };
    return row(elements(line("Magnitude: ", "Frequency marks the -3dB point."),
                        line("Phase: ", "Frequency marks the midpoint of the phase response.")))
        .spacing(6);
}

// The background is white at a tenth of full opacity, so it lightens whatever lies behind the box
// and does not hide it.
ContainerStyle side_box_style(const ui::Theme& theme) {
    ContainerStyle s;
    s.text_color = theme.palette().text;
    s.background = ui::Background{ui::Color{1.0F, 1.0F, 1.0F, 0.10F}};
    s.border = ui::Border{ui::Color::transparent, 0.0F, ui::Radius::all(4.0F)};
    return s;
}

// The corner radius of 4 repeats the one in side_box_style, so the dark layer follows the corners
// of the box under it.
ContainerStyle dim_style(const ui::Theme&) {
    ContainerStyle s;
    s.background = ui::Background{ui::Color{0.0F, 0.0F, 0.0F, 0.25F}};
    s.border = ui::Border{ui::Color::transparent, 0.0F, ui::Radius::all(4.0F)};
    return s;
}

// Builds one side from top to bottom: header, shape choice, the rows for that shape, and the
// Enabled checkbox if switches are in use. The result is wrapped in a mouse area that reports when
// the pointer is over this side.
ui::Element side_box(const editor::CrossoverEditor& side_editor, CrossoverSide side,
                     bool enable_switches, const std::optional<StabilityWarning>& finding) {
    const std::string_view title =
        side == CrossoverSide::HighPass ? "High Pass Filter" : "Low Pass Filter";
    // The numeric kind serves twice: as the selected entry of the shape choice, and as the test
    // for a filter, where 0 stands for None.
    const auto kind = static_cast<std::uint8_t>(side_editor.kind);
    ui::Element shape_row = row(elements(text("Shape:"), choices(shapes, kind, shape_label,
                                                                 [side](std::uint8_t s) {
                                                                     return C{C::SetShape{side, s}};
                                                                 })
                                                             .padding(pick_padding)))
                                .spacing(16)
                                .align_items(ui::Alignment::Center);
    ui::Element upper = column(elements(std::move(shape_row), crossover_view(side_editor, side)))
                            .spacing(24)
                            .align_items(ui::Alignment::Center);
    std::vector<ui::Element> parts;
    parts.push_back(crossover_side_header(title, side_editor.enabled, kind != 0, side,
                                          enable_switches, finding));
    parts.push_back(std::move(upper));
    // The spacer takes up the free height of the fixed-size box, which keeps the checkbox at the
    // bottom however many rows the shape needs.
    parts.emplace_back(vertical_space());
    if (enable_switches) {
        parts.emplace_back(
            container(with_side_toggle(checkbox("Enabled", side_editor.enabled).size(16).spacing(8),
                                       side))
                .width(ui::Length::fill())
                .align_x(ui::Alignment::End));
    }
    ui::Element box = container(column(std::move(parts))
                                    .spacing(24)
                                    .align_items(ui::Alignment::Center)
                                    .width(ui::Length::fill())
                                    .height(ui::Length::fill()))
                          .width(ui::Length::fixed(400))
                          .height(ui::Length::fixed(350))
                          .padding(16)
                          .style(side_box_style);
    // A disabled side is dimmed by stacking an empty, half-dark container over it. That layer
    // repeats the 400 by 350 size of the box, so the two sizes must change together or the shade
    // no longer covers it. Without switches the box is not dimmed, whatever the enabled flag says.
    if (enable_switches && !side_editor.enabled) {
        box =
            stack(elements(std::move(box), container(Space(ui::Length::fill(), ui::Length::fill()))
                                               .width(ui::Length::fixed(400))
                                               .height(ui::Length::fixed(350))
                                               .style(dim_style)));
    }
    // Moves inside the box send the same Select message as entering it, so if the selection was
    // cleared while the pointer stayed inside, the next movement brings it back.
    return mouse_area(std::move(box))
        .on_enter(C{C::Select{side, true}})
        .on_move([side](ui::Point) {
            return ui::Message::make(C{C::Select{side, true}});
        })
        .on_exit(C{C::Select{side, false}});
}

}  // namespace

// Centres the title between two parts that share the remaining width: a spacer on the left and a
// fill-width container on the right. The swatch and the warning live inside the right part, so the
// title does not shift when they come and go.
ui::Element crossover_side_header(std::string_view title, bool enabled, bool has_filter,
                                  CrossoverSide side, bool enable_switches,
                                  const std::optional<StabilityWarning>& finding) {
    std::vector<ui::Element> inner;
    if (has_filter) {
        inner.push_back(swatch(side == CrossoverSide::HighPass ? ui::Color::rgb8(255, 30, 30)
                                                               : ui::Color::rgb8(214, 153, 0)));
    }
    // With switches in use, a disabled side hides its finding. Without them the enabled flag is
    // ignored and a finding is shown whenever there is one.
    if (finding && (enabled || !enable_switches)) {
        inner.push_back(stability_warning(*finding));
    }
    // The trailing spacer pushes the icons to the left end of their container, next to the title.
    inner.emplace_back(horizontal_space());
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

ui::Element crossover_frequency_row(const editor::SpinBoxModel& model, CrossoverSide side) {
    return spin_with_hint(model, "10.0 to 40,000Hz", [side](SpinBoxChange c) {
        return C{C::Frequency{side, std::move(c)}};
    });
}

// Takes the toggle by value and hands it back with its handler attached, so the caller can go on
// nesting it in a layout. The handler reports the requested state and leaves the editor alone.
Toggle with_side_toggle(Toggle toggle, CrossoverSide side) {
    return std::move(toggle).on_toggle([side](bool on) {
        return ui::Message::make(C{C::SetEnabled{side, on}});
    });
}

// Returns just the rows for the selected kind. The kinds each keep their own block of values in
// the editor, so after a change of shape the rows show the new shape's own frequency and slope,
// not those of the one before.
ui::Element crossover_view(const editor::CrossoverEditor& side_editor, CrossoverSide side) {
    std::vector<ui::Element> rows;
    // Capturing by reference is fine here because the lambda runs only during this call. The row
    // it adds holds a handler with its own copy of side.
    const auto frequency = [&](const editor::SpinBoxModel& model) {
        rows.push_back(labelled("Frequency (Hz):", crossover_frequency_row(model, side)));
    };
    switch (side_editor.kind) {
        // No rows are added, so the column is empty and side_box shows only the shape choice under
        // its header.
        case CrossoverKind::None:
            break;
        // The braces give the normalisation constant its own scope. Without them the later case
        // labels would jump past its initialisation, which does not compile.
        case CrossoverKind::Bessel: {
            frequency(side_editor.bessel.frequency);
            rows.push_back(slope_row(side_editor.bessel.slope, side));
            const auto normalisation = static_cast<std::uint8_t>(side_editor.bessel.normalisation);
            rows.push_back(labelled(
                ui::Element(container(help_label("Normalisation:", normalisation_help()))),
                choices(
                    normalisations, normalisation,
                    [](std::uint8_t n) { return std::string(n == 0 ? "Magnitude" : "Phase"); },
                    [side](std::uint8_t n) {
                        return C{C::SetNormalisation{side, n}};
                    })
                    .padding(pick_padding)));
            break;
        }
        case CrossoverKind::Butterworth:
            frequency(side_editor.butterworth.frequency);
            rows.push_back(slope_row(side_editor.butterworth.slope, side));
            break;
        case CrossoverKind::ChebyshevI:
            frequency(side_editor.chebyshev1.frequency);
            rows.push_back(slope_row(side_editor.chebyshev1.slope, side));
            // Ripple belongs to this kind alone, so it gets its own message and is not shared
            // through a helper as frequency and slope are.
            rows.push_back(labelled(
                ui::Element(container(help_label(
                    "Ripple (dB):", std::string("The amount of ripple in the passband.")))),
                spin_with_hint(side_editor.chebyshev1.ripple, "0.01 to 5.00dB",
                               [side](SpinBoxChange c) {
                                   return C{C::Ripple{side, std::move(c)}};
                               })));
            break;
        case CrossoverKind::ChebyshevII:
            frequency(side_editor.chebyshev2.frequency);
            rows.push_back(slope_row(side_editor.chebyshev2.slope, side));
            rows.push_back(labelled(ui::Element(container(help_label(
                                        "Attenuation (dB):",
                                        std::string("The minimum attenuation of the stop band.")))),
                                    spin_with_hint(side_editor.chebyshev2.attenuation,
                                                   "20.0 to 120.0dB", [side](SpinBoxChange c) {
                                                       return C{C::Attenuation{side, std::move(c)}};
                                                   })));
            break;
        // The slope index has another meaning here: 3 is 48dB/Oct, while slope_row shows 24dB/Oct
        // for the same number. That is why this choice sends SetLinkwitzRileySlope and not
        // SetSlope.
        case CrossoverKind::LinkwitzRiley:
            frequency(side_editor.linkwitz_riley.frequency);
            rows.push_back(labelled(
                "Slope:",
                pick::WrappedPickList(
                    choices(
                        linkwitz_riley_slopes, side_editor.linkwitz_riley.slope,
                        [](std::uint8_t s) { return fmt::format("{}dB/Oct", (s + 1) * 12); },
                        [side](std::uint8_t s) {
                            return C{C::SetLinkwitzRileySlope{side, s}};
                        })
                        .padding(pick_padding))));
            break;
    }
    return column(std::move(rows)).spacing(12);
}

// Findings are matched to sides by position: element 0 belongs to the high pass and element 1 to
// the low pass. Swapping them would put a warning on the wrong box.
ui::Element crossover_pane(const editor::CrossoverEditor& high_pass,
                           const editor::CrossoverEditor& low_pass, bool enable_switches,
                           const std::array<std::optional<StabilityWarning>, 2>& findings,
                           const std::optional<CrossoverChart>& chart) {
    std::vector<ui::Element> pane;
    // The chart is left out unless both the chart data and its cell are present, in which case the
    // pane holds only the two boxes.
    if (chart && chart->cell) {
        // The toolbar builder is optional, so it is tested before it is called. A shrinking empty
        // Space takes its place because the chart is always given a toolbar element.
        ui::Element toolbar = chart->toolbar
                                  ? chart->toolbar()
                                  : ui::Element(Space(ui::Length::shrink(), ui::Length::shrink()));
        // Option changes are passed on as ChartOptions messages, while a change of view sends
        // Noop, which carries no details of the new view.
        pane.emplace_back(widget::chart::Chart<CrossoverMessage>::create(
                              chart->cell, std::move(toolbar),
                              [](widget::chart::ChartOptions o) { return C{C::ChartOptions{o}}; })
                              .on_view_change(C{C::Noop{}}));
    }
    pane.emplace_back(
        row(elements(side_box(high_pass, CrossoverSide::HighPass, enable_switches, findings[0]),
                     side_box(low_pass, CrossoverSide::LowPass, enable_switches, findings[1])))
            .spacing(16));
    return column(std::move(pane))
        .spacing(24)
        .align_items(ui::Alignment::Center)
        .width(ui::Length::fill())
        .height(ui::Length::fill());
}

}  // namespace quorvane::screen::filter_editor::editor_type::crossover
