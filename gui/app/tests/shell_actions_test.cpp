// The shell's actions on a state of the test's own: the request road on a session of plain
// channels, bookkeeping, the quit guard, demo units, zoom, toasts and the first-launch fit.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <quorvane/app/app_state.hpp>
#include <quorvane/app/demo_units.hpp>
#include <quorvane/app/device_notices.hpp>
#include <quorvane/app/device_requests.hpp>
#include <quorvane/app/devices.hpp>
#include <quorvane/app/first_launch_fit.hpp>
#include <quorvane/app/main_window.hpp>
#include <quorvane/app/menu_actions.hpp>
#include <quorvane/app/perform_action.hpp>
#include <quorvane/app/quit_guard.hpp>
#include <quorvane/app/toasts.hpp>

#include "fake_session.hpp"
#include "log_capture.hpp"
#include "temp_dir.hpp"
#include "view_probe.hpp"

namespace quorvane {
namespace {

namespace session = dsp_device::session;
using test::FakeSession;

// Serials made here differ only in their last byte, so two calls name the same unit exactly when
// their arguments are equal.
SerialNumber serial_of(std::uint8_t last) {
    return SerialNumber{{0, 0, 0, 0, 0, 0, 0, last}};
}

// Gives each test a fresh AppState built from the default configuration, with both XDG directories
// pointing below a temporary directory.
class ShellTest : public ::testing::Test {
  protected:
    // Declared first because the two variables below read its path in their initialisers, and
    // members are built in declaration order.
    TempDir dir;
    ScopedEnv config_home{"XDG_CONFIG_HOME", (dir / "config").c_str()};
    ScopedEnv state_home{"XDG_STATE_HOME", (dir / "state").c_str()};
    AppState state;

