/*
 * Lays out the overview panel: a header with side and view selectors, a legend of outputs and
 * sums, and the chart canvas. Data flows one way, from the Overview through legend_outputs into a
 * PanelSnapshot, and from there into widgets. Nothing here changes the Overview; the controls
 * carry OverviewMessage values, which overview_update knows how to apply. The matches flag tells
 * whether the loaded chain belongs to the profile on display, a test that chain_matches performs,
 * and without it neither outputs nor curves are shown.
 */
#include <cmath>
#include <limits>

#include <gui_widget/button_group.hpp>
#include <quorvane/base/styles.hpp>
#include <quorvane/screen/overview/canvas.hpp>
#include <quorvane/screen/overview/panel.hpp>
#include <ui/widget/button.hpp>
#include <ui/widget/common.hpp>
#include <ui/widget/container.hpp>
#include <ui/widget/flex.hpp>
#include <ui/widget/mouse_area.hpp>
#include <ui/widget/responsive.hpp>
#include <ui/widget/rich_text.hpp>
#include <ui/widget/rule.hpp>
#include <ui/widget/space.hpp>
#include <ui/widget/text.hpp>

namespace quorvane::screen::overview {

namespace {

using ui::Element;
using ui::Length;
using ui::widget::column;
using ui::widget::container;
using ui::widget::elements;
using ui::widget::row;
using ui::widget::text;

// What the header and legend show, copied so the responsive view owns it.
struct PanelSnapshot {
    ChainSide side = ChainSide::Both;
    bool show_phase = false;
    std::vector<LegendOutput> outputs;
};

// Legend entries are worked out here once, so a change of panel width rearranges the same entries
// without reading the Overview again.
PanelSnapshot snapshot_of(const Overview& overview, bool matches) {
    return {overview.side, overview.show_phase, legend_outputs(overview, matches)};
}

Element bar(float width) {
    return container(ui::widget::Space(Length::fixed(width), Length::fixed(3.0F)))
        .style([](const ui::Theme&) {
            ui::widget::ContainerStyle s;
            s.background = ui::Background{ui::Color::white};
            return s;
        });
}

Element dot(OutputIndex index, bool dimmed) {
    ui::Color colour = output_colour(index);
    if (dimmed) {
        colour = colour.scale_alpha(0.3F);
    }
    return container(ui::widget::Space(Length::fixed(9.0F), Length::fixed(9.0F)))
        .style([colour](const ui::Theme&) {
            ui::widget::ContainerStyle s;
            s.background = ui::Background{colour};
            // A radius far beyond half of the 9 by 9 square asks for the roundest corners
            // possible, which makes it a dot.
            s.border.radius = ui::Radius::all(std::numeric_limits<float>::max());
            return s;
        });
}

// Hovering is reported for each entry, dimmed or not, while a press toggles the output only if it
// is clickable. A hidden output is thus dimmed and struck through but can still be pressed to
// bring it back.
Element output_entry(const LegendOutput& output) {
    ui::text::Span span;
    span.text = output.name;
    span.size = 14.0F;
    span.color = ui::Color{1.0F, 1.0F, 1.0F, output.dimmed ? 0.4F : 0.8F};
    span.strikethrough = output.dimmed;
    Element entry =
        row(elements(dot(output.index, output.dimmed), ui::widget::rich_text({std::move(span)})))
            .spacing(5.0F)
            .align_items(ui::Alignment::Center);
    auto area = ui::widget::mouse_area(std::move(entry))
                    .on_enter(OverviewMessage{HoverOutput{output.index}})
                    .on_exit(OverviewMessage{UnhoverOutput{output.index}});
    if (output.clickable) {
        return std::move(area)
            .on_press(OverviewMessage{ToggleOutput{output.index}})
            .interaction(ui::mouse::Interaction::Pointer);
    }
    return area;
}

// Both sums are white, so the swatch shape tells them apart: one solid bar for the left, three
// short bars for the right.
Element sum_entry(bool right) {
    Element swatch = right ? Element(row(elements(bar(6.0F), bar(6.0F), bar(6.0F)))
                                         .spacing(4.0F)
                                         .width(Length::fixed(22.0F)))
                           : bar(22.0F);
    return row(elements(std::move(swatch), text(right ? "Right sum" : "Left sum")
                                               .size(14.0F)
                                               .color(ui::Color{1.0F, 1.0F, 1.0F, 0.85F})))
        .spacing(5.0F)
        .align_items(ui::Alignment::Center);
}

Element legend_of(const PanelSnapshot& snapshot) {
    std::vector<Element> items;
    for (const auto& output : snapshot.outputs) {
        items.push_back(output_entry(output));
    }
    // The sum entries depend on the chosen side alone: Left lists the left sum, Right the right
    // one, and Both lists the two. They stay even when there are no outputs to list.
    if (snapshot.side != ChainSide::Right) {
        items.push_back(sum_entry(false));
    }
    if (snapshot.side != ChainSide::Left) {
        items.push_back(sum_entry(true));
    }
    return row(std::move(items))
        .spacing(12.0F)
        .line_spacing(4.0F)
        .align_items(ui::Alignment::Center)
        .wrap();
}

// From one_row_width upwards the legend sits inside the header row. Below that, an empty filler
// takes its place, which keeps the open button at the far end, and the legend gets a row of its
// own underneath.
Element responsive_of(const PanelSnapshot& snapshot, ui::Size size) {
    if (size.width >= one_row_width) {
        Element middle = container(legend_of(snapshot))
                             .width(Length::fill())
                             .padding(0.0F)
                             .style(ui::widget::container_style::transparent);
        return overview_header(snapshot.show_phase, snapshot.side, std::move(middle));
    }
    Element header = overview_header(snapshot.show_phase, snapshot.side,
                                     ui::widget::Space(Length::fill(), Length::shrink()));
    return column(elements(std::move(header), legend_of(snapshot))).spacing(8.0F);
}

}  // namespace

// Gives false while no chain has been loaded, so callers need no separate check.
bool chain_matches(const Overview& overview, const DeviceId& device, ProfileId slot) {
    return overview.chain && overview.chain->device == device && overview.chain->slot == slot;
}

// Leaves out outputs without a source and those that feed only the other side; with Left chosen,
// an output fed by Both stays. The result is empty when the chain does not match.
std::vector<LegendOutput> legend_outputs(const Overview& overview, bool matches) {
    std::vector<LegendOutput> outputs;
    if (!matches || !overview.chain) {
        return outputs;
    }
    const OverviewChain& chain = *overview.chain;
    for (const auto& output : chain.outputs) {
        if (output.source == ChannelSource::None ||
            (overview.side == ChainSide::Left && output.source == ChannelSource::Right) ||
            (overview.side == ChainSide::Right && output.source == ChannelSource::Left)) {
            continue;
        }
        // Dimmed and clickable are not opposites: a hidden output is dimmed yet clickable, a muted
        // one is dimmed and not clickable, and bypass makes all entries behave like muted ones.
        const bool dimmed = chain.bypassed || output.muted || chain.hidden.contains(output.index);
        outputs.push_back({output.name, output.index, dimmed, !chain.bypassed && !output.muted});
    }
    return outputs;
}

// The selectors keep no state of their own: the active button follows from show_phase and side, so
// a press shows only once the Overview has changed and the header is built again.
Element overview_header(bool show_phase, ChainSide side, Element middle) {
    std::vector<gui_widget::ButtonGroupOption> sides;
    for (const auto& [value, label] :
         {std::pair{ChainSide::Left, "Left"}, std::pair{ChainSide::Right, "Right"},
          std::pair{ChainSide::Both, "Both"}}) {
        sides.push_back(gui_widget::ButtonGroupOption::make(OverviewMessage{SelectSide{value}},
                                                            label, value == side));
    }
    Element side_selector =
        container(gui_widget::ButtonGroup(std::move(sides), true).width(Length::fill()))
            .width(Length::fixed(180.0F))
            .padding(0.0F)
            .style(ui::widget::container_style::transparent);
    Element view_selector =
        gui_widget::ButtonGroup({gui_widget::ButtonGroupOption::make(
                                     OverviewMessage{ShowPhase{false}}, "Magnitude", !show_phase),
                                 gui_widget::ButtonGroupOption::make(
                                     OverviewMessage{ShowPhase{true}}, "Phase", show_phase)},
                                true)
            .width(Length::shrink());
    // The message carries no output index; open_in_filter_editor picks the output from the current
    // selection when the message is handled.
    Element open = ui::widget::button(text("Open in filter editor").size(14.0F))
                       .padding(ui::Padding::symmetric(3.0F, 10.0F))
                       .on_press(OverviewMessage{OpenInFilterEditor{}});
    return row(elements(text("Signal chain").size(15.0F), std::move(side_selector),
                        std::move(view_selector), std::move(middle), std::move(open)))
        .spacing(14.0F)
        .align_items(ui::Alignment::Center);
}

Element overview_legend(const Overview& overview, bool matches) {
    return legend_of(snapshot_of(overview, matches));
}

// Takes the size directly instead of waiting for a Responsive widget to supply it, but goes
// through the same responsive_of as overview_panel, so both give the same layout for a given
// width.
Element chart_panel_responsive(const Overview& overview, bool matches, ui::Size size) {
    return responsive_of(snapshot_of(overview, matches), size);
}

Element overview_panel(const Overview& overview, bool matches) {
    PanelSnapshot snapshot = snapshot_of(overview, matches);
    // The callback owns its snapshot, because it is called with a size later, when the local
    // variable of this function is gone.
    Element header = ui::widget::Responsive([snapshot = std::move(snapshot)](ui::Size size) {
                         return responsive_of(snapshot, size);
                     })
                         .width(Length::fill())
                         .height(Length::shrink());
    // The traces may still be those of the profile shown before, so having some is not enough;
    // they must also match. Otherwise the canvas gets a null pointer and neutral settings, and no
    // highlight from the other profile is passed on.
    const bool drawn = overview.traces.has_value() && matches;
    Element canvas = drawn ? signal_chain_canvas(overview.highlight, &*overview.traces,
                                                 overview.show_phase, overview.side)
                           : signal_chain_canvas(std::nullopt, nullptr, false, ChainSide::Both);
    return container(column(elements(std::move(header), ui::widget::horizontal_rule(1.0F),
                                     std::move(canvas)))
                         .spacing(8.0F)
                         .width(Length::fill())
                         .height(Length::fill()))
        .id(ui::widget::Id(signal_chain_chart_id))
        .padding(12.0F)
        .width(Length::fill())
        .height(Length::fill())
        .style(styles::panel_style);
}

}  // namespace quorvane::screen::overview
