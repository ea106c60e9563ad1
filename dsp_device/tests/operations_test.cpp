/*
 * Runs the device operations against a simulated unit that is already open: profile slots, the
 * flash dump, settings, reset, the connect summary and the stale bulk IN drain. A test opens with
 * open_sim, then scripts a reply or sets a fault, runs the operation to its end with run, and
 * checks the result, the requests sent and the state left in the unit. The unit's record also
 * holds the requests of the open, so tests count from open_requests, look at the last entry or use
 * requests_since_open. A bulk fault strikes once and is then cleared, while a scripted reply takes
 * the place of the unit's own answer to that request number.
 */
#include <algorithm>
#include <chrono>
#include <numeric>

#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <gtest/gtest.h>

#include <dsp_device/capability/connect_summary.hpp>
#include <dsp_device/capability/full_dump.hpp>
#include <dsp_device/capability/profiles.hpp>
#include <dsp_device/capability/reset.hpp>
#include <dsp_device/capability/settings.hpp>
#include <dsp_protocol/profile/parse.hpp>

#include "support.hpp"

namespace dsp_device::capability {
namespace {

using namespace asio::experimental::awaitable_operators;
using namespace std::chrono_literals;
using dsp_protocol::ProfileId;
using test::open_sim;
using test::run;
using testing::BulkFault;
using testing::Fault;
using testing::UnitConfig;
using testing::UnitState;
using transport::TransportError;

// The bytes step by 7 and wrap at 256: seed 3 gives 3, 10, 17. Two different seeds differ at every
// index, so a test can tell from a single byte which of two images it came from.
std::vector<std::uint8_t> pattern(std::size_t n, std::uint8_t seed) {
    std::vector<std::uint8_t> bytes(n);
    for (std::size_t i = 0; i < n; ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 7 + seed);
    }
    return bytes;
}

UnitConfig full_speed() {
    UnitConfig config;
    config.link_speed = transport::LinkSpeed::Full;
    return config;
}

TEST(Profiles, WriteThenReadGoesThroughTheSlot) {
    auto opened = open_sim();
    // These are arbitrary bytes, not an encoded profile: the plain write and read carry them as
    // they are, and the contents are judged in read_and_parse_profile.
    const auto image = pattern(profile_image_bytes, 3);
    ASSERT_TRUE(run(write_profile(opened.unit, ProfileId::Three, image)));
    EXPECT_EQ(opened.sim->slot_image(3), image);
    auto read = run(read_profile(opened.unit, ProfileId::Three));
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, image);

    const auto records = opened.sim->with([](UnitState& s) { return s.controls; });
    // Entries before open_requests belong to the open, so this is the first request of the write
    // and the next one is that of the read. One control request is expected for each.
    const auto& write = records[opened.open_requests];
    EXPECT_EQ(write.setup.request_type, 0x41);
    EXPECT_EQ(write.setup.request, 3);
    EXPECT_EQ(write.setup.value, 3);
    EXPECT_EQ(write.setup.index, 2);
    // The write request has no data stage, since the image travels over the bulk endpoint. The
    // read request asks for a one-byte answer before its bulk data.
    EXPECT_EQ(write.setup.length, 0);
    const auto& read_request = records[opened.open_requests + 1];
    EXPECT_EQ(read_request.setup.request_type, 0xC1);
    EXPECT_EQ(read_request.setup.request, 2);
    EXPECT_EQ(read_request.setup.value, 3);
    EXPECT_EQ(read_request.setup.length, 1);
    // 446 transfers each way.
    const auto bulk = opened.sim->with([](UnitState& s) { return s.bulk; });
    // The top bit of an endpoint address gives the direction, so 0x02 carries the write and 0x82
    // the read.
    EXPECT_EQ(std::count_if(bulk.begin(), bulk.end(), [](auto& b) { return b.endpoint == 0x02; }),
              446);
    EXPECT_EQ(std::count_if(bulk.begin(), bulk.end(), [](auto& b) { return b.endpoint == 0x82; }),
              446);
}

