// A unit's messages through the application update: each reaches its unit's screen, what the
// screen asks becomes the application's actions, its requests reach the session, and the
// replies come back to the screen that asked.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include <dsp_device/testing/simulated_unit.hpp>
#include <dsp_protocol/profile/parse.hpp>
#include <gui_widget/clock.hpp>
#include <quorvane/app/application.hpp>
#include <quorvane/app/devices.hpp>
#include <quorvane/app/fir_text_content.hpp>
#include <quorvane/app/screen_routing.hpp>
#include <quorvane/base/notes_store.hpp>
#include <quorvane/file_ops/tasks.hpp>
#include <quorvane/screen/editor/operations.hpp>
#include <quorvane/screen/editor/slot_notes.hpp>
#include <quorvane/screen/normal_mode/modal/signal_generator.hpp>
#include <quorvane/screen/recovery_mode/info.hpp>
#include <quorvane/screen/recovery_mode/update.hpp>
#include <quorvane/screen/telemetry/dsp_health/dsp_health_view.hpp>
#include <ui/testing/harness.hpp>
#include <ui/testing/shown.hpp>

#include "dialog_report.hpp"
#include "fake_session.hpp"
#include "normal_mode_support.hpp"
#include "recovery_fixture.hpp"
#include "temp_dir.hpp"

namespace quorvane {
namespace {

using namespace std::chrono_literals;
namespace session = dsp_device::session;
namespace nm = quorvane::screen::normal_mode;
namespace nmt = screen::normal_mode::test;
namespace recovery = screen::recovery_mode;
using dsp_protocol::ProfileId;
using nm::NormalModeMessage;

// Every message the task yields, also those that come later (at most 30 s).
std::vector<ui::Message> run_to_end(ui::Task task) {
    // The waker can be called from a dialog's thread, even after this function has given up and
    // returned, so the flag, its mutex and the condition variable live behind a shared pointer
    // that the waker holds as well.
    struct Woken {
        std::mutex mutex;
        std::condition_variable cv;
        bool woken = false;
    };
    auto woken = std::make_shared<Woken>();
    const ui::Waker waker(std::make_shared<const std::function<void()>>([woken] {
        {
            // Setting the flag under the mutex means a wake that comes between the waiter's check
            // and its sleep cannot be lost. The notification can follow after the mutex is
            // released.
            std::lock_guard lock(woken->mutex);
            woken->woken = true;
        }
        woken->cv.notify_all();
    }));
    std::vector<ui::Message> out;
    // One deadline covers the whole run, so a task that wakes again and again without finishing a
    // wait in time gets no fresh 30 s for each wait.
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (!task.is_none()) {
        auto poll = task.poll(waker);
        if (poll.kind == ui::Task::Poll::Kind::Done) {
            break;
        }
        if (poll.kind == ui::Task::Poll::Kind::Ready) {
            // Toolkit actions that the task yields are dropped here; only messages are collected.
            // Polling goes on at once after either, since a task may have more than one output
            // ready.
            if (auto* m = std::get_if<ui::Message>(&*poll.output)) {
                out.push_back(std::move(*m));
            }
            continue;
        }
        std::unique_lock lock(woken->mutex);
        // The predicate makes the wait return at once when the wake came before it began, and
        // makes it ignore spurious wake-ups. It gives false only when the deadline passes with the
        // flag still clear.
        if (!woken->cv.wait_until(lock, until, [&] { return woken->woken; })) {
            ADD_FAILURE() << "a task was still pending after 30 s";
            break;
        }
        // The flag is cleared before the next poll. A wake that arrives during that poll then sets
        // it again and the next wait returns at once; clearing it after the poll would lose that
        // wake.
        woken->woken = false;
    }
    return out;
}

// Answers every dialog with one path. The save dialog answers from another thread as the portal
// does, and only once the test lets it, so the test sees the dialog open however fast that
// thread runs.
class AnsweringDialogs final : public file_ops::FileDialogs {
  public:
    explicit AnsweringDialogs(std::filesystem::path path) : path_(std::move(path)) {}
    AnsweringDialogs(const AnsweringDialogs&) = delete;
    AnsweringDialogs& operator=(const AnsweringDialogs&) = delete;
    // Releases whatever request is still waiting, so its thread can answer and end. A test that
    // has already released its dialogs is unaffected, because each release happens only once.
    ~AnsweringDialogs() override {
        answer_saves();
        answer_opens();
    }
    void answer_opens() {
        // Setting a promise a second time throws, and this runs both from a test and from the
        // destructor, so call_once lets only the first call through.
        std::call_once(opens_once_, [this] { opens_answer_.set_value(); });
    }
    void answer_saves() {
        std::call_once(answer_once_, [this] { answer_.set_value(); });
    }
    void open_file(file_ops::OpenFileRequest, file_ops::DialogDone done) override {
        ++opened;
        // The detached thread captures copies of the path and the shared future and not `this`, so
        // it may still run after the dialogs object has been destroyed.
        std::thread([done = std::move(done), path = path_, answered = opens_answered_] {
            answered.wait();
            done(file_ops::DialogResult{path});
        }).detach();
    }
    void save_file(file_ops::SaveFileRequest request, file_ops::DialogDone done) override {
        {
            // The proposed name is recorded before the thread starts, so a test can tell
            // afterwards how many save dialogs were asked for and with which names, whether or not
            // they were answered.
            std::lock_guard lock(mutex_);
            proposed.push_back(request.default_name);
        }
        std::thread([done = std::move(done), path = path_, answered = answered_] {
            answered.wait();
            done(file_ops::DialogResult{path});
        }).detach();
    }
    // Counts the open requests as they arrive, not the answers given.
    std::atomic<int> opened{0};
    std::vector<std::string> proposed;

  private:
    std::mutex mutex_;
    std::filesystem::path path_;
    std::once_flag answer_once_;
    std::promise<void> answer_;
    // Taken from `answer_`, which therefore has to be declared first. A shared future lets several
    // dialog threads wait for the same release, where a plain future allows just one holder.
    std::shared_future<void> answered_ = answer_.get_future().share();
    std::once_flag opens_once_;
    std::promise<void> opens_answer_;
    std::shared_future<void> opens_answered_ = opens_answer_.get_future().share();
};

Message normal(const DeviceId& device, NormalModeMessage message) {
    return {Message::Device{{DeviceMessage::Normal{device, std::move(message)}}}};
}

Message recovery_message(const SerialNumber& serial, recovery::RecoveryMessage message) {
    return {Message::Device{{DeviceMessage::Recovery{serial, std::move(message)}}}};
}

template <class Event>
Message session_event(const SerialNumber& serial, Event event) {
    // The event enters the update as a session message, so a test can play the unit's part: it
    // takes a request from the fake session's queue and hands the matching reply or rejection back
    // through this.
    return {Message::Session{std::make_shared<session::SessionEvent>(session::SessionEvent{
        session::SessionEvent::Device{serial, session::DeviceEvent{std::move(event)}}})}};
}

NormalModeMessage screen_message(nm::ScreenMessage message) {
    return {NormalModeMessage::Screen{message}};
}

// The id under which the menu's CreateDemo files its Ostrel unit, so tests can address that unit
// without searching for it.
const DeviceId demo_ostrel{DeviceId::Demo{DeviceModel::Ostrel}};

// Tests hand messages to deliver(), which runs the update and everything that follows from it at
// once. Tasks that have to wait, such as an open file dialog, stay in `pending`, so a test can
// look at the state in between and let them end later with finish_pending(). Nothing runs in the
// background on its own account except the dialog threads.
class RoutingTest : public ::testing::Test {
  protected:
    // The directory comes first because the two variables below are initialised from paths inside
    // it, and they in turn have to be set before the constructor calls restart().
    TempDir dir;
    ScopedEnv config_home{"XDG_CONFIG_HOME", (dir / "config").c_str()};
    ScopedEnv state_home{"XDG_STATE_HOME", (dir / "state").c_str()};
    nmt::TestClock clock;
    AppState state;
    std::vector<ui::Task> pending;

    RoutingTest() { restart(); }

    // A fresh application state, for each case of a table.
    void restart() {
        StartupInputs inputs;
        inputs.config = config::default_config();
        inputs.config.app.show_safety_message_on_startup = false;
        state = initial_state(std::move(inputs), ui::window::Id::unique());
        // The state is replaced as a whole above, so its clock has to be connected again after
        // each restart. The callback reads the fixture's `clock`, which is declared before `state`
        // and so outlives it.
        state.now = [this] { return clock.now(); };
        // Tasks left from the case before are dropped, so none of their messages can reach the new
        // state.
        pending.clear();
    }

    // The message and every message its tasks yield at once, in order; tasks that wait are kept
    // in `pending`. Gives the toolkit actions.
    std::vector<ui::Action> deliver(Message first) {
        std::vector<ui::Action> actions;
        // First in, first out: a message yielded by a task is handled after those already waiting,
        // and the queue is worked until no follow-up is left.
        std::deque<Message> queue;
        queue.push_back(std::move(first));
        while (!queue.empty()) {
            ui::Task task = state.update(std::move(queue.front()));
            queue.pop_front();
            for (;;) {
                // The default waker wakes nobody, which is enough here: a task is polled only for
                // what it has ready now. When it is kept as pending, run_to_end() polls it again
                // with a waker that works.
                auto poll = task.poll(ui::Waker{});
                if (poll.kind == ui::Task::Poll::Kind::Done) {
                    break;
                }
                if (poll.kind == ui::Task::Poll::Kind::Pending) {
                    // The task is moved away with whatever it has still to yield, so the inner
                    // loop must end here and not touch it again.
                    pending.push_back(std::move(task));
                    break;
                }
                if (auto* m = std::get_if<ui::Message>(&*poll.output)) {
                    // A toolkit message that does not carry an application message is passed over
                    // without a failure.
                    if (auto* app = m->get_if<Message>()) {
                        queue.push_back(std::move(*app));
                    }
                } else {
                    actions.push_back(std::move(std::get<ui::Action>(*poll.output)));
                }
            }
        }
        return actions;
    }

