// From an analogue prototype to digital biquad sections: prewarp, low/high-pass transform,
// bilinear transform and the nearest-pairing factoring into second-order sections.
#pragma once

#include <complex>
#include <cstdint>
#include <span>
#include <vector>

#include <dsp/filter_design/zpk.hpp>
#include <dsp/types.hpp>

namespace dsp::filter_design {

// Side codes, as the crossover band records of the profile image name them. Only the low-pass
// code is tested for: every other value designs a high-pass.
inline constexpr std::uint8_t kLowPassSide = 5;
inline constexpr std::uint8_t kHighPassSide = 6;

// Designs ceil(N/2) sections for an N-pole prototype; every section has a0 = 1 and only the
// first carries the overall gain. Sections are ordered with the poles farthest from the unit
// circle first.
std::vector<Biquad> design_iir_sections(double frequency_hz, double sample_rate_hz,
                                        std::uint8_t side, Zpk prototype);

// Digital zeros, poles and gain to sections, pairing each pole with its nearest zeros.
std::vector<Biquad> zpk2sos(std::vector<std::complex<double>> zeros,
                            std::vector<std::complex<double>> poles, double gain);

struct ConjugatePairs {
    std::vector<std::complex<double>> complex;  // one per pair, positive imaginary part
    std::vector<double> real;
};

// Splits roots into conjugate pairs and real values, both sorted by real part. A complex value
// without its conjugate, or a non-finite one, stops the process.
ConjugatePairs pair_conjugates(std::span<const std::complex<double>> values);

}  // namespace dsp::filter_design
