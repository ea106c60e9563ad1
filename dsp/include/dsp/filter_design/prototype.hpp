// Normalised analogue low-pass prototypes (cut-off 1 rad/s) of the crossover shapes.
#pragma once

#include <cstdint>

#include <dsp/filter_design/zpk.hpp>

namespace dsp::filter_design {

// Bessel cut-off: the -3 dB point (Magnitude) or the phase-matched scaling with gain 1 (Phase).
enum class Normalisation : std::uint8_t { Magnitude = 0, Phase = 1 };

// The order index is 0..7 for orders 1..8; any other index stops the process.
// Poles are listed with the largest imaginary part first, a real pole of an odd order in the
// middle and the conjugates after it in mirror order.
Zpk butterworth_prototype(std::uint8_t order_index);
Zpk bessel_prototype(std::uint8_t order_index, Normalisation normalisation);
// Ripple in dB; 0 dB gives non-finite poles, which the section design refuses.
Zpk cheby1_prototype(std::uint8_t order_index, double ripple_db);
// Stop-band attenuation in dB; N zeros for even N, N - 1 for odd N.
Zpk cheby2_prototype(std::uint8_t order_index, double attenuation_db);

}  // namespace dsp::filter_design
