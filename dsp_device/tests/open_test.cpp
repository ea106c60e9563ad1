/*
 * Opens simulated units and checks what open_device makes of them: the typed refusals, the fields
 * of the ConnectedUnit, the requests sent on the way and the lines logged. A test fixes the
 * identity in a UnitConfig and the unit's inner state through SimulatedUnit::with or script, and
 * must do both before the open, because the open reads them. Refusals by identity, firmware or
 * trust come back as OpenError values. Of the readings taken at connect, a bad mode reply fails
 * the open, while a bad summary, upgrade status or self-reset record is logged or passed over.
 */
#include <algorithm>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <dsp_device/device.hpp>
#include <dsp_device/testing/simulated_unit.hpp>
#include <quorvane/build_settings.hpp>

#include "support.hpp"

namespace dsp_device {
namespace {

using dsp_protocol::DeviceModel;
using dsp_protocol::FwVersion;
using test::open_sim;
using test::run;
using testing::Fault;
using testing::SimulatedHost;
using testing::SimulatedUnit;
using testing::UnitConfig;
using testing::UnitState;

constexpr std::uint16_t pellow = quorvane::build_settings::usb_product_id_pellow;

// Serves the tests that need just the result of the open; the simulated unit is local, so a test
// that looks at it afterwards uses open_sim or builds its own. The setup runs before the unit is
// plugged in. The 0.001 given to the host compresses its clock, so that a 15 s deadline passes in
// 15 ms.
tl::expected<ConnectedUnit, OpenError> try_open(UnitConfig config, bool trust = false,
                                                std::function<void(UnitState&)> setup = {}) {
    auto host = SimulatedHost::create(0.001);
    auto sim = std::make_shared<SimulatedUnit>(std::move(config));
    if (setup) {
        sim->with([&](UnitState& s) { setup(s); });
    }
    return run(open_device(host->plug(sim), trust));
}

// With product left at 0 the unit opens as an Ostrel, as the FirmwareTooNew error in TrustPolicy
// shows.
UnitConfig with_release(std::uint16_t release, std::uint16_t product = 0) {
    UnitConfig config;
    config.release = release;
    config.product_id = product;
    return config;
}

TEST(OpenDevice, ReleaseNumberGivesTheFirmwareVersion) {
    // The high byte is the major version and the next nibble the minor one, so 0x0110 is 1.1. The
    // nibble is plain hexadecimal and not a decimal digit: the A in 0x01A3 below gives minor 10.
    auto v1_1 = try_open(with_release(0x0110));
    ASSERT_TRUE(v1_1);
    EXPECT_EQ(v1_1->firmware, (FwVersion{1, 1}));
    EXPECT_EQ(v1_1->capabilities.settings_len, 7);
    EXPECT_TRUE(v1_1->capabilities.two_part_upgrade);

    auto v1_10 = try_open(with_release(0x01A3));  // the low nibble is ignored
    ASSERT_TRUE(v1_10);
    EXPECT_EQ(v1_10->firmware, (FwVersion{1, 10}));

    // Major version 2 is reported as NotRecognised, not as FirmwareTooNew, which is kept for a
    // higher minor version such as 1.11.
    auto v2 = try_open(with_release(0x0200));
    ASSERT_FALSE(v2);
    EXPECT_EQ(v2.error(), OpenError{OpenError::NotRecognised{}});
}

TEST(OpenDevice, DevicesThatAreNotUnitsAreNotRecognised) {
    // Each config spoils one identity field and keeps the defaults elsewhere, so a refusal can be
    // put down to that field. The bad serial has the right sixteen characters but ends in G, which
    // is no hex digit, so a check of the length alone would let it through.
    UnitConfig other_vendor;
    other_vendor.vendor_id = 0x1234;
    UnitConfig other_product;
    other_product.product_id = 0x0001;
    UnitConfig no_serial;
    no_serial.serial.reset();
    UnitConfig bad_serial;
    bad_serial.serial = "0123456789ABCDEG";
    for (const auto& config : {other_vendor, other_product, no_serial, bad_serial}) {
        auto opened = try_open(config);
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.error(), OpenError{OpenError::NotRecognised{}});
    }
}

TEST(OpenDevice, TrustPolicy) {
    // 0x01B0 is 1.11, one minor version above the newest known for this model. The error names the
    // version found first and the newest known second, whereas the TrustNote below holds them the
    // other way round; both are plain version pairs, so a swap would still compile.
    auto too_new = try_open(with_release(0x01B0));
    ASSERT_FALSE(too_new);
    EXPECT_EQ(too_new.error(),
              (OpenError{OpenError::FirmwareTooNew{DeviceModel::Ostrel, {1, 11}, {1, 10}}}));

    auto trusted = try_open(with_release(0x01B0), true);
    ASSERT_TRUE(trusted);
    // Trust gives a unit above the table a full set of capabilities: its settings replies are
    // taken as 11 bytes long, not the 7 of release 1.1.
    EXPECT_EQ(trusted->capabilities.settings_len, 11);
    EXPECT_EQ(trusted->firmware, (FwVersion{1, 11}));
    EXPECT_EQ(trusted->trusted_above_table, (TrustNote{{1, 10}, {1, 11}}));

    // The four-output unit is refused without trust, whatever its firmware.
    for (std::uint16_t release : {std::uint16_t{0x0100}, std::uint16_t{0x0130}}) {
        auto refused = try_open(with_release(release, pellow));
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), (OpenError{OpenError::UnsupportedModel{DeviceModel::Pellow}}));
    }
    // The table for this model ends at 1.0, so a trusted 1.0 needs no note, while 1.3 is recorded
    // as {1, 0} known against {1, 3} found. Trust is needed in both cases, since the model itself
    // is refused without it.
    auto pellow_1_0 = try_open(with_release(0x0100, pellow), true);
    ASSERT_TRUE(pellow_1_0);
    EXPECT_EQ(pellow_1_0->model, DeviceModel::Pellow);
    EXPECT_FALSE(pellow_1_0->trusted_above_table);
    auto pellow_1_3 = try_open(with_release(0x0130, pellow), true);
    ASSERT_TRUE(pellow_1_3);
    EXPECT_EQ(pellow_1_3->trusted_above_table, (TrustNote{{1, 0}, {1, 3}}));
}

