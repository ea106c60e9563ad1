/*
 * Produces analogue low-pass prototypes of order 1 to 8 as zeros, poles and gain. Butterworth and
 * both Chebyshev families compute their poles from evenly spaced angles, while Bessel poles are
 * read from tables. Poles lie in the left half-plane and come in an order symmetric about the real
 * axis, so conjugates sit at mirrored positions. The gain is chosen from the products of the
 * negated roots, which are the polynomials' values at zero frequency.
 */
#include <array>
#include <cmath>
#include <numbers>
#include <span>

#include <dsp/filter_design/prototype.hpp>
#include <quorvane/stop.hpp>

#include "filter_design/complex_ops.hpp"

namespace dsp::filter_design {
namespace {

using detail::Complex;

// Index 0 means order 1 and index 7 order 8. The Bessel tables are indexed with the raw value, so
// this check has to run before the lookup.
int order_of(std::uint8_t order_index) {
    if (order_index > 7) {
        quorvane::stop_on_broken_invariant("a prototype order index is 0 to 7");
    }
    return order_index + 1;
}

// θ_k = m_k·π / (2N) with m_k = 2k - N + 1.
double pole_angle(int k, int order) {
    // Order 3 gives m = -2, 0, 2 and angles -π/3, 0, π/3. The angles are symmetric, which yields
    // conjugate pairs, and stay within ±π/2, which keeps the cosine positive. The middle one of an
    // odd order is exactly 0, so its pole is exactly real.
    const int m = 2 * k - order + 1;
    return (static_cast<double>(m) * std::numbers::pi) / static_cast<double>(2 * order);
}

// The Chebyshev pole ellipse: -sinh(μ)·cos θ_k - j·cosh(μ)·sin θ_k.
Complex ellipse_pole(double mu, int k, int order) {
    const double theta = pole_angle(k, order);
    return {-std::sinh(mu) * std::cos(theta), -(std::cosh(mu) * std::sin(theta))};
}

// The value at s = 0 of the monic polynomial with these roots; an empty list gives 1.
Complex product_of_negated(std::span<const Complex> roots) {
    Complex product{1.0, 0.0};
    for (const Complex root : roots) {
        product = detail::mul(product, detail::neg(root));
    }
    return product;
}

// Upper-half-plane and real poles of one Bessel row, largest imaginary part first.
struct BesselRow {
    std::array<Complex, 4> upper;
    std::size_t upper_count;
    double real_pole;  // used for odd orders only
    double gain;
};

// Row i holds order i + 1. Only the first upper_count entries of upper are meaningful, and 2 ·
// upper_count plus one for an odd order equals the order. The gain equals the product of the pole
// magnitudes, for unit gain at zero frequency: for order 2, 1.1016² + 0.6360² ≈ 1.618.
constexpr std::array<BesselRow, 8> kBesselMagnitude{{
    {{}, 0, -0.99999999999999933, 0.9999999999999996},
    {{{{-1.1016013305921608, 0.63600982475703405}}}, 1, 0.0, 1.6180339887498931},
    {{{{-1.0474091610089349, 0.99926443628063688}}}, 1, -1.3226757999104441, 2.7717932746063267},
    {{{{-0.99520876435027195, 1.2571057394546641}, {-1.3700678305514422, 0.41024971749375155}}},
     2,
     0.0,
     5.258199010244144},
    {{{{-0.95767654856268147, 1.4711243207303943}, {-1.3808773258604392, 0.71790958762676804}}},
     2,
     -1.5023162714474785,
     11.212836685370513},
    {{{{-0.93065652294685908, 1.6618632689425918},
       {-1.3818580975965642, 0.97147189071157158},
       {-1.5714904036160318, 0.32089637422262396}}},
     3,
     0.0,
     26.62976888914574},
    {{{{-0.90986778062347051, 1.8364513530363944},
       {-1.3789032167954749, 1.1915667778006531},
       {-1.6120387662261257, 0.58924450693147201}}},
     3,
     -1.6843681792731817,
     69.22126457866987},
    {{{{-0.89286971884713751, 1.9983258436413065},
       {-1.3738412176373769, 1.3883565758775629},
       {-1.6369394181268888, 0.82279562513969984},
       {-1.757408400401653, 0.2728675751022327}}},
     4,
     0.0,
     194.02619330333548},
}};

// Same layout as the table above, with poles scaled so that their magnitudes multiply to 1, which
// is why the gain is 1.0: for order 2, 0.8660² + 0.5² = 1.
constexpr std::array<BesselRow, 8> kBesselPhase{{
    {{}, 0, -0.99999999999999978, 1.0},
    {{{{-0.86602540378443837, 0.49999999999999989}}}, 1, 0.0, 1.0},
    {{{{-0.74564038584807657, 0.71136662497283509}}}, 1, -0.94160002653320674, 1.0},
    {{{{-0.6572111716718827, 0.83016143500487305}, {-0.90475879678824467, 0.27091873300387465}}},
     2,
     0.0,
     1.0},
    {{{{-0.59057594461191909, 0.90720675645745485}, {-0.85155361936883955, 0.44271746394433265}}},
     2,
     -0.92644207738776019,
     1.0},
    {{{{-0.53855268166931092, 0.96168768819542783},
       {-0.79965418583282877, 0.56217173469373183},
       {-0.90939068304722726, 0.18569643967930469}}},
     3,
     0.0,
     1.0},
    {{{{-0.49669172566723169, 1.0025085084544205},
       {-0.75273554340932136, 0.65046963055225515},
       {-0.88000293415233755, 0.32166527623077396}}},
     3,
     -0.91948715564902905,
     1.0},
    {{{{-0.46217404125321232, 1.0343886811269012},
       {-0.71113818084853975, 0.71865173141084016},
       {-0.84732508023593345, 0.42590175382729345},
       {-0.90968315466529104, 0.14124379766714229}}},
     4,
     0.0,
     1.0},
}};

}  // namespace

Zpk butterworth_prototype(std::uint8_t order_index) {
    const int order = order_of(order_index);
    Zpk result;
    result.poles.reserve(static_cast<std::size_t>(order));
    for (int k = 0; k < order; ++k) {
        const double theta = pole_angle(k, order);
        result.poles.emplace_back(-std::cos(theta), -std::sin(theta));
    }
    result.gain = 1.0;
    return result;
}

Zpk bessel_prototype(std::uint8_t order_index, Normalisation normalisation) {
    const int order = order_of(order_index);
    const BesselRow& row = normalisation == Normalisation::Phase ? kBesselPhase[order_index]
                                                                 : kBesselMagnitude[order_index];
    Zpk result;
    result.poles.reserve(static_cast<std::size_t>(order));
    for (std::size_t i = 0; i < row.upper_count; ++i) {
        result.poles.push_back(row.upper[i]);
    }
    if (order % 2 == 1) {
        result.poles.emplace_back(row.real_pole, 0.0);
    }
    // Walking backwards mirrors the first half, so order 4 is listed as u0, u1, conj(u1),
    // conj(u0).
    for (std::size_t i = row.upper_count; i-- > 0;) {
        result.poles.push_back(std::conj(row.upper[i]));
    }
    result.gain = row.gain;
    return result;
}

// The ripple must be above 0 dB, otherwise epsilon is 0 and its reciprocal infinite. A ripple of 1
// dB gives epsilon = sqrt(1.2589 - 1) ≈ 0.509.
Zpk cheby1_prototype(std::uint8_t order_index, double ripple_db) {
    const int order = order_of(order_index);
    const double epsilon = std::sqrt(std::pow(10.0, 0.1 * ripple_db) - 1.0);
    const double mu = std::asinh(1.0 / epsilon) * (1.0 / static_cast<double>(order));
    Zpk result;
    result.poles.reserve(static_cast<std::size_t>(order));
    for (int k = 0; k < order; ++k) {
        result.poles.push_back(ellipse_pole(mu, k, order));
    }
    result.gain = product_of_negated(result.poles).real();
    // At zero frequency an even order sits at the bottom of the ripple and an odd order at the
    // top. For 1 dB the divisor is sqrt(1.2589) ≈ 1.122, so the gain there is about 0.891, or -1
    // dB.
    if (order % 2 == 0) {
        result.gain = result.gain / std::sqrt(epsilon * epsilon + 1.0);
    }
    return result;
}

// Inverts the Chebyshev ellipse, which moves the ripple into the stopband. The attenuation must be
// above 0 dB; 40 dB gives 1 / delta = sqrt(9999) ≈ 99.995.
Zpk cheby2_prototype(std::uint8_t order_index, double attenuation_db) {
    const int order = order_of(order_index);
    const double delta = 1.0 / std::sqrt(std::pow(10.0, 0.1 * attenuation_db) - 1.0);
    const double mu = std::asinh(1.0 / delta) / static_cast<double>(order);
    Zpk result;
    result.zeros.reserve(static_cast<std::size_t>(order));
    for (int m = -order + 1; m < order; m += 2) {
        if (m == 0) {
            continue;  // an odd order has one zero fewer, at infinity
        }
        const double angle =
            (static_cast<double>(m) * std::numbers::pi) / static_cast<double>(2 * order);
        // Zeros lie on the imaginary axis at a distance of at least 1, so the prototype's unit
        // frequency is the edge of the stopband, not of the passband. Order 2 has them at ±1.414j,
        // order 3 at ±1.155j.
        result.zeros.emplace_back(-0.0, 1.0 / std::sin(angle));
    }
    result.poles.reserve(static_cast<std::size_t>(order));
    for (int k = 0; k < order; ++k) {
        const Complex w = ellipse_pole(mu, k, order);
        const double d = w.imag() * w.imag() + w.real() * w.real();
        // This is 1 / w, written as the conjugate of w over its squared magnitude.
        result.poles.emplace_back(w.real() / d, 0.0 - w.imag() / d);
    }
    const Complex poles_product = product_of_negated(result.poles);
    const Complex zeros_product = product_of_negated(result.zeros);
    // Dividing the two products makes the response at zero frequency exactly 1 in theory, for even
    // and odd orders alike.
    result.gain = detail::div(poles_product, zeros_product).real();
    return result;
}

}  // namespace dsp::filter_design
