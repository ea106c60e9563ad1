// One side (high-pass or low-pass) of an output's crossover, held by its parameters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include <tl/expected.hpp>

#include <dsp_protocol/profile/enums.hpp>

namespace dsp_protocol::profile {

// Pass-band ripple in hundredths of a dB; stop-band attenuation in tenths of a dB.
inline constexpr std::uint32_t min_chebyshev_ripple = 1;          // 0.01 dB
inline constexpr std::uint32_t max_chebyshev_ripple = 500;        // 5.00 dB
inline constexpr std::uint32_t min_chebyshev_attenuation = 200;   // 20.0 dB
inline constexpr std::uint32_t max_chebyshev_attenuation = 1200;  // 120.0 dB

struct Bessel {
    Normalisation normalisation = Normalisation::Magnitude;
    friend constexpr bool operator==(const Bessel&, const Bessel&) = default;
};

struct Butterworth {
    friend constexpr bool operator==(const Butterworth&, const Butterworth&) = default;
};

struct LinkwitzRiley {
    friend constexpr bool operator==(const LinkwitzRiley&, const LinkwitzRiley&) = default;
};

struct Chebyshev1 {
    std::uint32_t ripple = 100;  // 1..=500
    friend constexpr bool operator==(const Chebyshev1&, const Chebyshev1&) = default;
};

struct Chebyshev2 {
    std::uint32_t attenuation = 600;  // 200..=1200
    friend constexpr bool operator==(const Chebyshev2&, const Chebyshev2&) = default;
};

// The alternative index is the shape's code in the model: Bessel 0, Butterworth 1,
// LinkwitzRiley 2, Chebyshev1 3, Chebyshev2 4. (The image orders them differently.)
using CrossoverShape = std::variant<Bessel, Butterworth, LinkwitzRiley, Chebyshev1, Chebyshev2>;

// The shape without its parameter, for pick lists and codes.
enum class CrossoverShapeKind : std::uint8_t {
    Bessel = 0,
    Butterworth = 1,
    LinkwitzRiley = 2,
    Chebyshev1 = 3,
    Chebyshev2 = 4,
};

constexpr CrossoverShapeKind shape_kind(const CrossoverShape& shape) {
    return static_cast<CrossoverShapeKind>(shape.index());
}

constexpr std::uint8_t shape_code(const CrossoverShape& shape) {
    return static_cast<std::uint8_t>(shape.index());
}

std::string_view debug_text(CrossoverShapeKind kind);  // Bessel, ..., Chebyshev2

// A Chebyshev type I ripple outside 1..=500, carrying the value.
struct ParseChebyRippleError {
    std::uint32_t raw = 0;
    friend constexpr bool operator==(const ParseChebyRippleError&,
                                     const ParseChebyRippleError&) = default;
};

// A Chebyshev type II attenuation outside 200..=1200, carrying the value.
struct ParseChebyAttenuationError {
    std::uint32_t raw = 0;
    friend constexpr bool operator==(const ParseChebyAttenuationError&,
                                     const ParseChebyAttenuationError&) = default;
};

std::string debug_text(ParseChebyRippleError error);       // ParseChebyRippleError(501)
std::string debug_text(ParseChebyAttenuationError error);  // ParseChebyAttenuationError(199)

// The checked constructors of the two Chebyshev parameters.
tl::expected<Chebyshev1, ParseChebyRippleError> chebyshev1(std::uint32_t ripple);
tl::expected<Chebyshev2, ParseChebyAttenuationError> chebyshev2(std::uint32_t attenuation);

struct CrossoverFilter {
    bool enabled = true;
    CrossoverShape shape = Butterworth{};
    Slope slope = Slope::Order2;     // Linkwitz-Riley: Order1..Order4 only
    std::uint32_t frequency = 1000;  // tenths of a hertz, 100..=400000

    friend constexpr bool operator==(const CrossoverFilter&, const CrossoverFilter&) = default;
};

// Linkwitz-Riley: 2 for slope 0 or 1, 4 for slope 2 or 3; other shapes 1, 1, 2, 2, 3, 3, 4, 4 by
// slope. The enabled flag does not matter.
std::size_t section_count(const CrossoverFilter& filter);

}  // namespace dsp_protocol::profile
