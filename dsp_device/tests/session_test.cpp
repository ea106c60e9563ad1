/*
 * Runs whole device sessions against simulated USB units and checks the events, replies and
 * rejections that come out, along with the request counts kept for each unit. Most tests follow
 * one path: start the harness, plug a unit, wait until it is loaded and its background reads are
 * over, then send commands and look up each answer by serial and request id. The harness log is
 * shared with the running session, so tests hold the harness mutex while they pick events out of
 * it, and do all their waiting before they take that lock. Things that must happen are waited for
 * as conditions; things that must not happen get a fixed sleep and then a check. One test at the
 * end reads the event stream from its own coroutine instead, with a host that refuses hotplug
 * registration.
 */
#include <algorithm>
#include <future>

#include <asio/use_future.hpp>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <async/interval.hpp>
#include <dsp_device/session/device_task.hpp>
#include <dsp_device/testing/simulated_unit.hpp>
#include <dsp_protocol/profile/parse.hpp>
#include <dsp_protocol/profile/profile.hpp>

#include "session_harness.hpp"
#include "support.hpp"

namespace dsp_device::session::test {
namespace {

using testing::Fault;
using testing::SimulatedUnit;
using testing::UnitConfig;
using testing::UnitState;

// GoogleTest builds a new fixture for each test, so event counts and request numbers start afresh.
// Tests that compare with exact counts, or expect the first request to be number 0, depend on
// this.
class SessionTest : public ::testing::Test {
  protected:
    Harness harness;
    // A unit made by ready_unit() without arguments is the one the tests wait for under this
    // serial; `b` is used only where a second unit takes part.
    SerialNumber a = serial_of(serial_a);
    SerialNumber b = serial_of(serial_b);

