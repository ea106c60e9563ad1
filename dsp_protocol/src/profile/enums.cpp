/*
 * Turns the profile's enum values into text and turns one of those texts back into a value. A DAC
 * filter shape has three spellings, kept side by side in one table that the three shape functions
 * read by the enum's number. The reverse lookup goes through the same table, so writing and
 * reading a document cannot drift apart. The other enums have a debug spelling here, chosen by
 * comparison or switch. The returned views point at string literals, so they stay valid for the
 * whole run.
 */
#include <dsp_protocol/profile/enums.hpp>

namespace dsp_protocol::profile {
namespace {

struct ShapeTexts {
    std::string_view display;
    std::string_view debug;
    std::string_view document;
};

// Row order is the numeric order of DacFilterShape: value 2 must find "Linear Phase Fast Roll Off"
// in the third row. Reordering either side alone would silently mislabel shapes.
constexpr std::array<ShapeTexts, 8> shape_texts{{
    {"Minimum Phase", "MinimumPhase", "minimum_phase"},
    {"Linear Phase Fast Roll Off Apodising", "LinearPhaseFastRollOffApodising",
     "linear_phase_fast_roll_off_apodising"},
    {"Linear Phase Fast Roll Off", "LinearPhaseFastRollOff", "linear_phase_fast_roll_off"},
    {"Linear Phase Fast Roll Off Low Ripple", "LinearPhaseFastRollOffLowRipple",
     "linear_phase_fast_roll_off_low_ripple"},
    {"Linear Phase Slow Roll Off", "LinearPhaseSlowRollOff", "linear_phase_slow_roll_off"},
    {"Minimum Phase Fast Roll Off", "MinimumPhaseFastRollOff", "minimum_phase_fast_roll_off"},
    {"Minimum Phase Slow Roll Off", "MinimumPhaseSlowRollOff", "minimum_phase_slow_roll_off"},
    {"Minimum Phase Slow Roll Off Low Dispersion", "MinimumPhaseSlowRollOffLowDispersion",
     "minimum_phase_slow_roll_off_low_dispersion"},
}};

// Precondition: the shape's number is 0 to 7, since the array index is not checked. The image
// reader meets this by masking the field to three bits.
const ShapeTexts& texts(DacFilterShape shape) {
    return shape_texts[static_cast<std::size_t>(shape)];
}

}  // namespace

std::string_view debug_text(AudioOutput output) {
    return output == AudioOutput::Analogue ? "Analogue" : "Digital";
}

std::string_view to_string(DacFilterShape shape) {
    return texts(shape).display;
}
std::string_view debug_text(DacFilterShape shape) {
    return texts(shape).debug;
}
std::string_view document_value(DacFilterShape shape) {
    return texts(shape).document;
}

// Tries each listed shape and compares its document spelling exactly, case included.
// "minimum_phase" is found, while "Minimum Phase" or an empty text gives nullopt.
std::optional<DacFilterShape> dac_filter_shape_from_document_value(std::string_view value) {
    for (const auto shape : all_dac_filter_shapes) {
        if (document_value(shape) == value) {
            return shape;
        }
    }
    return std::nullopt;
}

std::string_view debug_text(ChannelSource source) {
    switch (source) {
        case ChannelSource::Left:
            return "Left";
        case ChannelSource::Right:
            return "Right";
        case ChannelSource::Both:
            return "Both";
        case ChannelSource::None:
            return "None";
    }
    // Reached when the value is none of the enumerators, for instance after a cast.
    return "";
}

std::string_view debug_text(AnalogueOutputMode mode) {
    return mode == AnalogueOutputMode::Rca ? "Rca" : "Xlr";
}

std::string_view debug_text(ProfileVersion version) {
    return version == ProfileVersion::V1 ? "V1" : "V2";
}

std::string_view debug_text(ShelfSide side) {
    return side == ShelfSide::High ? "High" : "Low";
}

std::string_view debug_text(Normalisation normalisation) {
    return normalisation == Normalisation::Magnitude ? "Magnitude" : "Phase";
}

}  // namespace dsp_protocol::profile
