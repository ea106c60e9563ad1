/*
 * Renders the recovery screen and several device dialogs headlessly, clicks them by coordinates
 * and checks the texts shown and the messages published. Harnesses rebuild from a lambda that
 * captures the test's state by reference, so a test edits the state, calls rebuild() and takes a
 * new report before looking up positions again. Published messages are not applied to the state by
 * themselves; where a test needs the effect, it passes a message to recovery_mode_update. The
 * time-dependent tests replace the clock, which keeps progress and remaining-time texts exact.
 */
#include <chrono>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <gui_widget/clock.hpp>
#include <quorvane/screen/normal_mode/modal/device_settings.hpp>
#include <quorvane/screen/normal_mode/modal/firmware_progress.hpp>
#include <quorvane/screen/normal_mode/modal/signal_generator.hpp>
#include <quorvane/screen/recovery_mode/update.hpp>
#include <quorvane/screen/recovery_mode/view.hpp>
#include <ui/testing/harness.hpp>

#include "recovery_fixture.hpp"
#include "recovery_view_report.hpp"

namespace quorvane::screen::recovery_mode {
namespace {

namespace dp = dsp_protocol;
namespace profile = dsp_protocol::profile;
namespace nm = quorvane::screen::normal_mode::modal;
namespace normal = quorvane::screen::normal_mode;
using Kind = ResetRequired::Kind;
using testing::dialog_control;
using testing::Flash;
using testing::keep_png;
using testing::messages_of;
using testing::report_of;
using namespace std::chrono_literals;

// The common starting point: slot 1 holds the model's blank profile and reads "Valid (Factory
// default)", while slot 2 is the same profile under another name and reads "Valid (Customised)".
// The defaults, an Ostrel on 1.10, also decide which carried image fits the unit in the reflash
// test.
RecoveryMode sample_state(dp::FwVersion firmware = {1, 10},
                          dp::DeviceModel model = dp::DeviceModel::Ostrel) {
    profile::Profile custom = profile::blank_profile(model);
    // from_text's result is dereferenced unchecked, so the literal has to be a name it accepts.
    custom.name = *profile::ProfileName::from_text("Living room");
    Flash flash;
    // The 7 is no valid setting: it is what the Settings card reports as "Invalid (7)".
    flash.settings_page(0, 40, 2, 1, 0, 7, 3, 10)
        .slot(1, profile::blank_profile(model))
        .slot(2, custom);
    const auto unit = testing::recovery_unit(model, firmware);
    return RecoveryMode::create(unit.serial_number, unit, flash.shared(), testing::boot_metadata(),
                                testing::no_rebase_images());
}

// Taking the messages also empties the queue: each call returns what was published since the
// previous one. The loops that expect exactly one message per click depend on this.
std::vector<RecoveryMessage> recovery_messages(ui::testing::Harness& harness) {
    return messages_of<RecoveryMessage>(harness);
}

TEST(RecoveryModeView, ScreenCardsAndTheirButtons) {
    RecoveryMode state = sample_state();
    // Clicks go to fixed points and nothing here scrolls, so the view is given 1700 px of height
    // to have room for its cards and their buttons.
    ui::testing::Harness harness({800, 1700}, [&] { return recovery_mode_view(state, {}); });
    keep_png(harness, "recovery_screen");
    auto shown = report_of(harness);
    for (const char* t : {"Recovery Mode", "Hardware", "Firmware", "ADSP Boot", "Settings",
                          "Profiles", "Reset", "v1.10", "0123-4567-89AB-CDEF", "Invalid (7)",
                          "Valid (Factory default)", "Valid (Customised)", "Restart Device..."}) {
        EXPECT_TRUE(shown.shows(t)) << t;
    }
    // The number is the position of the expected alternative in the RecoveryMessage variant.
    // Inserting or reordering alternatives there shifts these numbers without any compile error,
    // and the Export check in the unfinished-update test uses the same 2.
    const std::pair<const char*, std::size_t> buttons[] = {
        {"Reflash...", 0}, {"Factory Reset...", 1}, {"Export...", 2}, {"Restart Device...", 10}};
    for (const auto& [label, index] : buttons) {
        harness.click(shown.centre_of(label));
        const auto messages = recovery_messages(harness);
        // A fatal check, because messages[0] is read straight after it.
        ASSERT_EQ(messages.size(), 1U) << label;
        EXPECT_EQ(messages[0].value.index(), index) << label;
    }
    // The support address is a link; the rest of the warning is not.
    const auto warning = std::ranges::find_if(
        shown.texts, [](const auto& t) { return t.text.starts_with("Warning: "); });
    ASSERT_NE(warning, shown.texts.end());
    // 20 px right of and 8 px below the block's top left corner is still the first line, which
    // begins with the plain word "Warning: ".
    harness.click({warning->bounds.x + 20, warning->bounds.y + 8});
    EXPECT_TRUE(recovery_messages(harness).empty());

    // Firmware 1.4 has no restart; without boot metadata there is no ADSP Boot card.
    state = sample_state({1, 4});
    // The whole state was replaced on the line before, so changes to single fields have to follow
    // that assignment. The harness still sees them, as its lambda refers to the variable and not
    // to the old value.
    state.boot_metadata.reset();
    state.operating_mode = 2;
    harness.rebuild();
    // The earlier report describes the earlier layout. Texts and positions have to be read again
    // after each rebuild.
    shown = report_of(harness);
    EXPECT_FALSE(shown.shows("Restart Device..."));
    EXPECT_FALSE(shown.shows("ADSP Boot"));
    EXPECT_TRUE(shown.shows("DSP Startup Failed"));
    EXPECT_TRUE(shown.shows("Factory Reset..."));
}

TEST(RecoveryModeView, SupportAddressIsALink) {
    RecoveryMode state = sample_state();
    ui::testing::Harness harness({800, 1400}, [&] { return recovery_mode_view(state, {}); });
    // The address sits at the start of the warning's last paragraph.
    const auto shown = report_of(harness);
    const auto it = std::ranges::find_if(
        shown.texts, [](const auto& t) { return t.text.starts_with("Warning: "); });
    ASSERT_NE(it, shown.texts.end());
    bool linked = false;
    // The sweep goes along one line in 4 px steps, so the test needs no knowledge of glyph widths
    // or of where the address ends. A link wider than 4 px cannot fall between two clicks, and the
    // loop stops at the first hit.
    for (float x = it->bounds.x; x < it->bounds.x + it->bounds.width && !linked; x += 4) {
        harness.click({x, it->bounds.y + it->bounds.height - 28});
        for (const auto& m : recovery_messages(harness)) {
            // Keeping the old value in the expression means that a later message of another kind
            // cannot undo a hit.
            linked = linked || std::holds_alternative<RecoveryMessage::ContactSupport>(m.value);
        }
    }
    EXPECT_TRUE(linked);
}

TEST(RecoveryModeView, MenuBarByZoomAndNotes) {
    // Fetches an entry by position and returns a copy, so it may be used on a temporary menu. Both
    // at() and std::get throw, so a missing entry, or one that is not a MenuItem, fails the test
    // instead of reading something wrong.
    const auto item = [](const std::vector<gui_widget::MenuRoot>& roots, std::size_t root,
                         std::size_t entry) {
        return std::get<gui_widget::MenuItem>(roots.at(root).entries.at(entry));
    };
    // The rows are the two ends of the zoom range and a value between them. At 3.0 zooming in is
    // disabled, at 0.1 zooming out is, and at 1.0 both are enabled.
    struct Case {
        float zoom;
        bool zoom_in;
        bool zoom_out;
    };
    for (const Case c :
         {Case{3.0F, false, true}, Case{0.1F, true, false}, Case{1.0F, true, true}}) {
        // Root 1 is the View menu: entry 0 zooms in, entry 1 zooms out, entry 3 fits the window.
        // The last stays disabled at all three zoom levels.
        const auto roots = recovery_menu({c.zoom, false});
        EXPECT_EQ(item(roots, 1, 0).enabled(), c.zoom_in) << c.zoom;
        EXPECT_EQ(item(roots, 1, 1).enabled(), c.zoom_out) << c.zoom;
        EXPECT_EQ(item(roots, 1, 0).trailing, "Ctrl + =");
        EXPECT_FALSE(item(roots, 1, 3).enabled());  // Fit Window to Content
        EXPECT_EQ(item(roots, 1, 3).label, "Fit Window to Content");
    }
    // The second option is a toggle: when set, entry 5 carries a check mark as its trailing text,
    // and when clear it has no trailing text at all.
    EXPECT_EQ(item(recovery_menu({1.0F, true}), 1, 5).trailing, "\u2713");
    EXPECT_FALSE(item(recovery_menu({1.0F, false}), 1, 5).trailing);
    const auto roots = recovery_menu({});
    // roots[2] is not bounds-checked, hence the fatal check first. With five entries in the last
    // menu, index 4 is its final one, so About must stay at the end.
    ASSERT_EQ(roots.size(), 3U);
    EXPECT_EQ(roots[2].entries.size(), 5U);
    EXPECT_EQ(item(roots, 2, 4).label, "About");
}

TEST(RecoveryModeView, BackdropLetsNothingThrough) {
    RecoveryMode state = sample_state();
    bool file_dialog = false;
    ui::testing::Harness harness({800, 1000}, [&] { return recovery_mode_view(state, {}); });
    // Positions are taken while no dialog is open. The clicks further down reuse them to hit the
    // exact places where the screen's controls were before the backdrop covered them.
    const auto before = report_of(harness);
    // The dialog is opened through the update function, as the screen's own button would do it.
    // The returned value is dropped because the test needs just the change to state.
    static_cast<void>(
        recovery_mode_update(state, {RecoveryMessage::OpenFactoryReset{}}, file_dialog));
    harness.rebuild();
    keep_png(harness, "recovery_factory_reset");
    for (const char* label : {"Reflash...", "Recovery Mode", "Export..."}) {
        harness.click(before.centre_of(label));
    }
    // The menu bar's "File", "View" and "Help", and the backdrop's corner.
    for (const ui::Point p :
         {ui::Point{20, 19}, ui::Point{70, 19}, ui::Point{122, 19}, ui::Point{5, 990}}) {
        harness.click(p);
    }
    // One check covers all seven clicks, since nothing has emptied the queue in between.
    EXPECT_TRUE(recovery_messages(harness).empty());
    // The dialog's own buttons work.
    const auto shown = report_of(harness);
    EXPECT_TRUE(shown.shows("Display brightness:"));
    harness.click(shown.centre_of("Cancel"));
    const auto messages = recovery_messages(harness);
    ASSERT_EQ(messages.size(), 1U);
    // std::get throws for any other alternative, so a wrong message fails here. Action numbers
    // belong to their dialog: Cancel is 1 in the factory reset but 0 in the restart dialog.
    const auto& m = std::get<RecoveryMessage::Modal>(messages[0].value);
    EXPECT_TRUE(m.kind.is<RecoveryModal::FactoryReset>());
    EXPECT_EQ(m.action, 1);
}

TEST(RecoveryModeView, ExportRestartAndReflashDialogs) {
    RecoveryMode state = sample_state();
    // Set before the harness, which builds the view at once.
    state.modal = RecoveryModal{RecoveryModal::ExportProfiles{
        {SlotExport::Nothing, SlotExport::RawImage, SlotExport::Profile, SlotExport::Nothing}, 1}};
    ui::testing::Harness harness({800, 1000},
                                 [&] { return device_tools_view(*state.modal, state); });
    auto shown = report_of(harness);
    EXPECT_TRUE(
        shown.shows("Profile 1 is empty or damaged, and your device has no backup of it, "
                    "so there is nothing to export."));
    // With nothing to export the button is still drawn, but it has to be inert.
    harness.click(shown.centre_of("Export..."));
    EXPECT_TRUE(recovery_messages(harness).empty());
    // Edited in place, so the rest of the dialog stays as it was. The lambda dereferences
    // state.modal on each build, which means it must hold a dialog at every rebuild in this test.
    std::get<RecoveryModal::ExportProfiles>(state.modal->value).selected = 2;
    harness.rebuild();
    shown = report_of(harness);
    EXPECT_TRUE(
        shown.shows("This slot cannot be exported as a profile. The raw image can be sent "
                    "to support, but cannot be imported."));
    harness.click(shown.centre_of("Export raw image..."));
    auto messages = recovery_messages(harness);
    ASSERT_EQ(messages.size(), 1U);
    // Action 5 is what the button sends for a slot that has just a raw image.
    EXPECT_EQ(std::get<RecoveryMessage::Modal>(messages[0].value).action, 5);
    std::get<RecoveryModal::ExportProfiles>(state.modal->value).selected = 3;
    harness.rebuild();
    shown = report_of(harness);
    EXPECT_TRUE(shown.shows("Export..."));
    EXPECT_FALSE(
        shown.shows("This slot cannot be exported as a profile. The raw image can be "
                    "sent to support, but cannot be imported."));

    // A different kind of dialog can be swapped in under the same harness, because the lambda
    // looks at state.modal afresh.
    state.modal = RecoveryModal{RecoveryModal::RestartDevice{}};
    harness.rebuild();
    shown = report_of(harness);
    EXPECT_FALSE(shown.shows("\u00d7"));
    // Both clicks can follow each other with no rebuild: no message is applied, so Cancel does not
    // close the dialog and Restart is still in place. The messages are queued in click order, 0
    // and then 1.
    harness.click(shown.centre_of("Cancel"));
    harness.click(shown.centre_of("Restart"));
    messages = recovery_messages(harness);
    ASSERT_EQ(messages.size(), 2U);
    EXPECT_EQ(std::get<RecoveryMessage::Modal>(messages[0].value).action, 0);
    EXPECT_EQ(std::get<RecoveryMessage::Modal>(messages[1].value).action, 1);

    // Four-output model: no image, no button, the close button.
    state = sample_state({1, 0}, dp::DeviceModel::Pellow);
    // Set after the assignment above, which replaces the whole state and with it the previous
    // dialog.
    state.modal = RecoveryModal{RecoveryModal::ReflashFirmware{}};
    harness.rebuild();
    shown = report_of(harness);
    EXPECT_TRUE(
        shown.shows("This version of Quorvane carries no firmware image for this model, so "
                    "it cannot reflash your device.\n\nPlease update Quorvane, or contact "
                    "support."));
    EXPECT_TRUE(shown.shows("\u00d7"));
    EXPECT_EQ(shown.count("Flash 1.1"), 0U);
}

TEST(RecoveryModeView, ReflashProgressAndButton) {
    ui::Instant now = ui::Instant{} + 100s;
    // The lambda reads now by reference, so assigning to now moves the clock. It is declared
    // before the harnesses and thus outlives them, and no view is built on the real clock.
    gui_widget::ScopedTestClock clock([&] { return now; });
    dsp_device::capability::firmware::FirmwareImages combined;
    // Filler bytes: no check below depends on the contents of the images.
    combined.adsp = std::vector<std::uint8_t>(16, 1);
    combined.xu316.assign(16, 2);
    // Model and version agree with the defaults of sample_state. That is why the dialog offers a
    // button, and the label "Flash 1.10" comes from the version given here.
    const std::vector<dsp_device::capability::firmware::CarriedFirmware> carried{
        {dp::DeviceModel::Ostrel,
         {1, 10},
         std::make_shared<const dsp_device::capability::firmware::FirmwareImages>(combined)}};
    const CarriedImages images{carried};
    RecoveryMode state = sample_state();
    state.modal = RecoveryModal{RecoveryModal::ReflashFirmware{}};
    ui::testing::Harness harness({800, 1000},
                                 [&] { return device_tools_view(*state.modal, state, images); });
    auto shown = report_of(harness);
    ASSERT_TRUE(shown.shows("Flash 1.10"));
    // The click just publishes. The reflash starts further down, when the test passes the dialog's
    // action 0 to the update function itself.
    harness.click(shown.centre_of("Flash 1.10"));
    const auto messages = recovery_messages(harness);
    ASSERT_EQ(messages.size(), 1U);
    EXPECT_TRUE(std::get<RecoveryMessage::Modal>(messages[0].value)
                    .kind.is<RecoveryModal::ReflashFirmware>());
    bool file_dialog = false;
    // The images go in here as well as to the view.
    static_cast<void>(recovery_mode_update(state, dialog_control<RecoveryModal::ReflashFirmware>(0),
                                           file_dialog, images));
    harness.rebuild();
    shown = report_of(harness);
    EXPECT_TRUE(shown.shows("Flash in progress. Do not turn off your device..."));
    // While the device is being written the dialog must not be dismissible, so both the close
    // button and the flash button are gone.
    EXPECT_FALSE(shown.shows("\u00d7"));
    EXPECT_FALSE(shown.shows("Flash 1.10"));
    keep_png(harness, "recovery_reflash_running");
    // The bar: 0.9 at the expected time, creeping on, full 180 ms after the report.
    auto& progress = std::get<RecoveryOperation::Reflash>(state.operation->value).progress;
    EXPECT_NEAR(reflash_fraction(progress, progress.started_at + progress.expected), 0.9F, 1e-4F);
    // An overdue reflash must neither stand still nor look finished: at twice the expected time
    // the bar is past 0.9 but still short of 1.0.
    EXPECT_GT(reflash_fraction(progress, progress.started_at + 2 * progress.expected), 0.9F);
    EXPECT_LT(reflash_fraction(progress, progress.started_at + 2 * progress.expected), 1.0F);
    // Half the expected time gives half of 0.9, which is 0.45. Reporting success at that moment
    // must not make the bar jump, so it still reads 0.45 at once and reaches 1.0 after the 180 ms.
    now = progress.started_at + progress.expected / 2;
    advance_progress(progress, now, ProgressOutcome{ProgressOutcome::Done{}});
    EXPECT_NEAR(reflash_fraction(progress, now), 0.45F, 1e-4F);
    EXPECT_FLOAT_EQ(reflash_fraction(progress, now + 180ms), 1.0F);

    // While a factory reset runs the dialog has no button, but can be closed.
    RecoveryMode resetting = sample_state();
    // Puts an operation of another kind into the state. Images are available here too, so it is
    // the running reset that removes the button.
    static_cast<void>(start_factory_reset(resetting));
    resetting.modal = RecoveryModal{RecoveryModal::ReflashFirmware{}};
    // A second harness, because the first one's lambda is bound to state and not to resetting.
    ui::testing::Harness other(
        {800, 1000}, [&] { return device_tools_view(*resetting.modal, resetting, images); });
    shown = report_of(other);
    EXPECT_FALSE(shown.shows("Flash 1.10"));
    EXPECT_TRUE(shown.shows("\u00d7"));
}

TEST(RecoveryModeView, FactoryResetPages) {
    ui::Instant now = ui::Instant{} + 100s;
    gui_widget::ScopedTestClock clock([&] { return now; });
    RecoveryMode state = sample_state();
    // Neither a settings snapshot nor an outcome yet. The dialog is a local passed to the view by
    // reference, so the test can go through its pages by filling in these two members.
    RecoveryModal::FactoryReset dialog{std::nullopt, std::nullopt};
    ui::testing::Harness harness({800, 1000}, [&] { return factory_reset_view(dialog, state); });
    auto shown = report_of(harness);
    EXPECT_TRUE(
        shown.shows("Your device's current settings could not be read, so there is nothing "
                    "to compare against here. The reset writes the defaults either way."));
    EXPECT_TRUE(shown.shows("Reset"));
    EXPECT_TRUE(shown.shows("\u00d7"));
    // A snapshot at the defaults: no arrows.
    dialog.snapshot = SettingsSnapshot{{false, 12}, {false, 3}, {false, 10}, {false, 0},
                                       0,           60,         {false, 1},  {false, 0}};
    harness.rebuild();
    EXPECT_EQ(report_of(harness).count("\uf178"), 0U);
    // One row now differs from its default, so exactly one arrow appears: from "Invalid (7)" to
    // the default, "Five".
    dialog.snapshot->display_brightness = {true, 7};
    harness.rebuild();
    shown = report_of(harness);
    EXPECT_EQ(shown.count("\uf178"), 1U);
    EXPECT_TRUE(shown.shows("Invalid (7)"));
    EXPECT_TRUE(shown.shows("Five"));

    // The running page comes from state and not from the dialog: dialog is untouched, yet the view
    // changes to the steps. The clock stands still, so the remaining time is still the full
    // estimate when it is compared.
    static_cast<void>(start_factory_reset(state));
    harness.rebuild();
    shown = report_of(harness);
    EXPECT_TRUE(shown.shows("Step 1 of 5: Restoring the device settings"));
    EXPECT_TRUE(
        shown.shows("Factory reset in progress - do not turn off or disconnect your device"));
    // Closing or starting again is not offered until there is an outcome.
    EXPECT_FALSE(shown.shows("\u00d7"));
    EXPECT_FALSE(shown.shows("Reset"));
    EXPECT_TRUE(shown.shows("About 7 seconds remaining"));
    keep_png(harness, "recovery_factory_reset_running");

    // An outcome takes precedence over the operation, which is still set in state: the text and a
    // Close button replace the progress page.
    dialog.outcome = "It failed.";
    harness.rebuild();
    shown = report_of(harness);
    EXPECT_TRUE(shown.shows("It failed."));
    harness.click(shown.centre_of("Close"));
    const auto messages = recovery_messages(harness);
    ASSERT_EQ(messages.size(), 1U);
    // Close sends the same action, 1, as Cancel does before the reset has started.
    EXPECT_EQ(std::get<RecoveryMessage::Modal>(messages[0].value).action, 1);
}

TEST(FirmwareProgressView, EveryNoticeOnBothScreens) {
    // One notice and what both screens should make of it. A title without a value means that the
    // card has none on that screen. The flag's meaning depends on the kind: for Installed it
    // selects the "Please turn" wording, for RebaseInterrupted it says whether a retry can be
    // offered.
    struct Case {
        Kind kind;
        bool flag;
        std::optional<std::string> title_recovery;
        std::optional<std::string> title_normal;
        std::vector<std::pair<std::string, normal::FirmwareProgressMessage>> buttons;
        std::string body_start;
    };
    using M = normal::FirmwareProgressMessage;
    // Kinds whose text or buttons depend on the flag appear once with each value. The body is
    // compared by its beginning, so the rest of the wording may change freely.
    const Case cases[] = {
        {Kind::RestartPending,
         false,
         "Restart Required",
         std::nullopt,
         {},
         "Your device is pending"},
        {Kind::Installed,
         false,
         std::nullopt,
         std::nullopt,
         {},
         "Firmware installed. Your device is"},
        {Kind::Installed, true, std::nullopt, std::nullopt, {}, "Firmware installed. Please turn"},
        {Kind::UpgradeFailed,
         false,
         std::nullopt,
         std::nullopt,
         {{"Retry", M::RetryUpgrade}},
         "There was an error"},
        {Kind::UpgradeInterrupted,
         false,
         "Upgrade Interrupted",
         "Upgrade Interrupted",
         {{"Retry", M::RetryUpgrade}},
         "The last upgrade was interrupted."},
        {Kind::RebaseInterrupted,
         true,
         "Update Not Finished",
         "Update Not Finished",
         {{"Retry", M::RetryFinish}},
         "The last update did not finish."},
        {Kind::RebaseInterrupted,
         false,
         "Update Not Finished",
         "Update Not Finished",
         {},
         "This version of Quorvane cannot finish it."},
        {Kind::FinishFailed,
         false,
         "Update Not Finished",
         "Update Not Finished",
         {{"Cancel", M::Cancel}, {"Retry", M::RetryFinish}},
         "The update could not be finished."},
        {Kind::UpgradeNeeded,
         false,
         "Firmware Upgrade Needed",
         "Firmware Upgrade Needed",
         {{"Retry", M::RetryUpgrade}},
         "The last update did not finish, and"},
        {Kind::UpdateInProgress,
         false,
         "Update In Progress",
         "Update In Progress",
         {},
         "An update is in progress"},
    };
    for (const Case& c : cases) {
        for (const bool recovery : {true, false}) {
            ui::testing::Harness harness(
                {800, 600}, [&] { return nm::firmware_progress_view(c.kind, c.flag, recovery); });
            const auto shown = report_of(harness);
            const auto& title = recovery ? c.title_recovery : c.title_normal;
            const std::size_t texts = shown.texts.size();
            // Closing is a matter of the recovery screen alone, and there just for the two notices
            // that offer no button but need not block the screen: a pending restart, and an
            // interrupted rebase that cannot be retried.
            const bool closes = recovery && (c.kind == Kind::RestartPending ||
                                             (c.kind == Kind::RebaseInterrupted && !c.flag));
            // Title, close button, body and button labels are counted as one text each, so any
            // unexpected extra text fails. RebaseInterrupted without the flag gives 1 + 1 + 1 + 0
            // = 3 on the recovery screen and 2 on the normal one; FinishFailed gives 1 + 0 + 1 + 2
            // = 4 on both.
            const std::size_t expected =
                (title ? 1U : 0U) + (closes ? 1U : 0U) + 1U + c.buttons.size();
            EXPECT_EQ(texts, expected) << int(c.kind) << recovery;
            if (title) {
                EXPECT_TRUE(shown.shows(*title));
            }
            EXPECT_TRUE(std::ranges::any_of(shown.texts, [&](const auto& t) {
                return t.text.starts_with(c.body_start);
            })) << c.body_start;
            for (const auto& [label, message] : c.buttons) {
                harness.click(shown.centre_of(label));
                const auto published = messages_of<M>(harness);
                // Exactly one message per click also shows that nothing is left over from the
                // previous button.
                ASSERT_EQ(published.size(), 1U);
                EXPECT_EQ(published[0], message);
            }
            if (closes) {
                harness.click(shown.centre_of("\u00d7"));
                EXPECT_EQ(messages_of<M>(harness), std::vector<M>{M::Close});
            } else {
                EXPECT_FALSE(shown.shows("\u00d7")) << int(c.kind) << recovery;
            }
        }
    }
    // On the recovery screen the card's messages arrive as the firmware notice's.
    RecoveryMode state = sample_state();
    // The same card, now reached through the recovery dialogs. Its own message type has to be
    // turned into a Modal message with a number: Retry becomes 1, and Close becomes 0 in the next
    // test.
    state.modal = RecoveryModal{RecoveryModal::FirmwareProgress{{Kind::UpgradeFailed, false}}};
    ui::testing::Harness harness({800, 600},
                                 [&] { return device_tools_view(*state.modal, state); });
    harness.click(report_of(harness).centre_of("Retry"));
    const auto messages = recovery_messages(harness);
    ASSERT_EQ(messages.size(), 1U);
    const auto& m = std::get<RecoveryMessage::Modal>(messages[0].value);
    EXPECT_TRUE(m.kind.is<RecoveryModal::FirmwareProgress>());
    EXPECT_EQ(m.action, 1);
}

// A build without the recovery image cannot finish an interrupted update; its notice covers the
// whole recovery screen, so it closes, and the screen's menu and Export are reachable again.
TEST(RecoveryModeView, TheUnfinishedUpdateNoticeWithoutAnImageClosesBackToTheScreen) {
    RecoveryMode state = sample_state();
    // Has to be set before the reflash is requested, as it is what turns the request into this
    // notice.
    state.rebase_pending = true;
    bool file_dialog = false;
    static_cast<void>(start_recovery_reflash(state, {}));  // refused: the update comes first
    ASSERT_TRUE(state.modal.has_value());
    // Points into state.modal, so it may not be used once the update below has cleared the dialog.
    const auto* notice = std::get_if<RecoveryModal::FirmwareProgress>(&state.modal->value);
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->notice.kind, Kind::RebaseInterrupted);
    // The call above was given no images, and so the notice cannot offer a retry.
    EXPECT_FALSE(notice->notice.flag);

