// Session paths on the simulated unit: refused profile writes, the trust-device admission,
// repair, reload and retry, the signal-generator and calibration gates, and poll health.
#include <algorithm>
#include <limits>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <dsp_device/testing/simulated_unit.hpp>
#include <dsp_protocol/profile/parse.hpp>
#include <dsp_protocol/profile/profile.hpp>

#include "session_harness.hpp"
#include "src/session/profile_write_check.hpp"
#include "support.hpp"

namespace dsp_device::session::test {
namespace {

using dsp_device::test::field;
using dsp_device::test::LogCapture;
using testing::Fault;
using testing::UnitState;

using Bytes = std::vector<std::uint8_t>;

// Fixture for tests that drive one simulated unit through a running session. A test starts the
// harness, plugs a unit, sends commands addressed to `a` and judges both the events that come back
// and the request codes that the unit recorded. Answers are matched to commands by the id that
// send() returns.
class SessionCommands : public ::testing::Test {
  protected:
    Harness harness;
    SerialNumber a = serial_of(serial_a);

    // Waits for exactly one Loaded, so it serves a test's first successful load only; after a
    // further one it could not become true. Failed profile reads count as well, because either
    // outcome means that the background read of that slot is over.
    bool wait_loaded(std::size_t profiles = 4) {
        return harness.wait_for([&] {
            return harness.count<DeviceEvent::Loaded>(a) == 1 &&
                   harness.count<DeviceEvent::ProfileRead>(a) +
                           harness.count<DeviceEvent::ProfileReadFailed>(a) >=
                       profiles;
        });
    }

    // Plugs the unit, waits for its load and background reads, and turns polling off so that
    // every later request at the unit is the test's own.
    void plug_quiet(const std::shared_ptr<testing::SimulatedUnit>& unit, std::size_t profiles = 4) {
        // The harness must have been started. The ASSERTs leave only this helper, not the test
        // that called it.
        harness.host->plug(unit);
        ASSERT_TRUE(wait_loaded(profiles));
        const auto off = harness.send(a, {Command::SetPolling{false}});
        ASSERT_TRUE(harness.wait_for([&] { return harness.answered(a, off); }));
        std::this_thread::sleep_for(150ms);  // a poll already under way ends
    }

    // Sends the command and waits for its answer.
    std::variant<DeviceEvent::Reply, DeviceEvent::Rejected> ask(
        Command command, std::chrono::milliseconds limit = 30s) {
        // The id ties the answer to this command, so replies to other commands in flight are not
        // mistaken for it.
        const auto id = harness.send(a, std::move(command));
        // EXPECT is used because googletest's fatal ASSERT macros need a function returning void.
        EXPECT_TRUE(harness.wait_for([&] { return harness.answered(a, id); }, limit));
        // The answer is copied out while the mutex is held, as the session's own threads go on
        // adding events.
        std::scoped_lock lock(harness.mutex());
        return *harness.answer(a, id);
    }

