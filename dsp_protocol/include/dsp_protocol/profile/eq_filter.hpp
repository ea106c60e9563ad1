// One EQ band of a channel: an enabled flag and one of ten kinds, each held by its parameters
// (a custom band by its own sections).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <variant>
#include <vector>

#include <dsp_protocol/profile/enums.hpp>
#include <dsp_protocol/profile/section.hpp>

namespace dsp_protocol::profile {

// Units: frequency in tenths of a hertz, gain in tenths of a dB, Q in thousandths.
inline constexpr std::uint32_t min_frequency = 100;     // 10 Hz
inline constexpr std::uint32_t max_frequency = 400000;  // 40 kHz
inline constexpr std::int16_t min_gain = -1200;         // -120.0 dB
inline constexpr std::int16_t max_gain = 300;           // +30.0 dB
inline constexpr std::uint16_t min_q = 100;             // 0.1
inline constexpr std::uint16_t max_q = 50000;           // 50.0

constexpr bool frequency_in_range(std::uint32_t frequency) {
    return frequency >= min_frequency && frequency <= max_frequency;
}
constexpr bool gain_in_range(std::int16_t gain) {
    return gain >= min_gain && gain <= max_gain;
}
constexpr bool q_in_range(std::uint16_t q) {
    return q >= min_q && q <= max_q;
}

struct Peq {
    std::uint32_t frequency = 10000;
    std::int16_t gain = 0;
    std::uint16_t q = 707;
    friend constexpr bool operator==(const Peq&, const Peq&) = default;
};

struct Notch {
    std::uint32_t frequency = 10000;
    std::uint16_t q = 707;
    friend constexpr bool operator==(const Notch&, const Notch&) = default;
};

// Shelf by slope.
struct Shelf {
    std::uint32_t frequency = 10000;
    std::int16_t gain = 0;
    Slope slope = Slope::Order2;
    ShelfSide side = ShelfSide::High;
    friend constexpr bool operator==(const Shelf&, const Shelf&) = default;
};

struct ShelfRbj {
    std::uint32_t frequency = 10000;
    std::int16_t gain = 0;
    ShelfSide side = ShelfSide::High;
    friend constexpr bool operator==(const ShelfRbj&, const ShelfRbj&) = default;
};

struct ShelfQ {
    std::uint32_t frequency = 10000;
    std::int16_t gain = 0;
    std::uint16_t q = 707;
    ShelfSide side = ShelfSide::High;
    friend constexpr bool operator==(const ShelfQ&, const ShelfQ&) = default;
};

// First-order all-pass.
struct AllPass1 {
    std::uint32_t frequency = 10000;
    float a1 = 0.0F;  // finite
    friend constexpr bool operator==(const AllPass1&, const AllPass1&) = default;
};

// Second-order all-pass.
struct AllPass2 {
    std::uint32_t frequency = 10000;
    float a1 = 0.0F;  // finite
    float b1 = 0.0F;  // finite
    friend constexpr bool operator==(const AllPass2&, const AllPass2&) = default;
};

struct AllPassQ {
    std::uint32_t frequency = 10000;
    std::uint16_t q = 707;
    friend constexpr bool operator==(const AllPassQ&, const AllPassQ&) = default;
};

struct LinkwitzTransform {
    std::uint32_t f_zero = 10000;
    std::uint16_t q_zero = 707;
    std::uint32_t f_pole = 10000;
    std::uint16_t q_pole = 707;
    friend constexpr bool operator==(const LinkwitzTransform&, const LinkwitzTransform&) = default;
};

struct Custom {
    std::vector<Section> sections;
    friend bool operator==(const Custom&, const Custom&) = default;
};

// Alternative order follows the kinds as listed above; `eq_kind_name` gives each one's name.
using EqKind = std::variant<Peq, Notch, Shelf, ShelfRbj, ShelfQ, AllPass1, AllPass2, AllPassQ,
                            LinkwitzTransform, Custom>;

struct EqFilter {
    bool enabled = true;
    EqKind kind;

    // Equal when both flags and kinds match and every parameter is equal; float parameters
    // compare by value, so a NaN never compares equal.
    friend bool operator==(const EqFilter&, const EqFilter&) = default;
};

// Peq, Notch, Shelf, ... Custom.
std::string_view eq_kind_name(const EqKind& kind);

// Biquad sections the band occupies: 1 for every kind except Shelf (1, 1, 2, 2, 3, 3, 4, 4 by
// slope) and Custom (its own count). The enabled flag does not matter.
std::size_t section_count(const EqFilter& filter);
std::size_t section_count(const EqKind& kind);

// Sections of a slope shelf or of a non-Linkwitz-Riley crossover side: the order halved,
// rounded up.
constexpr std::size_t sections_for_order(Slope slope) {
    return (std::size_t{slope_index(slope)} + 2) / 2;
}

}  // namespace dsp_protocol::profile
