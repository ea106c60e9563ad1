/*
 * Checks the signal generator, calibration mode and calibration calls byte by byte against a
 * simulated unit. Each test opens its own unit, runs a call to completion, then compares the
 * payload the unit recorded for a request number, or decodes a reply scripted for that number. The
 * list of requests since opening shows what a call sent, and an empty list shows that it was
 * refused before anything reached the wire. Replies of the wrong length and values without a
 * meaning must come back as errors.
 */
#include <gtest/gtest.h>

#include <dsp_device/capability/calibration.hpp>
#include <dsp_device/capability/calibration_mode.hpp>
#include <dsp_device/capability/siggen.hpp>
#include <quorvane/build_settings.hpp>

#include "support.hpp"

namespace dsp_device::capability {
namespace {

using test::open_sim;
using test::run;
using testing::UnitConfig;
using testing::UnitState;

using Bytes = std::vector<std::uint8_t>;

// Returns a copy, so the bytes stay valid when later requests change the unit's record.
Bytes last_payload(const test::OpenedSim& opened, std::uint8_t request) {
    return opened.sim->with([request](UnitState& s) { return s.last_payload[request]; });
}

// The older release and the simulator's narrow flag are set together, so that what the session
// believes about the unit and what the unit accepts agree.
test::OpenedSim narrow_unit() {
    return open_sim(UnitConfig{.release = 0x0140},
                    [](UnitState& s) { s.narrow_signal_generator = true; });
}

TEST(SignalGenerator, JTestBelowFullScaleIsRefusedOnBothWires) {
    for (bool wide : {true, false}) {
        auto opened = wide ? open_sim() : narrow_unit();
        SignalGeneratorParameters p;
        p.waveform = 1;
        p.amplitude = siggen_minus_60_dbfs;
        auto refused = run(siggen_configure(opened.unit, p));
        ASSERT_FALSE(refused);
        EXPECT_EQ(to_string(refused.error()),
                  "parameters the device would refuse: a J-Test waveform is only defined at full "
                  "scale");
        // The refusal is made on the host side: not even one request may have gone out.
        EXPECT_TRUE(opened.requests_since_open().empty());
    }
}

TEST(SignalGenerator, WideWireCarriesFrequencyAndAmplitude) {
    auto opened = open_sim();
    ASSERT_TRUE(opened.unit.capabilities.siggen_extended);
    // The fields are given in declaration order, which is not the order on the wire. 12345 is
    // 0x3039 and goes out low byte first as 39 30 00 00 in bytes 6 to 9; the full-scale amplitude
    // fills the last four bytes.
    SignalGeneratorParameters p{12345, siggen_full_scale, 2, 1, 0, 2, 1};
    ASSERT_TRUE(run(siggen_configure(opened.unit, p)));
    EXPECT_EQ(last_payload(opened, 178),
              (Bytes{1, 1, 2, 2, 1, 0, 0x39, 0x30, 0, 0, 0x00, 0x00, 0x00, 0x40}));
}

TEST(SignalGenerator, NarrowWireHasTwoLevelsAndNoArbitraryFrequency) {
    auto opened = narrow_unit();
    ASSERT_FALSE(opened.unit.capabilities.siggen_extended);
    SignalGeneratorParameters p{1000, siggen_minus_60_dbfs, 3, 1, 0, 1, 2};
    ASSERT_TRUE(run(siggen_configure(opened.unit, p)));
    // Seven bytes instead of fourteen. The frequency 1000 would be E8 03 and does not appear,
    // because this wire has no field for it.
    EXPECT_EQ(last_payload(opened, 178), (Bytes{1, 1, 1, 3, 1, 2, 0}));
    p.frequency_mode = 2;
    auto refused = run(siggen_configure(opened.unit, p));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(),
              (DeviceError{DeviceError::RefusedParameters{narrow_siggen_refusal}}));
    // Put back to the accepted value so that the amplitude, which is neither of the two levels, is
    // the only reason left for the next refusal.
    p.frequency_mode = 1;
    p.amplitude = 5;
    EXPECT_FALSE(run(siggen_configure(opened.unit, p)));
}

TEST(SignalGenerator, StateReplies) {
    auto wide = open_sim();
    // Twenty bytes, with three little-endian words at the end: 00 77 01 00 is 0x17700, or 96000;
    // E8 03 00 00 is 1000; 00 00 00 40 is full scale.
    wide.sim->script(
        179, Bytes{1, 0, 1, 2, 3, 1, 1, 2, 0x00, 0x77, 0x01, 0, 0xE8, 0x03, 0, 0, 0, 0, 0, 0x40});
    auto state = run(siggen_read_state(wide.unit));
    ASSERT_TRUE(state);
    EXPECT_TRUE(state->armed);
    EXPECT_FALSE(state->enabled);
    EXPECT_TRUE(state->host_streaming);
    EXPECT_EQ(state->waveform, 2);
    EXPECT_EQ(state->actual_rate, 96000u);
    EXPECT_EQ(state->actual_frequency, 1000u);
    EXPECT_EQ(state->amplitude, siggen_full_scale);
    // One byte short. The error gives the expected length first and the received one second.
    wide.sim->script(179, Bytes(19, 0));
    auto short_reply = run(siggen_read_state(wide.unit));
    ASSERT_FALSE(short_reply);
    EXPECT_EQ(short_reply.error(), (DeviceError{DeviceError::UnexpectedLength{20, 19}}));

    auto narrow = narrow_unit();
    // The narrow reply has 17 bytes, with the level in byte 5 and the waveform in byte 16. Level 1
    // decodes to -60 dBFS.
    Bytes reply(17, 0);
    reply[5] = 1;
    reply[16] = 3;
    narrow.sim->script(179, reply);
    auto low = run(siggen_read_state(narrow.unit));
    ASSERT_TRUE(low);
    EXPECT_EQ(low->amplitude, siggen_minus_60_dbfs);
    EXPECT_EQ(low->waveform, 3);
    // A level the wire does not define must give an error, not the nearest known amplitude.
    reply[5] = 2;
    narrow.sim->script(179, reply);
    auto unknown = run(siggen_read_state(narrow.unit));
    ASSERT_FALSE(unknown);
    EXPECT_EQ(to_string(unknown.error()),
              "could not decode device response: signal generator reported level 2, which the "
              "narrow wire has no value for");
}

TEST(SignalGenerator, ArmCarriesTheGuardWordAndStopNothing) {
    auto opened = open_sim();
    const std::uint32_t guard = 0x1234ABCD;
    // The unit is told the same guard word the host will send. The word travels low byte first, so
    // 0x1234ABCD becomes CD AB 34 12.
    opened.sim->with([&](UnitState& s) { s.siggen_arm_guard = guard; });
    ASSERT_TRUE(run(siggen_arm(opened.unit, guard)));
    ASSERT_TRUE(run(siggen_stop(opened.unit)));
    EXPECT_EQ(
        last_payload(opened, 176),
        (Bytes{static_cast<std::uint8_t>(guard), static_cast<std::uint8_t>(guard >> 8),
               static_cast<std::uint8_t>(guard >> 16), static_cast<std::uint8_t>(guard >> 24)}));
    EXPECT_TRUE(last_payload(opened, 177).empty());
    EXPECT_EQ(opened.requests_since_open(), (Bytes{176, 177}));
}

TEST(CalibrationMode, ConfigureReordersAndStateDecodes) {
    auto opened = open_sim();
    ASSERT_TRUE(run(calibration_mode_enter(opened.unit)));
    ASSERT_TRUE(run(calibration_mode_configure(opened.unit, {1, 2, 1, 4, 5, 6})));
    // The wire order differs from the argument order: the fifth value moves to byte 1, the second
    // to byte 2 and the fourth to byte 3, while the sixth stays last. The first and third are both
    // 1, so this check cannot tell them apart.
    EXPECT_EQ(last_payload(opened, 194), (Bytes{1, 5, 2, 4, 1, 6}));
    ASSERT_TRUE(run(calibration_mode_leave(opened.unit)));
    EXPECT_EQ(last_payload(opened, 192).size(), 4u);

    opened.sim->with(
        [](UnitState& s) { s.calibration_mode_state = {0, 1, 2, 0, 4, 5, 6, 7, 1, 9, 0xA, 0xB}; });
    auto state = run(read_calibration_mode_state(opened.unit));
    ASSERT_TRUE(state);
    EXPECT_FALSE(state->flag0);
    EXPECT_TRUE(state->flag1);
    EXPECT_FALSE(state->flag3);
    EXPECT_TRUE(state->flag8);
    EXPECT_EQ(state->value2, 2);
    EXPECT_EQ(state->value4, 4);
    EXPECT_EQ(state->value5, 5);
    EXPECT_EQ(state->value6, 6);
    // The word is not contiguous: its low byte is byte 7 and the other three are bytes 9 to 11,
    // because byte 8 holds a flag. Bytes 07, 09, 0A and 0B give 0x0B0A0907.
    EXPECT_EQ(state->word, 0x0B0A0907u);
    opened.sim->script(195, Bytes(11, 0));
    auto bad = run(calibration_mode_state(opened.unit));
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), (DeviceError{DeviceError::UnexpectedLength{12, 11}}));
}

