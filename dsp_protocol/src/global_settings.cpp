/*
 * Converts the 10-byte global settings block to a GlobalSettings and back. Parsing checks the
 * length, then runs a table of byte checks, and builds the struct once they have passed. Writing
 * uses the same byte order without checking ranges. The connect summary parser hands its settings
 * bytes to this code.
 */
#include <algorithm>

#include <dsp_protocol/global_settings.hpp>

namespace dsp_protocol {
namespace {

using Kind = GlobalSettingsError::Kind;

// One rule of the table: which byte to test, what error to report and the test itself. The lambdas
// capture nothing, so they convert to plain function pointers and the table can be constexpr.
// Bytes 0 and 1, mute and volume, have no rule and accept all values.
struct ByteCheck {
    std::size_t offset;
    Kind kind;
    bool (*accepts)(std::uint8_t);
};

// Checked in this order; the first refused byte is reported.
constexpr std::array<ByteCheck, 8> checks{{
    {2, Kind::ActiveProfile, [](std::uint8_t b) { return b >= 1 && b <= 4; }},
    {3, Kind::AudioSource, [](std::uint8_t b) { return b <= 2; }},
    {4, Kind::VolumeMode, [](std::uint8_t b) { return b <= 1; }},
    {5, Kind::DisplayBrightness, [](std::uint8_t b) { return b % 3 == 0 && b <= 15; }},
    {6, Kind::DisplayTimeout, [](std::uint8_t b) { return b <= 3; }},
    {7, Kind::TargetFsVoltage, [](std::uint8_t b) { return b <= 10; }},
    {8, Kind::RestartRequired, [](std::uint8_t b) { return b <= 1; }},
    {9, Kind::InStandby, [](std::uint8_t b) { return b <= 1; }},
}};

}  // namespace

// The returned views refer to string literals and so outlive the error. The empty string covers a
// kind outside the enum.
std::string_view to_string(const GlobalSettingsError& error) {
    switch (error.kind) {
        case Kind::Length:
            return "GlobalSettings expects 10 bytes of data to parse";
        case Kind::ActiveProfile:
            return "invalid active profile";
        case Kind::AudioSource:
            return "invalid audio source";
        case Kind::VolumeMode:
            return "invalid volume mode";
        case Kind::DisplayBrightness:
            return "invalid display brightness";
        case Kind::DisplayTimeout:
            return "invalid display timeout";
        case Kind::TargetFsVoltage:
            return "invalid target fullscale voltage";
        case Kind::RestartRequired:
            return "invalid restart required value";
        case Kind::InStandby:
            return "invalid in standby value";
    }
    return "";
}

tl::expected<GlobalSettings, GlobalSettingsError> parse_global_settings(
    std::span<const std::uint8_t> bytes) {
    // The length must be settled first, since the checks index up to byte 9. For this error the
    // second value is the size received, not a byte.
    if (bytes.size() != global_settings_size) {
        return tl::unexpected(GlobalSettingsError{Kind::Length, bytes.size()});
    }
    for (const auto& check : checks) {
        if (!check.accepts(bytes[check.offset])) {
            return tl::unexpected(GlobalSettingsError{check.kind, bytes[check.offset]});
        }
    }
    // Dereferencing the profile id depends on byte 2 having passed its check for 1 to 4. Mute is
    // true only for 1, so a mute byte of 2 reads as false and is written back as 0.
    return GlobalSettings{
        .mute = bytes[0] == 1,
        .master_volume = bytes[1],
        .active_profile = *profile_id_from_code(bytes[2]),
        .audio_source = bytes[3],
        .volume_mode = bytes[4],
        .display_brightness = bytes[5],
        .display_timeout = bytes[6],
        .target_fs_voltage = bytes[7],
        .restart_required = bytes[8] == 1,
        .in_standby = bytes[9] == 1,
    };
}

std::array<std::uint8_t, global_settings_size> global_settings_bytes(
    const GlobalSettings& settings) {
    return {
        static_cast<std::uint8_t>(settings.mute ? 1 : 0),
        settings.master_volume,
        slot_number(settings.active_profile),
        settings.audio_source,
        settings.volume_mode,
        settings.display_brightness,
        settings.display_timeout,
        settings.target_fs_voltage,
        static_cast<std::uint8_t>(settings.restart_required ? 1 : 0),
        static_cast<std::uint8_t>(settings.in_standby ? 1 : 0),
    };
}

}  // namespace dsp_protocol