TEST(Profiles, ReducedSpeedAndWrongLengthSendNothing) {
    auto slow = open_sim(full_speed());
    auto read = run(read_profile(slow.unit, ProfileId::One));
    ASSERT_FALSE(read);
    EXPECT_TRUE(std::holds_alternative<DeviceError::ReducedSpeed>(read.error().value));
    const auto image = pattern(profile_image_bytes, 1);
    auto write = run(write_profile(slow.unit, ProfileId::One, image));
    ASSERT_FALSE(write);
    EXPECT_TRUE(std::holds_alternative<DeviceError::ReducedSpeed>(write.error().value));
    // This has to come before the calls below, which do send requests.
    EXPECT_TRUE(slow.requests_since_open().empty());
    // The dump, the settings read and the reload do not need high speed.
    EXPECT_TRUE(run(read_full_dump(slow.unit)));
    EXPECT_TRUE(run(read_settings(slow.unit)));
    EXPECT_TRUE(run(reload_active_profile(slow.unit, ProfileId::Two)));

    // A high-speed unit is needed here, or the speed would be refused before the length was looked
    // at. One byte short and one byte over catch a check that tests one side only. The error holds
    // the expected length first, then the one given.
    auto opened = open_sim();
    for (std::size_t length : {profile_image_bytes - 1, profile_image_bytes + 1}) {
        const auto wrong = pattern(length, 0);
        auto refused = run(write_profile(opened.unit, ProfileId::One, wrong));
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(),
                  (DeviceError{DeviceError::UnexpectedLength{profile_image_bytes, length}}));
    }
    EXPECT_TRUE(opened.requests_since_open().empty());
}

TEST(Profiles, DisconnectInTheMiddleOfAWriteIsTypedAndLeavesATornSlot) {
    auto opened = open_sim();
    const auto before = pattern(profile_image_bytes, 9);
    opened.sim->set_slot_image(2, before);
    opened.sim->with([](UnitState& s) {
        // The false selects the OUT direction, and the fault strikes after 100000 bytes have gone
        // through.
        s.bulk_fault = BulkFault{false, 100000, Fault::Disconnect};
    });
    const auto image = pattern(profile_image_bytes, 4);
    auto write = run(write_profile(opened.unit, ProfileId::Two, image));
    ASSERT_FALSE(write);
    EXPECT_EQ(write.error(), DeviceError::transport(TransportError::disconnected()));
    EXPECT_EQ(to_string(write.error()), "device disconnected");
    // The slot holds the new bytes up to the break and its completion marker says unfinished.
    const auto slot = opened.sim->slot_image(2);
    EXPECT_TRUE(std::equal(image.begin(), image.begin() + 100000, slot.begin()));
    // The first byte past the break still has its old value. At this index seed 9 gives 105 and
    // seed 4 gives 100, so the two images cannot be confused.
    EXPECT_EQ(slot[100000], before[100000]);
    // Slots lie 0x40000 bytes apart in flash, so slot 2 starts at 0x80000 and its marker is at
    // 0xBEF00.
    EXPECT_EQ(opened.sim->with([](UnitState& s) { return s.flash[2 * 0x40000 + 0x3EF00]; }), 0xFF);
    // Later transfers fail the same way, and releasing the unit releases the interface.
    auto again = run(read_settings(opened.unit));
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), DeviceError::transport(TransportError::disconnected()));
    // Dropping the interface is what releases it, and this must work with the device already gone.
    opened.unit.interface.reset();
    EXPECT_EQ(opened.sim->with([](UnitState& s) { return s.releases; }), 1);
}

// Ends once the unit's injected bulk fault has struck.
asio::awaitable<void> until_the_bulk_fault_struck(std::shared_ptr<testing::SimulatedUnit> sim) {
    asio::steady_timer t(co_await asio::this_coro::executor);
    // The unit clears the fault when it strikes, so an empty optional is the signal. Waiting on a
    // timer between looks suspends this coroutine and lets the write beside it make progress.
    while (sim->with([](UnitState& s) { return s.bulk_fault.has_value(); })) {
        t.expires_after(1ms);
        co_await t.async_wait(asio::use_awaitable);
    }
}

