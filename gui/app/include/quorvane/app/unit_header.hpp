// The texts and values the unit header shows, from plain fields of the unit's record.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include <dsp_protocol/profile/enums.hpp>
#include <dsp_protocol/types.hpp>
#include <ui/element.hpp>

namespace quorvane {
struct DeviceEntry;
}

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

// An input source code as a pick-list option.
struct InputSourceOption {
    std::uint8_t code = 0;
    friend constexpr bool operator==(InputSourceOption, InputSourceOption) = default;
};
[[nodiscard]] std::string input_source_label(const InputSourceOption& option);

// What the header shows of a unit, read from its record by `header_input`.
struct HeaderInput {
    bool settings_available = false;  // all three settings capabilities
    bool busy = false;                // a long operation or a blocking dialog
    VolumeMode mode = VolumeMode::NoProfile;
    bool muted = false;
    std::uint8_t attenuation = 0;  // steps of 0.5 dB
    std::uint8_t input_source = 0;
    std::uint8_t input_bit_depth = 2;
    std::uint8_t input_rate = 9;
    dsp_protocol::ProfileId active_slot = dsp_protocol::ProfileId::One;
};

[[nodiscard]] HeaderInput header_input(const DeviceEntry& entry);

// Master volume and mute, active profile, active source and the input-format readout; an empty
// box when the unit lacks a settings capability. Publishes `NormalModeMessage`s.
[[nodiscard]] ui::Element unit_header_view(const HeaderInput& input);
[[nodiscard]] ui::Element unit_header_view(const DeviceEntry& entry);

}  // namespace quorvane::unit_header

template <>
struct fmt::formatter<quorvane::unit_header::InputSourceOption> : fmt::formatter<std::string_view> {
    auto format(quorvane::unit_header::InputSourceOption o, fmt::format_context& ctx) const {
        return fmt::formatter<std::string_view>::format(
            quorvane::unit_header::input_source_text(o.code), ctx);
    }
};
