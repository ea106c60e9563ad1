/*
 * Builds the widget tree for the recovery screen: a menu bar, a column of information and action
 * cards, and at most one dialog layered on top. recovery_mode_view is the way in; it draws the
 * base screen from RecoveryMode and, when state.modal is set, has device_tools_view pick the
 * builder for that dialog. Views are rebuilt from the state passed in and the current clock, and
 * nothing here changes that state. User input leaves as RecoveryMessage values, and dialog
 * controls send theirs through modal_action as a dialog kind plus a small number. The timing and
 * comparison helpers below the first dialogs turn progress and settings data into the numbers and
 * text that the views show.
 */
#include <algorithm>
#include <array>
#include <cmath>

#include <fmt/format.h>

#include <gui_widget/clock.hpp>
#include <gui_widget/menu.hpp>
#include <gui_widget/message.hpp>
#include <gui_widget/pick_list/pick_list.hpp>
#include <quorvane/base/shared_menus.hpp>
#include <quorvane/base/styles.hpp>
#include <quorvane/build_settings.hpp>
#include <quorvane/modal/modal_card.hpp>
#include <quorvane/overloaded.hpp>
#include <quorvane/screen/normal_mode/modal/firmware_progress.hpp>
#include <quorvane/screen/normal_mode/modal/progress_banners.hpp>
#include <quorvane/screen/recovery_mode/info.hpp>
#include <quorvane/screen/recovery_mode/view.hpp>
#include <ui/widget/button.hpp>
#include <ui/widget/container.hpp>
#include <ui/widget/flex.hpp>
#include <ui/widget/mouse_area.hpp>
#include <ui/widget/nothing.hpp>
#include <ui/widget/opaque.hpp>
#include <ui/widget/progress_bar.hpp>
#include <ui/widget/rich_text.hpp>
#include <ui/widget/scrollable.hpp>
#include <ui/widget/space.hpp>
#include <ui/widget/stack.hpp>
#include <ui/widget/text.hpp>
#include <ui/widget/toggle.hpp>

namespace {

// A slot in the export dialog's pick list, shown "Profile 3".
struct SlotChoice {
    std::uint8_t slot = 1;
    friend constexpr bool operator==(SlotChoice, SlotChoice) = default;
};

}  // namespace

// Inherits parse() from the string_view formatter, so a format spec is accepted, but format()
// writes straight to the output and applies no width or alignment from it.
template <>
struct fmt::formatter<SlotChoice> : fmt::formatter<std::string_view> {
    auto format(SlotChoice choice, fmt::format_context& ctx) const {
        return fmt::format_to(ctx.out(), "Profile {}", unsigned{choice.slot});
    }
};