TEST(Profiles, ACancelledWriteLeavesTheTransportUsable) {
    // Dropped once the write hangs, on a real-time clock: its own 15 s deadline cannot come first
    // however slow the machine is (a compressed 15 ms one could, under a sanitizer).
    auto opened = open_sim({}, {}, false, 1.0);
    // A hang never completes by itself, so after 4096 bytes the write can end only by its deadline
    // or by being cancelled.
    opened.sim->with([](UnitState& s) { s.bulk_fault = BulkFault{false, 4096, Fault::Hang}; });
    const auto image = pattern(profile_image_bytes, 5);
    run([](const ConnectedUnit& unit, const std::vector<std::uint8_t>& bytes,
           std::shared_ptr<testing::SimulatedUnit> sim) -> asio::awaitable<void> {
        // The operator finishes with whichever side ends first and cancels the other. Index 1
        // means the watcher won, so the write was dropped while hanging; index 0 would mean it had
        // returned a result of its own.
        auto outcome = co_await (write_profile(unit, ProfileId::One, bytes) ||
                                 until_the_bulk_fault_struck(std::move(sim)));
        EXPECT_EQ(outcome.index(), 1u);
    }(opened.unit, image, opened.sim));
    EXPECT_TRUE(run(read_settings(opened.unit)));
    // The slot left torn by the cancelled write can be written again in full, over the same
    // interface and without reopening.
    EXPECT_TRUE(run(write_profile(opened.unit, ProfileId::One, image)));
}

// As a unit does: the slot is copied to the backup slot before it is written, a torn slot whose
// copy is there is reported repairable, and reading it restores the copy.
TEST(Profiles, ATornSlotIsRepairableFromTheCopyTakenBeforeTheWrite) {
    auto opened = open_sim();
    // A real encoded profile is needed this time, because the restored slot is parsed further
    // down; the byte pattern would not do.
    const auto profile = dsp_protocol::profile::blank_profile(dsp_protocol::DeviceModel::Ostrel);
    const auto before = dsp_protocol::profile::write_profile_image(
        profile, dsp_protocol::profile::ProfileVersion::V2);
    opened.sim->set_slot_image(3, before);
    opened.sim->with([](UnitState& s) {
        // The entries are for slots One to Four, where 0 reads as valid and 1 as empty. Slot Three
        // is thus the one with contents to lose; it is index 2 in the summary.
        s.summary_slot_states = {1, 1, 0, 1};
        s.bulk_fault = BulkFault{false, 50000, Fault::Io};
    });
    ASSERT_FALSE(
        run(write_profile(opened.unit, ProfileId::Three, pattern(profile_image_bytes, 1))));
    ASSERT_TRUE(opened.sim->slot_write_unfinished(3));
    auto summary = run(read_connect_summary(opened.unit));
    ASSERT_TRUE(summary);
    EXPECT_TRUE(
        std::holds_alternative<dsp_protocol::SlotStatus::Repairable>(summary->slots[2].value));
    EXPECT_TRUE(std::holds_alternative<dsp_protocol::SlotStatus::Empty>(summary->slots[1].value));

    // The repair happens in the unit while it serves this read, with no separate request from the
    // host. The result must equal the profile from before the failed write, not the pattern that
    // was being written.
    auto repaired = run(read_and_parse_profile(opened.unit, ProfileId::Three));
    ASSERT_TRUE(repaired) << to_string(repaired.error());
    EXPECT_EQ(*repaired, profile);
    EXPECT_FALSE(opened.sim->slot_write_unfinished(3));
    EXPECT_EQ(opened.sim->with([](UnitState& s) { return s.repairs; }), 1);

    // A write that completes reads valid; a torn slot with no copy of its own is not repairable.
    ASSERT_TRUE(run(write_profile(opened.unit, ProfileId::Three, before)));
    // The earlier fault was used up by the first torn write, so a new one is set. Slot Two was
    // empty before this write and is still reported as empty after it.
    opened.sim->with([](UnitState& s) { s.bulk_fault = BulkFault{false, 50000, Fault::Io}; });
    ASSERT_FALSE(run(write_profile(opened.unit, ProfileId::Two, before)));
    summary = run(read_connect_summary(opened.unit));
    ASSERT_TRUE(summary);
    EXPECT_TRUE(std::holds_alternative<dsp_protocol::SlotStatus::Empty>(summary->slots[1].value));
    EXPECT_TRUE(std::holds_alternative<dsp_protocol::SlotStatus::Valid>(summary->slots[2].value));
}