TEST(OpenDevice, OldFirmwareSendsOnlyTheSelfResetRequest) {
    // The unit holds mode 2, yet the opened unit must say 0: the default shows that release 1.4
    // was not asked for its mode. Request 240, the self-reset record, is the one request allowed.
    auto opened = open_sim(with_release(0x0140), [](UnitState& s) { s.mode = 2; });
    EXPECT_EQ(opened.unit.mode, 0);
    EXPECT_FALSE(opened.unit.restart_required);
    EXPECT_FALSE(opened.unit.upgrade_status);
    EXPECT_FALSE(opened.unit.factory_fingerprint);
    EXPECT_EQ(opened.sim->with([](UnitState& s) { return s.requests(); }),
              std::vector<std::uint8_t>{240});
}

TEST(OpenDevice, ModeReplies) {
    struct Case {
        std::vector<std::uint8_t> reply;
        std::string error;
    };
    // One reply is too short, one has a mode byte out of range, and one has a restart byte that is
    // neither 0 nor 1. The checks compare the whole text, so a change of wording in the decoder
    // shows up here.
    const Case failing[] = {
        {{1}, "could not decode UsbGetMode response: UsbGetMode expects at least 2 bytes, got 1"},
        {{3, 0}, "could not decode UsbGetMode response: unrecognised operating mode byte 3"},
        {{1, 2}, "could not decode UsbGetMode response: unrecognised requires_restart byte 2"},
    };
    for (const auto& c : failing) {
        // A fresh unit for each case keeps the count of releases at exactly 1. The mode is read
        // after the interface is claimed, so a failed decode has to give the interface back.
        auto host = SimulatedHost::create(0.001);
        auto sim = std::make_shared<SimulatedUnit>();
        sim->script(1, c.reply);
        auto opened = run(open_device(host->plug(sim), false));
        ASSERT_FALSE(opened);
        EXPECT_EQ(to_string(opened.error()), c.error);
        // The claimed interface is released again.
        EXPECT_EQ(sim->with([](UnitState& s) { return s.releases; }), 1);
    }
    // Two bytes are the minimum, not the exact length: the trailing 7 is ignored, and the first
    // two bytes give mode 1 with a restart required.
    auto opened = open_sim({}, [](UnitState& s) {
        s.scripted[1].push_back(std::vector<std::uint8_t>{1, 1, 7});
    });
    EXPECT_EQ(opened.unit.mode, 1);
    EXPECT_TRUE(opened.unit.restart_required);

    auto host = SimulatedHost::create(0.001);
    auto sim = std::make_shared<SimulatedUnit>();
    // A time-out, unlike the undecodable replies above, fails the open with an error that tells
    // the caller to try again.
    sim->script(1, Fault::TimeOut);
    auto failed = run(open_device(host->plug(sim), false));
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().retryable());
}

