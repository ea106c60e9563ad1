/*
 * Builds the views of the device dialogs: unapplied changes, unstable filters, an oversized
 * profile, firmware choice and upgrade, profile copying and notes. Each view reads the dialog
 * state it is given and returns a card of elements, changing nothing itself. What the user does
 * leaves as a DeviceModalMessage, mostly through a factory made by send, and the code that
 * receives it has to update the state. Small helpers work out what the views show, such as the
 * firmware versions on offer, the slots that can be copied and the sentences about DSP load.
 */
#include <cmath>

#include <fmt/format.h>

#include <dsp_protocol/capability.hpp>
#include <gui_widget/pick_list/pick_list.hpp>
#include <quorvane/base/styles.hpp>
#include <quorvane/modal/dialog_card.hpp>
#include <quorvane/screen/editor/profile/option_texts.hpp>
#include <quorvane/screen/normal_mode/modal/device_dialogs.hpp>
#include <ui/widget/flex.hpp>
#include <ui/widget/scrollable.hpp>
#include <ui/widget/space.hpp>
#include <ui/widget/text.hpp>
#include <ui/widget/text_editor.hpp>

namespace quorvane::screen::normal_mode::modal {

// A profile slot as the Copy Profile lists offer it.
struct SlotOption {
    // Counted from 1, unlike the positions in CopyProfile::present, which start at 0.
    std::uint8_t slot = 1;
    friend bool operator==(SlotOption, SlotOption) = default;
};

}  // namespace quorvane::screen::normal_mode::modal

// The specialisation has to stand outside the screen's namespace and ahead of slot_list, whose
// label function formats a SlotOption. That is why the namespace is closed above and opened again
// below.
template <>
struct fmt::formatter<quorvane::screen::normal_mode::modal::SlotOption>
    : fmt::formatter<std::string> {
    // Parsing is inherited from the string formatter, so format specs that work for a string, such
    // as a width, work for a slot too.
    auto format(quorvane::screen::normal_mode::modal::SlotOption option,
                format_context& ctx) const {
        return fmt::formatter<std::string>::format(
            quorvane::screen::editor::profile::profile_label(
                static_cast<dsp_protocol::ProfileId>(option.slot)),
            ctx);
    }
};

