// The device bookkeeping across a unit's life: re-attach, detach with an open notes editor, the
// upgrade continuation, stored notes sized to the model, replies to the screen that owns the
// unit; the close order of a confirmed quit; the export task and the dialog replacement; the
// telemetry re-base on selection and the notes editor that a device dialog hides.
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <quorvane/app/app_state.hpp>
#include <quorvane/app/app_texts.hpp>
#include <quorvane/app/demo_units.hpp>
#include <quorvane/app/devices.hpp>
#include <quorvane/app/export_task.hpp>
#include <quorvane/app/quit_guard.hpp>
#include <quorvane/base/notes_store.hpp>

#include "log_capture.hpp"
#include "telemetry_fixtures.hpp"
#include "temp_dir.hpp"

namespace quorvane {
namespace {

namespace session = dsp_device::session;

// Only the last of the eight bytes varies, so serial_of(1) is seven zero bytes followed by 1, and
// two serials from here are equal exactly when their arguments are.
SerialNumber serial_of(std::uint8_t last) {
    return SerialNumber{{0, 0, 0, 0, 0, 0, 0, last}};
}

// Drives the device bookkeeping directly: event() hands one session event to device_bookkeeping
// and the test then looks at state.devices and at the returned value. No session or window runs
// behind it. Tests that need a whole pass of the shell go through state.update or app_update_step
// instead.
class BookkeepingTest : public ::testing::Test {
  protected:
    // The order of these members matters. Both environment overrides take their paths from dir, so
    // it has to be built first, and they are in place before the constructor body calls
    // initial_state. Destruction runs the other way round, so the directory goes last.
    TempDir dir;
    ScopedEnv config_home{"XDG_CONFIG_HOME", (dir / "config").c_str()};
    ScopedEnv state_home{"XDG_STATE_HOME", (dir / "state").c_str()};
    AppState state;

