/*
 * Builds the row of output strips in the profile editor. output_channels_view makes one strip per
 * output, picks its meter feed and tags the strip's messages with its position.
 * output_channel_view copies the strip's inputs into a shared block, hashes them into a key and
 * hands both to StripPieces, which re-uses the header, name, source, link, filter and control
 * pieces while that key stays the same. The meter sits between these pieces, outside them, because
 * it changes at each frame. The strips hold no state of their own: edits leave as
 * OutputCommonMessage values.
 */
#include <algorithm>

#include <fmt/format.h>

#include <gui_widget/button_group.hpp>
#include <gui_widget/managed_spin_box/managed_spin_box.hpp>
#include <gui_widget/pick_list/pick_list.hpp>
#include <gui_widget/text_input/text_input.hpp>
#include <quorvane/base/styles.hpp>
#include <quorvane/screen/editor/profile/channel/output/delay_text.hpp>
#include <quorvane/screen/editor/profile/limit_lines.hpp>
#include <quorvane/screen/editor/profile/option_texts.hpp>
#include <quorvane/screen/editor/profile/profile_view.hpp>
#include <quorvane/screen/normal_mode/message.hpp>
#include <quorvane/widgets/info_tooltip.hpp>
#include <ui/widget/button.hpp>
#include <ui/widget/container.hpp>
#include <ui/widget/flex.hpp>
#include <ui/widget/mouse_area.hpp>
#include <ui/widget/rule.hpp>
#include <ui/widget/space.hpp>
#include <ui/widget/text.hpp>
#include <ui/widget/toggle.hpp>

#include "lazy_piece.hpp"

namespace quorvane::screen::editor::profile {

namespace {

using namespace ui::widget;
using dsp_protocol::profile::LimitKind;
using gui_widget::ButtonGroup;
using gui_widget::ButtonGroupOption;
using gui_widget::TooltipPosition;
using normal_mode::OutputChannelMessage;
using normal_mode::OutputCommonMessage;
using normal_mode::SlotEditorMessage;
using normal_mode::SpinBoxChange;
using ui::Length;
using ui::Padding;

// Appended straight to a button's label, hence the leading space.
constexpr std::string_view warning_glyph = " \uF12A";
constexpr float group_width = 159.0f;

// Shared by the pieces of all output strips: StripPieces keeps a pointer to it and adds one when a
// build function really runs, not when a piece is re-used. It must outlive those pieces, which a
// variable at namespace scope does.
std::uint64_t output_builds = 0;

OutputCommonMessage common(OutputCommonMessage::NameEdited m) {
    return OutputCommonMessage{std::move(m)};
}

// A label centred in its strip, with the output's signal-chain dot before it when it has one.
ui::Element name_line(const OutputStripArgs& args) {
    if (!args.chain_colour) {
        return text(args.label).width(Length::fill()).center();
    }
    const ui::Color colour = *args.chain_colour;
    // A square of 9 with a corner radius of 4.5, half its side, is drawn as a circle.
    ui::Element dot =
        container(Space(Length::fixed(9), Length::fixed(9))).style([colour](const ui::Theme&) {
            return ContainerStyle{std::nullopt,
                                  ui::Background{colour},
                                  ui::Border{ui::Color::transparent, 0.0f, ui::Radius::all(4.5f)},
                                  {}};
        });
    return container(row(elements(std::move(dot), text(args.label)))
                         .spacing(6)
                         .align_items(ui::Alignment::Center))
        .center_x(Length::fill());
}

// The notes button appears when notes_preview is set, even if the output has no notes yet:
// has_notes then picks between the preview and the invitation as the tooltip. The preview is read
// inside this check, so it is known to hold a value there.
ui::Element header(const OutputStripArgs& args) {
    ui::Element line = name_line(args);
    if (args.notes_preview) {
        ui::Element icon =
            button(text("\uF0F6")
                       .font(ui::Font::with_name(ui::icon_family))
                       .size(14)
                       .line_height(ui::LineHeight::relative(1.0f))
                       .width(Length::fixed(14))
                       .center())
                .padding(0)
                .style(styles::toggle_text_button(args.has_notes))
                .on_press(OutputCommonMessage{OutputCommonMessage::OpenOutputNotes{}});
        // loaded_panel builds the same id from the output index to anchor the notes popover to
        // this button. Change the format in both places, or the popover loses its anchor.
        ui::Element notes =
            container(info_tooltip(std::move(icon),
                                   args.has_notes ? *args.notes_preview
                                                  : std::string("Add notes for this output"),
                                   TooltipPosition::Bottom))
                .id(Id(fmt::format("output-notes-{}", args.index)));
        // The empty 14 on the left matches the icon's width on the right, so the label stays
        // centred in the strip and not just in the space the icon leaves.
        line = row(elements(Space(Length::fixed(14), Length::shrink()),
                            container(std::move(line)).center_x(Length::fill()), std::move(notes)))
                   .align_items(ui::Alignment::Center);
    }
    return column(elements(std::move(line), horizontal_rule(1))).spacing(8);
}

// The flexible spaces on both sides take equal shares of what is left, which centres the fixed
// column of 100 in the strip.
ui::Element spin_column(std::string title, ui::Element box) {
    ui::Element c = column(elements(text(std::move(title)), std::move(box)))
                        .spacing(5)
                        .width(Length::fixed(100))
                        .align_items(ui::Alignment::Center);
    return container(row(elements(horizontal_space(), std::move(c), horizontal_space())))
        .width(Length::fill());
}

// What one output strip's re-used pieces read.
struct OutputStripInputs {
    // A copy, not a reference: a piece may be built after output_channel_view has returned, when
    // the caller's arguments may be gone. A field that a piece reads must also go into
    // output_strip_key, or the piece keeps showing its old value.
    OutputStripArgs args;
    std::size_t position = 0;
    std::size_t count = 0;
    std::vector<LimitViolation> violations;

