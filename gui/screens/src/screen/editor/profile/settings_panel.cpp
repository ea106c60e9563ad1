/*
 * Builds the settings column of the profile editor: a row of input strips above one card with the
 * profile's name, rate, output, filter shape and action buttons. profile_settings_view turns
 * SettingsPanelArgs into both parts, and input_channel_view splits a strip into pieces that are
 * re-used by key, as the card is. A key therefore has to cover whatever its builder reads. Widget
 * callbacks change no state themselves but return messages: those of a strip carry no channel
 * until profile_settings_view wraps them with the index, while those of the card are wrapped by
 * settings_message.
 */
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
using normal_mode::InputChannelMessage;
using normal_mode::InputCommonMessage;
using normal_mode::ProfileSettingsMessage;
using normal_mode::SlotEditorMessage;
using normal_mode::SpinBoxChange;
using ui::Length;
using ui::Padding;

// The leading space keeps the glyph apart from the label that input_filters appends it to.
constexpr std::string_view warning_glyph = " \uF12A";

// Counts the runs of settings_card, and is also handed to StripPieces for the input strips. It is
// a plain integer without locking, so building and reading it belong on one thread.
std::uint64_t settings_builds = 0;

// Lifts a card message to the type that the input strips are mapped to as well, so that both can
// stand in the same column.
SlotEditorMessage settings_message(ProfileSettingsMessage m) {
    return SlotEditorMessage{SlotEditorMessage::Settings{std::move(m)}};
}

// Puts line breaks between the lines but none after the last. An empty list gives an empty string,
// so callers test for lines before they attach a tip.
std::string join_lines(const std::vector<std::string>& lines) {
    return fmt::format("{}", fmt::join(lines, "\n"));
}

// "Gain (dB)" over its spin box, centred in the strip; the box's tip is the gain range.
ui::Element gain_column(const SharedModel& model) {
    // The change is wrapped without a channel number, because this column does not know whose gain
    // it shows; profile_settings_view adds the index.
    ui::Element box = gui_widget::managed_spin_box::ManagedSpinBox(model, [](SpinBoxChange change) {
        return InputCommonMessage{InputCommonMessage::Gain{std::move(change)}};
    });
    ui::Element column_ =
        column(
            elements(text("Gain (dB)"),
                     info_tooltip(std::move(box), std::string(channel::output::gain_range_text()),
                                  TooltipPosition::Right)))
            .spacing(5)
            .width(Length::fixed(100))
            .align_items(ui::Alignment::Center);
    // The two spaces share the width that the 100-wide column leaves over, which is what centres
    // it.
    return container(row(elements(horizontal_space(), std::move(column_), horizontal_space())))
        .width(Length::fill());
}

// The 5 above and below the text matches the padding of the controls in settings_card, and both
// columns there use a spacing of 12, so each label stays level with its control.
ui::Element settings_label(std::string label) {
    return container(text(std::move(label))).padding(Padding{5, 0, 5, 0});
}

// Makes one icon serve two cases: with notes, the tip shows the notes themselves and the style is
// the switched-on one; without, the tip is empty_tip, which invites the user to add some. The id
// goes on the outermost container, so it covers the icon together with its tip.
ui::Element notes_button(const NotesIcon& notes, MessageFactory press, std::string_view empty_tip,
                         TooltipPosition position, std::string id) {
    ui::Element icon = button(text("\uF0F6")
                                  .font(ui::Font::with_name(ui::icon_family))
                                  .size(14)
                                  .line_height(ui::LineHeight::relative(1.0f))
                                  .width(Length::fixed(14))
                                  .center())
                           .padding(0)
                           .style(styles::toggle_text_button(notes.has_notes))
                           .on_press_with(std::move(press));
    return container(info_tooltip(std::move(icon),
                                  notes.has_notes ? notes.text : std::string(empty_tip), position))
        .id(Id(std::move(id)));
}

}  // namespace