    // Runs the waiting tasks to their ends and delivers what they yield.
    void finish_pending() {
        // Delivering a result can start further tasks that wait, so the loop checks `pending`
        // afresh each time. The task added last is run first.
        while (!pending.empty()) {
            // The task is taken out of the vector before it runs, because deliver() may append to
            // `pending` while its messages are handled.
            ui::Task task = std::move(pending.back());
            pending.pop_back();
            for (auto& m : run_to_end(std::move(task))) {
                if (auto* app = m.get_if<Message>()) {
                    (void)deliver(std::move(*app));
                }
            }
        }
    }

    // Throws for an id that has no entry, so a test about a removed or absent unit has to ask the
    // map itself.
    DeviceEntry& unit(const DeviceId& id) { return state.devices.normal_units.at(id); }

    screen::editor::ProfileEditor& editor(const DeviceId& id, ProfileId slot) {
        auto* e = screen::editor::loaded_editor(unit(id).slots, slot);
        EXPECT_NE(e, nullptr);
        return *e;
    }

    bool has_toast(std::string_view text) const {
        // The whole text has to match, but the toast may stand anywhere in the list, so other
        // toasts do not disturb the check.
        return std::any_of(state.toasts.begin(), state.toasts.end(),
                           [&](const gui_widget::Toast& t) { return t.text == text; });
    }

