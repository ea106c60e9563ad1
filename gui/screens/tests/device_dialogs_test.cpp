// The device dialogs the modal layer draws: texts, lists, offers, widths, controls and the
// backdrop, headless.
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <quorvane/screen/normal_mode/modal/device_dialogs.hpp>
#include <quorvane/screen/normal_mode/modal/modal_layer.hpp>
#include <quorvane/screens/device_entry.hpp>
#include <ui/testing/harness.hpp>
#include <ui/widget/button.hpp>
#include <ui/widget/container.hpp>
#include <ui/widget/space.hpp>

#include "dialog_report.hpp"

namespace quorvane::screen::normal_mode::modal {
namespace {

using dsp_protocol::DeviceModel;
using dsp_protocol::FwVersion;
using quorvane::testing::centre_of;
using quorvane::testing::keep_png;
using quorvane::testing::messages_of;
using quorvane::testing::report_of;
using M = DeviceModalMessage;
namespace iir = dsp_protocol::profile::channel::filter::iir;

// Centres the view in a 900 by 900 window. The view function moves into the lambda, so the harness
// can still build the dialog after this function returns; whatever a test's lambda captures by
// reference must outlive the harness.
ui::testing::Harness show(std::function<ui::Element()> view) {
    return ui::testing::Harness({900, 900}, [view = std::move(view)] {
        return ui::widget::container(view()).center(ui::Length::fill());
    });
}

// Builds a dialog whose sections differ only in their section index, so each drawn line can be
// told from the next by its number alone. The pole radius 1.00000004 is above 1 but prints as
// 1.0000000 with seven decimals.
DeviceModal::UnstableFilters unstable(std::size_t count) {
    DeviceModal::UnstableFilters dialog;
    for (std::size_t i = 0; i < count; ++i) {
        dialog.sections.push_back({dsp_protocol::BandPosition::eq(1), 2, i,
                                   dsp_protocol::ChannelType::Output, 1.00000004});
    }
    return dialog;
}

// The list holds at most twelve sections: twelve are all drawn, thirteen give twelve lines and
// "and 1 more". A single section has its own singular sentence.
TEST(UnstableFiltersDialog, ListsTwelveSectionsThenCountsTheRest) {
    // The stored positions count from zero and the text counts from one: channel 2 reads Output 3,
    // band 1 reads filter 2 and index 0 reads section 1.
    const std::string line = "Output 3 filter 2, section 1  (|pole| = 1.0000000)";
    auto one = show([] { return unstable_filters_view(unstable(1)); });
    auto one_report = report_of(one);
    EXPECT_TRUE(
        one_report.shows("One filter in this profile has poles on or outside the unit "
                         "circle once its coefficients are rounded to the 32-bit floats "
                         "the device stores."));
    EXPECT_TRUE(one_report.shows(line));
    EXPECT_FLOAT_EQ(one_report.ids.at("modal-frame").width, 400);
    // Twelve and thirteen sit on either side of the list's limit, so an off-by-one in the cut
    // shows in one of the two passes.
    for (const std::size_t count : {12U, 13U}) {
        auto harness = show([count] { return unstable_filters_view(unstable(count)); });
        keep_png(harness, "unstable_" + std::to_string(count));
        const auto report = report_of(harness);
        EXPECT_TRUE(report.shows(fmt::format(
            "{} filters in this profile have poles on or outside the unit circle once their "
            "coefficients are rounded to the 32-bit floats the device stores.",
            count)));
        EXPECT_TRUE(report.shows("Output 3 filter 2, section 12  (|pole| = 1.0000000)"));
        // False in both passes for different reasons: with twelve sections there is no thirteenth,
        // with thirteen it is folded into the closing count.
        EXPECT_FALSE(report.shows("Output 3 filter 2, section 13  (|pole| = 1.0000000)"));
        EXPECT_EQ(report.shows("and 1 more"), count == 13);
    }
    auto harness = show([] { return unstable_filters_view(unstable(2)); });
    // The click point comes from the drawn bounds of the button's text, so the test follows layout
    // changes but depends on the exact label.
    harness.click(centre_of(report_of(harness).bounds_of("Save anyway").value()));
    const auto sent = messages_of<M>(harness);
    // ASSERT rather than EXPECT, because the next line indexes the first message and must not run
    // on an empty list.
    ASSERT_EQ(sent.size(), 1U);
    EXPECT_TRUE(std::get<M::UnstableFilters>(sent[0].value).save_anyway);
}

// The percentage is the need divided by the capacity: 1.5e6 of 1'000'000 gives 150%. The last
// value picks the rate in the sentence, 0 for 96 kHz and 1 for 192 kHz.
TEST(ProfileTooLargeDialog, PercentRateAndAdvicePerRegion) {
    EXPECT_EQ(profile_too_large_sentence({"core", 1.5e6, 1'000'000, 0}),
              "This profile needs 150% of the processing the DSP has at 96 kHz. Running it would "
              "drop audio, so it has not been written.");
    // 1 of 8 is 12.5%, which has to read 13%; rounding halves to even would give 12%. The first 29
    // characters end just before the rate, so the rate code 7 plays no part in the check.
    EXPECT_EQ(profile_too_large_sentence({"core", 1, 8, 7}).substr(0, 29),
              "This profile needs 13% of the")
        << "12.5 rounds away from zero";
    EXPECT_NE(profile_too_large_sentence({"fira", 2, 1, 1}).find("at 192 kHz."), std::string::npos);
    EXPECT_EQ(
        profile_too_large_advice("fira"),
        "Reduce the number of FIR taps, on the input or the output channels, then try again.");
    EXPECT_EQ(profile_too_large_advice("iira"),
              "Reduce the number of EQ bands or crossover slopes on the output channels, then try "
              "again.");
    // The input channels' advice is also the fallback, so a region name without advice of its own
    // still gets a usable sentence.
    for (const char* region : {"core", "other", ""}) {
        EXPECT_EQ(profile_too_large_advice(region),
                  "Reduce the number of FIR taps or EQ bands on the input channels, then try "
                  "again.");
    }
    auto harness = show([] { return profile_too_large_view({"core", 1.5, 1, 0}); });
    const auto report = report_of(harness);
    EXPECT_FLOAT_EQ(report.ids.at("modal-frame").width, 450);
    // OK and the × in the corner are two ways to the same dismissal. Both clicks go to one
    // harness, which gathers their messages, hence two of them below.
    harness.click(centre_of(report.bounds_of("OK").value()));
    harness.click(centre_of(report.bounds_of("\u00d7").value()));
    const auto sent = messages_of<M>(harness);
    ASSERT_EQ(sent.size(), 2U);
    for (const M& m : sent) {
        EXPECT_TRUE(std::holds_alternative<M::ProfileTooLargeDismiss>(m.value));
    }
}

// Checks the choice of versions first, as plain data from firmware_offer, and then the drawing,
// with offers written by hand. A mistake in one half therefore doesn't hide one in the other.
TEST(FirmwareChoiceDialog, OffersFollowTheCarriedImagesAndTheCapabilityRows) {
    namespace fw = dsp_device::capability::firmware;
    // The image pointers are null because the offer is worked out here from model and version
    // alone.
    const std::vector<fw::CarriedFirmware> carried = {{DeviceModel::Ostrel, {1, 1}, nullptr},
                                                      {DeviceModel::Ostrel, {1, 10}, nullptr}};
    // An empty offered means there is no upgrade, and others holds the further versions the dialog
    // lists below it.
    struct Case {
        std::optional<DeviceModel> model;
        FwVersion current;
        std::optional<FwVersion> offered;
        std::vector<FwVersion> others;
    };
    // Minor numbers compare as integers, so 1.10 is newer than 1.4. Units at 0.9 and 1.0 are
    // offered 1.1 although 1.10 is carried too, 1.4 goes to 1.10, and 1.10 itself has nothing
    // left. The Pellow gets no offer because both carried images are for the Ostrel.
    const std::vector<Case> cases = {
        {std::nullopt, {1, 0}, std::nullopt, {}},  // a demo unit
        {DeviceModel::Pellow, {1, 0}, std::nullopt, {}},
        {DeviceModel::Ostrel, {0, 9}, FwVersion{1, 1}, {}},
        {DeviceModel::Ostrel, {1, 0}, FwVersion{1, 1}, {}},
        {DeviceModel::Ostrel, {1, 4}, FwVersion{1, 10}, {}},
        {DeviceModel::Ostrel, {1, 10}, std::nullopt, {}},
    };
    for (const Case& c : cases) {
        const FirmwareOffer offer = firmware_offer(c.model, c.current, carried);
        // The int{} makes the failure message print numbers even where a version field is a
        // one-byte type, which a stream would write as a character.
        EXPECT_EQ(offer.offered, c.offered) << int{c.current.major} << "." << int{c.current.minor};
        EXPECT_EQ(offer.others, c.others);
    }
    // A newer single image beside the combined one is listed for a unit whose row has the flag.
    const std::vector<fw::CarriedFirmware> three = {{DeviceModel::Ostrel, {1, 1}, nullptr},
                                                    {DeviceModel::Ostrel, {1, 10}, nullptr},
                                                    {DeviceModel::Ostrel, {1, 12}, nullptr}};
    // The parentheses around the expected vector are needed: the preprocessor doesn't treat braces
    // as grouping, so the comma in {1, 12} would split the macro's arguments.
    EXPECT_EQ(firmware_offer(DeviceModel::Ostrel, {1, 4}, three).others,
              (std::vector<FwVersion>{{1, 12}}));

    auto none = show([] { return firmware_choice_view({{1, 0}, std::nullopt, {}}); });
    auto none_report = report_of(none);
    EXPECT_TRUE(none_report.shows("No Upgrade Available"));
    EXPECT_FALSE(none_report.shows("Other versions this build carries"));
    // The missing offer is still drawn as a button label, so the test clicks it to show that it
    // sends nothing.
    none.click(centre_of(none_report.bounds_of("No Upgrade Available").value()));
    EXPECT_TRUE(messages_of<M>(none).empty()) << "drawn disabled";

    auto offer = show([] { return firmware_choice_view({{1, 4}, FwVersion{1, 10}, {{1, 12}}}); });
    keep_png(offer, "firmware_choice");
    auto report = report_of(offer);
    EXPECT_TRUE(report.shows("v1.4"));
    EXPECT_TRUE(report.shows("Other versions this build carries"));
    // Presses the listed 1.12 and not the offered 1.10, so the message has to carry the version of
    // the button pressed.
    offer.click(centre_of(report.bounds_of("Upgrade to v1.12").value()));
    const auto sent = messages_of<M>(offer);
    ASSERT_EQ(sent.size(), 1U);
    // Two variants are nested here: the modal message wraps the dialog's own message. std::get
    // throws if either holds another alternative, which fails the test. The reference points into
    // sent.
    const auto& choice = std::get<M::FirmwareChoice>(sent[0].value).message;
    EXPECT_EQ(std::get<FirmwareChoiceMessage::Choose>(choice.value).version, (FwVersion{1, 12}));
}

// The flag that comes first in the dialog's data adds exactly one text, taking the count from five
// to six. Texts are listed in drawing order, button labels included, so index 1 is the first text
// after the title.
TEST(UpgradeFirmwareDialog, PowerCycleTextOnlyWhenNeeded) {
    auto self = show([] { return upgrade_firmware_view({false, {1, 10}}); });
    auto texts = report_of(self).all_texts();
    EXPECT_EQ(texts.size(), 5U) << "title, two texts, two buttons";
    EXPECT_EQ(texts[1],
              "Quorvane will install v1.10 on this device, which takes a few seconds. Don't unplug "
              "the device or quit while it's running.");
    auto cycle = show([] { return upgrade_firmware_view({true, {1, 10}}); });
    EXPECT_EQ(report_of(cycle).all_texts().size(), 6U);
}

// Sources are the loaded slots, numbered from one. Targets are the loaded slots without the chosen
// source, so a lone loaded slot has no target.
TEST(CopyProfileDialog, OptionsFollowTheLoadedSlots) {
    DeviceModal::CopyProfile only_source{{false, true, false, false}, 2, 1};
    EXPECT_EQ(copy_sources(only_source), (std::vector<std::uint8_t>{2}));
    EXPECT_TRUE(copy_targets(only_source).empty());
    // Source 0 means none is chosen yet, so no slot is left out and all three loaded ones are
    // possible targets.
    DeviceModal::CopyProfile none_chosen{{true, false, true, true}, 0, 0};
    EXPECT_EQ(copy_targets(none_chosen), (std::vector<std::uint8_t>{1, 3, 4}));
    auto harness = show([&] { return copy_profile_view(only_source); });
    keep_png(harness, "copy_profile");
    const auto report = report_of(harness);
    EXPECT_FLOAT_EQ(report.ids.at("modal-frame").width, 350);
    harness.click(centre_of(report.bounds_of("Apply").value()));
    const auto sent = messages_of<M>(harness);
    ASSERT_EQ(sent.size(), 1U);
    EXPECT_EQ(std::get<M::CopyProfile>(sent[0].value).message.kind,
              CopyProfileMessage::Kind::Apply);
}

// The × and Cancel both send NotesCancel and only Save sends NotesSave. The messages arrive in
// click order, which lets the test match them by index.
TEST(NotesDialog, EditorTitleAndButtons) {
    DeviceModal::ProfileNotes notes;
    notes.title = "Output 3 Notes";
    notes.content = std::make_shared<ui::widget::text_editor::Content>("line\tone\nline two");
    auto harness = show([&] { return notes_view(notes); });
    keep_png(harness, "notes");
    const auto report = report_of(harness);
    EXPECT_TRUE(report.shows("Output 3 Notes"));
    harness.click(centre_of(report.bounds_of("\u00d7").value()));
    harness.click(centre_of(report.bounds_of("Cancel").value()));
    harness.click(centre_of(report.bounds_of("Save").value()));
    const auto sent = messages_of<M>(harness);
    ASSERT_EQ(sent.size(), 3U);
    EXPECT_TRUE(std::holds_alternative<M::NotesCancel>(sent[0].value));
    EXPECT_TRUE(std::holds_alternative<M::NotesCancel>(sent[1].value));
    EXPECT_TRUE(std::holds_alternative<M::NotesSave>(sent[2].value));
}

// A message type of the screen under the dialog, unlike any the dialog sends. If a click got
// through the backdrop, one of these would turn up in the harness.
struct ScreenPress {
    int presses = 0;
};

// The backdrop has to swallow input meant for the screen while the dialog on top of it keeps
// working, so the test tries both.
TEST(DeviceModalLayer, BackdropTakesClicksAndTheWheelAndSendsNothing) {
    DeviceEntry entry;
    entry.unit = DemoUnit{DeviceModel::Ostrel};
    const DeviceModal modal{DeviceModal::UnappliedChanges{}};
    auto harness = ui::testing::Harness({900, 700}, [&] {
        // This button fills the whole window, so a click anywhere that the layer fails to hold
        // would press it.
        ui::Element screen =
            ui::widget::button(ui::widget::Space(ui::Length::fill(), ui::Length::fill()))
                .width(ui::Length::fill())
                .height(ui::Length::fill())
                .on_press(ScreenPress{1});
        return with_device_modal(std::move(screen), modal_layer_view(modal, entry, {}));
    });
    keep_png(harness, "layer");
    harness.click({10, 10});
    harness.send(ui::mouse::Event{ui::mouse::WheelScrolled{ui::mouse::ScrollDelta::lines(0, -3)}});
    // Checks the messages of every type, not only the dialog's, since a leaked press would be a
    // ScreenPress and messages_of<M> asks for modal messages only.
    EXPECT_TRUE(harness.take_messages().empty());
    const auto report = report_of(harness);
    harness.click(centre_of(report.bounds_of("Apply and Save").value()));
    const auto sent = messages_of<M>(harness);
    ASSERT_EQ(sent.size(), 1U);
    EXPECT_TRUE(std::get<M::UnappliedChanges>(sent[0].value).apply_and_save);
}

TEST(DeviceModalLayer, UpgradePhasesAsTheDialogReadsThem) {
    using P = dsp_device::capability::firmware::FirmwarePhase;
    using dsp_device::capability::firmware::ImageHalf;
    // Runs a phase through phase_progress and then upgrade_status_line, as one step. A single
    // argument sets both finishing flags, so a mix of the two is not tried here.
    const auto line = [](std::optional<P> phase, bool finishing = false) {
        return upgrade_status_line(phase_progress(phase, 0.5F, finishing, finishing));
    };
    EXPECT_EQ(line(std::nullopt), "Starting");
    EXPECT_EQ(line(P{P::Preparing{ImageHalf::Adsp}}), "Preparing the DSP slot");
    // 64 of 512 is 12.5% and reads 12%, unlike the profile dialog, where 12.5 becomes 13.
    EXPECT_EQ(line(P{P::Streaming{ImageHalf::Xu316, 64, 512}}), "Sending controller firmware 12%");
    // The number in Failed is a code that is turned into a phrase; 3 is the one for the erase.
    EXPECT_EQ(line(P{P::Failed{3}}), "Stopped: the erase failed or timed out");
    // While finishing, the general sentence replaces the one naming the image half. Both 256 of
    // 512 and the 0.5F passed in make 50%, so this line doesn't tell which of them feeds the
    // figure.
    EXPECT_EQ(line(P{P::Streaming{ImageHalf::Factory, 256, 512}}, true),
              "Finishing the update 50%");
}

}  // namespace
}  // namespace quorvane::screen::normal_mode::modal
