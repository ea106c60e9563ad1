/*
 * Builds one-line debug strings for the nested errors of profile parsing. Except for
 * InvalidFilterType, which holds a plain raw value, each debug_text overload visits the variant in
 * its error's value member. An alternative prints as a bare name, as a record of its fields, or as
 * its name wrapped around the text of the error inside it. Calls therefore run from
 * ProfileParseError down to the innermost error, and the string grows outwards from there. Variant
 * and field names are string literals, so renaming a type leaves the text as it was until the
 * literal is edited too.
 */
#include <initializer_list>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include <dsp_protocol/profile/parse_error.hpp>
#include <quorvane/overloaded.hpp>

namespace dsp_protocol::profile {
namespace {

using Field = std::pair<std::string_view, std::string>;

// `Name { a: 1, b: 2 }`, the form of a variant with named fields.
std::string record(std::string_view name, std::initializer_list<Field> fields) {
    // Copies the name into an owning string, so the views passed in need to live only for the
    // call. Values arrive already formatted and are inserted without quotes or escapes. An empty
    // list would leave two spaces between the braces; alternatives without data return their bare
    // name and don't come here.
    std::string text{name};
    text += " { ";
    bool first = true;
    for (const auto& [field, value] : fields) {
        // Putting the separator before each field except the first avoids a trailing comma without
        // having to know the list's length.
        if (!first) {
            text += ", ";
        }
        first = false;
        text += field;
        text += ": ";
        text += value;
    }
    text += " }";
    return text;
}

// `Name(inner)`, the form of a variant that wraps another error.
std::string wrap(std::string_view name, const std::string& inner) {
    return fmt::format("{}({})", name, inner);
}

// T must be a type that fmt can format. fmt prints std::uint8_t as a number, not as a character,
// so a raw byte of 7 with the name ParseGain gives `ParseGain { raw: 7 }`.
template <class T>
std::string raw(std::string_view name, T value) {
    return record(name, {{"raw", fmt::to_string(value)}});
}

// Field owns its value as a std::string, and a string_view doesn't convert to one implicitly, so
// the copy is spelled out here.
std::string channel_type_text(ChannelType type) {
    return std::string{debug_text(type)};
}

}  // namespace

// One lambda is enough while the variant has a single alternative. std::visit needs a callable
// that accepts all alternatives, so adding a second one stops this from compiling until it is
// handled.
std::string debug_text(const SectionParseError& error) {
    return std::visit(
        [](const SectionParseError::ParseFinitef32& e) {
            return wrap("ParseFinitef32", debug_text(e.error));
        },
        error.value);
}

// There is no variant to visit here; the error itself carries the raw value.
std::string debug_text(const InvalidFilterType& error) {
    return raw("InvalidFilterType", error.raw);
}

std::string debug_text(const CrossoverParamsError& error) {
    using E = CrossoverParamsError;
    // Overloaded merges the lambdas into one callable, and std::visit picks the one whose
    // parameter matches the alternative held. All of the alternatives here carry a raw value, so
    // they differ only in the name they print.
    return std::visit(
        quorvane::Overloaded{
            [](const E::ParseShape& e) { return raw("ParseShape", e.raw); },
            [](const E::ParseFrequency& e) { return raw("ParseFrequency", e.raw); },
            [](const E::ParseSlope& e) { return raw("ParseSlope", e.raw); },
            [](const E::ParseLrSlope& e) { return raw("ParseLrSlope", e.raw); },
            [](const E::ParseBesselNormalisation& e) {
                return raw("ParseBesselNormalisation", e.raw);
            },
            [](const E::ParseChebyRippleError& e) { return raw("ParseChebyRippleError", e.raw); },
            [](const E::ParseChebyAttenuationError& e) {
                return raw("ParseChebyAttenuationError", e.raw);
            },
        },
        error.value);
}

// Mixes the three forms: alternatives with an inner error recurse through debug_text, where the
// type of e.error selects the overload, those with a raw value go through raw, and the size error
// lists its two numbers.
std::string debug_text(const BandParseError& error) {
    using E = BandParseError;
    return std::visit(
        quorvane::Overloaded{
            [](const E::ParseBandHeader& e) {
                return wrap("ParseBandHeader", debug_text(e.error));
            },
            [](const E::ParseSecondOrderSection& e) {
                return wrap("ParseSecondOrderSection", debug_text(e.error));
            },
            [](const E::SectionsExceedCoefficientRegion& e) {
                // Fields print in the order of this list. With requested 3 and available_bytes 40
                // the text is `SectionsExceedCoefficientRegion { requested: 3, available_bytes: 40
                // }`. Note that the first is a count of what was asked for, while the second is
                // labelled in bytes.
                return record("SectionsExceedCoefficientRegion",
                              {{"requested", fmt::to_string(e.requested)},
                               {"available_bytes", fmt::to_string(e.available_bytes)}});
            },
            [](const E::ParseFrequency& e) { return raw("ParseFrequency", e.raw); },
            [](const E::ParseGain& e) { return raw("ParseGain", e.raw); },
            [](const E::ParseQFactor& e) { return raw("ParseQFactor", e.raw); },
            [](const E::ParseFinitef32& e) { return wrap("ParseFinitef32", debug_text(e.error)); },
            [](const E::ParseSlope& e) { return raw("ParseSlope", e.raw); },
            [](const E::ParseCrossoverShape& e) { return raw("ParseCrossoverShape", e.raw); },
            [](const E::ParseCrossoverParams& e) {
                return wrap("ParseCrossoverParams", debug_text(e.error));
            },
        },
        error.value);
}

std::string debug_text(const FirParseError& error) {
    using E = FirParseError;
    // Neither alternative has data to print, so the parameters stay unnamed and the type alone
    // decides the text.
    return std::visit(
        quorvane::Overloaded{
            [](const E::InvalidBufferLen&) { return std::string{"InvalidBufferLen"}; },
            [](const E::NonFiniteCoefficient&) { return std::string{"NonFiniteCoefficient"}; },
        },
        error.value);
}

std::string debug_text(const ChannelFilterError& error) {
    using E = ChannelFilterError;
    // std::visit requires the same return type from all lambdas. The bare name is built as a
    // std::string to match what wrap returns; a plain literal would make the lambda return a
    // pointer and break the build.
    return std::visit(
        quorvane::Overloaded{
            [](const E::ParseFirFilter& e) { return wrap("ParseFirFilter", debug_text(e.error)); },
            [](const E::ParseEqFilters& e) { return wrap("ParseEqFilters", debug_text(e.error)); },
            [](const E::CrossoverPresent&) { return std::string{"CrossoverPresent"}; },
        },
        error.value);
}

std::string debug_text(const ChannelParseError& error) {
    using E = ChannelParseError;
    return std::visit(quorvane::Overloaded{
                          [](const E::BiquadBandLimitExceeded& e) {
                              // A record with a single field: only the requested amount is
                              // printed, not the limit it went over.
                              return record("BiquadBandLimitExceeded",
                                            {{"requested", fmt::to_string(e.requested)}});
                          },
                          [](const E::FirCoefficientCountLimitExceeded& e) {
                              return record("FirCoefficientCountLimitExceeded",
                                            {{"requested", fmt::to_string(e.requested)}});
                          },
                          [](const E::ParseInputChannel& e) {
                              return wrap("ParseInputChannel", debug_text(e.error));
                          },
                          [](const E::ParseOutputChannel& e) {
                              return wrap("ParseOutputChannel", debug_text(e.error));
                          },
                      },
                      error.value);
}

std::string debug_text(const ProfileMetaError& error) {
    using E = ProfileMetaError;
    // ParseDacFilterShape and InvalidDacFilterShape are separate alternatives: the first prints
    // the raw value, the second has only its name. A reader of the log can tell them apart by the
    // braces as well as by the prefix.
    return std::visit(
        quorvane::Overloaded{
            [](const E::ParseProfileVersion& e) { return raw("ParseProfileVersion", e.raw); },
            [](const E::ParseAudioOutput& e) { return raw("ParseAudioOutput", e.raw); },
            [](const E::ParseSamplingRate& e) { return raw("ParseSamplingRate", e.raw); },
            [](const E::ParseDacFilterShape& e) { return raw("ParseDacFilterShape", e.raw); },
            [](const E::ParseProfileName& e) {
                return wrap("ParseProfileName", debug_text(e.error));
            },
            [](const E::InvalidDacFilterShape&) { return std::string{"InvalidDacFilterShape"}; },
        },
        error.value);
}

// As with SectionParseError, a single lambda covers the whole variant, so a new alternative has to
// be added here before the code builds.
std::string debug_text(const InputHeaderError& error) {
    return std::visit([](const InputHeaderError::ParseGain& e) { return raw("ParseGain", e.raw); },
                      error.value);
}

std::string debug_text(const OutputHeaderError& error) {
    using E = OutputHeaderError;
    return std::visit(
        quorvane::Overloaded{
            [](const E::ParseGain& e) { return raw("ParseGain", e.raw); },
            [](const E::ParseDelay& e) { return raw("ParseDelay", e.raw); },
            [](const E::ParseChannelSource& e) { return raw("ParseChannelSource", e.raw); },
            [](const E::ParseAnalogueOutputMode& e) {
                return raw("ParseAnalogueOutputMode", e.raw);
            },
            [](const E::ParseChannelName& e) {
                return wrap("ParseChannelName", debug_text(e.error));
            },
            [](const E::LinkedChannelOutOfRange& e) {
                // Prints the value as read together with the count it was checked against, for
                // example `LinkedChannelOutOfRange { raw: 9, channel_count: 8 }`.
                return record("LinkedChannelOutOfRange",
                              {{"raw", fmt::to_string(e.raw)},
                               {"channel_count", fmt::to_string(e.channel_count)}});
            },
        },
        error.value);
}

// The outermost level of the chain. Five alternatives wrap the error of one stage of the parse, so
// the prefix tells which stage failed; the other three describe the profile as a whole and print
// their own fields.
std::string debug_text(const ProfileParseError& error) {
    using E = ProfileParseError;
    return std::visit(quorvane::Overloaded{
                          [](const E::ParseProfileMeta& e) {
                              return wrap("ParseProfileMeta", debug_text(e.error));
                          },
                          [](const E::ParseInputChannelHeader& e) {
                              return wrap("ParseInputChannelHeader", debug_text(e.error));
                          },
                          [](const E::ParseOutputChannelHeader& e) {
                              return wrap("ParseOutputChannelHeader", debug_text(e.error));
                          },
                          [](const E::ParseInputChannels& e) {
                              return wrap("ParseInputChannels", debug_text(e.error));
                          },
                          [](const E::ParseOutputChannels& e) {
                              return wrap("ParseOutputChannels", debug_text(e.error));
                          },
                          [](const E::IncorrectBufferSize& e) {
                              return record("IncorrectBufferSize",
                                            {{"expected", fmt::to_string(e.expected)},
                                             {"found", fmt::to_string(e.found)}});
                          },
                          [](const E::DerivedSectionsExceedCoefficientRegion& e) {
                              // The channel type goes through channel_type_text because the field
                              // list holds strings. An output channel with 12 sections and room
                              // for 10 ends in `{ channel_type: Output, sections: 12, capacity: 10
                              // }`.
                              return record("DerivedSectionsExceedCoefficientRegion",
                                            {{"channel_type", channel_type_text(e.channel_type)},
                                             {"sections", fmt::to_string(e.sections)},
                                             {"capacity", fmt::to_string(e.capacity)}});
                          },
                          [](const E::UnrepresentableDesign& e) {
                              // channel_index is printed as stored. The text of a SectionPosition
                              // adds 1 to its index, so the two can differ by one for the same
                              // channel.
                              return record("UnrepresentableDesign",
                                            {{"channel_type", channel_type_text(e.channel_type)},
                                             {"channel_index", fmt::to_string(e.channel_index)}});
                          },
                      },
                      error.value);
}

// Same text as the debug form, so any change to the debug strings also changes what callers of
// error_text receive.
std::string error_text(const ProfileParseError& error) {
    return debug_text(error);
}

}  // namespace dsp_protocol::profile
