/*
 * Builds the chart's row of controls: a view reset button, a gear with an options menu, and two
 * chips for the frequency and magnitude ranges. The functions keep no state; they turn the current
 * ChartOptions into elements whose messages are already complete. An option or magnitude entry
 * carries a whole ChartOptions copy with one field changed, while a range entry sends just the new
 * range. The elements therefore show and send the values they were built from, and have to be
 * built again after the options change.
 */
#include <chrono>
#include <cmath>

#include <gui_widget/tooltip.hpp>
#include <quorvane/base/styles.hpp>
#include <quorvane/widget/chart/toolbar.hpp>
#include <quorvane/widget/chart/view.hpp>
#include <ui/text.hpp>
#include <ui/widget/button.hpp>
#include <ui/widget/common.hpp>
#include <ui/widget/container.hpp>
#include <ui/widget/flex.hpp>
#include <ui/widget/mouse_area.hpp>
#include <ui/widget/rule.hpp>
#include <ui/widget/space.hpp>
#include <ui/widget/text.hpp>
#include <ui/widget/toggle.hpp>

namespace quorvane::widget::chart {

namespace {

using ui::Element;
using ui::Length;
using ui::Padding;
using ui::widget::button;
using ui::widget::column;
using ui::widget::container;
using ui::widget::elements;
using ui::widget::Id;
using ui::widget::row;
using ui::widget::text;

// Shared by the reset icon, the gear, the chips and the separator, so they line up although the
// icons set their own text size.
constexpr float icon_line_height = 19.5F;
constexpr auto tip_delay = std::chrono::milliseconds(500);

ui::Font icon_font() {
    return ui::Font::with_name(ui::icon_family);
}

// The tip: the text in a bubble at most 280 px wide.
Element tip_bubble(std::string tip) {
    return container(text(std::move(tip)))
        .max_width(280.0F)
        .padding(Padding::symmetric(5.0F, 10.0F))
        .style(styles::tooltip_style);
}

// Returns the Tooltip itself rather than an Element so that a caller can still adjust it, as
// signal_chain_entry does with toggle_on_press.
gui_widget::Tooltip toolbar_tip(Element content, std::string tip) {
    return gui_widget::Tooltip(std::move(content), tip_bubble(std::move(tip)),
                               gui_widget::TooltipPosition::Bottom)
        .delay(tip_delay)
        .gap(4.0F)
        .padding(5.0F)
        .snap_within_viewport(true)
        .style(gui_widget::tooltip_style::transparent);
}

// The empty text still takes the fixed 12 px, so the labels line up whether or not their entry is
// the current one.
Element check_mark(bool current) {
    return text(current ? "\u2713" : "").font(icon_font()).size(12.0F).width(Length::fixed(12.0F));
}

Element chip_entry(std::string label, bool current, ChartToolbarMessage message) {
    return button(row(elements(check_mark(current), text(std::move(label))))
                      .spacing(8.0F)
                      .align_items(ui::Alignment::Center))
        .width(Length::fill())
        .padding(Padding::symmetric(6.0F, 12.0F))
        .style(styles::menu_entry_style)
        .on_press(message);
}

Element chip_menu(std::vector<Element> entries, const char* id) {
    return container(column(std::move(entries)).width(Length::fill()))
        .id(Id(id))
        .width(Length::fixed(150.0F))
        .padding(Padding{6.0F, 1.0F, 6.0F, 1.0F})
        .style(styles::menu_surface_style);
}

// value is what the box shows now, and send is the state after a press. The bool from the checkbox
// is ignored because send already holds the flipped option. The lambda copies send, since it runs
// after this call has returned and the reference may be gone.
ui::widget::Toggle option_box(bool value, const ChartOptions& send) {
    return ui::widget::checkbox("", value).size(16.0F).on_toggle(
        [send](bool) { return ui::Message::make(ChartToolbarMessage{SetOptions{send}}); });
}

// Lays the entry out as three press areas side by side: the label, the help marker, and the rest
// of the row with the checkbox. The label and the rest send the same options, while the marker
// works its tip instead. chart_option_item does not fit here because its single mouse area spans
// the whole row.
Element signal_chain_entry(const ChartOptions& options) {
    // Flipped once and shared by the label, the box and the rest, so they cannot disagree. With
    // show_chain false, send holds true while the box still draws false.
    const ChartOptions send = toggled_chain(options).options;
    Element label = ui::widget::mouse_area(text("Signal chain"))
                        .on_press(ChartToolbarMessage{SetOptions{send}})
                        .interaction(ui::mouse::Interaction::Pointer);
    Element marker = container(text("?")
                                   .size(12.0F)
                                   .line_height(ui::LineHeight::relative(1.0F))
                                   .style(styles::help_marker_style))
                         .padding(Padding{0.0F, 3.0F, 3.0F, 3.0F});
    Element help =
        ui::widget::mouse_area(
            toolbar_tip(std::move(marker),
                        "Display the complete signal chain with all DSP applied for this channel")
                .toggle_on_press(true))
            .interaction(ui::mouse::Interaction::Pointer);
    // The space pushes the box to the right edge, and because it lies inside the mouse area the
    // gap can be pressed too.
    Element rest = ui::widget::mouse_area(row(elements(ui::widget::horizontal_space(),
                                                       option_box(options.show_chain, send)))
                                              .spacing(12.0F)
                                              .align_items(ui::Alignment::Center)
                                              .width(Length::fill()))
                       .on_press(ChartToolbarMessage{SetOptions{send}})
                       .interaction(ui::mouse::Interaction::Pointer);
    return row(elements(row(elements(std::move(label), std::move(help))), std::move(rest)))
        .align_items(ui::Alignment::Center)
        .width(Length::fill());
}

}  // namespace

// The current value of an option goes in for display and the toggled options go in as the message.
// The filter trace entry is left out for the Fir editor.
Element chart_options_menu(const ChartOptions& options, EditorType editor_type) {
    std::vector<Element> entries;
    entries.push_back(signal_chain_entry(options));
    entries.push_back(
        chart_option_item("Show phase", options.show_phase, toggled_phase(options).options));
    if (editor_type != EditorType::Fir) {
        entries.push_back(chart_option_item("Show all filter traces", options.show_all_traces,
                                            toggled_all_traces(options).options));
    }
    // The side inset is put on the checks alone, so the rule and the reset entry below span the
    // menu's inner width.
    Element checks = container(column(std::move(entries)).spacing(10.0F).width(Length::fill()))
                         .padding(Padding{0.0F, 12.0F, 0.0F, 12.0F})
                         .width(Length::fill());
    Element reset =
        button(text("Reset to defaults"))
            .width(Length::fill())
            .padding(Padding::symmetric(6.0F, 12.0F))
            .style(styles::menu_entry_style)
            .on_press(ChartToolbarMessage{ResetToDefaults{reset_options(options, editor_type)}});
    return container(column(elements(std::move(checks), ui::widget::horizontal_rule(1.0F),
                                     std::move(reset)))
                         .spacing(6.0F)
                         .width(Length::fill()))
        .id(Id(options_menu_id))
        .width(Length::fixed(210.0F))
        .padding(Padding{12.0F, 1.0F, 6.0F, 1.0F})
        .style(styles::menu_surface_style);
}

namespace {

// Whole numbers print without a decimal point, so 96.0 gives "96". Other values take the six
// decimals of std::to_string and lose the trailing zeros: 22.05 becomes "22.050000" and then
// "22.05". The whole-number path casts to long long, so the value has to fit that type.
std::string shortest(double value) {
    if (value == std::floor(value)) {
        return std::to_string(static_cast<long long>(value));
    }
    std::string s = std::to_string(value);
    while (!s.empty() && s.back() == '0') {
        s.pop_back();
    }
    return s;
}

}  // namespace

// Serves both as the chip's label and as its menu entry. Low has fixed ends whatever the rate; the
// other range ends at the Nyquist frequency, so rate_192k gives 96000 / 1000 and "96 kHz",
// otherwise "48 kHz". The numbers have to agree with default_view_window.
std::string frequency_range_text(FrequencyRange range, bool rate_192k) {
    if (range == FrequencyRange::Low) {
        return "10 Hz\u2013200 Hz";
    }
    return "20 Hz\u2013" + shortest((rate_192k ? 96000.0 : 48000.0) / 1000.0) + " kHz";
}

// Standard leaves the switch and uses the final return, which also gives a result for a value
// outside the enumerators.
std::string magnitude_range_text(MagnitudeRange magnitude) {
    switch (magnitude) {
        case MagnitudeRange::Fine:
            return "\u221212/+6 dB";
        case MagnitudeRange::Wide:
            return "\u221250/+20 dB";
        case MagnitudeRange::Standard:
            break;
    }
    return "\u221224/+12 dB";
}

// Uses a relative tolerance because limits that pass through log, exp and float rounding in
// clamp_view_window may not come back exact. At 48000 Hz it allows 0.48 Hz, at 20 Hz it allows
// 0.0002 Hz. Both ends must match, and a NaN limit counts as not default.
bool view_at_default(FrequencyRange range, float view_low, float view_high, bool rate_192k) {
    const ViewWindow d =
        default_view_window(range, rate_192k ? dsp::SampleRate::Sr192 : dsp::SampleRate::Sr96);
    const auto low = static_cast<double>(view_low);
    const auto high = static_cast<double>(view_high);
    return std::fabs(low - static_cast<double>(d.fmin)) <= static_cast<double>(d.fmin) * 0.00001 &&
           std::fabs(high - static_cast<double>(d.fmax)) <= static_cast<double>(d.fmax) * 0.00001;
}

// Takes the defaults for the editor type and copies back show_chain, the one field a reset leaves
// alone. The frequency range is part of ChartOptions, so it is reset as well.
ChartOptions reset_options(const ChartOptions& options, EditorType editor_type) {
    ChartOptions reset = default_chart_options(editor_type);
    reset.show_chain = options.show_chain;
    return reset;
}

// Like the other toggles and with_magnitude, this changes a copy and returns a full set of
// options, so the remaining fields travel along unchanged.
SetOptions toggled_chain(const ChartOptions& options) {
    ChartOptions o = options;
    o.show_chain = !o.show_chain;
    return {o};
}
SetOptions toggled_phase(const ChartOptions& options) {
    ChartOptions o = options;
    o.show_phase = !o.show_phase;
    return {o};
}
SetOptions toggled_all_traces(const ChartOptions& options) {
    ChartOptions o = options;
    o.show_all_traces = !o.show_all_traces;
    return {o};
}
SetOptions with_magnitude(const ChartOptions& options, MagnitudeRange magnitude) {
    ChartOptions o = options;
    o.magnitude = magnitude;
    return {o};
}

// value and send must belong together: value is the state to draw, and send is the full options
// with that same field flipped. The row and the box send the same message.
Element chart_option_item(std::string label, bool value, const ChartOptions& send) {
    return ui::widget::mouse_area(
               row(elements(text(std::move(label)).width(Length::fill()), option_box(value, send)))
                   .spacing(12.0F)
                   .align_items(ui::Alignment::Center)
                   .width(Length::fill()))
        .on_press(ChartToolbarMessage{SetOptions{send}})
        .interaction(ui::mouse::Interaction::Pointer);
}

// The button is wrapped in an Element here, so settings such as its id have to be made before this
// call.
Element toolbar_tooltip(gui_widget::OverlayButton overlay_button, std::string tip) {
    return toolbar_tip(Element(std::move(overlay_button)), std::move(tip));
}

// Leaves the id to the caller, as both chips are built here. close_on_select is on because an
// entry is a single choice; the gear turns it off so that several options can be switched in a
// row.
gui_widget::OverlayButton toolbar_chip(std::string label, Element menu) {
    return std::move(gui_widget::OverlayButton(std::move(label), std::move(menu))
                         .line_height(ui::LineHeight::absolute(icon_line_height))
                         .chevron(true)
                         .spacing(6.0F)
                         .padding(Padding::symmetric(5.0F, 8.0F))
                         .side(gui_widget::OverlaySide::Below)
                         .align(gui_widget::OverlayAlign::Start)
                         .gap(4.0F)
                         .close_on_select(true)
                         .style(styles::overlay_button_style));
}

Element chart_toolbar(const ChartOptions& options, EditorType editor_type, float view_low,
                      float view_high, bool rate_192k) {
    const bool at_default = view_at_default(options.range, view_low, view_high, rate_192k);

    ui::widget::Button reset_button =
        button(text("\u2302")
                   .font(icon_font())
                   .size(16.0F)
                   .line_height(ui::LineHeight::absolute(icon_line_height)))
            .padding(Padding::symmetric(5.0F, 8.0F))
            .style(styles::icon_button_style);
    // At the default view the button gets neither a message nor a tip. Both forms sit in a
    // container with the same id, so reset_view_id names the button in either state. Just one
    // branch runs, so reset_button is moved from once.
    Element reset =
        at_default
            ? Element(container(std::move(reset_button)).id(Id(reset_view_id)))
            : Element(
                  container(toolbar_tip(
                                std::move(reset_button).on_press(ChartToolbarMessage{ResetView{}}),
                                "Reset view (or double-click the chart)"))
                      .id(Id(reset_view_id)));

    gui_widget::OverlayButton gear =
        std::move(gui_widget::OverlayButton("\u2699", chart_options_menu(options, editor_type))
                      .font(icon_font())
                      .text_size(16.0F)
                      .line_height(ui::LineHeight::absolute(icon_line_height))
                      .chevron(false)
                      .padding(Padding::symmetric(5.0F, 8.0F))
                      .side(gui_widget::OverlaySide::Below)
                      .align(gui_widget::OverlayAlign::Start)
                      .gap(4.0F)
                      .close_on_select(false)
                      .style(styles::overlay_button_style)
                      .id(Id(options_button_id)));

    Element separator = container(ui::widget::vertical_rule(1.0F).style(styles::separator_style))
                            .height(Length::fixed(icon_line_height))
                            .padding(Padding{0.0F, 6.0F, 0.0F, 6.0F});

    std::vector<Element> range_entries;
    // These entries send SetRange, unlike the magnitude entries below, which send complete
    // options.
    for (const auto range : {FrequencyRange::Low, FrequencyRange::Full}) {
        range_entries.push_back(chip_entry(frequency_range_text(range, rate_192k),
                                           range == options.range, SetRange{range}));
    }
    gui_widget::OverlayButton range_chip =
        std::move(toolbar_chip(frequency_range_text(options.range, rate_192k),
                               chip_menu(std::move(range_entries), range_menu_id))
                      .id(Id(range_chip_id)));

    std::vector<Element> magnitude_entries;
    // Ordered from the narrowest to the widest span; by their labels these cover 18, 36 and 70 dB.
    for (const auto magnitude :
         {MagnitudeRange::Fine, MagnitudeRange::Standard, MagnitudeRange::Wide}) {
        magnitude_entries.push_back(chip_entry(magnitude_range_text(magnitude),
                                               magnitude == options.magnitude,
                                               with_magnitude(options, magnitude)));
    }
    gui_widget::OverlayButton magnitude_chip =
        std::move(toolbar_chip(magnitude_range_text(options.magnitude),
                               chip_menu(std::move(magnitude_entries), magnitude_menu_id))
                      .id(Id(magnitude_chip_id)));

    // The reset button goes in as it is, since its tip depends on the view and was settled above.
    return container(
               row(elements(std::move(reset), toolbar_tooltip(std::move(gear), "Chart options"),
                            std::move(separator),
                            toolbar_tooltip(std::move(range_chip), "Frequency range"),
                            toolbar_tooltip(std::move(magnitude_chip), "Magnitude range")))
                   .spacing(2.0F)
                   .align_items(ui::Alignment::Center))
        .padding(Padding{5.0F, 0.0F, 5.0F, 0.0F});
}

}  // namespace quorvane::widget::chart
