// The normal-mode update against the simulated unit behind a real session: one profile write
// and one firmware upgrade from the screen's messages to the unit and back.
#include <map>

#include <gtest/gtest.h>

#include <dsp_device/capability/firmware/bundle.hpp>
#include <dsp_protocol/profile/parse.hpp>

#include "../../dsp_device/tests/session_harness.hpp"
#include "normal_mode_support.hpp"

namespace quorvane::normal_mode::test {
namespace {

namespace session = dsp_device::session;
using dsp_device::capability::firmware::FirmwarePhase;
using gui_widget::managed_spin_box::SpinBoxChange;
using session::DeviceEvent;
using session::SessionEvent;

// What the application's device bookkeeping does for this one unit: commands go to the session,
// and the unit's events come back as the screen's messages.
class Screen {
  public:
    // Plugs in one simulated unit and returns once the session has loaded it and read its four
    // profiles. The entry is then built from the logged attach and load events, so a test starts
    // with a unit that is ready for commands.
    Screen() {
        harness.start();
        unit = session::test::ready_unit();
        // Set before the plug, so the session cannot load the unit without these flags. The
        // upgrade test depends on them for its phase bar.
        unit->with([](dsp_device::testing::UnitState& s) {
            s.summary_flag_word = 0x3;  // upgrade status and the combined upgrade path
        });
        harness.host->plug(unit);
        serial = session::test::serial_of(session::test::serial_a);
        // The reads of the log below take the first attach and load events, so both must have
        // arrived by then.
        EXPECT_TRUE(harness.wait_for([&] {
            return harness.count<DeviceEvent::Loaded>(serial) == 1 &&
                   harness.count<DeviceEvent::ProfileRead>(serial) == 4;
        }));
        std::scoped_lock lock(harness.mutex());
        const auto attached = harness.device_events<DeviceEvent::Attached>(serial).at(0);
        const auto loaded = harness.device_events<DeviceEvent::Loaded>(serial).at(0);
        // A load that ended in anything but a state makes std::get throw here, which ends the test
        // before any message is sent.
        const auto& state =
            std::get<std::shared_ptr<const session::LoadedState>>(loaded.result.value);
        // The seen index is still 0 at this point, so the first pump() replays the whole log,
        // including the four profile reads already waited for.
        entry = finish_firmware_upgrade(attached.unit, *state, false);
    }

    // Sends the update's request to the unit, if it made one.
    void perform(NormalModeUpdate update) {
        // An update without a request sends nothing and leaves last_request as it was, so
        // answered() keeps speaking of the earlier command.
        if (const Command* command = request_of(update)) {
            // A reply names its request by id, while the screen's message also needs the command's
            // kind. The kind is therefore stored under the id for to_message() to find. Storing it
            // after the send is early enough, because replies are translated in pump(), which the
            // test calls later on this same thread.
            const auto kind = session::kind_of(*command);
            const auto id = harness.send(serial, *command);
            kinds[id.value] = kind;
            last_request = id;
        }
    }

    // Feeds every event not yet seen to the screen, answering with its follow-ups.
    void pump() {
        std::vector<NormalModeMessage> messages;
        {
            // The lock covers the walk over the log and the translation. Delivery waits until it
            // is released, because perform() may send new commands through the harness.
            std::scoped_lock lock(harness.mutex());
            auto& events = harness.events();
            // The index survives between calls, so each event is handled once. Session events and
            // those of other units are stepped over but still count as seen.
            for (; seen < events.size(); ++seen) {
                const auto* device = std::get_if<SessionEvent::Device>(&events[seen].value);
                if (device == nullptr || device->serial != serial) {
                    continue;
                }
                if (auto m = to_message(device->event)) {
                    messages.push_back(std::move(*m));
                }
            }
        }
        // Messages go in log order. Events caused by a follow-up sent here are left for a later
        // pump().
        for (auto& m : messages) {
            perform(send(entry, std::move(m)));
        }
    }

    // False until a first request is sent, then about the latest one. A follow-up sent by pump()
    // becomes the request asked about.
    bool answered() { return last_request && harness.answered(serial, *last_request); }

    session::test::Harness harness;
    std::shared_ptr<dsp_device::testing::SimulatedUnit> unit;
    dsp_protocol::SerialNumber serial;
    DeviceEntry entry;

  private:
    // Gives no value for events the screen has no message for, and for answers to requests that
    // did not go through perform().
    std::optional<NormalModeMessage> to_message(const DeviceEvent& event) {
        if (const auto* read = std::get_if<DeviceEvent::ProfileRead>(&event.value)) {
            return NormalModeMessage{NormalModeMessage::ProfileLoaded{read->profile, read->slot}};
        }
        if (const auto* phase = std::get_if<DeviceEvent::UpgradePhase>(&event.value)) {
            return NormalModeMessage{NormalModeMessage::UpgradePhase{phase->phase}};
        }
        if (const auto* r = std::get_if<DeviceEvent::Reply>(&event.value)) {
            const auto kind = kinds.find(r->request.value);
            if (kind == kinds.end()) {
                return std::nullopt;
            }
            return NormalModeMessage{
                NormalModeMessage::CommandReply{result_of(r->result), kind->second}};
        }
        if (const auto* r = std::get_if<DeviceEvent::Rejected>(&event.value)) {
            const auto kind = kinds.find(r->request.value);
            if (kind == kinds.end()) {
                return std::nullopt;
            }
            return NormalModeMessage{NormalModeMessage::CommandRejected{r->reason, kind->second}};
        }
        return std::nullopt;
    }