    // A physical Ostrel in normal mode, attached, with its four slots loaded.
    DeviceId attach_physical() {
        // The unit is written straight into the state, with no session events. It needs both
        // records, the attached one by serial number and the normal-mode one by device id, and
        // both are made from the same description so that they agree.
        DeviceEntry entry = nmt::physical_entry();
        const auto description = std::get<session::UnitDescription>(entry.unit);
        const DeviceId id = physical_id(description, description.serial_number);
        state.devices.attached_units.insert_or_assign(description.serial_number, description);
        state.devices.normal_units.insert_or_assign(id, std::move(entry));
        state.selected_device = id;
        return id;
    }
};

template <class Request>
std::size_t window_requests(const std::vector<ui::Action>& actions) {
    // Counts only the window actions that hold this kind of request. Other toolkit actions in the
    // list are ignored, so a test can ask for an opening and a focusing separately.
    return static_cast<std::size_t>(
        std::count_if(actions.begin(), actions.end(), [](const auto& a) {
            const auto* w = std::get_if<ui::action::Window>(&a.kind());
            return w != nullptr && std::holds_alternative<Request>(w->request);
        }));
}

TEST_F(RoutingTest, APhysicalUnitsEditAndSaveReachTheSessionAndTheReplyReachesItsScreen) {
    const DeviceId id = attach_physical();
    const SerialNumber serial = std::get<DeviceId::Physical>(id.value).serial_number;
    test::FakeSession fake;
    const test::AttachedSession attached(state, fake);
    // The receiving end of what the application sends to this serial number. The tests read it
    // with try_recv(), which does not wait, so a request has to be there by the time deliver()
    // returns.
    auto queue = fake.add_unit(serial);

    (void)deliver(normal(
        id, nmt::input_message(ProfileId::One, 0,
                               {nm::InputCommonMessage::Gain{
                                   gui_widget::managed_spin_box::SpinBoxChange::Value{-60}}})));
    EXPECT_TRUE(screen::editor::has_unsaved_changes(editor(id, ProfileId::One)))
        << "the edit reached the unit's editor";
    // The gain of -60 lives only in the editor up to this point; it is the save below that turns
    // the edited slot into a request.
    EXPECT_FALSE(queue.try_recv().has_value()) << "an edit alone sends nothing";

    (void)deliver(normal(
        id, nmt::settings_message(ProfileId::One, {nm::ProfileSettingsMessage::SaveChanges{}})));
    ASSERT_EQ(state.devices.pending_requests.size(), 1u);
    auto request = queue.try_recv();
    ASSERT_TRUE(request.has_value());
    const auto* write = std::get_if<session::Command::WriteProfile>(&request->command.value);
    ASSERT_NE(write, nullptr);
    EXPECT_EQ(write->slot, ProfileId::One);
    EXPECT_EQ(write->profile.inputs[0].gain, -60);
    // Pending requests are filed under the request's own number. The reply below carries that same
    // number, which is how it finds its way back to this unit's screen.
    EXPECT_EQ(state.devices.pending_requests.begin()->first, request->request.value);
    // The operation stays at Writing until the reply is delivered. The slot's baseline moves only
    // then, so a save still under way does not count as saved.
    EXPECT_TRUE(
        std::holds_alternative<nm::PendingOperation::Writing>(unit(id).normal.pending.value));

    (void)deliver(session_event(
        serial, session::DeviceEvent::Reply{
                    request->request, session::CommandOutput{session::CommandOutput::Done{}}}));
    EXPECT_TRUE(state.devices.pending_requests.empty());
    EXPECT_TRUE(std::holds_alternative<nm::PendingOperation::Idle>(unit(id).normal.pending.value));
    EXPECT_FALSE(screen::editor::has_unsaved_changes(editor(id, ProfileId::One)))
        << "the written profile became the slot's baseline";
    EXPECT_FALSE(queue.try_recv().has_value()) << "slot 1 is not the active one: no reload";
}

TEST_F(RoutingTest, AVolumeChangeIsOneSetAndABusyRejectionReachesTheScreen) {
    const DeviceId id = attach_physical();
    const SerialNumber serial = std::get<DeviceId::Physical>(id.value).serial_number;
    test::FakeSession fake;
    const test::AttachedSession attached(state, fake);
    auto queue = fake.add_unit(serial);

    (void)deliver(normal(id, {NormalModeMessage::ToggleMute{}}));
    // The screen shows the muted state at once, before the unit has said anything. That is why a
    // refusal has to take it back further down.
    EXPECT_TRUE(unit(id).normal.settings.muted);
    auto request = queue.try_recv();
    ASSERT_TRUE(request.has_value());
    ASSERT_TRUE(std::holds_alternative<session::Command::Set>(request->command.value));
    EXPECT_FALSE(queue.try_recv().has_value());

    (void)deliver(session_event(serial, session::DeviceEvent::Rejected{
                                            request->request, session::RejectReason::NotAccepted}));
    // A rejection ends the request just as a reply does, so no entry is left behind waiting for an
    // answer.
    EXPECT_TRUE(state.devices.pending_requests.empty());
    EXPECT_FALSE(unit(id).normal.settings.muted) << "a refused toggle is undone on screen";
}

TEST_F(RoutingTest, ADemoUnitsSaveIsAnExportThatMarksItsEditorSaved) {
    const auto path = dir / "exported.dspprofile";
    auto dialogs = std::make_shared<AnsweringDialogs>(path);
    // Exports take their dialogs from the state, whereas imports use those set with
    // install_file_dialogs(). The test needs both, and gives the same object to each.
    state.file_dialogs = dialogs;
    (void)deliver({Message::Menu{Message::Menu::CreateDemo{DeviceModel::Ostrel}}});
    ASSERT_TRUE(state.devices.normal_units.contains(demo_ostrel));
    EXPECT_EQ(state.selected_device, demo_ostrel);

    (void)deliver(
        normal(demo_ostrel,
               nmt::input_message(ProfileId::Two, 1,
                                  {nm::InputCommonMessage::Gain{
                                      gui_widget::managed_spin_box::SpinBoxChange::Value{-35}}})));
    ASSERT_TRUE(screen::editor::has_unsaved_changes(editor(demo_ostrel, ProfileId::Two)));

    (void)deliver(
        normal(demo_ostrel,
               nmt::settings_message(ProfileId::Two, {nm::ProfileSettingsMessage::SaveChanges{}})));
    EXPECT_TRUE(state.file_dialog_open);
    // The save thread is still held back, so the export's task must have been kept as pending. Its
    // being the only one makes the count after the second attempt meaningful.
    ASSERT_EQ(pending.size(), 1u);
    // A second export while the dialog is open starts nothing.
    (void)deliver(
        normal(demo_ostrel,
               nmt::settings_message(ProfileId::Two, {nm::ProfileSettingsMessage::SaveChanges{}})));
    EXPECT_EQ(pending.size(), 1u);
    dialogs->answer_saves();
    finish_pending();

    EXPECT_FALSE(state.file_dialog_open);
    // A single proposed name proves that the second export never got as far as asking for a
    // dialog.
    EXPECT_EQ(dialogs->proposed, std::vector<std::string>{"Profile 2.dspprofile"});
    EXPECT_TRUE(has_toast("Profile 2 saved to \"" + path.string() + "\""));
    EXPECT_FALSE(screen::editor::has_unsaved_changes(editor(demo_ostrel, ProfileId::Two)));
    ASSERT_TRUE(std::filesystem::exists(path));

    // The exported file imports into another slot through the import source set at start.
    install_file_dialogs(dialogs);
    (void)deliver(
        normal(demo_ostrel, screen_message({nm::ScreenMessage::ImportProfile{ProfileId::Four}})));
    EXPECT_TRUE(state.file_dialog_open);
    // Open dialogs have a release of their own, so the earlier answer_saves() did not let this one
    // through and the open flag could be checked before it is answered.
    dialogs->answer_opens();
    finish_pending();
    // The installed dialogs are not part of the fixture's state, so they are taken out again by
    // hand; otherwise a later test would still find them.
    install_file_dialogs(nullptr);
    EXPECT_FALSE(state.file_dialog_open);
    EXPECT_EQ(dialogs->opened.load(), 1);
    // The value made the full trip: -35 was set on the second input of slot Two, written to the
    // file by the export and read from there into slot Four.
    EXPECT_EQ(editor(demo_ostrel, ProfileId::Four).inputs[1].gain->value, -35);
}

// The export writes the values of the moment its dialog opened; only when the editor still holds
// them as the dialog closes does the demo count as saved, else closing it must still warn.
TEST_F(RoutingTest, ADemoExportMarksSavedOnlyTheValuesItWrote) {
    using gui_widget::managed_spin_box::SpinBoxChange;
    struct Case {
        const char* name;
        // The export holds -35 from when its dialog opened. An edit to -20 leaves the editor
        // different from the file, so it stays unsaved; going on to -35 makes the two equal again,
        // so it counts as saved although it was edited in between.
        std::vector<std::int64_t>
            gains_while_open;  // input 2's gain edits while the dialog is open
        bool saved;
    };
    const std::vector<Case> cases = {
        {"no edit while open", {}, true},
        {"an edit while open", {-20}, false},
        {"an edit taken back while open", {-20, -35}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        const auto path = dir / "while-open.dspprofile";
        auto dialogs = std::make_shared<AnsweringDialogs>(path);
        // restart() replaced the state and with it the dialogs, so every case installs its own.
        state.file_dialogs = dialogs;
        (void)deliver({Message::Menu{Message::Menu::CreateDemo{DeviceModel::Ostrel}}});
        const auto gain = [&](std::int64_t value) {
            (void)deliver(normal(
                demo_ostrel,
                nmt::input_message(ProfileId::Two, 1,
                                   {nm::InputCommonMessage::Gain{SpinBoxChange::Value{value}}})));
        };
        // This edit comes before the save, so even the case without later edits begins with an
        // unsaved change that the export has to clear.
        gain(-35);
        (void)deliver(normal(
            demo_ostrel,
            nmt::settings_message(ProfileId::Two, {nm::ProfileSettingsMessage::SaveChanges{}})));
        ASSERT_TRUE(state.file_dialog_open);
        for (const std::int64_t g : c.gains_while_open) {
            gain(g);
        }
        dialogs->answer_saves();
        finish_pending();
        // The file is written in every case, so the toast comes regardless of the edits. Only the
        // saved mark depends on what the editor holds now.
        ASSERT_TRUE(has_toast("Profile 2 saved to \"" + path.string() + "\""));
        EXPECT_EQ(screen::editor::has_unsaved_changes(editor(demo_ostrel, ProfileId::Two)),
                  !c.saved);
    }
}

// A copied profile is only an edit of its target until written, and its notes go with it: on a
// physical unit they wait, Undo Changes brings back the target's own notes and a confirmed
// write makes them the target's (and the stored ones). A demo unit has nothing to wait for.
TEST_F(RoutingTest, CopiedNotesFollowTheCopiedProfile) {
    // What happens to slot Two after the copy: nothing, an undo from the menu, an undo from the
    // slot's own settings, or a save.
    enum class Then { Nothing, UndoFromMenu, UndoInSlot, Write };
    struct Case {
        bool demo;
        Then then;
        std::string shown;   // what the slot's notes show
        std::string notes;   // the slot's own notes
        std::string stored;  // the notes store's entry (physical units)
    };
    const std::string copied = "from slot 1";
    const std::string own = "slot 2's own";
    // In the first physical row the slot already shows the copied notes while its own and the
    // stored ones are unchanged. Both undos return the shown text to its own, and the write moves
    // all three to the copy. For a demo unit the copy takes effect at once, so all four rows end
    // alike.
    const std::vector<Case> cases = {
        {false, Then::Nothing, copied, own, own},
        {false, Then::UndoFromMenu, own, own, own},
        {false, Then::UndoInSlot, own, own, own},
        {false, Then::Write, copied, copied, copied},
        {true, Then::Nothing, copied, copied, ""},
        {true, Then::UndoFromMenu, copied, copied, ""},
        {true, Then::UndoInSlot, copied, copied, ""},
        {true, Then::Write, copied, copied, ""},
    };
    test::FakeSession fake;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << (c.demo ? "demo" : "physical") << " then " << static_cast<int>(c.then));
        restart();

        // Only the physical cases have a request queue and only the demo cases have dialogs, so
        // both start out empty and the branch below fills the one that is needed.
        std::optional<async::Receiver<session::DeviceRequest>> queue;
        std::shared_ptr<AnsweringDialogs> dialogs;
        DeviceId id = demo_ostrel;
        if (c.demo) {
            dialogs = std::make_shared<AnsweringDialogs>(dir / "copied.dspprofile");
            state.file_dialogs = dialogs;
            (void)deliver({Message::Menu{Message::Menu::CreateDemo{DeviceModel::Ostrel}}});
        } else {
            id = attach_physical();
            // The session handle belongs to the state that restart() has just replaced, so it is
            // set anew each round, while the fake session behind it serves all the cases.
            state.session = SessionHandle(fake.shared);
            queue.emplace(fake.add_unit(std::get<DeviceId::Physical>(id.value).serial_number));
        }
        ASSERT_TRUE(state.devices.normal_units.contains(id));
        unit(id).notes[0].current.notes = copied;
        unit(id).notes[1].current.notes = own;
        if (!c.demo) {
            // The store is given slot Two's own notes as well. The last check can then tell an
            // entry that was left alone from one that the write replaced with the copied text.
            notes_store::set_slot_notes(state.devices.notes,
                                        std::get<DeviceId::Physical>(id.value).serial_number,
                                        ProfileId::Two, unit(id).notes[1].current);
        }
        (void)deliver(normal(
            id, nmt::input_message(ProfileId::One, 1,
                                   {nm::InputCommonMessage::Gain{
                                       gui_widget::managed_spin_box::SpinBoxChange::Value{-35}}})));
        (void)deliver(
            normal(id, screen_message({nm::ScreenMessage::OpenCopyProfile{ProfileId::One}})));
        (void)deliver(normal(id, nmt::modal_message({nm::DeviceModalMessage::CopyProfile{
                                     {nm::CopyProfileMessage::Kind::SelectTarget, 2}}})));
        (void)deliver(normal(id, nmt::modal_message({nm::DeviceModalMessage::CopyProfile{
                                     {nm::CopyProfileMessage::Kind::Apply, 0}}})));
        ASSERT_TRUE(has_toast("Copied profile 1 to profile 2"));
        // Undo and write both need an unsaved copy to act on, so the case stops here if the copy
        // left slot Two without changes.
        ASSERT_TRUE(screen::editor::has_unsaved_changes(editor(id, ProfileId::Two)));

        switch (c.then) {
            case Then::Nothing:
                break;
            case Then::UndoFromMenu:
                (void)deliver(normal(
                    id, screen_message({nm::ScreenMessage::UndoSlotChanges{ProfileId::Two}})));
                break;
            case Then::UndoInSlot:
                (void)deliver(
                    normal(id, nmt::settings_message(ProfileId::Two,
                                                     {nm::ProfileSettingsMessage::UndoChanges{}})));
                break;
            case Then::Write:
                (void)deliver(
                    normal(id, nmt::settings_message(ProfileId::Two,
                                                     {nm::ProfileSettingsMessage::SaveChanges{}})));
                if (c.demo) {
                    // Saving a demo unit is an export, so the write is complete only once the save
                    // dialog has been answered and its task has run to the end.
                    dialogs->answer_saves();
                    finish_pending();
                    ASSERT_TRUE(has_toast("Profile 2 saved to \"" +
                                          (dir / "copied.dspprofile").string() + "\""));
                } else {
                    // For a physical unit the write counts only when the session confirms it. The
                    // test takes the request from the queue and answers it under its own number.
                    auto request = queue->try_recv();
                    ASSERT_TRUE(request.has_value());
                    ASSERT_TRUE(std::holds_alternative<session::Command::WriteProfile>(
                        request->command.value));
                    (void)deliver(
                        session_event(std::get<DeviceId::Physical>(id.value).serial_number,
                                      session::DeviceEvent::Reply{
                                          request->request,
                                          session::CommandOutput{session::CommandOutput::Done{}}}));
                }
                EXPECT_FALSE(screen::editor::has_unsaved_changes(editor(id, ProfileId::Two)));
                break;
        }
        const auto& notes = unit(id).notes[1];
        // shown_notes() gives what the user sees, including copied notes that are still waiting,
        // while `current` is what the slot really owns. The two differ only in the physical case
        // that does nothing after the copy.
        EXPECT_EQ(screen::editor::shown_notes(notes).notes, c.shown);
        EXPECT_EQ(notes.current.notes, c.notes);
        EXPECT_EQ(unit(id).notes[0].current.notes, copied) << "the source keeps its notes";
        if (!c.demo) {
            // Demo units are left out, so the empty `stored` text in their rows is never compared.
            const auto* stored =
                screen::editor::notes_entry_for(state.devices.notes, id, ProfileId::Two);
            ASSERT_NE(stored, nullptr);
            EXPECT_EQ(stored->notes, c.stored);
        }
    }
}

// The FIR editor's coefficient box is one text content that moves to whichever channel the
// filter-editor window shows; every other channel keeps its text and cursor as plain values, and
// closing the window releases the content.
TEST_F(RoutingTest, OneFirTextContentTravelsBetweenChannels) {
    namespace te = ui::widget::text_editor;
    using screen::filter_editor::editor_type::fir::FirMessage;
    // One stop on the tour: which channel of which slot is shown, what is typed there and where
    // the cursor is left. Each gets a text and a cursor of its own so that a mix-up between
    // channels shows.
    struct Channel {
        bool output;
        std::size_t index;
        ProfileId slot;
        std::string typed;  // text the user leaves in the box, not as the coefficients format
        std::vector<te::Action> then;  // cursor moves after typing
    };
    // Output 2 appears in both slot One and slot Two, so text kept by channel number alone would
    // be mixed up. The texts are ones that formatting the coefficients would not give back, such
    // as the trailing zero in 0.50, or abc, which is no number at all.
    const std::vector<Channel> channels = {
        {false, 0, ProfileId::One, "0.50\n0.25", {te::action::Move{te::Motion::DocumentStart}}},
        {true, 2, ProfileId::One, "1.0\n2\n 3", {te::action::Select{te::Motion::Left}}},
        {false, 1, ProfileId::One, "abc", {te::action::SelectAll{}}},
        {true, 2, ProfileId::Two, "7.5", {te::action::Move{te::Motion::Home}}},
    };
    (void)deliver({Message::Menu{Message::Menu::CreateDemo{DeviceModel::Ostrel}}});
    // The same FIR message needs a different wrapping for an input and an output, and this picks
    // the one that fits the channel.
    const auto fir_message = [&](const Channel& c, const FirMessage& m) {
        if (c.output) {
            return nmt::slot_message(
                c.slot, nm::SlotEditorMessage{nm::SlotEditorMessage::Output{
                            c.index, nm::OutputChannelMessage{nm::OutputChannelMessage::Fir{m}}}});
        }
        return nmt::slot_message(
            c.slot, nm::SlotEditorMessage{nm::SlotEditorMessage::Input{
                        c.index, nm::InputChannelMessage{nm::InputChannelMessage::Fir{m}}}});
    };
    // Selects the slot first and then opens the channel's FIR editor, as a user would. The window
    // is opened by the first call and only pointed elsewhere by later ones until it is closed.
    const auto show = [&](const Channel& c) {
        (void)deliver(normal(demo_ostrel, {NormalModeMessage::ProfileTab{nm::ProfileEditorMessage{
                                              nm::ProfileEditorMessage::SelectSlot{c.slot}}}}));
        if (c.output) {
            (void)deliver(normal(
                demo_ostrel,
                nmt::output_message(c.slot, c.index, {nm::OutputCommonMessage::OpenFirEditor{}})));
        } else {
            (void)deliver(normal(
                demo_ostrel,
                nmt::input_message(c.slot, c.index, {nm::InputCommonMessage::OpenFirEditor{}})));
        }
        ASSERT_TRUE(state.filter_editor_window.has_value());
        EXPECT_EQ(state.devices.filter_editor_kind, 1);
    };
    // Looked up anew on every call, so a check made after a message reads the editor as it is
    // then.
    const auto fir = [&](const Channel& c) -> screen::filter_editor::editor_type::fir::FirEditor& {
        auto& e = editor(demo_ostrel, c.slot);
        return c.output ? e.outputs[c.index].fir : e.inputs[c.index].fir;
    };

    std::vector<te::Cursor> cursors;
    for (const Channel& c : channels) {
        SCOPED_TRACE(c.typed);
        show(c);
        // Counted over the whole state: showing the next channel must take the content from the
        // one before, not create a second.
        EXPECT_EQ(live_fir_text_contents(state), 1u);
        ASSERT_TRUE(fir(c).content.has_value()) << "the shown channel has the content";
        (void)deliver(
            normal(demo_ostrel, fir_message(c, {FirMessage::Edit{te::action::SelectAll{}}})));
        (void)deliver(normal(demo_ostrel,
                             fir_message(c, {FirMessage::Edit{te::Edit{te::edit::Paste{
                                                std::make_shared<const std::string>(c.typed)}}}})));
        (void)deliver(
            normal(demo_ostrel, fir_message(c, {FirMessage::Edit{te::Action{
                                                   te::action::Move{te::Motion::DocumentEnd}}}})));
        // Selecting everything before the paste replaces the old text, and the move to the end
        // gives a known place to start from. These moves then leave a different cursor or
        // selection in each channel.
        for (const auto& a : c.then) {
            (void)deliver(normal(demo_ostrel, fir_message(c, {FirMessage::Edit{a}})));
        }
        ASSERT_TRUE(fir(c).content.has_value());
        EXPECT_EQ(fir(c).content->text(), c.typed);
        // The cursor is noted as the editor reports it, after all the moves, and compared with
        // what comes back when the channel is shown again.
        cursors.push_back(fir(c).content->cursor());
        EXPECT_EQ(live_fir_text_contents(state), 1u);
    }
    // Each channel, shown again, has its own text and cursor (selection included) back, in an
    // order different from the one in which they were typed.
    for (const std::size_t i :
         {std::size_t{0}, std::size_t{3}, std::size_t{1}, std::size_t{2}, std::size_t{0}}) {
        const Channel& c = channels[i];
        SCOPED_TRACE(c.typed);
        show(c);
        EXPECT_EQ(live_fir_text_contents(state), 1u);
        ASSERT_TRUE(fir(c).content.has_value());
        EXPECT_EQ(fir(c).content->text(), c.typed);
        EXPECT_EQ(fir(c).content->cursor(), cursors[i]);
        EXPECT_FALSE(fir(c).content->can_undo()) << "no undo into another channel's text";
        for (const Channel& other : channels) {
            // Channels are told apart by the address of their FIR editor, which also separates the
            // same output number in two slots.
            if (&fir(other) != &fir(c)) {
                EXPECT_FALSE(fir(other).content.has_value());
            }
        }
    }
    // Another editor kind, and then the window's closing, leave no content alive.
    (void)deliver(
        normal(demo_ostrel,
               nmt::input_message(ProfileId::One, 0, {nm::InputCommonMessage::OpenEqEditor{}})));
    // Switching to the EQ editor leaves the window open, so it is the change of kind alone that
    // releases the content here.
    EXPECT_EQ(live_fir_text_contents(state), 0u);
    show(channels[1]);
    EXPECT_EQ(live_fir_text_contents(state), 1u);
    (void)deliver(
        {Message::Window{*state.filter_editor_window, WindowEvent{WindowEvent::Closed{}}}});
    EXPECT_FALSE(state.filter_editor_window.has_value());
    EXPECT_EQ(live_fir_text_contents(state), 0u);
    // Closing the window released the content but not the plain text and cursor kept with the
    // channel, so opening it again has to bring both back.
    show(channels[1]);
    EXPECT_EQ(fir(channels[1]).content->text(), channels[1].typed);
    EXPECT_EQ(fir(channels[1]).content->cursor(), cursors[1]);
}

// Answers every dialog with one result, from another thread as the portal does.
class FixedAnswerDialogs final : public file_ops::FileDialogs {
  public:
    // The result can be a path, no path when the user chose nothing, or an error. Unlike the
    // dialogs above, there is no release to wait for: the thread answers as soon as it runs.
    explicit FixedAnswerDialogs(file_ops::DialogResult answer) : answer_(std::move(answer)) {}
    void open_file(file_ops::OpenFileRequest, file_ops::DialogDone done) override {
        std::thread([done = std::move(done), answer = answer_] { done(answer); }).detach();
    }
    void save_file(file_ops::SaveFileRequest, file_ops::DialogDone done) override {
        std::thread([done = std::move(done), answer = answer_] { done(answer); }).detach();
    }

