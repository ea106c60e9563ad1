// The typed error of reading a binary profile image. Each level names the check that failed and
// carries the offending raw value; `debug_text` prints the nested form that logs and error
// messages show, as in ParseInputChannels(ParseInputChannel(ParseEqFilters(ParseFrequency { raw:
// 50 }))).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>

#include <dsp_protocol/profile/names.hpp>
#include <dsp_protocol/profile/section.hpp>
#include <dsp_protocol/types.hpp>

namespace dsp_protocol::profile {

// Records a refused profile image as one value that holds both the failed check and the path to
// it. Each level holds a std::variant called value whose alternatives are structs nested in that
// level; an alternative carries the offending figures, nothing at all, or, in a member called
// error, the failure from the level below. An error found deep down is therefore wrapped outwards,
// from section to band to channel filter to channel to profile, and is read back by visiting value
// and following error inwards. Inner types come first because a member or variant alternative
// needs a complete type. Defaulted equality compares the whole chain.
struct SectionParseError {
    struct ParseFinitef32 {
        ParseFiniteFloatError error;
        friend bool operator==(const ParseFinitef32&, const ParseFinitef32&) = default;
    };
    std::variant<ParseFinitef32> value;
    friend bool operator==(const SectionParseError&, const SectionParseError&) = default;
};

// A plain struct without a variant, as an unknown type byte is the single way to fail here;
// BandParseError::ParseBandHeader wraps it.
struct InvalidFilterType {
    std::uint8_t raw;
    friend bool operator==(const InvalidFilterType&, const InvalidFilterType&) = default;
};

// Reaches the caller through BandParseError::ParseCrossoverParams. Some alternatives share a name
// with ones in BandParseError, such as ParseFrequency and ParseSlope, but they are distinct types,
// so qualify the name when matching: a visitor for one does not accept the other.
struct CrossoverParamsError {
    struct ParseShape {
        std::uint8_t raw;
        friend bool operator==(const ParseShape&, const ParseShape&) = default;
    };
    struct ParseFrequency {
        std::uint32_t raw;
        friend bool operator==(const ParseFrequency&, const ParseFrequency&) = default;
    };
    struct ParseSlope {
        std::uint8_t raw;
        friend bool operator==(const ParseSlope&, const ParseSlope&) = default;
    };
    // Kept apart from ParseSlope although both hold one byte: the alternative alone tells which
    // slope check refused the value, so merging them would lose that.
    struct ParseLrSlope {
        std::uint8_t raw;
        friend bool operator==(const ParseLrSlope&, const ParseLrSlope&) = default;
    };
    struct ParseBesselNormalisation {
        std::uint8_t raw;
        friend bool operator==(const ParseBesselNormalisation&,
                               const ParseBesselNormalisation&) = default;
    };
    struct ParseChebyRippleError {
        std::uint32_t raw;
        friend bool operator==(const ParseChebyRippleError&,
                               const ParseChebyRippleError&) = default;
    };
    struct ParseChebyAttenuationError {
        std::uint32_t raw;
        friend bool operator==(const ParseChebyAttenuationError&,
                               const ParseChebyAttenuationError&) = default;
    };
    std::variant<ParseShape, ParseFrequency, ParseSlope, ParseLrSlope, ParseBesselNormalisation,
                 ParseChebyRippleError, ParseChebyAttenuationError>
        value;
    friend bool operator==(const CrossoverParamsError&, const CrossoverParamsError&) = default;
};

struct BandParseError {
    struct ParseBandHeader {
        InvalidFilterType error;
        friend bool operator==(const ParseBandHeader&, const ParseBandHeader&) = default;
    };
    struct ParseSecondOrderSection {
        SectionParseError error;
        friend bool operator==(const ParseSecondOrderSection&,
                               const ParseSecondOrderSection&) = default;
    };
    // The two figures have different units: requested counts sections, available_bytes counts
    // bytes. They cannot be compared or subtracted without the stored size of one section.
    struct SectionsExceedCoefficientRegion {
        std::size_t requested;
        std::size_t available_bytes;
        friend bool operator==(const SectionsExceedCoefficientRegion&,
                               const SectionsExceedCoefficientRegion&) = default;
    };
    struct ParseFrequency {
        std::uint32_t raw;
        friend bool operator==(const ParseFrequency&, const ParseFrequency&) = default;
    };
    struct ParseGain {
        // Signed, unlike the frequency and Q values beside it: the stored bits 0xFF38 are held as
        // -200, not 65336.
        std::int16_t raw;
        friend bool operator==(const ParseGain&, const ParseGain&) = default;
    };
    struct ParseQFactor {
        std::uint16_t raw;
        friend bool operator==(const ParseQFactor&, const ParseQFactor&) = default;
    };
    // Concerns a number of the band itself, whereas a failure inside a section arrives through
    // ParseSecondOrderSection. ParseFiniteFloatError is empty, so the refused number is not kept
    // and two of these always compare equal.
    struct ParseFinitef32 {
        ParseFiniteFloatError error;
        friend bool operator==(const ParseFinitef32&, const ParseFinitef32&) = default;
    };
    struct ParseSlope {
        std::uint8_t raw;
        friend bool operator==(const ParseSlope&, const ParseSlope&) = default;
    };
    struct ParseCrossoverShape {
        std::uint8_t raw;
        friend bool operator==(const ParseCrossoverShape&, const ParseCrossoverShape&) = default;
    };
    struct ParseCrossoverParams {
        CrossoverParamsError error;
        friend bool operator==(const ParseCrossoverParams&, const ParseCrossoverParams&) = default;
    };
    // There is no "no error" alternative. A default-constructed BandParseError holds the first
    // one, ParseBandHeader with raw 0, which looks like a real failure; success has to be
    // expressed outside this type, as tl::expected does for the reader.
    std::variant<ParseBandHeader, ParseSecondOrderSection, SectionsExceedCoefficientRegion,
                 ParseFrequency, ParseGain, ParseQFactor, ParseFinitef32, ParseSlope,
                 ParseCrossoverShape, ParseCrossoverParams>
        value;
    friend bool operator==(const BandParseError&, const BandParseError&) = default;
};

// Neither alternative carries data, so equality and any message can tell only which check failed,
// not the bad length or the position of the bad coefficient.
struct FirParseError {
    struct InvalidBufferLen {
        friend bool operator==(const InvalidBufferLen&, const InvalidBufferLen&) = default;
    };
    struct NonFiniteCoefficient {
        friend bool operator==(const NonFiniteCoefficient&, const NonFiniteCoefficient&) = default;
    };
    std::variant<InvalidBufferLen, NonFiniteCoefficient> value;
    friend bool operator==(const FirParseError&, const FirParseError&) = default;
};

// Shared by inputs and outputs. The side is known only from the wrapper,
// ChannelParseError::ParseInputChannel or ParseOutputChannel, so an error taken out of its wrapper
// no longer says which it was.
struct ChannelFilterError {
    struct ParseFirFilter {
        FirParseError error;
        friend bool operator==(const ParseFirFilter&, const ParseFirFilter&) = default;
    };
    // Covers more than EQ bands: BandParseError also has alternatives for crossover shape and
    // parameters, so a bad crossover slope can be found under this name too. No band index is
    // stored.
    struct ParseEqFilters {
        BandParseError error;
        friend bool operator==(const ParseEqFilters&, const ParseEqFilters&) = default;
    };
    // A crossover side on an input channel, which has none.
    struct CrossoverPresent {
        friend bool operator==(const CrossoverPresent&, const CrossoverPresent&) = default;
    };
    std::variant<ParseFirFilter, ParseEqFilters, CrossoverPresent> value;
    friend bool operator==(const ChannelFilterError&, const ChannelFilterError&) = default;
};

// No alternative holds a channel index, so an error that passes through here tells the side and
// the cause but not which channel it was.
struct ChannelParseError {
    // Holds the count asked for but not the limit it broke, unlike IncorrectBufferSize, which
    // carries both figures.
    struct BiquadBandLimitExceeded {
        std::size_t requested;
        friend bool operator==(const BiquadBandLimitExceeded&,
                               const BiquadBandLimitExceeded&) = default;
    };
    // The limit is not stored here either, and it depends on the side: parse.hpp sets 16384 taps
    // for inputs and 36864 for outputs.
    struct FirCoefficientCountLimitExceeded {
        std::size_t requested;
        friend bool operator==(const FirCoefficientCountLimitExceeded&,
                               const FirCoefficientCountLimitExceeded&) = default;
    };
    struct ParseInputChannel {
        ChannelFilterError error;
        friend bool operator==(const ParseInputChannel&, const ParseInputChannel&) = default;
    };
    struct ParseOutputChannel {
        ChannelFilterError error;
        friend bool operator==(const ParseOutputChannel&, const ParseOutputChannel&) = default;
    };
    std::variant<BiquadBandLimitExceeded, FirCoefficientCountLimitExceeded, ParseInputChannel,
                 ParseOutputChannel>
        value;
    friend bool operator==(const ChannelParseError&, const ChannelParseError&) = default;
};

struct ProfileMetaError {
    struct ParseProfileVersion {
        std::uint8_t raw;
        friend bool operator==(const ParseProfileVersion&, const ParseProfileVersion&) = default;
    };
    struct ParseAudioOutput {
        std::uint8_t raw;
        friend bool operator==(const ParseAudioOutput&, const ParseAudioOutput&) = default;
    };
    struct ParseSamplingRate {
        std::uint8_t raw;
        friend bool operator==(const ParseSamplingRate&, const ParseSamplingRate&) = default;
    };
    // For a byte that names no shape at all. A known shape that the model lacks is
    // InvalidDacFilterShape, which needs no raw value because it can only be shape 3.
    struct ParseDacFilterShape {
        std::uint8_t raw;
        friend bool operator==(const ParseDacFilterShape&, const ParseDacFilterShape&) = default;
    };
    // Holds NonAsciiChar rather than NameTextError because a fixed-size field cannot be too long.
    // AsciiName::from_bytes stops at the first NUL, so the bytes 65, 0, 200 give the name A
    // without an error, while 65, 200 fails with byte 200.
    struct ParseProfileName {
        NonAsciiChar error;
        friend bool operator==(const ParseProfileName&, const ParseProfileName&) = default;
    };
    // Shape 3, which the eight-output model lacks.
    struct InvalidDacFilterShape {
        friend bool operator==(const InvalidDacFilterShape&,
                               const InvalidDacFilterShape&) = default;
    };
    std::variant<ParseProfileVersion, ParseAudioOutput, ParseSamplingRate, ParseDacFilterShape,
                 ParseProfileName, InvalidDacFilterShape>
        value;
    friend bool operator==(const ProfileMetaError&, const ProfileMetaError&) = default;
};

struct InputHeaderError {
    struct ParseGain {
        std::int16_t raw;
        friend bool operator==(const ParseGain&, const ParseGain&) = default;
    };
    std::variant<ParseGain> value;
    friend bool operator==(const InputHeaderError&, const InputHeaderError&) = default;
};

struct OutputHeaderError {
    struct ParseGain {
        std::int16_t raw;
        friend bool operator==(const ParseGain&, const ParseGain&) = default;
    };
    struct ParseDelay {
        std::uint16_t raw;
        friend bool operator==(const ParseDelay&, const ParseDelay&) = default;
    };
    struct ParseChannelSource {
        std::uint8_t raw;
        friend bool operator==(const ParseChannelSource&, const ParseChannelSource&) = default;
    };
    struct ParseAnalogueOutputMode {
        std::uint8_t raw;
        friend bool operator==(const ParseAnalogueOutputMode&,
                               const ParseAnalogueOutputMode&) = default;
    };
    struct ParseChannelName {
        NonAsciiChar error;
        friend bool operator==(const ParseChannelName&, const ParseChannelName&) = default;
    };
    // Carries the count because the range depends on the model: output_count gives 8 or 4, so a
    // raw value accepted for one model can be refused for the other.
    struct LinkedChannelOutOfRange {
        std::uint8_t raw;
        std::size_t channel_count;
        friend bool operator==(const LinkedChannelOutOfRange&,
                               const LinkedChannelOutOfRange&) = default;
    };
    std::variant<ParseGain, ParseDelay, ParseChannelSource, ParseAnalogueOutputMode,
                 ParseChannelName, LinkedChannelOutOfRange>
        value;
    friend bool operator==(const OutputHeaderError&, const OutputHeaderError&) = default;
};

// What parse_profile_image returns on failure, describing the first failed check only. The first
// five alternatives wrap an error from a lower level; the last three concern the image or a whole
// design and carry their own figures.
struct ProfileParseError {
    struct ParseProfileMeta {
        ProfileMetaError error;
        friend bool operator==(const ParseProfileMeta&, const ParseProfileMeta&) = default;
    };
    struct ParseInputChannelHeader {
        InputHeaderError error;
        friend bool operator==(const ParseInputChannelHeader&,
                               const ParseInputChannelHeader&) = default;
    };
    struct ParseOutputChannelHeader {
        OutputHeaderError error;
        friend bool operator==(const ParseOutputChannelHeader&,
                               const ParseOutputChannelHeader&) = default;
    };
    struct ParseInputChannels {
        ChannelParseError error;
        friend bool operator==(const ParseInputChannels&, const ParseInputChannels&) = default;
    };
    struct ParseOutputChannels {
        ChannelParseError error;
        friend bool operator==(const ParseOutputChannels&, const ParseOutputChannels&) = default;
    };
    // Both sizes are in bytes. The image size 0x37C00 is 228352, so a buffer one byte short gives
    // expected 228352 and found 228351.
    struct IncorrectBufferSize {
        std::size_t expected;
        std::size_t found;
        friend bool operator==(const IncorrectBufferSize&, const IncorrectBufferSize&) = default;
    };
    // Both figures count sections, unlike SectionsExceedCoefficientRegion. There is a side but no
    // channel index, as the region is shared by that side's channels: parse.hpp gives 64 sections
    // for inputs and 292 for outputs, so 65 input sections do not fit.
    struct DerivedSectionsExceedCoefficientRegion {
        ChannelType channel_type;
        std::size_t sections;
        std::size_t capacity;
        friend bool operator==(const DerivedSectionsExceedCoefficientRegion&,
                               const DerivedSectionsExceedCoefficientRegion&) = default;
    };
    // The index counts within one side, so it means nothing without channel_type: index 0 exists
    // for inputs and for outputs. LimitViolation::Unrepresentable carries the same pair for a
    // candidate profile.
    struct UnrepresentableDesign {
        ChannelType channel_type;
        std::size_t channel_index;
        friend bool operator==(const UnrepresentableDesign&,
                               const UnrepresentableDesign&) = default;
    };
    std::variant<ParseProfileMeta, ParseInputChannelHeader, ParseOutputChannelHeader,
                 ParseInputChannels, ParseOutputChannels, IncorrectBufferSize,
                 DerivedSectionsExceedCoefficientRegion, UnrepresentableDesign>
        value;
    friend bool operator==(const ProfileParseError&, const ProfileParseError&) = default;
};

// The derived debug form; it is also the display text of a ProfileParseError.
std::string debug_text(const SectionParseError& error);
std::string debug_text(const InvalidFilterType& error);
std::string debug_text(const CrossoverParamsError& error);
std::string debug_text(const BandParseError& error);
std::string debug_text(const FirParseError& error);
std::string debug_text(const ChannelFilterError& error);
std::string debug_text(const ChannelParseError& error);
std::string debug_text(const ProfileMetaError& error);
std::string debug_text(const InputHeaderError& error);
std::string debug_text(const OutputHeaderError& error);
// Pass the outermost error to get the full path. An inner error selects its own overload, which
// cannot know the levels that wrapped it.
std::string debug_text(const ProfileParseError& error);
// Declared for the outermost type alone; an inner error has to be wrapped up to ProfileParseError
// before it can be shown this way.
std::string error_text(const ProfileParseError& error);

}  // namespace dsp_protocol::profile