// An empty press factory is a valid argument and gives a button without a press handler.
// settings_card relies on this to show Undo and Save as unavailable, so the test below must stay
// ahead of on_press_with.
Button labelled_button(std::string label, MessageFactory press) {
    Button b = button(text(std::move(label)).width(Length::fill()).center())
                   .padding(Padding{5, 10, 5, 10})
                   .style(button_style::primary);
    if (!press) {
        return b;
    }
    return std::move(b).on_press_with(std::move(press));
}

namespace {

// What one input strip's re-used pieces read.
struct InputStripInputs {
    // A copy, so the pieces do not depend on how long the caller's arguments live.
    InputStripArgs args;
    std::size_t channel = 0;
    // Holds the violations of the whole profile; input_filters picks out those of its own channel.
    std::vector<LimitViolation> violations;
};

// Reads nothing but the label, yet takes the whole input struct, because all strip builders share
// one signature and are passed to the same StripPieces object.
ui::Element input_header(const InputStripInputs& in) {
    return column(elements(text(in.args.label).width(Length::fill()).center(), horizontal_rule(1)))
        .spacing(8);
}

ui::Element input_link(const InputStripInputs& in) {
    return row(elements(
                   text("Ch. Link:"), toggler("", in.args.linked).size(20).on_toggle([](bool on) {
                       return ui::Message::make(InputCommonMessage{InputCommonMessage::Link{on}});
                   })))
        .spacing(10)
        .align_items(ui::Alignment::Center);
}

// Fetches the exceeded limits for this channel, marks the label of each affected button, then puts
// one combined tip over the pair. With nothing exceeded, the group is returned without a tip.
ui::Element input_filters(const InputStripInputs& in) {
    const InputStripArgs& args = in.args;
    std::vector<std::string> eq_lines;
    std::vector<std::string> fir_lines;
    // A channel whose EQ needs no sections gets no EQ warning, even if the violations include the
    // input biquad limit. The FIR test below does the same for a channel without taps.
    if (args.eq_needs_sections) {
        eq_lines = exceeded_limit_lines_for(in.violations, LimitKind::InputBiquads, in.channel);
    }
    if (args.fir_has_taps) {
        fir_lines = exceeded_limit_lines_for(in.violations, LimitKind::InputFirTaps, in.channel);
    }
    std::string eq_label = "EQ Filters";
    std::string fir_label = "FIR Filter";
    // The labels must be settled before the FIR lines are appended to eq_lines further down. After
    // that, a non-empty eq_lines no longer means that the EQ is over its limit.
    if (!eq_lines.empty()) {
        eq_label += warning_glyph;
    }
    if (!fir_lines.empty()) {
        fir_label += warning_glyph;
    }
    // The EQ button is given eq_has_filters, not the eq_needs_sections flag that gates its
    // warning, whereas the FIR button uses fir_has_taps for both.
    ui::Element filters =
        ButtonGroup(
            {ButtonGroupOption::make(InputCommonMessage{InputCommonMessage::OpenEqEditor{}},
                                     eq_label, args.eq_has_filters),
             ButtonGroupOption::make(InputCommonMessage{InputCommonMessage::OpenFirEditor{}},
                                     fir_label, args.fir_has_taps)},
            true)
            .width(Length::fill());
    // EQ lines come first in the shared tip: one line of each kind gives a tip of two lines.
    eq_lines.insert(eq_lines.end(), fir_lines.begin(), fir_lines.end());
    if (!eq_lines.empty()) {
        filters = info_tooltip(std::move(filters), join_lines(eq_lines), TooltipPosition::Right);
    }
    return filters;
}

ui::Element input_gain(const InputStripInputs& in) {
    return gain_column(in.args.gain);
}

// ToggleMute and ToggleInvert carry no state, so the receiver has to flip its own value. This
// differs from the link toggler, whose message holds the new state.
ui::Element input_modes(const InputStripInputs& in) {
    return ButtonGroup(
               {ButtonGroupOption::make(InputCommonMessage{InputCommonMessage::ToggleMute{}},
                                        "Mute", in.args.muted),
                ButtonGroupOption::make(InputCommonMessage{InputCommonMessage::ToggleInvert{}},
                                        "Invert", in.args.inverted)},
               true)
        .width(Length::fill());
}

// Mixes all three fields of InputStripInputs. A field added there must be mixed here too, or a
// piece could be re-used with its old content. The one key serves all five pieces, so a new label
// also changes the key of the gain piece.
std::size_t input_strip_key(const InputStripInputs& in) {
    std::size_t seed = hash_value(in.args);
    mix_key(seed, in.channel);
    mix_violations(seed, in.violations);
    return seed;
}

}  // namespace