    ui::testing::Harness harness({800, 1700}, [&] { return recovery_mode_view(state, {}); });
    auto shown = report_of(harness);
    ASSERT_TRUE(
        shown.shows("This version of Quorvane cannot finish it. Update Quorvane, then "
                    "reconnect the device."));
    // Under the notice nothing of the screen answers.
    harness.click(shown.centre_of("Export..."));
    EXPECT_TRUE(recovery_messages(harness).empty());
    harness.click(shown.centre_of("\u00d7"));
    auto messages = recovery_messages(harness);
    ASSERT_EQ(messages.size(), 1U);
    const auto close = std::get<RecoveryMessage::Modal>(messages[0].value);
    EXPECT_TRUE(close.kind.is<RecoveryModal::FirmwareProgress>());
    EXPECT_EQ(close.action, 0);
    // Applies the very message that the click published, so the view and the update function are
    // tested against each other.
    static_cast<void>(recovery_mode_update(state, messages[0], file_dialog));
    EXPECT_FALSE(state.modal.has_value());

    harness.rebuild();
    shown = report_of(harness);
    EXPECT_FALSE(shown.shows("Update Not Finished"));
    harness.click(shown.centre_of("Export..."));
    messages = recovery_messages(harness);
    ASSERT_EQ(messages.size(), 1U);
    EXPECT_EQ(messages[0].value.index(), 2U) << "Export";
    // The menu opens and its items answer.
    harness.click(shown.centre_of("File"));
    EXPECT_TRUE(recovery_messages(harness).empty());
    // The open menu's items are in no earlier report, so a new one is needed to find "Exit".
    shown = report_of(harness);
    ASSERT_TRUE(shown.shows("Exit"));
    harness.click(shown.centre_of("Exit"));
    messages = recovery_messages(harness);
    ASSERT_EQ(messages.size(), 1U);
    const auto* menu = std::get_if<RecoveryMessage::Menu>(&messages[0].value);
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(std::holds_alternative<MenuAction::Quit>(menu->action.value));
}

TEST(DeviceSettingsView, RowsSlidersAndApply) {
    using Tag = normal::DeviceSettingsMessage::Kind;
    // One slider stop in its three forms: the raw device value, the position on the slider and the
    // text beside it.
    struct SliderCase {
        std::uint8_t raw;
        std::uint8_t position;
        std::string_view label;
    };
    // Brightness goes in steps of three: raw 12 is position 12 / 3 = 4, and its label counts from
    // one, hence "5". The two ends are named instead, so 0 is "Min" and 15 is "Max". Both
    // directions are checked, so that a value survives the round trip.
    for (const SliderCase c : {SliderCase{0, 0, "Min"}, SliderCase{3, 1, "2"},
                               SliderCase{12, 4, "5"}, SliderCase{15, 5, "Max"}}) {
        EXPECT_EQ(nm::brightness_position(c.raw), c.position);
        EXPECT_EQ(nm::brightness_raw(c.position), c.raw);
        EXPECT_EQ(nm::display_brightness_label(c.raw), c.label);
    }
    // Here the order differs from the raw order: raw 1, 2 and 3 take positions 0 to 2, while raw
    // 0, "Never", comes last as the longest timeout.
    for (const SliderCase c : {SliderCase{1, 0, "30s"}, SliderCase{2, 1, "60s"},
                               SliderCase{3, 2, "120s"}, SliderCase{0, 3, "Never"}}) {
        EXPECT_EQ(nm::timeout_position(c.raw), c.position);
        EXPECT_EQ(nm::timeout_raw(c.position), c.raw);
        EXPECT_EQ(nm::display_timeout_label(c.raw), c.label);
    }
    EXPECT_EQ(nm::target_fs_voltage_label({0}), "2.00/4.0V");
    EXPECT_EQ(nm::target_fs_voltage_label({10}), "2.50/5.0V");
    EXPECT_EQ(nm::overview_mode_label(nm::OverviewMode::VolumeOnly), "Volume Only");

    normal::DisplayedSettings settings;
    settings.show_overview_mode = true;
    settings.display_timeout = 0;
    settings.display_brightness = 12;
    settings.target_fs_voltage = 10;
    // At this value the view has no Apply button. It appears once pending is changed to Fixed,
    // which by itself changes nothing in settings.
    nm::VolumeMode pending = nm::VolumeMode::Dynamic;
    ui::testing::Harness harness({600, 600},
                                 [&] { return nm::device_settings_view(pending, settings); });
    keep_png(harness, "device_settings");
    auto shown = report_of(harness);
    for (const char* t : {"Display Brightness:", "Display Timeout:", "Overview Screen Layout:",
                          "Full Scale Voltage Output:", "Volume Mode:", "Never", "5"}) {
        EXPECT_TRUE(shown.shows(t)) << t;
    }
    EXPECT_FALSE(shown.shows("Apply"));
    pending = nm::VolumeMode::Fixed;
    settings.show_overview_mode = false;
    harness.rebuild();
    shown = report_of(harness);
    EXPECT_FALSE(shown.shows("Overview Screen Layout:"));
    EXPECT_EQ(shown.count("?"), 2U);
    harness.click(shown.centre_of("Apply"));
    auto messages = messages_of<normal::DeviceSettingsMessage>(harness);
    ASSERT_EQ(messages.size(), 1U);
    EXPECT_EQ(messages[0].kind, Tag::ApplyVolumeMode);
    harness.click(shown.centre_of("\u00d7"));
    EXPECT_EQ(messages_of<normal::DeviceSettingsMessage>(harness),
              (std::vector<normal::DeviceSettingsMessage>{{Tag::Close, 0}}));

    // A drag of the brightness slider from its left end to its right end: one message per
    // step, then one on release.
    const ui::Point label = shown.centre_of("5");
    // The slider's left end is found by going back 154 px from the centre of its value label. A
    // change of the row's widths or spacing has to be repeated here.
    const float left = label.x - 21 - 8 - 125;
    harness.move_cursor({left + 1, label.y});
    harness.press({left + 1, label.y});
    // 26 moves of 5 px, though the slider has just six stops. A message is thus expected when the
    // stop changes and not for each movement.
    for (float x = left + 1; x <= left + 126; x += 5) {
        harness.move_cursor({x, label.y});
    }
    harness.release({left + 126, label.y});
    messages = messages_of<normal::DeviceSettingsMessage>(harness);
    std::vector<normal::DeviceSettingsMessage> expected;
    // Positions 0 to 5 as raw values. 12 is among them although settings still says 12, since the
    // drag's first message had moved the slider to 0.
    for (const int raw : {0, 3, 6, 9, 12, 15}) {
        expected.push_back({Tag::DisplayBrightnessChanged, static_cast<std::uint8_t>(raw)});
    }
    // The release carries 0 and not the level reached, so a receiver has to remember the last
    // change.
    expected.push_back({Tag::DisplayBrightnessReleased, 0});
    EXPECT_EQ(messages, expected);
}

TEST(SignalGeneratorView, StatesNotesAndTheJTest) {
    using M = normal::SignalGeneratorMessage;
    // Without a state there is nothing to report, yet the view offers Enable. The wider payload is
    // off as well, which is what brings up the note about two levels.
    normal::SignalGeneratorModal modal;
    ui::testing::Harness harness({600, 700}, [&] { return nm::signal_generator_view(modal); });
    auto shown = report_of(harness);
    EXPECT_TRUE(shown.shows("No status yet"));
    EXPECT_TRUE(shown.shows("Off"));
    EXPECT_TRUE(shown.shows("Enable"));
    EXPECT_TRUE(
        shown.shows("This firmware's generator has two levels, full scale and -60 dBFS. "
                    "The rest of the range needs the wider generator payload, which this "
                    "unit's firmware does not have."));
    harness.click(shown.centre_of("Enable"));
    EXPECT_EQ(messages_of<M>(harness), (std::vector<M>{M{M::Enable{}}}));

    dsp_device::capability::SignalGeneratorState state;
    state.enabled = true;
    state.armed = true;
    // 2^30 is full scale and is shown as 0.0 dBFS.
    state.amplitude = 1'073'741'824;
    modal.state = state;
    modal.wide_payload = true;
    harness.rebuild();
    shown = report_of(harness);
    EXPECT_TRUE(
        shown.shows("armed: true   enabled: true   host streaming: false   amplitude: 0.0 "
                    "dBFS"));
    EXPECT_TRUE(shown.shows("On"));
    EXPECT_TRUE(shown.shows("Disable"));
    EXPECT_FALSE(
        shown.shows("This firmware's generator has two levels, full scale and -60 dBFS. "
                    "The rest of the range needs the wider generator payload, which this "
                    "unit's firmware does not have."));
    // Zero has no level in decibels and 2^30 + 1 lies above full scale. Both are printed as raw
    // numbers with a remark instead of being converted.
    for (const std::uint32_t raw : {0U, 1'073'741'825U}) {
        modal.state->amplitude = raw;
        EXPECT_EQ(nm::signal_generator_status_line(modal),
                  fmt::format("armed: true   enabled: true   host streaming: false   amplitude: "
                              "{} (unrecognised)",
                              raw));
    }
    // A thousandth of full scale, 1073741.824, rounded up; 20 * log10(1/1000) is -60.
    modal.state->amplitude = 1'073'742;
    EXPECT_TRUE(nm::signal_generator_status_line(modal).ends_with("amplitude: -60.0 dBFS"));

    // The J-Test: fixed level, the carrier note at 96 and 192 kHz, veiled lists.
    modal.waveform = 1;
    modal.state->enabled = false;
    // The carrier is a quarter of the sample rate: 24 kHz at 96 kHz and 48 kHz at 192 kHz, both
    // beyond hearing, against 11.025 kHz at 44.1 kHz. Codes 0 and 1 are the two high rates, so the
    // note is due just for them.
    for (const int rate : {0, 1, 2, 3}) {
        modal.rate = static_cast<std::uint8_t>(rate);
        harness.rebuild();
        shown = report_of(harness);
        EXPECT_TRUE(shown.shows("-3.01 dBFS (fixed by the J-Test)"));
        EXPECT_EQ(shown.shows("Carrier (fs/4) falls outside the audio band at this rate - the "
                              "datasheet J-Test rate is 44.1 kHz."),
                  rate <= 1);
    }
    keep_png(harness, "signal_generator_jtest");
    // The lists sit beside their labels, right of the widest label.
    float lists_x = 0;
    for (const auto& t : shown.texts) {
        // Labels are recognised by their closing colon. The one reaching furthest right sets the
        // column in which the lists begin.
        if (t.text.ends_with(":")) {
            lists_x = std::max(lists_x, t.bounds.x + t.bounds.width);
        }
    }
    lists_x += 18 + 70;
    // Moves to the list on the label's row, clicks it if asked and turns the wheel by one line. It
    // reads shown by reference and therefore uses the newest report, while lists_x keeps the value
    // measured in the J-Test state.
    const auto press_list = [&](std::string_view label, bool press = true) {
        const ui::Point at{lists_x, shown.centre_of(label).y};
        harness.move_cursor(at);
        if (press) {
            harness.click(at);
        }
        harness.send(ui::Event{
            ui::mouse::Event{ui::mouse::WheelScrolled{ui::mouse::ScrollDelta::lines(0, -1)}}});
    };
    press_list("Frequency Mode:");
    press_list("FFT Length:");
    EXPECT_TRUE(messages_of<M>(harness).empty());
    // Without the veil the same wheel steps the list.
    modal.waveform = 0;
    harness.rebuild();
    shown = report_of(harness);
    // No click this time, so the message can come from the wheel alone.
    press_list("FFT Length:", false);
    const auto unveiled = messages_of<M>(harness);
    ASSERT_FALSE(unveiled.empty());
    EXPECT_TRUE(std::holds_alternative<M::FftLength>(unveiled.back().value));
    EXPECT_FALSE(
        shown.shows("Carrier (fs/4) falls outside the audio band at this rate - the "
                    "datasheet J-Test rate is 44.1 kHz."));
}

}  // namespace
}  // namespace quorvane::screen::recovery_mode
