/*
 * Gives the raw pointer kernels a span interface for complex lists, logarithms and sines.
 * Functions that take two or more lists first check that the lengths agree, since the kernels
 * receive a single count and cannot notice a mismatch. The work then goes to the table of the
 * requested level, except for long delays, which are computed here with the standard library.
 */
#include <cmath>

#include <fmt/format.h>

#include <dsp/simd/complex.hpp>
#include <quorvane/stop.hpp>

#include "simd/kernels.hpp"

namespace dsp::simd {

namespace {

void require_same_length(std::size_t a, std::size_t b, const char* what) {
    if (a != b) {
        quorvane::stop_on_broken_invariant(fmt::format("{} (lengths {} and {})", what, a, b));
    }
}

// The kernels expect interleaved re, im, so this relies on a `Complex` being exactly two doubles
// in that order.
double* doubles(std::span<Complex> values) {
    return reinterpret_cast<double*>(values.data());
}
const double* doubles(std::span<const Complex> values) {
    return reinterpret_cast<const double*>(values.data());
}

}  // namespace

void apply_delay(SimdLevel level, std::span<Complex> values, std::span<const float> frequencies,
                 double d) {
    require_same_length(values.size(), frequencies.size(),
                        "values and frequencies must be the same length");
    double largest = 0.0;
    for (float f : frequencies) {
        const double magnitude = std::fabs(static_cast<double>(f));
        if (magnitude > largest) {  // NaN never compares greater: skipped
            largest = magnitude;
        }
    }
    // The largest angle decides for the whole list, so one call does not mix the two methods. With
    // d = -100 and a top frequency of 20000 the angle reaches 2e6 and the library path runs.
    if (std::fabs(d) * largest > 1e6) {
        // Long delays: the fast reduction loses accuracy, the library does not.
        for (std::size_t k = 0; k < values.size(); ++k) {
            const double theta = d * static_cast<double>(frequencies[k]);
            const double c = std::cos(theta);
            const double s = std::sin(theta);
            const double re = values[k].real();
            const double im = values[k].imag();
            values[k] = Complex(re * c - im * s, re * s + im * c);
        }
        return;
    }
    kernels(level).apply_delay(doubles(values), frequencies.data(), values.size(), d);
}

void complex_add_assign(std::span<Complex> sum, std::span<const Complex> addend) {
    complex_add_assign(simd_level(), sum, addend);
}

void complex_add_assign(SimdLevel level, std::span<Complex> sum, std::span<const Complex> addend) {
    require_same_length(sum.size(), addend.size(),
                        "the sum and the addend must be the same length");
    // Addition treats re and im alike, so this kernel counts doubles, twice the number of complex
    // values.
    kernels(level).add(doubles(sum), doubles(addend), 2 * sum.size());
}

void complex_scale(std::span<Complex> values, Complex factor) {
    complex_scale(simd_level(), values, factor);
}

void complex_scale(SimdLevel level, std::span<Complex> values, Complex factor) {
    // A real factor scales each double by itself. This also avoids the 0 * im products of the full
    // multiplication, which would turn an infinite part into NaN.
    if (factor.imag() == 0.0) {
        kernels(level).scale_real(doubles(values), 2 * values.size(), factor.real());
    } else {
        kernels(level).scale(doubles(values), values.size(), factor.real(), factor.imag());
    }
}

void complex_mul_assign(std::span<Complex> values, std::span<const Complex> factors) {
    complex_mul_assign(simd_level(), values, factors);
}

void complex_mul_assign(SimdLevel level, std::span<Complex> values,
                        std::span<const Complex> factors) {
    require_same_length(values.size(), factors.size(),
                        "values and factors must be the same length");
    // Unlike `add`, this kernel counts complex values, not doubles.
    kernels(level).mul(doubles(values), doubles(factors), values.size());
}

void fast_ln(SimdLevel level, std::span<const float> in, std::span<float> out) {
    require_same_length(in.size(), out.size(), "fast_ln input and output must be the same length");
    kernels(level).ln(in.data(), out.data(), in.size());
}

void fast_sincos(SimdLevel level, std::span<const double> angles, std::span<double> sines,
                 std::span<double> cosines) {
    require_same_length(angles.size(), sines.size(), "angles and sines must be the same length");
    require_same_length(angles.size(), cosines.size(),
                        "angles and cosines must be the same length");
    kernels(level).sincos(angles.data(), sines.data(), cosines.data(), angles.size());
}

}  // namespace dsp::simd
