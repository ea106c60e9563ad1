/*
 * Runs firmware upgrades and recovery-image rebases against a simulated unit and checks both what
 * the caller gets back and what went over USB. A test opens a unit whose flag word or release
 * selects the upgrade path, scripts faults or status replies into its state, runs the operation
 * through with_phases, then reads the recorded requests, payloads and bulk data. Replies scripted
 * for request 34 must be queued after the open, because opening a unit can read the status itself.
 * Time limits run on a compressed clock, so tests that wait for them count polls instead of
 * measuring time. The remaining tests cover padding, phase publishing, image checks and the choice
 * of a carried image without a unit.
 */
#include <algorithm>
#include <chrono>

#include <asio/experimental/awaitable_operators.hpp>
#include <asio/this_coro.hpp>
#include <gtest/gtest.h>

#include <dsp_device/capability/firmware/bundle.hpp>
#include <dsp_device/capability/firmware/rebase.hpp>
#include <dsp_device/capability/firmware/upgrade.hpp>
#include <dsp_device/capability/firmware/v2.hpp>

#include "support.hpp"

namespace dsp_device::capability::firmware {
namespace {

using namespace asio::experimental::awaitable_operators;
using test::open_sim;
using test::run;
using testing::BulkFault;
using testing::Fault;
using testing::status_bytes;
using testing::UnitConfig;
using testing::UnitState;

using Bytes = std::vector<std::uint8_t>;

// The three flags are single bits of the summary flag word and are combined with |. Together they
// choose the path: status alone gives the legacy upgrade with polling, status and combined give
// request 36, and a rebase needs the rebase bit.
constexpr std::uint32_t flag_status = 1;
constexpr std::uint32_t flag_combined = 2;
constexpr std::uint32_t flag_rebase = 4;

// Bytes wrap modulo 256: seed 1 gives 1, 14, 27 and so on. Two seeds below 256 differ at every
// index, so the controller and DSP images cannot be mistaken for each other when the received data
// is compared. The sequence repeats every 256 bytes.
Bytes pattern(std::size_t n, std::uint8_t seed) {
    Bytes bytes(n);
    for (std::size_t i = 0; i < n; ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 13 + seed);
    }
    return bytes;
}

// Reads a little-endian word: bytes 00 14 00 00 give 0x1400, which is 5120. The caller must make
// sure that at + 4 bytes exist. Each byte is widened before its shift, so a high top byte does not
// land in the sign bit of an int.
std::uint32_t u32_at(const Bytes& b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
           (static_cast<std::uint32_t>(b[at + 2]) << 16) |
           (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

template <class T>
struct Observed {
    // What the operation returned, an expected value whose error the tests inspect.
    T result;
    std::vector<FirmwarePhase> phases;  // every phase the receiver saw, in order
    // The value left in the channel once the operation is over. It is empty if no phase was ever
    // published, which is how tests prove that a path reports none.
    PhaseSlot last;
};

// Runs the operation with a phase channel whose receiver records what it sees.
template <class Op>
auto with_phases(Op op) {
    using Result = typename decltype(op(std::declval<const PhaseSender&>()))::value_type;
    // The operation is passed as a parameter and not captured. A coroutine lambda's captures live
    // in the lambda object, which is a temporary here, whereas parameters are kept in the
    // coroutine frame for as long as it runs.
    return run([](Op operation) -> asio::awaitable<Observed<Result>> {
        auto [tx, rx] = phase_channel(co_await asio::this_coro::executor);
        // Takes the sender by value, so it goes away together with the driver. That is what ends
        // the collecting loop; a sender kept in the outer coroutine would leave the receiver
        // waiting for a change that never comes. The frame also keeps the operation and its
        // captured images alive while it is awaited.
        auto driver = [](Op o, PhaseSender sender) -> asio::awaitable<Result> {
            co_return co_await o(sender);
        };
        auto collect = [](PhaseReceiver& receiver) -> asio::awaitable<std::vector<FirmwarePhase>> {
            std::vector<FirmwarePhase> seen;
            // The channel holds just the latest phase, so phases published between two wake-ups
            // are skipped. Tests may therefore look for particular phases in the list but should
            // not count them.
            while (co_await receiver.changed()) {
                if (auto phase = receiver.borrow()) {
                    seen.push_back(*phase);
                }
            }
            co_return seen;
        };
        // Both sides must run at once: the operation publishes while the collector wakes on each
        // change it can catch. The && finishes when both have finished, so the list is complete
        // before the last slot is read.
        auto [result, seen] = co_await (driver(std::move(operation), std::move(tx)) && collect(rx));
        co_return Observed<Result>{std::move(result), std::move(seen), rx.borrow()};
    }(std::move(op)));
}

// The unit is captured by reference, which is enough because run has finished the operation before
// this returns. The images are moved into the closure and stay there for the whole transfer.
auto upgrade_with(const ConnectedUnit& unit, FirmwareImages images) {
    return with_phases([&unit, images = std::move(images)](const PhaseSender& phases) {
        return upgrade_firmware(unit, phases, images);
    });
}

// The flags are set in the callback given to open_sim, not afterwards, so that the open already
// finds a unit that supports the combined path.
test::OpenedSim combined_unit() {
    return open_sim({}, [](UnitState& s) { s.summary_flag_word = flag_status | flag_combined; });
}

// 5000 bytes need two 4096-byte sectors (8192) or ten 512-byte packets (5120). An exact multiple
// comes back unchanged, without a whole extra block, and empty input stays empty.
TEST(PadToMultiple, PadsWithZerosOnlyWhenNeeded) {
    EXPECT_EQ(pad_to_multiple(pattern(5000, 1), 4096).size(), 8192u);
    EXPECT_EQ(pad_to_multiple(pattern(5000, 1), 512).size(), 5120u);
    EXPECT_EQ(pad_to_multiple(pattern(4096, 1), 4096), pattern(4096, 1));
    EXPECT_TRUE(pad_to_multiple(Bytes{}, 512).empty());
    const auto padded = pad_to_multiple(Bytes{1, 2, 3}, 8);
    EXPECT_EQ(padded, (Bytes{1, 2, 3, 0, 0, 0, 0, 0}));
}

TEST(PublishPhase, WakesOnlyOnChange) {
    run([]() -> asio::awaitable<void> {
        auto [tx, rx] = phase_channel(co_await asio::this_coro::executor);
        // The result of publish_phase tells whether the slot changed. Repeating Streaming with the
        // same half and counts returns false, while moving sent from 0 to 5 returns true, so
        // equality covers the payload and not just the kind of phase.
        EXPECT_TRUE(publish_phase(tx, {FirmwarePhase::Streaming{ImageHalf::Xu316, 0, 10}}));
        EXPECT_FALSE(publish_phase(tx, {FirmwarePhase::Streaming{ImageHalf::Xu316, 0, 10}}));
        EXPECT_TRUE(publish_phase(tx, {FirmwarePhase::Streaming{ImageHalf::Xu316, 5, 10}}));
        EXPECT_TRUE(publish_phase(tx, {FirmwarePhase::Committed{}}));
        EXPECT_FALSE(publish_phase(tx, {FirmwarePhase::Committed{}}));
        // Three changes were published before this first wait, yet one wake-up covers them all and
        // borrow gives the newest.
        EXPECT_TRUE(co_await rx.changed());
        EXPECT_EQ(debug_text(*rx.borrow()), "Committed");
    }());
    EXPECT_EQ(debug_text({FirmwarePhase::Streaming{ImageHalf::Adsp, 1, 2}}),
              "Streaming { half: Adsp, sent: 1, total: 2 }");
}

TEST(CombinedUpgrade, RunsToCommittedAndFinishes) {
    auto opened = combined_unit();
    const auto xu = pattern(5000, 1);
    // 70000 is not a multiple of 512, so this image shows that the DSP half is announced and sent
    // at its true length, while the 5000-byte controller image is padded to 5120.
    const auto adsp = pattern(70000, 2);
    auto observed = upgrade_with(opened.unit, {xu, adsp});
    ASSERT_TRUE(observed.result) << to_string(observed.result.error());
    EXPECT_EQ(*observed.result, UpgradeOutcome::RestartsItself);

    // Payload of request 36: the padded controller length in bytes 0 to 3 and the DSP length in
    // bytes 4 to 7.
    const auto announce = opened.sim->with([](UnitState& s) { return s.last_payload[36]; });
    ASSERT_EQ(announce.size(), 8u);
    EXPECT_EQ(u32_at(announce, 0), 5120u);
    EXPECT_EQ(u32_at(announce, 4), 70000u);
    const auto machine = opened.sim->with([](UnitState& s) { return s.upgrade; });
    EXPECT_TRUE(machine.finished);
    ASSERT_EQ(machine.received_data.size(), 2u);
    // The unit asks for the DSP half first, although the announcement and FirmwareImages name the
    // controller first. The order of streaming follows the unit's status replies.
    EXPECT_EQ(machine.received_data[0], adsp);
    EXPECT_EQ(machine.received_data[1], pad_to_multiple(xu, 512));
    // Chunks of 32768 bytes: 70000 = 2 whole chunks and a rest.
    EXPECT_EQ(opened.sim->with([](UnitState& s) {
        // Transfers are at most 512 bytes. The DSP image takes 64 for each of its two 32768-byte
        // chunks and 9 for the remaining 4464 bytes, 137 in all; the padded controller image takes
        // exactly 10.
        return std::count_if(s.bulk.begin(), s.bulk.end(),
                             [](auto& b) { return b.endpoint == 0x02; });
    }),
              137 + 10);

    // Committed has to be the final phase: the finishing request 26 that follows it publishes
    // nothing further.
    EXPECT_EQ(observed.last, PhaseSlot{FirmwarePhase{FirmwarePhase::Committed{}}});
    ASSERT_FALSE(observed.phases.empty());
    EXPECT_EQ(observed.phases.front(), FirmwarePhase{FirmwarePhase::Announced{}});
    const auto streamed_adsp =
        std::find(observed.phases.begin(), observed.phases.end(),
                  FirmwarePhase{FirmwarePhase::Streaming{ImageHalf::Adsp, 70000, 70000}});
    // The progress reaches sent equal to total, so a progress display can arrive at 100 % for this
    // half.
    EXPECT_NE(streamed_adsp, observed.phases.end());
    const auto requests = opened.requests_since_open();
    // The announcement comes before any status poll, and request 26, which finishes the upgrade,
    // comes after all of them.
    EXPECT_EQ(requests.front(), 36);
    EXPECT_EQ(requests.back(), 26);
}

TEST(CombinedUpgrade, WithoutADspImageTheUnitAsksOnlyForTheController) {
    auto opened = combined_unit();
    auto observed = upgrade_with(opened.unit, {pattern(1000, 1), std::nullopt});
    ASSERT_TRUE(observed.result);
    const auto announce = opened.sim->with([](UnitState& s) { return s.last_payload[36]; });
    // A DSP length of zero tells the unit that no such half will follow.
    EXPECT_EQ(u32_at(announce, 4), 0u);

    // A request for the DSP half then has no image.
    auto asked = combined_unit();
    asked.sim->with([](UnitState& s) {
        s.upgrade.refuse_announcements = false;
        // State 2 is ReadyForData, here for attempt 1 and half 1, the Adsp half. The host has
        // nothing to send for it and ends with a decode error instead of streaming the controller
        // image in its place.
        s.scripted[34].push_back(status_bytes(2, 0, 1, 1));
    });
    auto refused = upgrade_with(asked.unit, {pattern(1000, 1), std::nullopt});
    ASSERT_FALSE(refused.result);
    EXPECT_EQ(to_string(refused.result.error()),
              "could not decode device response: the device asked for the Adsp half, which this "
              "transfer has no image for");
}

// The device's reason code arrives twice, in the returned error and in the last phase, so a caller
// watching just the phases learns of the failure too. The finishing request must not follow, which
// the machine's finished flag confirms.
TEST(CombinedUpgrade, FailedStatusPublishesFailedAndEnds) {
    auto opened = combined_unit();
    opened.sim->with([](UnitState& s) {
        s.upgrade.fail_in_state = 4;
        s.upgrade.fail_reason = 5;
    });
    auto observed = upgrade_with(opened.unit, {pattern(1000, 1), pattern(600, 2)});
    ASSERT_FALSE(observed.result);
    EXPECT_EQ(observed.result.error(), DeviceError{DeviceError::UpgradeFailed{5}});
    EXPECT_EQ(observed.last, PhaseSlot{FirmwarePhase{FirmwarePhase::Failed{5}}});
    EXPECT_FALSE(opened.sim->with([](UnitState& s) { return s.upgrade.finished; }));
}

// A refused announcement carries no reason, so the host reads the status once more to find one. If
// a pending recovery image is the cause, the caller gets UpgradeFailed{11} with its own advice; if
// that read fails as well, the result falls back to UpgradeRefused and the failed read is only
// logged.
TEST(CombinedUpgrade, RefusalIsExplainedByTheStatus) {
    test::LogCapture logs;
    auto pending = combined_unit();
    pending.sim->with([](UnitState& s) {
        s.upgrade.refuse_announcements = true;
        // An idle unit, state 0, that gives reason 11 and has its pending marker set.
        s.scripted[34].push_back(status_bytes(0, 11, 0, 0, 1, true));
    });
    auto observed = upgrade_with(pending.unit, {pattern(1000, 1), std::nullopt});
    ASSERT_FALSE(observed.result);
    EXPECT_EQ(observed.result.error(), DeviceError{DeviceError::UpgradeFailed{11}});
    EXPECT_TRUE(to_string(observed.result.error())
                    .ends_with("retry the recovery image update from Quorvane"));
    const auto error =
        logs.find("the device refused the upgrade: a recovery image update is pending");
    ASSERT_EQ(error.size(), 1u);
    EXPECT_EQ(error[0].level, log::Level::Error);
    EXPECT_FALSE(observed.last);  // nothing was announced

    auto other = combined_unit();
    other.sim->with([](UnitState& s) {
        s.upgrade.refuse_announcements = true;
        // The time-out hits the explaining read, not the announcement, so it must not replace the
        // refusal as the reported error.
        s.scripted[34].push_back(Fault::TimeOut);
    });
    auto refused = upgrade_with(other.unit, {pattern(1000, 1), std::nullopt});
    ASSERT_FALSE(refused.result);
    EXPECT_EQ(refused.result.error(), DeviceError{DeviceError::UpgradeRefused{}});
    EXPECT_EQ(logs.find("could not read why the device refused the upgrade").size(), 1u);
}

// The limit applies to failures in a row: three are logged as warnings and the upgrade goes on,
// the fourth ends it. The fourth poll's own transport error is returned, here a stall, and not a
// general time-out.
TEST(CombinedUpgrade, ToleratesThreeFailedPollsInARowButNotFour) {
    auto three = combined_unit();
    three.sim->with([](UnitState& s) {
        for (int i = 0; i < 3; ++i) {
            s.scripted[34].push_back(Fault::TimeOut);
        }
    });
    test::LogCapture logs;
    EXPECT_TRUE(upgrade_with(three.unit, {pattern(1000, 1), std::nullopt}).result);
    const auto warnings = logs.find("firmware upgrade status poll failed; polling again");
    ASSERT_EQ(warnings.size(), 3u);
    // The third warning carries a count of 3, so the counter had already reached its limit when
    // the next poll succeeded.
    EXPECT_EQ(test::field(warnings[2], "consecutive_errors"), "3");

    auto four = combined_unit();
    four.sim->with([](UnitState& s) {
        for (int i = 0; i < 4; ++i) {
            s.scripted[34].push_back(Fault::Stall);
        }
    });
    auto failed = upgrade_with(four.unit, {pattern(1000, 1), std::nullopt});
    ASSERT_FALSE(failed.result);
    EXPECT_TRUE(failed.result.error().is_stall());
}

// The attempt number separates this upgrade from the leftovers of an earlier one. Without that
// check, a stale Failed would end an upgrade that is going well.
TEST(CombinedUpgrade, StatusesOfAnotherAttemptAreIgnored) {
    auto opened = combined_unit();
    // The first status fixes the attempt (1); a Failed of attempt 9 neither fails nor moves.
    opened.sim->with([](UnitState& s) {
        s.scripted[34].push_back(status_bytes(1, 0, 1));
        s.scripted[34].push_back(status_bytes(6, 3, 9));
    });
    test::LogCapture logs;
    auto observed = upgrade_with(opened.unit, {pattern(1000, 1), std::nullopt});
    ASSERT_TRUE(observed.result) << to_string(observed.result.error());
    const auto changes = logs.find("firmware upgrade status changed");
    // Proves that the foreign status was really read and logged. Otherwise the success above could
    // just mean that the scripted reply was never used.
    EXPECT_TRUE(std::any_of(changes.begin(), changes.end(), [](const log::Event& e) {
        return test::field(e, "state") == "Failed" && test::field(e, "attempt") == "9";
    }));
}

// State 3 repeats without progress, so only the time limit can end the wait.
TEST(CombinedUpgrade, AUnitStuckReceivingTimesOut) {
    auto opened = combined_unit();
    opened.sim->with([](UnitState& s) {
        s.upgrade.stick_in_state = 3;
        s.bulk_fault.reset();
    });
    auto observed = upgrade_with(opened.unit, {pattern(1000, 1), std::nullopt});
    ASSERT_FALSE(observed.result);
    EXPECT_EQ(observed.result.error(), DeviceError{DeviceError::UpgradeTimedOut{}});
    // 30 s of 100 ms polls.
    const auto polls = opened.sim->with([](UnitState& s) {
        const auto r = s.requests();
        return std::count(r.begin(), r.end(), 34);
    });
    // 30 s divided by 100 ms gives 300 polls. The upper bound leaves room for the few polls of the
    // earlier states and still catches a limit that restarts on each unchanged status.
    EXPECT_GE(polls, 300);
    EXPECT_LT(polls, 320);
}

TEST(CombinedUpgrade, CommittedBeforeEveryHalfIsAnError) {
    auto opened = combined_unit();
    // State 5 is Committed. It arrives as the very first status, before any data was streamed, so
    // accepting it would report success for images the unit never received.
    opened.sim->with([](UnitState& s) { s.scripted[34].push_back(status_bytes(5, 0, 1)); });
    auto observed = upgrade_with(opened.unit, {pattern(1000, 1), std::nullopt});
    ASSERT_FALSE(observed.result);
    EXPECT_EQ(to_string(observed.result.error()),
              "could not decode device response: the device reported the upgrade committed "
              "before receiving every half it was announced with");
}

// This path announces with request 6 and sends both images in one stream, the padded controller
// first and the DSP directly behind it. That is the opposite order to the combined path, where the
// halves are separate transfers.
TEST(LegacyUpgradeWithStatus, RunsToCommitted) {
    auto opened = open_sim({}, [](UnitState& s) { s.summary_flag_word = flag_status; });
    const auto xu = pattern(5000, 1);
    const auto adsp = pattern(3000, 2);
    auto observed = upgrade_with(opened.unit, {xu, adsp});
    ASSERT_TRUE(observed.result) << to_string(observed.result.error());
    EXPECT_EQ(*observed.result, UpgradeOutcome::RestartsItself);
    const auto announce = opened.sim->with([](UnitState& s) { return s.last_payload[6]; });
    EXPECT_EQ(u32_at(announce, 0), 5120u);
    EXPECT_EQ(u32_at(announce, 4), 3000u);
    EXPECT_TRUE(opened.sim->with([](UnitState& s) { return s.upgrade.finished; }));
    EXPECT_FALSE(observed.last);  // no phases on the legacy paths
    auto received = pad_to_multiple(xu, 512);
    received.insert(received.end(), adsp.begin(), adsp.end());
    EXPECT_EQ(opened.sim->with([](UnitState& s) { return s.upgrade.received_data[0]; }), received);

    auto single = open_sim({}, [](UnitState& s) { s.summary_flag_word = flag_status; });
    ASSERT_TRUE(upgrade_with(single.unit, {pattern(5000, 1), std::nullopt}).result);
    // Searches from the back because status polls and request 26 come after the announcement. A
    // single image uses request 5, which carries no lengths payload here; its setup value is 2 for
    // 5000 bytes, as many as the 4096-byte sectors they occupy.
    const auto request5 = single.sim->with([](UnitState& s) {
        return std::find_if(s.controls.rbegin(), s.controls.rend(),
                            [](auto& c) { return c.setup.request == 5; })
            ->setup;
    });
    EXPECT_EQ(request5.value, 2);
}

// The three endings a polled legacy upgrade can have besides success: a reason code from the unit,
// a refused announcement with no pending recovery image to blame, and a state that never moves on.
TEST(LegacyUpgradeWithStatus, FailureRefusalAndTimeOut) {
    auto failing = open_sim({}, [](UnitState& s) {
        s.summary_flag_word = flag_status;
        s.upgrade.fail_in_state = 4;
        s.upgrade.fail_reason = 4;
    });
    auto failed = upgrade_with(failing.unit, {pattern(5000, 1), std::nullopt});
    ASSERT_FALSE(failed.result);
    EXPECT_EQ(failed.result.error(), DeviceError{DeviceError::UpgradeFailed{4}});
    EXPECT_FALSE(failing.sim->with([](UnitState& s) { return s.upgrade.finished; }));

    auto refusing = open_sim({}, [](UnitState& s) {
        s.summary_flag_word = flag_status;
        s.upgrade.refuse_announcements = true;
    });
    auto refused = upgrade_with(refusing.unit, {pattern(5000, 1), std::nullopt});
    ASSERT_FALSE(refused.result);
    EXPECT_EQ(refused.result.error(), DeviceError{DeviceError::UpgradeRefused{}});

    auto stuck = open_sim({}, [](UnitState& s) {
        s.summary_flag_word = flag_status;
        s.upgrade.stick_in_state = 1;
    });
    auto timed_out = upgrade_with(stuck.unit, {pattern(5000, 1), std::nullopt});
    ASSERT_FALSE(timed_out.result);
    EXPECT_EQ(timed_out.result.error(), DeviceError{DeviceError::UpgradeTimedOut{}});
}

TEST(LegacyUpgradeWithStatus, StatusesOfAnotherAttemptDoNotEndAWait) {
    auto opened = open_sim({}, [](UnitState& s) { s.summary_flag_word = flag_status; });
    // After the open, which reads the status once itself.
    opened.sim->with([](UnitState& s) {
        // Attempt 1 is fixed by the first reply. The next two belong to attempt 7: a Failed that
        // must not end the upgrade and a ReadyForData that must not count as progress.
        s.scripted[34].push_back(status_bytes(1, 0, 1));
        s.scripted[34].push_back(status_bytes(6, 3, 7));
        s.scripted[34].push_back(status_bytes(2, 0, 7));
    });
    test::LogCapture logs;
    auto observed = upgrade_with(opened.unit, {pattern(5000, 1), std::nullopt});
    ASSERT_TRUE(observed.result) << to_string(observed.result.error());
    const auto changes = logs.find("firmware upgrade status changed");
    // Stops the test before the list is indexed, should fewer changes have been logged.
    ASSERT_GE(changes.size(), 3u);
    EXPECT_EQ(changes[0].target, "dsp_device::capability::firmware");
    // Entry 1 is the foreign Failed: a status is logged when it changes, whether or not it belongs
    // to this attempt.
    EXPECT_EQ(test::field(changes[1], "state"), "Failed");
    EXPECT_EQ(test::field(changes[1], "attempt"), "7");
}

TEST(LegacyUpgradeWithoutStatus, SingleImage) {
    // 1.1: no finishing request, the user power-cycles the unit.
    auto old = open_sim(UnitConfig{.release = 0x0110});
    auto observed = upgrade_with(old.unit, {pattern(5000, 1), std::nullopt});
    ASSERT_TRUE(observed.result);
    EXPECT_EQ(*observed.result, UpgradeOutcome::NeedsPowerCycle);
    // Bytes{5} is a list with the single element 5, not five zero bytes. The exact match also
    // shows that request 34 is not sent to a unit that lacks the status flag.
    EXPECT_EQ(old.requests_since_open(), Bytes{5});
    EXPECT_EQ(old.sim->with([](UnitState& s) { return s.controls.back().setup.value; }), 2);

    // 1.6 restarts itself after request 26.
    auto newer = open_sim(UnitConfig{.release = 0x0160});
    auto restarted = upgrade_with(newer.unit, {pattern(5000, 1), std::nullopt});
    ASSERT_TRUE(restarted.result);
    EXPECT_EQ(*restarted.result, UpgradeOutcome::RestartsItself);
    EXPECT_EQ(newer.requests_since_open(), (Bytes{5, 26}));

    // A unit that goes away while receiving.
    auto lost = open_sim(UnitConfig{.release = 0x0160});
    lost.sim->with([](UnitState& s) { s.bulk_fault = BulkFault{false, 1000, Fault::Disconnect}; });
    // With no status to consult, the transport error is returned as it is and not turned into
    // UpgradeFailed.
    auto failed = upgrade_with(lost.unit, {pattern(5000, 1), std::nullopt});
    ASSERT_FALSE(failed.result);
    EXPECT_EQ(failed.result.error(),
              DeviceError::transport(transport::TransportError::disconnected()));
}

TEST(Upgrade, AnnouncementTimeOutsFollowThePath) {
    // Time-outs as the host library gets them, on the 1000-fold compressed clock.
    using std::chrono::milliseconds;
    auto timeouts = [](const test::OpenedSim& opened) {
        return opened.sim->with([&opened](UnitState& s) {
            std::vector<std::pair<int, milliseconds>> seen;
            // Starts behind the requests made by the open and leaves out the status polls, whose
            // number depends on timing. What remains is the same in every run and can be compared
            // exactly.
            for (std::size_t i = opened.open_requests; i < s.controls.size(); ++i) {
                if (s.controls[i].setup.request != 34) {
                    seen.emplace_back(s.controls[i].setup.request, s.controls[i].timeout);
                }
            }
            return seen;
        });
    };
    using Seen = std::vector<std::pair<int, milliseconds>>;
    auto with_status = open_sim({}, [](UnitState& s) { s.summary_flag_word = flag_status; });
    ASSERT_TRUE(upgrade_with(with_status.unit, {pattern(5000, 1), std::nullopt}).result);
    EXPECT_EQ(timeouts(with_status), (Seen{{5, milliseconds(5)}, {26, milliseconds(5)}}));

    auto without_status = open_sim(UnitConfig{.release = 0x0160});
    ASSERT_TRUE(upgrade_with(without_status.unit, {pattern(5000, 1), pattern(100, 2)}).result);
    // Compressed, 60 ms stands for 60 s and 5 ms for 5 s. The two-image announcement without
    // status gets the long limit; the announcements on the paths with status, and request 26 on
    // all three, get the short one.
    EXPECT_EQ(timeouts(without_status), (Seen{{6, milliseconds(60)}, {26, milliseconds(5)}}));

    auto combined = combined_unit();
    ASSERT_TRUE(upgrade_with(combined.unit, {pattern(5000, 1), std::nullopt}).result);
    EXPECT_EQ(timeouts(combined), (Seen{{36, milliseconds(5)}, {26, milliseconds(5)}}));
}

TEST(LegacyUpgradeWithoutStatus, TwoPartAndUnsupportedDspImages) {
    auto two_part = open_sim(UnitConfig{.release = 0x0160});
    auto observed = upgrade_with(two_part.unit, {pattern(5000, 1), pattern(100, 2)});
    ASSERT_TRUE(observed.result);
    EXPECT_EQ(two_part.requests_since_open(), (Bytes{6, 26}));

    // 1.0 cannot take a DSP image, while 1.6 above can. The refusal comes from the host before
    // anything is sent, so the unit stays as it was.
    auto oldest = open_sim(UnitConfig{.release = 0x0100});
    auto refused = upgrade_with(oldest.unit, {pattern(5000, 1), pattern(100, 2)});
    ASSERT_FALSE(refused.result);
    EXPECT_EQ(refused.result.error(), DeviceError{DeviceError::NoCombinedUpgradePath{}});
    EXPECT_TRUE(oldest.requests_since_open().empty());
}

TEST(Upgrade, ReducedSpeedSendsNothing) {
    UnitConfig full;
    full.link_speed = transport::LinkSpeed::Full;
    // 3 sets the status and combined bits, so the unit would otherwise qualify for the combined
    // path and the link speed is the sole reason for refusing.
    auto opened = open_sim(full, [](UnitState& s) { s.summary_flag_word = 3; });
    auto observed = upgrade_with(opened.unit, {pattern(10, 1), std::nullopt});
    ASSERT_FALSE(observed.result);
    EXPECT_TRUE(std::holds_alternative<DeviceError::ReducedSpeed>(observed.result.error().value));
    EXPECT_TRUE(opened.requests_since_open().empty());
}

// A synthetic recovery image in its stored form (nibbles exchanged).
Bytes stored_rebase_image(std::uint32_t loader_words, std::uint32_t tag = rebase_image_tag,
                          std::size_t size = 204800) {
    Bytes plain(size, 0x5A);
    // Writes v at the given offset, lowest byte first. It does no bounds check; the callers below
    // do.
    auto put = [&plain](std::size_t at, std::uint32_t v) {
        for (std::size_t i = 0; i < 4; ++i) {
            plain[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
        }
    };
    put(0, loader_words);
    // The CRC follows the length word and the loader. With 16 loader words it sits at 4 + 64 = 68
    // and the tag at 72.
    const std::size_t crc_at = 4 + 4 * std::size_t{loader_words};
    // Words that would fall beyond the end are left out, so a deliberately oversized loader still
    // gives an image of the requested size for the checker to reject.
    if (crc_at + 4 <= size) {
        put(crc_at, 0xC0FFEE42);
    }
    if (crc_at + 8 <= size) {
        put(crc_at + 4, tag);
    }
    for (auto& b : plain) {
        // Exchanging the nibbles twice restores the byte, 0x5A to 0xA5 and back, so the same step
        // both stores and recovers an image. It runs last because the fields above are written in
        // plain form.
        b = static_cast<std::uint8_t>((b << 4) | (b >> 4));
    }
    return plain;
}

TEST(RebaseImageCheck, LoaderAndHeader) {
    EXPECT_EQ(check_rebase_image(stored_rebase_image(16)), 0xC0FFEE42u);
    // 51199 words are 204796 bytes of loader, which puts the CRC at 204800, exactly the end of the
    // image.
    EXPECT_EQ(check_rebase_image(stored_rebase_image(51199)).error(),
              (RebaseImageError{RebaseImageError::LoaderCrcOutOfRange{51199, 204796, 204800}}));
    // With 51135 words the CRC still fits at 204544. The header would start at 204548, and the 252
    // bytes left there are too few for it.
    const auto no_room = check_rebase_image(stored_rebase_image(51135));
    EXPECT_EQ(no_room.error(), (RebaseImageError{RebaseImageError::NoRoomForHeader{204548}}));
    EXPECT_EQ(debug_text(no_room.error()), "NoRoomForHeader { base: 204548 }");
    EXPECT_EQ(check_rebase_image(stored_rebase_image(16, 0x12345678)).error(),
              (RebaseImageError{RebaseImageError::NoImageTag{72, 0x12345678}}));
}

TEST(BundledRebaseImage, PicksTheOstrelLoaderAtItsSector) {
    const std::vector<CarriedRebaseImage> carried{
        {dsp_protocol::DeviceModel::Ostrel, 0x33000,
         std::make_shared<const Bytes>(stored_rebase_image(16))}};
    // Model and first user sector must both match; the two refusals below change one of them at a
    // time.
    auto image = bundled_rebase_image_from(carried, dsp_protocol::DeviceModel::Ostrel, 0x33000);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->len, 204800u);
    EXPECT_EQ(image->first_user_sector, 0x33000u);
    EXPECT_EQ(image->loader_crc, 0xC0FFEE42u);
    // Compares shared pointers, not contents: the result refers to the carried buffer itself,
    // still with its nibbles exchanged.
    EXPECT_EQ(image->data, carried[0].stored);  // sent as stored
    EXPECT_FALSE(bundled_rebase_image_from(carried, dsp_protocol::DeviceModel::Pellow, 0x33000));
    EXPECT_FALSE(bundled_rebase_image_from(carried, dsp_protocol::DeviceModel::Ostrel, 0x3B000));
    // This build carries none unless its recovery-image folder is set.
    for (const auto& c : carried_rebase_images()) {
        EXPECT_TRUE(check_rebase_image(*c.stored)) << "carried rebase image fails its check";
    }
}

// An offer must be newer than the running version, yet it is not simply the newest. A unit below
// 1.1 is offered 1.1 even though 1.10 is carried, and moves on from there with a second upgrade.
TEST(OfferedUpgradeImage, ByModelAndVersion) {
    auto images = std::make_shared<const FirmwareImages>(FirmwareImages{Bytes{1}, std::nullopt});
    const std::vector<CarriedFirmware> carried{
        {dsp_protocol::DeviceModel::Ostrel, {1, 1}, images},
        {dsp_protocol::DeviceModel::Ostrel, {1, 10}, images}};
    const auto offered =
        offered_upgrade_image_from(carried, dsp_protocol::DeviceModel::Ostrel, {1, 0});
    ASSERT_TRUE(offered);
    EXPECT_EQ(offered->version, (dsp_protocol::FwVersion{1, 1}));
    EXPECT_FALSE(offered_upgrade_image_from(carried, dsp_protocol::DeviceModel::Pellow, {1, 0}));
    // Every row from 1.1 on takes two images: those units are offered the combined image.
    const struct {
        dsp_protocol::FwVersion current;
        std::optional<dsp_protocol::FwVersion> offer;
    } cases[] = {
        {{0, 9}, dsp_protocol::FwVersion{1, 1}},
        {{1, 1}, dsp_protocol::FwVersion{1, 10}},
        {{1, 4}, dsp_protocol::FwVersion{1, 10}},
        {{1, 9}, dsp_protocol::FwVersion{1, 10}},
        {{1, 10}, std::nullopt},
        {{1, 11}, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto got =
            offered_upgrade_image_from(carried, dsp_protocol::DeviceModel::Ostrel, c.current);
        EXPECT_EQ(got ? std::optional(got->version) : std::nullopt, c.offer)
            << "current " << dsp_protocol::to_string(c.current);
    }
}

// By default the unit supports rebasing and has the sector that synthetic_rebase is made for.
// Tests change one argument to make the two disagree.
test::OpenedSim rebase_unit(std::uint32_t flags = flag_status | flag_rebase,
                            std::uint32_t sector = 0x33000) {
    return open_sim({}, [flags, sector](UnitState& s) {
        s.summary_flag_word = flags;
        s.first_user_sector = sector;
        s.factory_size = 202108;
    });
}

RebaseImage synthetic_rebase() {
    auto stored = std::make_shared<const Bytes>(stored_rebase_image(16));
    // The sector and CRC repeat what the image is built with. They have to stay in step with
    // stored_rebase_image, because they are announced from here and not read from the bytes.
    return RebaseImage{stored, stored->size(), 0x33000, 0xC0FFEE42};
}

auto rebase_with(const ConnectedUnit& unit, RebaseImage image) {
    return with_phases([&unit, image = std::move(image)](const PhaseSender& phases) {
        return rebase_factory_image(unit, phases, image);
    });
}

TEST(Rebase, RunsToCommitted) {
    auto opened = rebase_unit();
    const auto image = synthetic_rebase();
    auto observed = rebase_with(opened.unit, image);
    ASSERT_TRUE(observed.result) << to_string(observed.result.error());
    // Payload of request 35: length, first user sector and loader CRC, four bytes each.
    const auto announce = opened.sim->with([](UnitState& s) { return s.last_payload[35]; });
    ASSERT_EQ(announce.size(), 12u);
    EXPECT_EQ(u32_at(announce, 0), 204800u);
    EXPECT_EQ(u32_at(announce, 4), 0x33000u);
    EXPECT_EQ(u32_at(announce, 8), 0xC0FFEE42u);
    // The unit receives the stored form unchanged; the host does not restore the nibbles before
    // sending.
    EXPECT_EQ(opened.sim->with([](UnitState& s) { return s.upgrade.received_data.at(0); }),
              *image.data);
    EXPECT_EQ(observed.last, PhaseSlot{FirmwarePhase{FirmwarePhase::Committed{}}});
    EXPECT_NE(
        std::find(observed.phases.begin(), observed.phases.end(),
                  FirmwarePhase{FirmwarePhase::Streaming{ImageHalf::Factory, 204800, 204800}}),
        observed.phases.end());
    // No finishing request after a rebase.
    const auto requests = opened.requests_since_open();
    EXPECT_EQ(std::count(requests.begin(), requests.end(), 26), 0);
}

TEST(Rebase, FailureAndRefusals) {
    auto failing = rebase_unit();
    failing.sim->with([](UnitState& s) {
        s.upgrade.fail_in_state = 4;
        s.upgrade.fail_reason = 8;
    });
    auto failed = rebase_with(failing.unit, synthetic_rebase());
    ASSERT_FALSE(failed.result);
    EXPECT_EQ(failed.result.error(), DeviceError{DeviceError::RebaseFailed{8}});
    EXPECT_EQ(failed.last, PhaseSlot{FirmwarePhase{FirmwarePhase::Failed{8}}});

    // A missing rebase flag and a stalled announcement give the same error, since in both cases
    // nothing on the unit was changed.
    auto no_flag = rebase_unit(flag_status);
    EXPECT_EQ(rebase_with(no_flag.unit, synthetic_rebase()).result.error(),
              DeviceError{DeviceError::RebaseRefused{}});

    auto stalling = rebase_unit();
    stalling.sim->with([](UnitState& s) { s.upgrade.refuse_announcements = true; });
    EXPECT_EQ(rebase_with(stalling.unit, synthetic_rebase()).result.error(),
              DeviceError{DeviceError::RebaseRefused{}});

    auto opened = rebase_unit();
    // 204801 is one byte more than 50 sectors. Zero is a multiple of 4096 and needs its own
    // refusal. The check goes by len, as the data behind it still has 204800 bytes.
    for (std::size_t length : {std::size_t{204801}, std::size_t{0}}) {
        auto odd = synthetic_rebase();
        odd.len = length;
        EXPECT_EQ(rebase_with(opened.unit, odd).result.error(),
                  DeviceError{DeviceError::RebaseNotWholeSectors{length}});
    }
    // The unit judges the announced sector itself.
    auto moved = rebase_unit();
    // Changed after the open, so the host still holds 0x33000 and its own comparison passes. The
    // announcement reaches the unit, which answers with reason 8.
    moved.sim->with([](UnitState& s) { s.first_user_sector = 0x3B000; });
    auto wrong_loader = rebase_with(moved.unit, synthetic_rebase());
    ASSERT_FALSE(wrong_loader.result);
    EXPECT_EQ(wrong_loader.result.error(), DeviceError{DeviceError::RebaseFailed{8}});

    // Here the sector already differs at the open, so the host refuses by itself and can name both
    // sectors.
    auto other_sector = rebase_unit(flag_status | flag_rebase, 0x3B000);
    EXPECT_EQ(rebase_with(other_sector.unit, synthetic_rebase()).result.error(),
              (DeviceError{DeviceError::RebaseWrongSector{0x33000, 0x3B000}}));
    // Wrong lengths and a known sector mismatch are found before the first request, so neither
    // unit saw any traffic.
    EXPECT_TRUE(opened.requests_since_open().empty());
    EXPECT_TRUE(other_sector.requests_since_open().empty());
}

TEST(Rebase, AskingForAnotherHalfIsAnError) {
    auto opened = rebase_unit();
    // Half 1 is the Adsp half, but a rebase has an image for the Factory half alone. It ends in
    // the same decode error as an upgrade without a DSP image.
    opened.sim->with([](UnitState& s) { s.scripted[34].push_back(status_bytes(2, 0, 1, 1, 1)); });
    auto observed = rebase_with(opened.unit, synthetic_rebase());
    ASSERT_FALSE(observed.result);
    EXPECT_EQ(to_string(observed.result.error()),
              "could not decode device response: the device asked for the Adsp half, which this "
              "transfer has no image for");
}

TEST(Rebase, ARepeatedReadyForDataDoesNotRestartTheStream) {
    auto opened = rebase_unit();
    // After the image went out the unit keeps saying ReadyForData: the second round waits until
    // its limit instead of streaming again.
    opened.sim->with([](UnitState& s) { s.upgrade.stick_in_state = 2; });
    // This lambda is a coroutine with a capture of its own. That works because with_phases keeps
    // the lambda in the driver's frame until the awaited rebase is done.
    auto observed = with_phases(
        [&opened](const PhaseSender& phases) -> asio::awaitable<tl::expected<void, DeviceError>> {
            const auto image = synthetic_rebase();
            co_return co_await rebase_factory_image(opened.unit, phases, image);
        });
    ASSERT_FALSE(observed.result);
    EXPECT_EQ(observed.result.error(), DeviceError{DeviceError::RebaseTimedOut{}});
    const auto bulk_out = opened.sim->with([](UnitState& s) {
        return std::count_if(s.bulk.begin(), s.bulk.end(),
                             [](auto& b) { return b.endpoint == 0x02; });
    });
    // A second stream would double this to 800.
    EXPECT_EQ(bulk_out, 400);  // 204800 bytes once, in 512-byte transfers
    const auto polls = opened.sim->with([](UnitState& s) {
        const auto r = s.requests();
        return std::count(r.begin(), r.end(), 34);
    });
    // 120 s of 100 ms polls make 1200, four times the wait an upgrade allows in the receiving
    // state.
    EXPECT_GE(polls, 1200);  // the second round ran to its 120 s limit
}

// The three steps share one unit on purpose: the first upgrade is refused with reason 11, the
// rebase clears the pending marker by committing, and the same upgrade then goes through without
// reopening the unit.
TEST(Rebase, APendingRebaseBlocksUpgradesUntilItCommits) {
    auto opened = open_sim({}, [](UnitState& s) {
        s.summary_flag_word = flag_status | flag_combined | flag_rebase;
        s.first_user_sector = 0x33000;
        s.upgrade.rebase_pending = true;
    });
    auto refused = upgrade_with(opened.unit, {pattern(1000, 1), std::nullopt});
    ASSERT_FALSE(refused.result);
    EXPECT_EQ(refused.result.error(), DeviceError{DeviceError::UpgradeFailed{11}});

    auto rebased = rebase_with(opened.unit, synthetic_rebase());
    ASSERT_TRUE(rebased.result) << to_string(rebased.result.error());
    auto upgraded = upgrade_with(opened.unit, {pattern(1000, 1), std::nullopt});
    ASSERT_TRUE(upgraded.result) << to_string(upgraded.result.error());
}

}  // namespace
}  // namespace dsp_device::capability::firmware