TEST(OpenDevice, SelfResetRecord) {
    {
        // A stall counts as having no record and leaves no such line in the log. The time-out in
        // the next block does not fail the open either, but is noted at Debug level with its
        // cause.
        test::LogCapture logs;
        auto opened = open_sim({}, [](UnitState& s) { s.scripted[240].push_back(Fault::Stall); });
        EXPECT_FALSE(opened.unit.self_reset.reason);
        EXPECT_TRUE(
            logs.find("UsbGetSelfResetRecord failed at open; reading it as no record").empty());
    }
    {
        test::LogCapture logs;
        auto opened = open_sim({}, [](UnitState& s) { s.scripted[240].push_back(Fault::TimeOut); });
        const auto lines =
            logs.find("UsbGetSelfResetRecord failed at open; reading it as no record");
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].level, log::Level::Debug);
        EXPECT_EQ(lines[0].target, "dsp_device::capability::self_reset");
        EXPECT_EQ(test::field(lines[0], "error"), "transfer timed out");
    }
    auto opened = open_sim({}, [](UnitState& s) {
        // The numbers are little-endian: 0x10, 0x27, 0, 0 is 0x2710, an uptime of 10000 ms, and 5,
        // 0, 0, 0 is 5 abandoned. Reason 9 has no name, so it is kept as Unknown together with its
        // number rather than dropped.
        s.self_reset = {9, 3, 0x4C, 0x56, 0x10, 0x27, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0};
    });
    EXPECT_EQ(opened.unit.self_reset.reason, (SelfResetReason{SelfResetReason::Kind::Unknown, 9}));
    EXPECT_EQ(opened.unit.self_reset.count, 3);
    EXPECT_EQ(opened.unit.self_reset.uptime_ms, 10000u);
    EXPECT_EQ(opened.unit.self_reset.abandoned, 5u);

    test::LogCapture logs;
    // Sixteen bytes is the length of the good record above, so it is the missing tag that makes
    // this one read as no record.
    EXPECT_FALSE(read_self_reset_record(std::vector<std::uint8_t>(16, 0)));
    EXPECT_EQ(logs.find("UsbGetSelfResetRecord answered without the record's length or tag; "
                        "reading it as no record")
                  .size(),
              1u);
}

TEST(OpenDevice, ShortConnectSummaryLeavesTheUpgradeFlagsClear) {
    // The unit has all three flag bits set, but its summary is cut to 97 bytes and does not carry
    // them. The capabilities must then stay clear, and request 34 for the upgrade status must not
    // be sent.
    auto opened = open_sim({}, [](UnitState& s) {
        s.summary_len = 97;
        s.summary_flag_word = 7;
    });
    EXPECT_FALSE(opened.unit.factory_fingerprint);
    EXPECT_FALSE(opened.unit.capabilities.upgrade_status);
    EXPECT_FALSE(opened.unit.capabilities.combined_upgrade);
    EXPECT_FALSE(opened.unit.capabilities.rebase);
    const auto requests = opened.sim->with([](UnitState& s) { return s.requests(); });
    EXPECT_EQ(std::count(requests.begin(), requests.end(), 34), 0);
    const auto summary_setup = opened.sim->with([](UnitState& s) {
        return std::find_if(s.controls.begin(), s.controls.end(),
                            [](const auto& c) { return c.setup.request == 28; })
            ->setup;
    });
    // 0xC1 is a vendor request to an interface with data towards the host, which makes the index
    // of 2 the interface number. The open asks for the full 113 bytes even though this unit
    // returns fewer.
    EXPECT_EQ(summary_setup.request_type, 0xC1);
    EXPECT_EQ(summary_setup.index, 2);
    EXPECT_EQ(summary_setup.length, 113);
}