    // Tips open to the right, except on the last strip, where they open to the left: with 4
    // outputs, index 3 gives Left. The check on count comes first because count - 1 would wrap
    // round to a huge number for 0.
    [[nodiscard]] TooltipPosition side_tip() const {
        const bool last = count > 0 && args.index == count - 1;
        return last ? TooltipPosition::Left : TooltipPosition::Right;
    }
};

ui::Element output_header(const OutputStripInputs& in) {
    return header(in.args);
}

ui::Element output_name(const OutputStripInputs& in) {
    return info_tooltip(gui_widget::text_input::TextInput(in.args.label, in.args.name)
                            .width(Length::fill())
                            .padding(5)
                            .on_input([](std::string s) { return common({std::move(s)}); }),
                        "0 to 12 characters", in.side_tip());
}

// A source of 0 lights Left, 1 lights Right and 2 lights both. The buttons report which side was
// pressed, not the resulting source, so the receiver has to work out the new value.
ui::Element output_source(const OutputStripInputs& in) {
    const std::uint8_t source = in.args.source;
    return column(
               elements(text("Source").width(Length::fill()).center(),
                        ButtonGroup({ButtonGroupOption::make(
                                         OutputCommonMessage{OutputCommonMessage::SourceToggled{0}},
                                         "Left", source == 0 || source == 2),
                                     ButtonGroupOption::make(
                                         OutputCommonMessage{OutputCommonMessage::SourceToggled{1}},
                                         "Right", source == 1 || source == 2)},
                                    true)
                            .width(Length::fixed(group_width))))
        .spacing(5)
        .align_items(ui::Alignment::Center);
}

ui::Element output_link(const OutputStripInputs& in) {
    const OutputStripArgs& args = in.args;
    std::optional<LinkPartnerOption> partner;
    // A partner index of 8 or more leaves the list without a selection, while the toggle below
    // still shows the link as on. The bound also ensures that the index fits the narrowing cast.
    if (args.linked_to && *args.linked_to < 8) {
        partner = LinkPartnerOption{static_cast<std::uint8_t>(*args.linked_to)};
    }
    return column(
               elements(
                   row(elements(
                           container(text("Ch. Link:")),
                           toggler("", args.linked_to.has_value()).size(20).on_toggle([](bool on) {
                               return ui::Message::make(
                                   OutputCommonMessage{OutputCommonMessage::LinkToggled{on}});
                           })))
                       .spacing(10)
                       .align_items(ui::Alignment::Center),
                   gui_widget::pick_list::PickList<LinkPartnerOption>(
                       link_partner_options(args.index, in.count), partner, link_partner_label,
                       [](LinkPartnerOption o) {
                           // The option holds a small integer, widened here because the message
                           // carries a std::size_t.
                           return OutputCommonMessage{
                               OutputCommonMessage::LinkPartnerSelected{std::size_t{o.index}}};
                       })))
        .spacing(6)
        .align_items(ui::Alignment::Center);
}

// The filter buttons with their warnings.
ui::Element output_filters(const OutputStripInputs& in) {
    // Looks up the violations that concern this strip, marks the buttons that contribute to them
    // and puts the full sentences in a tooltip round the group. The lookup goes by the strip's
    // position in the column, not by args.index.
    const OutputStripArgs& args = in.args;
    std::vector<std::string> biquad_lines;
    std::vector<std::string> tap_lines;
    if (!in.violations.empty()) {
        // EQ and crossover draw on the same biquad limit, so one lookup serves both. A strip that
        // needs no sections skips it; otherwise a shared limit exceeded elsewhere would put a
        // warning on a strip that adds nothing to it.
        if (args.eq_needs_sections || args.crossover_needs_sections) {
            biquad_lines =
                exceeded_limit_lines_for(in.violations, LimitKind::OutputBiquads, in.position);
        }
        // The same rule for taps: a strip without FIR taps shows no tap warning, even when the
        // shared tap limit is exceeded.
        if (args.fir_has_taps) {
            tap_lines =
                exceeded_limit_lines_for(in.violations, LimitKind::OutputFirTaps, in.position);
        }
    }
    std::string eq_label = "EQ Filters";
    std::string fir_label = "FIR Filter";
    std::string crossover_label = "Crossover";
    // The limit doesn't say which filter is to blame, so both buttons get the mark when both need
    // sections. With EQ sections alone, just the EQ button is marked.
    if (!biquad_lines.empty()) {
        if (args.eq_needs_sections) {
            eq_label += warning_glyph;
        }
        if (args.crossover_needs_sections) {
            crossover_label += warning_glyph;
        }
    }
    if (!tap_lines.empty()) {
        fir_label += warning_glyph;
    }
    ui::Element filters =
        ButtonGroup(
            {ButtonGroupOption::make(OutputCommonMessage{OutputCommonMessage::OpenEqEditor{}},
                                     eq_label, args.eq_has_filters),
             ButtonGroupOption::make(OutputCommonMessage{OutputCommonMessage::OpenFirEditor{}},
                                     fir_label, args.fir_has_taps),
             ButtonGroupOption::make(
                 OutputCommonMessage{OutputCommonMessage::OpenCrossoverEditor{}}, crossover_label,
                 args.crossover_active)},
            false)
            .width(Length::fixed(group_width));
    // This must come after the labels are marked: from here on biquad_lines holds the tap lines
    // too, and a tap violation alone would otherwise mark the EQ and crossover buttons.
    biquad_lines.insert(biquad_lines.end(), tap_lines.begin(), tap_lines.end());
    // Without a line to show, the group is returned bare, with no empty tooltip round it.
    if (!biquad_lines.empty()) {
        filters = info_tooltip(std::move(filters), fmt::format("{}", fmt::join(biquad_lines, "\n")),
                               TooltipPosition::Right);
    }
    return filters;
}

// The lower group: gain, delay, mute and invert, output mode.
ui::Element output_controls(const OutputStripInputs& in) {
    const OutputStripArgs& args = in.args;
    ui::Element gain = spin_column(
        "Gain (dB)",
        info_tooltip(gui_widget::managed_spin_box::ManagedSpinBox(
                         args.gain,
                         [](SpinBoxChange c) {
                             return OutputCommonMessage{OutputCommonMessage::Gain{std::move(c)}};
                         }),
                     std::string(channel::output::gain_range_text()), TooltipPosition::Right));
    // A missing delay model counts as 0. Clamping comes before the cast because the cast alone
    // would wrap: 70000 becomes 65535 here, not 4464, and a negative value becomes 0.
    const auto delay_value = static_cast<std::uint16_t>(
        std::clamp<std::int64_t>(args.delay ? args.delay->value : 0, 0, 65535));
    ui::Element delay = spin_column(
        "Delay (ms)",
        info_tooltip(gui_widget::managed_spin_box::ManagedSpinBox(
                         args.delay,
                         [](SpinBoxChange c) {
                             return OutputCommonMessage{OutputCommonMessage::Delay{std::move(c)}};
                         }),
                     channel::output::delay_tooltip_text(delay_value), in.side_tip()));
    ui::Element modes =
        ButtonGroup(
            {ButtonGroupOption::make(OutputCommonMessage{OutputCommonMessage::ToggleMute{}}, "Mute",
                                     args.muted),
             ButtonGroupOption::make(OutputCommonMessage{OutputCommonMessage::ToggleInvert{}},
                                     "Invert", args.inverted)},
            false)
            .width(Length::fixed(group_width));
    // Mode 0 is RCA and mode 1 is XLR. Both buttons read the same flag, so exactly one of them is
    // lit.
    ui::Element output_mode =
        column(elements(
                   text("Output").width(Length::fill()).center(),
                   ButtonGroup({ButtonGroupOption::make(
                                    OutputCommonMessage{OutputCommonMessage::OutputModeSelected{0}},
                                    "RCA", !args.xlr),
                                ButtonGroupOption::make(
                                    OutputCommonMessage{OutputCommonMessage::OutputModeSelected{1}},
                                    "XLR", args.xlr)},
                               true)
                       .width(Length::fixed(group_width))))
            .spacing(5)
            .align_items(ui::Alignment::Center);
    return container(column(elements(std::move(gain), std::move(delay), std::move(modes),
                                     std::move(output_mode)))
                         .spacing(24)
                         .align_items(ui::Alignment::Center))
        .id(Id(fmt::format("output-channel-controls-{}", args.index)));
}

// Starts from the hash of the strip's arguments and adds what lies outside them: position, which
// selects the violations, count, which sets the link choices and the tooltip side, and the
// violations themselves. The meter is left out on purpose, since a key that followed the level
// would rebuild the pieces at each frame.
std::size_t output_strip_key(const OutputStripInputs& in) {
    std::size_t seed = hash_value(in.args);
    mix_key(seed, in.position);
    mix_key(seed, in.count);
    mix_violations(seed, in.violations);
    return seed;
}

}  // namespace

ui::Element output_channel_view(const OutputStripArgs& args, std::uint64_t meter_key,
                                std::size_t position, std::size_t count, const MeterInput& meter,
                                std::span<const LimitViolation> violations) {
    // Shared and const: the build functions of the six pieces hold on to this one block, so it
    // lives as long as the last of them and can't drift from the key computed from it below.
    auto in = std::make_shared<const OutputStripInputs>(
        OutputStripInputs{args, position, count, {violations.begin(), violations.end()}});
    StripPieces<OutputStripInputs> piece(in, output_strip_key(*in), output_builds);
    // StripPieces numbers its calls, and the number goes into the piece's key, so the calls must
    // run in the same order each time. They stand as separate statements because C++ doesn't fix
    // the order in which the arguments of one call are evaluated; inside elements(...) the numbers
    // could be swapped.
    ui::Element head = piece(output_header);
    ui::Element name = piece(output_name);
    ui::Element source = piece(output_source);
    ui::Element link = piece(output_link);
    ui::Element filters = piece(output_filters);
    ui::Element lower = piece(output_controls);
    // Upper group: name, meter, source, link.
    ui::Element upper = container(column(elements(std::move(name), strip_meter(meter, meter_key),
                                                  std::move(source), std::move(link)))
                                      .spacing(24)
                                      .align_items(ui::Alignment::Center))
                            .id(Id(fmt::format("output-channel-header-{}", args.index)));
    // The card is built anew with each view, outside the re-used pieces. That is why highlighted
    // and hover_messages, which are read just here and below, need no place in the key.
    ui::Element card = container(column(elements(std::move(head), std::move(upper),
                                                 std::move(filters), std::move(lower)))
                                     .spacing(24)
                                     .align_items(ui::Alignment::Center))
                           .width(Length::fill())
                           .padding(8)
                           .style(args.highlighted ? ContainerStyleFn(styles::strip_highlight_style)
                                                   : ContainerStyleFn(styles::panel_style));
    // Without hover messages the mouse area stays but has no enter or exit handlers, so moving
    // over the strips sends nothing.
    if (!args.hover_messages) {
        return mouse_area(std::move(card));
    }
    return mouse_area(std::move(card))
        .on_enter(OutputCommonMessage{OutputCommonMessage::StripHovered{true}})
        .on_exit(OutputCommonMessage{OutputCommonMessage::StripHovered{false}});
}

ui::Element output_channels_view(const OutputColumnArgs& args) {
    std::vector<ui::Element> strips;
    const std::size_t count = args.strips.size();
    for (std::size_t i = 0; i < count; ++i) {
        // Keeps its default value when the column has neither hidden meters nor levels, or when
        // there are fewer feeds than strips: with 4 strips and 2 feeds, strips 2 and 3 keep the
        // default.
        MeterInput meter;
        if (std::holds_alternative<OutputMeters::Hidden>(args.meters.value)) {
            meter.value = MeterInput::Hidden{};
        } else if (const auto* l = std::get_if<OutputMeters::Levels>(&args.meters.value)) {
            if (i < l->feeds.size()) {
                meter.value = MeterInput::Level{l->feeds[i]};
            }
        }
        // The strip's own messages don't say which output they come from. The map adds i, the
        // position in the column, captured by value because the messages arrive long after this
        // loop has ended.
        strips.push_back(
            output_channel_view(args.strips[i], args.meter_key, i, count, meter, args.violations)
                .map<OutputCommonMessage>([i](OutputCommonMessage m) {
                    return SlotEditorMessage{SlotEditorMessage::Output{
                        i, OutputChannelMessage{OutputChannelMessage::Common{std::move(m)}}}};
                }));
    }
    return container(row(std::move(strips)).spacing(10)).id(Id("output-channels"));
}

// Feeds output_strip_key, so a field that a piece draws has to be mixed in here. Optional fields
// mix a marker for their presence first, so that an absent value differs from one that is present
// but empty.
std::size_t hash_value(const OutputStripArgs& s) {
    std::size_t seed = 0x0c01;
    // Adding 1 sets a link to output 0 apart from no link, which is mixed as 0.
    mix_key(seed, s.linked_to ? *s.linked_to + 1 : 0);
    mix_key(seed, s.notes_preview ? 1 : 0);
    if (s.notes_preview) {
        mix_key_of(seed, *s.notes_preview);
    }
    mix_key_of(seed, s.label);
    mix_key_of(seed, s.name);
    mix_model(seed, s.gain);
    mix_model(seed, s.delay);
    mix_key(seed, s.index);
    mix_key(seed, s.chain_colour ? 1 : 0);
    if (s.chain_colour) {
        mix_key_of(seed, s.chain_colour->r);
        mix_key_of(seed, s.chain_colour->g);
        mix_key_of(seed, s.chain_colour->b);
    }
    // One bit per flag, so that no two combinations give the same number: muted and XLR alone give
    // 64 + 256 = 320. A new flag needs the next free bit, 512.
    mix_key(seed, (s.has_notes ? 1u : 0u) | (s.eq_needs_sections ? 2u : 0u) |
                      (s.crossover_needs_sections ? 4u : 0u) | (s.fir_has_taps ? 8u : 0u) |
                      (s.eq_has_filters ? 16u : 0u) | (s.crossover_active ? 32u : 0u) |
                      (s.muted ? 64u : 0u) | (s.inverted ? 128u : 0u) | (s.xlr ? 256u : 0u));
    mix_key(seed, s.source);
    return seed;
}

// The total over all output strips since the program started, as nothing here resets it. To see
// what a change cost, compare two readings.
std::uint64_t output_column_builds() {
    return output_builds;
}

}  // namespace quorvane::screen::editor::profile