  private:
    file_ops::DialogResult answer_;
};

TEST_F(RoutingTest, AnExportSaysWhyItsDialogCouldNotBeShownAsImportDoes) {
    (void)deliver({Message::Menu{Message::Menu::CreateDemo{DeviceModel::Ostrel}}});
    const file_ops::DialogError no_bus{file_ops::DialogError::Kind::NoSessionBus,
                                       "Cannot autolaunch D-Bus without X11 $DISPLAY"};
    // The expected sentences come from the same function that words dialog errors, so the test
    // checks that the right cause reaches the toast and does not depend on the wording.
    const std::string no_bus_sentence = file_ops::dialog_error_text(no_bus);
    const std::string no_dialogs_sentence =
        file_ops::dialog_error_text({file_ops::DialogError::Kind::NoPortal, {}});
    struct Case {
        std::string what;
        std::shared_ptr<file_ops::FileDialogs> dialogs;
        std::optional<std::string> toast;  // none: no toast at all
    };
    // A chooser closed without a choice is the user's decision and brings no toast. The third case
    // names a directory that does not exist, so the dialog succeeds and it is the write that
    // fails. With no dialogs at all the sentence is that of the NoPortal error.
    const std::vector<Case> cases{
        {"the chooser closed without a choice",
         std::make_shared<FixedAnswerDialogs>(std::optional<std::filesystem::path>{}),
         std::nullopt},
        {"no dialog could be shown", std::make_shared<FixedAnswerDialogs>(tl::unexpected(no_bus)),
         no_bus_sentence},
        {"the write failed",
         std::make_shared<FixedAnswerDialogs>(
             std::optional<std::filesystem::path>{dir / "missing" / "x.dspprofile"}),
         "Failed to save profile Profile 2 to disk"},
        {"the application has no dialogs", nullptr, no_dialogs_sentence},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one state, so the toast of the one before has to go first; the checks
        // below count the toasts exactly.
        state.toasts.clear();
        state.file_dialogs = c.dialogs;
        (void)deliver(normal(demo_ostrel,
                             screen_message({nm::ScreenMessage::ExportProfile{ProfileId::Two}})));
        finish_pending();
        EXPECT_FALSE(state.file_dialog_open);
        if (c.toast) {
            ASSERT_EQ(state.toasts.size(), 1u);
            EXPECT_EQ(state.toasts.back().text, *c.toast);
        } else {
            EXPECT_TRUE(state.toasts.empty());
        }
    }

    // The import shows the same sentence for the same cause.
    state.toasts.clear();
    // Only the installed dialogs are changed for the import. The state's own are null since the
    // last case, so the sentence seen below can only come from these.
    install_file_dialogs(std::make_shared<FixedAnswerDialogs>(tl::unexpected(no_bus)));
    (void)deliver(
        normal(demo_ostrel, screen_message({nm::ScreenMessage::ImportProfile{ProfileId::Four}})));
    finish_pending();
    install_file_dialogs(nullptr);
    ASSERT_EQ(state.toasts.size(), 1u);
    EXPECT_EQ(state.toasts.back().text, no_bus_sentence);
}

TEST_F(RoutingTest, ScreenActionsBecomeTheApplicationsActions) {
    (void)deliver({Message::Menu{Message::Menu::CreateDemo{DeviceModel::Ostrel}}});

    // The telemetry window opens once and is focused after.
    auto actions =
        deliver(normal(demo_ostrel, screen_message({nm::ScreenMessage::OpenTelemetry{}})));
    ASSERT_TRUE(state.telemetry_window.has_value());
    // The Open request is counted as well as the stored id, since the id alone would not show that
    // the toolkit was asked for a window.
    EXPECT_EQ(window_requests<ui::action::Window::Open>(actions), 1u);
    actions = deliver(normal(demo_ostrel, screen_message({nm::ScreenMessage::OpenTelemetry{}})));
    EXPECT_EQ(window_requests<ui::action::Window::Open>(actions), 0u);
    EXPECT_EQ(window_requests<ui::action::Window::Focus>(actions), 1u);

    // An input's EQ button points the filter editor at it and opens the window.
    actions =
        deliver(normal(demo_ostrel, nmt::input_message(ProfileId::One, 1,
                                                       {nm::InputCommonMessage::OpenEqEditor{}})));
    ASSERT_TRUE(state.filter_editor_window.has_value());
    EXPECT_EQ(window_requests<ui::action::Window::Open>(actions), 1u);
    // Kind 0 is the EQ editor and side 0 the inputs. The channel counts from zero, so the 1 sent
    // with the message arrives here unchanged.
    EXPECT_EQ(state.devices.filter_editor_kind, 0);
    EXPECT_EQ(state.devices.filter_side, 0);
    EXPECT_EQ(state.devices.filter_channel, 1u);

    // Hovering an output strip selects it in the overview; "Open in filter editor" then opens
    // that output's EQ.
    (void)deliver(normal(
        demo_ostrel,
        nmt::output_message(ProfileId::One, 5, {nm::OutputCommonMessage::StripHovered{true}})));
    EXPECT_EQ(state.overview.selected, std::optional<screen::overview::OutputIndex>(5));
    (void)deliver(normal(demo_ostrel, {NormalModeMessage::ProfileTab{nm::ProfileEditorMessage{
                                          nm::ProfileEditorMessage::SignalChainEvent{6, 0}}}}));
    EXPECT_EQ(state.devices.filter_editor_kind, 0);
    // Side 1 means the outputs. The event itself names no channel; the 5 comes from the strip that
    // the hover selected in the overview.
    EXPECT_EQ(state.devices.filter_side, 1);
    EXPECT_EQ(state.devices.filter_channel, 5u);
    // Words outside the table do nothing.
    (void)deliver(normal(demo_ostrel, {NormalModeMessage::ProfileTab{nm::ProfileEditorMessage{
                                          nm::ProfileEditorMessage::SignalChainEvent{40, 2}}}}));
    EXPECT_EQ(state.devices.filter_channel, 5u);

    // The menu row's own entries run as the application's menu.
    const bool notes = state.config.app.show_notes;
    (void)deliver(normal(
        demo_ostrel,
        screen_message({nm::ScreenMessage::AppMenu{MenuAction{MenuAction::ToggleShowNotes{}}}})));
    EXPECT_NE(state.config.app.show_notes, notes);

    // A demo unit's setting is confirmed by its own screen: nothing reaches a session.
    (void)deliver(normal(demo_ostrel, {NormalModeMessage::SetVolume{40}}));
    // For a demo unit the confirmed value changes within the same delivery, as there is no reply
    // to wait for.
    EXPECT_EQ(unit(demo_ostrel).normal.confirmed_settings.master_volume, 40);
    EXPECT_TRUE(state.devices.pending_requests.empty());
}

// The chart options an editor changes land in the record of the open editor's kind (EQ 0, FIR
// 1, crossover 2), whichever message carries them; the other records stay.
TEST_F(RoutingTest, ChartOptionsLandInTheOpenEditorKindsRecord) {
    using widget::chart::ChartOptionsByType;
    struct Row {
        std::uint8_t kind;
        // A pointer to member names the record each kind should write, so one loop body can read
        // the old record, build the new one and state the expectation for all three.
        widget::chart::ChartOptions ChartOptionsByType::*record;
    };
    const Row rows[] = {{0, &ChartOptionsByType::eq},
                        {1, &ChartOptionsByType::fir},
                        {2, &ChartOptionsByType::crossover}};
    for (const Row& row : rows) {
        restart();
        (void)deliver({Message::Menu{Message::Menu::CreateDemo{DeviceModel::Ostrel}}});
        // The kind is set directly, with no window opened. The message below is an output's EQ
        // message in every round, so only this value can decide which record is written.
        state.devices.filter_editor_kind = row.kind;
        ChartOptionsByType expected = state.config.app.chart_options;
        widget::chart::ChartOptions options = expected.*row.record;
        // The chain setting is shared by the kinds and is stored beside the records, so it is
        // flipped from the shared value. That makes sure it really changes, whatever the record's
        // own copy says.
        options.show_chain = !expected.show_chain;
        options.show_phase = !options.show_phase;
        options.range = widget::chart::FrequencyRange::Low;
        options.magnitude = widget::chart::MagnitudeRange::Fine;

        (void)deliver(normal(
            demo_ostrel,
            nmt::slot_message(
                ProfileId::One,
                nm::SlotEditorMessage{nm::SlotEditorMessage::Output{
                    3, nm::OutputChannelMessage{nm::OutputChannelMessage::Eq{
                           nm::EqFiltersMessage{nm::EqFiltersMessage::ChartOptions{options}}}}}})));
        // Two things are expected to change: the shared chain setting and the one record.
        // Comparing the whole structure afterwards also catches a write to either of the other
        // two.
        expected.show_chain = options.show_chain;
        expected.*row.record = options;
        EXPECT_EQ(state.config.app.chart_options, expected) << "kind " << int{row.kind};
    }
}

TEST_F(RoutingTest, AnEditedNotesDialogThatAnotherDialogReplacesKeepsItsText) {
    (void)deliver({Message::Menu{Message::Menu::CreateDemo{DeviceModel::Ostrel}}});
    (void)deliver(normal(demo_ostrel,
                         screen_message({nm::ScreenMessage::OpenProfileNotes{ProfileId::Three}})));
    ASSERT_TRUE(unit(demo_ostrel).normal.modal.has_value());
    for (const char* g : {"H", "i"}) {
        (void)deliver(normal(
            demo_ostrel,
            {NormalModeMessage::Modal{nm::DeviceModalMessage{nm::DeviceModalMessage::NotesEdit{
                ui::widget::text_editor::Edit{ui::widget::text_editor::edit::Insert{g}}}}}}));
    }
    EXPECT_EQ(unit(demo_ostrel).notes[2].current.notes, "") << "typing alone stores nothing";
    (void)deliver(normal(demo_ostrel, screen_message({nm::ScreenMessage::OpenDeviceSettings{}})));
    // The text typed so far is stored because the dialog is being replaced. Index 2 is slot Three,
    // whose notes dialog was open.
    EXPECT_EQ(unit(demo_ostrel).notes[2].current.notes, "Hi");
}

TEST_F(RoutingTest, MessagesForAGoneUnitAreDroppedAndTheirDialogResultsClearTheFlag) {
    // The flag is set by hand as if a dialog were open, since no unit exists that could have
    // opened one. If the result were simply dropped with its unit, the flag would stay set.
    state.file_dialog_open = true;
    (void)deliver(normal(
        demo_ostrel,
        {NormalModeMessage::ImportFinished{
            tl::unexpected(file_ops::ProfileImportError{file_ops::ProfileImportError::Cancelled{}}),
            ProfileId::One}}));
    EXPECT_FALSE(state.file_dialog_open);
    // The message for an unknown unit must not create an entry for it either.
    EXPECT_TRUE(state.devices.normal_units.empty());
    // The first message has cleared the flag, so it is set again to test the recovery path by
    // itself.
    state.file_dialog_open = true;
    (void)deliver(recovery_message(
        SerialNumber{},
        {recovery::RecoveryMessage::ExportSaved{
            file_ops::SaveOutcome{file_ops::SaveOutcome::Cancelled{}}, ProfileId::One}}));
    EXPECT_FALSE(state.file_dialog_open);
}

// Adds one unit in recovery mode to the state made by the base class. The unit is written straight
// into the maps, so calling restart() in a test would remove it again.
class RecoveryRoutingTest : public RoutingTest {
  protected:
    SerialNumber serial;