    // Errors are reduced to their text. Of the successes, an upgrade keeps its outcome, and every
    // other output becomes a plain Done.
    static CommandResult result_of(const session::CommandResult& result) {
        if (!result) {
            return {CommandResult::Failed{dsp_device::to_string(result.error())}};
        }
        if (const auto* upgraded = std::get_if<session::CommandOutput::Upgraded>(&result->value)) {
            return {CommandResult::UpgradeWritten{upgraded->outcome}};
        }
        return {CommandResult::Done{}};
    }

    std::size_t seen = 0;
    std::map<std::uint64_t, CommandKind> kinds;
    std::optional<session::RequestId> last_request;
};

// Name and gain are edited on the screen, saved, and then checked on both sides: in the image the
// unit holds and in the editor's own baseline.
TEST(NormalModeOnTheSimulatedUnit, AWriteReachesTheUnitAndBecomesTheSlotsBaseline) {
    TestClock clock;
    Screen screen;
    // Delivers the profile reads from the log; the editor of profile One has to be loaded before
    // it can be edited.
    screen.pump();
    ASSERT_NE(screen::editor::loaded_editor(screen.entry.slots, ProfileId::One), nullptr);
    (void)send(screen.entry,
               settings_message(ProfileId::One, {ProfileSettingsMessage::NameEdited{"Den"}}));
    (void)send(screen.entry, input_message(ProfileId::One, 0,
                                           {InputCommonMessage::Gain{SpinBoxChange::Value{-60}}}));
    // The two edits above discard their updates, so this save is the one step whose request goes
    // to the unit.
    screen.perform(send(screen.entry,
                        settings_message(ProfileId::One, {ProfileSettingsMessage::SaveChanges{}})));
    ASSERT_TRUE(screen.harness.wait_for([&] { return screen.answered(); }));
    // The reply stays in the log until it is pumped, so the checks on the entry have to come after
    // this.
    screen.pump();

    EXPECT_TRUE(std::holds_alternative<PendingOperation::Idle>(screen.entry.normal.pending.value));
    // Parsing the unit's slot 1 checks what was really stored there, independently of what the
    // screen believes.
    const auto written =
        dsp_protocol::profile::parse_profile_image(screen.unit->slot_image(1), DeviceModel::Ostrel);
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(written->name.text(), "Den");
    EXPECT_EQ(written->inputs[0].gain, -60);
    const auto& e = editor(screen.entry, ProfileId::One);
    EXPECT_FALSE(screen::editor::has_unsaved_changes(e));
    EXPECT_EQ(e.stored_name.text(), "Den");

    // The banner is closed by a tick that sees the advanced clock, so the time has to move before
    // the message is sent.
    clock.advance(200ms);
    auto finished = send(screen.entry, {NormalModeMessage::Tick{}});
    EXPECT_FALSE(toast_of(finished));
    EXPECT_FALSE(screen.entry.normal.modal) << "the banner closes once the bar has filled";
    EXPECT_TRUE(screen.harness.every_request_answered_once());
}

TEST(NormalModeOnTheSimulatedUnit, AnUpgradeFollowsTheUnitsPhasesToItsEnd) {
    TestClock clock;
    Screen screen;
    screen.pump();
    auto images = std::make_shared<dsp_device::capability::firmware::FirmwareImages>();
    // Filler bytes, with a different value for each image.
    images->xu316.assign(200'704, 0x5A);
    images->adsp = std::vector<std::uint8_t>(96'016, 0xA5);
    // Model and version match the simulated unit and the {1, 10} requested below.
    const std::vector<dsp_device::capability::firmware::CarriedFirmware> carried{
        {DeviceModel::Ostrel, {1, 10}, images}};
    screen.perform(start_firmware_upgrade(screen.entry, {1, 10}, carried));
    ASSERT_TRUE(screen.entry.normal.progress);
    // Asserted because the std::get on the bar further down would throw for another kind of bar.
    ASSERT_TRUE(std::holds_alternative<PhaseBar>(screen.entry.normal.progress->bar))
        << "the combined path reports phases";

    ASSERT_TRUE(screen.harness.wait_for([&] { return screen.answered(); }));
    // Phases and reply have piled up during the wait; one pump feeds them to the screen in the
    // order they were logged.
    screen.pump();
    EXPECT_TRUE(screen.entry.normal.upgrade_written);
    // The progress is still present here with its bar full. The tick below removes it and leaves
    // the outcome behind.
    const auto& bar = std::get<PhaseBar>(screen.entry.normal.progress->bar);
    EXPECT_FLOAT_EQ(bar.fraction, 1.0F);
    ASSERT_TRUE(bar.last_phase);
    EXPECT_TRUE(std::holds_alternative<FirmwarePhase::Committed>(bar.last_phase->value));

    (void)send(screen.entry, {NormalModeMessage::Tick{}});
    EXPECT_FALSE(screen.entry.normal.progress);
    ASSERT_TRUE(screen.entry.normal.last_upgrade_outcome);
    EXPECT_TRUE(std::holds_alternative<OperationOutcome::Done>(
        screen.entry.normal.last_upgrade_outcome->value));
    // The upgrade dialog stays open after its progress has gone.
    EXPECT_TRUE(
        std::holds_alternative<DeviceModal::FirmwareUpgrade>(screen.entry.normal.modal->value));
    EXPECT_TRUE(screen.harness.every_request_answered_once());
}

}  // namespace
}  // namespace quorvane::normal_mode::test
