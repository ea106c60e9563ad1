/*
 * Checks the ten-byte record of global settings in both directions. parse_global_settings looks at
 * the length first and then at bytes 2 to 9 in order; it returns the settings, or the kind and raw
 * value of the first thing that fails. global_settings_bytes turns settings back into the record.
 * The tests start from one valid record and change single bytes of it.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <dsp_protocol/global_settings.hpp>

namespace {

using namespace dsp_protocol;

using Bytes = std::vector<std::uint8_t>;

// Every field in range: muted, volume 40, profile 2, S/PDIF coax, fixed volume, brightness 9,
// timeout 60 s, voltage step 10, restart required, not in standby.
const Bytes valid{1, 40, 2, 1, 1, 9, 2, 10, 1, 0};

TEST(GlobalSettings, DecodesEveryField) {
    const auto settings = parse_global_settings(valid);
    ASSERT_TRUE(settings.has_value());
    EXPECT_EQ(*settings, (GlobalSettings{.mute = true,
                                         .master_volume = 40,
                                         .active_profile = ProfileId::Two,
                                         .audio_source = 1,
                                         .volume_mode = 1,
                                         .display_brightness = 9,
                                         .display_timeout = 2,
                                         .target_fs_voltage = 10,
                                         .restart_required = true,
                                         .in_standby = false}));
    // The round trip gives back the same bytes because this record holds 0 or 1 in its flags. A
    // mute byte of 2 reads as false, so the 2 could not be restored.
    const auto wire = global_settings_bytes(*settings);
    EXPECT_EQ(Bytes(wire.begin(), wire.end()), valid);
}

TEST(GlobalSettings, BytesZeroAndOneAreNeverRefused) {
    Bytes bytes = valid;
    bytes[0] = 2;
    bytes[1] = 255;
    const auto settings = parse_global_settings(bytes);
    ASSERT_TRUE(settings.has_value());
    EXPECT_FALSE(settings->mute);  // only 1 means muted
    // The volume has no range check, so callers have to expect the full range of a byte.
    EXPECT_EQ(settings->master_volume, 255);
}

TEST(GlobalSettings, AcceptsEveryValueInRange) {
    // Byte offsets with the values accepted there. The profile number starts at 1, brightness goes
    // in steps of 3 and the voltage in steps of 5, so a check of the upper bound alone would not
    // do for the last two.
    const std::vector<std::pair<std::size_t, std::vector<std::uint8_t>>> ranges{
        {2, {1, 2, 3, 4}}, {3, {0, 1, 2}},  {4, {0, 1}}, {5, {0, 3, 6, 9, 12, 15}},
        {6, {0, 1, 2, 3}}, {7, {0, 5, 10}}, {8, {0, 1}}, {9, {0, 1}},
    };
    for (const auto& [offset, values] : ranges) {
        for (const auto value : values) {
            Bytes bytes = valid;
            bytes[offset] = value;
            EXPECT_TRUE(parse_global_settings(bytes).has_value())
                << "byte " << offset << " = " << int{value};
        }
    }
}

TEST(GlobalSettings, RefusesTheFirstByteOutOfRange) {
    using Kind = GlobalSettingsError::Kind;
    struct Case {
        std::vector<std::pair<std::size_t, std::uint8_t>> changes;
        Kind kind;
        // Wide enough for a length as well as a byte, since a Length error reports the number of
        // bytes in the same member.
        std::size_t found;
        std::string message;
    };
    // The cases with two changes fix the order of the checks: with bytes 2 and 3 both bad, byte 2
    // is reported, and byte 8 comes before byte 9.
    const std::vector<Case> cases{
        {{{2, 0}}, Kind::ActiveProfile, 0, "invalid active profile"},
        {{{2, 5}}, Kind::ActiveProfile, 5, "invalid active profile"},
        {{{2, 0}, {3, 9}}, Kind::ActiveProfile, 0, "invalid active profile"},
        {{{3, 3}}, Kind::AudioSource, 3, "invalid audio source"},
        {{{4, 2}}, Kind::VolumeMode, 2, "invalid volume mode"},
        {{{5, 4}}, Kind::DisplayBrightness, 4, "invalid display brightness"},
        {{{5, 18}}, Kind::DisplayBrightness, 18, "invalid display brightness"},
        {{{6, 4}}, Kind::DisplayTimeout, 4, "invalid display timeout"},
        {{{7, 11}}, Kind::TargetFsVoltage, 11, "invalid target fullscale voltage"},
        {{{8, 2}}, Kind::RestartRequired, 2, "invalid restart required value"},
        {{{9, 0xFF}}, Kind::InStandby, 0xFF, "invalid in standby value"},
        {{{8, 2}, {9, 2}}, Kind::RestartRequired, 2, "invalid restart required value"},
    };
    for (const auto& c : cases) {
        Bytes bytes = valid;
        for (const auto& [offset, value] : c.changes) {
            bytes[offset] = value;
        }
        const auto result = parse_global_settings(bytes);
        ASSERT_FALSE(result.has_value()) << c.message;
        EXPECT_EQ(result.error(), (GlobalSettingsError{c.kind, c.found}));
        EXPECT_EQ(to_string(result.error()), c.message);
    }
}

TEST(GlobalSettings, RefusesAnyLengthButTen) {
    for (const std::size_t length : {0UL, 7UL, 9UL, 11UL, 100UL}) {
        // The value 1 is not among those accepted for bytes 5 and 7. The longer buffers would thus
        // fail a field check too, and the length error has to come first.
        const Bytes bytes(length, 1);
        const auto result = parse_global_settings(bytes);
        ASSERT_FALSE(result.has_value()) << length;
        EXPECT_EQ(result.error(), (GlobalSettingsError{GlobalSettingsError::Kind::Length, length}));
        EXPECT_EQ(to_string(result.error()), "GlobalSettings expects 10 bytes of data to parse");
    }
}

}  // namespace
