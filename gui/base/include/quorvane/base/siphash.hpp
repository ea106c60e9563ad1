// SipHash-1-3 (one compression round, three finalisation rounds) of a byte string under a
// 128-bit key: the keyed hash the views use for widget keys.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace quorvane {

[[nodiscard]] std::uint64_t siphash13(std::span<const std::uint8_t> bytes, std::uint64_t k0 = 0,
                                      std::uint64_t k1 = 0);

// The little-endian bytes of the words, hashed under the zero key.
[[nodiscard]] std::uint64_t siphash13_words(std::span<const std::uint64_t> words);

}  // namespace quorvane
