// The unit's 10-byte global settings record.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include <tl/expected.hpp>

#include <dsp_protocol/types.hpp>

namespace dsp_protocol {

inline constexpr std::size_t global_settings_size = 10;

// Fields in wire order (byte 0 first).
struct GlobalSettings {
    bool mute = false;               // byte 0 == 1
    std::uint8_t master_volume = 0;  // any value
    ProfileId active_profile = ProfileId::One;
    std::uint8_t audio_source = 0;        // 0..=2
    std::uint8_t volume_mode = 0;         // 0..=1
    std::uint8_t display_brightness = 0;  // 0, 3, 6, 9, 12 or 15
    std::uint8_t display_timeout = 0;     // 0..=3
    std::uint8_t target_fs_voltage = 0;   // 0..=10
    bool restart_required = false;
    bool in_standby = false;

    friend constexpr bool operator==(const GlobalSettings&, const GlobalSettings&) = default;
};

struct GlobalSettingsError {
    enum class Kind : std::uint8_t {
        Length,         // found = the input's length
        ActiveProfile,  // found = the refused byte, as for every kind below
        AudioSource,
        VolumeMode,
        DisplayBrightness,
        DisplayTimeout,
        TargetFsVoltage,
        RestartRequired,
        InStandby,
    };
    Kind kind = Kind::Length;
    std::size_t found = 0;

    friend constexpr bool operator==(const GlobalSettingsError&,
                                     const GlobalSettingsError&) = default;
};

// "GlobalSettings expects 10 bytes of data to parse", "invalid active profile", ...
std::string_view to_string(const GlobalSettingsError& error);

// Checks bytes 2 to 9 in order; the first out of range is the error. Bytes 0 and 1 are never
// refused.
tl::expected<GlobalSettings, GlobalSettingsError> parse_global_settings(
    std::span<const std::uint8_t> bytes);

// The wire form (mute as 1 or 0); parsing it gives the record back.
std::array<std::uint8_t, global_settings_size> global_settings_bytes(
    const GlobalSettings& settings);

}  // namespace dsp_protocol
