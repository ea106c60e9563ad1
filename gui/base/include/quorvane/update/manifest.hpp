#pragma once

// The signed update manifest, read in two passes: first only its schema, then the whole record.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include <quorvane/update/errors.hpp>

namespace quorvane::update {

inline constexpr std::uint32_t manifest_schema = 1;
inline constexpr std::string_view manifest_path = "/quorvane/latest.json";
inline constexpr std::string_view signature_path = "/quorvane/latest.json.sig";
// The most of each document read before its transfer is ended. A genuine manifest holds a few
// platforms' entries of about 2 KiB each (address, name, size, digest), well under 32 KiB; a
// genuine signature is 88 characters of base64 and a line end.
inline constexpr std::size_t manifest_limit = std::size_t{1024} * 1024;
inline constexpr std::size_t signature_limit = std::size_t{4} * 1024;

struct Probe {
    std::uint32_t schema = 0;
};

struct File {
    std::string url;  // absolute
    std::string name;
    std::uint64_t size = 0;
    std::string sha256;

    friend bool operator==(const File&, const File&) = default;
};

struct Manifest {
    std::uint32_t schema = 0;
    std::string version;
    std::map<std::string, File, std::less<>> files;
};

tl::expected<Manifest, ManifestError> manifest_visitor(std::string_view text);
tl::expected<void, ManifestError> check_manifest_version(std::string_view version,
                                                         const Version& offered);
tl::expected<const File*, ManifestError> find_platform_artefact(
    const std::map<std::string, File, std::less<>>& files, std::string_view platform_key);

}  // namespace quorvane::update