    RecoveryRoutingTest() {
        const auto unit = recovery::testing::recovery_unit();
        serial = unit.serial_number;
        recovery::testing::Flash flash;
        // Only slot 1 is given a profile, a blank one, which leaves the export tests something
        // they can save.
        flash.slot(1, dsp_protocol::profile::blank_profile(DeviceModel::Ostrel));
        // The attached record and the recovery screen are filed under the same serial number, and
        // the selected device names it too, so the three have to be kept in step.
        state.devices.attached_units.insert_or_assign(serial, unit);
        state.devices.recovery_units.insert_or_assign(
            serial, recovery::RecoveryMode::create(serial, unit, flash.shared(), std::nullopt,
                                                   recovery::testing::no_rebase_images()));
        state.selected_device = DeviceId{DeviceId::Physical{DeviceModel::Ostrel, serial}};
    }
    recovery::RecoveryMode& screen() { return state.devices.recovery_units.at(serial); }
};

TEST_F(RecoveryRoutingTest, ARestartIsSentToTheUnitAndItsReplyReachesTheRecoveryScreen) {
    test::FakeSession fake;
    const test::AttachedSession attached(state, fake);
    auto queue = fake.add_unit(serial);
    (void)deliver(recovery_message(serial, {recovery::RecoveryMessage::OpenRestart{}}));
    ASSERT_TRUE(screen().modal.has_value());
    const auto kind = recovery::DialogKind::of<recovery::RecoveryModal::RestartDevice>();
    (void)deliver(recovery_message(serial, {recovery::RecoveryMessage::Modal{kind, 1}}));
    auto request = queue.try_recv();
    ASSERT_TRUE(request.has_value());
    // Commands are compared by kind, which is enough here because a restart is told apart from
    // every other command by that alone.
    EXPECT_EQ(session::kind_of(request->command).index,
              session::kind_of(session::Command{session::Command::ResetDevice{}}).index);
    // The operation is recorded as soon as the request is sent and stays until an answer comes, so
    // the last check can show that the rejection is what ended it.
    ASSERT_TRUE(screen().operation.has_value());

    (void)deliver(session_event(serial, session::DeviceEvent::Rejected{
                                            request->request, session::RejectReason::NotAccepted}));
    EXPECT_TRUE(state.devices.pending_requests.empty());
    EXPECT_FALSE(screen().operation.has_value()) << "the refusal reached the recovery screen";
}

TEST_F(RecoveryRoutingTest, AnExportRunsTheScreensFileTaskAndEndsInItsToast) {
    const auto path = dir / "rescued.dspprofile";
    auto dialogs = std::make_shared<AnsweringDialogs>(path);
    state.file_dialogs = dialogs;
    (void)deliver(recovery_message(serial, {recovery::RecoveryMessage::OpenExport{}}));
    ASSERT_TRUE(screen().modal.has_value());
    const auto kind = recovery::DialogKind::of<recovery::RecoveryModal::ExportProfiles>();
    (void)deliver(recovery_message(serial, {recovery::RecoveryMessage::Modal{kind, 1}}));
    (void)deliver(recovery_message(serial, {recovery::RecoveryMessage::Modal{kind, 5}}));
    EXPECT_TRUE(state.file_dialog_open);
    // The save dialog is held back until answer_saves(), so the export's task must still be
    // waiting at this point, with the open flag set.
    ASSERT_EQ(pending.size(), 1u);
    dialogs->answer_saves();
    finish_pending();
    EXPECT_FALSE(state.file_dialog_open);
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_FALSE(state.toasts.empty());
}

TEST_F(RecoveryRoutingTest, WithoutFileDialogsAnExportEndsInTheDialogFailure) {
    (void)deliver(recovery_message(serial, {recovery::RecoveryMessage::OpenExport{}}));
    const auto kind = recovery::DialogKind::of<recovery::RecoveryModal::ExportProfiles>();
    (void)deliver(recovery_message(serial, {recovery::RecoveryMessage::Modal{kind, 5}}));
    // No dialogs are set in the state, so there is nothing to wait for: the failure is yielded on
    // the first poll and deliver() has already handled it, including the clearing of the open
    // flag.
    EXPECT_TRUE(pending.empty()) << "the failure comes back at once";
    EXPECT_FALSE(state.file_dialog_open);
    EXPECT_FALSE(state.toasts.empty()) << "never silence";
}

// The application over a simulated host, its loop run by the test: the session opens the units,
// their events come through the application's subscription, and its update answers them. The
// screens' clock (`gui_widget::now`) runs with the test's, which can jump ahead.
class SimulatedApplication {
  public:
    explicit SimulatedApplication(
        std::shared_ptr<dsp_device::testing::SimulatedUnit> unit,
        const std::function<void(StartupInputs&)>& adjust = [](StartupInputs&) {})
        : sim(std::move(unit)) {
        // The unit is plugged in before the application is created, so it is already there when
        // the session first looks.
        host->plug(sim);
        StartupInputs inputs;
        inputs.config = config::default_config();
        inputs.config.app.show_safety_message_on_startup = false;
        // Runs after the defaults are filled in and before the application takes the inputs, so a
        // test can override any of them.
        adjust(inputs);
        app.emplace(std::move(inputs), host, nullptr);
        // Starts the application's subscriptions. Without this first update the tracker would have
        // nothing to collect and the unit's events would never reach the application.
        tracker.update(app->subscription(), ui::Clock::now());
    }
    SimulatedApplication(const SimulatedApplication&) = delete;
    SimulatedApplication& operator=(const SimulatedApplication&) = delete;
    // The subscriptions are ended while the application they came from still exists.
    ~SimulatedApplication() { tracker.clear(); }