// The meter goes straight to strip_meter with its own key and stays out of the strip's key, so
// moving levels do not change the key of the other pieces.
ui::Element input_channel_view(const InputStripArgs& args, std::uint64_t meter_key,
                               std::size_t channel, const MeterInput& meter,
                               std::span<const LimitViolation> violations) {
    // Copies the span into a vector and shares the result as const, so a piece can keep its inputs
    // after this call has returned.
    auto in = std::make_shared<const InputStripInputs>(
        InputStripInputs{args, channel, {violations.begin(), violations.end()}});
    StripPieces<InputStripInputs> piece(in, input_strip_key(*in), settings_builds);
    // Separate statements fix the order in which the pieces are requested; as arguments of one
    // call their order would be unspecified.
    ui::Element header = piece(input_header);
    ui::Element link = piece(input_link);
    ui::Element filters = piece(input_filters);
    ui::Element gain = piece(input_gain);
    ui::Element modes = piece(input_modes);
    return container(
               column(elements(std::move(header), strip_meter(meter, meter_key), std::move(link),
                               std::move(filters), std::move(gain), std::move(modes)))
                   .spacing(24)
                   .align_items(ui::Alignment::Center))
        .width(Length::fixed(175))
        .padding(8)
        .style(styles::panel_style);
}

