#pragma once

// The version the whole self-update shares, and the check that asks the update API for the
// latest one. The check itself runs on the async runtime: <quorvane/update/tasks.hpp>.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <fmt/format.h>
#include <tl/expected.hpp>

namespace quorvane {

// Ordered by major, minor, patch: `a > b` is "a is newer than b".
struct Version {
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
    std::uint32_t patch = 0;

    friend auto operator<=>(const Version&, const Version&) = default;
};

// "1.2.3".
std::string version_text(const Version& version);
// "Version { major: 1, minor: 2, patch: 3 }", the form log fields carry.
std::string debug_text(const Version& version);

inline bool is_newer(const Version& candidate, const Version& than) {
    return candidate > than;
}

// A dotted version: white space trimmed at both ends, the first three pieces read as unsigned
// 32-bit decimals (an optional "+" then digits only); later pieces are not looked at.
std::optional<Version> parse_version(std::string_view text);

// The running build's version, or none when its version text does not read.
std::optional<Version> running_version();

struct LatestVersion {
    std::string url;  // the downloads page, an absolute URL
    Version version;

    friend bool operator==(const LatestVersion&, const LatestVersion&) = default;
};

// The check's result: the latest version, or one of the two failure texts.
inline constexpr std::string_view connection_failed_text = "Connection failed";
inline constexpr std::string_view parse_failed_text = "Failed to parse API response";
using CheckResult = std::variant<LatestVersion, std::string>;

// The most of a reply body read: a genuine reply is under 2 KiB even with a long address, so a
// body past 64 KiB is no reply and its transfer is ended there.
inline constexpr std::size_t version_reply_limit = std::size_t{64} * 1024;

// Reads the update API's reply body; the error is the reader's description for the log.
tl::expected<LatestVersion, std::string> read_version_response(std::string_view body);

// Whether a text is an absolute URL (libcurl's URL parser); gives its normalised form.
std::optional<std::string> parse_absolute_url(std::string_view text);

}  // namespace quorvane

template <>
struct fmt::formatter<quorvane::Version> : fmt::formatter<std::string_view> {
    auto format(const quorvane::Version& version, fmt::format_context& context) const {
        return fmt::format_to(context.out(), "{}.{}.{}", version.major, version.minor,
                              version.patch);
    }
};