    BookkeepingTest() {
        StartupInputs inputs;
        inputs.config = config::default_config();
        // Has to be set before the inputs are moved into initial_state, since the fixture hands
        // them over just once.
        inputs.config.app.show_safety_message_on_startup = false;
        state = initial_state(std::move(inputs), ui::window::Id::unique());
    }
    // Changes state.devices in place and returns what is left for the caller: an action for the
    // shell, the unit whose entry left the map, and a task with the message to deliver. The task
    // is not run here; a test that wants its message polls it through message_of.
    Bookkeeping event(const SerialNumber& serial, session::DeviceEvent e) {
        return device_bookkeeping(state.devices, serial, std::move(e));
    }
    // Attached and loaded in normal mode.
    DeviceId load(const SerialNumber& serial, DeviceModel model) {
        // Loaded carries a default LoadedState without a model, so the model and serial come from
        // the Attached event before it. Swapping the two events would load a unit the bookkeeping
        // has no description of.
        session::UnitDescription unit;
        unit.model = model;
        unit.serial_number = serial;
        (void)event(serial, {session::DeviceEvent::Attached{unit}});
        (void)event(serial,
                    {session::DeviceEvent::Loaded{
                        {std::make_shared<const session::LoadedState>(session::LoadedState{})}}});
        // Built from the arguments and not read back from the map, so a test that looks the entry
        // up with this id also checks the key it was filed under.
        return DeviceId{DeviceId::Physical{model, serial}};
    }
    // Records a request as though it had been sent, without sending one. A later Reply or Rejected
    // finds the record by this id. emplace leaves an existing record alone, so a test should pick
    // an id that is not pending.
    void pending(std::uint64_t id, const SerialNumber& serial) {
        state.devices.pending_requests.emplace(
            id, PendingRequest{serial, session::kind_of({session::Command::ReadSettings{}})});
    }
};

// The one message a bookkeeping task yields at once.
std::optional<Message> message_of(ui::Task& task) {
    // The task is polled once and not waited for, so a waker that does nothing is enough. A task
    // that is not ready on this first poll counts as having no message.
    const ui::Waker nothing;
    auto p = task.poll(nothing);
    if (p.kind != ui::Task::Poll::Kind::Ready) {
        return std::nullopt;
    }
    // The output may also be an action, or a message wrapping another type. Both give an empty
    // result, which the caller's ASSERT reports, where std::get would throw.
    auto* m = std::get_if<ui::Message>(&*p.output);
    if (m == nullptr || m->get_if<Message>() == nullptr) {
        return std::nullopt;
    }
    return std::move(*m->get_if<Message>());
}

TEST_F(BookkeepingTest, ReattachedWipesTheLoadedUnitAndItsRequestsOnly) {
    const DeviceId one = load(serial_of(1), DeviceModel::Ostrel);
    (void)load(serial_of(2), DeviceModel::Pellow);
    ASSERT_TRUE(state.devices.normal_units.contains(one));
    // One request for each unit: 7 belongs to the unit that re-attaches and has to vanish with its
    // entry, 8 belongs to the other unit and has to survive.
    pending(7, serial_of(1));
    pending(8, serial_of(2));
    session::UnitDescription again;
    again.model = DeviceModel::Ostrel;
    again.serial_number = serial_of(1);
    const auto out = event(serial_of(1), {session::DeviceEvent::Reattached{again}});
    // A re-attach asks nothing of the shell, yet it still names the entry that was removed.
    EXPECT_FALSE(out.action.has_value());
    EXPECT_EQ(out.left, one);
    // Re-attached again before it loaded: no entry left the map this time.
    EXPECT_FALSE(event(serial_of(1), {session::DeviceEvent::Reattached{again}}).left);
    EXPECT_FALSE(state.devices.normal_units.contains(one));
    // Two units were loaded, so one entry remains. The wiped unit's serial stays in
    // attached_units: it is present and waiting for its next load.
    EXPECT_EQ(state.devices.normal_units.size(), 1u);
    EXPECT_FALSE(state.devices.pending_requests.contains(7));
    EXPECT_TRUE(state.devices.pending_requests.contains(8));
    EXPECT_TRUE(state.devices.attached_units.contains(serial_of(1)));
}

TEST_F(BookkeepingTest, DetachedStoresTheOpenNotesEditorsText) {
    const DeviceId id = load(serial_of(3), DeviceModel::Ostrel);
    auto& entry = state.devices.normal_units.at(id);
    // The label counts outputs from one and the index from zero, so "Output 2" goes with index 1
    // and its text is expected in output_notes[1] below.
    entry.output_notes_editor = screen::editor::OutputNotesEditor{
        "Output 2", 1, ui::widget::text_editor::Content("woofer left"), ProfileId::Two, true};
    const auto out = event(serial_of(3), {session::DeviceEvent::Detached{}});
    EXPECT_EQ(out.left, id);
    ASSERT_TRUE(out.action.has_value());
    EXPECT_TRUE(std::holds_alternative<AppAction::DeviceDisconnected>(out.action->value));
    // The store is keyed by serial and profile and lies outside the unit's entry, so the text
    // outlives the entry that held the editor.
    const auto stored =
        state.devices.notes.entries.find(notes_store::notes_key(serial_of(3), ProfileId::Two));
    ASSERT_NE(stored, state.devices.notes.entries.end());
    // An ASSERT, because the next line indexes the vector and must not run if it is too short.
    ASSERT_GE(stored->second.output_notes.size(), 2u);
    EXPECT_EQ(stored->second.output_notes[1], "woofer left");
}

TEST_F(BookkeepingTest, AfterAnUpgradeWriteTheNextLoadContinuesIt) {
    const DeviceId id = load(serial_of(4), DeviceModel::Ostrel);
    // This flag on the entry is what changes the outcome: the same Detached event gives
    // DeviceDisconnected in the test above and RestartingIntoUpgrade here.
    state.devices.normal_units.at(id).normal.upgrade_written = true;
    const auto gone = event(serial_of(4), {session::DeviceEvent::Detached{}});
    ASSERT_TRUE(gone.action.has_value());
    EXPECT_TRUE(std::holds_alternative<AppAction::RestartingIntoUpgrade>(gone.action->value));
    // The continuation is kept by serial outside the normal-mode entries, so it bridges the time
    // between the detach and the next load.
    EXPECT_TRUE(state.devices.upgrade_continuation.contains(serial_of(4)));
    (void)load(serial_of(4), DeviceModel::Ostrel);
    EXPECT_FALSE(state.devices.upgrade_continuation.contains(serial_of(4)))
        << "the load took the continuation";
    EXPECT_TRUE(state.devices.normal_units.contains(id));
}

TEST_F(BookkeepingTest, StoredNotesAreSizedToTheModelsOutputs) {
    struct Case {
        DeviceModel model;
        std::vector<std::string> stored;
        std::size_t outputs;
    };
    // One case on each side of the model's size: Ostrel has two stored notes for eight outputs and
    // must be padded, Pellow has six for four and must be cut.
    const std::vector<Case> cases = {{DeviceModel::Ostrel, {"a", "b"}, 8},
                                     {DeviceModel::Pellow, {"a", "b", "c", "d", "e", "f"}, 4}};
    std::uint8_t last = 10;
    for (const auto& c : cases) {
        // The increment comes first, so the cases use serials 11 and 12 and the second one does
        // not meet the unit or notes of the first.
        const SerialNumber serial = serial_of(++last);
        // Stored before the load, because loading is the step that copies the notes into the
        // unit's entry.
        state.devices.notes.entries[notes_store::notes_key(serial, ProfileId::Three)] = {"profile",
                                                                                         c.stored};
        const DeviceId id = load(serial, c.model);
        // Profile Three has index 2, as the slots count from zero.
        const auto& notes = state.devices.normal_units.at(id).notes[2].current;
        EXPECT_EQ(notes.notes, "profile");
        ASSERT_EQ(notes.output_notes.size(), c.outputs);
        EXPECT_EQ(notes.output_notes[0], "a");
        // Checks the last output. For Ostrel 2 > 8 is false, so output_notes[7] must be empty; for
        // Pellow 6 > 4 holds, so output_notes[3] must be "d", with "e" and "f" dropped.
        EXPECT_EQ(notes.output_notes[c.outputs - 1], c.stored.size() > c.outputs ? "d" : "");
    }
}

TEST_F(BookkeepingTest, RepliesReachTheScreenOfTheirUnit) {
    const DeviceId id = load(serial_of(5), DeviceModel::Ostrel);
    pending(1, serial_of(5));
    auto normal =
        event(serial_of(5),
              {session::DeviceEvent::Reply{session::RequestId{1}, session::CommandOutput{}}});
    // The reply changes no screen by itself. The bookkeeping wraps it in a task, and the message
    // in that task names the screen and the unit it is for.
    auto delivered = message_of(normal.task);
    ASSERT_TRUE(delivered.has_value());
    const auto& to_normal = std::get<Message::Device>(delivered->value).message;
    ASSERT_TRUE(std::holds_alternative<DeviceMessage::Normal>(to_normal.value));
    EXPECT_EQ(std::get<DeviceMessage::Normal>(to_normal.value).device, id);

    // Attached but not loaded in normal mode: the recovery screen's.
    session::UnitDescription unit;
    // No Loaded event follows for this serial, so it has no normal-mode entry. That is what sends
    // its rejection to the recovery screen, which addresses the unit by serial and not by
    // DeviceId.
    unit.serial_number = serial_of(6);
    (void)event(serial_of(6), {session::DeviceEvent::Attached{unit}});
    pending(2, serial_of(6));
    auto recovery = event(
        serial_of(6),
        {session::DeviceEvent::Rejected{session::RequestId{2}, session::RejectReason::Detached}});
    delivered = message_of(recovery.task);
    ASSERT_TRUE(delivered.has_value());
    const auto& to_recovery = std::get<Message::Device>(delivered->value).message;
    ASSERT_TRUE(std::holds_alternative<DeviceMessage::Recovery>(to_recovery.value));
    EXPECT_EQ(std::get<DeviceMessage::Recovery>(to_recovery.value).serial, serial_of(6));

    // A reply without a record for a unit still attached: a warning, nothing delivered.
    LogCapture logs;
    // Request 1 was answered above and its record went with that answer, so the same id now
    // matches nothing. The log capture starts just before this event, which lets the test expect
    // exactly one entry.
    auto lost =
        event(serial_of(5),
              {session::DeviceEvent::Reply{session::RequestId{1}, session::CommandOutput{}}});
    EXPECT_TRUE(lost.task.is_none());
    ASSERT_EQ(logs.events().size(), 1u);
    EXPECT_EQ(logs.events()[0].level, log::Level::Warn);
}

// While the telemetry window is open the session forwards every frame; the main window's
// version rises only for the frames that change what it shows, and new levels alone only
// draw it again: its meters read them at each frame.
TEST_F(BookkeepingTest, ForwardedFramesThatChangeNothingOnTheMainWindowDrawNothingThere) {
    const SerialNumber serial = serial_of(9);
    (void)load(serial, DeviceModel::Ostrel);
    state.telemetry_window = ui::window::Id::unique();
    // Same means neither version moved, Drawn that redraw_version alone did, Built that
    // view_version did.
    enum class Main { Same, Drawn, Built };
    const auto step = [&](session::DeviceEvent e) {
        std::vector<ui::Message> queue;
        // Wraps the event as a session message and runs it alone through one update step, so a
        // change in either version can be put down to this event.
        queue.push_back(wrap({Message::Session{std::make_shared<session::SessionEvent>(
            session::SessionEvent{session::SessionEvent::Device{serial, std::move(e)}})}}));
        const auto view = state.view_version;
        const auto redraw = state.redraw_version;
        (void)app_update_step(state, std::move(queue));
        // Tested first, so a step that raises both versions counts as Built.
        if (state.view_version != view) {
            return Main::Built;
        }
        return state.redraw_version != redraw ? Main::Drawn : Main::Same;
    };
    const auto frame = [](float peak, std::uint32_t block, bool locked = false) {
        // Each frame starts from a fresh copy of the fixture snapshot, so two frames differ just
        // in the three parameters.
        auto s = telemetry_fixtures::snapshot();
        s.adsp->input_peaks[0] = peak;
        s.adsp->block_number = block;
        s.adsp->flags.spdif_locked = locked;
        return session::DeviceEvent{
            session::DeviceEvent::Telemetry{std::make_shared<session::TelemetrySnapshot>(s)}};
    };
    // The reference is held across all the steps below and relies on the unit's entry staying in
    // the map.
    const auto& normal = state.devices.normal_units.begin()->second.normal;
    EXPECT_EQ(step(frame(0.5F, 1)), Main::Built);   // the first frame: meters and format shown
    EXPECT_EQ(step(frame(0.5F, 1)), Main::Same);    // the same frame again
    EXPECT_EQ(step(frame(0.5F, 2)), Main::Same);    // a new block, nothing the main window shows
    EXPECT_EQ(step(frame(0.25F, 3)), Main::Drawn);  // a level moves
    // The moved level has reached the live meters although the view was not rebuilt, which is why
    // drawing again is enough.
    EXPECT_EQ(normal.live_meters.levels(), *normal.displayed.meters);
    // The peak goes from 0.25 to 0.5 and the lock from false to true. The level alone would just
    // draw; the lock changes what is shown, so the view is built.
    EXPECT_EQ(step(frame(0.5F, 4, true)), Main::Built);  // a level and the S/PDIF lock
    auto health = telemetry_fixtures::health();
    for (int i = 0; i < 3; ++i) {
        // Raised in each round, so every message really differs from the last and Same cannot come
        // from a repeated value.
        ++health.successful_polls;
        EXPECT_EQ(step({session::DeviceEvent::PollHealth{health}}), Main::Same);
    }
    EXPECT_EQ(state.devices.normal_units.begin()->second.poll_health.successful_polls,
              health.successful_polls);  // kept for the telemetry window all the same
}

TEST_F(BookkeepingTest, AConfirmedQuitClosesFilterEditorTelemetryThenMain) {
    const auto editor = ui::window::Id::unique();
    const auto telemetry = ui::window::Id::unique();
    state.filter_editor_window = editor;
    state.telemetry_window = telemetry;
    ui::Task task = quit_guard(state);
    std::vector<ui::window::Id> closed;
    const ui::Waker nothing;
    // The task yields its steps one at a time, so it is polled until it has nothing ready. Outputs
    // other than window closes are passed over.
    for (auto p = task.poll(nothing); p.kind == ui::Task::Poll::Kind::Ready;
         p = task.poll(nothing)) {
        if (auto* a = std::get_if<ui::Action>(&*p.output)) {
            if (auto* w = std::get_if<ui::action::Window>(&a->kind())) {
                if (auto* c = std::get_if<ui::action::Window::Close>(&w->request)) {
                    closed.push_back(c->id);
                }
            }
        }
    }
    // Comparing whole vectors checks the order and the number, so a window closed twice would fail
    // too.
    EXPECT_EQ(closed, (std::vector<ui::window::Id>{editor, telemetry, state.main_window}));
}

void edit_slot_one(DeviceEntry& entry) {
    // An ASSERT in a helper returns from the helper alone. The calling test goes on, though it is
    // marked as failed.
    auto* editor = screen::editor::loaded_editor(entry.slots, ProfileId::One);
    ASSERT_NE(editor, nullptr);
    // Picks a rate that differs from the stored one whatever that is: Sr96 becomes Sr192, any
    // other rate becomes Sr96. The slot therefore has an unsaved change.
    editor->sampling_rate.current = editor->sampling_rate.stored == dsp::SampleRate::Sr96
                                        ? dsp::SampleRate::Sr192
                                        : dsp::SampleRate::Sr96;
}

TEST_F(BookkeepingTest, DemoUnitsStartAfreshAndAnEditedOneAsksBeforeItCloses) {
    const DeviceId ostrel{DeviceId::Demo{DeviceModel::Ostrel}};
    const DeviceId pellow{DeviceId::Demo{DeviceModel::Pellow}};
    create_demo_unit(state, DeviceModel::Ostrel);
    edit_slot_one(state.devices.normal_units.at(ostrel));
    // A demo unit's id is made of its model alone, so the second creation lands on the same key.
    // The map keeps one entry and the edit made above is gone.
    create_demo_unit(state, DeviceModel::Ostrel);
    ASSERT_EQ(state.devices.normal_units.size(), 1u);
    EXPECT_FALSE(screen::editor::has_unsaved_changes(*screen::editor::loaded_editor(
        state.devices.normal_units.at(ostrel).slots, ProfileId::One)));

    create_demo_unit(state, DeviceModel::Pellow);
    EXPECT_EQ(state.selected_device, pellow);
    edit_slot_one(state.devices.normal_units.at(pellow));
    (void)state.update(
        {Message::DeviceSelector{{DeviceSelectorMessage::CloseDemo{DeviceModel::Pellow}}}});
    ASSERT_TRUE(state.modal.has_value());
    ASSERT_TRUE(std::holds_alternative<AppModal::DemoModified>(state.modal->value));
    // The first close request only opens the question; the unit stays until the answer arrives.
    EXPECT_TRUE(state.devices.normal_units.contains(pellow));
    (void)state.update(
        {Message::Modal{{AppModalMessage::DemoModified{DemoModifiedAnswer::Close}}}});
    EXPECT_FALSE(state.modal.has_value());
    EXPECT_FALSE(state.devices.normal_units.contains(pellow));
    EXPECT_EQ(state.selected_device, ostrel) << "the other unit is selected";
    ASSERT_FALSE(state.toasts.empty());
    EXPECT_EQ(state.toasts.back().text, "Demo Pellow closed");
    EXPECT_EQ(state.toasts.back().device_notice, 1);
}

// Chooses one path for every save dialog, answering from another thread as the portal does.
class ChoosingDialogs final : public file_ops::FileDialogs {
  public:
    explicit ChoosingDialogs(std::filesystem::path path) : path_(std::move(path)) {}
    void open_file(file_ops::OpenFileRequest, file_ops::DialogDone done) override {
        // Answers without a path, at once and on the calling thread.
        done(std::optional<std::filesystem::path>());
    }
    void save_file(file_ops::SaveFileRequest request, file_ops::DialogDone done) override {
        {
            // The lock covers just the list of names and is released before the answering thread
            // starts.
            std::lock_guard lock(mutex);
            asked.push_back(request.default_name);
        }
        // The callback is moved and the path copied into the thread. It is detached and may
        // outlive this object, so it must not reach back into it.
        std::thread([done = std::move(done), path = path_] {
            done(std::optional<std::filesystem::path>(path));
        }).detach();
    }
    std::mutex mutex;
    std::vector<std::string> asked;

