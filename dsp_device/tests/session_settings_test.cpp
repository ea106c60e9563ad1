// Settings changes against a simulated unit: each write is read back, a unit that ignores it gets
// five writes, a unit in standby parks it, and the count of writes survives parking.
#include <algorithm>
#include <functional>

#include <gtest/gtest.h>

#include <dsp_device/session/settings.hpp>
#include <dsp_device/testing/simulated_unit.hpp>

#include "support.hpp"

namespace dsp_device::session {
namespace {

using test::open_sim;
using test::run;
using testing::UnitConfig;
using testing::UnitState;

// Runs the settings coroutines to completion against a simulated unit and judges them by the
// deliveries returned, the requests the unit saw and what remains in the pending table. A test
// opens a unit, queues one change and runs apply_setting_change, which writes the value and reads
// the settings back with request 17. The parking test then runs apply_settings on the same table,
// because the table carries the change and its count of writes from one run to the next. An empty
// table means the change has been answered.
PendingSettings one_change(const dsp_protocol::FirmwareCapabilities& caps, Setting setting) {
    PendingSettings table;
    EXPECT_FALSE(queue_setting(caps, table, {1}, Responder::event(), std::move(setting)));
    return table;
}

// Counts only what was sent after the open, so requests made while opening do not distort the
// number.
std::size_t writes_of(const test::OpenedSim& opened, std::uint8_t request) {
    const auto seen = opened.requests_since_open();
    return static_cast<std::size_t>(std::count(seen.begin(), seen.end(), request));
}

// Returns null for a rejection, a failed reply or another kind of output. The pointer leads into
// the delivery, which must outlive it.
const dsp_protocol::GlobalSettings* settings_of(const Delivery& delivery) {
    const auto* reply = std::get_if<Delivery::Reply>(&delivery.value);
    if (reply == nullptr || !reply->result) {
        return nullptr;
    }
    const auto* output = std::get_if<CommandOutput::Settings>(&reply->result->value);
    return output == nullptr ? nullptr : &output->readout.settings;
}

TEST(SettingsChange, EachKindIsWrittenOnceAndAnsweredWithTheSettingsReadBack) {
    struct Case {
        Setting setting;
        std::uint8_t request;
        std::uint16_t value;
        // Judges the settings read back from the unit, not the value that was sent.
        std::function<bool(const dsp_protocol::GlobalSettings&)> took;
    };
    using S = Setting;
    const std::vector<Case> cases{
        {{S::DisplayBrightness{6}}, 12, 6, [](auto& g) { return g.display_brightness == 6; }},
        {{S::DisplayTimeout{2}}, 11, 2, [](auto& g) { return g.display_timeout == 2; }},
        {{S::TargetFsVoltage{4}}, 22, 4, [](auto& g) { return g.target_fs_voltage == 4; }},
        {{S::VolumeMode{1}}, 23, 1, [](auto& g) { return g.volume_mode == 1; }},
        // Firmware 1.10 takes the mute flag with the volume: 40 * 256 + 1.
        {{S::MasterVolume{true, 40}},
         13,
         10241,
         [](auto& g) { return g.master_volume == 40 && g.mute; }},
        {{S::ActiveProfile{3}},
         14,
         3,
         [](auto& g) { return g.active_profile == dsp_protocol::ProfileId::Three; }},
        {{S::AudioSource{2}}, 15, 2, [](auto& g) { return g.audio_source == 2; }},
        {{S::Mute{true}}, 24, 1, [](auto& g) { return g.mute; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(debug_text(c.setting.kind()));
        // A fresh unit for each case keeps earlier writes out of the request list and out of the
        // settings compared.
        auto opened = open_sim();
        auto table = one_change(opened.unit.capabilities, c.setting);
        const auto out = run(apply_setting_change(opened.unit, table));
        ASSERT_EQ(out.size(), 1U);
        const auto* settings = settings_of(out[0]);
        ASSERT_NE(settings, nullptr) << "answered with the settings read back";
        EXPECT_TRUE(c.took(*settings));
        EXPECT_TRUE(table.empty());
        const auto controls = opened.sim->with([](UnitState& s) { return s.controls; });
        // The simulated unit also records the requests of the open, so the first entry after those
        // is the write.
        const auto& write = controls[opened.open_requests];
        EXPECT_EQ(write.setup.request, c.request);
        EXPECT_EQ(write.setup.value, c.value);
        // Exactly one write and one read-back: a value that compares equal the first time is not
        // written again.
        EXPECT_EQ(opened.requests_since_open(), (std::vector<std::uint8_t>{c.request, 17}));
    }
}

TEST(SettingsChange, OverviewModeComparesTheReplysEleventhByte) {
    auto opened = open_sim();
    auto table = one_change(opened.unit.capabilities, Setting{Setting::OverviewMode{true}});
    const auto out = run(apply_setting_change(opened.unit, table));
    ASSERT_EQ(out.size(), 1U);
    const auto& reply = std::get<Delivery::Reply>(out[0].value);
    ASSERT_TRUE(reply.result);
    EXPECT_EQ(std::get<CommandOutput::Settings>(reply.result->value).readout.overview_mode, true);
    EXPECT_EQ(writes_of(opened, 33), 1U);

    // Without the overview byte in the settings reply the change never compares equal.
    auto short_reply = open_sim({}, [](UnitState& s) { s.settings_reply_len = 10; });
    auto again = one_change(short_reply.unit.capabilities, Setting{Setting::OverviewMode{true}});
    // The unit's row asks for 11 bytes; the unit answers 10.
    const auto refused = run(apply_setting_change(short_reply.unit, again));
    ASSERT_EQ(refused.size(), 1U);
    EXPECT_EQ(std::get<Delivery::Rejection>(refused[0].value).reason, RejectReason::NotAccepted);
    // The missing byte counts as a value that did not take, so the whole allowance of writes is
    // spent before the change is refused.
    EXPECT_EQ(writes_of(short_reply, 33), max_setting_writes);
}

TEST(SettingsChange, AUnitThatKeepsTheOldValueGetsFiveWritesThenNotAccepted) {
    // The writes go through without an error but change nothing, so only the read-back can reveal
    // it.
    auto opened = open_sim({}, [](UnitState& s) { s.ignore_settings_writes = true; });
    auto table = one_change(opened.unit.capabilities, Setting{Setting::MasterVolume{false, 40}});
    const auto out = run(apply_setting_change(opened.unit, table));
    ASSERT_EQ(out.size(), 1U);
    const auto& rejection = std::get<Delivery::Rejection>(out[0].value);
    EXPECT_EQ(rejection.request.value, 1U);
    EXPECT_EQ(rejection.reason, RejectReason::NotAccepted);
    // Each write is followed by its own read-back, and the refusal comes after the fifth pair
    // without a sixth write.
    EXPECT_EQ(opened.requests_since_open(),
              (std::vector<std::uint8_t>{13, 17, 13, 17, 13, 17, 13, 17, 13, 17}));
    EXPECT_TRUE(table.empty());
}

TEST(SettingsChange, StandbyParksTheChangeAndTheWritesCountAcrossParking) {
    // Awake again, the unit takes the write.
    {
        auto opened = open_sim({}, [](UnitState& s) { s.settings[9] = 1; });
        auto table = one_change(opened.unit.capabilities, Setting{Setting::DisplayTimeout{1}});
        // Parking sends no delivery: the requester is answered only once the change is taken or
        // given up.
        EXPECT_TRUE(run(apply_setting_change(opened.unit, table)).empty());
        ASSERT_TRUE(has_parked_changes(table));
        // The write made before the standby was noticed counts as the first attempt.
        EXPECT_EQ(table.at(SettingKind::DisplayTimeout).attempts, 1U);
        EXPECT_EQ(opened.sim->with([](UnitState& s) { return s.settings[6]; }), 3)
            << "a unit in standby ignores the write";

        opened.sim->with([](UnitState& s) { s.settings[9] = 0; });
        // Takes up the parked change again, now that the unit is out of standby.
        const auto out = run(apply_settings(opened.unit, table));
        ASSERT_EQ(out.size(), 1U);
        const auto* settings = settings_of(out[0]);
        ASSERT_NE(settings, nullptr);
        EXPECT_EQ(settings->display_timeout, 1);
        // One write before parking and one after it.
        EXPECT_EQ(writes_of(opened, 11), 2U);
    }
    // Awake but still ignoring it: given up when the writes reach five in all.
    {
        // Byte 8 puts the unit in standby just as byte 9 does in the block above.
        auto opened = open_sim({}, [](UnitState& s) { s.settings[8] = 1; });
        auto table = one_change(opened.unit.capabilities, Setting{Setting::DisplayTimeout{1}});
        EXPECT_TRUE(run(apply_setting_change(opened.unit, table)).empty());
        // Clearing the standby byte matters: otherwise the change would be parked again and never
        // reach the limit.
        opened.sim->with([](UnitState& s) {
            s.settings[8] = 0;
            s.ignore_settings_writes = true;
        });
        const auto out = run(apply_settings(opened.unit, table));
        ASSERT_EQ(out.size(), 1U);
        EXPECT_EQ(std::get<Delivery::Rejection>(out[0].value).reason, RejectReason::NotAccepted);
        // The allowance is not renewed by parking: one write before it and four after make five.
        EXPECT_EQ(writes_of(opened, 11), max_setting_writes);
    }
}

TEST(SettingsChange, AFailedWriteOrReadBackIsTheAnswer) {
    // Request 11 is the write of the display timeout and 17 the read-back, so each step fails
    // once.
    for (const std::uint8_t failing : {std::uint8_t{11}, std::uint8_t{17}}) {
        SCOPED_TRACE(int{failing});
        auto opened = open_sim();
        opened.sim->script(failing, testing::Fault::TimeOut);
        auto table = one_change(opened.unit.capabilities, Setting{Setting::DisplayTimeout{1}});
        const auto out = run(apply_setting_change(opened.unit, table));
        ASSERT_EQ(out.size(), 1U);
        const auto& reply = std::get<Delivery::Reply>(out[0].value);
        // A transport failure is answered as a Reply that holds the error, not as a Rejection.
        ASSERT_FALSE(reply.result);
        EXPECT_EQ(reply.result.error(),
                  DeviceError::transport(transport::TransportError::timed_out()));
        // The repeated writes are for a value that did not take; a transport error ends the change
        // after one write, even when only the read-back failed.
        EXPECT_EQ(writes_of(opened, 11), 1U);
        EXPECT_TRUE(table.empty());
    }
}

}  // namespace
}  // namespace dsp_device::session
