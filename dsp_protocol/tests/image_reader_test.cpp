/*
 * Checks parse_profile_image on whole profile images built in memory. The tests take a blank
 * image, patch headers, band records, sections or FIR taps into it, and compare the parsed profile
 * or the text of the error. The reader stops at the first failure, so the error cases also fix the
 * order of the checks: size, global fields, input headers, output headers, input channels, output
 * channels. Channels share tables for bands, sections and taps and take their parts in turn, so a
 * count in one channel's header moves the start of the next channel's data.
 */
#include <functional>
#include <limits>

#include <gtest/gtest.h>

#include <dsp_protocol/profile/parse.hpp>

#include "tests/support/image_bytes.hpp"

namespace dsp_protocol::profile {
namespace {

using namespace testing;

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

// A Peq record with valid parameters at band-table index i.
void put_peq(Image& image, std::size_t i, std::uint8_t head = 0x90) {
    // The head byte has the type in bits 0 to 3, the number of stored sections in bits 4 to 6 and,
    // in V2, the enabled flag in bit 7. So 0x90 is an enabled Peq with one stored section, and
    // 0x80 one with none. The fields follow low byte first: frequency 0x002710 = 10000, gain
    // 0x001E = 30 and Q 0x02C3 = 707.
    put_bytes(image, band(i), {head, 0x10, 0x27, 0x00, 0x1E, 0x00, 0xC3, 0x02});
}

// The count claims records from the band table in channel order: with 9 bands on input 0, the
// first band of input 1 is band(9). A channel without bands claims nothing.
void set_input_bands(Image& image, std::size_t channel, std::uint8_t count) {
    put_u8(image, input_header(channel) + 2, count);
}

void set_output_bands(Image& image, std::size_t channel, std::uint8_t count) {
    put_u8(image, output_header(channel) + 2, count);
}

TEST(ImageReader, BufferSizeIsCheckedFirst) {
    for (const std::size_t size :
         {profile_image_size - 1, profile_image_size + 1, std::size_t{0}}) {
        // Filled with 0xFF, the first byte is no valid version either, so this shows that the size
        // is checked before the contents.
        Image image(size, 0xFF);
        EXPECT_EQ(parse_outcome(image, DeviceModel::Ostrel),
                  "IncorrectBufferSize { expected: 228352, found: " + std::to_string(size) + " }");
    }
}

TEST(ImageReader, BlankImagesRead) {
    for (const DeviceModel model : {DeviceModel::Ostrel, DeviceModel::Pellow}) {
        for (const ProfileVersion version : {ProfileVersion::V1, ProfileVersion::V2}) {
            const auto parsed = parse_profile_image(blank_image(model, version), model);
            ASSERT_TRUE(parsed) << debug_text(parsed.error());
            // Both versions of a blank image have to read as the same profile, since the expected
            // value depends on the model alone.
            EXPECT_EQ(*parsed, blank_profile(model));
        }
    }
}

struct ErrorCase {
    const char* name;
    DeviceModel model;
    // Applied to a blank V2 image, which reads without error, so the error comes from the patch
    // alone.
    std::function<void(Image&)> patch;
    const char* expected;
};

class ImageReaderErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ImageReaderErrors, ReportsTheFirstFailedCheck) {
    const ErrorCase& c = GetParam();
    Image image = blank_image(c.model);
    c.patch(image);
    EXPECT_EQ(parse_outcome(image, c.model), c.expected);
}

constexpr auto ostrel = DeviceModel::Ostrel;
constexpr auto pellow = DeviceModel::Pellow;

// Byte 1 packs the audio output in bits 0 and 1, the sampling rate in bit 2 and the DAC filter
// shape in bits 3 and 4. 0x1F thus holds output 3 and also shape 3, which Ostrel refuses; the
// output is reported because it is checked first. 0x18 holds shape 3 with a valid output. Where a
// patch spoils two things, the expected text names the one that is checked earlier.
const ErrorCase error_cases[] = {
    // Global fields.
    {"version", ostrel,
     [](Image& i) {
         // Byte 0 is 0 for V1 and 1 for V2, so 2 is the first unknown version.
         i[0] = 2;
         i[1] = 0x03;  // a bad audio code is not looked at
     },
     "ParseProfileMeta(ParseProfileVersion { raw: 2 })"},
    {"audio output 2", ostrel, [](Image& i) { i[1] = 0x02; },
     "ParseProfileMeta(ParseAudioOutput { raw: 2 })"},
    {"audio output 3", ostrel, [](Image& i) { i[1] = 0x1F; },
     "ParseProfileMeta(ParseAudioOutput { raw: 3 })"},
    {"dac shape 3 on ostrel", ostrel, [](Image& i) { i[1] = 0x18; },
     "ParseProfileMeta(InvalidDacFilterShape)"},
    {"non-ascii name", ostrel,
     [](Image& i) {
         // The name starts at byte 6 and ends at the first zero. 0xC3 (195) stands before that
         // zero, so it is refused; after it, it would be ignored.
         put_bytes(i, 6, {'A', 0xC3, 0});
     },
     "ParseProfileMeta(ParseProfileName(NonAsciiChar(195)))"},
    // Input headers.
    {"input gain 301", ostrel, [](Image& i) { put_i16(i, input_header(0) + 3, 301); },
     "ParseInputChannelHeader(ParseGain { raw: 301 })"},
    {"input 1 gain -1201", ostrel,
     [](Image& i) {
         // Gains run from -1200 to 300, so this is one below the range, as 301 in the case before
         // is one above.
         put_i16(i, input_header(1) + 3, -1201);
         put_i16(i, output_header(0) + 5, 400);  // outputs come later
     },
     "ParseInputChannelHeader(ParseGain { raw: -1201 })"},
    // Output headers.
    {"output gain", ostrel,
     [](Image& i) {
         // An output header has its gain at offset 5 and its name from offset 8. The bad name byte
         // shows that the gain is checked first.
         put_i16(i, output_header(7) + 5, 301);
         i[output_header(7) + 8] = 0x80;
     },
     "ParseOutputChannelHeader(ParseGain { raw: 301 })"},
    {"linked index beyond pellow's outputs", pellow,
     [](Image& i) {
         // The top three bits of this byte hold the linked channel, so they can say 5 while this
         // model's outputs are numbered 0 to 3.
         i[output_header(2) + 7] = 5 << 5;
         i[output_header(2) + 8] = 0x80;  // the name comes after the link
     },
     "ParseOutputChannelHeader(LinkedChannelOutOfRange { raw: 5, channel_count: 4 })"},
    {"output name", ostrel,
     [](Image& i) {
         i[output_header(1) + 8] = 'X';
         i[output_header(1) + 9] = 0xFF;
     },
     "ParseOutputChannelHeader(ParseChannelName(NonAsciiChar(255)))"},
    {"output header before input channels", ostrel,
     [](Image& i) {
         // 61 bands are too many for the inputs, but the headers of all channels are read before
         // the contents of any channel.
         set_input_bands(i, 0, 61);
         put_i16(i, output_header(3) + 5, -1300);
     },
     "ParseOutputChannelHeader(ParseGain { raw: -1300 })"},
    // Input channel totals.
    {"input bands 30 + 31, taps also over", ostrel,
     [](Image& i) {
         // The limit applies to the sum over the inputs, 30 + 31 = 61. The taps are over their
         // limit too, and the bands are checked before them.
         set_input_bands(i, 0, 30);
         set_input_bands(i, 1, 31);
         put_u16(i, input_header(0), 16385);
     },
     "ParseInputChannels(BiquadBandLimitExceeded { requested: 61 })"},
    {"input taps", ostrel,
     [](Image& i) {
         put_u16(i, input_header(0), 16000);
         // Again a sum: 16000 + 385 = 16385 taps.
         put_u16(i, input_header(1), 385);
     },
     "ParseInputChannels(FirCoefficientCountLimitExceeded { requested: 16385 })"},
    {"input tap not finite", ostrel,
     [](Image& i) {
         put_u16(i, input_header(1), 2);
         // Taps take 4 bytes each. Input 0 has none, so those of input 1 start at the beginning of
         // the region and this is its second tap.
         put_f32(i, input_fir + 4, inf);
     },
     "ParseInputChannels(ParseInputChannel(ParseFirFilter(NonFiniteCoefficient)))"},
    {"input band frequency 5 Hz", ostrel,
     [](Image& i) {
         set_input_bands(i, 0, 1);
         put_peq(i, 0, 0x80);
         // Frequencies are stored in tenths of a hertz, so 50 is 5 Hz. The lowest value accepted
         // is 100.
         put_u24(i, band(0) + 1, 50);
     },
     "ParseInputChannels(ParseInputChannel(ParseEqFilters(ParseFrequency { raw: 50 })))"},
    {"type code 14", ostrel,
     [](Image& i) {
         set_input_bands(i, 1, 2);
         put_peq(i, 0, 0x80);
         // The low four bits give type 14. Input 0 has no bands, so band(0) and band(1) both
         // belong to input 1.
         i[band(1)] = 0x8E;
     },
     "ParseInputChannels(ParseInputChannel(ParseEqFilters(ParseBandHeader(InvalidFilterType { "
     "raw: 14 }))))"},
    {"type code 15 before a bad frequency", ostrel,
     [](Image& i) {
         // The head bytes of a channel's bands are checked before the parameters of any of them.
         // Band 0 has a frequency of 0, yet the unknown type of band 1 is what gets reported.
         set_input_bands(i, 0, 2);
         put_peq(i, 0, 0x80);
         put_u24(i, band(0) + 1, 0);
         i[band(1)] = 0x0F;
     },
     "ParseInputChannels(ParseInputChannel(ParseEqFilters(ParseBandHeader(InvalidFilterType { "
     "raw: 15 }))))"},
    {"crossover on an input, disabled", ostrel,
     [](Image& i) {
         set_input_bands(i, 0, 1);
         // Type 5 is a low-pass crossover, and bit 7 is clear, so it is disabled. Its parameters
         // are valid; an input refuses it all the same.
         put_bytes(i, band(0), {0x15, 0x01, 0xE8, 0x03, 0x00, 0x00});
     },
     "ParseInputChannels(ParseInputChannel(CrossoverPresent))"},
    {"input section not finite", ostrel,
     [](Image& i) {
         set_input_bands(i, 0, 1);
         i[band(0)] = 0x97;  // custom, one section
         put_f32(i, input_coefficients, 1.0F);
         // A section is five floats, 20 bytes in the input region, so offset 16 is the last
         // coefficient of the first section.
         put_f32(i, input_coefficients + 16, nan);
     },
     "ParseInputChannels(ParseInputChannel(ParseEqFilters(ParseSecondOrderSection(ParseFinitef32("
     "ParseFiniteFloatError)))))"},
    {"input sections beyond the region", ostrel,
     [](Image& i) {
         set_input_bands(i, 0, 10);
         for (std::size_t b = 0; b < 10; ++b) {
             // 70 sections need 1400 bytes, while the region has 1280, room for 64.
             i[band(b)] = 0xF7;  // custom, 7 sections: 70 in all
         }
     },
     "ParseInputChannels(ParseInputChannel(ParseEqFilters(SectionsExceedCoefficientRegion { "
     "requested: 70, available_bytes: 1280 })))"},
    {"second input finds what the first left", ostrel,
     [](Image& i) {
         set_input_bands(i, 0, 9);
         set_input_bands(i, 1, 1);
         for (std::size_t b = 0; b < 9; ++b) {
             i[band(b)] = 0xF7;  // 63 sections of identity: b0 = 1
             put_f32(i, input_coefficients + 20 * 7 * b, 1.0F);
         }
         // Input 0 used 63 x 20 = 1260 of the 1280 bytes. The head 0xA7 asks for two custom
         // sections, 40 bytes, and 20 are left.
         i[band(9)] = 0xA7;
     },
     "ParseInputChannels(ParseInputChannel(ParseEqFilters(SectionsExceedCoefficientRegion { "
     "requested: 2, available_bytes: 20 })))"},
    // Output channels.
    {"output bands", ostrel,
     [](Image& i) {
         for (std::size_t c = 0; c < 8; ++c) {
             set_output_bands(i, c, 36);
         }
         // Seven outputs with 36 bands and one with 37 make 252 + 37 = 289.
         set_output_bands(i, 7, 37);
         put_u16(i, output_header(0), 40000);
     },
     "ParseOutputChannels(BiquadBandLimitExceeded { requested: 289 })"},
    {"output taps", pellow,
     [](Image& i) {
         for (std::size_t c = 0; c < 4; ++c) {
             put_u16(i, output_header(c), 9216);
         }
         // 3 x 9216 + 9217 = 36865 taps over the four outputs.
         put_u16(i, output_header(3), 9217);
     },
     "ParseOutputChannels(FirCoefficientCountLimitExceeded { requested: 36865 })"},
    {"output tap not finite", ostrel,
     [](Image& i) {
         put_u16(i, output_header(0), 1);
         put_f32(i, output_fir, -inf);
     },
     "ParseOutputChannels(ParseOutputChannel(ParseFirFilter(NonFiniteCoefficient)))"},
    {"output sections need 293", ostrel,
     [](Image& i) {
         set_output_bands(i, 0, 42);
         for (std::size_t b = 0; b < 42; ++b) {
             i[band(b)] = 0xF7;
         }
         // A section takes 28 bytes in the output region and not 20 as for the inputs: 292 of them
         // need 8176 of the 8192 bytes, and 293 would need 8204.
         i[band(41)] = 0xE7;  // 41 x 7 + 6 = 293
     },
     "ParseOutputChannels(ParseOutputChannel(ParseEqFilters(SectionsExceedCoefficientRegion { "
     "requested: 293, available_bytes: 8192 })))"},
    {"output section not finite", ostrel,
     [](Image& i) {
         set_output_bands(i, 0, 1);
         i[band(0)] = 0x97;
         put_f32(i, output_coefficients + 8, nan);
     },
     "ParseOutputChannels(ParseOutputChannel(ParseEqFilters(ParseSecondOrderSection("
     "ParseFinitef32(ParseFiniteFloatError)))))"},
    {"crossover shape 5", ostrel,
     [](Image& i) {
         set_output_bands(i, 0, 1);
         // The second byte of a crossover record is the shape, for which 0 to 4 are known.
         // Frequency 0 and slope 9 are bad as well, so this also shows that the shape is checked
         // before them.
         put_bytes(i, band(0), {0x96, 0x05, 0x00, 0x00, 0x00, 0x09});
     },
     "ParseOutputChannels(ParseOutputChannel(ParseEqFilters(ParseCrossoverShape { raw: 5 })))"},
};

INSTANTIATE_TEST_SUITE_P(Cases, ImageReaderErrors, ::testing::ValuesIn(error_cases),
                         [](const auto& param_info) {
                             // googletest takes only letters, digits and underscores here and
                             // wants the names to be unique, so two case names must not differ in
                             // punctuation alone.
                             std::string name = param_info.param.name;
                             for (char& ch : name) {
                                 // The cast is needed because std::isalnum is undefined for
                                 // negative values, and a plain char may be negative.
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) {
                                     ch = '_';
                                 }
                             }
                             return name;
                         });

