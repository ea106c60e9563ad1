// The texts and values the unit header shows, from plain fields of the unit's record.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <dsp_protocol/profile/enums.hpp>

namespace quorvane::unit_header {

enum class VolumeMode : std::uint8_t { NoProfile, Fixed, Digital, Adjustable };

// `audio_output`: of the active slot's editor when that slot is loaded (current for a demo
// unit, stored for a physical one), none otherwise.
[[nodiscard]] VolumeMode volume_mode(std::optional<dsp_protocol::profile::AudioOutput> audio_output,
                                     std::uint8_t unit_volume_mode);

// "-12.5dB" for attenuation 25, "Muted" while muted; "-0.0dB" or "Mute" for a fixed or digital
// volume; "-" without a profile.
[[nodiscard]] std::string volume_value_text(VolumeMode mode, bool muted, std::uint8_t attenuation);
// "(Fixed)", "(Dig. Out)", or nothing.
[[nodiscard]] std::string_view volume_mode_text(VolumeMode mode);
// The slider's value over -255..0: -255 while muted.
[[nodiscard]] int volume_slider_value(bool muted, std::uint8_t attenuation);
[[nodiscard]] std::string_view mute_tip(bool muted);

// "48kHz"; unknown codes read "--kHz". "24-bit"; unknown codes "--bit".
[[nodiscard]] std::string_view input_rate_text(std::uint8_t code);
[[nodiscard]] std::string_view input_bit_depth_text(std::uint8_t code);
// "USB Audio", "S/PDIF Coaxial", "S/PDIF Optical"; unknown codes give an empty text.
[[nodiscard]] std::string_view input_source_text(std::uint8_t code);
// The "Active Source:" options, in the order offered.
inline constexpr std::array<std::uint8_t, 3> input_source_options{1, 2, 0};

}  // namespace quorvane::unit_header