    // Marks a place in the unit's record of requests. Pass the result to requests_since() later to
    // get just what was sent in between.
    std::size_t requests_seen(const std::shared_ptr<testing::SimulatedUnit>& unit) {
        return unit->with([](UnitState& s) { return s.requests().size(); });
    }
    // Returns the request codes in the order the unit received them, so that a test can check the
    // order of a transfer as well as its parts. `from` has to come from the same unit, or it may
    // lie past the end.
    Bytes requests_since(const std::shared_ptr<testing::SimulatedUnit>& unit, std::size_t from) {
        const auto all = unit->with([](UnitState& s) { return s.requests(); });
        return {all.begin() + static_cast<std::ptrdiff_t>(from), all.end()};
    }
};

// Empty both for a success and for a rejection, so a test that requires a value here also proves
// that the command was accepted and then failed.
std::optional<DeviceError> failure_of(
    const std::variant<DeviceEvent::Reply, DeviceEvent::Rejected>& a) {
    const auto* reply = std::get_if<DeviceEvent::Reply>(&a);
    if (reply == nullptr || reply->result.has_value()) {
        return std::nullopt;
    }
    return reply->result.error();
}

std::optional<RejectReason> rejection_of(
    const std::variant<DeviceEvent::Reply, DeviceEvent::Rejected>& a) {
    const auto* rejected = std::get_if<DeviceEvent::Rejected>(&a);
    if (rejected == nullptr) {
        return std::nullopt;
    }
    return rejected->reason;
}

// The pointer leads into the argument. Tests that read the output keep the answer in a variable; a
// temporary such as output_of(ask(...)) only lasts for a comparison with nullptr in the same
// expression.
const CommandOutput* output_of(const std::variant<DeviceEvent::Reply, DeviceEvent::Rejected>& a) {
    const auto* reply = std::get_if<DeviceEvent::Reply>(&a);
    if (reply == nullptr || !reply->result.has_value()) {
        return nullptr;
    }
    return &*reply->result;
}

TEST_F(SessionCommands, AProfileTheUnitCannotHoldIsRefusedAndNothingIsWritten) {
    namespace profile = dsp_protocol::profile;
    struct Case {
        const char* name;
        profile::Profile profile;
        std::string text;
    };
    auto too_many_taps = profile::blank_profile(DeviceModel::Ostrel);
    // The two profiles put together first break limits of the unit as a whole, its tap capacity
    // and its channel layout. The cases after them each break one value of an otherwise blank
    // profile.
    too_many_taps.inputs[0].fir.taps.assign(20000, 0.0F);  // beyond the image's input taps
    std::vector<Case> cases;
    cases.push_back({"input taps beyond the image", std::move(too_many_taps),
                     "parameters the device would refuse: the profile is beyond this unit's "
                     "processing limits"});
    cases.push_back({"a four-output profile", profile::blank_profile(DeviceModel::Pellow),
                     "parameters the device would refuse: the profile's channels are not those of "
                     "this unit"});
    // Values the image writer cannot encode, or that the unit's reader would refuse.
    const auto with_output = [](auto change) {
        auto p = profile::blank_profile(DeviceModel::Ostrel);
        change(p.outputs[1]);
        return p;
    };
    // Frequencies are in tenths of a hertz, so 1000 is 100 Hz and well within range; only the
    // slope can be refused.
    const auto linkwitz_riley = [](profile::Slope slope) {
        return profile::CrossoverFilter{true, profile::LinkwitzRiley{}, slope, 1000};
    };
    const std::string refused = "parameters the device would refuse: ";
    cases.push_back({"Linkwitz-Riley slope 4", with_output([&](auto& o) {
                         o.high_pass = linkwitz_riley(profile::Slope::Order5);
                     }),
                     refused + "a Linkwitz-Riley crossover's slope is beyond fourth order"});
    // Order8 on the low-pass filter checks the other filter of the channel and the far end of the
    // slopes, after Order5, the first one beyond the limit, on the high-pass.
    cases.push_back({"Linkwitz-Riley slope 7", with_output([&](auto& o) {
                         o.low_pass = linkwitz_riley(profile::Slope::Order8);
                     }),
                     refused + "a Linkwitz-Riley crossover's slope is beyond fourth order"});
    cases.push_back({"linked to output 9", with_output([](auto& o) { o.linked_to = 9; }),
                     refused + "an output is linked to an output this unit lacks"});
    // Outputs are numbered from 0, so an eight-output unit has 0 to 7 and 8 is the first number it
    // lacks. A check that allowed the count itself would pass 9 above and fail here.
    cases.push_back({"linked to output 8", with_output([](auto& o) { o.linked_to = 8; }),
                     refused + "an output is linked to an output this unit lacks"});
    // Gains are in tenths of a decibel: 301 is +30.1 dB, one step over the limit. The accepted
    // profile below uses 300.
    cases.push_back({"output gain 301", with_output([](auto& o) { o.gain = 301; }),
                     refused + "a channel's gain is outside -120.0 to +30.0 dB"});
    // The lower bound is tried on an input, so input channels are covered as well: -1201 is -120.1
    // dB.
    auto input_gain = profile::blank_profile(DeviceModel::Ostrel);
    input_gain.inputs[1].gain = -1201;
    cases.push_back({"input gain -1201", std::move(input_gain),
                     refused + "a channel's gain is outside -120.0 to +30.0 dB"});
    cases.push_back({"Chebyshev ripple 0", with_output([](auto& o) {
                         o.high_pass = profile::CrossoverFilter{true, profile::Chebyshev1{0},
                                                                profile::Slope::Order4, 1000};
                     }),
                     refused + "a Chebyshev crossover's ripple is outside 0.01 to 5.00 dB"});
    cases.push_back({"EQ Q 0", with_output([](auto& o) {
                         o.eq.push_back({true, profile::Peq{10000, 0, 0}});
                     }),
                     refused + "an EQ band's Q is outside 0.1 to 50.0"});
    // 50 is 5.0 Hz in tenths of a hertz, under the 10 Hz floor.
    cases.push_back({"crossover at 5 Hz", with_output([](auto& o) {
                         o.low_pass = profile::CrossoverFilter{true, profile::Butterworth{},
                                                               profile::Slope::Order2, 50};
                     }),
                     refused + "a filter's frequency is outside 10 Hz to 40 kHz"});
    // The first tap is an ordinary number, so the check has to look past it to find the infinite
    // one.
    cases.push_back({"a tap that is not finite", with_output([](auto& o) {
                         o.fir.taps = {0.5F, std::numeric_limits<float>::infinity()};
                     }),
                     refused + "an FIR filter's taps are not all finite"});

    harness.start();
    auto unit = ready_unit();
    plug_quiet(unit);
    // The cases share one unit and one session. A refused write that changed anything would also
    // disturb the cases after it, and a task that died on one would leave the next unanswered.
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Bulk data is recorded apart from the requests, so both are checked before and after to
        // show that nothing went out either way.
        const auto bulk_before = unit->with([](UnitState& s) { return s.bulk.size(); });
        const auto seen_before = requests_seen(unit);
        const auto answer = ask({Command::WriteProfile{std::move(c.profile), ProfileId::Two}});
        const auto error = failure_of(answer);
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(to_string(*error), c.text);
        EXPECT_TRUE(requests_since(unit, seen_before).empty()) << "nothing is sent to the unit";
        EXPECT_EQ(unit->with([](UnitState& s) { return s.bulk.size(); }), bulk_before);
        // Slot 2 is the target of each write and still holds the blank image.
        EXPECT_EQ(unit->slot_image(2), blank_image());
    }
    // The task is still there and still writes profiles it can, and they read back whole.
    auto accepted = profile::blank_profile(DeviceModel::Ostrel);
    // Values at or near the limits that were just refused: a gain of exactly +30.0 dB, a
    // fourth-order Linkwitz-Riley slope, a ripple of 1 where 0 failed. A check that is too strict
    // shows up here.
    accepted.inputs[0].fir.taps.assign(1000, 0.5F);
    accepted.outputs[1].linked_to = 5;  // an output this eight-output unit has
    accepted.outputs[1].gain = 300;
    accepted.outputs[1].high_pass = linkwitz_riley(profile::Slope::Order4);
    accepted.outputs[1].low_pass =
        profile::CrossoverFilter{true, profile::Chebyshev1{1}, profile::Slope::Order4, 20000};
    const auto written = ask({Command::WriteProfile{accepted, ProfileId::Two}});
    ASSERT_NE(output_of(written), nullptr);
    // Compares the stored bytes with the writer's own image; the read further down then proves
    // that the same bytes parse back to an equal profile.
    EXPECT_EQ(unit->slot_image(2),
              profile::write_profile_image(accepted, profile::ProfileVersion::V2));
    const auto read = ask({Command::ReadProfile{ProfileId::Two}});
    ASSERT_NE(output_of(read), nullptr);
    const auto& image = *std::get<CommandOutput::ProfileImage>(output_of(read)->value).bytes;
    EXPECT_EQ(profile::parse_profile_image(image, DeviceModel::Ostrel), accepted);
    harness.stop();
    // Asked after stop(), when no further answer can arrive, so a missing or doubled reply is
    // final.
    EXPECT_TRUE(harness.every_request_answered_once());
}

// The same checks for both models: what a four-output unit lacks, an eight-output one may have.
TEST(ProfileWriteCheck, RangesAreJudgedForTheUnitsModel) {
    namespace profile = dsp_protocol::profile;
    struct Case {
        DeviceModel model;
        std::size_t linked_to;
        bool refused;
    };
    // The last accepted and the first refused number stand next to each other for both models: 7
    // and 8 with eight outputs, 3 and 4 with four. Output 5 is fine on one model and refused on
    // the other, which shows that the model given decides.
    const std::vector<Case> cases{
        {DeviceModel::Ostrel, 5, false}, {DeviceModel::Ostrel, 7, false},
        {DeviceModel::Ostrel, 8, true},  {DeviceModel::Ostrel, 9, true},
        {DeviceModel::Pellow, 3, false}, {DeviceModel::Pellow, 4, true},
        {DeviceModel::Pellow, 5, true},  {DeviceModel::Pellow, 9, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(fmt::format("{} outputs, linked to {}", output_count(c.model), c.linked_to));
        auto p = profile::blank_profile(c.model);
        p.outputs[0].linked_to = c.linked_to;
        // An empty result means the profile passes; otherwise it is the sentence that a refused
        // write shows after "parameters the device would refuse: ".
        const auto sentence = out_of_range_sentence(p, c.model);
        EXPECT_EQ(sentence.has_value(), c.refused);
        if (!c.refused) {
            // What passes the check is an image the model's reader takes back.
            const auto image = profile::write_profile_image(p, profile::ProfileVersion::V2);
            EXPECT_TRUE(profile::parse_profile_image(image, c.model).has_value());
        }
    }
    // Outputs 2 and 3 exist on both models, so the same two faults can be tried on each. The
    // profile is made anew in between because the first fault would otherwise still be there.
    for (const auto model : {DeviceModel::Ostrel, DeviceModel::Pellow}) {
        auto p = profile::blank_profile(model);
        p.outputs[2].high_pass =
            profile::CrossoverFilter{true, profile::LinkwitzRiley{}, profile::Slope::Order5, 1000};
        EXPECT_EQ(out_of_range_sentence(p, model),
                  "a Linkwitz-Riley crossover's slope is beyond fourth order");
        p = profile::blank_profile(model);
        p.outputs[3].gain = 301;
        EXPECT_EQ(out_of_range_sentence(p, model),
                  "a channel's gain is outside -120.0 to +30.0 dB");
    }
}

// The reader's own failures are named by the check that failed.
TEST(ProfileWriteCheck, AnImageTheReaderRefusesIsNamedByItsCheck) {
    namespace profile = dsp_protocol::profile;
    auto p = profile::blank_profile(DeviceModel::Ostrel);
    p.outputs[1].high_pass =
        profile::CrossoverFilter{true, profile::LinkwitzRiley{}, profile::Slope::Order5, 1000};
    // The image writer encodes the refused slope without complaint, so it can be used to build an
    // image that only the reader turns down. The reader's error must then give the same words as
    // the check made before a write.
    const auto lr = profile::parse_profile_image(
        profile::write_profile_image(p, profile::ProfileVersion::V2), DeviceModel::Ostrel);
    ASSERT_FALSE(lr.has_value());
    EXPECT_EQ(unreadable_image_sentence(lr.error()),
              "a Linkwitz-Riley crossover's slope is beyond fourth order");
    p = profile::blank_profile(DeviceModel::Pellow);
    p.outputs[0].gain = 301;
    const auto gain = profile::parse_profile_image(
        profile::write_profile_image(p, profile::ProfileVersion::V2), DeviceModel::Pellow);
    ASSERT_FALSE(gain.has_value());
    EXPECT_EQ(unreadable_image_sentence(gain.error()),
              "a channel's gain is outside -120.0 to +30.0 dB");
    // Ten bytes are too few for an image, and no single value is to blame, so the general sentence
    // is expected.
    const auto short_image =
        profile::parse_profile_image(std::vector<std::uint8_t>(10), DeviceModel::Pellow);
    ASSERT_FALSE(short_image.has_value());
    EXPECT_EQ(unreadable_image_sentence(short_image.error()),
              "the profile's image does not read back");
}

TEST(SessionTrust, AUnitAboveTheTableIsAdmittedWithAWarningOnlyWhenTrusted) {
    const SerialNumber a = serial_of(serial_a);
    const std::string warning =
        "admitted under the trust-device policy: firmware above this build's table, driven on "
        "its newest row";
    {
        // Without trust: refused, no retry, nothing trusted.
        Harness harness;
        harness.start();
        testing::UnitConfig config;
        // The minor version sits above the lowest four bits: 0x01B0 is major 1, minor 0xB, which
        // is 11. The same layout makes 0x0140 version 1.4 further down.
        config.release = 0x01B0;  // 1.11, above the newest row
        harness.host->plug(std::make_shared<testing::SimulatedUnit>(config));
        ASSERT_TRUE(harness.wait_for(
            [&] { return harness.session_events<SessionEvent::OpenFailed>().size() == 1; }));
        std::scoped_lock lock(harness.mutex());
        const auto failed = harness.session_events<SessionEvent::OpenFailed>()[0];
        EXPECT_TRUE(std::holds_alternative<OpenError::FirmwareTooNew>(failed.error.value));
        // No retry time is given, as a unit with the same firmware would be turned away again.
        EXPECT_FALSE(failed.retry_in.has_value());
        EXPECT_TRUE(trusted_units(harness.handle()).empty());
    }
    // Declared before the harness and so destroyed after it, which keeps the capture in place for
    // as long as the session can log.
    LogCapture logs;
    Harness harness;
    SessionConfig config;
    config.trust_device = true;
    harness.start(config);
    testing::UnitConfig newer;
    newer.release = 0x01B0;
    auto unit = std::make_shared<testing::SimulatedUnit>(newer);
    harness.host->plug(unit);
    ASSERT_TRUE(harness.wait_for([&] { return harness.count<DeviceEvent::Loaded>(a) == 1; }));
    const auto warned = logs.find(warning);
    // Exactly one line, although the wait above ran through the whole load: the warning belongs to
    // the admission and is not repeated by later steps.
    ASSERT_EQ(warned.size(), 1U);
    EXPECT_EQ(warned[0].level, log::Level::Warn);
    EXPECT_EQ(warned[0].target, "dsp_device::session::supervisor");
    EXPECT_EQ(field(warned[0], "serial_number"), dsp_protocol::to_string(a));
    EXPECT_EQ(field(warned[0], "found"), dsp_protocol::to_string(dsp_protocol::FwVersion{1, 11}));
    EXPECT_EQ(field(warned[0], "table_max"),
              dsp_protocol::to_string(dsp_protocol::FwVersion{1, 10}));
    const auto trusted = trusted_units(harness.handle());
    ASSERT_EQ(trusted.count(a), 1U);
    // The note holds the newest version in the table first and the version found second, the same
    // pair that the warning logs as table_max and found.
    EXPECT_EQ(trusted.at(a), (TrustNote{{1, 10}, {1, 11}}));

    // Gone: no longer listed. Back on firmware the table knows: admitted without a warning.
    harness.host->unplug(unit);
    ASSERT_TRUE(harness.wait_for([&] { return harness.count<DeviceEvent::Detached>(a) == 1; }));
    EXPECT_TRUE(trusted_units(harness.handle()).empty());
    harness.host->plug(ready_unit());
    // The return may be announced as Attached or as Reattached, and the test accepts both: the
    // first attach and the second one add up to 2.
    ASSERT_TRUE(harness.wait_for([&] {
        return harness.count<DeviceEvent::Attached>(a) +
                   harness.count<DeviceEvent::Reattached>(a) ==
               2;
    }));
    // Still the one warning from the first admission, so the unit with known firmware added none.
    EXPECT_EQ(logs.find(warning).size(), 1U);
    EXPECT_TRUE(trusted_units(harness.handle()).empty());
}

TEST(SessionRetry, ARetryForAUnitWithoutAQueueIsRejectedAndRetriesItsOpen) {
    const SerialNumber a = serial_of(serial_a);
    Harness harness;
    SessionConfig config;
    config.retry_base_delay = 30s;  // only the Retry can bring the open back soon
    harness.start(config);
    auto unit = ready_unit();
    // Request 1 is part of opening the unit. Letting it time out once fails the first open, while
    // the next attempt gets a normal answer.
    unit->script(1, Fault::TimeOut);
    harness.host->plug(unit);
    ASSERT_TRUE(harness.wait_for(
        [&] { return harness.session_events<SessionEvent::OpenFailed>().size() == 1; }));
    const auto retry = harness.send(a, {Command::Retry{}});
    ASSERT_TRUE(harness.wait_for([&] { return harness.answered(a, retry); }));
    ASSERT_TRUE(harness.wait_for([&] { return harness.count<DeviceEvent::Attached>(a) == 1; }));
    std::scoped_lock lock(harness.mutex());
    // The command gets a rejection, since a unit that is not open has no queue to take it, and
    // still has the effect of trying the open again. The test needs both: this reason and the
    // Attached event awaited above.
    EXPECT_EQ(std::get<DeviceEvent::Rejected>(*harness.answer(a, retry)).reason,
              RejectReason::Detached);
}

TEST_F(SessionCommands, RepairPostsTheProfileBeforeDoneAndAnUnparsableSlotFailsWithAWarning) {
    LogCapture logs;
    harness.start();
    auto unit = ready_unit();
    plug_quiet(unit);
    // The background reads have already posted their profiles, so the repair is judged by what it
    // adds to this number.
    const auto reads_before = harness.count<DeviceEvent::ProfileRead>(a);
    const auto repaired = harness.send(a, {Command::RepairProfile{ProfileId::Two}});
    ASSERT_TRUE(harness.wait_for([&] { return harness.answered(a, repaired); }));
    {
        std::scoped_lock lock(harness.mutex());
        const auto answer = *harness.answer(a, repaired);
        ASSERT_NE(output_of(answer), nullptr);
        EXPECT_TRUE(std::holds_alternative<CommandOutput::Done>(output_of(answer)->value));
        const auto reads = harness.device_events<DeviceEvent::ProfileRead>(a);
        // One more than before: the repair posts the profile once and starts no other reads.
        ASSERT_EQ(reads.size(), reads_before + 1);
        EXPECT_EQ(reads.back().slot, ProfileId::Two);
        EXPECT_EQ(*reads.back().profile, dsp_protocol::profile::blank_profile(DeviceModel::Ostrel));
        // The profile event comes before the reply.
        std::size_t profile_at = 0;
        std::size_t reply_at = 0;
        // Keeps the place of the last ProfileRead. The background reads are over and the count
        // above rose by one, so the last one is the repair's.
        for (std::size_t i = 0; i < harness.events().size(); ++i) {
            const auto* device = std::get_if<SessionEvent::Device>(&harness.events()[i].value);
            if (device == nullptr) {
                continue;
            }
            if (std::holds_alternative<DeviceEvent::ProfileRead>(device->event.value)) {
                profile_at = i;
            }
            // Earlier commands, such as the one that turned polling off, have replies in the list
            // too; the request id picks the repair's.
            if (const auto* r = std::get_if<DeviceEvent::Reply>(&device->event.value);
                r != nullptr && r->request == repaired) {
                reply_at = i;
            }
        }
        EXPECT_LT(profile_at, reply_at);
    }

    // A slot that does not parse: the read answers the bytes, the repair fails with Decode.
    Bytes garbage(dsp_protocol::profile::profile_image_size, 0xFF);
    // The image has the full length, so the read itself succeeds and only parsing can fail. That
    // separates a plain read, which hands over the bytes as they are, from a repair, which has to
    // understand them.
    unit->set_slot_image(4, garbage);
    const auto read = ask({Command::ReadProfile{ProfileId::Four}});
    ASSERT_NE(output_of(read), nullptr);
    EXPECT_EQ(*std::get<CommandOutput::ProfileImage>(output_of(read)->value).bytes, garbage);
    const auto failed = ask({Command::RepairProfile{ProfileId::Four}});
    const auto error = failure_of(failed);
    ASSERT_TRUE(error.has_value());
    EXPECT_TRUE(std::holds_alternative<DeviceError::Decode>(error->value)) << to_string(*error);
    const auto warned = logs.find("Could not repair and read a torn profile");
    // Only the repair warns. The plain read of the same slot just before logged no such line.
    ASSERT_EQ(warned.size(), 1U);
    EXPECT_EQ(warned[0].level, log::Level::Warn);
    EXPECT_EQ(warned[0].target, "dsp_device::session::device_task");
    EXPECT_EQ(field(warned[0], "serial"), "0123-4567-89AB-CDEF");
    EXPECT_EQ(field(warned[0], "profile"), "Four");
    // The log carries the same error text as the reply, so the two can be matched when reading a
    // log.
    EXPECT_EQ(field(warned[0], "error"), to_string(*error));
    harness.stop();
    EXPECT_TRUE(harness.every_request_answered_once());
}

// A connect summary answered with half its bytes. At the open (113 asked) the open goes on
// without one and the load reads it again; the load's own read (97 asked) fails the load, which is
// not retried: the unit stays attached for a reload.
TEST_F(SessionCommands, AConnectSummaryOfTheWrongLengthIsRefusedWhereverItIsRead) {
    struct Row {
        const char* where;
        bool whole_first;  // the open's answer whole, the load's short
        std::size_t length;
    };
    // Half of the bytes asked for, rounded down: 113 / 2 gives 56 at the open and 97 / 2 gives 48
    // in the load. The length in the message therefore also shows which of the two reads was cut
    // short.
    for (const Row row : {Row{"at the open", false, 56}, Row{"in the load", true, 48}}) {
        SCOPED_TRACE(row.where);
        LogCapture logs;
        Harness run;
        run.start();
        auto unit = ready_unit();
        // Scripted answers to a request are used up in the order they were added. Putting the
        // whole reply first lets the open pass and leaves the short one for the load.
        if (row.whole_first) {
            unit->script(28, unit->connect_summary_reply());
        }
        unit->script(28, testing::Fault::Short);
        run.host->plug(unit);
        const std::string refused =
            fmt::format("connect summary length {}, expected 96 or 113", row.length);
        if (!row.whole_first) {
            ASSERT_TRUE(run.wait_for([&] {
                return run.count<DeviceEvent::Loaded>(a) == 1 &&
                       run.count<DeviceEvent::ProfileRead>(a) == 4;
            }));
            const auto warned = logs.find("could not decode the connect summary at open");
            ASSERT_EQ(warned.size(), 1U);
            EXPECT_EQ(field(warned[0], "error"), refused);
            // The load asks again because the open ended without a summary, so a short answer at
            // the open costs one more request and nothing else.
            EXPECT_EQ(requests_made(unit, 28), 2U);  // the open's, then the load's
        } else {
            ASSERT_TRUE(run.wait_for([&] { return run.count<DeviceEvent::LoadFailed>(a) == 1; }));
            // Leaves time for an unwanted retry to show itself before the events and requests are
            // counted.
            std::this_thread::sleep_for(200ms);
            std::scoped_lock lock(run.mutex());
            const auto failed = run.device_events<DeviceEvent::LoadFailed>(a);
            ASSERT_EQ(failed.size(), 1U);
            EXPECT_EQ(to_string(failed[0].error), "could not decode device response: " + refused);
            EXPECT_EQ(run.count<DeviceEvent::Loaded>(a), 0U);
            EXPECT_EQ(requests_made(unit, 28), 2U) << "the load is not retried by itself";
        }
        // Nothing scripted is left over, so the short answer really was given and the row did not
        // pass by skipping the read.
        EXPECT_TRUE(unit->with([](testing::UnitState& s) { return s.scripted[28].empty(); }));
        run.stop();
    }
}

TEST_F(SessionCommands, ReloadAfterAFailedLoadPostsLoadedPresenceAndRefillsTheReads) {
    LogCapture logs;
    harness.start();
    auto unit = ready_unit();
    // The script covers a single read, so each load that is meant to fail needs its own; the third
    // load finds none and goes through.
    unit->script(19, Fault::Stall);  // the calibration read fails the first load
    harness.host->plug(unit);
    ASSERT_TRUE(harness.wait_for([&] { return harness.count<DeviceEvent::LoadFailed>(a) == 1; }));
    const std::string load_warning =
        "Initial device load failed; device stays attached for a manual Command::Reload retry";
    ASSERT_EQ(logs.find(load_warning).size(), 1U);
    // The checks below are for things that must not happen, which no wait can signal, so the
    // session gets some time to do them wrongly.
    std::this_thread::sleep_for(200ms);
    {
        std::scoped_lock lock(harness.mutex());
        EXPECT_EQ(harness.count<DeviceEvent::Loaded>(a), 0U);
        EXPECT_EQ(harness.count<DeviceEvent::HardwarePresence>(a), 0U);
        EXPECT_EQ(harness.count<DeviceEvent::ProfileRead>(a), 0U) << "no reads are queued";
    }

    // A reload that fails again: its reply carries the error, and nothing else happens.
    unit->script(19, Fault::Stall);
    const auto again = ask({Command::Reload{}});
    ASSERT_TRUE(failure_of(again).has_value());
    EXPECT_TRUE(failure_of(again)->is_stall());
    {
        std::scoped_lock lock(harness.mutex());
        // The count stays at 1: LoadFailed is posted for the load at attach, while a failed reload
        // reports only through its reply. The warning in the log, counted below, follows the same
        // rule.
        EXPECT_EQ(harness.count<DeviceEvent::LoadFailed>(a), 1U);
        EXPECT_EQ(harness.count<DeviceEvent::Loaded>(a), 0U);
    }
    EXPECT_EQ(logs.find(load_warning).size(), 1U);

    const auto reload = ask({Command::Reload{}});
    ASSERT_NE(output_of(reload), nullptr);
    EXPECT_TRUE(std::holds_alternative<CommandOutput::Done>(output_of(reload)->value));
    // No load has succeeded so far, so there is exactly one Loaded and wait_loaded() can be used
    // after this reload.
    ASSERT_TRUE(wait_loaded());
    std::scoped_lock lock(harness.mutex());
    EXPECT_EQ(harness.count<DeviceEvent::HardwarePresence>(a), 1U);
    // Loaded, then the presence, then the reply; the refilled reads follow in the loop.
    std::vector<std::string> order;
    // Builds a list of just the events whose order matters. Anything else, such as the telemetry
    // of polls that are still running, is left out so that its timing cannot upset the comparison.
    for (const auto& event : harness.events()) {
        const auto* device = std::get_if<SessionEvent::Device>(&event.value);
        if (device == nullptr) {
            continue;
        }
        if (std::holds_alternative<DeviceEvent::Loaded>(device->event.value)) {
            order.push_back("Loaded");
        } else if (std::holds_alternative<DeviceEvent::HardwarePresence>(device->event.value)) {
            order.push_back("HardwarePresence");
        } else if (const auto* r = std::get_if<DeviceEvent::Reply>(&device->event.value);
                   r != nullptr && r->request == std::get<DeviceEvent::Reply>(reload).request) {
            order.push_back("Done");
        } else if (std::holds_alternative<DeviceEvent::ProfileRead>(device->event.value)) {
            order.push_back("ProfileRead");
        }
    }
    // "Done" before the reads is the point: the reply does not wait for the four profiles, so a
    // caller must not take it to mean that they are there.
    EXPECT_EQ(order, (std::vector<std::string>{"Loaded", "HardwarePresence", "Done", "ProfileRead",
                                               "ProfileRead", "ProfileRead", "ProfileRead"}));
}

TEST_F(SessionCommands, RetryReappliesParkedChangesOnlyWhenTheUnitIsReady) {
    harness.start();
    auto unit = ready_unit();
    plug_quiet(unit);

    // Nothing parked: Done, without a transfer.
    auto seen = requests_seen(unit);
    // With nothing parked there is nothing to check the unit's state for, so not even the settings
    // are read.
    const auto idle = ask({Command::Retry{}});
    ASSERT_NE(output_of(idle), nullptr);
    EXPECT_TRUE(requests_since(unit, seen).empty());

    // A change parked in standby (polling is off, so only Retry can re-apply it).
    unit->with([](UnitState& s) { s.settings[9] = 1; });
    // Loading has already read the settings, so the wait below looks for one read more than this
    // number.
    const auto reads_before = requests_made(unit, 17);
    // Sent without waiting for the answer, because a parked change has none yet; ask() would run
    // into its time limit here.
    const auto parked = harness.send(a, {Command::Set{{Setting::DisplayTimeout{2}}}});
    // Parked once its write has been read back.
    ASSERT_TRUE(harness.wait_for([&] {
        // Request 11 is the write and 17 the read of the settings that follows it. Once both are
        // seen, the unit's standby has been noticed. Sending a Retry earlier could overtake that.
        return requests_made(unit, 11) == 1 && requests_made(unit, 17) == reads_before + 1;
    }));

    // Still in standby: Retry reads the settings, answers Done, the change stays parked.
    seen = requests_seen(unit);
    ASSERT_NE(output_of(ask({Command::Retry{}})), nullptr);
    // The settings read is the whole transfer. No second 11 appears, so the change was not written
    // while the unit could not take it.
    EXPECT_EQ(requests_since(unit, seen), Bytes{17});
    // The settings read fails: Done all the same, still parked.
    unit->script(17, Fault::Stall);
    seen = requests_seen(unit);
    ASSERT_NE(output_of(ask({Command::Retry{}})), nullptr);
    // The read that fails is the one that would have told whether the unit is ready. Without that
    // knowledge the change is kept and not tried.
    EXPECT_EQ(requests_since(unit, seen), Bytes{17});
    // Awake but waiting for a restart: the same.
    unit->with([](UnitState& s) {
        // Byte 9 is the standby flag and byte 8 the pending restart. Clearing one and setting the
        // other shows that each alone holds the change back.
        s.settings[9] = 0;
        s.settings[8] = 1;
    });
    seen = requests_seen(unit);
    ASSERT_NE(output_of(ask({Command::Retry{}})), nullptr);
    EXPECT_EQ(requests_since(unit, seen), Bytes{17});
    {
        std::scoped_lock lock(harness.mutex());
        // Four Retry commands have been answered by now and the change has not. Its reply comes
        // when it has been applied, not when it was parked.
        EXPECT_FALSE(harness.answered(a, parked));
    }

    // Awake: the change is written again and answered before the Retry's own Done.
    unit->with([](UnitState& s) {
        s.settings[8] = 0;
        // The simulated unit does not take the value over from the write, so the test puts it
        // where the read-back looks for it.
        s.settings[6] = 2;  // the display timeout asked for
    });
    seen = requests_seen(unit);
    const auto retry = harness.send(a, {Command::Retry{}});
    ASSERT_TRUE(harness.wait_for([&] { return harness.answered(a, retry); }));
    // The readiness check, the write, then the read-back that confirms it.
    EXPECT_EQ(requests_since(unit, seen), (Bytes{17, 11, 17}));
    std::scoped_lock lock(harness.mutex());
    ASSERT_TRUE(harness.answered(a, parked));
    const auto change = std::get<DeviceEvent::Reply>(*harness.answer(a, parked));
    ASSERT_TRUE(change.result.has_value());
    std::size_t change_at = 0;
    std::size_t retry_at = 0;
    for (std::size_t i = 0; i < harness.events().size(); ++i) {
        const auto* device = std::get_if<SessionEvent::Device>(&harness.events()[i].value);
        if (const auto* r =
                device ? std::get_if<DeviceEvent::Reply>(&device->event.value) : nullptr) {
            // Finds the place of each of the two replies by its id and leaves the other value as
            // it was. The change has to come first, so that a caller who sees the Retry done knows
            // the outcome of what was parked.
            change_at = r->request == parked ? i : change_at;
            retry_at = r->request == retry ? i : retry_at;
        }
    }
    EXPECT_LT(change_at, retry_at);
}

TEST_F(SessionCommands, TheSignalGeneratorIsGatedAndArmedBeforeEveryAction) {
    using A = capability::SignalGeneratorAction;
    SessionConfig config;
    // Without a guard in the settings the session would reject each of these commands; the Case
    // table of the next test shows that.
    config.siggen_arm_guard = testing::default_siggen_arm_guard;
    harness.start(config);
    auto unit = ready_unit();
    plug_quiet(unit);
    auto seen = requests_seen(unit);
    // Gives the unit a generator state to return, which the two actions that read it back depend
    // on.
    unit->with([](UnitState& s) { s.siggen_state.assign(20, 0); });
    const auto query = ask({Command::SignalGenerator{{A::Query{}}}});
    ASSERT_NE(output_of(query), nullptr);
    EXPECT_TRUE(
        std::get<CommandOutput::SignalGenerator>(output_of(query)->value).state.has_value());
    // 176 arms the generator and 179 reads its state. The arming comes first in each of the lists
    // below, so it is not remembered from one action to the next.
    EXPECT_EQ(requests_since(unit, seen), (Bytes{176, 179}));
    seen = requests_seen(unit);
    const auto stop = ask({Command::SignalGenerator{{A::Stop{}}}});
    ASSERT_NE(output_of(stop), nullptr);
    EXPECT_FALSE(
        std::get<CommandOutput::SignalGenerator>(output_of(stop)->value).state.has_value());
    // Stop reads nothing back, which is why its output has no state, whereas Configure below ends
    // with 179 and has one.
    EXPECT_EQ(requests_since(unit, seen), (Bytes{176, 177}));
    seen = requests_seen(unit);
    capability::SignalGeneratorParameters parameters{
        1000, capability::siggen_full_scale, 1, 1, 0, 1, 0};
    const auto configured = ask({Command::SignalGenerator{{A::Configure{parameters}}}});
    ASSERT_NE(output_of(configured), nullptr);
    EXPECT_TRUE(
        std::get<CommandOutput::SignalGenerator>(output_of(configured)->value).state.has_value());
    EXPECT_EQ(requests_since(unit, seen), (Bytes{176, 178, 179}));
    // Arming fails: the action is not sent.
    unit->script(176, Fault::Stall);
    seen = requests_seen(unit);
    // Arming and acting are separate requests, so a refused 176 has to end the command. Only that
    // code reaches the unit, and the error goes to the caller.
    ASSERT_TRUE(failure_of(ask({Command::SignalGenerator{{A::Stop{}}}})).has_value());
    EXPECT_EQ(requests_since(unit, seen), Bytes{176});
}

// The session arms with the guard of its settings; the unit takes only its firmware's own.
TEST(SessionSignalGenerator, TheArmGuardComesFromTheSessionSettings) {
    using A = capability::SignalGeneratorAction;
    constexpr std::uint32_t unit_guard = 0x0BADF00D;
    struct Case {
        const char* name;
        std::optional<std::uint32_t> session_guard;
        std::optional<RejectReason> rejected;
        Bytes requests;  // what reached the unit for one query
        bool answered;
    };
    // Three outcomes to tell apart: no guard is rejected before anything is sent, the right guard
    // gets through to the query, and a wrong one is sent, refused by the unit and answered with an
    // error instead of a rejection.
    const Case cases[] = {
        {"no guard", std::nullopt, RejectReason::Unsupported, {}, false},
        {"the unit's guard", unit_guard, std::nullopt, {176, 179}, true},
        {"another guard", unit_guard ^ 0x100U, std::nullopt, {176}, false},
    };
    for (const Case& c : cases) {
        Harness harness;
        SessionConfig config;
        config.siggen_arm_guard = c.session_guard;
        harness.start(config);
        const SerialNumber a = serial_of(serial_a);
        auto unit = ready_unit();
        unit->with([&](UnitState& s) {
            // Set before the unit is plugged, so the session cannot meet it with another guard.
            // The guards differ in one bit in the last case, so a close value is not enough.
            s.siggen_arm_guard = unit_guard;
            s.siggen_state.assign(20, 0);
        });
        harness.host->plug(unit);
        // The same steps as plug_quiet(), written out because each case needs its own session
        // settings and so its own harness.
        ASSERT_TRUE(harness.wait_for([&] {
            return harness.count<DeviceEvent::Loaded>(a) == 1 &&
                   harness.count<DeviceEvent::ProfileRead>(a) == 4;
        })) << c.name;
        const auto off = harness.send(a, {Command::SetPolling{false}});
        ASSERT_TRUE(harness.wait_for([&] { return harness.answered(a, off); }));
        std::this_thread::sleep_for(150ms);  // a poll already under way ends
        const auto seen = unit->with([](UnitState& s) { return s.requests().size(); });
        const auto id = harness.send(a, {Command::SignalGenerator{{A::Query{}}}});
        ASSERT_TRUE(harness.wait_for([&] { return harness.answered(a, id); })) << c.name;
        // The lambda limits the lock to the copy, so the mutex is free again before the unit is
        // questioned below.
        const auto answer = [&] {
            std::scoped_lock lock(harness.mutex());
            return *harness.answer(a, id);
        }();
        EXPECT_EQ(rejection_of(answer), c.rejected) << c.name;
        EXPECT_EQ(output_of(answer) != nullptr, c.answered) << c.name;
        const auto all = unit->with([](UnitState& s) { return s.requests(); });
        EXPECT_EQ(Bytes(all.begin() + static_cast<std::ptrdiff_t>(seen), all.end()), c.requests)
            << c.name;
    }
}

TEST_F(SessionCommands, AnOldUnitRejectsTheSignalGeneratorAndTheGatedCalibrationOperations) {
    using Op = capability::CalibrationOperation;
    harness.start();
    testing::UnitConfig config;
    config.release = 0x0140;  // 1.4: no signal generator, calibration mode or legacy block
    auto unit = std::make_shared<testing::SimulatedUnit>(config);
    unit->with([](UnitState& s) {
        s.settings_reply_len = 7;
        // The 68-byte calibration data decides which word command fits: here the plain Word is
        // taken and IndexedWord is rejected. The next test has 100 bytes and finds the opposite.
        s.calibration_data.assign(68, 0);
    });
    harness.host->plug(unit);
    ASSERT_TRUE(harness.wait_for([&] { return harness.count<DeviceEvent::Loaded>(a) == 1; }));
    std::this_thread::sleep_for(50ms);
    const auto seen = requests_seen(unit);
    // Each of these is turned down from what the session knows about the unit, its firmware and
    // its calibration format, before any transfer.
    const Command rejected[] = {
        {Command::SignalGenerator{{capability::SignalGeneratorAction::Query{}}}},
        {Command::CalibrationMode{{capability::CalibrationModeAction::Query{}}}},
        {Command::Calibration{{Op::IndexedWord{1, 0.5F}}}},  // a 68-byte format
        {Command::Calibration{{Op::LegacyBlock{}}}},
    };
    for (const auto& command : rejected) {
        EXPECT_EQ(rejection_of(ask(command)), std::optional(RejectReason::Unsupported));
    }
    EXPECT_TRUE(requests_since(unit, seen).empty()) << "a gated command sends nothing";
    // The word of the 68-byte format is taken, then the data read back.
    const auto word = ask({Command::Calibration{{Op::Word{0.5F}}}});
    ASSERT_NE(output_of(word), nullptr);
    // Counted from the mark taken before the rejected commands, which is still right because they
    // sent nothing: 7 writes the word and 19 reads the calibration data back.
    EXPECT_EQ(requests_since(unit, seen), (Bytes{7, 19}));
}

TEST_F(SessionCommands, CalibrationModeNeedsTheStateTheLoadReadAndTheFormatPicksTheWord) {
    using Op = capability::CalibrationOperation;
    using M = capability::CalibrationModeAction;
    LogCapture logs;
    harness.start();
    // The load's calibration-mode state read goes unanswered.
    auto unit = ready_unit();
    unit->with([](UnitState& s) { s.calibration_data.assign(100, 0); });
    // This one unanswered read decides the gate. The load goes on without the state, so the mode
    // counts as absent on a unit whose firmware would have it.
    unit->script(195, Fault::Stall);
    plug_quiet(unit);
    const auto unanswered =
        logs.find("Device did not answer UsbCalModeGetState; treating calibration mode as absent");
    ASSERT_EQ(unanswered.size(), 1U);
    // Only a debug line, since a missing calibration mode is a normal finding and not a fault of
    // the unit.
    EXPECT_EQ(unanswered[0].level, log::Level::Debug);
    EXPECT_EQ(field(unanswered[0], "error"), "device stalled the request");
    auto seen = requests_seen(unit);
    EXPECT_EQ(rejection_of(ask({Command::CalibrationMode{{M::Query{}}}})),
              std::optional(RejectReason::Unsupported));
    // The rejection of Word has another cause than the one above it: with 100 bytes of data the
    // indexed form is the one that fits, and it goes out as request 30 just below.
    EXPECT_EQ(rejection_of(ask({Command::Calibration{{Op::Word{0.5F}}}})),
              std::optional(RejectReason::Unsupported));
    EXPECT_TRUE(requests_since(unit, seen).empty());
    ASSERT_NE(output_of(ask({Command::Calibration{{Op::IndexedWord{2, 0.5F}}}})), nullptr);
    EXPECT_EQ(requests_since(unit, seen), (Bytes{30, 19}));

    // A reload that gets the state answered opens the gate; every action enters the mode first.
    ASSERT_NE(output_of(ask({Command::Reload{}})), nullptr);
    // Four reads from the first load and four from the reload. Waiting for all eight keeps the
    // background reads out of the request lists that follow.
    ASSERT_TRUE(harness.wait_for([&] { return harness.count<DeviceEvent::ProfileRead>(a) >= 8; }));
    seen = requests_seen(unit);
    ASSERT_NE(output_of(ask({Command::CalibrationMode{{M::Query{}}}})), nullptr);
    // 192 enters the mode and 195 reads its state. Leave and Configure put their own request, 193
    // or 194, between the two, so each action ends by reporting the state it produced.
    EXPECT_EQ(requests_since(unit, seen), (Bytes{192, 195}));
    seen = requests_seen(unit);
    ASSERT_NE(output_of(ask({Command::CalibrationMode{{M::Leave{}}}})), nullptr);
    EXPECT_EQ(requests_since(unit, seen), (Bytes{192, 193, 195}));
    seen = requests_seen(unit);
    ASSERT_NE(output_of(ask({Command::CalibrationMode{{M::Configure{{1, 2, 3, 4, 5, 6}}}}})),
              nullptr);
    EXPECT_EQ(requests_since(unit, seen), (Bytes{192, 194, 195}));
}

// Poll health. Polls run every 100 ms of real time, so these take a few seconds each. The task
// logs a change before it posts the health that shows it, so the tests wait for the posted health
// itself. Posts are throttled to one a second of real time: how many fit depends on how long the
// polls took on this machine, so the bounds come from the time the test measured.
class PollHealthTest : public SessionCommands {
  protected:
    using Clock = std::chrono::steady_clock;

    // Copies the posted health values in the order they were posted, which lets the tests search
    // for one state followed by another. Outside a wait, callers hold the harness mutex while
    // using it.
    std::vector<PollHealth> health() {
        std::vector<PollHealth> out;
        for (const auto& e : harness.device_events<DeviceEvent::PollHealth>(a)) {
            out.push_back(e.health);
        }
        return out;
    }

    // Whole seconds since `from`: at most this many throttled posts fit after a first one.
    static std::size_t seconds_since(Clock::time_point from) {
        // The cast drops the fraction, so 2.9 s counts as 2. Posts at least a second apart cannot
        // outnumber this by more than the first one.
        return static_cast<std::size_t>(
            std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - from).count());
    }
};

TEST_F(PollHealthTest, AUnitSilentFor2sIsWarnedAboutOnceAndItsRecoveryLogged) {
    LogCapture logs;
    harness.start();
    auto unit = ready_unit();
    harness.host->plug(unit);
    ASSERT_TRUE(wait_loaded());
    std::size_t health_before = 0;
    {
        std::scoped_lock lock(harness.mutex());
        // Posts made before the script are skipped later on, so the good polls of the start are
        // not taken for the recovery.
        health_before = health().size();
    }
    const auto scripted = Clock::now();
    // At one poll per 100 ms this is about 3.2 s of silence, enough to pass the 2 s limit with
    // some posts after it, and then the unit answers again by itself.
    for (int n = 0; n < 32; ++n) {
        unit->script(21, Fault::TimeOut);
    }
    // A post that says "not answering", then one that says answering again.
    const auto recovered = [&] {
        // Searches in two stages. A good post counts only after one that says "not answering";
        // otherwise the healthy posts from before the silence took hold would end the wait too
        // early.
        const auto all = health();
        std::size_t i = health_before;
        while (i < all.size() && !all[i].not_answering) {
            ++i;
        }
        for (; i < all.size(); ++i) {
            if (!all[i].not_answering && all[i].consecutive_failures == 0) {
                return true;
            }
        }
        return false;
    };
    ASSERT_TRUE(harness.wait_for(recovered, 30s));
    // Measured when the recovery has been seen, so it covers the whole silence and the bound on
    // posts further down is on the generous side.
    const std::size_t elapsed = seconds_since(scripted);
    const std::string warning =
        "Device has not answered a poll for 2s; the USB link may be unstable or the device may "
        "have disconnected";
    ASSERT_EQ(logs.find(warning).size(), 1U);
    EXPECT_EQ(logs.find("Device is answering polls again").size(), 1U);
    const auto warned = logs.find(warning)[0];
    EXPECT_EQ(field(warned, "error"), "transfer timed out");
    // Two seconds hold about 20 polls at full speed. The limit of 10 leaves room for a slow
    // machine and still shows that polling went on during the silence.
    EXPECT_GE(std::stoi(field(warned, "consecutive_failures")), 10);
    EXPECT_EQ(field(warned, "serial"), "0123-4567-89AB-CDEF");
    EXPECT_EQ(warned.level, log::Level::Warn);
    EXPECT_EQ(warned.target, "dsp_device::session::device_task");

    std::scoped_lock lock(harness.mutex());
    const auto all = health();
    std::vector<PollHealth> failing;
    std::size_t warned_posts = 0;
    for (std::size_t i = health_before; i < all.size(); ++i) {
        // Sorts the posts of the silence into those before the warning and those with it, as
        // different limits apply to each.
        if (all[i].consecutive_failures > 0 && !all[i].not_answering) {
            failing.push_back(all[i]);
        }
        warned_posts += all[i].not_answering ? 1U : 0U;
    }
    // The first failure, then one a second later; the next is due at 2 s, where the warning is.
    ASSERT_EQ(failing.size(), 2U);
    EXPECT_EQ(failing.front().consecutive_failures, 1U);
    EXPECT_GE(warned_posts, 1U);
    // The warning comes 2 s after the first failure at the earliest (whose poll may have begun
    // just before the script), then one post a second.
    ASSERT_GE(elapsed, 2U);
    // With a silence of 3.3 s, elapsed is 3 and the posts fall at about 2 s and 3 s, which makes
    // 2.
    EXPECT_LE(warned_posts, elapsed) << "after the warning, failures post at most once a second";
}

TEST_F(PollHealthTest, UndecodableRepliesAreCountedWarnedOnceAndTheirRecoveryLogged) {
    LogCapture logs;
    harness.start();
    auto unit = ready_unit();
    harness.host->plug(unit);
    ASSERT_TRUE(wait_loaded());
    const auto scripted = Clock::now();
    // Nineteen bytes are one short of the twenty that the decoder needs, so the reply arrives and
    // cannot be read. That is a different state from no answer at all.
    for (int n = 0; n < 15; ++n) {
        unit->script(21, Bytes(19, 0));
    }
    // The first good poll after the 15 posts the whole count (every undecodable post carries the
    // successful polls of before the run).
    const auto recovered = [&] {
        const auto all = health();
        const auto first = std::ranges::find_if(
            all, [](const PollHealth& h) { return h.unreadable_responses > 0; });
        // A count of 15 alone could come from the last undecodable reply's own post. A higher
        // number of successful polls than in the first such post shows that a good one has
        // followed.
        return first != all.end() && std::any_of(first, all.end(), [&](const PollHealth& h) {
                   return h.unreadable_responses == 15 &&
                          h.successful_polls > first->successful_polls;
               });
    };
    ASSERT_TRUE(harness.wait_for(recovered, 30s));
    const std::size_t elapsed = seconds_since(scripted);
    EXPECT_EQ(logs.find("Device poll responses can be decoded again").size(), 1U);
    const auto warned = logs.find(
        "Device poll response could not be decoded; the device may be running firmware newer "
        "than this app");
    ASSERT_EQ(warned.size(), 1U);
    // The warning is written at the first bad reply and not repeated, so it carries 1 although 15
    // follow one another.
    EXPECT_EQ(field(warned[0], "unreadable_responses"), "1");
    EXPECT_EQ(field(warned[0], "error"),
              "could not decode device response: DspPollData expects at least 20 bytes of data "
              "to parse, found 19");
    std::scoped_lock lock(harness.mutex());
    const auto all = health();
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.back().unreadable_responses, 15U);
    // The first undecodable reply is posted, then at most one a second, then the recovery.
    std::size_t posted_undecodable = 0;
    std::uint64_t last_count = 0;
    for (const auto& h : all) {
        // Counts the posts that raised the number of unreadable replies. Posts of good polls
        // repeat the old number and are passed over. The post after the run counts when replies
        // went unposted before it, as it is the first to show the full 15.
        if (h.unreadable_responses != last_count) {
            ++posted_undecodable;
            last_count = h.unreadable_responses;
        }
    }
    EXPECT_GE(posted_undecodable, 2U);
    // Over a run of about 1.5 s the posts might show 1, then 11, then 15 at the recovery: three,
    // which is within 2 + 1. The fixed 2 stands for the first reply and the recovery, which the
    // spacing does not hold back.
    EXPECT_LE(posted_undecodable, 2U + elapsed) << "at most one post a second";
}