namespace {

// The "Profile Settings" card: everything of the column but the input strips.
ui::Element settings_card(const SettingsPanelArgs& args) {
    ++settings_builds;
    ui::Element title_text = container(text("Profile Settings")).center_x(Length::fill());
    ui::Element title = std::move(title_text);
    // Without notes the title stands alone and keeps the full width.
    if (args.notes) {
        // The empty space of 14 on the left balances the 14-wide notes icon on the right, so the
        // title stays centred.
        title = row(elements(Space(Length::fixed(14), Length::shrink()), std::move(title),
                             notes_button(*args.notes,
                                          ui::widget::factory_of(settings_message(
                                              {ProfileSettingsMessage::OpenProfileNotes{}})),
                                          "Add notes for this profile", TooltipPosition::Bottom,
                                          "profile-notes")))
                    .align_items(ui::Alignment::Center);
    }
    ui::Element header = column(elements(std::move(title), horizontal_rule(1))).spacing(8);

    // Labels and controls are separate columns paired by position alone. A new setting has to go
    // into the same place in both lists.
    ui::Element labels =
        column(elements(settings_label("Profile Name:"), settings_label("Sampling Rate:"),
                        settings_label("Audio Output:"), settings_label("DAC Filter Shape:")))
            .spacing(12);

    // The length is stated in the tip and not enforced here: NameEdited carries the text as typed.
    ui::Element name = info_tooltip(
        gui_widget::text_input::TextInput(
            fmt::format("Profile {}", dsp_protocol::slot_number(args.slot)), args.name)
            .width(Length::fill())
            .padding(5)
            .on_input([](std::string s) {
                return settings_message({ProfileSettingsMessage::NameEdited{std::move(s)}});
            }),
        "0 to 14 characters", TooltipPosition::Right);
    const Padding list_padding{5, 10, 5, 10};
    ui::Element rate = gui_widget::pick_list::PickList<SamplingRateOption>(
                           std::span<const SamplingRateOption>(sampling_rate_options),
                           SamplingRateOption{args.sampling_rate}, sampling_rate_label,
                           [](SamplingRateOption o) {
                               return settings_message({ProfileSettingsMessage::SampleRateSelected{
                                   static_cast<std::uint8_t>(o.value)}});
                           })
                           .width(Length::fill())
                           .padding(list_padding);
    ui::Element output =
        gui_widget::pick_list::PickList<AudioOutputOption>(
            std::span<const AudioOutputOption>(audio_output_options),
            AudioOutputOption{args.audio_output}, audio_output_label,
            [](AudioOutputOption o) {
                return settings_message({ProfileSettingsMessage::AudioOutputSelected{
                    static_cast<std::uint8_t>(o.value)}});
            })
            .width(Length::fill())
            .padding(list_padding);
    // Unlike the two lists above, the choices come from the arguments and can differ between
    // calls, which is why settings_card_key mixes them in.
    ui::Element shape =
        gui_widget::pick_list::PickList<DacFilterShapeOption>(
            dac_filter_shape_options(args.dac_filter_shapes),
            DacFilterShapeOption{args.dac_filter_shape}, dac_filter_shape_label,
            [](DacFilterShapeOption o) {
                return settings_message({ProfileSettingsMessage::DacFilterShapeSelected{
                    static_cast<std::uint8_t>(o.value)}});
            })
            .width(Length::fill())
            .padding(list_padding);
    ui::Element controls =
        column(elements(std::move(name), std::move(rate), std::move(output), std::move(shape)))
            .spacing(12)
            .width(Length::fill());
    ui::Element form = row(elements(std::move(labels), std::move(controls))).spacing(24);
    ui::Element upper = column(elements(std::move(header), std::move(form))).spacing(32);

    // Stays empty when there is nothing to undo, which leaves the button without a handler.
    MessageFactory undo;
    if (args.unsaved) {
        undo = ui::widget::factory_of(settings_message({ProfileSettingsMessage::UndoChanges{}}));
    }
    // A violation blocks both uses of the button. Without one, a demo unit can export an unchanged
    // profile, while a real device needs something unsaved: is_demo false and unsaved false gives
    // false, is_demo true and unsaved false gives true.
    const bool can_send = args.violations.empty() && (args.is_demo || args.unsaved);
    MessageFactory send;
    if (can_send) {
        // Export and save send the same message, so the receiver has to tell a demo unit from a
        // device.
        send = ui::widget::factory_of(settings_message({ProfileSettingsMessage::SaveChanges{}}));
    }
    // Replaces the primary style that labelled_button has set.
    ui::Element send_button =
        labelled_button(args.is_demo ? "Export Profile" : "Save Changes", std::move(send))
            .style(styles::action_button_style);
    // The button has no handler in this case, and the tip explains why by listing the exceeded
    // limits.
    if (!args.violations.empty()) {
        send_button =
            info_tooltip(std::move(send_button), join_lines(exceeded_limit_lines(args.violations)),
                         TooltipPosition::Left);
    }
    // The id sits outside the optional tip, so it is present whether or not a limit is exceeded.
    ui::Element buttons = row(elements(labelled_button("Undo Changes", std::move(undo)),
                                       container(std::move(send_button)).id(Id("send-to-device"))))
                              .spacing(32);
    // The filling space between form and buttons takes up spare height and pushes the buttons to
    // the bottom of the card.
    ui::Element card =
        container(column(elements(std::move(upper), Space(Length::shrink(), Length::fill()),
                                  std::move(buttons))))
            .id(Id("profile-settings"))
            .width(Length::fixed(360))
            .padding(16)
            .style(styles::panel_style);
    return card;
}

// Covers each argument that settings_card reads. Inputs, meters and meter_key are left out because
// the card does not use them, so a new meter level leaves the key as it was. Anything the card
// starts to read must be added here.
std::size_t settings_card_key(const SettingsPanelArgs& a) {
    std::size_t seed = 0x5e771;
    mix_violations(seed, a.violations);
    // Presence is mixed in by itself, because the card shows no icon at all without notes, but
    // does show one for notes that are empty.
    mix_key(seed, a.notes ? 1 : 0);
    if (a.notes) {
        mix_key_of(seed, a.notes->text);
        mix_key_of(seed, a.notes->has_notes);
    }
    mix_key_of(seed, a.name);
    for (const auto s : a.dac_filter_shapes) {
        mix_key(seed, static_cast<std::size_t>(s));
    }
    mix_key(seed, static_cast<std::size_t>(a.sampling_rate));
    mix_key(seed, static_cast<std::size_t>(a.audio_output));
    mix_key(seed, static_cast<std::size_t>(a.dac_filter_shape));
    // Each flag has its own bit, so the four combinations stay distinct: unsaved alone gives 1,
    // demo alone 2, both 3.
    mix_key(seed, (a.unsaved ? 1u : 0u) | (a.is_demo ? 2u : 0u));
    mix_key(seed, dsp_protocol::slot_number(a.slot));
    return seed;
}

}  // namespace

