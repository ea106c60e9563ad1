/*
 * Turns the raw codes and levels reported for a unit into the texts and slider positions of its
 * header. volume_mode first decides how the volume is presented, and the other volume functions
 * depend on that mode or on the mute flag. The functions keep no state, and codes outside the
 * tables get a fallback text.
 */
#include <fmt/format.h>

#include <quorvane/app/unit_header.hpp>

namespace quorvane::unit_header {

namespace {
// The position in the table is the code itself, so the order must not change. The last entry
// doubles as the fallback and has to stay last.
constexpr std::array<std::string_view, 10> rate_texts{"22.05kHz", "24kHz",    "32kHz", "44.1kHz",
                                                      "88.2kHz",  "176.4kHz", "48kHz", "96kHz",
                                                      "192kHz",   "--kHz"};
constexpr std::array<std::string_view, 3> bit_depth_texts{"16-bit", "24-bit", "--bit"};
constexpr std::array<std::string_view, 3> source_texts{"USB Audio", "S/PDIF Coaxial",
                                                       "S/PDIF Optical"};
}  // namespace

// The checks are ordered: a missing output wins over everything, and a digital output wins over
// the unit's own volume mode, which is consulted only for the rest.
VolumeMode volume_mode(std::optional<dsp_protocol::profile::AudioOutput> audio_output,
                       std::uint8_t unit_volume_mode) {
    if (!audio_output) {
        return VolumeMode::NoProfile;
    }
    if (*audio_output == dsp_protocol::profile::AudioOutput::Digital) {
        return VolumeMode::Digital;
    }
    return unit_volume_mode != 0 ? VolumeMode::Fixed : VolumeMode::Adjustable;
}

std::string volume_value_text(VolumeMode mode, bool muted, std::uint8_t attenuation) {
    switch (mode) {
        case VolumeMode::NoProfile:
            return "-";
        case VolumeMode::Fixed:
        case VolumeMode::Digital:
            // The attenuation is ignored in these modes: the text is full level unless muted.
            return muted ? "Mute" : "-0.0dB";
        case VolumeMode::Adjustable:
            break;
    }
    if (muted) {
        return "Muted";
    }
    // One step of attenuation is half a decibel: 25 prints as "-12.5dB" and 255 as "-127.5dB".
    return fmt::format("-{:.1f}dB", static_cast<double>(attenuation) * 0.5);
}

std::string_view volume_mode_text(VolumeMode mode) {
    switch (mode) {
        case VolumeMode::Fixed:
            return "(Fixed)";
        case VolumeMode::Digital:
            return "(Dig. Out)";
        case VolumeMode::NoProfile:
        case VolumeMode::Adjustable:
            break;
    }
    return "";
}

int volume_slider_value(bool muted, std::uint8_t attenuation) {
    // Muting puts the handle at the lowest position, the same one as attenuation 255; unmuted, 40
    // becomes -40.
    return muted ? -255 : -int{attenuation};
}

std::string_view mute_tip(bool muted) {
    return muted ? "Unmute" : "Mute";
}

std::string_view input_rate_text(std::uint8_t code) {
    return code < rate_texts.size() ? rate_texts[code] : rate_texts.back();
}

std::string_view input_bit_depth_text(std::uint8_t code) {
    return code < bit_depth_texts.size() ? bit_depth_texts[code] : bit_depth_texts.back();
}

std::string_view input_source_text(std::uint8_t code) {
    // Unlike the rate and bit depth, an unknown source gives an empty text instead of a dashed
    // placeholder.
    return code < source_texts.size() ? source_texts[code] : "";
}

}  // namespace quorvane::unit_header
