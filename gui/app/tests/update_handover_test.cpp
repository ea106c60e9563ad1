// The application's side of the self-update on a state of the test's own: version checks with
// and without the dialog, download reports, the install requests, staging and the quit it
// leads to, the dialog set aside by the Unsaved Changes prompt, links and copies.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <quorvane/app/app_modal_view.hpp>
#include <quorvane/app/app_state.hpp>
#include <quorvane/app/clipboard.hpp>
#include <quorvane/app/demo_units.hpp>
#include <quorvane/app/update_handover.hpp>
#include <quorvane/build_settings.hpp>
#include <quorvane/update/download.hpp>
#include <ui/runtime/application.hpp>

#include "log_capture.hpp"
#include "temp_dir.hpp"
#include "update_server_fixture.hpp"

namespace quorvane {
namespace {

using update::UpdateProgress;
using M = AppModalMessage;
using D = update::UpdateDialogMessage;
using namespace std::chrono_literals;

// Runs the application state without a window: a message goes into update, the returned task is
// polled by hand, and its messages and actions are collected here to be checked or sent back in.
// What the tests follow is the open modal, the dialog set aside, the toasts and update_handover,
// which holds the downloaded installer, the staging mark and the staged installer. The usual path
// is check, download, stage, quit, and the tests enter it at a chosen point by setting that state
// directly. The exit test at the end runs a real download in a child process.
struct Drained {
    std::vector<Message> messages;
    std::vector<ui::Action> actions;
};

// Polls the task until it ends, or until `ceiling` has passed.
Drained drain(ui::Task& task, std::chrono::seconds ceiling = 0s) {
    Drained out;
    // This waker wakes nobody, so the loop has to poll again by itself after a short sleep.
    const ui::Waker nothing;
    // With the default ceiling of zero the first Pending ends the loop. Whatever the task had
    // ready before that is still collected, which is enough for tasks that only carry window or
    // clipboard actions.
    const auto until = std::chrono::steady_clock::now() + ceiling;
    for (;;) {
        auto p = task.poll(nothing);
        if (p.kind == ui::Task::Poll::Kind::Done) {
            return out;
        }
        if (p.kind == ui::Task::Poll::Kind::Pending) {
            // The ceiling is looked at only when the task has nothing ready. Reaching it returns
            // what was gathered so far without an error, so callers check the number of messages
            // themselves.
            if (std::chrono::steady_clock::now() >= until) {
                return out;
            }
            std::this_thread::sleep_for(5ms);
            continue;
        }
        if (auto* m = std::get_if<ui::Message>(&*p.output)) {
            // A message of another type than the application's is passed over and does not show in
            // the result.
            if (auto* app = m->get_if<Message>()) {
                out.messages.push_back(std::move(*app));
            }
        } else {
            out.actions.push_back(std::move(std::get<ui::Action>(*p.output)));
        }
    }
}

// Counts the window actions that carry the given request type; other kinds of action and other
// window requests add nothing.
template <class Request>
std::size_t window_requests(const std::vector<ui::Action>& actions) {
    std::size_t n = 0;
    for (const auto& a : actions) {
        if (const auto* w = std::get_if<ui::action::Window>(&a.kind())) {
            n += std::holds_alternative<Request>(w->request) ? 1U : 0U;
        }
    }
    return n;
}

Version newer_than_build() {
    Version v = *parse_version(build_settings::version_text);
    ++v.major;
    return v;
}

class UpdateHandoverTest : public ::testing::Test {
  protected:
    // Declared first because the two environment overrides below take their paths from it; members
    // are destroyed in reverse, so it also outlives them. The state comes last and is filled once
    // both variables are redirected.
    TempDir dir;
    ScopedEnv config_home{"XDG_CONFIG_HOME", (dir / "config").c_str()};
    ScopedEnv state_home{"XDG_STATE_HOME", (dir / "state").c_str()};
    AppState state;