  private:
    std::filesystem::path path_;
};

TEST_F(BookkeepingTest, TheExportWritesTheSlotAndReportsToTheShell) {
    const DeviceId demo{DeviceId::Demo{DeviceModel::Pellow}};
    auto dialogs = std::make_shared<ChoosingDialogs>(dir / "exported");
    // A file dialog already open: nothing starts.
    state.file_dialog_open = true;
    // The flag is checked when the task is built, so the result is an empty task and the dialog is
    // not asked at all.
    EXPECT_TRUE(build_export_task(
                    demo, ProfileId::Two, dsp_protocol::profile::blank_profile(DeviceModel::Pellow),
                    {}, export_slot_label(ProfileId::Two), state.file_dialog_open, dialogs)
                    .is_none());
    EXPECT_TRUE(dialogs->asked.empty());

    state.file_dialog_open = false;
    ui::Task task = build_export_task(
        demo, ProfileId::Two, dsp_protocol::profile::blank_profile(DeviceModel::Pellow), {},
        export_slot_label(ProfileId::Two), state.file_dialog_open, dialogs);
    // Building the task raises the flag through the reference, before the first poll, so a second
    // export cannot slip in between.
    EXPECT_TRUE(state.file_dialog_open);
    std::optional<Message> saved;
    const ui::Waker nothing;
    // The dialog answers from another thread and the waker does nothing, so the test has to keep
    // polling. The deadline stops a lost answer from hanging the run.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!saved && std::chrono::steady_clock::now() < until) {
        auto p = task.poll(nothing);
        // Done without a message leaves saved empty, which the ASSERT after the loop reports.
        if (p.kind == ui::Task::Poll::Kind::Done) {
            break;
        }
        if (p.kind == ui::Task::Poll::Kind::Ready) {
            saved = std::move(*std::get<ui::Message>(*p.output).get_if<Message>());
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    ASSERT_TRUE(saved.has_value());
    // The dialog chose "exported" without an extension; the export appends its own.
    const auto path = dir / "exported.dspprofile";
    EXPECT_TRUE(std::filesystem::exists(path));
    ASSERT_EQ(dialogs->asked.size(), 1u);
    EXPECT_NE(dialogs->asked[0].find("Profile 2"), std::string::npos) << dialogs->asked[0];
    (void)state.update(std::move(*saved));
    // Handling the report has to lower the flag again, or no further file dialog could start.
    EXPECT_FALSE(state.file_dialog_open);
    ASSERT_FALSE(state.toasts.empty());
    EXPECT_EQ(state.toasts.back().text, "Profile 2 saved to \"" + path.string() + "\"");
}

// Choosing another unit while the telemetry window is open re-bases the fault counters on it
// at once, not only with that unit's next message.
TEST_F(BookkeepingTest, SelectingAUnitRebasesTheOpenTelemetryWindowOnIt) {
    const DeviceId one = load(serial_of(20), DeviceModel::Ostrel);
    const DeviceId two = load(serial_of(21), DeviceModel::Pellow);
    // Fills every fault counter with one value that differs per unit, 3 or 9, so the baseline
    // shows whose telemetry it was taken from.
    const auto with_counters = [](std::uint8_t first) {
        auto s = telemetry_fixtures::snapshot();
        s.adsp->fault_counters.fill(first);
        return std::make_shared<const session::TelemetrySnapshot>(s);
    };
    state.devices.normal_units.at(one).telemetry = with_counters(3);
    state.devices.normal_units.at(two).telemetry = with_counters(9);
    state.telemetry_window = ui::window::Id::unique();
    state.filter_editor_window.reset();
    (void)state.update({Message::DeviceSelector{{DeviceSelectorMessage::Select{one}}}});
    ASSERT_TRUE(state.telemetry_baseline.exists());
    EXPECT_EQ(state.telemetry_baseline.unit, one);

    (void)state.update({Message::DeviceSelector{{DeviceSelectorMessage::Select{two}}}});
    EXPECT_EQ(state.selected_device, two);
    ASSERT_TRUE(state.telemetry_baseline.exists());
    EXPECT_EQ(state.telemetry_baseline.unit, two);
    // A baseline left over from the first unit would hold 3 here. No telemetry message came in
    // between, so the 9 comes from the snapshot already kept in the entry.
    EXPECT_EQ(state.telemetry_baseline.counters[0], 9);
}

// The output-notes editor stays open only while the main window shows it; a device dialog over
// the unit hides it, so the step commits its text and stores it.
TEST_F(BookkeepingTest, ADeviceDialogCommitsTheOpenOutputNotesEditor) {
    const DeviceId id = load(serial_of(22), DeviceModel::Ostrel);
    // The editor counts as shown here with its unit selected, notes switched on and its own
    // profile in the selected slot. The lines below set up the rest, so the dialog is the one
    // thing that changes between the two steps.
    state.selected_device = id;
    state.config.app.show_notes = true;
    auto& entry = state.devices.normal_units.at(id);
    screen::editor::replace_slot_editor(entry.slots, ProfileId::One,
                                        dsp_protocol::profile::blank_profile(DeviceModel::Ostrel));
    entry.selected_slot = ProfileId::One;
    entry.output_notes_editor = screen::editor::OutputNotesEditor{
        "Output 3", 2, ui::widget::text_editor::Content("mid range"), ProfileId::One, true};
    const auto key = notes_store::notes_key(serial_of(22), ProfileId::One);
    const auto step = [&] {
        std::vector<ui::Message> queue;
        // The message itself has no bearing on the notes; it is there to run one full update step,
        // which is where a hidden editor is noticed.
        queue.push_back(wrap({Message::TelemetryTab{0}}));
        (void)app_update_step(state, std::move(queue));
    };
    step();
    EXPECT_TRUE(state.devices.normal_units.at(id).output_notes_editor.has_value()) << "shown";
    EXPECT_FALSE(state.devices.notes.entries.contains(key));

    // Set directly on the entry, so nothing reacts to it until the next step.
    state.devices.normal_units.at(id).normal.modal =
        screen::normal_mode::DeviceModal{screen::normal_mode::DeviceModal::SavingProfile{}};
    step();
    EXPECT_FALSE(state.devices.normal_units.at(id).output_notes_editor.has_value());
    const auto stored = state.devices.notes.entries.find(key);
    ASSERT_NE(stored, state.devices.notes.entries.end());
    ASSERT_GE(stored->second.output_notes.size(), 3u);
    EXPECT_EQ(stored->second.output_notes[2], "mid range");
}

// A notes edit the store refuses (its slots at the cap) leaves the slot showing the notes as kept,
// told by the cap's toast; a failed save is told once in the session.
TEST_F(BookkeepingTest, ARefusedNotesEditShowsTheKeptNotesAndAFailedSaveIsToldOnce) {
    // Fills the store to its cap with distinct keys, zero-padded to eight digits: i = 12 gives
    // "00000012". The unit's own key is not among them, so storing its notes would need one entry
    // too many.
    for (std::size_t i = 0; i < notes_store::max_notes_entries; ++i) {
        state.devices.notes.entries.emplace(fmt::format("{:08}", i), notes_store::Entry{"x", {}});
    }
    const DeviceId id = load(serial_of(23), DeviceModel::Ostrel);
    auto& entry = state.devices.normal_units.at(id);
    screen::editor::replace_slot_editor(entry.slots, ProfileId::One,
                                        dsp_protocol::profile::blank_profile(DeviceModel::Ostrel));
    entry.output_notes_editor = screen::editor::OutputNotesEditor{
        "Output 3", 2, ui::widget::text_editor::Content("not kept"), ProfileId::One, true};
    // Returns the texts in order, so comparing with a one-element vector also checks that no
    // second toast was added.
    const auto toasts = [&] {
        std::vector<std::string> texts;
        for (const auto& toast : state.toasts) {
            texts.push_back(toast.text);
        }
        return texts;
    };
    const auto step = [&] {
        std::vector<ui::Message> queue;
        queue.push_back(wrap({Message::TelemetryTab{0}}));
        (void)app_update_step(state, std::move(queue));
    };
    step();
    EXPECT_FALSE(state.devices.notes.entries.contains(
        notes_store::notes_key(serial_of(23), ProfileId::One)));
    EXPECT_EQ(toasts(), std::vector<std::string>{std::string(notes_store::notes_refused_text)});
    const auto& shown = screen::editor::shown_notes(state.devices.normal_units.at(id).notes[0]);
    // Nothing was stored for this unit, so the kept notes are an empty profile note and eight
    // empty output notes, one for each Ostrel output. The refused text must not remain on screen.
    EXPECT_EQ(shown, (screen::editor::Annotations{"", std::vector<std::string>(8)}));

    state.toasts.clear();
    state.devices.notes.save_failure = "No space left on device (os error 28)";
    step();
    // The same failure is set again before the second step, so both steps meet one; just the first
    // may add a toast.
    state.devices.notes.save_failure = "No space left on device (os error 28)";
    step();
    EXPECT_EQ(toasts(), std::vector<std::string>{notes_store::notes_not_saved_text(
                            "No space left on device (os error 28)")});
}

TEST(ReplaceDeviceDialog, ReleasesTheOpenDialog) {
    std::optional<screen::normal_mode::DeviceModal> slot;
    // Fills an empty slot first, so the second call meets an open dialog of another kind and has
    // to replace it.
    replace_device_dialog(slot, screen::normal_mode::DeviceModal{
                                    screen::normal_mode::DeviceModal::FirmwareUpgrade{}});
    ASSERT_TRUE(slot.has_value());
    replace_device_dialog(
        slot, screen::normal_mode::DeviceModal{screen::normal_mode::DeviceModal::ProfileNotes{}});
    EXPECT_TRUE(
        std::holds_alternative<screen::normal_mode::DeviceModal::ProfileNotes>(slot->value));
}

}  // namespace
}  // namespace quorvane