// Parameter checks of one band record on output 0.
struct BandCase {
    std::initializer_list<std::uint8_t> record;
    const char* expected;  // inside ParseEqFilters(...)
};

// The second byte of an all-pass record is its order, 0 for the first and 1 for the second, and
// the coefficients follow as floats, low byte first: 00 00 C0 7F is a NaN and 00 00 80 FF is minus
// infinity. In a crossover record the second byte is the shape, followed by frequency, slope and
// the parameter of that shape. Linkwitz-Riley (shape 4) has a slope range of its own, so a slope
// byte of 4 is refused there.
TEST(ImageReader, BandParameterChecksInOrder) {
    // Within a type, the cases often leave later fields bad and mend one field at a time. The
    // first Peq has frequency 0x061A81 = 400001, gain 301 and Q 0, all out of range, and must
    // report the frequency. The next has a good frequency and must report the gain, and the last
    // two have gain 300, which is allowed, and a Q just below and just above its range.
    const BandCase cases[] = {
        // Peq: frequency, gain, q.
        {{0x90, 0x81, 0x1A, 0x06, 0x2D, 0x01, 0x00, 0x00}, "ParseFrequency { raw: 400001 }"},
        {{0x90, 0x10, 0x27, 0x00, 0x2D, 0x01, 0x00, 0x00}, "ParseGain { raw: 301 }"},
        {{0x90, 0x10, 0x27, 0x00, 0x2C, 0x01, 0x63, 0x00}, "ParseQFactor { raw: 99 }"},
        {{0x90, 0x10, 0x27, 0x00, 0x2C, 0x01, 0x51, 0xC3}, "ParseQFactor { raw: 50001 }"},
        // Notch: frequency, q.
        {{0x91, 0x63, 0x00, 0x00, 0x00, 0x00}, "ParseFrequency { raw: 99 }"},
        {{0x91, 0x64, 0x00, 0x00, 0x00, 0x00}, "ParseQFactor { raw: 0 }"},
        // Shelf: frequency, slope, gain.
        {{0x92, 0x64, 0x00, 0x00, 0x08, 0xFF, 0x7F}, "ParseSlope { raw: 8 }"},
        {{0x93, 0x64, 0x00, 0x00, 0x07, 0x00, 0x80}, "ParseGain { raw: -32768 }"},
        // All-pass: frequency, then the coefficients.
        {{0x94, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0x7F}, "ParseFrequency { raw: 0 }"},
        {{0x94, 0x00, 0x64, 0x00, 0x00, 0x00, 0x00, 0xC0, 0x7F},
         "ParseFinitef32(ParseFiniteFloatError)"},
        {{0x94, 0x01, 0x64, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0xFF},
         "ParseFinitef32(ParseFiniteFloatError)"},
        // ShelfRbj: frequency, gain.
        {{0x98, 0x64, 0x00, 0x00, 0x2D, 0x01}, "ParseGain { raw: 301 }"},
        // AllPassQ: frequency, q.
        {{0x9A, 0x64, 0x00, 0x00, 0x00, 0x00}, "ParseQFactor { raw: 0 }"},
        // LinkwitzTransform: f_zero, q_zero, f_pole, q_pole.
        {{0x9B, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, "ParseFrequency { raw: 0 }"},
        {{0x9B, 0x64, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, "ParseQFactor { raw: 0 }"},
        {{0x9B, 0x64, 0x00, 0x00, 0x64, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
         "ParseFrequency { raw: 0 }"},
        {{0x9B, 0x64, 0x00, 0x00, 0x64, 0x00, 0x64, 0x00, 0x00, 0x00, 0x00},
         "ParseQFactor { raw: 0 }"},
        // ShelfQ: frequency, gain, q.
        {{0x9D, 0x64, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, "ParseQFactor { raw: 0 }"},
        {{0x9C, 0x64, 0x00, 0x00, 0x2D, 0x01, 0x00, 0x00}, "ParseGain { raw: 301 }"},
        // Crossover sides: frequency, slope, shape parameter.
        {{0x95, 0x01, 0x63, 0x00, 0x00, 0x09}, "ParseCrossoverParams(ParseFrequency { raw: 99 })"},
        {{0x96, 0x04, 0x20, 0x03, 0x00, 0x04}, "ParseCrossoverParams(ParseLrSlope { raw: 4 })"},
        {{0x96, 0x01, 0x20, 0x03, 0x00, 0x08}, "ParseCrossoverParams(ParseSlope { raw: 8 })"},
        {{0x95, 0x00, 0x20, 0x03, 0x00, 0x08, 0x02}, "ParseCrossoverParams(ParseSlope { raw: 8 })"},
        {{0x95, 0x00, 0x20, 0x03, 0x00, 0x07, 0x02},
         "ParseCrossoverParams(ParseBesselNormalisation { raw: 2 })"},
        {{0x95, 0x02, 0x20, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
         "ParseCrossoverParams(ParseChebyRippleError { raw: 0 })"},
        {{0x95, 0x02, 0x20, 0x03, 0x00, 0x00, 0xF5, 0x01, 0x00, 0x00},
         "ParseCrossoverParams(ParseChebyRippleError { raw: 501 })"},
        {{0x95, 0x03, 0x20, 0x03, 0x00, 0x00, 0xC7, 0x00, 0x00, 0x00},
         "ParseCrossoverParams(ParseChebyAttenuationError { raw: 199 })"},
        {{0x95, 0x03, 0x20, 0x03, 0x00, 0x00, 0xB1, 0x04, 0x00, 0x00},
         "ParseCrossoverParams(ParseChebyAttenuationError { raw: 1201 })"},
    };
    for (const BandCase& c : cases) {
        Image image = blank_image(DeviceModel::Ostrel);
        // An output is used because an input would refuse the crossover records in the table.
        set_output_bands(image, 0, 1);
        image[band(0)] = 0;
        put_bytes(image, band(0), c.record);
        // The record says one section: give it an identity section.
        put_f32(image, output_coefficients, 1.0F);
        EXPECT_EQ(parse_outcome(image, DeviceModel::Ostrel),
                  std::string{"ParseOutputChannels(ParseOutputChannel(ParseEqFilters("} +
                      c.expected + ")))")
            << "record type " << (*c.record.begin() & 0x0F);
    }
}

TEST(ImageReader, DerivedSectionsExceedTheCoefficientRegions) {
    // Stored section counts of 0 pass the region check; the shelves still need 4 sections each.
    Image inputs = blank_image(DeviceModel::Ostrel);
    // Sixteen shelves with slope index 7 (order 8) need 4 sections each, 64 in all, which is just
    // what the input region holds. The Peq as seventeenth band makes 65. The stored counts are 0,
    // so the error can come only from the sections that the bands will need.
    set_input_bands(inputs, 0, 17);
    for (std::size_t b = 0; b < 16; ++b) {
        put_bytes(inputs, band(b), {0x82, 0x10, 0x27, 0x00, 0x07, 0x00, 0x00});
    }
    put_peq(inputs, 16, 0x80);
    EXPECT_EQ(parse_outcome(inputs, DeviceModel::Ostrel),
              "DerivedSectionsExceedCoefficientRegion { channel_type: Input, sections: 65, "
              "capacity: 64 }");

    Image outputs = blank_image(DeviceModel::Ostrel);
    for (std::size_t c = 0; c < 8; ++c) {
        // Makes 11 + 7 x 9 = 74 bands: 73 shelves with 4 sections each give 292, and the last
        // record, which belongs to output 7, adds the one too many.
        set_output_bands(outputs, c, c == 0 ? 11 : 9);
    }
    for (std::size_t b = 0; b < 73; ++b) {
        put_bytes(outputs, band(b), {0x83, 0x10, 0x27, 0x00, 0x07, 0x00, 0x00});
    }
    put_bytes(outputs, band(73), {0x86, 0x01, 0x20, 0x03, 0x00, 0x00});  // one more section
    EXPECT_EQ(parse_outcome(outputs, DeviceModel::Ostrel),
              "DerivedSectionsExceedCoefficientRegion { channel_type: Output, sections: 293, "
              "capacity: 292 }");
    outputs[band(73)] = 0x80;  // a Peq in its place: still 293
    put_peq(outputs, 73, 0x80);
    EXPECT_NE(parse_outcome(outputs, DeviceModel::Ostrel), "ok");
    // Output 7 no longer claims the last record, which stays in the image but belongs to no
    // channel now.
    set_output_bands(outputs, 7, 8);  // 292 sections fit
    EXPECT_EQ(parse_outcome(outputs, DeviceModel::Ostrel), "ok");
}

TEST(ImageReader, AcceptedEdgeValues) {
    Image image = blank_image(DeviceModel::Pellow);
    image[1] = 0x18 | 0x04 | 0x01;  // shape 3 is fine on the four-output model
    // The bytes after the first zero are not checked, so 0xC3 does no harm there.
    put_bytes(image, 6, {'A', 'B', 0, 0xC3, 'x'});
    put_i16(image, input_header(0) + 3, -1200);
    put_i16(image, input_header(1) + 3, 300);
    put_i16(image, output_header(1) + 5, 300);
    image[output_header(1) + 7] = 1 << 5;  // its own index: not linked
    // Link index 3 in the top three bits and source Both in bits 2 and 3. Of the other three bits,
    // the two that are set give the XLR mode and the mute, and the clear one leaves the channel
    // not inverted.
    image[output_header(2) + 7] = 3 << 5 | 0x10 | 0x03 << 2 | 0x01;
    put_bytes(image, output_header(2) + 8, {'S', 'u', 'b', 0, 0xFF});
    put_u16(image, output_header(2) + 3, 0xFFFF);
    image[output_header(3) + 20] = 0;  // FIR flag cleared, but no taps
    const auto parsed = parse_profile_image(image, DeviceModel::Pellow);
    ASSERT_TRUE(parsed) << debug_text(parsed.error());
    EXPECT_EQ(parsed->name.text(), "AB");
    // Equal to a name built from the text alone, so the bytes after the zero must not affect the
    // comparison.
    EXPECT_EQ(parsed->name, *ProfileName::from_text("AB"));
    EXPECT_EQ(parsed->dac_filter_shape, DacFilterShape::LinearPhaseFastRollOffLowRipple);
    EXPECT_EQ(parsed->sampling_rate, SamplingRate::Sr192);
    EXPECT_EQ(parsed->audio_output, AudioOutput::Digital);
    EXPECT_EQ(parsed->inputs[0].gain, -1200);
    EXPECT_EQ(parsed->inputs[1].gain, 300);
    EXPECT_EQ(parsed->outputs[1].linked_to, std::nullopt);
    const OutputChannel& o = parsed->outputs[2];
    EXPECT_EQ(o.linked_to, std::optional<std::size_t>{3});
    EXPECT_EQ(o.source, ChannelSource::Both);
    EXPECT_EQ(o.analogue_output_mode, AnalogueOutputMode::Xlr);
    EXPECT_TRUE(o.muted);
    EXPECT_FALSE(o.inverted);
    EXPECT_EQ(o.delay, 0xFFFF);
    EXPECT_EQ(o.name.text(), "Sub");
    // Without taps the cleared flag has no effect, and the empty filter reads as enabled.
    EXPECT_TRUE(parsed->outputs[3].fir.enabled);
}

TEST(ImageReader, FirTapsAndFlags) {
    Image image = blank_image(DeviceModel::Ostrel);
    put_u16(image, input_header(0), 3);
    // Taps are stored last first: 1, 2, 3 in the image read as 3, 2, 1. Input 1 starts where input
    // 0 ended, 3 x 4 = 12 bytes into the region, while the outputs have a region of their own.
    put_f32(image, input_fir, 1.0F);
    put_f32(image, input_fir + 4, 2.0F);
    put_f32(image, input_fir + 8, 3.0F);
    image[input_header(0) + 5] = 0;  // disabled
    put_u16(image, input_header(1), 1);
    put_f32(image, input_fir + 12, 4.0F);
    put_u16(image, output_header(5), 2);
    put_f32(image, output_fir, 5.0F);
    put_f32(image, output_fir + 4, 6.0F);
    image[output_header(5) + 20] = 0;
    const auto v2 = parse_profile_image(image, DeviceModel::Ostrel);
    ASSERT_TRUE(v2);
    EXPECT_EQ(v2->inputs[0].fir, (FirFilter{{3.0F, 2.0F, 1.0F}, false}));
    EXPECT_EQ(v2->inputs[1].fir, (FirFilter{{4.0F}, true}));
    EXPECT_EQ(v2->outputs[5].fir, (FirFilter{{6.0F, 5.0F}, false}));
    // V1 stores no FIR flag: every FIR reads enabled.
    image[0] = 0;
    const auto v1 = parse_profile_image(image, DeviceModel::Ostrel);
    ASSERT_TRUE(v1);
    EXPECT_TRUE(v1->inputs[0].fir.enabled);
    EXPECT_TRUE(v1->outputs[5].fir.enabled);
}

TEST(ImageReader, V1BandByteAndPairedInputSections) {
    Image image = blank_image(DeviceModel::Ostrel, ProfileVersion::V1);
    set_input_bands(image, 0, 2);
    image[band(0)] = 0x17;  // custom, one section, and no enabled bit in V1
    image[band(1)] = 0x27;  // custom, two sections
    // V1 stores input sections in pairs with their coefficients interleaved: of the first ten
    // floats the odd ones are section 0 and the even ones section 1. A section without a partner,
    // here 11 to 15, is stored plainly. The pairing ignores band borders, since section 0 belongs
    // to the first band and section 1 to the second. a1 and a2 are stored with the opposite sign,
    // so section 0 reads as 1, 3, 5, -7, -9.
    const float stored[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    for (std::size_t k = 0; k < 15; ++k) {
        put_f32(image, input_coefficients + 4 * k, stored[k]);
    }
    const auto parsed = parse_profile_image(image, DeviceModel::Ostrel);
    ASSERT_TRUE(parsed) << debug_text(parsed.error());
    const auto& eq = parsed->inputs[0].eq;
    ASSERT_EQ(eq.size(), 2U);
    EXPECT_EQ(eq[0], (EqFilter{true, Custom{{Section{1, 3, 5, -7, -9}}}}));
    EXPECT_EQ(eq[1],
              (EqFilter{true, Custom{{Section{2, 4, 6, -8, -10}, Section{11, 12, 13, -14, -15}}}}));
    // The same bytes as V2: plain sections, and bit 7 clear means disabled.
    image[0] = 1;
    const auto v2 = parse_profile_image(image, DeviceModel::Ostrel);
    ASSERT_TRUE(v2);
    EXPECT_EQ(v2->inputs[0].eq[0], (EqFilter{false, Custom{{Section{1, 2, 3, -4, -5}}}}));
}

TEST(ImageReader, V1SectionCountUsesFourBits) {
    Image image = blank_image(DeviceModel::Ostrel, ProfileVersion::V1);
    set_output_bands(image, 0, 1);
    // V1 has no enabled flag in the head, so all four upper bits are the count and 0xF7 means 15
    // sections. In V2 the same byte is an enabled band with 7.
    image[band(0)] = 0xF7;
    for (std::size_t s = 0; s < 15; ++s) {
        put_f32(image, output_coefficients + 28 * s, 1.0F);
    }
    const auto parsed = parse_profile_image(image, DeviceModel::Ostrel);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(std::get<Custom>(parsed->outputs[0].eq.at(0).kind).sections.size(), 15U);
}

TEST(ImageReader, NonCustomBandsDiscardTheirStoredSections) {
    Image image = blank_image(DeviceModel::Ostrel);
    set_input_bands(image, 0, 3);
    // The reader has to step over the three sections this Peq claims, although it does not keep
    // them. The loop below numbers the sections through b0, so the custom band must get the fourth
    // one, with b0 = 4. If the step were left out, it would get 1.
    put_peq(image, 0, 0xB0);                                    // a Peq that says three sections
    image[band(1)] = 0x97;                                      // custom, one section
    put_bytes(image, band(2), {0x84, 0x02, 0x10, 0x27, 0x00});  // order byte 2: first order
    for (std::size_t s = 0; s < 4; ++s) {
        put_f32(image, input_coefficients + 20 * s, static_cast<float>(s + 1));
    }
    const auto parsed = parse_profile_image(image, DeviceModel::Ostrel);
    ASSERT_TRUE(parsed) << debug_text(parsed.error());
    const auto& eq = parsed->inputs[0].eq;
    EXPECT_EQ(eq[0], (EqFilter{true, Peq{10000, 30, 707}}));
    EXPECT_EQ(eq[1], (EqFilter{true, Custom{{Section{4, 0, 0, 0, 0}}}}));
    EXPECT_EQ(eq[2], (EqFilter{true, AllPass1{10000, 0.0F}}));
}

TEST(ImageReader, CrossoverSides) {
    Image image = blank_image(DeviceModel::Ostrel);
    // The outputs before this one have no bands, so its records start at band(0).
    set_output_bands(image, 4, 4);
    put_bytes(image, band(0), {0x96, 0x04, 0x20, 0x03, 0x00, 0x01});                    // HP LR
    put_bytes(image, band(1), {0x15, 0x02, 0xE8, 0x03, 0x00, 0x02, 0x32, 0x00, 0, 0});  // LP C1
    // Same side as band 0, so it replaces it: shape 0 is Bessel, parameter 1 its phase
    // normalisation, slope byte 2 the third order and 0x0320 the frequency 800.
    put_bytes(image, band(2), {0x96, 0x00, 0x20, 0x03, 0x00, 0x02, 0x01});  // later HP wins
    put_bytes(image, band(3), {0x90, 0x10, 0x27, 0x00, 0x00, 0x00, 0xC3, 0x02});
    const auto parsed = parse_profile_image(image, DeviceModel::Ostrel);
    ASSERT_TRUE(parsed) << debug_text(parsed.error());
    const OutputChannel& o = parsed->outputs[4];
    EXPECT_EQ(o.high_pass,
              (CrossoverFilter{true, Bessel{Normalisation::Phase}, Slope::Order3, 800}));
    // Bit 7 of the head 0x15 is clear, so the low-pass is kept but disabled. Its parameter 0x32 is
    // the ripple, 50.
    EXPECT_EQ(o.low_pass, (CrossoverFilter{false, Chebyshev1{50}, Slope::Order3, 1000}));
    // Crossover records go to high_pass and low_pass and do not stay among the equaliser bands, so
    // just the Peq is left.
    EXPECT_EQ(o.eq.size(), 1U);
}

}  // namespace
}  // namespace dsp_protocol::profile

namespace dsp_protocol::profile {
namespace {

// Variants the image layout cannot produce still print in the same form.
TEST(ProfileParseErrorText, VariantsTheReaderNeverRaises) {
    using E = ProfileParseError;
    using CP = ChannelParseError;
    using CF = ChannelFilterError;
    // These values do not fit the fields of the image: the sampling rate and the analogue output
    // mode have one bit each, and the DAC shape and the channel source two. The largest delay,
    // 65535, does fit but is accepted by the reader. The errors are therefore built by hand, one
    // nested in the other from the outside in, as the expected text shows them.
    const std::pair<ProfileParseError, const char*> cases[] = {
        {E{E::ParseProfileMeta{ProfileMetaError{ProfileMetaError::ParseSamplingRate{2}}}},
         "ParseProfileMeta(ParseSamplingRate { raw: 2 })"},
        {E{E::ParseProfileMeta{ProfileMetaError{ProfileMetaError::ParseDacFilterShape{9}}}},
         "ParseProfileMeta(ParseDacFilterShape { raw: 9 })"},
        {E{E::ParseOutputChannelHeader{OutputHeaderError{OutputHeaderError::ParseDelay{65535}}}},
         "ParseOutputChannelHeader(ParseDelay { raw: 65535 })"},
        {E{E::ParseOutputChannelHeader{
             OutputHeaderError{OutputHeaderError::ParseChannelSource{4}}}},
         "ParseOutputChannelHeader(ParseChannelSource { raw: 4 })"},
        {E{E::ParseOutputChannelHeader{
             OutputHeaderError{OutputHeaderError::ParseAnalogueOutputMode{2}}}},
         "ParseOutputChannelHeader(ParseAnalogueOutputMode { raw: 2 })"},
        {E{E::ParseOutputChannels{CP{CP::ParseOutputChannel{
             CF{CF::ParseFirFilter{FirParseError{FirParseError::InvalidBufferLen{}}}}}}}},
         "ParseOutputChannels(ParseOutputChannel(ParseFirFilter(InvalidBufferLen)))"},
        {E{E::ParseOutputChannels{CP{CP::ParseOutputChannel{
             CF{CF::ParseEqFilters{BandParseError{BandParseError::ParseCrossoverParams{
                 CrossoverParamsError{CrossoverParamsError::ParseShape{7}}}}}}}}}},
         "ParseOutputChannels(ParseOutputChannel(ParseEqFilters(ParseCrossoverParams(ParseShape { "
         "raw: 7 }))))"},
        {E{E::UnrepresentableDesign{ChannelType::Output, 7}},
         "UnrepresentableDesign { channel_type: Output, channel_index: 7 }"},
    };
    for (const auto& [error, text] : cases) {
        EXPECT_EQ(debug_text(error), text);
        // For these variants both functions have to return the same text.
        EXPECT_EQ(error_text(error), text);
    }
}

}  // namespace
}  // namespace dsp_protocol::profile