    AppState& state() { return app->state(); }

    // Runs the loop until `done` holds (at most 30 s).
    bool run_until(const std::function<bool()>& done) {
        const auto until = std::chrono::steady_clock::now() + 30s;
        // The condition is tested before the first step, so one that already holds returns at once
        // without running the loop. The time limit uses the real clock, so moving `skew` ahead
        // does not use it up.
        while (!done()) {
            if (std::chrono::steady_clock::now() > until) {
                return false;
            }
            step();
        }
        return true;
    }
    // Runs the loop for `span` of real time, whatever comes.
    void run_for(std::chrono::milliseconds span) {
        // Used to show that something does not happen: the loop keeps handling messages for the
        // whole span, so a late toast or request would have time to appear.
        const auto until = std::chrono::steady_clock::now() + span;
        while (std::chrono::steady_clock::now() < until) {
            step();
        }
    }
    void send(Message message) {
        std::vector<ui::Message> one;
        one.push_back(wrap(std::move(message)));
        (void)app->update_batch(std::move(one));
        // The update may change what the application wants to listen to, so the subscriptions are
        // renewed after each batch, here as in step().
        tracker.update(app->subscription(), ui::Clock::now());
    }
    bool has_toast(std::string_view text) {
        return std::any_of(state().toasts.begin(), state().toasts.end(),
                           [&](const gui_widget::Toast& t) { return t.text == text; });
    }
    // How many requests with this number the unit has been sent.
    std::size_t requests_of(std::uint8_t number) {
        // The count covers everything since the unit was created, so tests that check it more than
        // once expect running totals.
        return sim->with([&](dsp_device::testing::UnitState& s) {
            const auto all = s.requests();
            return static_cast<std::size_t>(std::count(all.begin(), all.end(), number));
        });
    }

    // First of the members for the sake of order: the variables below need its path, and the
    // application, built last in the constructor body, has to find both of them set.
    TempDir dir;
    ScopedEnv config_home{"XDG_CONFIG_HOME", (dir / "config").c_str()};
    ScopedEnv state_home{"XDG_STATE_HOME", (dir / "state").c_str()};
    // Declared before the clock that reads it. Adding to it moves the screens' deadlines forward
    // without waiting, but the change is noticed only when the loop runs again.
    std::chrono::nanoseconds skew{0};
    gui_widget::ScopedTestClock clock{[this] { return ui::Clock::now() + skew; }};
    std::shared_ptr<dsp_device::testing::SimulatedHost> host =
        dsp_device::testing::SimulatedHost::create(0.01);
    std::shared_ptr<dsp_device::testing::SimulatedUnit> sim;
    // Optional because the constructor body has to prepare the inputs and plug in the unit first.
    std::optional<Application> app;
    // The tracker's wake callback does nothing, because step() asks for messages itself at short
    // intervals.
    ui::subscription::Tracker tracker{[] {}};