TEST(Profiles, AStalledOrSilentReadIsATransportError) {
    auto opened = open_sim();
    opened.sim->script(2, Fault::Stall);
    auto stalled = run(read_profile(opened.unit, ProfileId::One));
    ASSERT_FALSE(stalled);
    EXPECT_TRUE(stalled.error().is_stall());
    // The unit starts the read but sends only part of the image: a time-out, not a short image.
    opened.sim->script(2, std::vector<std::uint8_t>{0});
    // The scripted answer replaces the unit's own, so the bulk data is put in place by hand. The
    // 228000 bytes are fewer than a whole image, which leaves the read waiting for the rest.
    opened.sim->with([](UnitState& s) { s.bulk_in.assign(228000, 1); });
    auto partial = run(read_profile(opened.unit, ProfileId::One));
    ASSERT_FALSE(partial);
    EXPECT_EQ(partial.error(), DeviceError::transport(TransportError::timed_out()));
}

TEST(Profiles, ReadAndParse) {
    auto opened = open_sim();
    const auto profile = dsp_protocol::profile::blank_profile(dsp_protocol::DeviceModel::Ostrel);
    const auto image = dsp_protocol::profile::write_profile_image(
        profile, dsp_protocol::profile::ProfileVersion::V2);
    opened.sim->set_slot_image(4, image);
    auto parsed = run(read_and_parse_profile(opened.unit, ProfileId::Four));
    ASSERT_TRUE(parsed) << to_string(parsed.error());
    // The expected value comes from parsing the same image directly, so this checks that the trip
    // through the device changes nothing.
    EXPECT_EQ(*parsed, *dsp_protocol::profile::parse_profile_image(
                           image, dsp_protocol::DeviceModel::Ostrel));

    auto broken = image;
    broken[0] = 9;  // no such format version
    opened.sim->set_slot_image(4, broken);
    auto refused = run(read_and_parse_profile(opened.unit, ProfileId::Four));
    ASSERT_FALSE(refused);
    // The parser's own error supplies the expected text. The device error adds its prefix and must
    // pass the cause on in full.
    const auto expected =
        dsp_protocol::profile::parse_profile_image(broken, dsp_protocol::DeviceModel::Ostrel);
    ASSERT_FALSE(expected);
    EXPECT_EQ(to_string(refused.error()), "could not decode device response: " +
                                              dsp_protocol::profile::debug_text(expected.error()));
}

TEST(FullDump, ReadsTheWholeFlashAndChecksItsLength) {
    auto opened = open_sim();
    // The marked byte lies below 0x40000, ahead of slot 2 at 0x80000. Finding it at the same index
    // shows that the dump starts at flash address 0 and is not shifted.
    opened.sim->with([](UnitState& s) { s.flash[0x3FF00] = 0x42; });
    auto dump = run(read_full_dump(opened.unit));
    ASSERT_TRUE(dump);
    EXPECT_EQ(dump->size(), full_dump_bytes);
    EXPECT_EQ((*dump)[0x3FF00], 0x42);
    const auto record = opened.sim->with([&](UnitState& s) { return s.controls.back(); });
    EXPECT_EQ(record.setup.request, 255);
    EXPECT_EQ(record.setup.length, 1);
}

TEST(Settings, SevenByteRepliesAreCompleted) {
    // Release 1.1 has 7-byte settings, which is why the request asks for 7. The reply holds the
    // default values, and the fields it has no bytes for are filled in, so the result equals
    // default_settings().
    auto opened = open_sim(UnitConfig{.release = 0x0110});
    opened.sim->script(17, std::vector<std::uint8_t>{0x3C, 0x01, 0x00, 0x00, 0x0C, 0x03, 0x0A});
    auto readout = run(read_settings(opened.unit));
    ASSERT_TRUE(readout);
    EXPECT_EQ(readout->settings, default_settings());
    EXPECT_FALSE(readout->overview_mode);
    EXPECT_EQ(opened.sim->with([](UnitState& s) { return s.controls.back().setup.length; }), 7);
}

