/*
 * Checks and reads profile files that end in an HMAC-SHA-256 tag. The key comes from a build
 * setting as hexadecimal text and is parsed once, then kept for the life of the process. A file is
 * cut into content and tag, and the tag is computed again over the content. Only once the two
 * match are the schema byte, the channel count and the profile image looked at.
 */
#include <mutex>
#include <vector>

#include <sodium.h>

#include <quorvane/base/logger.hpp>
#include <quorvane/build_settings.hpp>
#include <quorvane/file_ops/legacy.hpp>

namespace quorvane::file_ops {
namespace {

namespace p = dsp_protocol::profile;
using dsp_protocol::DeviceModel;

constexpr std::string_view log_target = "quorvane::file_ops::legacy";

std::optional<std::uint8_t> hex_digit(char c) {
    if (c >= '0' && c <= '9') {
        return static_cast<std::uint8_t>(c - '0');
    }
    if (c >= 'a' && c <= 'f') {
        return static_cast<std::uint8_t>(c - 'a' + 10);
    }
    if (c >= 'A' && c <= 'F') {
        return static_cast<std::uint8_t>(c - 'A' + 10);
    }
    return std::nullopt;
}

void ensure_sodium() {
    static const int ready = sodium_init();  // thread-safe, idempotent
    if (ready < 0) {
        log::error(log_target, "The cryptography library could not be initialised.");
    }
}

}  // namespace

// Takes exactly two digits for each key byte, with no prefix or separators. A different length or
// a single bad character gives no key at all, never a partly filled one. The high digit comes
// first: "3f" becomes 3 << 4 | 15 = 63.
std::optional<LegacyKey> parse_legacy_key(std::string_view hex) {
    LegacyKey key;
    if (hex.size() != key.bytes.size() * 2) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < key.bytes.size(); ++i) {
        const auto high = hex_digit(hex[2 * i]);
        const auto low = hex_digit(hex[2 * i + 1]);
        if (!high || !low) {
            return std::nullopt;
        }
        key.bytes[i] = static_cast<std::uint8_t>(*high << 4U | *low);
    }
    return key;
}

// The first call parses the setting and later calls get the same object, so a warning about it is
// logged at most once per process.
const std::optional<LegacyKey>& build_legacy_key() {
    static const std::optional<LegacyKey> key = [] {
        const std::string_view setting = build_settings::legacy_profile_key;
        auto parsed = parse_legacy_key(setting);
        if (setting.empty()) {
            log::warn(log_target,
                      "This build has no legacy profile key; legacy profile files cannot be "
                      "verified and are refused.");
        } else if (!parsed) {
            // Only the shape is named: the key itself is never logged.
            log::warn(log_target,
                      "This build's legacy profile key is not 64 hexadecimal digits; legacy "
                      "profile files cannot be verified and are refused.",
                      {{"key_length", setting.size()}});
        }
        return parsed;
    }();
    return key;
}

std::array<std::uint8_t, legacy_tag_size> legacy_tag(std::span<const std::uint8_t> content,
                                                     const LegacyKey& key) {
    ensure_sodium();
    std::array<std::uint8_t, legacy_tag_size> tag{};
    crypto_auth_hmacsha256_state state;
    crypto_auth_hmacsha256_init(&state, key.bytes.data(), key.bytes.size());
    crypto_auth_hmacsha256_update(&state, content.data(), content.size());
    crypto_auth_hmacsha256_final(&state, tag.data());
    // The state is derived from the key, so it is wiped rather than left on the stack.
    sodium_memzero(&state, sizeof state);
    return tag;
}

tl::expected<p::Profile, p::LegacyImportError> verify_legacy_profile(
    std::span<const std::uint8_t> file, DeviceModel target, const std::optional<LegacyKey>& key) {
    using E = p::LegacyImportError;
    // At least two content bytes must precede the tag, since file[0] and file[1] are read below.
    // The check also keeps the subtraction for `content` from wrapping.
    if (file.size() <= legacy_tag_size + 1) {
        return tl::unexpected(E{E::Decode{}});
    }
    const auto content = file.first(file.size() - legacy_tag_size);
    const auto stored_tag = file.last(legacy_tag_size);
    // Without a key the tag cannot be checked, so the file is refused with the same error as one
    // whose tag is wrong.
    if (!key) {
        return tl::unexpected(E{E::Decode{}});
    }
    const auto computed = legacy_tag(content, *key);
    // Every byte pair is compared before one decision: no early exit that timing could show.
    if (crypto_verify_32(computed.data(), stored_tag.data()) != 0) {
        return tl::unexpected(E{E::Decode{}});
    }
    // Read only after the tag matched, so a damaged file ends as a Decode error, not as an odd
    // schema or channel count.
    const std::uint8_t schema = file[0];
    if (schema >= 2) {
        return tl::unexpected(E{E::UnsupportedSchemaVersion{schema}});
    }
    const std::uint8_t channels = file[1];
    DeviceModel model = DeviceModel::Ostrel;
    if (channels == 8) {
        model = DeviceModel::Ostrel;
    } else if (channels == 4) {
        model = DeviceModel::Pellow;
    } else {
        return tl::unexpected(E{E::InvalidChannelCount{channels}});
    }
    // The model is known only through the channel count, and the image is parsed by that model's
    // rules.
    if (model != target) {
        return tl::unexpected(E{E::IncorrectModel{model, target}});
    }
    const std::vector<std::uint8_t> image(content.begin() + legacy_header_size, content.end());
    auto profile = p::parse_profile_image(image, model);
    if (!profile) {
        return tl::unexpected(E{E::Parse{profile.error()}});
    }
    return std::move(*profile);
}

std::string legacy_import_error_text(const p::LegacyImportError& error) {
    return p::to_string(error);
}

}  // namespace quorvane::file_ops
