// The binary profile image of 0x37C00 bytes: the reader, which refuses a bad image with the first
// thing wrong, and the writer, which produces exactly the bytes a unit expects.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include <tl/expected.hpp>

#include <dsp_protocol/profile/enums.hpp>
#include <dsp_protocol/profile/parse_error.hpp>
#include <dsp_protocol/profile/profile.hpp>
#include <dsp_protocol/types.hpp>

namespace dsp_protocol::profile {

inline constexpr std::size_t profile_image_size = 0x37C00;

// What the image's regions hold, and what the reader accepts of them.
inline constexpr std::size_t max_input_fir_taps = 16384;
inline constexpr std::size_t max_output_fir_taps = 36864;
inline constexpr std::size_t max_input_band_records = 60;
inline constexpr std::size_t max_output_band_records = 288;
inline constexpr std::size_t input_section_capacity = 64;
inline constexpr std::size_t output_section_capacity = 292;
inline constexpr std::size_t max_channel_band_count = 255;  // the header's 8-bit band count
// Sections one Custom band can declare in its record's byte 0.
constexpr std::size_t max_custom_sections(ProfileVersion version) {
    return version == ProfileVersion::V2 ? 7 : 15;
}

// Reads an image of the unit model's layout (8 or 4 outputs). Pure and bounds-checked: any
// buffer, of any length, gives a profile or the typed error of the first failed check.
tl::expected<Profile, ProfileParseError> parse_profile_image(std::span<const std::uint8_t> image,
                                                             DeviceModel model);

// Encodes a profile that the reader or `profile_limits` accepted for this version. A profile
// beyond the image's limits, or with a design that does not fit single precision, is a broken
// invariant and stops the process.
std::vector<std::uint8_t> write_profile_image(const Profile& profile, ProfileVersion version);
// The same into a kept buffer, whose whole content it replaces (no allocation).
void write_profile_image_into(const Profile& profile, ProfileVersion version,
                              std::span<std::uint8_t, profile_image_size> image);

}  // namespace dsp_protocol::profile