    UpdateHandoverTest() {
        StartupInputs inputs;
        // The defaults are used so that no settings on the machine can influence a test.
        inputs.config = config::default_config();
        // Several tests check which dialog is open or that none is, so the start-up message is
        // kept out of the way.
        inputs.config.app.show_safety_message_on_startup = false;
        state = initial_state(std::move(inputs), ui::window::Id::unique());
        // Nothing the tests start may reach the network.
        state.update_settings.api_host = "127.0.0.1:1";
        // Port 1 on the loopback address has no listener, which gives the tests that really start
        // a check or download their failure.
        state.update_settings.download_host = "127.0.0.1:1";
    }
    // Hands the message to the state and returns the follow-up task. Callers that cast the result
    // to void look just at what changed in the state.
    ui::Task send(Message message) { return state.update(std::move(message)); }
    ui::Task send_dialog(D message) {
        return send({Message::Modal{{M::Update{std::move(message)}}}});
    }
    // The update dialog open with the latest version fetched.
    void open_fetched_dialog(Version latest) {
        update::UpdateDialog dialog;
        // Puts the dialog where a successful check would leave it, without running one.
        dialog.latest.value = update::LatestState::Fetched{{"https://example.test/", latest}};
        state.modal = AppModal{AppModal::Update{std::move(dialog)}};
    }
    // The update dialog must be open: an empty modal must not be dereferenced, and another dialog
    // makes std::get throw. Tests assert the modal first where it could be either.
    update::UpdateDialog& dialog() { return std::get<AppModal::Update>(state.modal->value).dialog; }
    void hold_download(const Version& version, const std::filesystem::path& path) {
        // Writes the record and no file. A test that needs the installer on disk has to create it,
        // and some rely on its absence.
        state.update_handover.downloaded = update::Downloaded{path, version, 3, "abc"};
    }
    std::vector<std::string> toast_texts() const {
        std::vector<std::string> texts;
        for (const auto& t : state.toasts) {
            texts.push_back(t.text);
        }
        return texts;
    }
};

TEST_F(UpdateHandoverTest, ACheckForgetsAStaleDownloadAndDeletesItsFile) {
    const Version kept{1, 2, 3};
    const auto file = dir / "installer";
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // check looks at it.
    std::ofstream(file) << "x";

    // The same version keeps the installer.
    hold_download(kept, file);
    (void)send({Message::UpdateCheckFinished{LatestVersion{"https://example.test/", kept}}});
    EXPECT_TRUE(state.update_handover.downloaded.has_value());
    EXPECT_TRUE(std::filesystem::exists(file));

    // A failed check keeps it too.
    (void)send({Message::UpdateCheckFinished{std::string("Connection failed")}});
    EXPECT_TRUE(state.update_handover.downloaded.has_value());

    // Another version: the file goes and the record is forgotten.
    (void)send({Message::UpdateCheckFinished{LatestVersion{"https://example.test/", {1, 2, 4}}}});
    // The check reported 1.2.4 while 1.2.3 was held, so the record no longer fits.
    EXPECT_FALSE(state.update_handover.downloaded.has_value());
    EXPECT_FALSE(std::filesystem::exists(file));

    // A file that cannot be removed: warned, and forgotten all the same.
    const auto locked = dir / "locked";
    // A directory with something in it cannot be removed like a single file, so the deletion fails
    // without relying on permissions, which root would bypass.
    std::filesystem::create_directories(locked / "inside");
    hold_download(kept, locked);
    // Started just before the last check, so the first event captured is that check's warning.
    LogCapture logs;
    (void)send({Message::UpdateCheckFinished{LatestVersion{"https://example.test/", {9, 0, 0}}}});
    EXPECT_FALSE(state.update_handover.downloaded.has_value());
    ASSERT_FALSE(logs.events().empty());
    EXPECT_EQ(logs.events()[0].level, log::Level::Warn);
    EXPECT_EQ(logs.events()[0].message, "Failed to delete a stale downloaded update");
}

TEST_F(UpdateHandoverTest, ACheckResultGoesToTheOpenDialogElseANewerVersionIsAToast) {
    // Derived from the build, so this stays newer than the running version after each release.
    const Version newer = newer_than_build();
    // With the dialog open (pending): applied there, no toast; a held installer of that version
    // is ready to restart.
    hold_download(newer, dir / "installer");
    // A default-made update dialog is in the pending state, still waiting for its check.
    state.modal = AppModal{AppModal::Update{}};
    (void)send({Message::UpdateCheckFinished{LatestVersion{"https://example.test/", newer}}});
    EXPECT_TRUE(std::holds_alternative<update::LatestState::Fetched>(dialog().latest.value));
    EXPECT_TRUE(state.toasts.empty());

    // No dialog: a newer version is a toast; the running version, an older one and a failure
    // are not.
    state.modal.reset();
    (void)send({Message::UpdateCheckFinished{LatestVersion{"https://example.test/", newer}}});
    (void)send({Message::UpdateCheckFinished{
        LatestVersion{"https://example.test/", *parse_version(build_settings::version_text)}}});
    (void)send({Message::UpdateCheckFinished{LatestVersion{"https://example.test/", {0, 0, 1}}}});
    (void)send({Message::UpdateCheckFinished{std::string("Connection failed")}});
    // Four answers were sent and one toast is expected. Comparing the whole list also proves that
    // the other three added nothing.
    EXPECT_EQ(toast_texts(), std::vector<std::string>{"Quorvane " + version_text(newer) +
                                                      " is available. Open Help > Check for "
                                                      "Updates to install it"});
}

// "Check for Updates": a fresh dialog over whatever was open, carrying the held installer and
// the staging mark; its own check answers that dialog. With another dialog open, an answer is a
// toast again.
TEST_F(UpdateHandoverTest, CheckForUpdatesOpensAFreshDialogThatItsOwnCheckAnswers) {
    const Version held{1, 2, 3};
    hold_download(held, dir / "installer");
    // Set by hand, as if an earlier request to install were still running; the new dialog must
    // learn of it from here.
    state.update_handover.staging = true;
    state.modal = AppModal{AppModal::Preferences{}};
    ui::Task check = send({Message::Menu{MenuAction{MenuAction::CheckForUpdates{}}}});
    // The preferences dialog was open and has been replaced. The assertion also protects the
    // dialog() calls that follow.
    ASSERT_TRUE(state.modal && std::holds_alternative<AppModal::Update>(state.modal->value));
    EXPECT_TRUE(std::holds_alternative<update::LatestState::Pending>(dialog().latest.value));
    EXPECT_TRUE(std::holds_alternative<UpdateProgress::NotStarted>(dialog().progress.value));
    // The held version comes from update_handover, so the dialog can tell later whether the
    // version it fetches is already on disk.
    EXPECT_EQ(dialog().downloaded_version, held);
    EXPECT_TRUE(dialog().staging);

    // The update service cannot be reached here: the dialog shows the failure, nothing else.
    ASSERT_FALSE(check.is_none());
    // The 120 seconds are an upper limit; drain returns as soon as the check ends.
    auto result = drain(check, 120s);
    ASSERT_EQ(result.messages.size(), 1u);
    ASSERT_TRUE(std::holds_alternative<Message::UpdateCheckFinished>(result.messages[0].value));
    (void)send(std::move(result.messages[0]));
    // The same failure with no update dialog open would leave no trace, as the test before this
    // one shows.
    EXPECT_TRUE(std::holds_alternative<update::LatestState::Failed>(dialog().latest.value));
    EXPECT_TRUE(state.toasts.empty());
    EXPECT_TRUE(state.update_handover.downloaded.has_value());  // a failure keeps the installer

    // An answer while the preferences are open leaves them open and shows a newer version only.
    state.modal = AppModal{AppModal::Preferences{}};
    (void)send({Message::UpdateCheckFinished{
        LatestVersion{"https://example.test/", *parse_version(build_settings::version_text)}}});
    (void)send(
        {Message::UpdateCheckFinished{LatestVersion{"https://example.test/", newer_than_build()}}});
    EXPECT_TRUE(std::holds_alternative<AppModal::Preferences>(state.modal->value));
    // The answer naming the running version added no toast, so the list holds the newer one alone.
    EXPECT_EQ(toast_texts(),
              std::vector<std::string>{"Quorvane " + version_text(newer_than_build()) +
                                       " is available. Open Help > Check for "
                                       "Updates to install it"});
}

TEST_F(UpdateHandoverTest, DownloadReportsReachOnlyAFetchedDialog) {
    using E = update::DownloadEvent;
    // Progress while the Preferences dialog is open: nothing shown, nothing kept.
    state.modal = AppModal{AppModal::Preferences{}};
    (void)send({Message::UpdateDownload{{E::Progress{0.5F}}}});
    EXPECT_TRUE(state.toasts.empty());
    EXPECT_TRUE(std::holds_alternative<AppModal::Preferences>(state.modal->value));

    // The update dialog still checking drops progress.
    state.modal = AppModal{AppModal::Update{}};
    (void)send({Message::UpdateDownload{{E::Progress{0.5F}}}});
    // A progress report is dropped while the latest version is still pending, so the dialog keeps
    // its initial status.
    EXPECT_TRUE(std::holds_alternative<UpdateProgress::NotStarted>(dialog().progress.value));

    // Fetched: progress replaces the status, the finished download is kept and ready.
    open_fetched_dialog({2, 0, 0});
    (void)send({Message::UpdateDownload{{E::Progress{0.25F}}}});
    ASSERT_TRUE(std::holds_alternative<UpdateProgress::Downloading>(dialog().progress.value));
    // Exact comparison is fine here, because 0.25 has an exact binary form and is passed through
    // unchanged.
    EXPECT_EQ(std::get<UpdateProgress::Downloading>(dialog().progress.value).fraction, 0.25F);
    (void)send({Message::UpdateDownload{
        {E::Finished{update::Downloaded{dir / "setup", {2, 0, 0}, 10, "ff"}}}}});
    // One finished report has two effects: the dialog becomes ready, and update_handover keeps the
    // record that a later restart request needs. The file itself is not looked at, as none was
    // written.
    EXPECT_TRUE(std::holds_alternative<UpdateProgress::ReadyToRestart>(dialog().progress.value));
    ASSERT_TRUE(state.update_handover.downloaded.has_value());
    EXPECT_EQ(state.update_handover.downloaded->version, (Version{2, 0, 0}));

    // A failure with no dialog open is a toast.
    state.modal.reset();
    (void)send({Message::UpdateDownload{{E::Finished{std::string("Connection failed")}}}});
    // With no dialog to show it, the reason is appended to a fixed sentence.
    EXPECT_EQ(toast_texts(),
              std::vector<std::string>{"The update could not be installed. Connection failed"});
}

TEST_F(UpdateHandoverTest, UpdateNowShowsZeroAndItsDownloadReportsItsEnd) {
    open_fetched_dialog({2, 0, 0});
    // The dialog is already at zero when this returns, before the task is polled, so the user sees
    // the download begin at once.
    ui::Task download = send_dialog({D::UpdateNow{{2, 0, 0}}});
    ASSERT_TRUE(std::holds_alternative<UpdateProgress::Downloading>(dialog().progress.value));
    EXPECT_EQ(std::get<UpdateProgress::Downloading>(dialog().progress.value).fraction, 0.0F);
    // Nobody listens on the test's host: the download ends with one failure report.
    auto reports = drain(download, 120s);
    // Only the last message is examined, so progress reports before it would not disturb the test.
    ASSERT_FALSE(reports.messages.empty());
    auto* last = std::get_if<Message::UpdateDownload>(&reports.messages.back().value);
    ASSERT_NE(last, nullptr);
    auto* finished = std::get_if<update::DownloadEvent::Finished>(&last->event.value);
    ASSERT_NE(finished, nullptr);
    // The outcome holds either the finished download or a string with the reason for the failure.
    EXPECT_TRUE(std::holds_alternative<std::string>(finished->outcome));
}

TEST_F(UpdateHandoverTest, InstallRequestsBeforeADownloadAndTwiceAreRefused) {
    open_fetched_dialog({2, 0, 0});
    LogCapture logs;
    // Without a held download there is nothing to stage: no task comes back and the staging mark
    // stays off.
    EXPECT_TRUE(send_dialog({D::RestartNow{}}).is_none());
    EXPECT_EQ(logs.messages().back(), "Asked to install an update that has not been downloaded");
    EXPECT_FALSE(state.update_handover.staging);

    // Only the record is made. The path has no file behind it, which is what makes the staging
    // fail further down.
    hold_download({2, 0, 0}, dir / "setup");
    ui::Task staging = send_dialog({D::RestartNow{}});
    EXPECT_FALSE(staging.is_none());
    // The mark is set before the task is drained. That is what lets the second request, sent while
    // the first is unfinished, be refused.
    EXPECT_TRUE(state.update_handover.staging);
    EXPECT_TRUE(std::holds_alternative<UpdateProgress::Installing>(dialog().progress.value));
    EXPECT_TRUE(send_dialog({D::RestartNow{}}).is_none());
    EXPECT_EQ(logs.messages().back(),
              "The update is already being staged; ignoring the second request to install it");
    // The missing installer fails its staging: the result clears the mark and shows the failure.
    auto staged = drain(staging, 60s);
    ASSERT_EQ(staged.messages.size(), 1u);
    (void)send(std::move(staged.messages[0]));
    // The mark has to go on failure as well. Left set, it would turn every later request away as a
    // second one.
    EXPECT_FALSE(state.update_handover.staging);
    EXPECT_TRUE(std::holds_alternative<UpdateProgress::Failed>(dialog().progress.value));
    EXPECT_EQ(logs.messages().back(), "Failed to stage the Quorvane update");
}

// Builds what a finished staging hands over. The message carries a shared pointer to the slot, and
// the state takes the installer out of it; a slot without an installer means there is nothing to
// install.
std::shared_ptr<update::StagedSlot> filled_slot(const std::filesystem::path& setup) {
    auto slot = std::make_shared<update::StagedSlot>();
    slot->installer = update::StagedInstaller{setup, update::InstallScope::CurrentUser, 1, "00"};
    return slot;
}

TEST_F(UpdateHandoverTest, StagingDoneWhileAUnitIsWrittenKeepsNothing) {
    create_demo_unit(state, DeviceModel::Ostrel);
    // A progress value on the unit marks a device operation as running, which must hold back the
    // quit.
    state.devices.normal_units.begin()->second.normal.progress =
        screen::normal_mode::DeviceProgress{};
    state.update_handover.staging = true;
    auto task = send({Message::UpdateStaged{filled_slot(dir / "setup")}});
    EXPECT_FALSE(state.update_handover.staging);
    // The installer is not kept for later. The toast therefore asks the user to check for updates
    // again once the operation is done.
    EXPECT_FALSE(state.update_handover.staged.has_value());
    EXPECT_EQ(window_requests<ui::action::Window::Close>(drain(task).actions), 0u);
    EXPECT_EQ(toast_texts().back(),
              "The update is ready, but a device operation is still running. Finish it, then "
              "check for updates again");
}

TEST_F(UpdateHandoverTest, StagingDoneKeepsTheInstallerAndQuits) {
    // Opens a second window in the state, so that quitting has two windows to close: the main one
    // and the filter editor.
    state.filter_editor_window = ui::window::Id::unique();
    auto task = send({Message::UpdateStaged{filled_slot(dir / "setup")}});
    ASSERT_TRUE(state.update_handover.staged.has_value());
    // Quitting is expressed as window actions in the returned task, so the task has to be drained
    // to see them.
    EXPECT_EQ(window_requests<ui::action::Window::Close>(drain(task).actions), 2u);
    // An empty slot keeps nothing and does not quit.
    state.update_handover.staged.reset();
    auto empty = send({Message::UpdateStaged{std::make_shared<update::StagedSlot>()}});
    // An empty task means that no close was requested.
    EXPECT_TRUE(empty.is_none());
    EXPECT_FALSE(state.update_handover.staged.has_value());
}

TEST_F(UpdateHandoverTest, UnsavedChangesSetTheUpdateDialogAsideAndCancelBringsItBack) {
    create_demo_unit(state, DeviceModel::Ostrel);
    auto& entry = state.devices.normal_units.begin()->second;
    auto* editor = screen::editor::loaded_editor(entry.slots, ProfileId::One);
    // The editor is a pointer that can be null, so the test stops here if the demo unit's first
    // profile is not loaded.
    ASSERT_NE(editor, nullptr);
    // Chooses whichever rate is not stored, for example 192 when 96 is stored. The current and
    // stored values then differ whatever the demo unit starts with, which counts as an unsaved
    // change.
    editor->sampling_rate.current = editor->sampling_rate.stored == dsp::SampleRate::Sr96
                                        ? dsp::SampleRate::Sr192
                                        : dsp::SampleRate::Sr96;
    open_fetched_dialog({2, 0, 0});
    dialog().downloaded_version = Version{2, 0, 0};
    hold_download({2, 0, 0}, dir / "setup");
    // From here the state is set up as in the middle of an installation: version held, staging
    // mark on and dialog showing the installing status.
    state.update_handover.staging = true;
    dialog().progress = {UpdateProgress::Installing{}};

    auto task = send({Message::UpdateStaged{filled_slot(dir / "setup")}});
    // The quit is held back by the prompt, so no window action comes out.
    EXPECT_TRUE(task.is_none());
    ASSERT_TRUE(state.modal.has_value());
    ASSERT_TRUE(std::holds_alternative<AppModal::UnsavedChanges>(state.modal->value));
    // There is room for one modal, so the update dialog is kept here while the prompt is shown.
    ASSERT_TRUE(state.set_aside_update.has_value());

    (void)send({Message::Modal{{M::UnsavedChanges{UnsavedChangesAnswer::Cancel}}}});
    // Cancel gives up the quit, so the staged installer must go too. Otherwise a later ordinary
    // close would start the installation.
    EXPECT_FALSE(state.update_handover.staged.has_value());
    EXPECT_FALSE(state.set_aside_update.has_value());
    ASSERT_TRUE(state.modal.has_value());
    ASSERT_TRUE(std::holds_alternative<AppModal::Update>(state.modal->value));
    // The dialog was set aside showing the installing status. It must not come back that way,
    // because nothing is being staged any more; ready is right since the download is still held.
    EXPECT_TRUE(std::holds_alternative<UpdateProgress::ReadyToRestart>(dialog().progress.value));
    EXPECT_FALSE(dialog().staging);
    // The download is still held: "Restart now" stages it again.
    EXPECT_FALSE(send_dialog({D::RestartNow{}}).is_none());

    // Without a kept installer the prompt replaces the dialog, and Cancel leaves none.
    state.update_handover.staging = false;
    // The previous request set the staging mark again, so it is cleared above and the dialog
    // opened afresh. This close comes from the window itself, with no staged installer behind it.
    open_fetched_dialog({2, 0, 0});
    (void)send({Message::Window{state.main_window, {WindowEvent::CloseRequested{}}}});
    ASSERT_TRUE(std::holds_alternative<AppModal::UnsavedChanges>(state.modal->value));
    // The dialog is set aside only for a quit that the update started. Here it is simply replaced.
    EXPECT_FALSE(state.set_aside_update.has_value());
    (void)send({Message::Modal{{M::UnsavedChanges{UnsavedChangesAnswer::Cancel}}}});
    EXPECT_FALSE(state.modal.has_value());
}

// The prompt follows its units: each one that leaves (unplugged, or re-attached and so reloaded)
// is dropped from it and the text names the rest; the last one leaving ends it as Cancel does,
// with the update dialog back, the installer dropped and no window closed.
TEST_F(UpdateHandoverTest, UnitsLeavingTheUnsavedChangesPromptLeaveItAsCancelDoes) {
    namespace session = dsp_device::session;
    // Wraps a device event the way the session delivers it, so the tests go through the same
    // message path as a real unit.
    const auto session_event = [](const SerialNumber& serial, session::DeviceEvent event) {
        return Message{Message::Session{std::make_shared<session::SessionEvent>(
            session::SessionEvent{session::SessionEvent::Device{serial, std::move(event)}})}};
    };
    // Brings a unit in as attached and then loaded, in that order, and returns the two names it
    // goes by: the serial for session events and the DeviceId for the prompt. Calling it again
    // after a detach restores the unit.
    const auto load = [&](std::uint8_t last, DeviceModel model) {
        // The serials differ in their last byte alone, which is enough to tell the three units
        // apart.
        const SerialNumber serial{{0, 0, 0, 0, 0, 0, 0, last}};
        session::UnitDescription unit;
        unit.model = model;
        unit.serial_number = serial;
        (void)send(session_event(serial, {session::DeviceEvent::Attached{unit}}));
        (void)send(session_event(
            serial, {session::DeviceEvent::Loaded{
                        {std::make_shared<const session::LoadedState>(session::LoadedState{})}}}));
        return std::pair{serial, DeviceId{DeviceId::Physical{model, serial}}};
    };
    // Gives no text both when nothing is open and when another dialog is, so a comparison with an
    // expected text fails in either case.
    const auto prompt_text = [&]() -> std::optional<std::string> {
        if (!state.modal) {
            return std::nullopt;
        }
        const auto* prompt = std::get_if<AppModal::UnsavedChanges>(&state.modal->value);
        return prompt != nullptr ? std::optional(unsaved_changes_text(prompt->units))
                                 : std::nullopt;
    };
    const auto [ostrel_serial, ostrel] = load(1, DeviceModel::Ostrel);
    const auto [pellow_serial, pellow] = load(2, DeviceModel::Pellow);
    const auto [third_serial, third] = load(3, DeviceModel::Ostrel);

    // Both rounds send the same events. Only the ending differs: with a staged installer the
    // update dialog returns, without one no dialog is left.
    for (const bool staged : {true, false}) {
        SCOPED_TRACE(staged ? "with an installer staged" : "without an update");
        if (staged) {
            open_fetched_dialog({2, 0, 0});
            hold_download({2, 0, 0}, dir / "setup");
            // Set directly instead of through the staging message, which would have started the
            // quit on its own.
            state.update_handover.staged =
                update::StagedInstaller{dir / "setup", update::InstallScope::CurrentUser, 1, "00"};
        }
        // Opened directly with two chosen units, so none of them needs a real unsaved change.
        open_unsaved_changes(state, {ostrel, pellow});
        ASSERT_EQ(prompt_text(), unsaved_changes_text(std::vector{ostrel, pellow}));
        // A unit the prompt does not name changes nothing.
        (void)send(session_event(third_serial, {session::DeviceEvent::Detached{}}));
        // The text still names both, so the detach of the third unit was matched against the
        // prompt's own list.
        EXPECT_EQ(prompt_text(), unsaved_changes_text(std::vector{ostrel, pellow}));

        auto first = send(session_event(ostrel_serial, {session::DeviceEvent::Detached{}}));
        // A unit leaving does not count as an answer to the prompt, so no window may close while
        // another unit is still named.
        EXPECT_EQ(window_requests<ui::action::Window::Close>(drain(first).actions), 0u);
        EXPECT_EQ(prompt_text(), unsaved_changes_text(std::vector{pellow}));
        // The first departure leaves the installer alone, so this is true in the first round and
        // false in the second.
        EXPECT_EQ(state.update_handover.staged.has_value(), staged);

        session::UnitDescription again;
        again.model = DeviceModel::Pellow;
        again.serial_number = pellow_serial;
        // A re-attached unit is read anew, so its unsaved changes are gone although its serial is
        // the same. It leaves the prompt just as a detached one does.
        auto last = send(session_event(pellow_serial, {session::DeviceEvent::Reattached{again}}));
        // The prompt is now empty, but that must not be taken as permission to quit with the close
        // still pending.
        EXPECT_EQ(window_requests<ui::action::Window::Close>(drain(last).actions), 0u);
        EXPECT_FALSE(state.update_handover.staged.has_value());
        EXPECT_FALSE(state.set_aside_update.has_value());
        if (staged) {
            ASSERT_TRUE(state.modal.has_value());
            ASSERT_TRUE(std::holds_alternative<AppModal::Update>(state.modal->value));
            // Ready to restart because the download record is still held; just the staged
            // installer was dropped.
            EXPECT_TRUE(
                std::holds_alternative<UpdateProgress::ReadyToRestart>(dialog().progress.value));
        } else {
            EXPECT_FALSE(state.modal.has_value());
        }
        // Loaded again for the second round.
        (void)load(1, DeviceModel::Ostrel);
        (void)load(2, DeviceModel::Pellow);
        (void)load(3, DeviceModel::Ostrel);
    }
}

TEST_F(UpdateHandoverTest, OnlyWebLinksReachTheBrowser) {
    struct Case {
        std::string url;
        bool opened;
    };
    // Two web schemes that may be opened, then a local file and a custom scheme that must be
    // refused before the desktop sees them.
    const std::vector<Case> cases = {{"https://example.test/downloads", true},
                                     {"http://example.test/", true},
                                     {"file:///etc/passwd", false},
                                     {"quorvane-helper://run", false}};
    for (const auto& c : cases) {
        std::vector<std::string> opened;
        // Records the address instead of starting a browser. It refers to a list that lives for
        // one round only, so it is replaced at the start of the next round and again after the
        // loop before another link is sent.
        state.open_url = [&](std::string_view url) -> tl::expected<void, std::string> {
            opened.emplace_back(url);
            return {};
        };
        // Toasts stay in the state between rounds, so they are cleared to make the count below
        // belong to this case alone.
        state.toasts.clear();
        open_fetched_dialog({2, 0, 0});
        LogCapture logs;
        (void)send_dialog({D::OpenLink{c.url}});
        // A refused link must not reach the opener at all, so the list stays empty and one toast
        // appears instead.
        EXPECT_EQ(opened.size(), c.opened ? 1u : 0u) << c.url;
        EXPECT_EQ(state.toasts.size(), c.opened ? 0u : 1u) << c.url;
        if (!c.opened) {
            EXPECT_EQ(logs.messages().back(),
                      "Failed to open browser to show Quorvane downloads page");
        }
    }
    // A desktop that fails to open a web page: the warning and the toast.
    state.open_url = [](std::string_view) -> tl::expected<void, std::string> {
        return tl::unexpected(std::string("no browser"));
    };
    state.toasts.clear();
    (void)send_dialog({D::OpenLink{"https://example.test/"}});
    // The same outcome for the user as a refused link, but here the opener was called and reported
    // an error itself.
    EXPECT_EQ(toast_texts(), std::vector<std::string>{
                                 "There was an error when trying to open the Quorvane downloads "
                                 "page in the browser. Please try navigating to the Vellquist "
                                 "website manually"});
}

// The one clipboard write of a task: its text, and the message its success brings.
std::pair<std::string, Message> clipboard_write_of(ui::Task& task) {
    auto drained = drain(task);
    for (auto& a : drained.actions) {
        // A clipboard action may also come without a write, so the text is checked as well as the
        // kind.
        if (auto* c = std::get_if<ui::action::Clipboard>(&a.kind()); c != nullptr && c->write) {
            // An empty optional reports that the write succeeded. The application's reply to that
            // is built here, but takes effect only when the caller sends it.
            auto reply = c->on_written(std::nullopt);
            return {*c->write, std::move(*reply.get_if<Message>())};
        }
    }
    ADD_FAILURE() << "no clipboard write";
    // Adding a failure does not leave the function, so something has to be returned. The empty
    // text then fails the caller's comparison too.
    return {std::string(), Message{Message::AnimationTick{}}};
}

TEST_F(UpdateHandoverTest, CopiesCarryTheirTextAndLabel) {
    // Each case opens the dialog its message belongs to, since a copy is handled by that dialog.
    // The label is the start of the toast, and the last field tells whether copying closes the
    // dialog.
    struct Case {
        std::function<void()> open;
        M message;
        std::string label;
        bool closes;
    };
    const std::string command(update::upgrade_command(update::Distribution::Apt));
    const std::vector<Case> cases = {
        {[&] {
             open_fetched_dialog({2, 0, 0});
         },
         M{M::Update{{D::CopyCommand{command}}}}, "Upgrade command", false},
        {[&] { state.modal = AppModal{AppModal::About{}}; },
         M{M::About{{AboutDialogMessage::CopyToClipboard{"about text"}}}}, "\"About\" text", true},
        {[&] { state.modal = AppModal{AppModal::GraphicsProblem{}}; },
         M{M::GraphicsProblem{{GraphicsProblemMessage::CopyDetails{"details"}}}},
         "Graphics details", false},
    };
    for (const auto& c : cases) {
        c.open();
        // Reads the text back out of the message, so the clipboard is compared with exactly what
        // was sent and the cases need no separate field for it.
        const std::string carried = std::visit(
            [](const auto& m) -> std::string {
                using T = std::decay_t<decltype(m)>;
                // The branches have to be compile-time ones: each reads a member that the other
                // message types need not have.
                if constexpr (std::is_same_v<T, M::Update>) {
                    return std::get<D::CopyCommand>(m.message.value).text;
                } else if constexpr (std::is_same_v<T, M::About>) {
                    return std::get<AboutDialogMessage::CopyToClipboard>(m.message.value).text;
                } else if constexpr (std::is_same_v<T, M::GraphicsProblem>) {
                    return std::get<GraphicsProblemMessage::CopyDetails>(m.message.value).text;
                }
                // Reached for the message types that no case uses.
                return {};
            },
            c.message.value);
        ui::Task task = send({Message::Modal{c.message}});
        // Copying the "About" text closes its dialog, while the other two stay open so the user
        // can go on reading.
        EXPECT_EQ(state.modal.has_value(), !c.closes) << c.label;
        auto [text, written] = clipboard_write_of(task);
        EXPECT_EQ(text, carried) << c.label;
        // Cleared so that the toast checked next can come only from the reply to the write.
        state.toasts.clear();
        (void)send(std::move(written));
        // The toast is expected after the write has been reported, not when the copy was asked
        // for.
        EXPECT_EQ(toast_texts(), std::vector<std::string>{c.label + " copied to clipboard"});
    }
    // Spelled out in full, because users run this line as it is. A changed package name or option
    // must fail here.
    EXPECT_EQ(command, "sudo apt update && sudo apt install --only-upgrade quorvane");
}

TEST_F(UpdateHandoverTest, TheStartCheckFollowsThePreferenceAndSmokeMode) {
    // The smoke mode is off at this point, so the preference alone decides.
    state.config.app.check_for_updates_on_startup = false;
    EXPECT_TRUE(startup_update_check(state).is_none());
    state.config.app.check_for_updates_on_startup = true;
    // The preference is on now, so the empty task is due to the smoke run. An automated start must
    // not ask the update service.
    state.smoke.state = smoke::SmokeRecord::State::Waiting;
    EXPECT_TRUE(startup_update_check(state).is_none());
    state.smoke.state = smoke::SmokeRecord::State::Off;
    ui::Task check = startup_update_check(state);
    ASSERT_FALSE(check.is_none());
    auto result = drain(check, 120s);
    // The start check answers with the same message as the menu's check, so both go through one
    // handler.
    ASSERT_EQ(result.messages.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<Message::UpdateCheckFinished>(result.messages[0].value));
}

TEST_F(UpdateHandoverTest, AnInstallerChangedBeforeTheCloseIsNotStartedAndTheCopyRelaunches) {
    const auto marker = dir / "relaunched";
    const auto relaunch = dir / "relaunch.sh";
    // The script appends instead of overwriting, so each run leaves its own line and a second
    // relaunch would be visible.
    std::ofstream(relaunch) << "#!/bin/sh\necho run >> '" << marker.string() << "'\n";
    // The script has to be executable to be started as the relaunch program.
    std::filesystem::permissions(relaunch, std::filesystem::perms::owner_all);
    state.update_settings.relaunch_program = relaunch;
    const auto setup = dir / "setup";
    // The file holds 20 bytes that do not fit the size and digest recorded for it below, as if it
    // had been changed after staging.
    std::ofstream(setup) << "not what was checked";
    // Made executable too, so that a refusal comes from the comparison of the contents and not
    // from a missing permission.
    std::filesystem::permissions(setup, std::filesystem::perms::owner_all);
    state.update_handover.staged =
        update::StagedInstaller{setup, update::InstallScope::CurrentUser, 3, "00"};

    LogCapture logs;
    // This is the closed event, not the request to close. The installer is handled once the window
    // is really gone.
    auto closing = send({Message::Window{state.main_window, {WindowEvent::Closed{}}}});
    // Taken out of the state at the first close, so the second close below finds nothing to
    // install or relaunch.
    EXPECT_FALSE(state.update_handover.staged.has_value());
    const auto messages = logs.messages();
    EXPECT_NE(std::find(messages.begin(), messages.end(),
                        "Failed to install the Quorvane update; relaunching the version that is "
                        "still installed"),
              messages.end());
    // The relaunch runs once; a second close starts nothing.
    const auto until = std::chrono::steady_clock::now() + 60s;
    // The script runs as a process of its own, so the test waits for its file, for at most 60
    // seconds.
    while (!std::filesystem::exists(marker) && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(10ms);
    }
    (void)send({Message::Window{state.main_window, {WindowEvent::Closed{}}}});
    // A wrongly started second script needs time to write its line, and without this pause the
    // check could pass too early.
    std::this_thread::sleep_for(200ms);
    std::ifstream read(marker);
    std::string all((std::istreambuf_iterator<char>(read)), {});
    // Two runs would read as two lines, and no run as an empty text.
    EXPECT_EQ(all, "run\n");
}

// How an exit mid-download ended, as the child's exit status.
enum ExitMidDownload : int {
    Clean = 0,
    // The value 1 is left unused, since it is a common exit status for unrelated failures.
    NoTransfer = 2,    // the installer was never asked for
    SlowShutdown = 3,  // the runtime took 5 s or more to close
    Failed = 4,        // the dropped download was logged as a failure
};

// In a process of its own (the runtime closes once per process): the real download against the
// fixture server with the installer's `rule`, its task dropped once the installer's transfer is
// under way, then the runtime's close, as at the application's exit.
int exit_mid_download(const std::string& rule) {
    // Declared before everything that talks to it, so it is destroyed last and still answers while
    // the download is being given up.
    update_fixture::UpdateServer server;
    const update_fixture::Keys keys;
    const TempDir folder;
    const std::string installer = update_fixture::fake_installer();
    const std::string path = "/files/Quorvane-next.bin";
    // The size and digest are computed from the very bytes being served, so the manifest is
    // consistent and the download gets as far as the installer.
    const std::string manifest =
        R"({"schema":1,"version":"9.0.0","files":{"linux-x86_64":{"url":"https://)" +
        server.host() + path + R"(","name":"Quorvane next","size":)" +
        std::to_string(installer.size()) + R"(,"sha256":")" +
        update::sha256_hex(std::as_bytes(std::span(installer))) + "\"}}}\n";
    const auto& work = server.work();
    update_fixture::write_file(work / "latest.json", manifest);
    // The signature covers the exact manifest text, including its final line break. Changing the
    // text after signing, or writing it differently to the file, would end the download before the
    // transfer begins.
    update_fixture::write_file(work / "latest.json.sig",
                               update_fixture::base64(keys.sign(manifest)) + "\n");
    update_fixture::write_file(work / "installer.bin", installer);
    const auto file = [&](const char* name) { return (work / name).string(); };
    // Maps each requested path to a file in the work folder. The caller's rule goes inside the
    // installer's entry, before its closing brace, which is why it has to begin with a comma.
    server.set_rules(R"({"/quorvane/latest.json":{"body":")" + file("latest.json") +
                     R"("},"/quorvane/latest.json.sig":{"body":")" + file("latest.json.sig") +
                     R"(","content_type":"text/plain"},")" + path + R"(":{"body":")" +
                     file("installer.bin") + "\"" + rule + "}}");

    update::UpdateSettings settings;
    settings.api_host = server.host();
    settings.download_host = server.host();
    // The public half of the key that signed the manifest above; together with the server's own
    // certificate file it lets this server be accepted.
    settings.release_public_key = keys.public_text();
    // Must be the same key as in the manifest's list of files, or no installer would be found for
    // this platform.
    settings.platform_key = "linux-x86_64";
    settings.ca_file = server.ca();
    settings.update_folder = folder.path() / "update";

    // Capturing starts before the download, so a failure logged at any moment up to the final
    // check is seen.
    const LogCapture logs;
    // Held in an optional so that the task can be destroyed at a chosen moment, before the runtime
    // closes, instead of at the end of the function.
    std::optional<ui::Task> task = start_update_download({9, 0, 0}, settings);
    const auto asked = [&] {
        // Looks in the server's list of requests for the installer's path. That request follows
        // the manifest and its signature, so seeing it means both were accepted.
        const auto requests = server.requests();
        return std::find(requests.begin(), requests.end(), path) != requests.end();
    };
    // Waits at most 60 seconds. Nothing polls the task meanwhile, so the transfer gets under way
    // without it.
    for (const auto until = std::chrono::steady_clock::now() + 60s;
         !asked() && std::chrono::steady_clock::now() < until;) {
        std::this_thread::sleep_for(20ms);
    }
    if (!asked()) {
        // Without a running transfer the rest would prove nothing, so this gets a status of its
        // own instead of passing as a clean exit.
        return NoTransfer;
    }
    // Drops the task in the middle of the transfer, as happens when the application goes away.
    task.reset();
    // Taken after the drop, so the five seconds measure the runtime's close alone.
    const auto closing = std::chrono::steady_clock::now();
    ui::runtime::shutdown();
    if (std::chrono::steady_clock::now() - closing >= 5s) {
        return SlowShutdown;
    }
    // Read after the close, so a message written during it is included. Giving up a download on
    // exit is not an error and must not be logged as one.
    const auto messages = logs.messages();
    if (std::find(messages.begin(), messages.end(), "Failed to download the Quorvane update") !=
        messages.end()) {
        return Failed;
    }
    return Clean;
}

// The exit while the installer comes slowly (4 KB a second) or has stalled: no report wakes the
// forwarder before the runtime closes, and the close destroys the waiting download.
TEST(UpdateDownloadAtExit, TheRuntimeClosesWithinFiveSecondsAndTheDownloadIsAbandoned) {
    // This style starts the test program anew for the child instead of only forking. A fork
    // carries over just the calling thread, which would not do for a child that runs a server and
    // the runtime.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Both rules keep the installer from finishing during the test: the first sends it slowly, the
    // second stops after 30000 bytes.
    const struct {
        const char* name;
        std::string rule;
    } rows[] = {
        {"paced", R"(,"pace":1)"},
        {"stalled", R"(,"stall_after":30000)"},  // short of the first report (64 KB)
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The function's result becomes the child's exit status, so a failed run names its cause:
        // 2 for no transfer, 3 for a slow close, 4 for a logged failure.
        EXPECT_EXIT(std::exit(exit_mid_download(row.rule)), ::testing::ExitedWithCode(Clean), "");
    }
}

}  // namespace
}  // namespace quorvane
