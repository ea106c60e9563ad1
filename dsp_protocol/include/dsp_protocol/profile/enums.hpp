// The enumerations of the profile model. Each value's code is what the profile image stores.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include <dsp/types.hpp>

namespace dsp_protocol::profile {

// 96 kHz (code 0) or 192 kHz (code 1); the filter design takes the same one-byte type.
using SamplingRate = dsp::SampleRate;

// Converts between the one-byte codes of a profile image and typed values. The underlying value of
// an enumerator is its code, so renumbering one changes the meaning of images already stored.
// Incoming bytes go through the from_code functions, which return an empty optional for a code
// without an enumerator, leaving the caller to reject it. Slopes work the same way, with an index
// in place of a code, and separate text functions supply names for logs, display and the JSON
// document.
constexpr std::optional<SamplingRate> sampling_rate_from_code(std::uint8_t code) {
    switch (code) {
        case 0:
            return SamplingRate::Sr96;
        case 1:
            return SamplingRate::Sr192;
        default:
            return std::nullopt;
    }
}

enum class AudioOutput : std::uint8_t { Analogue = 0, Digital = 1 };

// Codes 2 to 255 give an empty optional. A bare cast would accept them, since an enumeration with
// a fixed underlying type can hold values that have no enumerator.
constexpr std::optional<AudioOutput> audio_output_from_code(std::uint8_t code) {
    switch (code) {
        case 0:
            return AudioOutput::Analogue;
        case 1:
            return AudioOutput::Digital;
        default:
            return std::nullopt;
    }
}

std::string_view debug_text(AudioOutput output);

enum class DacFilterShape : std::uint8_t {
    MinimumPhase = 0,
    LinearPhaseFastRollOffApodising = 1,
    LinearPhaseFastRollOff = 2,
    // Decoding accepts code 3 whatever the model; a target without this shape is reported when
    // fitting, through ConvertError::DacFilterShape.
    LinearPhaseFastRollOffLowRipple = 3,  // not on the eight-output model
    LinearPhaseSlowRollOff = 4,
    MinimumPhaseFastRollOff = 5,
    MinimumPhaseSlowRollOff = 6,
    MinimumPhaseSlowRollOffLowDispersion = 7,
};

// Position must equal code, because dac_filter_shape_from_code indexes this table. The size must
// match the list too: with 9 and only eight entries, the last would be zero-filled and code 8
// would decode as MinimumPhase.
inline constexpr std::array<DacFilterShape, 8> all_dac_filter_shapes{
    DacFilterShape::MinimumPhase,
    DacFilterShape::LinearPhaseFastRollOffApodising,
    DacFilterShape::LinearPhaseFastRollOff,
    DacFilterShape::LinearPhaseFastRollOffLowRipple,
    DacFilterShape::LinearPhaseSlowRollOff,
    DacFilterShape::MinimumPhaseFastRollOff,
    DacFilterShape::MinimumPhaseSlowRollOff,
    DacFilterShape::MinimumPhaseSlowRollOffLowDispersion,
};

// The bound check comes first to keep the subscript inside the table: code 7 gives the last shape,
// 8 gives an empty optional.
constexpr std::optional<DacFilterShape> dac_filter_shape_from_code(std::uint8_t code) {
    if (code >= all_dac_filter_shapes.size()) {
        return std::nullopt;
    }
    return all_dac_filter_shapes[code];
}

std::string_view to_string(DacFilterShape shape);       // "Minimum Phase"
std::string_view debug_text(DacFilterShape shape);      // MinimumPhase
std::string_view document_value(DacFilterShape shape);  // "minimum_phase"
std::optional<DacFilterShape> dac_filter_shape_from_document_value(std::string_view value);

enum class ChannelSource : std::uint8_t { Left = 0, Right = 1, Both = 2, None = 3 };

// None is a real stored choice with code 3, distinct from the empty optional returned for 4 and
// above. The cast relies on 0 to 3 all being enumerators, so a new source also means raising the
// bound.
constexpr std::optional<ChannelSource> channel_source_from_code(std::uint8_t code) {
    if (code > 3) {
        return std::nullopt;
    }
    return static_cast<ChannelSource>(code);
}

std::string_view debug_text(ChannelSource source);

enum class AnalogueOutputMode : std::uint8_t { Rca = 0, Xlr = 1 };

constexpr std::optional<AnalogueOutputMode> analogue_output_mode_from_code(std::uint8_t code) {
    switch (code) {
        case 0:
            return AnalogueOutputMode::Rca;
        case 1:
            return AnalogueOutputMode::Xlr;
        default:
            return std::nullopt;
    }
}

std::string_view debug_text(AnalogueOutputMode mode);

// Layout version of a profile image.
enum class ProfileVersion : std::uint8_t { V1 = 0, V2 = 1 };

// The code is one less than the number in the name: byte 0 is V1 and byte 1 is V2.
constexpr std::optional<ProfileVersion> profile_version_from_code(std::uint8_t code) {
    switch (code) {
        case 0:
            return ProfileVersion::V1;
        case 1:
            return ProfileVersion::V2;
        default:
            return std::nullopt;
    }
}

std::string_view debug_text(ProfileVersion version);  // V1, V2

enum class ShelfSide : std::uint8_t { High = 0, Low = 1 };

std::string_view debug_text(ShelfSide side);

// Slope index 0..7: filter order index + 1, (index + 1) x 6 dB per octave. A Linkwitz-Riley side
// uses 0..3 only, meaning (index + 1) x 12 dB per octave.
enum class Slope : std::uint8_t {
    Order1 = 0,
    Order2 = 1,
    Order3 = 2,
    Order4 = 3,
    Order5 = 4,
    Order6 = 5,
    Order7 = 6,
    Order8 = 7,
};

inline constexpr std::uint8_t max_slope_index = 7;
// Index 3 is the steepest Linkwitz-Riley side, (3 + 1) x 12 = 48 dB per octave, which equals index
// 7 at 6 dB per step. slope_from_index accepts up to 7, so such a side needs its own check against
// this limit.
inline constexpr std::uint8_t max_linkwitz_riley_slope_index = 3;

constexpr std::uint8_t slope_index(Slope slope) {
    return static_cast<std::uint8_t>(slope);
}

// Inverse of slope_index for 0 to 7: index 2 gives Order3, and 8 gives an empty optional.
constexpr std::optional<Slope> slope_from_index(std::uint8_t index) {
    if (index > max_slope_index) {
        return std::nullopt;
    }
    return static_cast<Slope>(index);
}

// Bessel normalisation.
enum class Normalisation : std::uint8_t { Magnitude = 0, Phase = 1 };

constexpr std::optional<Normalisation> normalisation_from_code(std::uint8_t code) {
    switch (code) {
        case 0:
            return Normalisation::Magnitude;
        case 1:
            return Normalisation::Phase;
        default:
            return std::nullopt;
    }
}

std::string_view debug_text(Normalisation normalisation);

}  // namespace dsp_protocol::profile
