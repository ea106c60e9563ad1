#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include <tl/expected.hpp>

#include <quorvane/update/errors.hpp>

namespace quorvane::update {

// Checks the manifest's detached Ed25519 signature (strict RFC 8032) against the release key.
// Pure; the error is `BadSignature` with the text of the first condition that fails.
tl::expected<void, ManifestError> verify_manifest_signature(std::span<const std::byte> manifest,
                                                            std::string_view signature_text,
                                                            std::string_view key_text);

// Whether 32 bytes are the RFC 8032 encoding of a curve point (small-order points included).
bool decodes_as_curve_point(std::span<const unsigned char, 32> encoding);

}  // namespace quorvane::update