TEST(OpenDevice, FullSummaryCompletesTheFlagsAndRecognisesTheFactoryImage) {
    test::LogCapture logs;
    auto opened = open_sim({}, [](UnitState& s) {
        // Three set bits turn on the three capabilities checked below. Bit 0 stands for the
        // upgrade status, so the open also sends request 34 and decodes state 5 as Committed.
        s.summary_flag_word = 0b111;
        s.factory_size = 202108;
        s.factory_crc = quorvane::build_settings::factory_image_crc_v1_5;
        s.first_user_sector = 0x33000;
        s.upgrade.state = 5;
        s.upgrade.attempt = 4;
    });
    EXPECT_TRUE(opened.unit.capabilities.upgrade_status);
    EXPECT_TRUE(opened.unit.capabilities.combined_upgrade);
    EXPECT_TRUE(opened.unit.capabilities.rebase);
    // The release is a pointer that is null when the fingerprint matches no known image, so it has
    // to be tested before it is read.
    ASSERT_NE(opened.unit.factory_release, nullptr);
    EXPECT_EQ(opened.unit.factory_release->release, "v1.5");
    EXPECT_EQ(opened.unit.first_user_sector(), 0x33000u);
    ASSERT_TRUE(opened.unit.upgrade_status);
    EXPECT_EQ(opened.unit.upgrade_status->state, capability::firmware::UpgradeState::Committed);
    const auto status = logs.find("firmware upgrade status at connect");
    ASSERT_EQ(status.size(), 1u);
    EXPECT_EQ(test::field(status[0], "state"), "Committed");
    const auto fingerprint = logs.find("factory image fingerprint at connect");
    ASSERT_EQ(fingerprint.size(), 1u);
    EXPECT_EQ(test::field(fingerprint[0], "release"), "v1.5");
    // The fingerprint is logged in decimal, so the sector set as 0x33000 appears as 208896.
    EXPECT_EQ(test::field(fingerprint[0], "fingerprint"),
              fmt::format("FactoryFingerprint {{ size: 202108, crc: {}, first_user_sector: "
                          "208896 }}",
                          quorvane::build_settings::factory_image_crc_v1_5));

    // A different CRC is no known release.
    auto other = open_sim({}, [](UnitState& s) {
        s.factory_size = 202108;
        s.factory_crc = quorvane::build_settings::factory_image_crc_v1_5 + 1;
        s.first_user_sector = 0x33000;
    });
    // Size and first sector still match, so the CRC alone decides. The fingerprint itself is kept
    // even when no release fits it.
    EXPECT_EQ(other.unit.factory_release, nullptr);
    EXPECT_TRUE(other.unit.factory_fingerprint);
}

TEST(OpenDevice, UnreadableConnectTimeReadingsAreBestEffort) {
    // One capture spans the three opens below. That works because each failure has its own
    // message, so a count of 1 still belongs to one open.
    test::LogCapture logs;
    auto opened =
        open_sim({}, [](UnitState& s) { s.summary_override = std::vector<std::uint8_t>(95, 1); });
    const auto decode = logs.find("could not decode the connect summary at open");
    ASSERT_EQ(decode.size(), 1u);
    EXPECT_EQ(decode[0].level, log::Level::Warn);
    EXPECT_EQ(test::field(decode[0], "error"), "connect summary length 95, expected 96 or 113");

    auto failed_status = open_sim({}, [](UnitState& s) {
        // Without bit 0 the open would not ask for the upgrade status, and the scripted reply with
        // state 7 would go unused.
        s.summary_flag_word = 1;
        s.scripted[34].push_back(std::vector<std::uint8_t>{7, 0, 0, 0, 0, 0, 0, 0});
    });
    EXPECT_FALSE(failed_status.unit.upgrade_status);
    const auto status = logs.find("could not decode the firmware upgrade status at open");
    ASSERT_EQ(status.size(), 1u);
    EXPECT_EQ(test::field(status[0], "error"),
              "UsbGetFirmwareUpgradeStatus reported state 7, which this library has no value for");

    auto no_summary = open_sim({}, [](UnitState& s) { s.scripted[28].push_back(Fault::Stall); });
    EXPECT_EQ(logs.find("could not read the connect summary at open").size(), 1u);
}

TEST(OpenDevice, LinkSpeedIsLogged) {
    test::LogCapture logs;
    UnitConfig full;
    // A slow link does not stop the open; it is a warning here, and the profile transfers are what
    // refuse it later.
    full.link_speed = transport::LinkSpeed::Full;
    open_sim(full);
    const auto slow = logs.find("device connected below USB high speed");
    ASSERT_EQ(slow.size(), 1u);
    EXPECT_EQ(slow[0].level, log::Level::Warn);
    EXPECT_EQ(test::field(slow[0], "speed"), "Full");
    EXPECT_EQ(test::field(slow[0], "serial_number"), "0123-4567-89AB-CDEF");
    UnitConfig unknown;
    // An absent speed is a case of its own and must not be taken for a slow one.
    unknown.link_speed.reset();
    open_sim(unknown);
    EXPECT_EQ(logs.find("device connected; link speed not reported").size(), 1u);
}

TEST(OpenDevice, UsbTurnedOffTouchesNothing) {
    auto host = SimulatedHost::create(0.001);
    auto sim = std::make_shared<SimulatedUnit>();
    set_usb_turned_off(true);
    auto opened = run(open_device(host->plug(sim), false));
    // The switch holds for the whole process, so it is turned back before the first ASSERT. A
    // failed ASSERT returns at once and would leave USB off for the tests that follow.
    set_usb_turned_off(false);
    ASSERT_FALSE(opened);
    EXPECT_EQ(to_string(opened.error()), "USB is turned off in this process");
    // Neither a claim nor a single control request may have reached the unit, so the switch has to
    // be checked before any transport work.
    EXPECT_FALSE(sim->with([](UnitState& s) { return s.claimed || !s.controls.empty(); }));
}

}  // namespace
}  // namespace dsp_device