namespace quorvane::screen::recovery_mode {
namespace {

using namespace ui::widget;

// Adds a child to a column or row being built.
void append(Flex& flex, ui::Element child) {
    // push is called on an rvalue, and its result is dropped. Callers go on using the same `flex`
    // afterwards, so they depend on the child being added in place.
    static_cast<void>(std::move(flex).push(std::move(child)));
}
namespace dp = dsp_protocol;
using Kind = ResetRequired::Kind;

constexpr ui::Padding button_padding{5, 10, 5, 10};

ui::Font semibold() {
    return ui::Font::with_name("Open Sans").with_weight(ui::font::Weight::Semibold);
}

ui::Font italic() {
    ui::Font font = ui::Font::with_name("Open Sans");
    font.style = ui::font::Style::Italic;
    return font;
}

// Tags an action number with the dialog type it belongs to, because the numbers mean something
// only within one dialog. They are not uniform: 0 starts the work in the reflash and factory reset
// dialogs but cancels in the restart dialog, where 1 goes ahead. Check the dialog's own builder
// before reusing or renumbering an action, and keep the receiver of RecoveryMessage::Modal in
// step.
template <class Dialog>
RecoveryMessage modal_action(std::uint8_t action) {
    return RecoveryMessage{RecoveryMessage::Modal{DialogKind::of<Dialog>(), action}};
}

// Passed to the cards as a function instead of a finished style, so the border colour comes from
// whichever theme is handed in when it is called.
ContainerStyle card_border_style(const ui::Theme& theme) {
    ContainerStyle s;
    s.border = ui::Border{theme.palette().text, 1.0F, ui::Radius::all(5.0F)};
    return s;
}

ContainerStyle modal_backdrop_style(const ui::Theme&) {
    ContainerStyle s;
    // Black at 0.4 opacity darkens the screen behind a dialog while leaving it visible.
    s.background = ui::Background{ui::Color{0.0F, 0.0F, 0.0F, 0.4F}};
    return s;
}

TextStyle danger_text(const ui::Theme& theme) {
    return TextStyle{theme.palette().danger};
}

// A label button of the dialogs: the label `label_width` wide (none: its own), centred.
Button dialog_button(std::string label, std::optional<float> label_width, ButtonStyleFn style,
                     std::optional<RecoveryMessage> message) {
    // The fixed width applies to the label alone, so the button comes out wider by its horizontal
    // padding. Equal label widths, such as 67 for both Cancel and Restart, therefore give equal
    // buttons.
    Text caption = label_width
                       ? text(std::move(label)).width(ui::Length::fixed(*label_width)).center()
                       : text(std::move(label));
    Button b = button(std::move(caption)).padding(button_padding).style(std::move(style));
    // Without a message no press handler is attached, so the button is shown but sends nothing.
    // The export dialog uses this when a slot has nothing to export.
    return message ? std::move(b).on_press(std::move(*message)) : std::move(b);
}

// A screen button whose label fills its fixed width.
Button screen_button(std::string label, std::optional<float> width, RecoveryMessage message) {
    if (!width) {
        return button(text(std::move(label)))
            .padding(button_padding)
            .style(button_style::primary)
            .on_press(std::move(message));
    }
    // Here the width is set on the button and the label fills what is left, the reverse of
    // dialog_button. A width of 130 is thus the whole button, padding included, so the same number
    // gives different sizes in the two helpers.
    return button(text(std::move(label)).width(ui::Length::fill()).center())
        .width(ui::Length::fixed(*width))
        .padding(button_padding)
        .style(button_style::primary)
        .on_press(std::move(message));
}

ui::Element centred(ui::Element content) {
    return container(std::move(content)).width(ui::Length::fill()).align_x(ui::Alignment::Center);
}

ui::Element section_card(std::string heading, ui::Element content) {
    return container(
               column(elements(
                   text(std::move(heading)).size(18).font(semibold()).width(ui::Length::fill()),
                   Space(ui::Length::shrink(), ui::Length::fixed(20)), std::move(content))))
        .padding(12)
        .width(ui::Length::fill())
        .style(card_border_style);
}

ui::Element action_row(std::string label, std::string description, RecoveryMessage message) {
    // The description takes the remaining width and the button is always 130 wide, so buttons in
    // successive rows line up at the right edge.
    return row(elements(text(std::move(description)).width(ui::Length::fill()),
                        screen_button(std::move(label), 130.0F, std::move(message))))
        .spacing(16)
        .align_items(ui::Alignment::Center);
}

// Two columns of labels and values.
ui::Element info_grid(const std::vector<InfoRow>& rows) {
    std::vector<ui::Element> labels;
    std::vector<ui::Element> values;
    // Each row adds one entry to both columns, and both use a spacing of 4. That is all that keeps
    // a label level with its value, so a value taking up more than one line would shift the ones
    // below it out of step.
    for (const InfoRow& r : rows) {
        labels.emplace_back(text(std::string(r.label)));
        values.emplace_back(r.danger ? text(r.value).style(danger_text) : text(r.value));
    }
    return row(elements(column(std::move(labels)).spacing(4), column(std::move(values)).spacing(4)))
        .spacing(16);
}

}  // namespace

// Defined outside the unnamed namespace, unlike menu_bar, so other code can obtain the same menu
// without building the widget.
std::vector<gui_widget::MenuRoot> recovery_menu(const RecoveryViewSettings& settings) {
    // The shared menus speak in MenuAction. This wraps each one as a RecoveryMessage::Menu, so
    // menu choices arrive through the same message type as the screen's buttons.
    const auto to_message = [](MenuAction action) {
        return RecoveryMessage{RecoveryMessage::Menu{action}};
    };
    const SharedMenuState shared{settings.zoom_factor, settings.show_notes, false};
    return {{"File", menu_entries(shared_file_tail(), to_message)},
            {"View", menu_entries(shared_view_menu(shared), to_message)},
            {"Help", menu_entries(shared_help_menu(), to_message)}};
}

namespace {

ui::Element menu_bar(const RecoveryViewSettings& settings) {
    return gui_widget::Menu(recovery_menu(settings));
}

ui::Element warning_card(const RecoveryMode& state) {
    // Mode 2 selects the text about a DSP that failed to start, and any other value gets the
    // Recovery Mode text. screen() makes the same test for its title, so the two must change
    // together. Both texts end in "contact us at " because the address follows as a separate span.
    const std::string body =
        state.operating_mode == 2
            ? "Your DSP failed to start.\n\nYour device tried to start its DSP, got no response "
              "after several attempts, and fell back to this mode by itself. Nothing you did put "
              "it here.\n\nThe usual cause is firmware that did not install cleanly, so "
              "reflashing the firmware below is the thing to try first. The other functions here "
              "can result in data loss if used when they are not needed.\n\nPlease contact us at "
            : "Your DSP is in Recovery Mode.\n\nIncorrect use of these functions can result in "
              "data loss. They are primarily intended to be used to in case of emergencies only, "
              "for example if power is lost during a firmware update, leaving the firmware in a "
              "corrupted state.\n\nPlease contact us at ";
    std::vector<ui::text::Span> spans(4);
    spans[0].text = "Warning: ";
    spans[0].font = semibold();
    spans[1].text = body;
    spans[2].text = std::string(build_settings::support_address);
    spans[2].underline = true;
    spans[3].text = " for further assistance, if required.";
    // The link is attached by span index, and index 2 is the support address filled in above.
    // Adding or reordering spans means updating this number, or the wrong piece of text becomes
    // the link.
    return container(rich_text(std::move(spans))
                         .width(ui::Length::fill())
                         .link(2, std::string(build_settings::support_address))
                         .on_link([](const std::string&) {
                             // The clicked link's string is ignored and a plain ContactSupport
                             // message is sent, so the receiver decides how support is reached.
                             return ui::Message::make(
                                 RecoveryMessage{RecoveryMessage::ContactSupport{}});
                         }))
        .padding(12)
        .width(ui::Length::fill())
        .style(card_border_style);
}

ui::Element firmware_card(const RecoveryMode& state) {
    // The filling Space absorbs the spare width and pushes the Reflash button to the right edge.
    // With no width given, the button is sized by its label.
    return section_card(
        "Firmware",
        row(elements(text("Version:"), Space(ui::Length::fixed(16), ui::Length::shrink()),
                     text(firmware_version_text(state.firmware_version)),
                     Space(ui::Length::fill(), ui::Length::shrink()),
                     screen_button("Reflash...", std::nullopt,
                                   RecoveryMessage{RecoveryMessage::OpenReflash{}})))
            .align_items(ui::Alignment::Center));
}

ui::Element settings_section(const RecoveryMode& state) {
    const SettingsCard card = settings_card(state);
    Flex content = column().spacing(16);
    // The note and the rows are independent: a card may have either, both or neither. With
    // neither, the section is still drawn with only its heading.
    if (card.note) {
        append(content, text(std::string(*card.note)));
    }
    if (!card.rows.empty()) {
        // The trailing Space takes up the leftover width, which keeps the grid at the left of the
        // card.
        append(content, row(elements(info_grid(card.rows),
                                     Space(ui::Length::fill(), ui::Length::shrink()))));
    }
    return section_card("Settings", std::move(content));
}

ui::Element profiles_section(const RecoveryMode& state) {
    std::vector<ui::Element> slots;
    for (const InfoRow& r : profile_rows(state)) {
        slots.emplace_back(
            row(elements(text(std::string(r.label)), text(r.value).width(ui::Length::fill())))
                .spacing(16));
    }
    // End alignment puts the button level with the bottom of the slot list instead of its first
    // row. One button serves all the slots, since the slot is chosen inside the dialog.
    return section_card("Profiles",
                        row(elements(column(std::move(slots)).spacing(4).width(ui::Length::fill()),
                                     screen_button("Export...", 78.0F,
                                                   RecoveryMessage{RecoveryMessage::OpenExport{}})))
                            .spacing(16)
                            .align_items(ui::Alignment::End));
}

ui::Element reset_section(const RecoveryMode& state) {
    Flex content =
        column(elements(action_row("Factory Reset...",
                                   "Revert settings and profiles to their factory "
                                   "defaults",
                                   RecoveryMessage{RecoveryMessage::OpenFactoryReset{}})))
            .spacing(12);
    // Factory reset is offered whatever the capabilities are, but the restart row appears only
    // when the device reports that it can restart.
    if (state.capabilities.restart) {
        append(content, action_row("Restart Device...", "Restart your device in Normal Mode",
                                   RecoveryMessage{RecoveryMessage::OpenRestart{}}));
    }
    return section_card("Reset", std::move(content));
}

ui::Element screen(const RecoveryMode& state, const RecoveryViewSettings& settings) {
    // Cards appear in the order they are pushed. The boot card is the only conditional one, and
    // its optional must be tested before it is dereferenced.
    std::vector<ui::Element> cards;
    cards.push_back(warning_card(state));
    cards.push_back(section_card("Hardware", column(elements(info_grid(hardware_rows(state))))));
    cards.push_back(firmware_card(state));
    if (state.boot_metadata) {
        cards.push_back(section_card("ADSP Boot", info_grid(adsp_boot_rows(*state.boot_metadata))));
    }
    cards.push_back(settings_section(state));
    cards.push_back(profiles_section(state));
    cards.push_back(reset_section(state));
    const std::string title = state.operating_mode == 2 ? "DSP Startup Failed" : "Recovery Mode";
    // The title sits outside the scrollable, so it stays put while the cards move. The column is
    // fixed at 500 wide and the outer container centres it, so extra window width becomes margin
    // on both sides.
    ui::Element body =
        container(
            column(elements(text(title).size(24).font(semibold()),
                            scrollable(column(std::move(cards))
                                           .spacing(24)
                                           .padding(ui::Padding{0, 24, 0, 24})
                                           .width(ui::Length::fill()))
                                .vertical_bar(scrolling::Scrollbar{
                                    10.0F, 0.0F, 10.0F, scrolling::Anchor::Start, std::nullopt})
                                .style(styles::scrollbar_style)
                                .width(ui::Length::fill())
                                .height(ui::Length::fill())))
                .width(ui::Length::fixed(500))
                .height(ui::Length::fill())
                .spacing(24)
                .padding(ui::Padding{0, 0, 16, 0})
                .align_items(ui::Alignment::Center))
            .width(ui::Length::fill())
            .height(ui::Length::fill())
            .align_x(ui::Alignment::Center);
    return column(elements(menu_bar(settings), std::move(body)))
        .width(ui::Length::fill())
        .height(ui::Length::fill());
}

ui::Element export_dialog(const RecoveryModal::ExportProfiles& dialog) {
    const std::uint8_t selected = dialog.selected;
    // Slots count from 1 and exports from 0, so slot 3 reads exports.at(2). The range test has to
    // come first: for slot 0, subtracting 1U would wrap round to a huge index. An out-of-range
    // slot is treated as Nothing, which leaves the export button without a message.
    const SlotExport kind =
        selected >= 1 && selected <= 4 ? dialog.exports.at(selected - 1U) : SlotExport::Nothing;
    // The picker receives a span, which does not own its elements. Static storage keeps the
    // choices alive after this function returns the finished widget tree.
    static const std::array<SlotChoice, 4> choices{SlotChoice{1}, SlotChoice{2}, SlotChoice{3},
                                                   SlotChoice{4}};
    std::optional<SlotChoice> chosen;
    if (selected >= 1 && selected <= 4) {
        chosen = SlotChoice{selected};
    }
    // The chosen slot number is itself the action, so 1 to 4 mean "select this profile". Export is
    // 5 and the card's own message is 6, so a fifth slot would collide with Export unless those
    // two were moved.
    auto picker =
        gui_widget::pick_list::PickList<SlotChoice>(
            std::span<const SlotChoice>(choices), chosen,
            [](const SlotChoice& c) { return fmt::format("{}", c); },
            [](SlotChoice c) { return modal_action<RecoveryModal::ExportProfiles>(c.slot); })
            .padding(button_padding);
    Flex content = quorvane::modal::modal_card(
        column().spacing(16),
        {"Export Profiles", factory_of(modal_action<RecoveryModal::ExportProfiles>(6)),
         std::nullopt});
    append(content,
           row(elements(
                   row(elements(text("Select Profile:"), std::move(picker)))
                       .spacing(8)
                       .align_items(ui::Alignment::Center),
                   Space(ui::Length::fill(), ui::Length::shrink()),
                   dialog_button(kind == SlotExport::RawImage ? "Export raw image..." : "Export...",
                                 std::nullopt, button_style::primary,
                                 kind == SlotExport::Nothing
                                     ? std::nullopt
                                     : std::optional<RecoveryMessage>(
                                           modal_action<RecoveryModal::ExportProfiles>(5)))))
               .align_items(ui::Alignment::End)
               .width(ui::Length::fill()));
    // A raw image can still be exported, so this is only a small explanatory note. Nothing gets
    // danger-coloured text because the button above is inactive and the user needs the reason.
    // Other kinds need no explanation.
    if (kind == SlotExport::RawImage) {
        append(content,
               text("This slot cannot be exported as a profile. The raw image can be sent to "
                    "support, but cannot be imported.")
                   .size(12));
    } else if (kind == SlotExport::Nothing) {
        append(content,
               text(fmt::format("{} is empty or damaged, and your device has no backup of it, so "
                                "there is nothing to export.",
                                profile_text(selected)))
                   .style(danger_text));
    }
    return quorvane::modal::modal_frame(std::move(content), 450);
}

// Needs no state, as its text and both actions are fixed. The card is given an empty
// MessageFactory, so the choice is made with the two buttons: 0 for Cancel and 1 for Restart.
ui::Element restart_dialog() {
    Flex content =
        quorvane::modal::modal_card(column().spacing(24).align_items(ui::Alignment::Center),
                                    {"Restart Device", MessageFactory{}, std::nullopt})
            .push(text("Your device will restart itself now.\n\nIt will disconnect and then "
                       "reconnect a few seconds later. A device in Recovery Mode comes back "
                       "in Normal Mode, unless the encoder button is held down again as it "
                       "starts."))
            .push(row(elements(dialog_button("Cancel", 67.0F, button_style::primary,
                                             modal_action<RecoveryModal::RestartDevice>(0)),
                               dialog_button("Restart", 67.0F, button_style::danger,
                                             modal_action<RecoveryModal::RestartDevice>(1))))
                      .spacing(64));
    return quorvane::modal::modal_frame(std::move(content), 400);
}

ui::Element reflash_dialog(const RecoveryMode& state, const CarriedImages& images) {
    // An operation may be running without being a reflash, so both the optional and the held type
    // are checked. The std::get below depends on this test, as it throws when another type is
    // held.
    const bool reflashing = state.operation && std::holds_alternative<RecoveryOperation::Reflash>(
                                                   state.operation->value);
    const bool has_image = reflash_firmware(state, images).has_value();
    const dp::FwVersion version = reflash_version(state);
    const std::string version_text = fmt::format("{}.{}", version.major, version.minor);
    // While flashing, the card gets no message to send. Otherwise it gets action 1, which is kept
    // distinct from the 0 sent by the Flash button.
    Flex content = quorvane::modal::modal_card(
        column().spacing(16),
        {"Reflash Firmware",
         reflashing ? MessageFactory{}
                    : factory_of(modal_action<RecoveryModal::ReflashFirmware>(1)),
         std::nullopt});
    append(content,
           text(has_image
                    ? fmt::format(
                          "This facility allows you to reflash your device's firmware with the "
                          "latest available version, which is {} in this version of Quorvane.\n\n"
                          "You should not reflash your firmware unless you think it is corrupted; "
                          "this could happen if you lose power during a normal firmware upgrade, "
                          "for example.\n\nYour device settings and stored profiles will not be "
                          "modified in this process. They can be restored separately, if "
                          "required.",
                          version_text)
                    : std::string(
                          "This version of Quorvane carries no firmware image for this model, so "
                          "it cannot reflash your device.\n\nPlease update Quorvane, or contact "
                          "support.")));
    append(content, Space(ui::Length::shrink(), ui::Length::fixed(5)));
    // There are three outcomes: a progress bar during a reflash, a Flash button when the device is
    // idle and an image exists, and otherwise the text alone. The last covers both a missing image
    // and a different operation in progress, so a second operation cannot be started from here.
    if (reflashing) {
        const auto& progress =
            std::get<RecoveryOperation::Reflash>(state.operation->value).progress;
        append(
            content,
            column(elements(text("Flash in progress. Do not turn off your device..."),
                            progress_bar(0.0F, 1.0F, reflash_fraction(progress, gui_widget::now()))
                                .width(ui::Length::fill())
                                .height(ui::Length::fixed(30))))
                .spacing(8)
                .width(ui::Length::fill())
                .align_items(ui::Alignment::Center));
    } else if (!state.operation && has_image) {
        append(content, centred(dialog_button(fmt::format("Flash {}", version_text), std::nullopt,
                                              button_style::primary,
                                              modal_action<RecoveryModal::ReflashFirmware>(0))));
    }
    return quorvane::modal::modal_frame(std::move(content), 450);
}

}  // namespace

// The estimate depends on time and may overshoot if the work runs late. Clamping keeps it within
// the bar's range, so 1.08 is shown as a full bar.
float reflash_fraction(const TimedProgress& progress, ui::Instant now) {
    return std::clamp(progress_fraction(progress, now), 0.0F, 1.0F);
}

// Steps count from 0 internally and from 1 on screen. Step 0 restores the settings and steps 1 to
// 4 each clear the profile of the same number, so step 2 reads "Step 3 of 5" and names profile 2.
// The total of 5 is fixed here and must match the number of writes.
std::string factory_reset_step_text(std::size_t step) {
    const std::string name =
        step == 0 ? std::string("Restoring the device settings")
                  : fmt::format("Clearing {}", profile_text(static_cast<std::uint8_t>(step)));
    return fmt::format("Step {} of {}: {}", step + 1, 5, name);
}

// Subtracts the planned time of finished steps, plus the time measured in the current one, from
// the planned total. With five steps of 2 s, step 1 and 0.5 s measured, that is 10 - (2 + 0.5) =
// 7.5 s.
Duration factory_reset_remaining(const PhasedProgress& phases, ui::Instant now) {
    Duration total{0};
    for (const Duration d : phases.step_durations) {
        total += d;
    }
    Duration done{0};
    // The second condition keeps a step index past the end from reading outside the list; all the
    // steps then count as finished.
    for (std::size_t i = 0; i < phases.step && i < phases.step_durations.size(); ++i) {
        done += phases.step_durations.at(i);
    }
    done += measured_duration(phases.progress, now);
    // A reset that runs longer than planned would give a negative time, so the result stops at
    // zero.
    return std::max(Duration{0}, total - done);
}

// Lists each setting with its current text, its factory default and whether the reset would change
// it. Each default appears twice, as the raw number compared and as the text shown (12 and "Five",
// for example), and the two must be edited together.
std::vector<SettingChange> setting_changes(const SettingsSnapshot& s) {
    const auto value_text = [](const SettingsSnapshot::Value& v,
                               std::optional<std::string_view> name) {
        // The raw value is shown through invalid_text both when it is marked invalid and when it
        // has no known name, so an unexpected number still appears instead of a blank.
        return !v.invalid && name ? std::string(*name) : invalid_text(v.raw);
    };
    // An invalid value counts as changed even if its raw number equals the default, since the
    // reset will replace it.
    const auto changed = [](const SettingsSnapshot::Value& v, bool differs) {
        return v.invalid || differs;
    };
    // A non-zero flag overrides the stored volume: the text is fixed at -0.0dB, and the row counts
    // as changed even when master_volume is already 60.
    const std::string volume =
        s.flag != 0 ? std::string("-0.0dB") : master_volume_text(s.master_volume);
    return {
        {"Display brightness:",
         value_text(s.display_brightness, brightness_name(s.display_brightness.raw)), "Five",
         changed(s.display_brightness, s.display_brightness.raw != 12)},
        {"Display timeout:", value_text(s.display_timeout, timeout_name(s.display_timeout.raw)),
         "120s", changed(s.display_timeout, s.display_timeout.raw != 3)},
        {"Volume mode:",
         s.volume_mode.invalid ? invalid_text(s.volume_mode.raw)
                               : std::string((s.volume_mode.raw & 1U) != 0 ? "Fixed" : "Dynamic"),
         "Dynamic", changed(s.volume_mode, (s.volume_mode.raw & 1U) != 0)},
        {"Target FS Voltage:",
         value_text(s.target_fs_voltage, fs_voltage_name(s.target_fs_voltage.raw)), "2.50/5.0V",
         changed(s.target_fs_voltage, s.target_fs_voltage.raw != 10)},
        {"Master volume:", volume, master_volume_text(60), s.master_volume != 60 || s.flag != 0},
        {"Active profile:",
         s.active_profile.invalid ? invalid_text(s.active_profile.raw)
                                  : profile_text(s.active_profile.raw),
         profile_text(std::uint8_t{1}), changed(s.active_profile, s.active_profile.raw != 1)},
        {"Audio source:", value_text(s.audio_source, audio_source_name(s.audio_source.raw)),
         "USB Audio", changed(s.audio_source, s.audio_source.raw != 0)},
    };
}

// An unchanged setting shows only its current value; a changed one shows the current value, an
// icon and then the default in semibold, so the differences stand out in the list.
ui::Element setting_change_cell(bool changed, std::string current, std::string factory_default) {
    if (!changed) {
        return row(elements(text(std::move(current))));
    }
    return row(elements(text(std::move(current)),
                        text("\uf178").font(ui::Font::with_name(ui::icon_family)),
                        text(std::move(factory_default)).font(semibold())))
        .spacing(8)
        .align_items(ui::Alignment::Center);
}

ui::Element factory_reset_view(const RecoveryModal::FactoryReset& dialog,
                               const RecoveryMode& state) {
    // Points into `state`, which outlives this call. It is null when nothing is running and also
    // when the running operation is of another kind.
    const auto* reset = state.operation
                            ? std::get_if<RecoveryOperation::FactoryReset>(&state.operation->value)
                            : nullptr;
    const bool running = reset != nullptr;
    Flex content = quorvane::modal::modal_card(
        column().spacing(16),
        {"Factory Reset",
         running ? MessageFactory{} : factory_of(modal_action<RecoveryModal::FactoryReset>(1)),
         std::nullopt});
    // A recorded outcome takes precedence over a running reset, and both over the confirmation
    // page. The result text therefore shows as soon as it is set, even if the operation has not
    // yet been cleared from the state.
    if (dialog.outcome) {
        append(
            content,
            column(elements(text(*dialog.outcome),
                            centred(dialog_button("Close", 67.0F, button_style::primary,
                                                  modal_action<RecoveryModal::FactoryReset>(1)))))
                .spacing(16));
    } else if (running) {
        // Read once so that the bar and the remaining time describe the same instant.
        const ui::Instant now = gui_widget::now();
        const float value = std::clamp(phase_progress_estimate(reset->phases, now), 0.0F, 1.0F);
        append(
            content,
            column(elements(
                       text("Factory reset in progress - do not turn off or disconnect your device")
                           .font(italic()),
                       progress_bar(0.0F, 1.0F, value)
                           .width(ui::Length::fill())
                           .height(ui::Length::fixed(10)),
                       row(elements(text(factory_reset_step_text(reset->phases.step)).size(14),
                                    Space(ui::Length::fill(), ui::Length::shrink()),
                                    text(normal_mode::modal::remaining_time_text(
                                             factory_reset_remaining(reset->phases, now)))
                                        .size(14)))
                           .width(ui::Length::fill())))
                .spacing(12)
                .width(ui::Length::fill())
                .align_items(ui::Alignment::Center));
    } else {
        Flex page = column().spacing(16);
        append(page, text(fmt::format(
                         "This puts your device back to how it left the factory: its settings "
                         "return to their defaults, and all four profiles are cleared to the "
                         "factory default.\n\nThe five writes run one after another and cannot be "
                         "interrupted once they start. Allow about {} seconds, and do not turn off "
                         "or disconnect your device while it runs.",
                         10)));
        Flex settings = column().spacing(16);
        if (dialog.snapshot) {
            std::vector<ui::Element> labels;
            std::vector<ui::Element> cells;
            // The list is a temporary that lives until the loop ends and nobody else uses it, so
            // its strings can be moved out through the non-const reference.
            for (SettingChange& change : setting_changes(*dialog.snapshot)) {
                labels.emplace_back(text(std::string(change.label)));
                cells.push_back(setting_change_cell(change.changed, std::move(change.current),
                                                    std::move(change.factory_default)));
            }
            append(settings,
                   row(elements(column(std::move(labels)), column(std::move(cells)))).spacing(16));
        } else {
            // A missing snapshot only removes the comparison. The Reset button below is still
            // offered, because the defaults do not depend on the current settings.
            append(settings,
                   text("Your device's current settings could not be read, so there is nothing to "
                        "compare against here. The reset writes the defaults either way."));
        }
        append(settings,
               text("All four profiles will be cleared to the factory default.").font(semibold()));
        append(page, std::move(settings));
        append(page,
               centred(row(elements(dialog_button("Cancel", 67.0F, button_style::primary,
                                                  modal_action<RecoveryModal::FactoryReset>(1)),
                                    dialog_button("Reset", 67.0F, button_style::danger,
                                                  modal_action<RecoveryModal::FactoryReset>(0))))
                           .spacing(64)));
        append(content, std::move(page));
    }
    return quorvane::modal::modal_frame(std::move(content), 450);
}

// Chooses the builder from the type held in the variant. Each alternative has its own handler and
// there is no catch-all, so a new dialog type will not compile until it is handled here.
ui::Element device_tools_view(const RecoveryModal& modal, const RecoveryMode& state,
                              const CarriedImages& images) {
    return std::visit(
        Overloaded{
            [&](const RecoveryModal::ExportProfiles& d) { return export_dialog(d); },
            [&](const RecoveryModal::FactoryReset& d) { return factory_reset_view(d, state); },
            [&](const RecoveryModal::RestartDevice&) { return restart_dialog(); },
            [&](const RecoveryModal::ReflashFirmware&) { return reflash_dialog(state, images); },
            [&](const RecoveryModal::FirmwareProgress& d) {
                using normal_mode::FirmwareProgressMessage;
                // Reuses the normal-mode progress view, which sends its own message type. The map
                // step turns each message into its number and tags it with this dialog, so
                // renumbering FirmwareProgressMessage also changes the actions sent from here.
                return normal_mode::modal::firmware_progress_view(d.notice.kind, d.notice.flag,
                                                                  true)
                    .map<FirmwareProgressMessage>([](FirmwareProgressMessage m) {
                        return modal_action<RecoveryModal::FirmwareProgress>(
                            static_cast<std::uint8_t>(m));
                    });
            },
        },
        modal.value);
}

ui::Element recovery_mode_view(const RecoveryMode& state, const RecoveryViewSettings& settings,
                               const CarriedImages& images) {
    ui::Element base = screen(state, settings);
    // With no dialog open the base is returned directly, without a stack around it.
    if (!state.modal) {
        return base;
    }
    // The layer fills the window, so the backdrop covers the whole screen and the dialog is
    // centred on it. No handler is attached to the mouse_area here, so a click on the backdrop
    // does not produce a close message from this code.
    ui::Element layer = opaque(mouse_area(container(device_tools_view(*state.modal, state, images))
                                              .width(ui::Length::fill())
                                              .height(ui::Length::fill())
                                              .align_x(ui::Alignment::Center)
                                              .align_y(ui::Alignment::Center)
                                              .style(modal_backdrop_style)));
    // Order matters: the base goes in first and the dialog layer second, so that the dialog lies
    // on top.
    return stack(elements(std::move(base), std::move(layer)))
        .width(ui::Length::fill())
        .height(ui::Length::fill());
}

}  // namespace quorvane::screen::recovery_mode