  private:
    void step() {
        std::vector<ui::Message> raw;
        tracker.collect(ui::Clock::now(), raw);
        if (raw.empty()) {
            // A short sleep while nothing has arrived keeps the loop from spinning and gives the
            // session's threads time to work.
            std::this_thread::sleep_for(2ms);
            return;
        }
        (void)app->update_batch(std::move(raw));
        tracker.update(app->subscription(), ui::Clock::now());
    }
};

// A unit whose four slots hold the blank profile; in recovery mode when `recovery`.
std::shared_ptr<dsp_device::testing::SimulatedUnit> simulated_ostrel(bool recovery = false) {
    auto sim =
        std::make_shared<dsp_device::testing::SimulatedUnit>(dsp_device::testing::UnitConfig{});
    sim->with([&](dsp_device::testing::UnitState& s) {
        // Mode 1 makes the unit come up in recovery mode, mode 0 in normal mode. A test can change
        // it later for the next time the unit is plugged in.
        s.mode = recovery ? 1 : 0;
        s.summary_slot_states = {0, 0, 0, 0};
        s.calibration_data.assign(68, 0);
        s.calibration_mode_state.assign(12, 0);
    });
    const auto blank = dsp_protocol::profile::write_profile_image(
        dsp_protocol::profile::blank_profile(DeviceModel::Ostrel),
        dsp_protocol::profile::ProfileVersion::V2);
    // The simulated unit numbers its slots from 1, unlike the zero-based slot and note arrays of
    // the application.
    for (std::uint8_t slot = 1; slot <= 4; ++slot) {
        sim->set_slot_image(slot, blank);
    }
    return sim;
}

// The whole road on the simulated unit: the session opens it, an edit and a save go through the
// application update, and the bytes reach the unit's flash.
TEST(ScreenRoutingOnTheSimulatedUnit, AGainEditAndSaveReachTheUnitsFlash) {
    SimulatedApplication run(simulated_ostrel());
    AppState& state = run.state();
    // The unit has an entry before its slots have been read, so waiting for the entry alone would
    // be too early to edit. All four editors have to be loaded.
    const auto loaded = [&] {
        if (state.devices.normal_units.size() != 1) {
            return false;
        }
        const auto& entry = state.devices.normal_units.begin()->second;
        return std::all_of(dsp_protocol::all_profile_ids.begin(),
                           dsp_protocol::all_profile_ids.end(), [&](ProfileId slot) {
                               return screen::editor::loaded_editor(entry.slots, slot) != nullptr;
                           });
    };
    ASSERT_TRUE(run.run_until(loaded));
    const DeviceId id = state.devices.normal_units.begin()->first;
    run.send(normal(
        id, nmt::input_message(ProfileId::Two, 0,
                               {nm::InputCommonMessage::Gain{
                                   gui_widget::managed_spin_box::SpinBoxChange::Value{-45}}})));
    run.send(normal(
        id, nmt::settings_message(ProfileId::Two, {nm::ProfileSettingsMessage::SaveChanges{}})));
    // Even if the unit has answered already, the reply is handled only when the loop runs, and
    // send() does not collect any. The request is therefore sure to be still listed here.
    ASSERT_FALSE(state.devices.pending_requests.empty()) << "the write was sent";

    // Both conditions are needed: an idle screen alone could follow a failed write, while the
    // cleared unsaved state shows that the write was accepted as the new baseline.
    const auto written = [&] {
        const auto& entry = state.devices.normal_units.at(id);
        const auto* editor = screen::editor::loaded_editor(entry.slots, ProfileId::Two);
        return std::holds_alternative<nm::PendingOperation::Idle>(entry.normal.pending.value) &&
               editor != nullptr && !screen::editor::has_unsaved_changes(*editor);
    };
    ASSERT_TRUE(run.run_until(written));
    // The image is read back from the simulated flash and parsed, so the -45 is checked on the
    // unit's side and not in the editor that sent it.
    const auto on_unit =
        dsp_protocol::profile::parse_profile_image(run.sim->slot_image(2), DeviceModel::Ostrel);
    ASSERT_TRUE(on_unit.has_value());
    EXPECT_EQ(on_unit->inputs[0].gain, -45);
    EXPECT_TRUE(state.devices.pending_requests.empty());
}

// The signal generator dialog over the application and a real session: the build's guard word
// (none, the unit's own, another) decides what the dialog says and what reaches the unit.
TEST(ScreenRoutingOnTheSimulatedUnit, TheSignalGeneratorFollowsTheBuildsArmGuard) {
    constexpr std::uint32_t unit_guard = 0x2B7E1516;
    constexpr std::string_view failed_toast =
        "Error: could not update signal generator (audio stream may be in use?)";
    constexpr std::uint8_t arm = 176;
    constexpr std::uint8_t configure = 178;
    constexpr std::uint8_t read_state = 179;
    struct Case {
        const char* name;
        std::optional<std::uint32_t> build_guard;
    };
    const Case cases[] = {
        {"unset", std::nullopt},
        {"the unit's", unit_guard},
        {"another", unit_guard ^ 0x80000000U},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto sim = simulated_ostrel();
        // The unit's guard is the same in every case, so only the guard handed to the application
        // below varies.
        sim->with([&](dsp_device::testing::UnitState& s) {
            s.siggen_arm_guard = unit_guard;
            s.siggen_state.assign(20, 0);
            s.siggen_state[0] = 1;  // armed
        });
        SimulatedApplication run(
            sim, [&](StartupInputs& inputs) { inputs.siggen_arm_guard = c.build_guard; });
        AppState& state = run.state();
        ASSERT_TRUE(run.run_until([&] { return state.devices.normal_units.size() == 1; }));
        const DeviceId id = state.devices.normal_units.begin()->first;
        // Null when no dialog is open or when a different one is. It is looked up on each call
        // because messages open, change and close the dialog.
        const auto generator = [&]() -> const nm::SignalGeneratorModal* {
            const auto& modal = state.devices.normal_units.at(id).normal.modal;
            const auto* open =
                modal ? std::get_if<nm::DeviceModal::SignalGenerator>(&modal->value) : nullptr;
            return open != nullptr ? &open->generator : nullptr;
        };
        // Draws the dialog off screen and collects its texts. The view dereferences generator(),
        // so this may be called only while the dialog is open.
        const auto card_texts = [&] {
            ui::testing::Harness harness(
                {600, 700}, [&] { return nm::modal::signal_generator_view(*generator()); });
            ui::testing::keep_png(
                harness, std::string("signal_generator_") + (c.build_guard ? "guard" : "unset"));
            std::vector<std::string> texts;
            for (const auto& t : testing::report_of(harness).texts) {
                texts.push_back(t.text);
            }
            return texts;
        };
        const auto shows = [](const std::vector<std::string>& texts, std::string_view text) {
            return std::ranges::find(texts, text) != texts.end();
        };
        // The telemetry window's page before any state was read sends the user to the dialog
        // only where the dialog can read it; elsewhere it says what the dialog says.
        {
            namespace dsp_health = screen::telemetry::dsp_health;
            ui::testing::Harness page({800, 500}, [&] {
                return dsp_health::dsp_health_view(&state.devices.normal_units.at(id),
                                                   state.telemetry_baseline,
                                                   dsp_health::TelemetryPage::SignalGenerator);
            });
            std::vector<std::string> texts;
            for (const auto& t : testing::report_of(page).texts) {
                texts.push_back(t.text);
            }
            // The two checks together demand exactly one of the sentences: the request to open the
            // dialog when a guard is set, and the unavailable sentence when there is none.
            EXPECT_EQ(shows(texts,
                            "No signal generator state has been read yet. Open Debug > "
                            "Signal Generator to request it; this window issues no "
                            "requests of its own."),
                      c.build_guard.has_value());
            EXPECT_EQ(shows(texts, nm::modal::signal_generator_unavailable),
                      !c.build_guard.has_value());
        }

        run.send(
            normal(id, {NormalModeMessage::Screen{{nm::ScreenMessage::OpenSignalGenerator{}}}}));
        ASSERT_NE(generator(), nullptr) << "the dialog opens on every build";
        if (!c.build_guard) {
            // One sentence, no controls, and nothing reaches the unit, whatever is pressed.
            const auto texts = card_texts();
            EXPECT_TRUE(shows(texts, nm::modal::signal_generator_unavailable));
            EXPECT_FALSE(shows(texts, "Enable"));
            EXPECT_FALSE(shows(texts, "No status yet"));
            for (auto m : {nm::SignalGeneratorMessage{nm::SignalGeneratorMessage::Enable{}},
                           nm::SignalGeneratorMessage{nm::SignalGeneratorMessage::Disable{}},
                           nm::SignalGeneratorMessage{nm::SignalGeneratorMessage::Rate{2}}}) {
                run.send(
                    normal(id, nmt::modal_message({nm::DeviceModalMessage::SignalGenerator{m}})));
            }
            // The loop runs on for a while, because a request sent by mistake would reach the unit
            // only after some delay and an immediate count could miss it.
            run.run_for(300ms);
            EXPECT_EQ(
                run.requests_of(arm) + run.requests_of(configure) + run.requests_of(read_state),
                0U);
            EXPECT_TRUE(state.devices.pending_requests.empty());
            // No error toast: only the notice that the unit came.
            for (const auto& toast : state.toasts) {
                EXPECT_EQ(toast.device_notice, 1) << toast.text;
            }
            run.send(normal(id, nmt::modal_message({nm::DeviceModalMessage::SignalGenerator{
                                    {nm::SignalGeneratorMessage::Close{}}}})));
            EXPECT_EQ(generator(), nullptr);
            continue;
        }
        const bool matching = *c.build_guard == unit_guard;
        // Opening reads the state: armed first.
        ASSERT_TRUE(run.run_until([&] { return state.devices.pending_requests.empty(); }));
        EXPECT_EQ(run.requests_of(arm), 1U);
        // With another guard the unit still receives the one arm request, but the refusal ends the
        // sequence there and no state is read.
        EXPECT_EQ(run.requests_of(read_state), matching ? 1U : 0U);
        EXPECT_FALSE(shows(card_texts(), nm::modal::signal_generator_unavailable));
        if (matching) {
            EXPECT_TRUE(generator()->state.has_value());
            EXPECT_TRUE(shows(card_texts(),
                              "armed: true   enabled: false   host streaming: false   amplitude: "
                              "0 (unrecognised)"));
            EXPECT_FALSE(run.has_toast(failed_toast));
        } else {
            EXPECT_FALSE(generator()->state.has_value());
            EXPECT_TRUE(shows(card_texts(), "No status yet"));
            EXPECT_TRUE(run.has_toast(failed_toast));
        }
        // Enable: armed again, then the settings and a state read, or the toast once more.
        state.toasts.clear();
        run.send(normal(id, nmt::modal_message({nm::DeviceModalMessage::SignalGenerator{
                                {nm::SignalGeneratorMessage::Enable{}}}})));
        ASSERT_TRUE(run.run_until([&] { return state.devices.pending_requests.empty(); }));
        // These are totals including the opening. With the right guard that gives 1 + 1 arm
        // requests, one configure and 1 + 1 reads; with another guard 2 arm requests and nothing
        // else.
        EXPECT_EQ(run.requests_of(arm), 2U);
        EXPECT_EQ(run.requests_of(configure), matching ? 1U : 0U);
        EXPECT_EQ(run.requests_of(read_state), matching ? 2U : 0U);
        EXPECT_EQ(run.has_toast(failed_toast), !matching);
    }
}

// A unit that comes up in recovery mode gets the recovery screen, built from what the session
// read at connect; "Restart" then reaches the unit as its restart request.
class RecoveryOnTheSimulatedUnit : public ::testing::Test {
  protected:
    static constexpr std::uint8_t restart_request = 29;
    static constexpr std::string_view not_restarted =
        "Your device could not be restarted. Please turn it off and on again";

