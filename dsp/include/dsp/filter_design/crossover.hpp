// One side of an output's crossover designed into double-precision biquad sections.
#pragma once

#include <cstdint>
#include <vector>

#include <dsp/filter_design/iir_sections.hpp>
#include <dsp/filter_design/prototype.hpp>
#include <dsp/types.hpp>

namespace dsp::filter_design {

enum class CrossoverShape : std::uint8_t {
    Bessel = 0,
    Butterworth = 1,
    LinkwitzRiley = 2,
    Chebyshev1 = 3,
    Chebyshev2 = 4,
};

// The ripple and attenuation a crossover is designed with (the editable ranges); the
// prototypes have no finite poles at 0 dB.
inline constexpr std::uint32_t kMinRipple = 1;          // 0.01 dB
inline constexpr std::uint32_t kMaxRipple = 500;        // 5.00 dB
inline constexpr std::uint32_t kMinAttenuation = 200;   // 20.0 dB
inline constexpr std::uint32_t kMaxAttenuation = 1200;  // 120.0 dB

// A crossover side in the profile's stored units.
struct CrossoverParameters {
    CrossoverShape shape = CrossoverShape::Butterworth;
    std::uint8_t order_index = 0;  // order index + 1; Linkwitz-Riley doubles it (0..3)
    Normalisation normalisation = Normalisation::Magnitude;  // Bessel only
    std::uint32_t frequency = 10000;                         // tenths of a hertz
    std::uint32_t ripple = 100;                              // hundredths of a dB, Chebyshev I only
    std::uint32_t attenuation = 600;                         // tenths of a dB, Chebyshev II only
    std::uint8_t side = kLowPassSide;
    SampleRate rate = SampleRate::Sr96;
};

// The side's sections, first section first. Linkwitz-Riley is the Butterworth design of the
// same order index followed by a copy of itself. A ripple or attenuation outside its range is
// designed as the nearest value in range.
std::vector<Biquad> design_crossover_biquads(const CrossoverParameters& parameters);

}  // namespace dsp::filter_design
