// The screen's projection of a telemetry snapshot, case by case.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include <quorvane/screen/telemetry/displayed_telemetry.hpp>

namespace quorvane::screen::telemetry {
namespace {

using dsp_device::session::AdspData;
using dsp_device::session::ChannelStatusRate;
using dsp_device::session::TelemetrySnapshot;

// A snapshot whose adsp is present but holds default values. Presence alone decides whether meters
// and lock state are shown, so tests start here and set just the fields they care about.
TelemetrySnapshot with_frame() {
    TelemetrySnapshot s;
    s.adsp = AdspData{};
    return s;
}

// Values that come from the decoded frame stay empty without one, so that "unknown" differs from
// "zero" or "unlocked". The profile, source and USB format lie outside the frame and still show.
TEST(DisplayedTelemetry, WithoutFrameOnlyTheSettingsAndUsbFormatShow) {
    TelemetrySnapshot s;
    s.settings.active_profile = dsp_protocol::ProfileId::Three;
    s.settings.audio_source = 0;
    s.usb_rate = 0;  // 44.1 kHz
    s.usb_resolution = 24;
    const auto shown = displayed_telemetry(s);
    EXPECT_FALSE(shown.meters.has_value());
    EXPECT_FALSE(shown.spdif_locked.has_value());
    EXPECT_FALSE(shown.cycles_exceeded);
    EXPECT_EQ(shown.active_profile, 3);
    EXPECT_EQ(shown.sample_rate, StreamRate::Khz44_1);
    EXPECT_EQ(shown.word_length, StreamWordLength::Bits24);
}

// The floor is 0.001, which is -60 dBFS, and a peak equal to it already shows as zero. Above it
// the value passes unchanged: 0.0011 stays 0.0011, and 1.5 is not clamped to full scale.
TEST(DisplayedTelemetry, PeaksAtOrBelowTheFloorShowAsZero) {
    struct Case {
        float peak;
        float shown;
    };
    // NaN has to end up as zero. It fails every ordered comparison, so a test for "above the
    // floor" drops it, while one for "at or below the floor" would let it through.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const Case c :
         {Case{0.0f, 0.0f}, Case{-0.5f, 0.0f}, Case{nan, 0.0f}, Case{0.0009f, 0.0f},
          Case{0.001f, 0.0f}, Case{0.0011f, 0.0011f}, Case{1.5f, 1.5f}, Case{0.5f, 0.5f}}) {
        auto s = with_frame();
        s.adsp->output_peaks.fill(c.peak);
        s.adsp->input_peaks.fill(c.peak);
        // The clip flag is set even in the cases whose peak shows as zero, because the two are
        // independent. Output 3 stays clear to show that the flag keeps its own channel.
        s.adsp->output_clipped[4] = true;
        const auto shown = displayed_telemetry(s);
        ASSERT_TRUE(shown.meters.has_value());
        for (const auto& out : shown.meters->outputs) {
            EXPECT_EQ(out.peak, c.shown) << c.peak;
        }
        EXPECT_EQ(shown.meters->inputs[1], c.shown) << c.peak;
        EXPECT_TRUE(shown.meters->outputs[4].clipped);
        EXPECT_FALSE(shown.meters->outputs[3].clipped);
    }
}

// The budget is 5,333,333 cycles a block, or 2,666,666 at 192 kHz. Reaching it exactly is still
// fine; one cycle more is exceeded.
TEST(DisplayedTelemetry, CycleBudgetIsExceededOnlyAboveTheBlockBudget) {
    struct Case {
        bool rate_192k;
        std::uint32_t cycles;
        bool exceeded;
    };
    for (const Case c :
         {Case{false, 5'333'333, false}, Case{false, 5'333'334, true}, Case{true, 2'666'666, false},
          Case{true, 2'666'667, true}, Case{true, 0, false}}) {
        auto s = with_frame();
        s.adsp->flags.rate_192k = c.rate_192k;
        s.adsp->total_cycles = c.cycles;
        EXPECT_EQ(displayed_telemetry(s).cycles_exceeded, c.exceeded) << c.cycles;
    }
}

// Codes 0, 3 and 5 name 44.1, 48 and 192 kHz, and codes 6 and 200 name no rate. A resolution of 0
// reads as 16 bits, and 32 reads as Other. Rate and length are judged apart, so an unknown rate
// keeps its 24 bits.
TEST(DisplayedTelemetry, UsbFormat) {
    struct Case {
        std::uint8_t rate_code;
        std::uint32_t bits;
        StreamRate rate;
        StreamWordLength length;
    };
    for (const Case c : {Case{0, 24, StreamRate::Khz44_1, StreamWordLength::Bits24},
                         Case{3, 16, StreamRate::Khz48, StreamWordLength::Bits16},
                         Case{5, 0, StreamRate::Khz192, StreamWordLength::Bits16},
                         Case{6, 32, StreamRate::NotIndicated, StreamWordLength::Other},
                         Case{200, 24, StreamRate::NotIndicated, StreamWordLength::Bits24}}) {
        // The USB format shows with or without a decoded frame.
        for (const bool frame : {false, true}) {
            TelemetrySnapshot s = frame ? with_frame() : TelemetrySnapshot{};
            s.usb_rate = c.rate_code;
            s.usb_resolution = c.bits;
            const auto shown = displayed_telemetry(s);
            // int() is needed because a std::uint8_t would be streamed as a character.
            EXPECT_EQ(shown.sample_rate, c.rate) << int(c.rate_code);
            EXPECT_EQ(shown.word_length, c.length) << c.bits;
        }
    }
}

// The format shows only when all four conditions hold. The last four rows break one condition
// each, so a dropped check fails under its own name.
TEST(DisplayedTelemetry, SpdifFormatOnlyForALockedValidConsumerPcmStream) {
    struct Case {
        const char* what;
        bool locked, valid, professional, non_audio;
        ChannelStatusRate rate;
        std::uint8_t word_length;
        StreamRate shown_rate;
        StreamWordLength shown_length;
    };
    const Case cases[] = {
        {"pcm 48k 16", true, true, false, false, ChannelStatusRate::Khz48, 16, StreamRate::Khz48,
         StreamWordLength::Bits16},
        {"pcm 96k 24", true, true, false, false, ChannelStatusRate::Khz96, 24, StreamRate::Khz96,
         StreamWordLength::Bits24},
        {"rate naming none", true, true, false, false, ChannelStatusRate::Unknown, 24,
         StreamRate::NotIndicated, StreamWordLength::Bits24},
        {"not indicated", true, true, false, false, ChannelStatusRate::NotIndicated, 20,
         StreamRate::NotIndicated, StreamWordLength::Other},
        {"not valid", true, false, false, false, ChannelStatusRate::Khz48, 16,
         StreamRate::NotIndicated, StreamWordLength::Other},
        {"unlocked", false, true, false, false, ChannelStatusRate::Khz48, 16,
         StreamRate::NotIndicated, StreamWordLength::Other},
        {"non-audio", true, true, false, true, ChannelStatusRate::Khz48, 16,
         StreamRate::NotIndicated, StreamWordLength::Other},
        {"professional", true, true, true, false, ChannelStatusRate::Khz48, 16,
         StreamRate::NotIndicated, StreamWordLength::Other},
    };
    for (const auto& c : cases) {
        // Sources 1 and 2 both take the format from the channel status, where source 0 takes it
        // from USB.
        for (const std::uint8_t source : {std::uint8_t{1}, std::uint8_t{2}}) {
            auto s = with_frame();
            s.settings.audio_source = source;
            // A plausible USB format, 48 kHz and 16 bits, is set on purpose: if a refused S/PDIF
            // stream fell back to it, the rows expecting NotIndicated would fail.
            s.usb_rate = 3;
            s.usb_resolution = 16;
            auto& f = *s.adsp;
            f.flags.spdif_locked = c.locked;
            f.flags.spdif_valid = c.valid;
            f.channel_status.professional = c.professional;
            f.channel_status.non_audio = c.non_audio;
            // Keeps the stream type in step with the two flags, so each row describes a stream
            // that agrees with itself.
            f.channel_status.stream_type = c.professional ? 2 : (c.non_audio ? 1 : 0);
            f.channel_status.sampling_frequency.rate = c.rate;
            f.channel_status.word_length = c.word_length;
            const auto shown = displayed_telemetry(s);
            EXPECT_EQ(shown.sample_rate, c.shown_rate) << c.what;
            EXPECT_EQ(shown.word_length, c.shown_length) << c.what;
            // The lock state is reported as it is, even for a stream whose format is withheld.
            EXPECT_EQ(shown.spdif_locked, std::optional<bool>(c.locked)) << c.what;
        }
    }
    // With an S/PDIF source and no frame there is no channel status to read, so the format is
    // unknown.
    TelemetrySnapshot no_frame;
    no_frame.settings.audio_source = 1;
    EXPECT_EQ(displayed_telemetry(no_frame).sample_rate, StreamRate::NotIndicated);
    EXPECT_EQ(displayed_telemetry(no_frame).word_length, StreamWordLength::Other);
}

// Two snapshots must compare equal once projected if they differ only in what the record leaves
// out. The cycle counts 1000 and 2000 both lie far below the budget, so the flag made from them is
// the same.
TEST(DisplayedTelemetry, FieldsTheRecordDoesNotCarryLeaveItEqual) {
    auto a = with_frame();
    a.adsp->total_cycles = 1000;
    a.adsp->output_peaks[0] = 0.5f;
    auto b = a;
    b.adsp->total_cycles = 2000;
    b.adsp->block_number = 99;
    b.adsp->chip_temperature = 300;
    b.raw = {1, 2, 3};
    EXPECT_EQ(displayed_telemetry(a), displayed_telemetry(b));
    // Both peaks are above the floor, so this change is visible and has to break the equality.
    b.adsp->output_peaks[0] = 0.25f;
    EXPECT_NE(displayed_telemetry(a), displayed_telemetry(b));
    // A peak under the floor moving under the floor changes nothing shown.
    a.adsp->output_peaks[1] = 0.0002f;
    auto c = a;
    c.adsp->output_peaks[1] = 0.0005f;
    EXPECT_EQ(displayed_telemetry(a), displayed_telemetry(c));
    // Even a frame with nothing but low peaks differs from no frame, since its meters are present.
    EXPECT_NE(displayed_telemetry(a), displayed_telemetry(TelemetrySnapshot{}));
}

}  // namespace
}  // namespace quorvane::screen::telemetry
