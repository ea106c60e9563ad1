// The application dialogs: which messages the application acts on, what each does, and the
// dialogs' texts, widths and controls, headless.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <quorvane/app/app_modal_view.hpp>
#include <quorvane/app/app_state.hpp>
#include <quorvane/app/device_notices.hpp>
#include <quorvane/app/main_window.hpp>
#include <quorvane/app/system_information.hpp>
#include <quorvane/app/toast_stack.hpp>
#include <quorvane/base/logger.hpp>
#include <ui/testing/harness.hpp>
#include <ui/widget/container.hpp>

#include "dialog_report.hpp"
#include "temp_dir.hpp"

namespace quorvane {
namespace {

using dsp_protocol::DeviceModel;
using quorvane::testing::centre_of;
using quorvane::testing::keep_png;
using quorvane::testing::messages_of;
using quorvane::testing::report_of;
using M = AppModalMessage;

// Test units differ in the last byte alone; `serial(1)` is the one the About dialog shows as
// 0000-0000-0000-0001.
dsp_protocol::SerialNumber serial(std::uint8_t last) {
    dsp_protocol::SerialNumber s;
    s.bytes.back() = last;
    return s;
}

// The id takes both model and serial, so two Ostrels with serials 1 and 2 are different units.
DeviceId physical(DeviceModel model, std::uint8_t last) {
    return {DeviceId::Physical{model, serial(last)}};
}

// A demo id has no serial: there is one per model, and calling this twice gives the same key for
// the unit map.
DeviceId demo(DeviceModel model) {
    return {DeviceId::Demo{model}};
}

// Members are built in the order they stand in: the directory first, then the two environment
// variables that point into it, and only then the constructor body. `initial_state` therefore
// already runs with the test's own config and state directories. Keep `dir` first; the paths of
// the other two are taken from it, and it must outlive them.
class AppModalTest : public ::testing::Test {
  protected:
    TempDir dir;
    ScopedEnv config_home{"XDG_CONFIG_HOME", (dir / "config").c_str()};
    ScopedEnv state_home{"XDG_STATE_HOME", (dir / "state").c_str()};
    AppState state;