    // Successful and failed background reads are added together, so a slot counts once its read
    // has ended either way. Loaded must have come exactly once: a second Loaded makes the
    // condition false again. Waiting for all four slots keeps the background reads from competing
    // with the request a test sends next.
    bool wait_loaded(const SerialNumber& serial, std::size_t profiles = 4) {
        return harness.wait_for([&] {
            return harness.count<DeviceEvent::Loaded>(serial) == 1 &&
                   harness.count<DeviceEvent::ProfileRead>(serial) +
                           harness.count<DeviceEvent::ProfileReadFailed>(serial) >=
                       profiles;
        });
    }
};

TEST_F(SessionTest, APluggedUnitIsAdmittedOpenedLoadedAndReadInTheBackgroundOrder) {
    harness.start();
    auto unit = ready_unit();
    harness.host->plug(unit);
    ASSERT_TRUE(wait_loaded(a));
    std::scoped_lock lock(harness.mutex());
    ASSERT_EQ(harness.count<DeviceEvent::Attached>(a), 1U);
    EXPECT_EQ(harness.device_events<DeviceEvent::Attached>(a)[0].unit.serial_number, a);
    const auto presence = harness.device_events<DeviceEvent::HardwarePresence>(a);
    ASSERT_EQ(presence.size(), 1U);
    std::vector<ProfileId> order;
    // Comparing the whole list checks order and number together. wait_loaded accepts more than
    // four reads, so a repeated slot would get past it but fail here, as a swapped pair would.
    for (const auto& read : harness.device_events<DeviceEvent::ProfileRead>(a)) {
        order.push_back(read.slot);
    }
    EXPECT_EQ(order,
              (std::vector{ProfileId::Three, ProfileId::One, ProfileId::Two, ProfileId::Four}));
    EXPECT_EQ(harness.count<DeviceEvent::ProfileReadFailed>(a), 0U);
}

TEST_F(SessionTest, RequestsAreAnsweredAndTheEnqueueRulesHold) {
    harness.start();
    // No unit yet: rejected Detached, and the first request of the session is number 0.
    const auto early = harness.send(a, {Command::ReadSettings{}});
    // The number is used up even though the request is going to be rejected, so rejected requests
    // have ids that can be looked up like the others.
    EXPECT_EQ(early.value, 0U);
    ASSERT_TRUE(harness.wait_for([&] { return harness.answered(a, early); }));

    auto unit = ready_unit();
    harness.host->plug(unit);
    ASSERT_TRUE(wait_loaded(a));

    const auto image = blank_image();
    const auto write = harness.send(
        a, {Command::WriteProfile{dsp_protocol::profile::blank_profile(DeviceModel::Ostrel),
                                  ProfileId::Two}});
    // Sent without waiting for the write's answer. The image expected below is the one the write
    // puts into the slot, so the test counts on requests for one unit being served in the order
    // they were sent.
    const auto read = harness.send(a, {Command::ReadProfile{ProfileId::Two}});
    const auto polling = harness.send(a, {Command::SetPolling{true}});
    ASSERT_TRUE(harness.wait_for([&] {
        return harness.answered(a, write) && harness.answered(a, read) &&
               harness.answered(a, polling);
    }));
    {
        // The block lets go of the mutex before harness.stop() is called further down.
        std::scoped_lock lock(harness.mutex());
        // std::get throws when the answer is a different alternative, so a write that was rejected
        // instead of replied to fails the test right here.
        auto written = std::get<DeviceEvent::Reply>(*harness.answer(a, write));
        ASSERT_TRUE(written.result.has_value()) << to_string(written.result.error());
        auto bytes = std::get<DeviceEvent::Reply>(*harness.answer(a, read));
        ASSERT_TRUE(bytes.result.has_value());
        EXPECT_EQ(*std::get<CommandOutput::ProfileImage>(bytes.result->value).bytes, image);
        auto rejected = std::get<DeviceEvent::Rejected>(*harness.answer(a, early));
        EXPECT_EQ(rejected.reason, RejectReason::Detached);
    }
    // Looks at the unit's own storage as well as the reply: ProfileId::Two has to land in the slot
    // the unit numbers 2.
    EXPECT_EQ(unit->slot_image(2), image);
    // Stopping first means no late answer can still arrive and turn a count of one into two after
    // it has been checked.
    harness.stop();
    EXPECT_TRUE(harness.every_request_answered_once());
}

TEST_F(SessionTest, ASettingIsReadBackParkedInStandbyAndAppliedWhenTheUnitWakes) {
    harness.start();
    auto unit = ready_unit();
    harness.host->plug(unit);
    ASSERT_TRUE(wait_loaded(a));

    // Taken at once: the read-back shows the new volume.
    auto wanted = settings_of(unit);
    wanted.master_volume = 40;
    // Request 17 reads the settings. The scripted reply starts from the unit's present settings
    // and differs only in the volume, so the read-back matches what the Set asked for.
    unit->script(17, settings_reply(wanted));
    const auto taken = harness.send(a, {Command::Set{{Setting::MasterVolume{false, 40}}}});
    ASSERT_TRUE(harness.wait_for([&] { return harness.answered(a, taken); }));

    // In standby: written once, parked; polls that show the unit awake apply it again.
    unit->with([](UnitState& s) {
        // Byte 9 is the standby flag. The telemetry frame is stored separately from the settings
        // bytes, so it has to be rebuilt after the change or polls would go on showing the unit
        // awake.
        s.settings[9] = 1;
        s.telemetry = telemetry_reply(settings_of_state(s));
    });
    // The first Set has already produced writes with request 13, so later counts are taken
    // relative to this one.
    const auto writes_before = requests_made(unit, 13);
    const auto parked = harness.send(a, {Command::Set{{Setting::MasterVolume{false, 55}}}});
    ASSERT_TRUE(harness.wait_for([&] { return requests_made(unit, 13) == writes_before + 1; }));
    // Leaves room for about three polls at the 100 ms period. Each of them shows standby, and none
    // may cause another write or an answer.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(requests_made(unit, 13), writes_before + 1);
    {
        std::scoped_lock lock(harness.mutex());
        EXPECT_FALSE(harness.answered(a, parked));
    }
    // Wakes the unit and also sets volume byte 1 to 55, the value the read-back after the second
    // write has to show. The telemetry is rebuilt last because it is computed from the two bytes
    // above it.
    unit->with([](UnitState& s) {
        s.settings[9] = 0;
        s.settings[1] = 55;
        s.telemetry = telemetry_reply(settings_of_state(s));
    });
    ASSERT_TRUE(harness.wait_for([&] { return harness.answered(a, parked); }));
    std::scoped_lock lock(harness.mutex());
    // Each reply must carry the volume of its own request: 40 for the one taken at once, 55 for
    // the parked one. A reply built from the other's readout would fail.
    for (const auto id : {taken, parked}) {
        auto reply = std::get<DeviceEvent::Reply>(*harness.answer(a, id));
        ASSERT_TRUE(reply.result.has_value());
        const auto& readout = std::get<CommandOutput::Settings>(reply.result->value).readout;
        EXPECT_EQ(readout.settings.master_volume, id == taken ? 40 : 55);
    }
    // Two writes for the parked change: one when it was sent and one when the unit woke. If
    // writes_before was 1, the total is 3.
    EXPECT_EQ(requests_made(unit, 13), writes_before + 2);
}

TEST_F(SessionTest, ASuccessfulRestoreAnswersTheChangesItDropsADeclinedOneKeepsThem) {
    for (const bool declines : {false, true}) {
        SCOPED_TRACE(declines ? "declined" : "restored");
        // Each pass has its own harness because the conditions below count from zero. With a
        // shared one, the Loaded event of the first pass would already satisfy or spoil the count
        // in the second.
        Harness local;
        local.start();
        auto unit = ready_unit();
        unit->with([&](UnitState& s) {
            s.settings[9] = 1;  // standby: the change parks
            s.telemetry = telemetry_reply(settings_of_state(s));
            s.ignore_settings_restore = declines;
        });
        local.host->plug(unit);
        // Waits for Loaded only, not for the background reads, since the parked change and the
        // restore do not depend on the profiles.
        ASSERT_TRUE(local.wait_for([&] { return local.count<DeviceEvent::Loaded>(a) == 1; }));
        const auto parked = local.send(a, {Command::Set{{Setting::DisplayTimeout{2}}}});
        // Request 11 carries the display timeout. Once it has been seen, the change has had its
        // first write, so the restore meets a change that was really tried and not one still in
        // the queue.
        ASSERT_TRUE(local.wait_for([&] { return requests_made(unit, 11) == 1; }));
        const auto restore = local.send(a, {Command::RestoreDefaultSettings{}});
        ASSERT_TRUE(local.wait_for([&] { return local.answered(a, restore); }));
        // The answer to the parked change may come after the answer to the restore, so it is
        // waited for. In the declined case the correct outcome is silence, which can only be given
        // time to be broken.
        if (!declines) {
            ASSERT_TRUE(local.wait_for([&] { return local.answered(a, parked); }));
        } else {
            std::this_thread::sleep_for(100ms);  // room for a wrong answer to come
        }
        // Declared after `local`, so it is destroyed first and unlocks the mutex while the harness
        // that owns it still exists.
        std::scoped_lock lock(local.mutex());
        const auto restored = std::get<DeviceEvent::Reply>(*local.answer(a, restore));
        if (!declines) {
            ASSERT_TRUE(restored.result.has_value());
            ASSERT_TRUE(local.answered(a, parked));
            // A dropped change is still answered, as Rejected with Superseded and not as a Reply,
            // so its sender learns that a restore overtook it.
            EXPECT_EQ(std::get<DeviceEvent::Rejected>(*local.answer(a, parked)).reason,
                      RejectReason::Superseded);
        } else {
            ASSERT_FALSE(restored.result.has_value());
            EXPECT_EQ(restored.result.error(), DeviceError{DeviceError::SettingsRestoreDeclined{}});
            EXPECT_FALSE(local.answered(a, parked)) << "the parked change still waits";
        }
    }
}

TEST_F(SessionTest, TelemetryIsPolledEvery100msAndDroppedWhenTheConsumerIsSlow) {
    using Clock = std::chrono::steady_clock;
    harness.start();
    auto unit = ready_unit();
    harness.host->plug(unit);
    ASSERT_TRUE(wait_loaded(a));
    // Ten more polls take at least nine periods: ticks never come early or in a burst, however
    // late the machine runs them.
    const auto polls_before = requests_made(unit, 21);
    const auto counted_from = Clock::now();
    ASSERT_TRUE(
        harness.wait_for([&] { return requests_made(unit, 21) >= polls_before + 10; }, 20s));
    // Only a lower bound is checked, so a slow machine cannot fail the test. The margin is taken
    // off each of the nine periods, not once from the sum.
    EXPECT_GE(Clock::now() - counted_from, 9 * (poll_period - async::Interval::late_margin));

    // A consumer that stalls: polling goes on, and what the channel has no room for is dropped
    // (each poll posts its health and its frame; the channel holds 32 events).
    harness.pause(true);
    // Taken after the pause, so that the frames counted later are those delivered from the stall
    // onwards.
    std::size_t seen_before = 0;
    {
        std::scoped_lock lock(harness.mutex());
        seen_before = harness.count<DeviceEvent::Telemetry>(a);
    }
    const auto paused_polls_before = requests_made(unit, 21);
    // Forty polls at two events each make 80 events for a channel of 32, far more than enough to
    // overflow it.
    ASSERT_TRUE(
        harness.wait_for([&] { return requests_made(unit, 21) >= paused_polls_before + 40; }, 30s))
        << "polling goes on while the consumer stalls";
    harness.pause(false);
    // A new frame after the pause shows that dropping did not end the stream.
    ASSERT_TRUE(
        harness.wait_for([&] { return harness.count<DeviceEvent::Telemetry>(a) > seen_before; }));
    std::scoped_lock lock(harness.mutex());
    const auto delivered = harness.count<DeviceEvent::Telemetry>(a) - seen_before;
    // Polls are compared with frames: if none had been dropped, the two numbers would be about
    // equal.
    EXPECT_LT(delivered, requests_made(unit, 21) - paused_polls_before)
        << "frames beyond the channel's room are dropped";
}

TEST_F(SessionTest, UnplugDuringAWriteAnswersItDetachesAndEndsTheTask) {
    harness.start();
    auto unit = ready_unit();
    harness.host->plug(unit);
    ASSERT_TRUE(wait_loaded(a));
    // The fault is set before the write is sent, so the transfer hangs partway and the write
    // cannot finish ahead of the unplug.
    unit->with([](UnitState& s) { s.bulk_fault = testing::BulkFault{false, 4096, Fault::Hang}; });
    const auto write = harness.send(
        a, {Command::WriteProfile{dsp_protocol::profile::blank_profile(DeviceModel::Ostrel),
                                  ProfileId::One}});
    // Waits for the first bulk data to reach the unit. Without this the unplug could overtake the
    // write in the queue, and the test would cover a request that had not begun instead of one cut
    // off in the middle.
    ASSERT_TRUE(harness.wait_for(
        [&] { return unit->with([](UnitState& s) { return s.bulk.size(); }) > 0; }));
    harness.host->unplug(unit);
    ASSERT_TRUE(harness.wait_for([&] {
        return harness.answered(a, write) && harness.count<DeviceEvent::Detached>(a) == 1;
    }));
    {
        std::scoped_lock lock(harness.mutex());
        // The interrupted write must end in a Reply holding an error. A Rejected event would make
        // std::get throw, since that kind of answer is for requests that were not carried out.
        const auto reply = std::get<DeviceEvent::Reply>(*harness.answer(a, write));
        ASSERT_FALSE(reply.result.has_value());
    }
    // The request queue must already be gone once Detached has been seen, whereas the interface
    // claim checked next may be released a little later and is therefore waited for.
    EXPECT_FALSE(has_request_queue(harness.handle(), a));
    // The device task ended and let go of the interface.
    EXPECT_TRUE(harness.wait_for(
        [&] { return unit->with([](UnitState& s) { return !s.claimed && s.releases > 0; }); }));
    // A request for a unit that has left must still get an answer, and it is included in the final
    // count.
    const auto late = harness.send(a, {Command::ReadSettings{}});
    ASSERT_TRUE(harness.wait_for([&] { return harness.answered(a, late); }));
    harness.stop();
    EXPECT_TRUE(harness.every_request_answered_once());
}

TEST_F(SessionTest, AnOpenThatTimesOutBacksOffAndIsGivenUpAfterTheSeventh) {
    harness.start();
    auto unit = ready_unit();
    // One more timeout than the seven failures expected. If the session tried an eighth time, that
    // attempt would fail too and show up as an eighth OpenFailed, not go unnoticed as a successful
    // open.
    for (int n = 0; n < 8; ++n) {
        unit->script(1, Fault::TimeOut);
    }
    harness.host->plug(unit);
    // Six waits for seven failures: the delay doubles from 250 ms after the first failure to 8 s
    // after the sixth, and the seventh has none. The third failure, for example, must report
    // expected[2], which is 1 s.
    const std::vector<Duration> expected{250ms, 500ms, 1s, 2s, 4s, 8s};
    for (std::size_t n = 1; n <= 7; ++n) {
        ASSERT_TRUE(harness.wait_for([&] {
            return harness.session_events<SessionEvent::OpenFailed>().size() == n;
        })) << "failure "
            << n;
        // Asking for the retry saves up to 15.75 s of back-off in total. Nothing is requested
        // after the seventh failure, because the test is about the session giving up of its own
        // accord.
        if (n < 7) {
            request_retry(harness.handle(), a);  // skip the wait
        }
    }
    // Time for an unwanted eighth attempt to appear before the count is fixed.
    std::this_thread::sleep_for(300ms);
    std::scoped_lock lock(harness.mutex());
    const auto failures = harness.session_events<SessionEvent::OpenFailed>();
    ASSERT_EQ(failures.size(), 7U);
    for (std::size_t n = 0; n < 6; ++n) {
        EXPECT_EQ(failures[n].retry_in, std::optional(expected[n])) << n;
        EXPECT_EQ(failures[n].serial, std::optional(a));
    }
    EXPECT_FALSE(failures[6].retry_in.has_value());
}

TEST_F(SessionTest, AnOpenThatStallsFailsOnceWithoutARetry) {
    harness.start();
    auto unit = ready_unit();
    // Only one stall is scripted. A second attempt would find the unit working and attach it,
    // which is why the Attached count is checked as well as the number of failures.
    unit->script(1, Fault::Stall);
    harness.host->plug(unit);
    ASSERT_TRUE(harness.wait_for(
        [&] { return harness.session_events<SessionEvent::OpenFailed>().size() == 1; }));
    // Longer than the 250 ms a first timeout would wait before its retry, so a retry on that
    // schedule would have happened by now.
    std::this_thread::sleep_for(600ms);
    std::scoped_lock lock(harness.mutex());
    const auto failures = harness.session_events<SessionEvent::OpenFailed>();
    ASSERT_EQ(failures.size(), 1U);
    EXPECT_FALSE(failures[0].retry_in.has_value());
    EXPECT_EQ(harness.count<DeviceEvent::Attached>(a), 0U);
}

TEST_F(SessionTest, TwoUnitsRunSideBySide) {
    harness.start();
    auto first = ready_unit(serial_a, 7);
    auto second = ready_unit(serial_b, 8);
    harness.host->plug(first);
    harness.host->plug(second);
    // Both units are loaded before either request goes out, so the two device tasks are alive at
    // the same time when the requests arrive.
    ASSERT_TRUE(wait_loaded(a));
    ASSERT_TRUE(wait_loaded(b));
    const auto ra = harness.send(a, {Command::ReadSettings{}});
    const auto rb = harness.send(b, {Command::ReadSettings{}});
    ASSERT_TRUE(
        harness.wait_for([&] { return harness.answered(a, ra) && harness.answered(b, rb); }));
    EXPECT_TRUE(harness.every_request_answered_once());
}

TEST_F(SessionTest, ASerialFilterLeavesOtherUnitsAlone) {
    SessionConfig config;
    config.serial_filter = b;
    harness.start(config);
    harness.host->plug(ready_unit(serial_a, 7));
    harness.host->plug(ready_unit(serial_b, 8));
    // Unit `a` was plugged first, so by the time `b` is loaded and the extra 200 ms have passed, a
    // session that ignored the filter would have had time to attach it.
    ASSERT_TRUE(wait_loaded(b));
    std::this_thread::sleep_for(200ms);
    std::scoped_lock lock(harness.mutex());
    EXPECT_EQ(harness.count<DeviceEvent::Attached>(a), 0U);
    // A unit left out by the filter must not be reported as a failed open either.
    EXPECT_TRUE(harness.session_events<SessionEvent::OpenFailed>().empty());
}

TEST_F(SessionTest, AFullQueueAnswersBacklogged) {
    harness.start();
    auto unit = ready_unit();
    harness.host->plug(unit);
    ASSERT_TRUE(wait_loaded(a));
    // A hanging read holds the task; 16 more requests fill the queue, the next is refused.
    unit->script(17, Fault::Hang);
    harness.send(a, {Command::ReadSettings{}});
    ASSERT_TRUE(harness.wait_for([&] { return requests_made(unit, 17) > 0; }));
    std::this_thread::sleep_for(50ms);
    for (int n = 0; n < 16; ++n) {
        harness.send(a, {Command::SetPolling{true}});
    }
    const auto refused = harness.send(a, {Command::SetPolling{true}});
    // The refusal has to arrive while the read is still hanging: the unit is not unplugged until
    // the end, so an answer that waited for the queue to move would not come in time.
    ASSERT_TRUE(harness.wait_for([&] { return harness.answered(a, refused); }));
    std::scoped_lock lock(harness.mutex());
    EXPECT_EQ(std::get<DeviceEvent::Rejected>(*harness.answer(a, refused)).reason,
              RejectReason::Backlogged);
    harness.host->unplug(unit);  // ends the hanging read, so the task can end
}

TEST_F(SessionTest, EveryQueuedRequestIsAnsweredWhenTheUnitLeavesWithABacklog) {
    harness.start();
    auto unit = ready_unit();
    harness.host->plug(unit);
    ASSERT_TRUE(wait_loaded(a));
    unit->script(17, Fault::Hang);
    harness.send(a, {Command::ReadSettings{}});
    ASSERT_TRUE(harness.wait_for([&] { return requests_made(unit, 17) > 0; }));
    std::vector<RequestId> queued;
    // The queue takes 16 while a read hangs, as the test above shows, so 18 requests cover both
    // kinds: those accepted and still waiting when the unit leaves, and those refused because the
    // queue was full.
    for (int n = 0; n < 18; ++n) {
        queued.push_back(harness.send(a, {Command::ReadProfile{ProfileId::One}}));
    }
    harness.host->unplug(unit);
    ASSERT_TRUE(harness.wait_for([&] {
        return std::all_of(queued.begin(), queued.end(),
                           [&](RequestId id) { return harness.answered(a, id); });
    }));
    // The loop above covers only the queued ids. The hanging read's own answer is checked by the
    // count after the stop.
    harness.stop();
    EXPECT_TRUE(harness.every_request_answered_once());
}

TEST_F(SessionTest, ABackgroundReadThatStallsTwiceIsAbandonedAfterOneRetry) {
    // Created before the session starts so that no log line is missed.
    dsp_device::test::LogCapture logs;
    harness.start();
    auto unit = ready_unit();
    // One stall for the first attempt and one for the single retry. A third attempt would find no
    // stall scripted.
    unit->script(2, Fault::Stall);
    unit->script(2, Fault::Stall);
    harness.host->plug(unit);
    ASSERT_TRUE(harness.wait_for(
        [&] { return harness.count<DeviceEvent::ProfileReadFailed>(a) == 4; }, 30s));
    std::scoped_lock lock(harness.mutex());
    const auto failed = harness.device_events<DeviceEvent::ProfileReadFailed>(a);
    EXPECT_EQ(failed[0].slot, ProfileId::Three);
    EXPECT_TRUE(failed[0].error.is_stall());
    const ProfileId rest[] = {ProfileId::One, ProfileId::Two, ProfileId::Four};
    // The other three slots fail in the usual background order without a stall of their own. Each
    // error names slot Three, the read that was abandoned, and not the slot it is reported for.
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(failed[i + 1].slot, rest[i]);
        EXPECT_EQ(failed[i + 1].error, (DeviceError{DeviceError::ReadAbandoned{ProfileId::Three}}));
    }
    EXPECT_EQ(logs.find("The device STALLed a background profile read, most likely an earlier "
                        "host's abandoned read still open; waiting out its transaction watchdog, "
                        "then trying once more")
                  .size(),
              1U);
    // The first read comes before the first poll (the loop takes a background read before a
    // tick), so every frame before the first failure was polled during the 6 s wait.
    std::size_t polled_while_waiting = 0;
    // Walks the log in order of arrival and stops at the first failed read, so only frames from
    // before that point are counted. Events that belong to the session and not to a device are
    // skipped.
    for (const auto& event : harness.events()) {
        const auto* device = std::get_if<SessionEvent::Device>(&event.value);
        if (device == nullptr) {
            continue;
        }
        if (std::holds_alternative<DeviceEvent::ProfileReadFailed>(device->event.value)) {
            break;
        }
        polled_while_waiting +=
            std::holds_alternative<DeviceEvent::Telemetry>(device->event.value) ? 1U : 0U;
    }
    EXPECT_GE(polled_while_waiting, 2U) << "polls go on during the wait";
}

TEST_F(SessionTest, AnUpgradeForwardsItsPhasesBeforeItsReply) {
    harness.start();
    auto unit = ready_unit();
    unit->with([](UnitState& s) { s.summary_flag_word = 0x3; });  // status and combined path
    harness.host->plug(unit);
    ASSERT_TRUE(wait_loaded(a));
    capability::firmware::FirmwareImages images;
    images.xu316.assign(0x10000, 0x5A);
    images.adsp = std::vector<std::uint8_t>(0x8000, 0xA5);
    // The images are moved into the command; `images` must not be used after this.
    const auto upgrade = harness.send(a, {Command::UpgradeFirmware{std::move(images)}});
    ASSERT_TRUE(harness.wait_for([&] { return harness.answered(a, upgrade); }, 30s));
    std::scoped_lock lock(harness.mutex());
    const auto reply = std::get<DeviceEvent::Reply>(*harness.answer(a, upgrade));
    ASSERT_TRUE(reply.result.has_value()) << to_string(reply.result.error());
    EXPECT_EQ(std::get<CommandOutput::Upgraded>(reply.result->value).outcome,
              capability::firmware::UpgradeOutcome::RestartsItself);
    // Phases come before the reply, and the last one is Committed.
    std::optional<capability::firmware::FirmwarePhase> last;
    for (const auto& event : harness.events()) {
        const auto* device = std::get_if<SessionEvent::Device>(&event.value);
        if (!device) {
            continue;
        }
        if (const auto* phase = std::get_if<DeviceEvent::UpgradePhase>(&device->event.value)) {
            // Each phase overwrites the one before, so what remains is the last phase seen ahead
            // of the reply. If none came before it, `last` stays empty and the assertion after the
            // loop fails.
            last = phase->phase;
        }
        // The request id is compared so that a reply to some other request would not end the scan
        // early.
        if (const auto* r = std::get_if<DeviceEvent::Reply>(&device->event.value);
            r && r->request == upgrade) {
            break;
        }
    }
    ASSERT_TRUE(last.has_value());
    EXPECT_TRUE(std::holds_alternative<capability::firmware::FirmwarePhase::Committed>(last->value))
        << capability::firmware::debug_text(*last);
}

TEST_F(SessionTest, AnUpdateFoundAtConnectThatNeverSettlesIsWaitedForThenLoaded) {
    dsp_device::test::LogCapture logs;
    harness.start();
    auto unit = ready_unit();
    unit->with([](UnitState& s) {
        s.summary_flag_word = 0x1;  // the unit reports its upgrade status
        s.upgrade.state = 4;        // Committing
        s.upgrade.stick_in_state = 4;
    });
    harness.host->plug(unit);
    ASSERT_TRUE(harness.wait_for([&] { return harness.count<DeviceEvent::Loaded>(a) == 1; }, 30s));
    std::scoped_lock lock(harness.mutex());
    // One event although the status is read hundreds of times: a status that stays the same is
    // reported once, not on each read.
    const auto changed = harness.device_events<DeviceEvent::StatusChanged>(a);
    ASSERT_EQ(changed.size(), 1U);
    EXPECT_EQ(changed[0].status.state, capability::firmware::UpgradeState::Committing);
    EXPECT_EQ(logs.find("an update found open at connect did not settle in time").size(), 1U);
    EXPECT_EQ(logs.find("the update found at connect has settled").size(), 1U);
    // About 30 s of 100 ms sleeps, each followed by a status read.
    EXPECT_GE(requests_made(unit, 34), 300U);
}

// A host whose hotplug notifications cannot be registered: the session falls back to listing.
class NoHotplugHost final : public transport::UsbHost {
  public:
    // Shares ownership of the wrapped host, since the test keeps its own pointer to plug and
    // unplug units behind the session's back.
    explicit NoHotplugHost(std::shared_ptr<testing::SimulatedHost> inner)
        : inner_(std::move(inner)) {}
    tl::expected<std::vector<transport::DeviceInfo>, transport::UsbFailure> list_devices()
        override {
        return inner_->list_devices();
    }
    tl::expected<std::unique_ptr<transport::OpenedDevice>, transport::UsbFailure> open(
        const transport::DeviceInfo& device) override {
        return inner_->open(device);
    }
    // The callback is dropped and an error returned, so a plug or unplug on the inner host can
    // reach the session only through list_devices.
    tl::expected<std::unique_ptr<transport::HotplugRegistration>, transport::UsbFailure>
    watch_hotplug(std::function<void(transport::HotplugNotice)>) override {
        return tl::unexpected(
            transport::UsbFailure{transport::UsbStatus::Error, "hotplug is not supported"});
    }
    // Forwarded so that the session sees the same time scale as the simulation it is running on.
    double time_scale() const override { return inner_->time_scale(); }