TEST(Calibration, DataFormsAndTheRecordedFormat) {
    auto opened = open_sim();
    EXPECT_EQ(calibration_format(opened.unit), 100u);  // the row's length before any read
    // The short form has 68 bytes: a four-byte word, then the first block from byte 4, and no
    // extended part.
    Bytes basic(68, 0);
    basic[0] = 0x01;
    basic[4] = 0xAB;
    opened.sim->script(19, basic);
    auto data = run(read_calibration_data(opened.unit));
    ASSERT_TRUE(data);
    EXPECT_EQ(data->word0, 1u);
    EXPECT_EQ(data->block0[0], 0xAB);
    EXPECT_FALSE(data->extended);
    EXPECT_EQ(calibration_format(opened.unit), 68u);

    opened.sim->script(19, Bytes(99, 0));
    auto odd = run(read_calibration_data(opened.unit));
    ASSERT_FALSE(odd);
    EXPECT_EQ(to_string(odd.error()),
              "could not decode device response: CalibrationData expects 68 or 100 bytes of data "
              "to parse, got 99");
    // The length is recorded even though decoding failed, so the format shows what the unit last
    // sent, not the last reply that could be used.
    EXPECT_EQ(calibration_format(opened.unit), 99u);

    Bytes extended(100, 0);
    // Marks both ends of the eight-byte value at offset 88. Byte 88 is the lowest and byte 95 the
    // highest, giving 0x8000000000000001.
    extended[88] = 1;
    extended[95] = 0x80;
    opened.sim->script(19, extended);
    auto full = run(read_calibration_data(opened.unit));
    ASSERT_TRUE(full);
    ASSERT_TRUE(full->extended);
    EXPECT_EQ(full->extended->value88, 0x8000000000000001u);
}