    SimulatedApplication run{simulated_ostrel(true)};
    SerialNumber serial;

    // This is in SetUp() and not in a constructor because ASSERT needs a function that returns
    // void, and a fatal failure here keeps the test body from running without a unit.
    void SetUp() override {
        ASSERT_TRUE(run.run_until([&] { return run.state().devices.recovery_units.size() == 1; }));
        serial = run.state().devices.recovery_units.begin()->first;
    }
    recovery::RecoveryMode* screen() {
        auto& units = run.state().devices.recovery_units;
        // A lookup that may find nothing, as the tests also ask whether the record has gone after
        // the unit was unplugged.
        const auto it = units.find(serial);
        return it == units.end() ? nullptr : &it->second;
    }
    // The restart confirmed in its dialog, and its acknowledgement back on the screen.
    void restart_acknowledged() {
        run.send(recovery_message(serial, {recovery::RecoveryMessage::OpenRestart{}}));
        ASSERT_NE(screen(), nullptr);
        ASSERT_TRUE(screen()->modal.has_value());
        const auto kind = recovery::DialogKind::of<recovery::RecoveryModal::RestartDevice>();
        run.send(recovery_message(serial, {recovery::RecoveryMessage::Modal{kind, 1}}));
        // The deadline is set only once the unit's acknowledgement is back on the screen, so it
        // marks the point from which the tests can count their ten seconds.
        ASSERT_TRUE(run.run_until([&] {
            const auto* restart =
                screen() && screen()->operation
                    ? std::get_if<recovery::RecoveryOperation::Restart>(&screen()->operation->value)
                    : nullptr;
            return restart != nullptr && restart->ack_deadline.has_value();
        })) << "the unit acknowledged the restart";
        EXPECT_EQ(run.requests_of(restart_request), 1u);
        EXPECT_TRUE(run.state().devices.pending_requests.empty());
    }
};

TEST_F(RecoveryOnTheSimulatedUnit, TheMainWindowShowsTheRecoveryScreenOfTheUnitsFlash) {
    AppState& state = run.state();
    EXPECT_TRUE(state.devices.normal_units.empty());
    const auto& unit = *screen();
    EXPECT_EQ(unit.model, DeviceModel::Ostrel);
    ASSERT_NE(unit.flash_image, nullptr);
    EXPECT_EQ(unit.flash_image->size(), dsp_protocol::flash_dump_size) << "the session's dump";
    EXPECT_EQ(state.selected_device,
              std::optional<DeviceId>(DeviceId{DeviceId::Physical{DeviceModel::Ostrel, serial}}));
    for (const auto& row : recovery::profile_rows(unit)) {
        EXPECT_EQ(row.value, "Valid (Factory default)") << "the blank profiles in its slots";
    }
    ui::testing::Harness window({1600, 1000}, [&] { return run.app->view(state.main_window); });
    const auto shown = testing::report_of(window);
    const auto texts = shown.all_texts();
    // The warning is searched for as part of a longer text, so the rest of its paragraph does not
    // matter here.
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const std::string& t) {
        return t.find("Your DSP is in Recovery Mode.") != std::string::npos;
    })) << "the recovery screen's warning";
    EXPECT_TRUE(shown.shows("Recovery Mode"));
    EXPECT_TRUE(shown.shows("Restart Device...")) << "its unit can restart";
    EXPECT_TRUE(shown.shows("Valid (Factory default)"));
}

// Acknowledged, then gone: the record is dropped, the deadline that passes after has nothing to
// report, and the unit back in normal mode gets the normal-mode screen.
TEST_F(RecoveryOnTheSimulatedUnit,
       ARestartAcknowledgedThenUnpluggedDropsTheRecordAndReportsNothing) {
    // An ASSERT that fails inside the helper returns only from the helper. This wrapper ends the
    // test as well, so it does not go on without an acknowledged restart.
    ASSERT_NO_FATAL_FAILURE(restart_acknowledged());
    run.host->unplug(run.sim);
    ASSERT_TRUE(run.run_until([&] { return screen() == nullptr; })) << "the record was dropped";
    EXPECT_FALSE(run.state().devices.attached_units.contains(serial));
    // Eleven seconds carry the clock past the ten-second deadline. The run that follows gives the
    // loop the chance to act on it, so the missing toast means something.
    run.skew += 11s;
    run.run_for(300ms);
    EXPECT_FALSE(run.has_toast(not_restarted));
    EXPECT_TRUE(run.state().devices.recovery_units.empty());

    // The mode is changed while the unit is unplugged, so the session finds it in normal mode when
    // it connects again.
    run.sim->with([](dsp_device::testing::UnitState& s) { s.mode = 0; });
    run.host->plug(run.sim);
    ASSERT_TRUE(run.run_until([&] { return run.state().devices.normal_units.size() == 1; }))
        << "the unit came back in normal mode";
    EXPECT_TRUE(run.state().devices.recovery_units.empty());
    EXPECT_FALSE(run.has_toast(not_restarted));
    EXPECT_EQ(run.requests_of(restart_request), 1u) << "the restart was not asked again";
}

// Acknowledged but still there 10 s later: the toast, and nothing more is sent.
TEST_F(RecoveryOnTheSimulatedUnit, ARestartAcknowledgedButStillPresentAfterTenSecondsIsReported) {
    ASSERT_NO_FATAL_FAILURE(restart_acknowledged());
    // With 9 s skipped and about 0.1 s really passed the deadline is not yet reached. The further
    // second below takes the total past 10 s and the toast is due.
    run.skew += 9s;
    run.run_for(100ms);
    EXPECT_FALSE(run.has_toast(not_restarted)) << "not before the 10 s";
    run.skew += 1s;
    ASSERT_TRUE(run.run_until([&] { return run.has_toast(not_restarted); }));
    EXPECT_FALSE(screen()->operation.has_value());
    run.run_for(200ms);
    EXPECT_EQ(run.requests_of(restart_request), 1u);
    EXPECT_TRUE(run.state().devices.pending_requests.empty());
    EXPECT_NE(screen(), nullptr) << "the unit is still shown";
}

// A unit whose last upgrade failed part way refuses to restart: the screen says the upgrade was
// interrupted, and nothing is sent after the status read.
TEST(RecoveryOnTheSimulatedUnitAfterAFailedUpgrade, ARestartIsRefusedAsAnInterruptedUpgrade) {
    auto sim = simulated_ostrel(true);
    // The failed upgrade is set up before the application starts, so the unit reports it from the
    // first connection on.
    sim->with([](dsp_device::testing::UnitState& s) {
        s.summary_flag_word = 0x1;  // the unit reports its upgrade status
        s.upgrade.state = 6;        // failed
        s.upgrade.reason = 3;
    });
    SimulatedApplication run(sim);
    ASSERT_TRUE(run.run_until([&] { return run.state().devices.recovery_units.size() == 1; }));
    auto& screen = run.state().devices.recovery_units.begin()->second;
    const SerialNumber serial = screen.serial_number;
    run.send(recovery_message(serial, {recovery::RecoveryMessage::OpenRestart{}}));
    ASSERT_TRUE(screen.modal.has_value());
    ASSERT_TRUE(
        std::holds_alternative<recovery::RecoveryModal::RestartDevice>(screen.modal->value));
    const auto kind = recovery::DialogKind::of<recovery::RecoveryModal::RestartDevice>();
    run.send(recovery_message(serial, {recovery::RecoveryMessage::Modal{kind, 1}}));
    // The restart dialog has to give way to a firmware notice, and the notice has to be of the
    // interrupted kind; another notice in the same dialog would not do.
    const auto interrupted = [&] {
        const auto* notice =
            screen.modal
                ? std::get_if<recovery::RecoveryModal::FirmwareProgress>(&screen.modal->value)
                : nullptr;
        return notice != nullptr &&
               notice->notice.kind == screen::modal::ResetRequired::Kind::UpgradeInterrupted;
    };
    ASSERT_TRUE(run.run_until(interrupted));
    EXPECT_FALSE(screen.operation.has_value());
    // The refusal is decided from the upgrade status the unit reports, so the restart request
    // itself, number 29, must not appear at all.
    EXPECT_EQ(run.requests_of(29), 0u) << "the unit was never asked to restart";
    EXPECT_TRUE(run.state().devices.pending_requests.empty());
}

// A unit that keeps refusing (every attempt stalls): the session gives up and the screen says so.
TEST_F(RecoveryOnTheSimulatedUnit, ARestartTheUnitKeepsRefusingEndsInTheToast) {
    // A thousand stalls are more than the session's attempts, so the restart cannot succeed by a
    // late retry and the session has to give up.
    run.sim->with([](dsp_device::testing::UnitState& s) { s.restart_stalls = 1000; });
    run.send(recovery_message(serial, {recovery::RecoveryMessage::OpenRestart{}}));
    const auto kind = recovery::DialogKind::of<recovery::RecoveryModal::RestartDevice>();
    run.send(recovery_message(serial, {recovery::RecoveryMessage::Modal{kind, 1}}));
    ASSERT_TRUE(run.run_until([&] { return run.has_toast(not_restarted); }));
    EXPECT_FALSE(screen()->operation.has_value());
    EXPECT_FALSE(screen()->modal.has_value()) << "a refusal by stalling is no interrupted upgrade";
    // The unit counts every attempt it received, including those it stalled, so more than one
    // request stands for the retries behind a single press.
    EXPECT_GT(run.requests_of(restart_request), 1u) << "the session retried";
    EXPECT_TRUE(run.state().devices.pending_requests.empty());
}

}  // namespace
}  // namespace quorvane