TEST_F(PollHealthTest, TwentyBadFramesWarnOnceAndAgainOnlyWhenTheStatusChanges) {
    LogCapture logs;
    harness.start();
    auto unit = ready_unit();
    harness.host->plug(unit);
    ASSERT_TRUE(wait_loaded());
    auto good = unit->with([](UnitState& s) { return s.telemetry; });
    auto unswapped = good;  // the vendor id in wire order instead of swapped
    // Bytes 18 and 19 are what the frame check reads first. Swapping them gives a frame of full
    // length with the wrong mark, and the expected status below is built from the same two bytes.
    std::swap(unswapped[18], unswapped[19]);
    // Of the 60 bytes the first 20 belong to the poll data's fixed part, which leaves 40 for the
    // frame. This is the "got: 40" in the second warning.
    Bytes short_frame(good.begin(), good.begin() + 60);
    // Five frames more than the threshold of 20, to show that frames 21 to 25 with an unchanged
    // status add no line. The short frames continue the same run as numbers 26 to 28.
    for (int n = 0; n < 25; ++n) {
        unit->script(21, unswapped);
    }
    for (int n = 0; n < 3; ++n) {
        unit->script(21, short_frame);
    }
    // A post with the warning standing, then a good frame's post that clears it.
    const auto recovered = [&] {
        // The good frames from before the script also have no warning and a count of zero, so the
        // search for the recovery begins at the first post that has the warning set.
        const auto all = health();
        const auto warned =
            std::ranges::find_if(all, [](const PollHealth& h) { return h.bad_frame_warned; });
        return warned != all.end() && std::any_of(warned, all.end(), [](const PollHealth& h) {
                   return !h.bad_frame_warned && h.consecutive_bad_frames == 0;
               });
    };
    ASSERT_TRUE(harness.wait_for(recovered, 30s));
    EXPECT_EQ(logs.find("Device poll recovered a valid ADSP telemetry frame").size(), 1U);
    std::vector<log::Event> warnings;
    for (const auto& event : logs.events()) {
        // Matched by its beginning, because the number of polls in the middle of the message
        // differs between the two warnings.
        if (event.message.starts_with("Device poll has returned an invalid ADSP telemetry frame")) {
            warnings.push_back(event);
        }
    }
    ASSERT_EQ(warnings.size(), 2U);
    EXPECT_EQ(warnings[0].message,
              "Device poll has returned an invalid ADSP telemetry frame for 20 consecutive polls, "
              "so this is not the SHARC still booting");
    EXPECT_EQ(field(warnings[0], "adsp_status"),
              fmt::format("MagicMismatch([{}, {}])", unswapped[18], unswapped[19]));
    EXPECT_EQ(field(warnings[0], "consecutive_bad_frames"), "20");
    // The status changed to Short: warned again at once.
    EXPECT_EQ(warnings[1].message,
              "Device poll has returned an invalid ADSP telemetry frame for 26 consecutive polls, "
              "so this is not the SHARC still booting");
    // The new status needs no twenty frames of its own: it is logged at the first short frame,
    // number 26 of the run, and the two short frames after it stay quiet.
    EXPECT_EQ(field(warnings[1], "adsp_status"), "Short { expected: 73, got: 40 }");
    std::scoped_lock lock(harness.mutex());
    const auto all = health();
    // The last health posted shows the warning cleared and the count back at zero, so the next run
    // of bad frames starts from the beginning.
    EXPECT_FALSE(all.back().bad_frame_warned);
    EXPECT_EQ(all.back().consecutive_bad_frames, 0U);
}

}  // namespace
}  // namespace dsp_device::session::test
