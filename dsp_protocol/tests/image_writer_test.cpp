/*
 * Builds small profiles, encodes them with write_profile_image and compares the resulting bytes
 * with values written out by hand. Two helpers put EQ bands on input 0 or a whole channel on
 * output 0 of an otherwise blank Ostrel profile, and the offsets of headers, bands, coefficients
 * and taps come from the image support header. The tests move from the global bytes through
 * channel headers and band records to the coefficient and FIR regions, then end with profiles on
 * which the writer has to abort. Multi-byte numbers are stored low byte first, and frequencies
 * count tenths of a hertz.
 */
#include <algorithm>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <dsp_protocol/profile/derived_sections.hpp>
#include <dsp_protocol/profile/parse.hpp>

#include "tests/support/image_bytes.hpp"

namespace dsp_protocol::profile {
namespace {

using namespace testing;
using ::testing::ElementsAreArray;

EqFilter eq_band(EqKind kind, bool enabled = true) {
    return EqFilter{enabled, std::move(kind)};
}

// No other channel holds bands, so those given here land at band(0) onwards.
Image with_input_eq(std::vector<EqFilter> eq, ProfileVersion version = ProfileVersion::V2) {
    Profile profile = blank_profile(DeviceModel::Ostrel);
    profile.inputs[0].eq = std::move(eq);
    return write_profile_image(profile, version);
}

// The blank inputs have no bands, so this output's first band sits at band(0), even though output
// bands are written after input bands.
Image with_output(OutputChannel output, ProfileVersion version = ProfileVersion::V2) {
    Profile profile = blank_profile(DeviceModel::Ostrel);
    profile.outputs[0] = std::move(output);
    return write_profile_image(profile, version);
}

TEST(ImageWriter, BlankOstrelImage) {
    const Image image = blank_image(DeviceModel::Ostrel);
    ASSERT_EQ(image.size(), profile_image_size);
    // Starting from zeros and comparing the whole image also catches stray bytes outside the few
    // places set below.
    Image expected(profile_image_size, 0);
    expected[0] = 1;
    // Byte 5 of an input header holds flags. 0x10 is the FIR enabled bit, set even though a blank
    // channel has no taps.
    expected[input_header(0) + 5] = 0x10;
    expected[input_header(1) + 5] = 0x10;
    for (std::size_t i = 0; i < 8; ++i) {
        // The top three bits carry the linked output, and a blank output stores its own index
        // there: output 3 gives 3 << 5 = 0x60.
        expected[output_header(i) + 7] = static_cast<std::uint8_t>(i << 5);
        expected[output_header(i) + 20] = 0x02;
    }
    EXPECT_EQ(image, expected);

    // V1 differs only in the version byte.
    expected[0] = 0;
    EXPECT_EQ(blank_image(DeviceModel::Ostrel, ProfileVersion::V1), expected);
}

TEST(ImageWriter, BlankPellowLeavesOutputHeadersFourToSevenZero) {
    const Image pellow = blank_image(DeviceModel::Pellow);
    Image expected = blank_image(DeviceModel::Ostrel);
    // The Pellow has four outputs, but its image keeps room for eight headers, so what follows
    // them stays at the same offsets. output_header(8) serves as the end of header 7.
    std::fill(expected.begin() + output_header(4), expected.begin() + output_header(8), 0);
    EXPECT_EQ(pellow, expected);
}

TEST(ImageWriter, GlobalFlagsAndName) {
    Profile profile = blank_profile(DeviceModel::Pellow);
    profile.sampling_rate = SamplingRate::Sr192;
    profile.audio_output = AudioOutput::Digital;
    profile.dac_filter_shape = DacFilterShape::MinimumPhaseSlowRollOffLowDispersion;
    profile.name = *ProfileName::from_text("Living room");
    const Image image = write_profile_image(profile, ProfileVersion::V2);
    // The filter shape starts at bit 3, and the 192 kHz rate and digital output set bits 0 and 2
    // between them: 56 + 4 + 1 = 0x3D.
    EXPECT_EQ(image[1], 7 << 3 | 1 << 2 | 1);
    EXPECT_EQ(bytes_at(image, 6, 14),
              (Image{'L', 'i', 'v', 'i', 'n', 'g', ' ', 'r', 'o', 'o', 'm', 0, 0, 0}));
    EXPECT_EQ(image[2] | image[3] | image[4] | image[5], 0);
}

TEST(ImageWriter, PeqRecord) {
    const Image image = with_input_eq({eq_band(Peq{10000, 30, 707})});
    // In V2 the first byte packs the enabled flag in bit 7, the section count in bits 4 to 6 and
    // the kind in the low four bits, so an enabled one-section Peq of kind 0 is 0x90. Then come
    // the frequency in three bytes (10000 = 0x002710), the gain in two (30 = 0x001E) and the Q in
    // two (707 = 0x02C3).
    EXPECT_EQ(bytes_at(image, band(0), 16),
              (Image{0x90, 0x10, 0x27, 0x00, 0x1E, 0x00, 0xC3, 0x02, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(image[input_header(0) + 2], 1);  // band count

    const Image negative = with_input_eq({eq_band(Peq{10000, -60, 707})});
    // The gain is a signed 16-bit value: -60 is 0xFFC4, stored as C4 FF.
    EXPECT_EQ(negative[band(0) + 4], 0xC4);
    EXPECT_EQ(negative[band(0) + 5], 0xFF);
}

TEST(ImageWriter, DisabledBandHasNoEnabledBitAndV1StoresNone) {
    EXPECT_EQ(with_input_eq({eq_band(Peq{}, false)})[band(0)], 0x10);
    EXPECT_EQ(with_input_eq({eq_band(Peq{}, false)}, ProfileVersion::V1)[band(0)], 0x10);
    // V1 spends the whole upper nibble on the section count and has no room for the flag, so
    // enabled and disabled bands start with the same byte.
    EXPECT_EQ(with_input_eq({eq_band(Peq{}, true)}, ProfileVersion::V1)[band(0)], 0x10);
}

TEST(ImageWriter, RecordBytesOfEveryEqKind) {
    struct Case {
        const char* name;
        EqKind kind;
        Image bytes;
    };
    const std::uint32_t f = 0x012345;  // 7456.5 Hz
    // The upper nibble of the first byte is 8 plus the section count: an Order8 shelf gives 0xC
    // for four sections, an Order3 shelf 0xA for two, rounding up. The high and low sides of a
    // shelf have separate kind codes. The two all-pass orders share code 4 and are told apart by
    // the next byte, which moves their frequency one byte further on.
    const Case cases[] = {
        {"notch", Notch{f, 0x1234}, {0x91, 0x45, 0x23, 0x01, 0x34, 0x12}},
        {"shelf high",
         Shelf{f, -10, Slope::Order8, ShelfSide::High},
         {0xC2, 0x45, 0x23, 0x01, 0x07, 0xF6, 0xFF}},
        {"shelf low",
         Shelf{f, 10, Slope::Order3, ShelfSide::Low},
         {0xA3, 0x45, 0x23, 0x01, 0x02, 0x0A, 0x00}},
        {"rbj high", ShelfRbj{f, 5, ShelfSide::High}, {0x98, 0x45, 0x23, 0x01, 0x05, 0x00}},
        {"rbj low", ShelfRbj{f, 5, ShelfSide::Low}, {0x99, 0x45, 0x23, 0x01, 0x05, 0x00}},
        {"q high",
         ShelfQ{f, -1, 900, ShelfSide::High},
         {0x9C, 0x45, 0x23, 0x01, 0xFF, 0xFF, 0x84, 0x03}},
        {"q low",
         ShelfQ{f, -1, 900, ShelfSide::Low},
         {0x9D, 0x45, 0x23, 0x01, 0xFF, 0xFF, 0x84, 0x03}},
        {"all-pass 1", AllPass1{f, 1.0F}, {0x94, 0x00, 0x45, 0x23, 0x01, 0x00, 0x00, 0x80, 0x3F}},
        {"all-pass 2",
         AllPass2{f, 1.0F, -2.0F},
         {0x94, 0x01, 0x45, 0x23, 0x01, 0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0xC0}},
        {"all-pass q", AllPassQ{f, 707}, {0x9A, 0x45, 0x23, 0x01, 0xC3, 0x02}},
        {"linkwitz transform",
         LinkwitzTransform{f, 500, 0x000200, 1000},
         {0x9B, 0x45, 0x23, 0x01, 0xF4, 0x01, 0x00, 0x02, 0x00, 0xE8, 0x03}},
        {"custom, two sections", Custom{{Section{}, Section{}}}, {0xA7, 0x02}},
        {"custom, none", Custom{}, {0x87, 0x00}},
    };
    for (const Case& c : cases) {
        Image expected = c.bytes;
        // Padding the expected bytes to 16 checks that the unused tail of the record is zero too.
        expected.resize(16, 0);
        EXPECT_EQ(bytes_at(with_input_eq({eq_band(c.kind)}), band(0), 16), expected) << c.name;
    }
}

TEST(ImageWriter, CrossoverRecords) {
    OutputChannel output;
    output.high_pass = CrossoverFilter{true, LinkwitzRiley{}, Slope::Order2, 800};
    // LinkwitzRiley runs a Butterworth design twice, so Order2 takes two sections: 0x80 + 0x20 +
    // kind 6 for the high-pass side = 0xA6. Shape index 4, the frequency (800 = 0x000320) and
    // slope index 1 follow.
    EXPECT_EQ(bytes_at(with_output(output), band(0), 16),
              (Image{0xA6, 0x04, 0x20, 0x03, 0x00, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));

    output.high_pass.reset();
    output.low_pass = CrossoverFilter{false, LinkwitzRiley{}, Slope::Order4, 800};
    const Image disabled = with_output(output);
    // Four sections and kind 5 for the low-pass side give 0x45, with bit 7 clear because the
    // filter is off.
    EXPECT_EQ(disabled[band(0)], 0x45);
    EXPECT_EQ(disabled[band(0) + 1], 4);

    struct Case {
        CrossoverShape shape;
        Slope slope;
        Image bytes;
    };
    // The section count is half the order, rounded up, and doubled for LinkwitzRiley: Chebyshev1
    // at Order5 takes three (0xB5), LinkwitzRiley at Order1 two (0xA5). Shape-specific values come
    // after the slope index: Bessel stores 1 for Phase and 0 for Magnitude, the Chebyshev shapes
    // their number (1200 = 0x04B0).
    const Case cases[] = {
        {Bessel{Normalisation::Phase}, Slope::Order3, {0xA5, 0, 0xE8, 0x03, 0, 2, 1}},
        {Bessel{Normalisation::Magnitude}, Slope::Order1, {0x95, 0, 0xE8, 0x03, 0, 0, 0}},
        {Butterworth{}, Slope::Order8, {0xC5, 1, 0xE8, 0x03, 0, 7}},
        {Chebyshev1{0x0102}, Slope::Order5, {0xB5, 2, 0xE8, 0x03, 0, 4, 0x02, 0x01, 0, 0}},
        {Chebyshev2{1200}, Slope::Order2, {0x95, 3, 0xE8, 0x03, 0, 1, 0xB0, 0x04, 0, 0}},
        {LinkwitzRiley{}, Slope::Order1, {0xA5, 4, 0xE8, 0x03, 0, 0}},
    };
    for (const Case& c : cases) {
        OutputChannel side;
        side.low_pass = CrossoverFilter{true, c.shape, c.slope, 1000};
        Image expected = c.bytes;
        expected.resize(16, 0);
        EXPECT_EQ(bytes_at(with_output(side), band(0), 16), expected)
            << "shape " << c.shape.index() << " slope " << int{slope_index(c.slope)};
    }
}

TEST(ImageWriter, OutputBandOrderIsEqThenLowPassThenHighPass) {
    OutputChannel output;
    output.eq = {eq_band(Peq{}), eq_band(Notch{})};
    output.high_pass = CrossoverFilter{true, Butterworth{}, Slope::Order1, 1000};
    output.low_pass = CrossoverFilter{true, Butterworth{}, Slope::Order1, 2000};
    Profile profile = blank_profile(DeviceModel::Ostrel);
    profile.inputs[1].eq = {eq_band(AllPassQ{})};
    profile.outputs[1] = output;
    const Image image = write_profile_image(profile, ProfileVersion::V2);
    // The band count includes the crossover sides: two EQ bands plus two sides.
    EXPECT_EQ(image[output_header(1) + 2], 4);
    // The input's band comes first in the one band table.
    EXPECT_EQ(image[band(0)] & 0x0F, 10);
    EXPECT_EQ(image[band(1)] & 0x0F, 0);
    EXPECT_EQ(image[band(2)] & 0x0F, 1);
    EXPECT_EQ(image[band(3)] & 0x0F, 5);
    // The shape index takes byte 1 of a crossover record, so its frequency starts at byte 2: 2000
    // = 0x0007D0.
    EXPECT_EQ(image[band(3) + 2], 0xD0);  // 2000
    EXPECT_EQ(image[band(4)] & 0x0F, 6);
}

TEST(ImageWriter, OutputHeaderFields) {
    OutputChannel output;
    output.name = *ChannelName::from_text("Woofer left");
    output.source = ChannelSource::Left;
    output.gain = -1200;
    output.delay = 0xBEEF;
    output.muted = true;
    output.inverted = true;
    output.analogue_output_mode = AnalogueOutputMode::Xlr;
    output.linked_to = 6;
    // The FIR needs a tap here, because a disabled FIR without taps is written as enabled, as
    // InputHeaderFields shows for an input.
    output.fir = FirFilter{{1.0F}, false};
    Profile profile = blank_profile(DeviceModel::Ostrel);
    profile.outputs[2] = output;
    const Image image = write_profile_image(profile, ProfileVersion::V2);
    // Bytes 0 and 1 hold the tap count, byte 2 the band count, bytes 3 and 4 the delay, bytes 5
    // and 6 the gain (-1200 = 0xFB50). In the last byte the top three bits are the link (110 = 6)
    // and bits 2 and 3 the source (01 = Left), while muted, inverted and XLR mode set bits 0, 1
    // and 4 between them.
    Image expected{0x01, 0x00, 0x00, 0xEF, 0xBE, 0x50, 0xFB, 0b1101'0111};
    for (const char c : std::string_view{"Woofer left"}) {
        expected.push_back(static_cast<std::uint8_t>(c));
    }
    // Eight fixed bytes and eleven characters end at byte 18, so the second value added is byte
    // 20, where a cleared FIR bit replaces the 0x02 of a blank output.
    expected.insert(expected.end(), {0, 0x00, 0, 0, 0});
    EXPECT_EQ(bytes_at(image, output_header(2), 24), expected);

    const std::pair<ChannelSource, int> codes[] = {{ChannelSource::None, 0},
                                                   {ChannelSource::Left, 1},
                                                   {ChannelSource::Right, 2},
                                                   {ChannelSource::Both, 3}};
    for (const auto& [source, code] : codes) {
        OutputChannel o;
        o.source = source;
        EXPECT_EQ((with_output(o)[output_header(0) + 7] >> 2) & 3, code);
    }
}

TEST(ImageWriter, InputHeaderFields) {
    Profile profile = blank_profile(DeviceModel::Pellow);
    InputChannel& input = profile.inputs[1];
    input.gain = 300;
    input.muted = true;
    input.linked = true;
    input.fir = FirFilter{{0.5F, 0.25F}, false};
    const Image image = write_profile_image(profile, ProfileVersion::V1);
    // Two taps, no bands, gain 300 (0x012C), then 0x09 for muted and linked. Bit 4 stays clear
    // because this FIR has taps and is off.
    EXPECT_EQ(bytes_at(image, input_header(1), 6), (Image{0x02, 0x00, 0x00, 0x2C, 0x01, 0x09}));
    // A disabled FIR without taps is written enabled.
    profile.inputs[1].fir = FirFilter{{}, false};
    EXPECT_EQ(write_profile_image(profile, ProfileVersion::V2)[input_header(1) + 5], 0x19);
}

TEST(ImageWriter, TapsAreStoredLastTapFirstAndChannelsFollowOneAnother) {
    Profile profile = blank_profile(DeviceModel::Ostrel);
    profile.inputs[0].fir.taps = {1.0F, 2.0F, 3.0F};
    profile.inputs[1].fir.taps = {4.0F};
    profile.outputs[0].fir.taps = {5.0F, 6.0F};
    profile.outputs[3].fir.taps = {7.0F};
    const Image image = write_profile_image(profile, ProfileVersion::V2);
    // The reversal works within a channel, while the channels keep their order and leave no gap.
    const float expected_inputs[] = {3.0F, 2.0F, 1.0F, 4.0F, 0.0F};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(get_f32(image, input_fir + 4 * i), expected_inputs[i]) << i;
    }
    // Outputs 1 and 2 have no taps and take no room, so the tap of output 3 follows directly on
    // those of output 0.
    const float expected_outputs[] = {6.0F, 5.0F, 7.0F, 0.0F};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(get_f32(image, output_fir + 4 * i), expected_outputs[i]) << i;
    }
    EXPECT_EQ(image[output_header(3)], 1);
}

// Consecutive values make the coefficients recognisable in the image: numbered(10) has b0 = 10, b1
// = 11, b2 = 12, a1 = 13 and a2 = 14.
Section numbered(float base) {
    return Section{base, base + 1, base + 2, base + 3, base + 4};
}

std::vector<float> floats_at(const Image& image, std::size_t at, std::size_t count) {
    std::vector<float> values;
    for (std::size_t i = 0; i < count; ++i) {
        values.push_back(get_f32(image, at + 4 * i));
    }
    return values;
}

TEST(ImageWriter, V1InputSectionsArePairedThenPlain) {
    const Image image = with_input_eq({eq_band(Custom{{numbered(10), numbered(20), numbered(30)}})},
                                      ProfileVersion::V1);
    // The first two sections are interleaved coefficient by coefficient, and the third, left
    // without a partner, follows in plain order. a1 and a2 are stored negated, so 13 appears as
    // -13.
    EXPECT_THAT(floats_at(image, input_coefficients, 16),
                ElementsAreArray({10.0F, 20.0F, 11.0F, 21.0F, 12.0F, 22.0F, -13.0F, -23.0F, -14.0F,
                                  -24.0F, 30.0F, 31.0F, 32.0F, -33.0F, -34.0F, 0.0F}));
}

TEST(ImageWriter, V2InputSectionsArePlainAndPairsNeverSpanChannels) {
    // One section per input is odd for both channels but even over the two, which is the case
    // where pairing across channels would show.
    Profile profile = blank_profile(DeviceModel::Ostrel);
    profile.inputs[0].eq = {eq_band(Custom{{numbered(10)}})};
    profile.inputs[1].eq = {eq_band(Custom{{numbered(20)}})};
    EXPECT_THAT(floats_at(write_profile_image(profile, ProfileVersion::V2), input_coefficients, 10),
                ElementsAreArray(
                    {10.0F, 11.0F, 12.0F, -13.0F, -14.0F, 20.0F, 21.0F, 22.0F, -23.0F, -24.0F}));
    // In V1 each channel's odd section stays plain: no pair across the two inputs.
    EXPECT_THAT(floats_at(write_profile_image(profile, ProfileVersion::V1), input_coefficients, 10),
                ElementsAreArray(
                    {10.0F, 11.0F, 12.0F, -13.0F, -14.0F, 20.0F, 21.0F, 22.0F, -23.0F, -24.0F}));
}

TEST(ImageWriter, OutputSectionsCarrySevenFloats) {
    OutputChannel output;
    output.eq = {eq_band(Custom{{numbered(10), numbered(20)}})};
    for (const ProfileVersion version : {ProfileVersion::V1, ProfileVersion::V2}) {
        // Outputs put -a1 before b2 and end a section with two zeros, so it takes 28 bytes against
        // 20 for an input section. Both versions expect the same floats, as pairing does not reach
        // the outputs.
        EXPECT_THAT(floats_at(with_output(output, version), output_coefficients, 15),
                    ElementsAreArray({10.0F, 11.0F, -13.0F, 12.0F, -14.0F, 0.0F, 0.0F, 20.0F, 21.0F,
                                      -23.0F, 22.0F, -24.0F, 0.0F, 0.0F, 0.0F}));
    }
}

TEST(ImageWriter, DesignedSectionsFollowTheBands) {
    Profile profile = blank_profile(DeviceModel::Ostrel);
    profile.inputs[0].eq = {eq_band(Shelf{10000, 60, Slope::Order4, ShelfSide::Low})};
    profile.outputs[0].low_pass = CrossoverFilter{true, Butterworth{}, Slope::Order3, 20000};
    const Image image = write_profile_image(profile, ProfileVersion::V2);
    // The expected values are designed at Sr96, so the blank profile must have that rate for the
    // comparison to hold. What is tested is placement and sign, not the filter maths.
    const auto input = input_sections(profile.inputs[0].eq, SamplingRate::Sr96);
    const auto output = output_sections(profile.outputs[0], SamplingRate::Sr96);
    ASSERT_TRUE(input && output);
    ASSERT_EQ(input->size(), 2U);
    ASSERT_EQ(output->size(), 2U);
    for (std::size_t i = 0; i < 2; ++i) {
        const Section& s = (*input)[i];
        EXPECT_THAT(floats_at(image, input_coefficients + 20 * i, 5),
                    ElementsAreArray({s.b0, s.b1, s.b2, -s.a1, -s.a2}));
        const Section& o = (*output)[i];
        EXPECT_THAT(floats_at(image, output_coefficients + 28 * i, 7),
                    ElementsAreArray({o.b0, o.b1, -o.a1, o.b2, -o.a2, 0.0F, 0.0F}));
    }
}

TEST(ImageWriterDeathTest, CustomBandBeyondTheV2SectionFieldStops) {
    const std::vector<Section> sections(8);
    // EXPECT_DEATH runs the statement in a child process, so the abort does not end the test run.
    // The three-bit section count of V2 stops at 7.
    EXPECT_DEATH(with_input_eq({eq_band(Custom{sections})}), "at most 7 sections");
    // V1 holds up to 15.
    EXPECT_EQ(with_input_eq({eq_band(Custom{sections})}, ProfileVersion::V1)[band(0)], 0x87);
}

TEST(ImageWriterDeathTest, RegionOverrunStops) {
    Profile profile = blank_profile(DeviceModel::Ostrel);
    // One tap more than 16384 on a single input is too much, and the writer stops by itself,
    // without profile_limits having been called first.
    profile.inputs[0].fir.taps.assign(16385, 0.0F);
    EXPECT_DEATH(write_profile_image(profile, ProfileVersion::V2), "inside the FIR regions");
}

}  // namespace
}  // namespace dsp_protocol::profile
