// Counts saturate instead of wrapping.
#pragma once

#include <cstdint>
#include <limits>

namespace sharc_cycles::detail {

// The builtin reports overflow and the sum is then clamped, so max plus 1 stays max.
constexpr std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) {
    std::uint64_t sum = 0;
    return __builtin_add_overflow(a, b, &sum) ? std::numeric_limits<std::uint64_t>::max() : sum;
}

// 2^32 times 2^32 needs 65 bits and gives max; a zero factor gives 0.
constexpr std::uint64_t sat_mul(std::uint64_t a, std::uint64_t b) {
    std::uint64_t product = 0;
    return __builtin_mul_overflow(a, b, &product) ? std::numeric_limits<std::uint64_t>::max()
                                                  : product;
}

}  // namespace sharc_cycles::detail
