/*
 * Pins the exact wording that to_string gives for the two error types of profile conversion and
 * legacy import. Each test walks a table that pairs a built error with its expected text, so a
 * changed word, number or punctuation mark fails the matching row.
 */
#include <gtest/gtest.h>

#include <dsp_protocol/profile/import_error.hpp>

namespace dsp_protocol::profile {
namespace {

using C = ConvertError;
using L = LegacyImportError;

TEST(ConvertErrorText, EachVariant) {
    // A list of one channel takes the singular, "channel 5 carries" and "clear it". Two channels
    // are joined with a comma and take the plural, and so does an empty list, which puts nothing
    // between the surrounding spaces.
    const std::pair<ConvertError, const char*> cases[] = {
        {C{C::OutputCount{DeviceModel::Pellow, 8}},
         "a Pellow profile has 4 outputs, this file has 8"},
        {C{C::OutputCount{DeviceModel::Ostrel, 3}},
         "a Ostrel profile has 8 outputs, this file has 3"},
        {C{C::DacFilterShape{DacFilterShape::LinearPhaseFastRollOffLowRipple, DeviceModel::Ostrel}},
         "the Ostrel does not have the Linear Phase Fast Roll Off Low Ripple DAC filter"},
        {C{C::DanglingLink{2, 7}},
         "output 2 is linked to output 7, which this device does not have"},
        {C{C::ConfiguredChannels{{5}}},
         "output channel 5 carries configuration this device has no channel for; clear it in the "
         "profile on the DSP this file was exported from, then export it again"},
        {C{C::ConfiguredChannels{{5, 6}}},
         "output channels 5, 6 carry configuration this device has no channel for; clear them in "
         "the profile on the DSP this file was exported from, then export it again"},
        {C{C::ConfiguredChannels{{}}},
         "output channels  carry configuration this device has no channel for; clear them in the "
         "profile on the DSP this file was exported from, then export it again"},
    };
    for (const auto& [error, text] : cases) {
        EXPECT_EQ(to_string(error), text);
    }
}

TEST(LegacyImportErrorText, EachVariant) {
    using E = ProfileParseError;
    // The text of a Parse error nests the names and values of the inner errors, down to the
    // rejected byte 200, while the other variants read as plain phrases with their numbers or
    // models filled in.
    const std::pair<LegacyImportError, const char*> cases[] = {
        {L{L::Parse{E{E::IncorrectBufferSize{228352, 12}}}},
         "unable to parse data: IncorrectBufferSize { expected: 228352, found: 12 }"},
        {L{L::Parse{E{E::ParseProfileMeta{
             ProfileMetaError{ProfileMetaError::ParseProfileName{NonAsciiChar{200}}}}}}},
         "unable to parse data: ParseProfileMeta(ParseProfileName(NonAsciiChar(200)))"},
        {L{L::Decode{}}, "unable to decode data"},
        {L{L::UnsupportedSchemaVersion{255}}, "unsupported schema version (255)"},
        {L{L::InvalidChannelCount{7}}, "incorrect channel count (found 7)"},
        {L{L::IncorrectModel{DeviceModel::Ostrel, DeviceModel::Pellow}},
         "this is a Ostrel profile, and the connected device is a Pellow"},
    };
    for (const auto& [error, text] : cases) {
        EXPECT_EQ(to_string(error), text);
    }
}

}  // namespace
}  // namespace dsp_protocol::profile