TEST(Settings, DecodeFailures) {
    auto opened = open_sim();
    // In the 11-byte form the same seven values start at index 1, and the last byte is the
    // overview mode. The value 2 there is refused rather than taken as true.
    opened.sim->script(17, std::vector<std::uint8_t>{0, 60, 1, 0, 0, 12, 3, 10, 0, 0, 2});
    auto overview = run(read_settings(opened.unit));
    ASSERT_FALSE(overview);
    EXPECT_EQ(to_string(overview.error()),
              "could not decode device response: overview mode byte 2 is neither 0 nor 1");
    // Only the brightness at index 5 differs from the good reply below: 4 is refused where 12 is
    // accepted.
    opened.sim->script(17, std::vector<std::uint8_t>{0, 60, 1, 0, 0, 4, 3, 10, 0, 0, 0});
    auto brightness = run(read_settings(opened.unit));
    ASSERT_FALSE(brightness);
    EXPECT_EQ(to_string(brightness.error()),
              "could not decode device response: invalid display brightness");
    opened.sim->script(17, std::vector<std::uint8_t>{0, 60, 1, 0, 0, 12, 3, 10, 0, 0, 1});
    auto fine = run(read_settings(opened.unit));
    ASSERT_TRUE(fine);
    EXPECT_EQ(fine->overview_mode, true);
}

TEST(Settings, RestoreWritesTheDefaultsAndVerifiesThem) {
    // The seven values at index 1 to 7 all differ from the defaults, so a restore that missed one
    // would show. The values at index 0, 8 and 9 lie outside the restore and are set to 1 so that
    // a change to them can be seen.
    auto opened = open_sim({}, [](UnitState& s) { s.settings = {1, 20, 3, 1, 1, 3, 0, 2, 1, 1}; });
    auto restored = run(restore_default_settings(opened.unit));
    ASSERT_TRUE(restored) << to_string(restored.error());
    const auto payload = opened.sim->with([](UnitState& s) { return s.last_payload[25]; });
    EXPECT_EQ(payload, (std::vector<std::uint8_t>{0x3C, 0x01, 0x00, 0x00, 0x0C, 0x03, 0x0A}));
    // Mute, restart-required and standby are not part of the restore.
    EXPECT_TRUE(restored->settings.mute);
    EXPECT_TRUE(restored->settings.in_standby);

    opened.sim->with([](UnitState& s) {
        // The unit now accepts the request but keeps its settings, which only the read-back can
        // reveal. The first restore left the defaults in place, so one value is moved from 60 to
        // 61; otherwise the ignored restore would still verify.
        s.ignore_settings_restore = true;
        s.settings[1] = 61;
    });
    auto declined = run(restore_default_settings(opened.unit));
    ASSERT_FALSE(declined);
    EXPECT_EQ(declined.error(), DeviceError{DeviceError::SettingsRestoreDeclined{}});
}

TEST(Reset, RetriesStallsThenGivesUp) {
    auto opened = open_sim();
    // Two stalls and then a success make three restart requests, each with number 29.
    opened.sim->with([](UnitState& s) { s.restart_stalls = 2; });
    ASSERT_TRUE(run(reset_device(opened.unit)));
    EXPECT_EQ(opened.requests_since_open(), (std::vector<std::uint8_t>{29, 29, 29}));

    opened.sim->with([](UnitState& s) { s.restart_stalls = 100; });
    auto refused = run(reset_device(opened.unit));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), DeviceError{DeviceError::RestartRefused{}});
    // One call makes 21 attempts before it gives up, which leaves 79 of the 100 stalls.
    EXPECT_EQ(opened.sim->with([](UnitState& s) { return s.restart_stalls; }), 100 - 21);

    // Those 79 stalls are still pending, so retrying after the disconnect would end in
    // RestartRefused. Getting the disconnect itself shows that only stalls are retried.
    opened.sim->script(29, Fault::Disconnect);
    auto gone = run(reset_device(opened.unit));
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error(), DeviceError::transport(TransportError::disconnected()));
}

