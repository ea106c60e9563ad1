// The telemetry window's value texts: numbers, margins, rates, counters, dump lines, calibration.
#include <bit>
#include <cmath>
#include <limits>
#include <numeric>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <quorvane/base/grouped.hpp>
#include <quorvane/screen/telemetry/board.hpp>
#include <quorvane/screen/telemetry/dsp_health/cycle_budget.hpp>
#include <quorvane/screen/telemetry/dsp_health/dump_layout.hpp>
#include <quorvane/screen/telemetry/dsp_health/texts.hpp>

namespace quorvane::screen::telemetry::dsp_health {
namespace {

using dsp_device::session::AdspStatus;

// Halves round away from zero: 2.5 gives 3 and -0.5 gives -1. A value that rounds to zero loses
// its sign, so -0.4 is a plain 0. The magnitude stops at the largest 64-bit unsigned number, with
// the sign put in front, which keeps 1e30 and infinity printable. NaN has its own text.
TEST(DspHealthTexts, FormatCycles) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        double cycles;
        std::string text;
    } cases[] = {
        {nan, "(not a number)"},
        {-0.4, "0"},
        {-0.5, "-1"},
        {2.5, "3"},
        {999.5, "1,000"},
        {5'333'333.0, "5,333,333"},
        {-12'345.2, "-12,345"},
        {0.0, "0"},
        {1e30, "18,446,744,073,709,551,615"},
        {-1e30, "-18,446,744,073,709,551,615"},
        {std::numeric_limits<double>::infinity(), "18,446,744,073,709,551,615"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(format_cycles(c.cycles), c.text) << c.cycles;
    }
}

TEST(DspHealthTexts, GroupedCounts) {
    EXPECT_EQ(grouped(0), "0");
    EXPECT_EQ(grouped(999), "999");
    EXPECT_EQ(grouped(1000), "1,000");
    EXPECT_EQ(grouped(5'333'333), "5,333,333");
    EXPECT_EQ(grouped(std::numeric_limits<std::uint64_t>::max()), "18,446,744,073,709,551,615");
}

// The percentage comes from moving the decimal point in the shortest text of the number, not from
// multiplying. In doubles 0.07 * 100 is 7.000000000000001, while moving the point in "0.07" gives
// 7. The 0.00001 case covers a value whose shortest form may be written with an exponent.
TEST(DspHealthTexts, MarginIsTheShortestDecimalMovedTwoPlaces) {
    const struct {
        double margin;
        std::string text;
    } cases[] = {
        {0.005, "0.5%"}, {0.015, "1.5%"}, {0.07, "7%"},        {0.0, "0%"},
        {1.0, "100%"},   {0.1, "10%"},    {0.00001, "0.001%"}, {0.125, "12.5%"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(margin_percent_text(c.margin), c.text) << c.margin;
    }
}

// The raw ratio is in units of 1/2048, and the input rate is the DSP's 96 or 192 kHz divided by
// it. 4096 is 2.000, so 96 kHz gives 48 kHz. 4083 gives about 48,153 Hz, near enough to be named
// 48kHz, while 4000 gives 49,152 Hz and is shown as it is. A ratio of 0 counts as unsettled, which
// also avoids dividing by it.
TEST(DspHealthTexts, AsrcInputRate) {
    const struct {
        std::optional<std::uint16_t> ratio;
        bool rate_192k;
        StyledText text;
    } cases[] = {
        {4096, false, {"48kHz (ratio 2.000)"}},
        {4083, false, {"48kHz (ratio 1.994)"}},
        {4000, false, {"49152Hz, not a standard rate (ratio 1.953)"}},
        {4096, true, {"96kHz (ratio 2.000)"}},
        {2048, true, {"192kHz (ratio 1.000)"}},
        {std::nullopt, false, {"n/a", Role::Muted}},
        {0, false, {"unsettled", Role::Muted}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(asrc_rate_text(c.ratio, c.rate_192k), c.text) << c.text.text;
    }
}

// The raw temperature counts 128ths of a degree: 5504 / 128 = 43.0 and -640 / 128 = -5.0.
TEST(DspHealthTexts, TemperatureAndTotalCycles) {
    EXPECT_EQ(temperature_text(5504), "43.0 °C   (raw 5504)");
    EXPECT_EQ(temperature_text(-640), "-5.0 °C   (raw -640)");
    EXPECT_EQ(total_cycles_text(5'333'333, false),
              (StyledText{"5,333,333 / 5,333,333 (100.0% of budget)", Role::Default}));
    // One cycle over still prints 100.0%, so the colour has to come from comparing the cycle
    // counts and not from the rounded percentage.
    EXPECT_EQ(total_cycles_text(5'333'334, false),
              (StyledText{"5,333,334 / 5,333,333 (100.0% of budget)", Role::Danger}));
    EXPECT_EQ(total_cycles_text(1'333'333, true).text, "1,333,333 / 2,666,666 (50.0% of budget)");
}

// A baseline as taken when the window opened, with the first fault counter as given and a
// lock-loss count of 4. Setting last_lockloss_present to something other than no_baseline is what
// marks it as taken.
TelemetryBaseline baseline_with(std::uint8_t counter0) {
    TelemetryBaseline b;
    b.counters[0] = counter0;
    b.last_lockloss_present = 1;
    b.lockloss_present = 1;
    b.lockloss_baseline = 4;
    return b;
}

// The difference is taken modulo 256, as the counters are one byte wide: from 250 up to 3 is 9
// steps through the wrap. Without a baseline just the value is shown, and no change is claimed.
TEST(DspHealthTexts, CounterDeltas) {
    const TelemetryBaseline none;
    EXPECT_EQ(fault_counter_text(0, 7, none), (StyledText{"7   (no baseline yet)", Role::Default}));
    EXPECT_EQ(fault_counter_text(0, 250, baseline_with(250)),
              (StyledText{"250   (unchanged since opened)", Role::Default}));
    EXPECT_EQ(fault_counter_text(0, 3, baseline_with(250)),
              (StyledText{"3   (+9 since opened)", Role::Danger}));
    // The last SPORT error is a bitmask, never compared.
    EXPECT_EQ(fault_counter_text(2, 10, baseline_with(0)), (StyledText{"0x0A", Role::Default}));
    EXPECT_EQ(fault_counter_text(2, 10, none), (StyledText{"0x0A", Role::Default}));
    // 6 now against 4 in the baseline gives +2.
    EXPECT_EQ(lockloss_text(6, baseline_with(0)),
              (StyledText{"6   (+2 since opened)", Role::Danger}));
    // Lock loss needs a baseline of its own: if the reply carried no such counter when the window
    // opened, there is nothing to compare with, even though the fault counters have theirs.
    TelemetryBaseline without_lockloss = baseline_with(0);
    without_lockloss.lockloss_present = 0;
    EXPECT_EQ(lockloss_text(6, without_lockloss).text, "6   (no baseline yet)");
}

// One restart reads "once" and more give the number. With none there is no notice.
TEST(DspHealthTexts, RestartNotice) {
    TelemetryBaseline b = baseline_with(0);
    EXPECT_FALSE(restart_notice(b));
    b.restarts = 1;
    EXPECT_EQ(restart_notice(b), "The DSP restarted once since this window opened.");
    b.restarts = 2;
    EXPECT_EQ(restart_notice(b), "The DSP restarted 2 times since this window opened.");
    // The count of 2 is still there, but without a baseline the notice is withheld.
    b.last_lockloss_present = TelemetryBaseline::no_baseline;
    EXPECT_FALSE(restart_notice(b));
}

// The level is 20 * log10 of the peak: 0.5 gives -6.0 and 1.5 gives 3.5, above full scale. Zero
// and negative peaks have no logarithm and read as silent. NaN is caught separately, since it
// would fail any comparison with zero.
TEST(DspHealthTexts, PeakText) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(peak_text(0.5f), "0.500000   (-6.0 dBFS)");
    EXPECT_EQ(peak_text(0.0005f), "0.000500   (-66.0 dBFS, below the -60 dBFS meter floor)");
    EXPECT_EQ(peak_text(1.5f), "1.500000   (3.5 dBFS)");
    EXPECT_EQ(peak_text(0.01f), "0.010000   (-40.0 dBFS)");
    EXPECT_EQ(peak_text(0.0f), "0.000000   (silent, drawn at the -60 dBFS meter floor)");
    EXPECT_EQ(peak_text(-0.25f), "-0.250000   (silent, drawn at the -60 dBFS meter floor)");
    EXPECT_EQ(peak_text(nan), "NaN   (not a number)");
}

// The accepted lengths add up from the parts: 20 bytes ahead of the payload and 73 of payload make
// 93, the UART counters add 10, the lock-loss counter 1 and the ASRC ratio 2, which makes 106. A
// length of 100 matches none of them.
TEST(DspHealthTexts, WireTexts) {
    EXPECT_EQ(reply_length_text(0, 0), (StyledText{"No poll response yet", Role::Muted}));
    EXPECT_EQ(reply_length_text(104, 0),
              (StyledText{"104 bytes, with the UART Rx counters and S/PDIF lock-loss counter"}));
    // A second argument above zero mutes the text even though the length itself is a good one.
    EXPECT_EQ(reply_length_text(104, 3).role, Role::Muted);
    EXPECT_EQ(reply_length_text(100, 0),
              (StyledText{"100 bytes - expected 93 without the UART Rx counters, 103 with them, "
                          "104 with them and the S/PDIF lock-loss counter, or 106 with those and "
                          "the ASRC ratio",
                          Role::Danger}));
    const std::uint16_t magic = dsp_device::session::telemetry_magic();
    // The expected word is written low byte first, the order in which the frame holds it, so it
    // can be compared by eye with the received bytes.
    const std::string expected = fmt::format(
        "magic mismatch: expected {:02X} {:02X}, received 12 34", magic & 0xFF, magic >> 8);
    EXPECT_EQ(frame_status_text({AdspStatus::MagicMismatch{{0x12, 0x34}}}),
              (StyledText{expected, Role::Danger}));
    EXPECT_EQ(frame_status_text({AdspStatus::Short{73, 40}}),
              (StyledText{"frame too short: expected 73 bytes of ADSP payload, received 40",
                          Role::Danger}));
    EXPECT_EQ(frame_status_text({AdspStatus::Absent{}}),
              (StyledText{"no poll data yet", Role::Muted}));
    EXPECT_EQ(frame_status_text({AdspStatus::Ok{}}), (StyledText{"telemetry frame OK"}));
}

// Full scale is 1 << 30, and half of it is -6.0 dBFS. One more than full scale has no level, so
// amplitudes are recognised by exact value and not by range.
TEST(DspHealthTexts, SignalGeneratorTexts) {
    EXPECT_EQ(amplitude_text(1U << 30), "1073741824 (0.0 dBFS)");
    EXPECT_EQ(amplitude_text(1U << 29), "536870912 (-6.0 dBFS)");
    EXPECT_EQ(amplitude_text(0), "0 (unrecognised)");
    EXPECT_EQ(amplitude_text((1U << 30) + 1), "1073741825 (unrecognised)");
    // The frequency arrives in thousandths of a hertz.
    EXPECT_EQ(actual_frequency_text(1'000'000), "1000.000 Hz");
    EXPECT_EQ(channel_number_text(0), "0");
    EXPECT_EQ(channel_number_text(1), "1 (left)");
    EXPECT_EQ(channel_number_text(2), "2 (right)");
}

// The byte at offset k has the value k, so any byte in a dump tells where it was read from. This
// holds up to 256 bytes; beyond that the values start again at 0.
std::vector<std::uint8_t> counting_reply(std::size_t length) {
    std::vector<std::uint8_t> reply(length);
    std::iota(reply.begin(), reply.end(), std::uint8_t{0});
    return reply;
}

struct DumpBlock {
    std::string heading;
    std::string body;  // empty: "absent"
};

// Takes a counting reply through the ranges, headings and bodies, all from the same length, and
// keeps their order so that tests can pick blocks by index.
std::vector<DumpBlock> dump_of(std::size_t length) {
    const auto reply = counting_reply(length);
    std::vector<DumpBlock> blocks;
    for (const auto& range : dump_ranges(length)) {
        blocks.push_back({dump_heading(range), dump_body(reply, range)});
    }
    return blocks;
}

std::vector<std::string> headings_of(std::size_t length) {
    std::vector<std::string> headings;
    for (const auto& block : dump_of(length)) {
        headings.push_back(block.heading);
    }
    return headings;
}

// The lengths 104 and 106 have payloads of 74 and 76 bytes. The other lengths tried use the
// 73-byte layout: what follows byte 93 falls in the UART range, and what follows byte 103 is
// unexpected. Headings give the nominal range even when the reply ends sooner, as with 94 or 15
// bytes.
TEST(DspHealthDump, RangesByReplyLength) {
    using H = std::vector<std::string>;
    // These four ranges lead every list, whatever the length. The second number is one past the
    // last byte.
    const H head{"Global settings (0..10)", "USB sample rate (10..14)",
                 "USB sample resolution (14..18)", "Magic (18..20)"};
    const auto with = [&](H tail) {
        H all = head;
        all.insert(all.end(), tail.begin(), tail.end());
        return all;
    };
    EXPECT_EQ(headings_of(106), with({"ADSP payload (20..96)", "UART Rx stats (96..106)"}));
    EXPECT_EQ(headings_of(104), with({"ADSP payload (20..94)", "UART Rx stats (94..104)"}));
    EXPECT_EQ(headings_of(93), with({"ADSP payload (20..93)"}));
    EXPECT_EQ(headings_of(94), with({"ADSP payload (20..93)", "UART Rx stats (93..103)"}));
    EXPECT_EQ(headings_of(110), with({"ADSP payload (20..93)", "UART Rx stats (93..103)",
                                      "Unexpected trailing bytes (103..110)"}));
    EXPECT_EQ(headings_of(15), with({"ADSP payload (20..93)"}));
}

// Lines hold 16 bytes and start with the offset of their first one. The offset is padded so that
// the hex begins in the same column for one, two or three digits.
TEST(DspHealthDump, Bodies) {
    const auto full = dump_of(106);
    const std::string& payload = full[4].body;
    // The payload runs from 20 to 96, which is 76 bytes: four full lines and one of 12 that starts
    // at 20 + 64 = 84. Five lines have four line breaks between them, with none at the end.
    EXPECT_EQ(std::count(payload.begin(), payload.end(), '\n'), 4);  // five lines
    EXPECT_TRUE(payload.starts_with("20   14 15 16 17 18 19 1A 1B 1C 1D 1E 1F 20 21 22 23\n"))
        << payload;
    EXPECT_TRUE(payload.ends_with("\n84   54 55 56 57 58 59 5A 5B 5C 5D 5E 5F")) << payload;
    EXPECT_EQ(full[0].body, " 0   00 01 02 03 04 05 06 07 08 09");
    EXPECT_EQ(dump_of(110)[6].body, "103  67 68 69 6A 6B 6C 6D");
    // Only byte 93 of the ten-byte UART range exists in a 94-byte reply, so the body is cut to
    // what arrived.
    EXPECT_EQ(dump_of(94)[5].body, "93   5D");

    // The reply ends inside the third range, which keeps its one byte, 14. The ranges after it lie
    // wholly past the end and have empty bodies.
    const auto short_reply = dump_of(15);
    EXPECT_EQ(short_reply[1].body, "10   0A 0B 0C 0D");
    EXPECT_EQ(short_reply[2].body, "14   0E");
    EXPECT_EQ(short_reply[3].body, "");  // absent
    EXPECT_EQ(short_reply[4].body, "");
}

// On the Ostrel, channels 1 to 4 take the even entries upwards and 5 to 8 the odd ones downwards,
// so channel 5 has entry 7 and channel 8 has entry 1. The Pellow's channel 2 is at entry 1, where
// the Ostrel's is at entry 2.
TEST(DspHealthBoard, StaggeredChannels) {
    std::vector<std::size_t> entries;
    for (std::size_t n = 1; n <= 8; ++n) {
        entries.push_back(board::calibration_entry(dsp_protocol::DeviceModel::Ostrel, n));
    }
    EXPECT_EQ(entries, (std::vector<std::size_t>{0, 2, 4, 6, 7, 5, 3, 1}));
    EXPECT_EQ(board::calibration_entry(dsp_protocol::DeviceModel::Pellow, 2), 1U);
}

// Writes low byte first into space that must already exist, since operator[] neither checks nor
// grows the vector.
void put_u16(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint16_t value) {
    bytes[at] = static_cast<std::uint8_t>(value);
    bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

void put_f32(std::vector<std::uint8_t>& bytes, std::size_t at, float value) {
    // bit_cast keeps the float's exact bit pattern; a static_cast would convert 2.5 to the integer
    // 2.
    const auto bits = std::bit_cast<std::uint32_t>(value);
    for (std::size_t i = 0; i < 4; ++i) {
        bytes[at + i] = static_cast<std::uint8_t>(bits >> (8 * i));
    }
}

std::uint32_t u32_at(const std::vector<std::uint8_t>& b, std::size_t at) {
    // Each byte is widened before its shift. Otherwise it would be promoted to a signed int, and a
    // byte of 0x80 or more shifted by 24 would not fit in one.
    return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
           (static_cast<std::uint32_t>(b[at + 2]) << 16) |
           (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

// Request 19's record as the device layer keeps it (its reader's own split of the bytes).
dsp_device::capability::CalibrationData as_read(const std::vector<std::uint8_t>& b) {
    // Needs at least 68 bytes: one word and a 64-byte block. The extended part is filled at
    // exactly 100 bytes and is otherwise left empty, which is how the decoder learns that the
    // short form was read.
    dsp_device::capability::CalibrationData data;
    data.word0 = u32_at(b, 0);
    std::copy_n(b.begin() + 4, 64, data.block0.begin());
    if (b.size() == 100) {
        dsp_device::capability::CalibrationData::Extended x;
        x.word68 = u32_at(b, 68);
        std::copy_n(b.begin() + 72, 16, x.block72.begin());
        // A 64-bit field put together from two words, the low one first.
        x.value88 = u32_at(b, 88) | (static_cast<std::uint64_t>(u32_at(b, 92)) << 32);
        x.word96 = u32_at(b, 96);
        data.extended = x;
    }
    return data;
}

// Lays out four groups of eight 16-bit values at offsets 4, 20, 36 and 52, ending at 68. The
// 100-byte form adds eight floats from there to the end. Values depend on the index, so a swapped
// entry shows.
std::vector<std::uint8_t> calibration_fixture(std::size_t length) {
    std::vector<std::uint8_t> b(length, 0);
    put_f32(b, 0, 2.5f);
    for (std::size_t k = 0; k < 8; ++k) {
        const int i = static_cast<int>(k);
        // The cast stores -100 as 65436, its two's complement form; the decoder must read the
        // field as signed to get -100 back.
        put_u16(b, 4 + 2 * k, static_cast<std::uint16_t>(-100 - i));                     // h2
        put_u16(b, 20 + 2 * k, static_cast<std::uint16_t>(i + 10));                      // h3
        put_u16(b, 36 + 2 * k, static_cast<std::uint16_t>(-1053 + i));                   // thd_n
        // The last entry is 0xFFFF to show that this field is unsigned: it has to decode as 65535
        // and not as -1.
        put_u16(b, 52 + 2 * k, static_cast<std::uint16_t>(k == 7 ? 0xFFFF : 1120 + i));  // dnr
        if (length == 100) {
            // Steps of 0.125 are exact in a float, so the test can compare with equality. The zero
            // at index 3 stands for a channel that was never measured.
            put_f32(b, 68 + 4 * k, k == 3 ? 0.0f : 2.0f + 0.125f * static_cast<float>(i));
        }
    }
    return b;
}

TEST(DspHealthBoard, CalibrationDecode) {
    const auto short_form = board::calibration_figures(as_read(calibration_fixture(68)));
    EXPECT_EQ(short_form.fs_voltage_domain0, 2.5f);
    EXPECT_EQ(short_form.h2[0], -100);
    EXPECT_EQ(short_form.h2[7], -107);
    EXPECT_EQ(short_form.h3[5], 15);
    EXPECT_EQ(short_form.thd_n[0], -1053);
    EXPECT_EQ(short_form.dnr[7], 65535);
    EXPECT_FALSE(short_form.fs_voltage);
    // THD+N and DNR are stored in tenths of a decibel, so -1053 reads -105.3 and 1120 reads 112.0,
    // while H2 and H3 print as they are.
    EXPECT_EQ(board::board_channel_text(short_form, 0),
              "H2 -100   H3 10   THD+N -105.3 dB   DNR 112.0 dB   FS not reported by this "
              "firmware");
    EXPECT_EQ(board::board_channel_text(short_form, 7),
              "H2 -107   H3 17   THD+N -104.6 dB   DNR 6553.5 dB   FS not reported by this "
              "firmware");

    // The eight voltages don't line up with the fields as_read fills: the first is in word68, the
    // next four in block72, two share value88 and the last is in word96. The decoder has to join
    // them again in that order.
    const auto long_form = board::calibration_figures(as_read(calibration_fixture(100)));
    ASSERT_TRUE(long_form.fs_voltage);
    const std::array<float, 8> volts{2.0f, 2.125f, 2.25f, 0.0f, 2.5f, 2.625f, 2.75f, 2.875f};
    EXPECT_EQ(*long_form.fs_voltage, volts);
    EXPECT_TRUE(board::board_channel_text(long_form, 0).ends_with("FS 2.000 V"));
    EXPECT_TRUE(board::board_channel_text(long_form, 3).ends_with("FS never measured"));
    EXPECT_TRUE(board::board_channel_text(long_form, 5).ends_with("FS 2.625 V"));
}

// A cost model for three stages, with 1 GHz and 96 kHz as its clock and rate. A cost of 0 leaves
// the stage without items. The core's margin differs from that of the accelerators, which lets the
// tests below tell whose margin was used.
sharc_cycles::CostModel model_with(double core, double iira, double fira) {
    sharc_cycles::CostModel m;
    m.sample_rate = 96000;
    m.core_clock_hz = 1'000'000'000;
    m.core.resource = "core";
    m.iira.resource = "iira";
    m.fira.resource = "fira";
    m.core_margin = 0.005;
    m.iira_margin = 0.015;
    m.fira_margin = 0.015;
    m.warning_ratio = 0.85;
    if (core != 0) {
        m.core.items.push_back({"c", "", core});
    }
    if (iira != 0) {
        m.iira.items.push_back({"i", "", iira});
    }
    if (fira != 0) {
        m.fira.items.push_back({"f", "", fira});
    }
    return m;
}

// The stages are compared without their margins: at 100 each the core is named, although 100 ×
// 1.015 would put the accelerators above its 100.5. Ties go to the core first, then to the IIR
// accelerator.
TEST(DspHealthCost, LimitedByTies) {
    EXPECT_EQ(limited_by_text(model_with(0, 0, 0)), "the core");
    EXPECT_EQ(limited_by_text(model_with(100, 100, 100)), "the core");
    EXPECT_EQ(limited_by_text(model_with(100, 200, 200)), "the IIR accelerator");
    EXPECT_EQ(limited_by_text(model_with(100, 50, 200)), "the FIR accelerator");
    EXPECT_EQ(limited_by_text(model_with(100, 101, 50)), "the IIR accelerator");
    // A resource name without a phrase of its own is shown unchanged.
    auto odd = model_with(1, 0, 0);
    odd.core.resource = "dsp";
    EXPECT_EQ(limited_by_text(odd), "dsp");
}

// The result is the margin of the stage that costs most once each has its margin added, so it can
// belong to another stage than the one limited_by_text names.
TEST(DspHealthCost, WorstCaseMarginIsTheWinningStages) {
    EXPECT_EQ(worst_case_margin(model_with(1000, 10, 10)), 0.005);
    EXPECT_EQ(worst_case_margin(model_with(10, 1000, 10)), 0.015);
    // The margins decide: core 1000 × 1.005 = 1005 loses to IIR 995 × 1.015 = 1009.9.
    EXPECT_EQ(worst_case_margin(model_with(1000, 995, 0)), 0.015);
}

// The share includes the margin: 1,000,000 × 1.005 is 1,005,000, or 18.8% of 5,333,333. Above the
// warning ratio of 0.85 the verdict turns to a warning, and above the budget to danger.
TEST(DspHealthCost, VerdictTexts) {
    EXPECT_EQ(verdict_text(model_with(1'000'000, 0, 0)),
              (StyledText{"fits with room to spare (18.8% of the block budget)", Role::Default}));
    // Exactly the budget with the margin applied: not over budget.
    EXPECT_EQ(verdict_text(model_with(5'333'333 / 1.005, 0, 0)).text,
              "fits, but with little headroom (100.0% of the block budget)");
    // 5,025,000 with the margin, about 94% of the budget: over the warning ratio but still within
    // it. The next line's 6,030,000 is about 113%.
    EXPECT_EQ(verdict_text(model_with(5'000'000, 0, 0)).role, Role::Warning);
    EXPECT_EQ(verdict_text(model_with(6'000'000, 0, 0)).role, Role::Danger);
    auto limited = model_with(1, 0, 0);
    // 21 sections against a limit of 20. The core cost is only 1, so the verdict shows that a
    // broken fixed limit outranks any room left in the budget.
    limited.limits.push_back({"input biquad sections", "MAX (src/main.h)", "sections", 21, 20});
    EXPECT_EQ(verdict_text(limited),
              (StyledText{"exceeds a fixed limit in the firmware", Role::Danger}));
    // Each reason must give a text with the same opening, so one added without a sentence of its
    // own can be caught by adding it to this list.
    for (const auto reason : {CostUnavailable::DraftExceedsLimit, CostUnavailable::NoDevice,
                              CostUnavailable::StillReading, CostUnavailable::RateUnsupported}) {
        EXPECT_TRUE(cost_unavailable_text(reason).starts_with("cost unavailable: "));
    }
}

}  // namespace
}  // namespace quorvane::screen::telemetry::dsp_health
