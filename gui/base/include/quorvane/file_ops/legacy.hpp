// Legacy binary profile files (extension dat), read but never written: a schema byte, a
// channel-count byte, the profile image and an HMAC-SHA256 tag over everything before it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include <dsp_protocol/profile/import_error.hpp>
#include <dsp_protocol/profile/parse.hpp>
#include <dsp_protocol/profile/profile.hpp>

namespace quorvane::file_ops {

inline constexpr std::size_t legacy_tag_size = 32;
inline constexpr std::size_t legacy_header_size = 2;
// The length of a legacy file that decodes.
inline constexpr std::size_t legacy_file_size =
    legacy_header_size + dsp_protocol::profile::profile_image_size + legacy_tag_size;

// The 32-byte key of the tag. Never logged or shown.
struct LegacyKey {
    std::array<std::uint8_t, 32> bytes{};
};

// A key written as 64 hexadecimal digits (either case); none for anything else.
std::optional<LegacyKey> parse_legacy_key(std::string_view hex);

// The key this build carries (the build setting `legacy_profile_key`). Without one (or with a
// malformed one) every legacy file fails its tag check like a foreign file, and a warning that
// this build has no legacy key is logged once.
const std::optional<LegacyKey>& build_legacy_key();

// HMAC-SHA256 of `content` under the key.
std::array<std::uint8_t, legacy_tag_size> legacy_tag(std::span<const std::uint8_t> content,
                                                     const LegacyKey& key);

// The checks in order: length, tag (compared in constant time), schema byte, channel count,
// model, image. Pure; no key means the tag never matches.
tl::expected<dsp_protocol::profile::Profile, dsp_protocol::profile::LegacyImportError>
verify_legacy_profile(std::span<const std::uint8_t> file, dsp_protocol::DeviceModel target,
                      const std::optional<LegacyKey>& key);

// "unable to decode data", "unsupported schema version (2)", "incorrect channel count (found
// 6)", "this is a Ostrel profile, and the connected device is a Pellow", "unable to parse data:
// IncorrectBufferSize { expected: 228352, found: 0 }".
std::string legacy_import_error_text(const dsp_protocol::profile::LegacyImportError& error);

}  // namespace quorvane::file_ops