    AppModalTest() {
        StartupInputs inputs;
        inputs.config = config::default_config();
        // Set here and not left to the default, because tests below rely on the flag being off
        // until a message turns it on.
        inputs.config.app.show_safety_message_on_startup = false;
        state = initial_state(std::move(inputs), ui::window::Id::unique());
    }
    // The task that `update` returns is dropped, so these tests see only what a message does to
    // the state at once, not what a finished task would report later.
    void send(M message) { (void)state.update(Message{Message::Modal{std::move(message)}}); }
    // Puts the dialog straight into the state, replacing the one that is open, without the message
    // that would open it in the application.
    void open(AppModal::About about) { state.modal = AppModal{std::move(about)}; }
};

TEST_F(AppModalTest, MessagesOfADialogThatIsNotOpenChangeNothing) {
    // A Preferences toggle after About replaced the Preferences dialog.
    open(AppModal::About{});
    // The message asks for the opposite of the present value, so the test would notice it being
    // applied whichever way the default stands.
    const bool before = state.config.app.check_for_updates_on_startup;
    send(M{M::Preferences{{PreferencesMessage::CheckForUpdatesOnStartup{!before}}}});
    EXPECT_EQ(state.config.app.check_for_updates_on_startup, before);
    ASSERT_TRUE(state.modal);
    EXPECT_TRUE(std::holds_alternative<AppModal::About>(state.modal->value));
    // A close of another dialog, and any message with no dialog open.
    send(M{M::ConnectionProblem{}});
    EXPECT_TRUE(state.modal);
    state.modal.reset();
    // The fixture starts with this flag off and the message asks for on, so a flag that is still
    // off shows that the answer was ignored.
    send(M{M::SafetyMessage{{SafetyAnswer::AlwaysShowOnStartup{true}}}});
    EXPECT_FALSE(state.config.app.show_safety_message_on_startup);
    EXPECT_FALSE(state.modal);
}

TEST_F(AppModalTest, PreferencesApplyAtOnceAndStayOpen) {
    state.modal = AppModal{AppModal::Preferences{}};
    // Off first, so that the second message has something to change even where the flag started
    // on.
    send(M{M::Preferences{{PreferencesMessage::CheckForUpdatesOnStartup{false}}}});
    send(M{M::Preferences{{PreferencesMessage::CheckForUpdatesOnStartup{true}}}});
    send(M{M::Preferences{{PreferencesMessage::ShowSafetyMessageOnStartup{true}}}});
    send(M{M::Preferences{{PreferencesMessage::LogLevel{config::LogLevel::Debug}}}});
    EXPECT_TRUE(state.config.app.check_for_updates_on_startup);
    EXPECT_TRUE(state.config.app.show_safety_message_on_startup);
    EXPECT_EQ(state.config.app.log_level, config::LogLevel::Debug);
    ASSERT_TRUE(state.modal);
    send(M{M::Preferences{{PreferencesMessage::Close{}}}});
    EXPECT_FALSE(state.modal);
    // The logger's level is not part of `state`, so a new fixture would not undo the Debug choice
    // for tests that run later in the same process.
    set_log_level(std::nullopt);
}

TEST_F(AppModalTest, SafetyMessageLeavesOnlyThroughIUnderstand) {
    state.config.app.show_safety_message_on_startup = true;
    state.modal = AppModal{AppModal::SafetyMessage{}};
    // The checkbox writes to the config at once but leaves the dialog open; `Understood` below
    // closes it and must not touch the flag again.
    send(M{M::SafetyMessage{{SafetyAnswer::AlwaysShowOnStartup{false}}}});
    EXPECT_FALSE(state.config.app.show_safety_message_on_startup);
    EXPECT_TRUE(state.modal);
    send(M{M::SafetyMessage{{SafetyAnswer::Understood{}}}});
    EXPECT_FALSE(state.modal);
    EXPECT_FALSE(state.config.app.show_safety_message_on_startup);
}

TEST_F(AppModalTest, AboutSelectsCopiesAndOpensTheLicences) {
    open(AppModal::About{});
    send(M{M::About{{AboutDialogMessage::SelectDevice{physical(DeviceModel::Pellow, 2)}}}});
    EXPECT_EQ(std::get<AppModal::About>(state.modal->value).dialog.selected,
              physical(DeviceModel::Pellow, 2));
    // The state holds one dialog at a time: the licences take the place of About and its selection
    // is gone with it, which is why closing them leaves nothing open.
    send(M{M::About{{AboutDialogMessage::ShowThirdPartyLicenses{}}}});
    ASSERT_TRUE(state.modal);
    EXPECT_TRUE(std::holds_alternative<AppModal::ThirdPartyLicenses>(state.modal->value));
    send(M{M::ThirdPartyLicenses{}});
    EXPECT_FALSE(state.modal) << "closing the licences does not return to About";
    open(AppModal::About{});
    // The dialog goes within `update` itself. `send` drops the returned task, so closing does not
    // wait for the clipboard to be written.
    send(M{M::About{{AboutDialogMessage::CopyToClipboard{"text"}}}});
    EXPECT_FALSE(state.modal);
}

TEST_F(AppModalTest, DemoModifiedCloseClosesTheDemoUnit) {
    DeviceEntry entry;
    entry.unit = DemoUnit{DeviceModel::Pellow};
    // The dialog names only the model, so the unit has to be stored under the demo id of that same
    // model for the Close answer to find it.
    state.devices.normal_units.emplace(demo(DeviceModel::Pellow), std::move(entry));
    state.modal = AppModal{AppModal::DemoModified{DeviceModel::Pellow}};
    send(M{M::DemoModified{DemoModifiedAnswer::Cancel}});
    EXPECT_FALSE(state.modal);
    EXPECT_EQ(state.devices.normal_units.size(), 1U);
    // Cancel closed the dialog, and an answer counts only while its dialog is open, so it is
    // opened again for the second answer.
    state.modal = AppModal{AppModal::DemoModified{DeviceModel::Pellow}};
    send(M{M::DemoModified{DemoModifiedAnswer::Close}});
    EXPECT_FALSE(state.modal);
    EXPECT_TRUE(state.devices.normal_units.empty());
    // An assertion and not an expectation: `back()` on an empty vector is undefined, so the test
    // must stop here.
    ASSERT_FALSE(state.toasts.empty());
    EXPECT_EQ(state.toasts.back().text, "Demo Pellow closed");
}

TEST_F(AppModalTest, AwaitingReconnectClosesOnlyOnceTheFlagIsSet) {
    state.modal = AppModal{AppModal::AwaitingReconnect{DeviceModel::Ostrel, serial(1), {}, false}};
    send(M{M::AwaitingReconnect{}});
    EXPECT_TRUE(state.modal);
    // Set on the dialog inside the state, through the reference `std::get` gives; the same close
    // message that was ignored a moment ago is now obeyed.
    std::get<AppModal::AwaitingReconnect>(state.modal->value).not_reconnected = true;
    send(M{M::AwaitingReconnect{}});
    EXPECT_FALSE(state.modal);
}

// One physical unit in the list is enough for "You have unsaved changes for your ..."; demo units
// alone give "Your ... modifications", with "has" for one and "have" for more. Names keep the
// order of the list, with commas and an "and" before the last: Ostrel, Pellow and demo Ostrel. Two
// units of one model are simply named twice, without numbers.
TEST(UnsavedChangesText, NamesTheUnitsAndPicksTheSentence) {
    const std::string question = "\n\nAre you sure you wish to exit Quorvane?";
    const std::vector<std::pair<std::vector<DeviceId>, std::string>> cases = {
        {{physical(DeviceModel::Ostrel, 1)}, "You have unsaved changes for your Ostrel."},
        {{demo(DeviceModel::Ostrel), demo(DeviceModel::Pellow)},
         "Your demo Ostrel and demo Pellow have modifications."},
        {{demo(DeviceModel::Pellow)}, "Your demo Pellow has modifications."},
        {{physical(DeviceModel::Pellow, 1), demo(DeviceModel::Ostrel)},
         "You have unsaved changes for your Pellow and demo Ostrel."},
        {{physical(DeviceModel::Ostrel, 1), physical(DeviceModel::Ostrel, 2)},
         "You have unsaved changes for your Ostrel and Ostrel."},
        {{physical(DeviceModel::Ostrel, 1), physical(DeviceModel::Pellow, 2),
          demo(DeviceModel::Ostrel)},
         "You have unsaved changes for your Ostrel, Pellow and demo Ostrel."},
    };
    for (const auto& [units, sentence] : cases) {
        EXPECT_EQ(unsaved_changes_text(units), sentence + question);
    }
}

// The version's major part is fixed at 1, so the default shows as v1.4 and a `minor` of 10 makes
// 1.10.
ConnectedDevice unit(DeviceModel model, std::uint8_t last, std::uint8_t minor = 4) {
    return {model, serial(last), {1, minor}};
}

TEST(AboutDialog, TabLabelsShownUnitAndLogFolder) {
    const std::vector<ConnectedDevice> three = {
        unit(DeviceModel::Ostrel, 1), unit(DeviceModel::Pellow, 2), unit(DeviceModel::Ostrel, 3)};
    // Only a model that occurs more than once is numbered, counting within the model and in list
    // order: the Ostrels at positions 0 and 2 become (1) and (2), the single Pellow stays bare.
    EXPECT_EQ(device_tab_labels(three),
              (std::vector<std::string>{"Ostrel (1)", "Pellow", "Ostrel (2)"}));
    AboutDialog dialog;
    // The unit is chosen in steps: the dialog's own selection if it is still connected, else the
    // id passed as third argument, else the first of the list, and nothing for an empty list. The
    // checks go through these steps one by one.
    EXPECT_EQ(shown_device(dialog, three, std::nullopt), three[0]);
    EXPECT_EQ(shown_device(dialog, three, physical(DeviceModel::Pellow, 2)), three[1]);
    dialog.selected = physical(DeviceModel::Ostrel, 3);
    EXPECT_EQ(shown_device(dialog, three, physical(DeviceModel::Pellow, 2)), three[2]);
    dialog.selected = physical(DeviceModel::Ostrel, 9);  // gone: ignored, not cleared
    EXPECT_EQ(shown_device(dialog, three, std::nullopt), three[0]);
    EXPECT_EQ(shown_device(dialog, {}, std::nullopt), std::nullopt);
    // Quotes appear only around a path with a space in it, and the no-break space U+00A0 counts as
    // one.
    EXPECT_EQ(log_folder_text("/home/a b/logs"), "\"/home/a b/logs\"");
    EXPECT_EQ(log_folder_text("/home/a\u00a0b"), "\"/home/a\u00a0b\"");
    EXPECT_EQ(log_folder_text("/home/ab/logs"), "/home/ab/logs");
}

// The used memory is left unset to get "Unknown / 16.0GiB", and a single core to get the singular
// "(1 core)". The total is in bytes, 16 times 2^30; the ULL suffix is needed because that product
// does not fit a 32-bit int.
ui::SystemInformation sample_info() {
    ui::SystemInformation info;
    info.os_version = "12";
    info.cpu_brand = "Test CPU";
    info.cpu_cores = 1;
    info.memory_total = 16ULL << 30;
    info.graphics_adapter = "llvmpipe";
    info.graphics_backend = "software";
    return info;
}

// The container takes the whole 1000 x 900 area and centres the view, so a dialog keeps its own
// width. The harness holds on to `view` and may call it again; what a caller's lambda captures by
// reference has to live as long as the harness.
ui::testing::Harness show(std::function<ui::Element()> view) {
    return ui::testing::Harness({1000, 900}, [view = std::move(view)] {
        return ui::widget::container(view()).center(ui::Length::fill());
    });
}

TEST(AboutDialog, ShowsTheUnitsVersionLogFolderAndMachine) {
    // The space in the folder's name is deliberate: the label puts such a path in quotes, while
    // the message must carry it as it is.
    AboutDialog dialog{sample_info(), std::filesystem::path("/tmp/log dir"), std::nullopt};
    const std::vector<ConnectedDevice> two = {unit(DeviceModel::Ostrel, 1),
                                              unit(DeviceModel::Pellow, 2, 10)};
    auto harness = show([&] { return about_view(dialog, two, std::nullopt); });
    keep_png(harness, "about");
    auto report = report_of(harness);
    EXPECT_FLOAT_EQ(report.ids.at("modal-frame").width, 450);
    for (const char* shown :
         {"About", "DSPs", "Ostrel", "Pellow", "Model:", "S/N:", "0000-0000-0000-0001", "v1.4",
          "GUI", "System Information", "12", "Test CPU (1 core)", "Unknown / 16.0GiB",
          "llvmpipe [software]", "Copy to Clipboard", "Third-Party Licenses"}) {
        EXPECT_TRUE(report.shows(shown)) << shown;
    }
    // Clicks only produce messages here; nothing applies them to `dialog`. The Ostrel's page stays
    // in view, so the bounds in `report` hold for the later clicks too, and each `messages_of` is
    // expected to yield just the one message of the click before it.
    harness.click(centre_of(report.bounds_of("Pellow").value()));
    auto selected = messages_of<AboutDialogMessage>(harness);
    ASSERT_EQ(selected.size(), 1U);
    EXPECT_EQ(std::get<AboutDialogMessage::SelectDevice>(selected[0].value).device,
              physical(DeviceModel::Pellow, 2));
    harness.click(centre_of(report.ids.at("about-open-log-folder")));
    auto opened = messages_of<AboutDialogMessage>(harness);
    ASSERT_EQ(opened.size(), 1U);
    EXPECT_EQ(std::get<AboutDialogMessage::OpenLogFolder>(opened[0].value).path, "/tmp/log dir")
        << "opened unquoted";
    harness.click(centre_of(report.bounds_of("Copy to Clipboard").value()));
    auto copied = messages_of<AboutDialogMessage>(harness);
    ASSERT_EQ(copied.size(), 1U);
    // The copied text covers both units, not just the one whose tab is shown.
    EXPECT_EQ(std::get<AboutDialogMessage::CopyToClipboard>(copied[0].value).text,
              system_information_text(dialog.info, two));
}

TEST(AboutDialog, NoUnitNoLogFolder) {
    AboutDialog dialog{sample_info(), std::nullopt, std::nullopt};
    auto harness = show([&] { return about_view(dialog, {}, std::nullopt); });
    auto report = report_of(harness);
    EXPECT_TRUE(report.shows("DSP"));
    EXPECT_TRUE(report.shows("No device connected"));
    EXPECT_TRUE(report.shows("Unavailable"));
    // Without a folder there must be no button at all, since it would have no path to send.
    EXPECT_FALSE(report.ids.contains("about-open-log-folder"));
}

class AppModalViewTest : public AppModalTest {
  protected:
    // The dialog is passed in and need not be the one in `state`, which only supplies the rest the
    // view reads. The harness ends with this call, so tests that click or look at pixels build
    // their own with `show`.
    quorvane::testing::DialogReport shown(const AppModal& modal) {
        auto harness = show([&] { return app_modal_view(modal, state); });
        return report_of(harness);
    }
};

TEST_F(AppModalViewTest, FrameWidthsAndHeads) {
    // The last two dialogs share width and title, so this table does not tell them apart; their
    // texts are tested further down.
    const std::vector<std::tuple<AppModal, float, std::string>> cases = {
        {AppModal{AppModal::Preferences{}}, 400, "Application Preferences"},
        {AppModal{AppModal::ThirdPartyLicenses{}}, 600, "Third-Party Licenses"},
        {AppModal{AppModal::SafetyMessage{}}, 450, "Caution"},
        {AppModal{AppModal::DemoModified{DeviceModel::Ostrel}}, 400, "Device Modified"},
        {AppModal{AppModal::UnsavedChanges{{demo(DeviceModel::Ostrel)}}}, 400, "Unsaved Changes"},
        {AppModal{AppModal::ConnectionProblem{"Ostrel"}}, 400, "Connection Problem"},
        {AppModal{AppModal::GraphicsProblem{sample_info()}}, 400, "Graphics driver problem"},
        {AppModal{AppModal::UpdateInProgress{}}, 350, "Update In Progress"},
        {AppModal{AppModal::AwaitingReconnect{}}, 350, "Update In Progress"},
    };
    for (const auto& [modal, width, title] : cases) {
        const auto report = shown(modal);
        EXPECT_FLOAT_EQ(report.ids.at("modal-frame").width, width) << title;
        EXPECT_TRUE(report.shows(title)) << title;
    }
    EXPECT_TRUE(
        shown(AppModal{AppModal::DemoModified{DeviceModel::Ostrel}})
            .shows("This demo Ostrel has been modified.\n\nAre you sure wish to close it?"));
    // The text comes whole from the open failure; the dialog adds nothing to it.
    const std::string claimed = open_failure_text(
        DeviceModel::Pellow, dsp_device::OpenError{dsp_device::OpenError::InterfaceClaimed{}});
    const auto problem = shown(AppModal{AppModal::ConnectionProblem{claimed}});
    EXPECT_TRUE(
        problem.shows("A Pellow was detected but a connection couldn't be made. Is it "
                      "already connected to another instance of Quorvane?"))
        << claimed;
}

// The two switches stand at the end of their rows, right-aligned with each other and with the
// log-level list, clear of their labels; the switch that is off shows its track on the card.
TEST_F(AppModalViewTest, PreferencesSwitchesLineUpAtTheRowEnds) {
    // The two rounds swap the switches, so each is measured once on and once off.
    for (const bool updates : {false, true}) {
        SCOPED_TRACE(updates);
        state.config.app.check_for_updates_on_startup = updates;
        state.config.app.show_safety_message_on_startup = !updates;
        const AppModal modal{AppModal::Preferences{}};
        auto harness = show([&] { return app_modal_view(modal, state); });
        const auto report = report_of(harness);
        const ui::image::Pixels pixels = harness.render(app_theme());
        const ui::Rectangle frame = report.ids.at("modal-frame");
        const auto at = [&](float x, float y) {
            // Pixels lie row by row with four bytes each: in a picture 1000 wide, the point (10,
            // 2) starts at byte (2 * 1000 + 10) * 4 = 8040. Layout coordinates are used directly
            // as pixel positions, cut down to whole numbers.
            const std::size_t i =
                (static_cast<std::size_t>(y) * pixels.width + static_cast<std::size_t>(x)) * 4;
            return ui::Color::rgb8(pixels.rgba[i], pixels.rgba[i + 1], pixels.rgba[i + 2]);
        };
        // The reference colour is read just inside the left edge at half height, so a layout that
        // draws something there would upset each measurement below.
        const ui::Color card = at(frame.x + 4.0F, frame.y + frame.height / 2.0F);
        // The differences of the three channels are added up: 0.03 in each makes 0.09 and counts
        // as drawn, 0.02 in each makes 0.06 and passes for the card.
        const auto differs = [&](const ui::Color& c) {
            return std::abs(c.r - card.r) + std::abs(c.g - card.g) + std::abs(c.b - card.b) > 0.08F;
        };
        struct Row {
            const char* label;
            float left = 0, right = 0;  // the control's drawn extent
            double most_contrast = 0;
        };
        std::vector<Row> rows = {
            {"Check for updates on startup:"}, {"Show safety message on startup:"}, {"Log level:"}};
        for (Row& row : rows) {
            const auto label = report.bounds_of(row.label);
            ASSERT_TRUE(label.has_value()) << row.label;
            const float y = label->center().y;
            // Starting from the frame's right edge lets `std::min` find the first drawn column. If
            // nothing is drawn, `right` stays 0 and the width of that switch comes out negative,
            // which fails the size check below.
            row.left = frame.right();
            // Walks along the middle line of the label, one column at a time, leaving out a column
            // at each end so that neither the label's last letter nor the frame's border is taken
            // for the control.
            for (float x = label->right() + 1.0F; x < frame.right() - 1.0F; x += 1.0F) {
                const ui::Color c = at(x, y);
                if (differs(c)) {
                    row.left = std::min(row.left, x);
                    // x only grows, so the last column written here is the right end.
                    row.right = x;
                    row.most_contrast = std::max(row.most_contrast,
                                                 static_cast<double>(ui::contrast_ratio(c, card)));
                }
            }
            EXPECT_GE(row.left - label->right(), 12.0F) << row.label << ": clear of its label";
        }
        EXPECT_NEAR(rows[0].right, rows[2].right, 1.5F) << "in line with the list";
        EXPECT_NEAR(rows[1].right, rows[2].right, 1.5F) << "in line with the list";
        // Last column minus first is one less than the number of columns drawn; the tolerance
        // accepts 29 to 34.
        EXPECT_NEAR(rows[0].right - rows[0].left, 31.5F, 2.5F) << "a switch of size 16";
        EXPECT_NEAR(rows[1].right - rows[1].left, 31.5F, 2.5F) << "a switch of size 16";
        // The switch that is off still stands out from the card.
        const Row& off = updates ? rows[1] : rows[0];
        // Judged by its strongest pixel on the scanned line, so a thin outline is enough and the
        // inside of the track may be close to the card's colour.
        EXPECT_GE(off.most_contrast, 3.0);
    }
}

// `AppModal{awaiting}` takes a copy, so the flag is set on the local value and a second dialog is
// built from it. With the flag the text is replaced, not extended, and the multiplication sign of
// the close button appears.
TEST_F(AppModalViewTest, AwaitingReconnectGainsItsCloseButtonWithTheFlag) {
    AppModal::AwaitingReconnect awaiting{DeviceModel::Ostrel, serial(1), {}, false};
    auto waiting = shown(AppModal{awaiting});
    EXPECT_FALSE(waiting.shows("\u00d7"));
    EXPECT_TRUE(waiting.shows("An update is in progress on this device. Keep it powered."));
    awaiting.not_reconnected = true;
    auto overdue = shown(AppModal{awaiting});
    EXPECT_TRUE(overdue.shows("\u00d7"));
    EXPECT_FALSE(overdue.shows("An update is in progress on this device. Keep it powered."));
    EXPECT_TRUE(
        overdue.shows("The device has not reconnected. Keep it powered and check its USB "
                      "cable. If it still does not appear, contact support."));
}

TEST_F(AppModalViewTest, BackdropsAndButtonsSendTheDialogsMessages) {
    state.modal = AppModal{AppModal::UnsavedChanges{{physical(DeviceModel::Ostrel, 1)}}};
    // The view reads `*state.modal` each time it is built, so the dialog must stay open while the
    // harness is in use; the click on Exit does not close it, as its message is only collected.
    auto harness = show([&] { return app_modal_view(*state.modal, state); });
    auto report = report_of(harness);
    harness.click(centre_of(report.bounds_of("Exit").value()));
    auto sent = messages_of<AppModalMessage>(harness);
    ASSERT_EQ(sent.size(), 1U);
    EXPECT_EQ(std::get<M::UnsavedChanges>(sent[0].value).answer, UnsavedChangesAnswer::Exit);
    // The message matches the open dialog by kind, and the close of a different dialog does not.
    EXPECT_TRUE(belongs_to(sent[0], *state.modal));
    EXPECT_FALSE(belongs_to(M{M::ConnectionProblem{}}, *state.modal));
}

TEST(ToastEntries, TheFilterEditorLeavesOutDeviceNotices) {
    std::vector<gui_widget::Toast> toasts = {gui_widget::Toast::make("a"),
                                             gui_widget::Toast::make("unit came"),
                                             gui_widget::Toast::make("b")};
    // A value other than 0 marks a toast as a device notice. The key on the third toast shows that
    // a key alone does not hide one.
    toasts[1].device_notice = 1;
    toasts[2].key = "k";
    std::size_t at = 0;
    std::vector<std::string> shown;
    // `at` is the position the search resumes from, and each call moves it on. Here "a" comes
    // first, then the notice at index 1 is passed over and "b" is returned, then nothing is left
    // and the loop ends with `at` at 3, the size of the list.
    while (auto toast = next_shown_toast(toasts, at)) {
        shown.push_back(toast->text);
        EXPECT_EQ(toast->device_notice, 0);
    }
    EXPECT_EQ(shown, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(at, 3U);
}

}  // namespace
}  // namespace quorvane