TEST(Calibration, WritesAndReload) {
    auto opened = open_sim();
    ASSERT_TRUE(run(send_calibration_word(opened.unit, 1.0f)));
    // 1.0f is 0x3F800000 as an IEEE float, sent low byte first; -2.0f below is 0xC0000000.
    EXPECT_EQ(last_payload(opened, 7), (Bytes{0x00, 0x00, 0x80, 0x3F}));
    ASSERT_TRUE(run(send_calibration_indexed_word(opened.unit, 3, -2.0f)));
    EXPECT_EQ(last_payload(opened, 30), (Bytes{0x00, 0x00, 0x00, 0xC0}));
    // The index is not in the payload but in the setup value, shifted by one: index 3 is sent as
    // 4.
    EXPECT_EQ(opened.sim->with([](UnitState& s) { return s.controls.back().setup.value; }), 4);
    CalibrationBlock block{};
    block[31] = 9;
    ASSERT_TRUE(run(send_calibration_block(opened.unit, block)));
    ASSERT_TRUE(run(send_calibration_block_alt(opened.unit, block)));
    ASSERT_TRUE(run(send_legacy_calibration_block(opened.unit, block)));
    ASSERT_TRUE(run(send_calibration_action(opened.unit)));
    ASSERT_TRUE(run(override_analogue_output_mode(opened.unit, true)));
    // One request per call, in calling order, so no write hides an extra read.
    EXPECT_EQ(opened.requests_since_open(), (Bytes{7, 30, 8, 16, 31, 9, 10}));
    EXPECT_EQ(last_payload(opened, 8).size(), 32u);
    EXPECT_EQ(opened.sim->with([](UnitState& s) { return s.controls.back().setup.value; }), 1);

    // The result passed in decides the outcome: an earlier failure is returned unchanged, so the
    // caller sees the first error. An empty argument means success.
    auto failed = run(reload_calibration_data(
        opened.unit, tl::unexpected(DeviceError{DeviceError::UpgradeTimedOut{}})));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), DeviceError{DeviceError::UpgradeTimedOut{}});
    auto reloaded = run(reload_calibration_data(opened.unit, {}));
    EXPECT_TRUE(reloaded);
}

TEST(Calibration, LegacyBlockGate) {
    // Newer rows take it without a test.
    auto v1_10 = open_sim();
    EXPECT_TRUE(run(supports_legacy_calibration_block(v1_10.unit)));
    auto v1_4 = open_sim(UnitConfig{.release = 0x0140});
    EXPECT_FALSE(run(supports_legacy_calibration_block(v1_4.unit)));

    // 1.6 is asked through its settings page, once.
    auto v1_6 = open_sim(UnitConfig{.release = 0x0160}, [](UnitState& s) {
        s.flash[0x3FF00] = 0x01;
        s.flash[0x3FF01] = 0x06;
        s.flash[0x3FFFF] = 0;
    });
    EXPECT_TRUE(run(supports_legacy_calibration_block(v1_6.unit)));
    // The second call must use the remembered answer, so request 255 appears only once in the list
    // below.
    EXPECT_TRUE(run(supports_legacy_calibration_block(v1_6.unit)));
    EXPECT_EQ(v1_6.requests_since_open(), Bytes{255});

    // Differs from the page above only in the last byte, so that byte alone turns the answer to
    // no.
    auto unfinished = open_sim(UnitConfig{.release = 0x0160}, [](UnitState& s) {
        s.flash[0x3FF00] = 0x01;
        s.flash[0x3FF01] = 0x06;
        s.flash[0x3FFFF] = 1;
    });
    EXPECT_FALSE(run(supports_legacy_calibration_block(unfinished.unit)));
}

}  // namespace
}  // namespace dsp_device::capability
