// Complex arithmetic written out, so every design rounds the same way on every compiler
// (the library's operators may scale divisions or fuse multiply-adds).
#pragma once

#include <cmath>
#include <complex>

namespace dsp::filter_design::detail {

using Complex = std::complex<double>;

inline Complex mul(Complex a, Complex b) {
    return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}

// ((ac + bd) + j(bc - ad)) / (c² + d²)
inline Complex div(Complex a, Complex b) {
    const double d = b.real() * b.real() + b.imag() * b.imag();
    return {(a.real() * b.real() + a.imag() * b.imag()) / d,
            (a.imag() * b.real() - a.real() * b.imag()) / d};
}

inline Complex neg(Complex a) {
    return {-a.real(), -a.imag()};
}

inline double magnitude(Complex a) {
    return std::hypot(a.real(), a.imag());
}

}  // namespace dsp::filter_design::detail
