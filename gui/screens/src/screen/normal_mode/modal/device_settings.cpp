/*
 * Builds the device settings dialog and translates between the raw codes of the settings and the
 * positions and labels of its controls. The view turns each raw code into a position or selection,
 * and a change by the user leaves as a DeviceSettingsMessage carrying a raw code again. Sliders
 * report changes and release separately. The volume mode is first held as a pending choice and
 * needs a press on Apply. The position and raw functions form pairs that have to stay inverse to
 * each other, or a slider would jump after a change.
 */
#include <array>
#include <chrono>

#include <gui_widget/pick_list/pick_list.hpp>
#include <gui_widget/tooltip.hpp>
#include <quorvane/base/styles.hpp>
#include <quorvane/modal/dialog_card.hpp>
#include <quorvane/modal/modal_card.hpp>
#include <quorvane/screen/normal_mode/modal/device_settings.hpp>
#include <quorvane/stop.hpp>
#include <ui/widget/button.hpp>
#include <ui/widget/container.hpp>
#include <ui/widget/flex.hpp>
#include <ui/widget/mouse_area.hpp>
#include <ui/widget/rich_text.hpp>
#include <ui/widget/slider.hpp>
#include <ui/widget/space.hpp>
#include <ui/widget/text.hpp>

namespace quorvane::screen::normal_mode::modal {
namespace {

using namespace ui::widget;
using Tag = DeviceSettingsMessage::Kind;
using gui_widget::pick_list::PickList;

constexpr ui::Padding field_padding{5, 10, 5, 10};
// Shares its vertical 5 with field_padding. Labels and controls sit in two separate columns, so
// their rows stay level only while the heights on both sides agree.
constexpr ui::Padding label_padding{5, 0, 5, 0};

// The pick lists are given spans over these arrays, not copies, so the arrays need static storage.
// Their order is the order of the choices on screen.
constexpr std::array<VolumeMode, 2> volume_modes{VolumeMode::Dynamic, VolumeMode::Fixed};
constexpr std::array<OverviewMode, 2> overview_modes{OverviewMode::Combined,
                                                     OverviewMode::VolumeOnly};
// Codes 0 to 10, one for each entry in target_fs_voltage_label. A code added here without a label
// would show the last label again.
constexpr std::array<TargetFsVoltage, 11> voltages{
    TargetFsVoltage{0}, TargetFsVoltage{1}, TargetFsVoltage{2}, TargetFsVoltage{3},
    TargetFsVoltage{4}, TargetFsVoltage{5}, TargetFsVoltage{6}, TargetFsVoltage{7},
    TargetFsVoltage{8}, TargetFsVoltage{9}, TargetFsVoltage{10}};

// Being noreturn, it lets the conversions below end in their normal return without inventing a
// value for a bad position.
[[noreturn]] void unreachable() {
    stop_on_broken_invariant("internal error: entered unreachable code: All variants handled");
}

// The default value of 0 is for messages whose tag says everything, such as a slider release,
// Apply or Close.
DeviceSettingsMessage message(Tag tag, std::uint8_t value = 0) {
    return {tag, value};
}

ui::Font semibold() {
    return ui::Font::with_name("Open Sans").with_weight(ui::font::Weight::Semibold);
}

ui::text::Span span(std::string text, std::optional<ui::Font> font = std::nullopt) {
    ui::text::Span s;
    s.text = std::move(text);
    s.font = std::move(font);
    return s;
}

ui::Element rich(std::vector<ui::text::Span> spans) {
    return rich_text(std::move(spans)).font(ui::Font::with_name("Open Sans"));
}

// Only draws the mark and sets the pointer cursor. It has no press handler of its own; the Tooltip
// wrapped around it in labelled_help_row reacts to hovering and pressing.
ui::Element help_badge() {
    return mouse_area(container(text("?")
                                    .size(12)
                                    .line_height(ui::LineHeight::relative(1.0F))
                                    .style([](const ui::Theme& theme) {
                                        return TextStyle{theme.palette().text.scale_alpha(0.8F)};
                                    }))
                          .padding(ui::Padding{0, 3, 3, 3}))
        .interaction(ui::mouse::Interaction::Pointer);
}

ui::Element label_box(ui::Element content) {
    return container(std::move(content)).padding(label_padding);
}

// A slider with its value label in a 42-wide box beside it.
ui::Element slider_control(std::uint8_t last, std::uint8_t position, std::string_view label,
                           std::function<DeviceSettingsMessage(std::uint8_t)> on_change,
                           DeviceSettingsMessage on_release) {
    // The slider covers 0 to last in whole positions, and on_change turns a position into a
    // message. The release message is fixed in advance and carries no position, so the receiver
    // must already know the latest value from the change messages. Position and label come from
    // the caller, so both follow the setting only when the view is rebuilt.
    return container(
               row(elements(slider(std::uint8_t{0}, last, position,
                                   [f = std::move(on_change)](std::uint8_t p) { return f(p); })
                                .on_release(on_release)
                                .width(ui::Length::fixed(125))
                                .height(16),
                            container(text(std::string(label)))
                                .width(ui::Length::fixed(42))
                                .align_x(ui::Alignment::Center)
                                .align_y(ui::Alignment::Center)))
                   .spacing(8)
                   .align_items(ui::Alignment::Center))
        .padding(label_padding);
}

ui::Element overview_description() {
    return column(elements(
        rich({span("Combined: ", semibold()), span("Show volume, audio source and profile.")}),
        rich({span("Volume Only: ", semibold()),
              span("Show the volume readout alone in a large font.")})));
}

ui::Element volume_description() {
    // Starts from the semibold font and changes only the style, so the stressed word keeps the
    // family and weight of the mode names.
    ui::Font bold_italic = semibold();
    bold_italic.style = ui::font::Style::Italic;
    return column(elements(rich({span("Dynamic: ", semibold()),
                                 span("Operate as a preamplifier with volume control.")}),
                           rich({span("Fixed: ", semibold()),
                                 span("Bypass internal volume control and output at full scale "
                                      "(-0.0dB). You "),
                                 span("must", bold_italic),
                                 span(" ensure that downstream amplification is reduced when "
                                      "switching to this setting so as not to overload and damage "
                                      "your speakers.")})))
        .spacing(6);
}

}  // namespace

// Three raw steps share one position, rounding down: raw 6, 7 and 8 all give 2. Raw 0 to 15 covers
// the slider's positions 0 to 5.
std::uint8_t brightness_position(std::uint8_t raw) {
    return static_cast<std::uint8_t>(raw / 3);
}

// The inverse of brightness_position for the values it produces: position 2 gives raw 6, which
// maps back to 2. A position above 5 stops the program, as the slider cannot produce one.
std::uint8_t brightness_raw(std::uint8_t position) {
    if (position > 5) {
        unreachable();
    }
    return static_cast<std::uint8_t>(position * 3);
}

// The message holds the raw code, not the position, so position 4 is sent as 12.
DeviceSettingsMessage select_display_brightness(std::uint8_t position) {
    return message(Tag::DisplayBrightnessChanged, brightness_raw(position));
}

// Raw 0 means no timeout and belongs at the long end of the slider, after the timed choices. So
// raw 1, 2 and 3 give positions 0, 1 and 2, and raw 0 gives 3. Codes above 3 are treated as 3 and
// land on position 2.
std::uint8_t timeout_position(std::uint8_t raw) {
    return raw == 0 ? 3 : static_cast<std::uint8_t>(std::min<int>(raw, 3) - 1);
}

// The table undoes timeout_position: position 0 gives code 1, and position 3 gives code 0,
// "Never". Reordering it means changing timeout_position as well.
std::uint8_t timeout_raw(std::uint8_t position) {
    static constexpr std::array<std::uint8_t, 4> codes{1, 2, 3, 0};
    if (position >= codes.size()) {
        unreachable();
    }
    return codes.at(position);
}

// Takes the raw code, not the slider position. Raw 7 gives index 2 and reads "3", since the first
// label is "Min". Larger codes are clamped, so raw 200 still reads "Max" and the checked access
// cannot throw.
std::string_view display_brightness_label(std::uint8_t raw) {
    static constexpr std::array<std::string_view, 6> labels{"Min", "2", "3", "4", "5", "Max"};
    return labels.at(std::min<std::size_t>(raw / 3U, labels.size() - 1));
}

// Indexed by raw code, so "Never" comes first here although the slider has it last. Codes past the
// end read "120s", which agrees with the position timeout_position gives them.
std::string_view display_timeout_label(std::uint8_t raw) {
    static constexpr std::array<std::string_view, 4> labels{"Never", "30s", "60s", "120s"};
    return labels.at(std::min<std::size_t>(raw, labels.size() - 1));
}

// Each code adds 0.05 V to the first figure and 0.1 V to the second: code 4 reads "2.20/4.4V". A
// code above 10 shows the last label.
std::string_view target_fs_voltage_label(TargetFsVoltage voltage) {
    static constexpr std::array<std::string_view, 11> labels{
        "2.00/4.0V", "2.05/4.1V", "2.10/4.2V", "2.15/4.3V", "2.20/4.4V", "2.25/4.5V",
        "2.30/4.6V", "2.35/4.7V", "2.40/4.8V", "2.45/4.9V", "2.50/5.0V"};
    return labels.at(std::min<std::size_t>(voltage.code, labels.size() - 1));
}

std::string_view volume_mode_label(VolumeMode mode) {
    return mode == VolumeMode::Fixed ? "Fixed" : "Dynamic";
}

// The view casts a raw byte to this enum, so a value outside the two modes can arrive. It reads
// "Combined", as anything but VolumeOnly does.
std::string_view overview_mode_label(OverviewMode mode) {
    return mode == OverviewMode::VolumeOnly ? "Volume Only" : "Combined";
}

// Puts a label next to a help badge whose tip opens after half a second of hovering or is toggled
// by a press. The width limit makes long descriptions wrap.
ui::Element labelled_help_row(std::string_view label, ui::Element description) {
    ui::Element tip = container(std::move(description))
                          .max_width(280)
                          .padding(ui::Padding{5, 10, 5, 10})
                          .style(styles::tooltip_style);
    return row(elements(
        text(std::string(label)),
        gui_widget::Tooltip(help_badge(), std::move(tip), gui_widget::TooltipPosition::Right)
            .delay(std::chrono::milliseconds(500))
            .gap(4)
            .padding(5)
            .snap_within_viewport(true)
            .toggle_on_press(true)));
}

// Fills two parallel columns, so every label pushed needs exactly one control pushed in the same
// order; a missing one would shift the rows below it. The pending volume mode is a separate
// argument because it may differ from the mode in the displayed settings.
ui::Element device_settings_view(VolumeMode pending, const DisplayedSettings& s) {
    std::vector<ui::Element> labels;
    std::vector<ui::Element> controls;
    labels.push_back(label_box(text("Display Brightness:")));
    controls.push_back(slider_control(5, brightness_position(s.display_brightness),
                                      display_brightness_label(s.display_brightness),
                                      select_display_brightness,
                                      message(Tag::DisplayBrightnessReleased)));
    labels.push_back(label_box(text("Display Timeout:")));
    controls.push_back(slider_control(
        3, timeout_position(s.display_timeout), display_timeout_label(s.display_timeout),
        [](std::uint8_t p) { return message(Tag::DisplayTimeoutChanged, timeout_raw(p)); },
        message(Tag::DisplayTimeoutReleased)));
    // The label and the control are pushed under the same condition, which keeps both columns
    // equally long when this row is hidden.
    if (s.show_overview_mode) {
        labels.push_back(
            label_box(labelled_help_row("Overview Screen Layout:", overview_description())));
        controls.push_back(
            PickList<OverviewMode>(
                std::span<const OverviewMode>(overview_modes),
                static_cast<OverviewMode>(s.overview_mode),
                [](const OverviewMode& m) { return std::string(overview_mode_label(m)); },
                [](OverviewMode m) {
                    return message(Tag::OverviewModeSelected, static_cast<std::uint8_t>(m));
                })
                .padding(field_padding));
    }
    labels.push_back(label_box(labelled_help_row(
        "Full Scale Voltage Output:",
        text("Set the RCA/XLR root mean square (RMS) voltage output when playing a full scale "
             "sine wave at -0.0dB.\n\nHigher values result in better performance, but lower "
             "values may be needed if your downstream (pre-)amplifier requires a lower maximum "
             "input voltage."))));
    controls.push_back(
        PickList<TargetFsVoltage>(
            std::span<const TargetFsVoltage>(voltages), TargetFsVoltage{s.target_fs_voltage},
            [](const TargetFsVoltage& v) { return std::string(target_fs_voltage_label(v)); },
            [](TargetFsVoltage v) { return message(Tag::TargetFsVoltageSelected, v.code); })
            .width(ui::Length::fixed(110))
            .padding(field_padding));
    labels.push_back(label_box(labelled_help_row("Volume Mode:", volume_description())));
    std::vector<ui::Element> volume;
    // Shows the pending mode, not the one in the settings. Picking an entry only reports the
    // choice, which matters because Fixed puts out full scale.
    volume.emplace_back(PickList<VolumeMode>(
                            std::span<const VolumeMode>(volume_modes), pending,
                            [](const VolumeMode& m) { return std::string(volume_mode_label(m)); },
                            [](VolumeMode m) {
                                return message(Tag::VolumeModeSelected,
                                               static_cast<std::uint8_t>(m));
                            })
                            .width(ui::Length::fixed(110))
                            .padding(field_padding));
    // Apply is offered only while the pending mode differs from the current one. With Dynamic in
    // effect, picking Fixed brings the button up and picking Dynamic again removes it.
    if (static_cast<std::uint8_t>(pending) != s.volume_mode) {
        volume.emplace_back(button(text("Apply"))
                                .padding(field_padding)
                                .style(quorvane::modal::confirm_button_style)
                                .on_press(message(Tag::ApplyVolumeMode)));
    }
    controls.emplace_back(row(std::move(volume)).spacing(12).align_items(ui::Alignment::Center));

    // The controls column takes the width the labels leave free and aligns its content to the end,
    // so controls of different widths share a right edge.
    Flex content = quorvane::modal::modal_card(
                       column().spacing(24),
                       {"Device Settings", factory_of(message(Tag::Close)), std::nullopt})
                       .push(row(elements(column(std::move(labels)).spacing(18),
                                          column(std::move(controls))
                                              .spacing(18)
                                              .width(ui::Length::fill())
                                              .align_items(ui::Alignment::End)))
                                 .width(ui::Length::fill()));
    return quorvane::modal::modal_frame(std::move(content), 450);
}

}  // namespace quorvane::screen::normal_mode::modal