TEST(Reset, AFailedUpgradeBlocksTheRestart) {
    // The flag has to be there at the open, since that is when the capability is set; with it, a
    // reset first asks for the upgrade status. State 6 is set afterwards, so the reset must read
    // the status afresh and not rely on the one from connect.
    auto opened = open_sim({}, [](UnitState& s) { s.summary_flag_word = 1; });
    ASSERT_TRUE(opened.unit.capabilities.upgrade_status);
    opened.sim->with([](UnitState& s) { s.upgrade.state = 6; });
    auto refused = run(reset_device(opened.unit));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), DeviceError{DeviceError::UpgradeUnfinished{}});
    // Request 34 alone was sent: the refusal comes before the restart request 29.
    EXPECT_EQ(opened.requests_since_open(), std::vector<std::uint8_t>{34});

    test::LogCapture logs;
    // The unit is still in state 6, yet the reset goes through: a status that cannot be read is
    // logged and does not block. The same holds for the 4-byte reply below, which is too short to
    // decode.
    opened.sim->script(34, Fault::TimeOut);
    ASSERT_TRUE(run(reset_device(opened.unit)));
    const auto warned = logs.find("could not read the firmware upgrade status before a reset");
    ASSERT_EQ(warned.size(), 1u);
    EXPECT_EQ(warned[0].target, "dsp_device::capability::reset");
    opened.sim->script(34, std::vector<std::uint8_t>{1, 2, 3, 4});
    ASSERT_TRUE(run(reset_device(opened.unit)));
    EXPECT_EQ(logs.find("could not decode the firmware upgrade status before a reset").size(), 1u);
}

TEST(ConnectSummary, ReadAsksFor97BytesAndDecodes) {
    auto opened = open_sim();
    auto summary = run(read_connect_summary(opened.unit));
    ASSERT_TRUE(summary);
    EXPECT_FALSE(summary->tail);
    // This call asks for 97 bytes, not the 113 requested at the open, which is why the summary has
    // no tail.
    EXPECT_EQ(opened.sim->with([](UnitState& s) { return s.controls.back().setup.length; }), 97);
    // The length is accepted here, so the decoder gets as far as the version and refuses the 2 it
    // finds there.
    opened.sim->script(28, std::vector<std::uint8_t>(97, 2));
    auto bad = run(read_connect_summary(opened.unit));
    ASSERT_FALSE(bad);
    EXPECT_EQ(to_string(bad.error()),
              "could not decode device response: connect summary version 2, expected 1");
}

TEST(StaleBulkInDrain, LogsWhatItFound) {
    auto opened = open_sim();
    {
        test::LogCapture logs;
        // The drain's outcome is checked through the log, so each block has a capture of its own
        // and sees just its own lines.
        opened.sim->with([](UnitState& s) { s.stale_bulk_in.assign(64, 0xAA); });
        run(drain_stale_bulk_in(opened.unit));
        const auto found = logs.find("Discarded a stale bulk IN packet an earlier host left armed");
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].level, log::Level::Warn);
        EXPECT_EQ(test::field(found[0], "bytes"), "64");
        EXPECT_EQ(test::field(found[0], "serial"), "0123-4567-89AB-CDEF");
    }
    {
        test::LogCapture logs;
        // The first drain took the packet away, so this one has to find nothing. That is the
        // normal case and is logged at Debug, not Warn.
        run(drain_stale_bulk_in(opened.unit));
        const auto none = logs.find("No stale bulk IN packet was waiting");
        ASSERT_EQ(none.size(), 1u);
        EXPECT_EQ(none[0].level, log::Level::Debug);
    }
    {
        // A packet that lands while the timed-out transfer is being cancelled still counts.
        test::LogCapture logs;
        opened.sim->with([](UnitState& s) { s.arrives_on_cancel.assign(20, 0xBB); });
        run(drain_stale_bulk_in(opened.unit));
        const auto found = logs.find("Discarded a stale bulk IN packet an earlier host left armed");
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(test::field(found[0], "bytes"), "20");
        EXPECT_TRUE(logs.find("No stale bulk IN packet was waiting").empty());
    }
    {
        test::LogCapture logs;
        // The true selects the IN direction, and the offset of 0 makes the very first transfer
        // fail. The drain logs the error and returns normally.
        opened.sim->with([](UnitState& s) { s.bulk_fault = BulkFault{true, 0, Fault::Stall}; });
        run(drain_stale_bulk_in(opened.unit));
        const auto failed = logs.find("Could not check for a stale bulk IN packet");
        ASSERT_EQ(failed.size(), 1u);
        EXPECT_EQ(test::field(failed[0], "error"), "device stalled the request");
    }
    // The drain never disturbs the next operation.
    EXPECT_TRUE(run(read_settings(opened.unit)));
}

}  // namespace
}  // namespace dsp_device::capability