  private:
    std::shared_ptr<testing::SimulatedHost> inner_;
};

TEST(SessionPolled, WithoutHotplugTheBusIsListedOnAPeriod) {
    auto sim = testing::SimulatedHost::create(0.001);
    auto host = std::make_shared<NoHotplugHost>(sim);
    asio::io_context io;
    SessionConfig config;
    // A short listing period, so that the plug and the unplug are each noticed well within the 10
    // s limit.
    config.hotplug_poll_period = 50ms;
    auto unit = ready_unit();
    std::vector<SessionEvent> seen;
    // Kept in a named variable because a lambda coroutine reaches its captures through the closure
    // object, which has to outlive the coroutine.
    auto run = [&]() -> asio::awaitable<void> {
        SessionEvents stream(io.get_executor(), config, host);
        (void)co_await stream.next();  // Started
        // The unit is plugged only after this event has been taken, so no device event can come
        // before it in `seen`.
        auto first = co_await stream.next();
        seen.push_back(std::move(*first));
        sim->plug(unit);
        for (;;) {
            auto event = co_await stream.next();
            const auto* device = std::get_if<SessionEvent::Device>(&event->value);
            seen.push_back(std::move(*event));
            if (device && std::holds_alternative<DeviceEvent::Attached>(device->event.value)) {
                break;
            }
        }
        sim->unplug(unit);
        // The same listing has to notice the absence: Detached comes from the unit no longer being
        // in the list. Neither loop has a limit of its own; the timeout outside bounds them.
        for (;;) {
            auto event = co_await stream.next();
            const auto* device = std::get_if<SessionEvent::Device>(&event->value);
            const bool detached =
                device && std::holds_alternative<DeviceEvent::Detached>(device->event.value);
            seen.push_back(std::move(*event));
            if (detached) {
                break;
            }
        }
    };
    auto done = asio::co_spawn(io, run(), asio::use_future);
    // The context runs on a second thread so that this one can wait for the result with a time
    // limit.
    std::thread runner([&] { io.run_for(10s); });
    const bool finished = done.wait_for(10s) == std::future_status::ready;
    // Stop and join come before the assertion. ASSERT_TRUE returns on failure, and destroying a
    // std::thread that is still joinable ends the whole process. After the join, `seen` can also
    // be read without a lock.
    io.stop();
    runner.join();
    ASSERT_TRUE(finished);
    const auto& unavailable = std::get<SessionEvent::HotplugUnavailable>(seen.front().value);
    EXPECT_EQ(unavailable.watch_error.message, "hotplug is not supported");
}

// Idle cost of one unit polled at 100 ms; run by hand (it takes a minute):
//   dsp_device_session_test --gtest_also_run_disabled_tests --gtest_filter='*IdleCpu*'
TEST_F(SessionTest, DISABLED_IdleCpuOfOneUnitPolledFor60s) {
    harness.start();
    auto unit = ready_unit();
    harness.host->plug(unit);
    ASSERT_TRUE(wait_loaded(a));
    rusage before{};
    // Measured after loading, so opening the unit and reading its profiles are not counted.
    // RUSAGE_SELF covers all threads of the process, so the simulated unit and the harness are
    // included in the figure.
    getrusage(RUSAGE_SELF, &before);
    const auto start = std::chrono::steady_clock::now();
    const auto polls_before = requests_made(unit, 21);
    std::this_thread::sleep_for(60s);
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    const auto seconds = [](const timeval& t) {
        // Joins whole seconds and microseconds: 2 s and 500000 us give 2.5.
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    const double cpu = seconds(after.ru_utime) - seconds(before.ru_utime) +
                       seconds(after.ru_stime) - seconds(before.ru_stime);
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("polls: %zu, cpu: %.3f s over %.1f s wall = %.3f %% of a core\n",
                requests_made(unit, 21) - polls_before, cpu, wall, 100.0 * cpu / wall);
    // Below one percent of a core, which is less than 0.6 s of user and system time over 60 s.
    EXPECT_LT(cpu / wall, 0.01);
}

}  // namespace
}  // namespace dsp_device::session::test
