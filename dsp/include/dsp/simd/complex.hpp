// In-place kernels on lists of complex doubles, and the vector logarithm and sine/cosine.
#pragma once

#include <complex>
#include <span>

#include <dsp/simd/level.hpp>

namespace dsp::simd {

using Complex = std::complex<double>;

// Multiplies value k by e^(j*d*f_k); d in radians per hertz (a delay of t seconds is d = -2*pi*t).
// Stops the process when the lists differ in length.
void apply_delay(SimdLevel level, std::span<Complex> values, std::span<const float> frequencies,
                 double d);

// sum[k] += addend[k]; bit-identical at every level. Stops on a length mismatch.
void complex_add_assign(std::span<Complex> sum, std::span<const Complex> addend);
void complex_add_assign(SimdLevel level, std::span<Complex> sum, std::span<const Complex> addend);

// values[k] *= factor; a factor with a zero imaginary part is a real scaling.
void complex_scale(std::span<Complex> values, Complex factor);
void complex_scale(SimdLevel level, std::span<Complex> values, Complex factor);

// values[k] *= factors[k]. Stops on a length mismatch.
void complex_mul_assign(std::span<Complex> values, std::span<const Complex> factors);
void complex_mul_assign(SimdLevel level, std::span<Complex> values,
                        std::span<const Complex> factors);

// Single-precision natural logarithm of every input (out must be as long as in).
void fast_ln(SimdLevel level, std::span<const float> in, std::span<float> out);

// Double-precision sine and cosine of every angle (radians); both outputs as long as the input.
void fast_sincos(SimdLevel level, std::span<const double> angles, std::span<double> sines,
                 std::span<double> cosines);

}  // namespace dsp::simd