namespace quorvane::screen::normal_mode::modal {
namespace {

using namespace ui::widget;
using dsp_protocol::FwVersion;
using quorvane::modal::body_text;
using quorvane::modal::button_pair;
using quorvane::modal::dialog_button;
using quorvane::modal::dialog_card;
using quorvane::modal::DialogButtonStyle;
using quorvane::modal::long_button;
using quorvane::modal::ModalHeader;
using quorvane::modal::short_button;
using M = DeviceModalMessage;

// The lambda holds its own copy of the message, so the factory may outlive the argument. It can
// also be called repeatedly, and each call makes a new ui::Message from that copy.
MessageFactory send(const M& message) {
    return [message] { return ui::Message::make(message); };
}

std::string version_text(FwVersion version) {
    return fmt::format("v{}.{}", version.major, version.minor);
}

// Strictly newer, so equal versions give false. The minor number counts only when the majors
// match: 2.0 is newer than 1.9, and 1.3 is newer than 1.2.
bool newer(FwVersion a, FwVersion b) {
    return a.major > b.major || (a.major == b.major && a.minor > b.minor);
}

// A label button of its label's width.
Button plain_button(std::string label, DialogButtonStyle style, MessageFactory on_press) {
    return dialog_button(std::move(label), std::nullopt, style, std::move(on_press));
}

// Serves both the source and the target list. The kind is captured into the selection message,
// which is how the receiver tells the two apart. A selected value of 0 stands for no selection and
// becomes nullopt, since slots count from 1.
ui::Element slot_list(const std::vector<std::uint8_t>& slots, std::uint8_t selected,
                      CopyProfileMessage::Kind kind) {
    std::vector<SlotOption> options;
    options.reserve(slots.size());
    for (const std::uint8_t slot : slots) {
        options.push_back({slot});
    }
    return gui_widget::pick_list::PickList<SlotOption>(
               std::move(options),
               selected == 0 ? std::nullopt : std::optional<SlotOption>(SlotOption{selected}),
               [](const SlotOption& o) { return fmt::format("{}", o); },
               [kind](SlotOption o) {
                   return M{M::CopyProfile{CopyProfileMessage{kind, o.slot}}};
               })
        .padding(ui::Padding::symmetric(5, 10))
        // One width for both lists, so a selection the list does not offer (the default target
        // with only the source loaded) still fits.
        .width(ui::Length::fixed(120));
}

}  // namespace

// Both buttons send the same message type and differ only in its flag: false cancels, true applies
// and saves. The header is given no close factory, so the answer comes from these buttons.
ui::Element unapplied_changes_view() {
    return dialog_card(
        quorvane::modal::card, 24, ui::Alignment::Center,
        ModalHeader{"Unapplied Changes", nullptr, std::nullopt},
        elements(
            body_text("One or more filters has coefficients you have typed but not applied. "
                      "Saving now would leave them out."),
            body_text("Applying commits them into the profile first. A value that isn't "
                      "valid, and a new filter you haven't added yet, are left as they are."),
            button_pair(dialog_button("Cancel", long_button, DialogButtonStyle::Primary,
                                      send(M{M::UnappliedChanges{false}})),
                        dialog_button("Apply and Save", long_button, DialogButtonStyle::Confirm,
                                      send(M{M::UnappliedChanges{true}})))));
}

// Names the affected sections with their pole radius and asks whether to save regardless. The flag
// in the message is true only for "Save anyway". The singular sentence is used for exactly one
// section, and other counts go through the plural one.
ui::Element unstable_filters_view(const DeviceModal::UnstableFilters& dialog) {
    namespace iir = dsp_protocol::profile::channel::filter::iir;
    // Caps the number of lines built. With 30 sections the dialog shows the first 12, followed by
    // "and 18 more"; with 12 or fewer the closing line is left out.
    constexpr std::size_t listed = 12;
    const std::size_t count = dialog.sections.size();
    const std::string sentence =
        count == 1 ? "One filter in this profile has poles on or outside the unit circle once its "
                     "coefficients are rounded to the 32-bit floats the device stores."
                   : fmt::format(
                         "{} filters in this profile have poles on or outside the unit "
                         "circle once their coefficients are rounded to the 32-bit floats "
                         "the device stores.",
                         count);
    std::vector<ui::Element> lines;
    for (std::size_t i = 0; i < std::min(count, listed); ++i) {
        const iir::UnstableSection& section = dialog.sections[i];
        // Seven decimals keep a radius that is barely over the limit visible: 1.0000001 would read
        // as 1.000 with three.
        lines.emplace_back(text(fmt::format("{}  (|pole| = {:.7f})",
                                            dsp_protocol::to_string(iir::section_position(section)),
                                            section.radius))
                               .size(13));
    }
    if (count > listed) {
        lines.emplace_back(text(fmt::format("and {} more", count - listed))
                               .size(13)
                               .style(styles::muted_text_style));
    }
    auto list = scrollable(column(std::move(lines)).spacing(4).width(ui::Length::fill()))
                    .width(ui::Length::fill())
                    .height(ui::Length::shrink())
                    .vertical_bar(scrolling::Scrollbar{10, 0, 10, scrolling::Anchor::Start, 8})
                    .style(styles::scrollbar_style);
    return dialog_card(
        quorvane::modal::card, 24, ui::Alignment::Center,
        ModalHeader{"Unstable Filters", nullptr, std::nullopt},
        elements(body_text(sentence), std::move(list),
                 body_text("The device will move these poles back inside the circle when it loads "
                           "the profile, so it will not run exactly these filters."),
                 button_pair(dialog_button("Cancel", long_button, DialogButtonStyle::Primary,
                                           send(M{M::UnstableFilters{false}})),
                             dialog_button("Save anyway", long_button, DialogButtonStyle::Danger,
                                           send(M{M::UnstableFilters{true}})))));
}

// States the load as a whole percentage of what the DSP has at the profile's rate. The available
// amount must not be zero, as it is the divisor. A rate of 0 reads as 96 kHz and any other value
// as 192 kHz.
std::string profile_too_large_sentence(const DeviceModal::ProfileTooLarge& dialog) {
    // The cast makes this a floating-point division even if both amounts are integers; otherwise
    // the fraction would be lost before the multiplication.
    const double percent = dialog.needed / static_cast<double>(dialog.available) * 100.0;
    // The explicit round sends ties away from zero. With 450 needed and 400 available the result
    // is 112.5, shown as 113%, where formatting alone would round the tie to the even 112.
    return fmt::format(
        "This profile needs {}% of the processing the DSP has at {}. Running it "
        "would drop audio, so it has not been written.",
        fmt::format("{:.0f}", std::round(percent)), dialog.rate == 0 ? "96 kHz" : "192 kHz");
}

// Picks the advice by exact, case-sensitive region name. Any string other than the two tested
// here, an empty one included, falls through to the advice about the input channels.
std::string_view profile_too_large_advice(std::string_view region) {
    if (region == "fira") {
        return "Reduce the number of FIR taps, on the input or the output channels, then try "
               "again.";
    }
    if (region == "iira") {
        return "Reduce the number of EQ bands or crossover slopes on the output channels, then "
               "try again.";
    }
    return "Reduce the number of FIR taps or EQ bands on the input channels, then try again.";
}

// One dismiss factory is shared by the header and the OK button, so closing the card and
// confirming it send the same message. Nothing is left to decide, as the profile has not been
// written.
ui::Element profile_too_large_view(const DeviceModal::ProfileTooLarge& dialog) {
    const MessageFactory dismiss = send(M{M::ProfileTooLargeDismiss{}});
    return dialog_card(
        quorvane::modal::wide_card, 16, ui::Alignment::Start,
        ModalHeader{"Profile Too Large", dismiss, std::nullopt},
        elements(column(elements(body_text(profile_too_large_sentence(dialog)),
                                 body_text(std::string(profile_too_large_advice(dialog.region)))))
                     .spacing(16)
                     .width(ui::Length::fill()),
                 container(dialog_button("OK", short_button, DialogButtonStyle::Primary, dismiss))
                     .width(ui::Length::fill())
                     .align_x(ui::Alignment::Center)));
}

// Sorts the carried images into one main offer and a list of alternatives. Without a known model
// the offer holds just the current version, since images can't be matched to the device. The
// alternatives keep the order of the carried span.
FirmwareOffer firmware_offer(
    std::optional<dsp_protocol::DeviceModel> model, FwVersion current,
    std::span<const dsp_device::capability::firmware::CarriedFirmware> carried) {
    FirmwareOffer offer{current, std::nullopt, {}};
    if (!model) {
        return offer;
    }
    if (const auto image = dsp_device::capability::firmware::offered_upgrade_image_from(
            carried, *model, current)) {
        offer.offered = image->version;
    }
    const bool two_part = dsp_protocol::capability_row(*model, current).two_part_upgrade;
    for (const auto& image : carried) {
        const FwVersion v = image.version;
        // An alternative must fit the model, be newer than the current version and not repeat the
        // main offer. Say the device runs 1.2, the images are 1.1 to 1.4 and 1.4 is offered: with
        // two_part set, only 1.3 is added, as 1.1 and 1.2 are not newer. Without two_part, 1.1 is
        // the one version that can pass. If nothing is offered, the comparison with the empty
        // optional holds for each version, so it excludes none.
        if (image.model == *model && newer(v, current) && v != offer.offered &&
            (two_part || v == FwVersion{1, 1})) {
            offer.others.push_back(v);
        }
    }
    return offer;
}

// Shows the current version beside the main upgrade button, with the alternatives from
// firmware_offer below. A press only reports the chosen version, and nothing is installed from
// here.
ui::Element firmware_choice_view(const FirmwareOffer& offer) {
    const auto choose = [](FwVersion v) {
        return send(M{M::FirmwareChoice{FirmwareChoiceMessage{FirmwareChoiceMessage::Choose{v}}}});
    };
    // With nothing offered the button stays as a notice, and its null factory leaves it without a
    // message to send.
    auto main_button =
        offer.offered ? plain_button("Upgrade to " + version_text(*offer.offered),
                                     DialogButtonStyle::Confirm, choose(*offer.offered))
                      : plain_button("No Upgrade Available", DialogButtonStyle::Confirm, nullptr);
    std::vector<ui::Element> rows;
    rows.emplace_back(
        row(elements(text("Firmware Version:"), Space(ui::Length::fill(), ui::Length::shrink()),
                     text(version_text(offer.current)), std::move(main_button)))
            .spacing(12)
            .align_items(ui::Alignment::Center)
            .width(ui::Length::fill()));
    // Skipped when there are no alternatives, so that the heading never stands above an empty
    // list.
    if (!offer.others.empty()) {
        std::vector<ui::Element> others;
        for (const FwVersion v : offer.others) {
            others.emplace_back(plain_button("Upgrade to " + version_text(v),
                                             DialogButtonStyle::Primary, choose(v)));
        }
        rows.emplace_back(column(elements(text("Other versions this build carries").size(13),
                                          column(std::move(others)).spacing(6)))
                              .spacing(8));
    }
    return dialog_card(
        quorvane::modal::wide_card, 24, ui::Alignment::Start,
        ModalHeader{
            "Firmware",
            send(M{M::FirmwareChoice{FirmwareChoiceMessage{FirmwareChoiceMessage::Close{}}}}),
            std::nullopt},
        elements(column(std::move(rows)).spacing(18).width(ui::Length::fill())));
}

// Asks for confirmation before the install, with a flag that is true for "Upgrade" and false for
// "Cancel". The paragraphs are pushed in reading order and the buttons last, because the card
// takes the vector as it is.
ui::Element upgrade_firmware_view(const DeviceModal::UpgradeFirmware& dialog) {
    std::vector<ui::Element> body;
    body.push_back(
        body_text(fmt::format("Quorvane will install {} on this device, which takes a "
                              "few seconds. Don't unplug the device or quit while it's "
                              "running.",
                              version_text(dialog.target_version))));
    // The power switch paragraph appears only when the dialog state asks for it, so whoever opens
    // the dialog has to set the flag to suit the target version.
    if (dialog.power_cycle_needed) {
        body.push_back(
            body_text("You will need to turn your device off and on again afterwards, "
                      "using the power switch on the back, before you can carry on "
                      "working."));
    }
    body.push_back(body_text("Any unsaved changes in the editor will be lost."));
    body.emplace_back(button_pair(dialog_button("Cancel", short_button, DialogButtonStyle::Primary,
                                                send(M{M::UpgradeFirmware{false}})),
                                  dialog_button("Upgrade", short_button, DialogButtonStyle::Danger,
                                                send(M{M::UpgradeFirmware{true}}))));
    return dialog_card(quorvane::modal::card, 24, ui::Alignment::Center,
                       ModalHeader{"Upgrade Firmware", nullptr, std::nullopt}, std::move(body));
}

// Lists the slots marked present, in ascending order. The loop counts from 1 while present is
// indexed from 0, hence the subtraction: with the first and third entries set the result is 1 and
// 3. The checked access throws if present holds fewer than four entries.
std::vector<std::uint8_t> copy_sources(const DeviceModal::CopyProfile& dialog) {
    std::vector<std::uint8_t> slots;
    for (std::uint8_t slot = 1; slot <= 4; ++slot) {
        if (dialog.present.at(slot - 1U)) {
            slots.push_back(slot);
        }
    }
    return slots;
}

// The sources without the chosen one, so a profile is not offered as its own target. With slots 1,
// 3 and 4 present and 3 as the source, 1 and 4 remain. If the source is the only slot present, the
// list is empty.
std::vector<std::uint8_t> copy_targets(const DeviceModal::CopyProfile& dialog) {
    std::vector<std::uint8_t> slots = copy_sources(dialog);
    std::erase(slots, dialog.source);
    return slots;
}

// The target list is derived from the source each time the view is built, so another source
// changes what can be picked below it. The selected target is shown as stored and is not adjusted
// here.
ui::Element copy_profile_view(const DeviceModal::CopyProfile& dialog) {
    using Kind = CopyProfileMessage::Kind;
    // The fixed label width makes both lists start at the same horizontal position, although
    // "From:" and "To:" differ in length.
    const auto list_row = [](std::string label, ui::Element list) {
        return row(elements(text(std::move(label)).width(ui::Length::fixed(60)), std::move(list)))
            .align_items(ui::Alignment::Center);
    };
    // Close and Apply carry 0 because they pick no slot. On Apply the receiver has to take source
    // and target from the dialog state, which the two selection messages address.
    return dialog_card(
        quorvane::modal::narrow_card, 24, ui::Alignment::Center,
        ModalHeader{"Copy Profile", send(M{M::CopyProfile{CopyProfileMessage{Kind::Close, 0}}}),
                    std::nullopt},
        elements(column(elements(list_row("From:", slot_list(copy_sources(dialog), dialog.source,
                                                             Kind::SelectSource)),
                                 list_row("To:", slot_list(copy_targets(dialog), dialog.target,
                                                           Kind::SelectTarget))))
                     .spacing(12),
                 plain_button("Apply", DialogButtonStyle::Primary,
                              send(M{M::CopyProfile{CopyProfileMessage{Kind::Apply, 0}}}))));
}

// The dialog's content must be set, as it is dereferenced without a check. Cancel and the header's
// close share one factory, so both leave the dialog by the same message.
ui::Element notes_view(const DeviceModal::ProfileNotes& dialog) {
    ui::Element editor = text_editor::TextEditor(*dialog.content)
                             .id(Id("profile-notes-editor"))
                             .width(ui::Length::fill())
                             .height(ui::Length::fixed(220))
                             .padding(5)
                             .wrapping(ui::text::Wrapping::Word)
                             .on_action([](text_editor::Action action) {
                                 // The view does not alter the text itself. Each editor action,
                                 // cursor movement included, goes out as a message, and the
                                 // receiver must perform it on the content or typing has no
                                 // effect.
                                 return ui::Message::make(M{M::NotesEdit{std::move(action)}});
                             });
    const MessageFactory cancel = send(M{M::NotesCancel{}});
    return dialog_card(
        quorvane::modal::wide_card, 16, ui::Alignment::Start,
        ModalHeader{dialog.title, cancel, std::nullopt},
        elements(
            text("Notes are kept on this computer and in exported profiles, not on the "
                 "device.")
                .width(ui::Length::fill())
                .style(styles::muted_text_style),
            std::move(editor),
            button_pair(dialog_button("Cancel", short_button, DialogButtonStyle::Primary, cancel),
                        dialog_button("Save", short_button, DialogButtonStyle::Primary,
                                      send(M{M::NotesSave{}})))));
}

}  // namespace quorvane::screen::normal_mode::modal
