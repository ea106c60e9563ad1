/*
 * Lays out the header for one unit: mute button, volume, profile and source pickers, and the
 * format of the incoming audio. header_input first copies what is needed from the device entry
 * into a HeaderInput, and unit_header_view builds the elements from that copy alone. The controls
 * change nothing themselves; each sends a NormalModeMessage.
 */
#include <gui_widget/pick_list/pick_list.hpp>
#include <quorvane/app/app_state.hpp>
#include <quorvane/app/unit_header.hpp>
#include <quorvane/base/styles.hpp>
#include <quorvane/screen/editor/profile/option_texts.hpp>
#include <quorvane/screen/normal_mode/view.hpp>
#include <quorvane/widgets/cover.hpp>
#include <quorvane/widgets/info_tooltip.hpp>
#include <ui/widget/button.hpp>
#include <ui/widget/container.hpp>
#include <ui/widget/flex.hpp>
#include <ui/widget/rule.hpp>
#include <ui/widget/scrollable.hpp>
#include <ui/widget/slider.hpp>
#include <ui/widget/space.hpp>
#include <ui/widget/text.hpp>
#include <ui/widget/toggle.hpp>

namespace quorvane::unit_header {

namespace {

using namespace ui::widget;
using screen::normal_mode::NormalModeMessage;
using ui::Length;
using ui::Padding;

using SourceOption = InputSourceOption;
// The order here is the order in the menu, not that of the codes: S/PDIF Coaxial, S/PDIF Optical,
// then USB Audio.
constexpr std::array<SourceOption, 3> source_options{SourceOption{1}, SourceOption{2},
                                                     SourceOption{0}};
constexpr std::array<dsp_protocol::ProfileId, 4> profile_options = dsp_protocol::all_profile_ids;

// The icon shows the present state while the tooltip names what a press will do, so a muted unit
// has the muted icon and the tip "Unmute".
ui::Element mute_button(const HeaderInput& in) {
    ui::Element glyph = text(in.muted ? "\U0001F507" : "\U0001F50A")
                            .font(ui::Font::with_name(ui::icon_family))
                            .size(16);
    ui::Element pressable =
        container(button(std::move(glyph))
                      .width(Length::fixed(24))
                      .padding(4)
                      .style(styles::mute_button(in.muted))
                      .on_press(NormalModeMessage{NormalModeMessage::ToggleMute{}}));
    return container(info_tooltip(std::move(pressable), std::string(mute_tip(in.muted)),
                                  gui_widget::TooltipPosition::Top))
        .id(Id("master-volume-mute"));
}

// Only the adjustable mode gets a slider; the others show plain text. Every variant carries the id
// "master-volume" on its main element, so a lookup by that id works in each mode.
ui::Element volume_part(const HeaderInput& in) {
    const std::string value = volume_value_text(in.mode, in.muted, in.attenuation);
    switch (in.mode) {
        case VolumeMode::NoProfile:
            return container(text(value).width(Length::fixed(52)))
                .id(Id("master-volume"))
                .width(Length::fixed(52));
        case VolumeMode::Fixed:
        case VolumeMode::Digital:
            return row(elements(container(text(value).width(Length::fixed(52)))
                                    .id(Id("master-volume"))
                                    .width(Length::fixed(52)),
                                text(std::string(volume_mode_text(in.mode)))));
        case VolumeMode::Adjustable:
            break;
    }
    // The scale is negated attenuation, which puts the loudest setting at the right end. Moving
    // the handle to -40 sends attenuation 40, and the range -255 to 0 guarantees that the negated
    // value fits in eight bits. Letting go sends ResendVolume in addition to the SetVolume
    // messages of the drag.
    ui::Element slider = ui::widget::slider<int>(
                             -255, 0, volume_slider_value(in.muted, in.attenuation),
                             [](int v) {
                                 return NormalModeMessage{
                                     NormalModeMessage::SetVolume{static_cast<std::uint8_t>(-v)}};
                             })
                             .on_release(NormalModeMessage{NormalModeMessage::ResendVolume{}})
                             .width(Length::fixed(80))
                             .height(16)
                             .style(styles::volume_slider_style);
    // The value text has a fixed width so the header does not shift as it grows from "-0.0dB" to
    // "-127.5dB".
    return row(elements(
                   container(std::move(slider)).id(Id("master-volume")).width(Length::fixed(80)),
                   container(text(value))
                       .id(Id("master-volume-value"))
                       .width(Length::fixed(65))
                       .padding(Padding{5, 0, 5, 0})))
        .spacing(12)
        .align_items(ui::Alignment::Center);
}

ui::Element labelled(std::string label, ui::Element control) {
    return row(elements(text(std::move(label)), std::move(control)))
        .spacing(12)
        .align_items(ui::Alignment::Center);
}

// Builds the three labelled controls in one row and puts that row in a horizontal scroller, so
// that in a narrow window they can be scrolled sideways and remain reachable.
ui::Element controls_block(const HeaderInput& in) {
    ui::Element volume = labelled("Master Volume:", row(elements(mute_button(in), volume_part(in)))
                                                        .spacing(4)
                                                        .align_items(ui::Alignment::Center));
    // The picker offers every profile id and marks the active slot. Choosing one only sends
    // SetActiveProfile; the mark moves once a later HeaderInput carries the new slot.
    ui::Element profile = labelled(
        "Active Profile:",
        container(gui_widget::pick_list::PickList<dsp_protocol::ProfileId>(
                      std::span<const dsp_protocol::ProfileId>(profile_options), in.active_slot,
                      screen::editor::profile::profile_label,
                      [](dsp_protocol::ProfileId id) {
                          return NormalModeMessage{NormalModeMessage::SetActiveProfile{id}};
                      })
                      .style(styles::header_pick_list_style))
            .id(Id("active-profile")));
    // Codes 0 to 2 are the ones with a menu entry. For a higher code nothing is selected, so the
    // picker does not claim a source the unit did not report.
    std::optional<SourceOption> selected;
    if (in.input_source <= 2) {
        selected = SourceOption{in.input_source};
    }
    ui::Element source = labelled(
        "Active Source:",
        container(gui_widget::pick_list::PickList<SourceOption>(
                      std::span<const SourceOption>(source_options), selected, input_source_label,
                      [](SourceOption o) {
                          return NormalModeMessage{NormalModeMessage::SetAudioSource{o.code}};
                      })
                      .style(styles::header_pick_list_style))
            .id(Id("active-source")));
    // The bar is set to the same width as its scroller and keeps a gap of 4 to the controls.
    scrolling::Scrollbar bar;
    bar.width = 6;
    bar.scroller_width = 6;
    bar.margin = 0;
    bar.spacing = 4;
    ui::Element scroll =
        scrollable(row(elements(std::move(volume), std::move(profile), std::move(source)))
                       .spacing(24)
                       .align_items(ui::Alignment::Center))
            .direction(scrolling::Direction::Horizontal)
            .horizontal_bar(bar)
            .width(Length::shrink())
            .height(Length::shrink())
            .style(styles::scrollbar_style);
    return container(std::move(scroll)).center(Length::fill()).padding(Padding{0, 32, 0, 32});
}

// Rate and bit depth are one text with a line break, centred in a column of fixed width, so a
// change of format does not move the controls beside it.
ui::Element input_format_block(const HeaderInput& in) {
    return container(container(text(fmt::format("{}\n{}", input_rate_text(in.input_rate),
                                                input_bit_depth_text(in.input_bit_depth)))
                                   .size(14)
                                   .align_x(ui::text::Horizontal::Center))
                         .center(Length::fill()))
        .width(Length::fixed(85));
}

}  // namespace

// Gives the picker a function that takes a whole option, while the text itself comes from the same
// table lookup by code.
std::string input_source_label(const InputSourceOption& option) {
    return std::string(input_source_text(option.code));
}

// Gathers in one place everything the header reads from an entry, so a new field shown in the
// header has to be filled in here before the view can use it.
HeaderInput header_input(const DeviceEntry& entry) {
    HeaderInput in;
    in.settings_available = screen::normal_mode::settings_available(entry);
    in.busy = screen::normal_mode::unit_busy(entry);
    const auto& s = entry.normal.settings;
    in.muted = s.muted;
    in.attenuation = s.master_volume;
    in.input_source = s.audio_source;
    in.active_slot = s.active_profile;
    // The cast values serve as indexes into the text tables. One that lies past the end of its
    // table shows the placeholder there, so no range check is needed here.
    in.input_bit_depth = static_cast<std::uint8_t>(entry.normal.displayed.word_length);
    in.input_rate = static_cast<std::uint8_t>(entry.normal.displayed.sample_rate);
    // Stays empty while the active profile has no loaded editor, which volume_mode turns into
    // NoProfile and the header shows as "-".
    std::optional<dsp_protocol::profile::AudioOutput> output;
    if (const auto* editor = screen::editor::loaded_editor(entry.slots, s.active_profile)) {
        // A demo entry follows the value being edited, any other the stored one, so an unsaved
        // change of the output does not alter the volume control of a real unit.
        output = screen::normal_mode::is_demo(entry) ? editor->audio_output.current
                                                     : editor->audio_output.stored;
    }
    in.mode = volume_mode(output, s.volume_mode);
    return in;
}

// Until the settings are available an element without size is returned, so callers can place the
// header without checking first.
ui::Element unit_header_view(const HeaderInput& in) {
    if (!in.settings_available) {
        return container(Space(Length::shrink(), Length::shrink()));
    }
    ui::Element controls = controls_block(in);
    ui::Element format = input_format_block(in);
    // Each half gets its own cover while the unit is busy, so the rule between them stays
    // uncovered. The covers wrap elements that are already built, so the layout below is the same
    // either way.
    if (in.busy) {
        controls = with_busy_cover(std::move(controls));
        format = with_busy_cover(std::move(format));
    }
    return row(elements(std::move(controls), vertical_rule(1), std::move(format)))
        .align_items(ui::Alignment::Center);
}

ui::Element unit_header_view(const DeviceEntry& entry) {
    return unit_header_view(header_input(entry));
}

}  // namespace quorvane::unit_header