    // The body runs after all members are built, so initial_state already sees the redirected XDG
    // variables.
    ShellTest() {
        StartupInputs inputs;
        inputs.config = config::default_config();
        state = initial_state(std::move(inputs), ui::window::Id::unique());
    }
};

session::Command read_settings() {
    return {session::Command::ReadSettings{}};
}

TEST_F(ShellTest, RequestRoad) {
    // No session: dropped without a trace.
    send_device_request(state, read_settings(), serial_of(1));
    EXPECT_TRUE(state.devices.pending_requests.empty());

    FakeSession fake;
    // Attached only now, because the send above has to meet a state without a session. It is
    // declared after the fake it refers to, so it is destroyed first.
    const test::AttachedSession attached(state, fake);
    // Unknown unit: a record, and Rejected(Detached) on the event channel.
    send_device_request(state, read_settings(), serial_of(1));
    // The counter holds the number of ids handed out. They start at 0, so the first request's
    // record is under key 0 and the next id is 1.
    EXPECT_EQ(fake.shared->request_counter.load(), 1u);
    ASSERT_TRUE(state.devices.pending_requests.contains(0));
    EXPECT_EQ(state.devices.pending_requests.at(0).serial_number, serial_of(1));
    EXPECT_EQ(fake.next_rejection(), session::RejectReason::Detached);

    // Retry for a unit without a task reaches the retry queue and is rejected too.
    send_device_request(state, {session::Command::Retry{}}, serial_of(1));
    EXPECT_EQ(fake.retries->try_recv(), serial_of(1));
    EXPECT_EQ(fake.next_rejection(), session::RejectReason::Detached);

    // Sixteen waiting requests: the seventeenth is Backlogged; ids are consecutive.
    auto queue = fake.add_unit(serial_of(2));
    // Ids 0 and 1 went to the read and the retry above, so these sixteen requests take ids 2 to
    // 17.
    for (int i = 0; i < 16; ++i) {
        send_device_request(state, read_settings(), serial_of(2));
    }
    // Both earlier rejections have been read off the channel, so an empty channel here means that
    // none of the sixteen was refused.
    EXPECT_FALSE(fake.events->try_recv().has_value());
    send_device_request(state, read_settings(), serial_of(2));
    EXPECT_EQ(fake.next_rejection(), session::RejectReason::Backlogged);
    // One read, one retry, sixteen queued and one backlogged request make 19: a refused request
    // uses up an id as well.
    EXPECT_EQ(fake.shared->request_counter.load(), 19u);
    // Rejected requests still have their records, because the test reads the rejections straight
    // from the channel and never passes them to device_bookkeeping.
    EXPECT_EQ(state.devices.pending_requests.size(), 19u);
    // The queue hands requests out in sending order. The loop stops before 18, the id of the
    // backlogged request, which never entered the queue.
    for (std::uint64_t id = 2; id < 18; ++id) {
        EXPECT_EQ(queue.try_recv()->request.value, id);
    }

    // A closed queue: Detached.
    { auto gone = std::move(queue); }
    // The receiving end was moved into a variable whose block has ended, so the unit's queue is
    // closed by the time this request is sent.
    send_device_request(state, read_settings(), serial_of(2));
    EXPECT_EQ(fake.next_rejection(), session::RejectReason::Detached);

    // A new session empties the records: an older reply is not delivered.
    clear_pending_requests(state);
    // Capturing starts after the sends and the clearing, so the single event expected below can
    // only come from the late reply.
    LogCapture logs;
    // Id 3 was one of the sixteen requests to this same unit, so the cleared record is the only
    // reason for the reply not to be delivered.
    const auto routed = device_bookkeeping(
        state.devices, serial_of(2),
        {session::DeviceEvent::Reply{session::RequestId{3}, session::CommandOutput{}}});
    EXPECT_TRUE(routed.task.is_none());
    ASSERT_EQ(logs.events().size(), 1u);
    EXPECT_EQ(logs.events()[0].level, log::Level::Debug);
    EXPECT_EQ(logs.events()[0].message,
              "Reply to a request with no record of being sent; not delivered");
}

TEST_F(ShellTest, ReplyOutcomesSplitUpgradeFailures) {
    using E = dsp_device::DeviceError;
    using R = screen::normal_mode::CommandResult;
    // Compares only which alternative of the result was chosen, not its contents, so a Failed
    // built without details is enough as the expected value.
    const auto outcome = [](E error) {
        return command_outcome(tl::unexpected(std::move(error))).value.index();
    };
    EXPECT_EQ(outcome({E::UpgradeUnfinished{}}), R{R::InterruptedUpgrade{}}.value.index());
    // The code counts only together with the kind of error: 11 gives RebasePending under
    // UpgradeFailed, but plain Failed under RebaseFailed in the last check.
    EXPECT_EQ(outcome({E::UpgradeFailed{11}}), R{R::RebasePending{}}.value.index());
    EXPECT_EQ(outcome({E::RebaseFailed{9}}), R{R::UpgradeSlotInvalid{}}.value.index());
    EXPECT_EQ(outcome({E::UpgradeFailed{3}}), R{R::Failed{}}.value.index());
    EXPECT_EQ(outcome({E::RebaseFailed{11}}), R{R::Failed{}}.value.index());
}

TEST_F(ShellTest, BookkeepingAttachLoadBeforeAttachAndReducedSpeed) {
    session::UnitDescription unit;
    unit.model = DeviceModel::Ostrel;
    for (std::uint8_t s = 0; s <= 6; ++s) {
        // A new status on each pass, so that only the state differs between the seven attachments.
        unit.upgrade_status = dsp_device::capability::firmware::FirmwareUpgradeStatus{};
        unit.upgrade_status->state = static_cast<dsp_device::capability::firmware::UpgradeState>(s);
        auto out =
            device_bookkeeping(state.devices, serial_of(1), {session::DeviceEvent::Attached{unit}});
        // States 1 to 4 must produce an action; 0, 5 and 6 must not. The value is widened to int
        // because a uint8_t would be printed as a character.
        EXPECT_EQ(out.action.has_value(), s >= 1 && s <= 4) << int{s};
    }
    // Loaded before Attached changes nothing.
    LogCapture logs;
    auto loaded = device_bookkeeping(
        state.devices, serial_of(9),
        {session::DeviceEvent::Loaded{
            {std::make_shared<const session::LoadedState>(session::LoadedState{})}}});
    EXPECT_FALSE(loaded.action.has_value());
    // The seven Attached events above are covered too: attaching alone adds no entry to
    // normal_units.
    EXPECT_TRUE(state.devices.normal_units.empty());
    EXPECT_EQ(logs.messages().back(),
              "Device loaded before (or without) an Attached event; ignoring");
    // Reduced speed for a unit no longer attached still refuses, capitalised.
    auto refused =
        device_bookkeeping(state.devices, serial_of(9),
                           {session::DeviceEvent::ProfileReadFailed{
                               ProfileId::One, {dsp_device::DeviceError::ReducedSpeed{}}}});
    // Fatal on failure, because the next line dereferences the action.
    ASSERT_TRUE(refused.action.has_value());
    const auto& text = std::get<AppAction::ProfileReadsRefused>(refused.action->value).text;
    EXPECT_EQ(text.substr(0, 8), "The DSP ");
    // Upper-casing can lengthen the text: the single letter ß becomes two. A byte-by-byte ASCII
    // conversion would leave it unchanged.
    EXPECT_EQ(capitalised("ßa"), "SSa");
}

TEST_F(ShellTest, ZoomSteps) {
    state.config.window.scale_factor = 1.0f;
    for (int i = 0; i < 5; ++i) {
        (void)zoom_step(state, ZoomStep::In);
    }
    // This comparison allows four units in the last place, so an exact 1.25 passes as well. The
    // grid test below is the strict one.
    EXPECT_FLOAT_EQ(state.config.window.scale_factor, 1.2499998f);
    state.config.window.scale_factor = 2.98f;
    (void)zoom_step(state, ZoomStep::In);
    // 2.98 plus a step of 0.05 would be 3.03, so the result is held at the upper limit of 3.0.
    EXPECT_EQ(state.config.window.scale_factor, 3.0f);
    state.config.window.scale_factor = 0.12f;
    (void)zoom_step(state, ZoomStep::Out);
    // 0.12 less 0.05 would be 0.07, which is below the lower limit of 0.1.
    EXPECT_EQ(state.config.window.scale_factor, 0.1f);
    // The same factor twice leaves the refresh list alone.
    state.resize_echoes.clear();
    // Relies on the zoom-out above having left the factor at exactly 0.1; with any other value
    // this would be a real change.
    set_scale_factor(state, 0.1f);
    EXPECT_TRUE(state.resize_echoes.empty());
}

// Each step is 0.05 exactly: a zoom on the 0.05 steps stays on them, whatever the run of steps,
// and the menu's two zoom entries follow the stored value; a zoom off the steps moves by 0.05.
TEST_F(ShellTest, ZoomStepsStayOnTheirGrid) {
    using enum ZoomStep;
    // One run of zoom steps, with the factor it must end on and whether each zoom entry of the
    // menu is then enabled.
    struct Case {
        float start;
        std::vector<ZoomStep> steps;
        double stored;
        bool zoom_in;
        bool zoom_out;
        bool on_grid;  // the stored value is exactly the float of `stored`
    };
    // From 1.0 to the limit of 3.0 is 2.0, or forty steps of 0.05, so the last step lands on the
    // limit without being cut short. The eighteen steps down to 0.1 work the same way.
    std::vector<ZoomStep> forty_up(40, In);
    // Steps taken at a limit are lost, not saved up: 2.95 goes In to 3.0, stays there on the
    // second In, and one Out returns it to 2.95.
    const std::vector<Case> cases{
        {1.0f, {In, In, Out, Out}, 1.0, true, true, true},
        {1.0f, {In, In, In, In, In}, 1.25, true, true, true},
        {1.0f, forty_up, 3.0, false, true, true},
        {1.0f, std::vector<ZoomStep>(18, Out), 0.1, true, false, true},
        {0.1f, {Out}, 0.1, true, false, true},
        {0.1f, {In}, 0.15, true, true, true},
        {0.1f, {In, Out}, 0.1, true, false, true},
        {2.95f, {In}, 3.0, false, true, true},
        {2.95f, {In, In, Out}, 2.95, true, true, true},
        {3.0f, {In}, 3.0, false, true, true},
        {3.0f, {Out, Out, Out, Out}, 2.8, true, true, true},
        {1.03f, {In}, 1.08, true, true, false},
        {1.03f, {Out, Out}, 0.93, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "from " << c.start << ", " << c.steps.size() << " steps, to " << c.stored);
        // The cases share one state, so each must set its own starting factor.
        state.config.window.scale_factor = c.start;
        for (const ZoomStep step : c.steps) {
            (void)zoom_step(state, step);
        }
        const float stored = state.config.window.scale_factor;
        // On the grid the float must match exactly, so rounding errors that add up over a run of
        // steps would fail. Off the grid there is no such promise, and a small tolerance is
        // allowed.
        if (c.on_grid) {
            EXPECT_EQ(stored, static_cast<float>(c.stored));
        } else {
            EXPECT_NEAR(stored, c.stored, 1e-6);
        }
        // Built from the stored factor, not the expected one, so a value just short of a limit
        // would leave its menu entry enabled and fail here.
        const auto roots = app_menu_roots(stored, false);
        EXPECT_EQ(view_probe::item(roots, "View", "Zoom In").enabled(), c.zoom_in);
        EXPECT_EQ(view_probe::item(roots, "View", "Zoom Out").enabled(), c.zoom_out);
    }
}

TEST_F(ShellTest, SettingToastsReplaceInPlace) {
    EXPECT_EQ(setting_toast_key(session::SettingKind::MasterVolume), "setting-MasterVolume");
    // An unrelated toast takes index 0, so the setting toasts start at index 1 and a replacement
    // at the wrong place would show.
    push_toast(state, "first");
    (void)perform_action(state, {AppAction::SettingToast{"a", session::SettingKind::Mute}});
    // Copied before the next action, which replaces the toast at this index.
    const auto id = state.toasts[1].id;
    (void)perform_action(state, {AppAction::SettingToast{"b", session::SettingKind::Mute}});
    (void)perform_action(state, {AppAction::SettingToast{"c", session::SettingKind::MasterVolume}});
    // Four toasts were raised, but the second Mute toast took the place of the first. MasterVolume
    // has a key of its own and is appended.
    ASSERT_EQ(state.toasts.size(), 3u);
    EXPECT_EQ(state.toasts[1].text, "b");
    // The position is kept but the id is not: the replacement counts as a new toast.
    EXPECT_NE(state.toasts[1].id, id);
    EXPECT_EQ(state.toasts[2].text, "c");
}

TEST_F(ShellTest, DemoUnitsAndQuitGuard) {
    create_demo_unit(state, DeviceModel::Ostrel);
    state.devices.filter_channel = 6;
    create_demo_unit(state, DeviceModel::Pellow);
    // The filter channel is shared by the units, so creating and selecting a Pellow must bring the
    // 6 left from the Ostrel down to 3.
    EXPECT_EQ(state.devices.filter_channel, 3u);
    const DeviceId pellow{DeviceId::Demo{DeviceModel::Pellow}};
    EXPECT_EQ(state.selected_device, pellow);

    // Unsaved edits raise the dialog, in the selector's order.
    for (const auto model : {DeviceModel::Pellow, DeviceModel::Ostrel}) {
        auto& entry = state.devices.normal_units.at(DeviceId{DeviceId::Demo{model}});
        auto* editor = screen::editor::loaded_editor(entry.slots, ProfileId::Two);
        ASSERT_NE(editor, nullptr);
        // Picks whichever of the two rates is not stored, so the profile counts as edited whatever
        // the demo unit starts with.
        editor->sampling_rate.current = editor->sampling_rate.stored == dsp::SampleRate::Sr96
                                            ? dsp::SampleRate::Sr192
                                            : dsp::SampleRate::Sr96;
    }
    EXPECT_TRUE(quit_guard(state).is_none());
    ASSERT_TRUE(state.modal.has_value());
    const auto& listed = std::get<AppModal::UnsavedChanges>(state.modal->value).units;
    ASSERT_EQ(listed.size(), 2u);
    // Pellow was edited first and is the selected unit, yet Ostrel leads the list: neither the
    // order of editing nor the selection decides.
    EXPECT_EQ(listed[0], (DeviceId{DeviceId::Demo{DeviceModel::Ostrel}}));

    // A unit being written refuses the quit with a toast.
    state.modal.reset();
    // Both units keep their unsaved edits, so this also shows that a running write is checked
    // before the dialog is considered.
    state.devices.normal_units.at(pellow).normal.progress = screen::normal_mode::DeviceProgress{};
    LogCapture logs;
    const auto toasts = state.toasts.size();
    EXPECT_TRUE(quit_guard(state).is_none());
    EXPECT_EQ(logs.messages().back(), "Aborting quit - device is currently being written to");
    EXPECT_EQ(state.toasts.size(), toasts + 1);
    EXPECT_FALSE(state.modal.has_value());

    // Closing the selected demo selects the other one; the last leaves no selection.
    (void)close_demo_unit(state, DeviceModel::Pellow);
    EXPECT_EQ(state.selected_device, (DeviceId{DeviceId::Demo{DeviceModel::Ostrel}}));
    (void)close_demo_unit(state, DeviceModel::Ostrel);
    EXPECT_FALSE(state.selected_device.has_value());
    EXPECT_EQ(state.toasts.back().text, "Demo Ostrel closed");
}

TEST_F(ShellTest, TelemetryRestartCheck) {
    const DeviceId demo{DeviceId::Demo{DeviceModel::Ostrel}};
    create_demo_unit(state, DeviceModel::Ostrel);
    state.telemetry_window = ui::window::Id::unique();
    // Puts a new snapshot straight into the unit's entry, then runs the check, which compares it
    // with what earlier calls left in the baseline.
    const auto feed = [&](std::array<std::uint8_t, 8> counters, std::uint32_t running) {
        session::TelemetrySnapshot snapshot;
        // The optional needs a value before its fields can be written through the arrow below.
        snapshot.adsp = session::AdspData{};
        snapshot.adsp->fault_counters = counters;
        snapshot.adsp->block_number = running;
        state.devices.normal_units.at(demo).telemetry =
            std::make_shared<const session::TelemetrySnapshot>(snapshot);
        telemetry_restart_check(state);
    };
    feed({0, 0, 0, 0, 10, 0, 0, 0}, 100);
    // Counter 4 falls from 10 to 3 while the block number falls from 100 to 50, which is counted
    // as a restart. As a wrap it would mean 249 new faults.
    feed({0, 0, 0, 0, 3, 0, 0, 0}, 50);
    EXPECT_EQ(state.telemetry_baseline.restarts, 1u);
    EXPECT_EQ(state.telemetry_baseline.counters[4], static_cast<std::uint8_t>(10 - 10));
    feed({0, 0, 0, 0, 250, 0, 0, 0}, 60);
    // The block number falls here too, from 60 to 10, but 250 to 2 in an eight-bit counter is a
    // step of only 8 past 255.
    feed({0, 0, 0, 0, 2, 0, 0, 0}, 10);  // a wrap, not a restart
    feed({0, 0, 90, 0, 2, 0, 90, 0}, 20);
    // Both counters fall from 90 to 1 and the block number from 20 to 5, while counter 4 stays at
    // 2, so nothing that counts has gone back.
    feed({0, 0, 1, 0, 2, 0, 1, 0}, 5);  // counters 2 and 6 never count
    EXPECT_EQ(state.telemetry_baseline.restarts, 1u);
}

TEST_F(ShellTest, FirstLaunchFitDecision) {
    create_demo_unit(state, DeviceModel::Ostrel);
    const DeviceId demo{DeviceId::Demo{DeviceModel::Ostrel}};
    EXPECT_EQ(first_launch_fit_decision(state), FitDecision::NotNow);  // not measured yet
    // NotNow must leave the flag unset, or the fit would never happen once the layout has been
    // measured.
    EXPECT_FALSE(state.config.window.fitted_once);
    state.devices.normal_units.at(demo).normal.layout_report =
        widget::profile_layout::ProfileLayoutReport{};
    state.config.window.size = {1883.9f, 849};
    // The widths 1883.9 and 1884.1 lie on either side of the limit, with the height kept the same,
    // so the width alone changes the decision.
    EXPECT_EQ(first_launch_fit_decision(state), FitDecision::Fit);
    // The Fit decision itself sets fitted_once, which is why the test clears the flag before
    // trying another size.
    EXPECT_EQ(first_launch_fit_decision(state), FitDecision::NotNow);  // once
    state.config.window.fitted_once = false;
    state.config.window.size = {1884.1f, 849};
    EXPECT_EQ(first_launch_fit_decision(state), FitDecision::SizedAlready);
    state.config.window.fitted_once = false;
    state.config.window.size = {std::nanf(""), 849};
    // Comparisons with NaN are false, so a width that is not a number does not pass for a window
    // already sized.
    EXPECT_EQ(first_launch_fit_decision(state), FitDecision::Fit);
}

TEST_F(ShellTest, VisitHomepageFailure) {
    // Stands in for the browser launch and always fails, so the test opens nothing and reaches the
    // error path.
    state.open_url = [](std::string_view) -> tl::expected<void, std::string> {
        return tl::unexpected(std::string("no browser"));
    };
    LogCapture logs;
    (void)menu_action_update(state, {MenuAction::VisitHomepage{}});
    EXPECT_EQ(logs.messages().back(), "Failed to open browser to show Vellquist homepage");
    // The user sees a fixed sentence; the opener's own error text, "no browser", does not appear
    // in it.
    EXPECT_EQ(state.toasts.back().text,
              "There was an error when trying to open the Vellquist homepage in the browser");
}

}  // namespace
}  // namespace quorvane