ui::Element profile_settings_view(const SettingsPanelArgs& args) {
    // Input strips with a fill space between neighbours.
    std::vector<ui::Element> strips;
    for (std::size_t i = 0; i < args.inputs.size(); ++i) {
        if (i > 0) {
            strips.emplace_back(horizontal_space());
        }
        // Keeps its default value when the meters are neither Levels nor Hidden.
        MeterInput meter;
        if (const auto* l = std::get_if<SettingsPanelArgs::Meters::Levels>(&args.meters.value)) {
            // There may be fewer feeds than inputs: with one feed, input 1 gets an empty MeterFeed
            // instead of a read past the end.
            meter.value =
                MeterInput::Level{i < l->feeds.size() ? l->feeds[i] : gui_widget::MeterFeed{}};
        } else if (std::holds_alternative<SettingsPanelArgs::Meters::Hidden>(args.meters.value)) {
            meter.value = MeterInput::Hidden{};
        }
        // Each strip receives the full list of violations and filters it by index. The map then
        // adds that index to the strip's messages; i is captured by value, since the loop variable
        // changes before a message can arrive.
        strips.push_back(
            input_channel_view(args.inputs[i], args.meter_key, i, meter, args.violations)
                .map<InputCommonMessage>([i](InputCommonMessage m) {
                    return SlotEditorMessage{SlotEditorMessage::Input{
                        i, InputChannelMessage{InputChannelMessage::Common{std::move(m)}}}};
                }));
    }
    ui::Element inputs = container(row(std::move(strips))).id(Id("input-channels"));

    // The builder owns a copy of the arguments, because it may run after the caller's are gone.
    // The copy is made on each call, also when the card is re-used.
    ui::Element card = lazy_piece(
        settings_card_key(args),
        [in = std::make_shared<const SettingsPanelArgs>(args)] { return settings_card(*in); });
    return column(elements(std::move(inputs), std::move(card)))
        .spacing(12)
        .width(Length::fixed(360))
        .height(Length::fill());
}

// Packs the six flags into one number, a bit for each, so linked and muted together give 17. A new
// member of InputStripArgs needs its own bit or mix call, or input_strip_key will not notice when
// it changes.
std::size_t hash_value(const InputStripArgs& a) {
    std::size_t seed = 0x1a9;
    mix_key_of(seed, a.label);
    mix_model(seed, a.gain);
    mix_key(seed, (a.linked ? 1u : 0u) | (a.eq_needs_sections ? 2u : 0u) |
                      (a.fir_has_taps ? 4u : 0u) | (a.eq_has_filters ? 8u : 0u) |
                      (a.muted ? 16u : 0u) | (a.inverted ? 32u : 0u));
    return seed;
}

// Starts at 0 and is not reset, so callers should compare two readings instead of expecting a
// fixed number.
std::uint64_t settings_column_builds() {
    return settings_builds;
}

}  // namespace quorvane::screen::editor::profile
