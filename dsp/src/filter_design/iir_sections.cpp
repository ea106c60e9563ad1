/*
 * Turns an analogue zero-pole-gain prototype into a cascade of second-order digital sections.
 * design_iir_sections moves the roots to the warped cutoff, as low-pass or high-pass, maps them to
 * the z-plane with the bilinear transform and hands them to zpk2sos. There pair_conjugates reduces
 * both root lists to one entry per conjugate pair plus the real roots, and a loop then consumes
 * the lists, building sections from the last to the first. Gain is tracked separately through
 * every step, because the polynomials are monic, and enters the first section at the very end.
 * Broken preconditions stop the process instead of returning an error.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <initializer_list>
#include <limits>
#include <numbers>
#include <optional>
#include <span>
#include <utility>

#include <dsp/filter_design/iir_sections.hpp>
#include <quorvane/stop.hpp>

#include "filter_design/complex_ops.hpp"

namespace dsp::filter_design {
namespace {

using detail::Complex;

constexpr double kConjugateTolerance = 2.220446049250313e-14;  // 100 · machine epsilon
// An absolute bound on the imaginary part, unlike kConjugateTolerance, which is scaled by the
// magnitude of the root it is compared with.
constexpr double kRealTolerance = 1e-15;
constexpr double kBilinearConstant = 4.0;  // 2·fs with the frequency relative to Nyquist

constexpr const char* kEmptyRoots = "roots list should not be empty.";

// ---- pair_conjugates helpers -------------------------------------------------------------

enum class SortKey { RealPart, ImagMagnitude, ImagPart };

double key_value(SortKey key, Complex value) {
    switch (key) {
        case SortKey::RealPart:
            return value.real();
        case SortKey::ImagMagnitude:
            return std::abs(value.imag());
        case SortKey::ImagPart:
            return value.imag();
    }
    return 0.0;
}

// Sorts by the first key and uses later keys only to break ties, so {RealPart, ImagMagnitude} puts
// 0.5+0.1j before 0.5+0.3j. A repeated key could never break a tie and is treated as a caller's
// mistake. Keys must not be NaN, or the comparator is no longer a valid ordering; pair_conjugates
// rejects non-finite values before it sorts.
template <typename Iterator>
void stable_sort_by(Iterator first, Iterator last, std::initializer_list<SortKey> keys) {
    for (auto a = keys.begin(); a != keys.end(); ++a) {
        for (auto b = a + 1; b != keys.end(); ++b) {
            if (*a == *b) {
                quorvane::stop_on_broken_invariant("Keys must not repeat");
            }
        }
    }
    // Capturing the initializer_list copies only a handle to its array. That is enough here
    // because the array lives until the caller's full expression ends, after the sort has
    // finished.
    std::stable_sort(first, last, [keys](Complex x, Complex y) {
        for (const SortKey key : keys) {
            const double kx = key_value(key, x);
            const double ky = key_value(key, y);
            if (kx < ky) {
                return true;
            }
            if (ky < kx) {
                return false;
            }
        }
        return false;
    });
}

// ---- zpk2sos helpers ---------------------------------------------------------------------

bool counts_as_real(Complex root) {
    return std::abs(root.imag()) < kRealTolerance;
}
bool has_zero_imag(Complex root) {
    return root.imag() == 0.0;
}

// Roots inside and outside the circle count alike: magnitudes 0.9 and 1.1 are both about 0.1 away.
double distance_to_unit_circle(Complex root) {
    return std::abs(1.0 - detail::magnitude(root));
}

// Index of the root closest to the unit circle among those `accept` admits (earliest on ties).
template <typename Accept>
std::optional<std::size_t> worst_root(const std::vector<Complex>& roots, Accept accept) {
    std::optional<std::size_t> best;
    double best_distance = 0.0;
    for (std::size_t i = 0; i < roots.size(); ++i) {
        if (!accept(roots[i])) {
            continue;
        }
        const double distance = distance_to_unit_circle(roots[i]);
        if (!best || distance < best_distance) {
            best = i;
            best_distance = distance;
        }
    }
    return best;
}

enum class ZeroKind { Any, Real, NonReal };

// Removes and returns the zero closest to the pole, the earliest one on ties. Real and NonReal
// test for an imaginary part of exactly 0.0, which complex_then_real writes for real roots. A
// non-real result stands for its whole conjugate pair, so the caller has to add the conjugate
// itself.
Complex take_nearest_zero(std::vector<Complex>& zeros, Complex pole, ZeroKind kind) {
    if (zeros.empty()) {
        quorvane::stop_on_broken_invariant(kEmptyRoots);
    }
    std::optional<std::size_t> best;
    // Only a distance below this start value can win, so a NaN or infinite distance selects
    // nothing and ends in the stop below.
    double best_distance = std::numeric_limits<double>::max();
    for (std::size_t i = 0; i < zeros.size(); ++i) {
        const Complex zero = zeros[i];
        if ((kind == ZeroKind::Real && !has_zero_imag(zero)) ||
            (kind == ZeroKind::NonReal && has_zero_imag(zero))) {
            continue;
        }
        const double distance = std::hypot(zero.real() - pole.real(), zero.imag() - pole.imag());
        if (distance < best_distance) {
            best = i;
            best_distance = distance;
        }
    }
    if (!best) {
        quorvane::stop_on_broken_invariant("zpk2sos finds a zero of the kind it pairs");
    }
    const Complex zero = zeros[*best];
    zeros.erase(zeros.begin() + static_cast<std::ptrdiff_t>(*best));
    return zero;
}

// The index must be in range. Erasing keeps the order of the remaining roots, on which the
// tie-breaking of later searches depends.
Complex take(std::vector<Complex>& roots, std::size_t index) {
    const Complex root = roots[index];
    roots.erase(roots.begin() + static_cast<std::ptrdiff_t>(index));
    return root;
}

// Coefficients of the monic polynomial of one or two roots, multiplied out factor by factor.
struct Polynomial {
    std::array<Complex, 3> coefficients;
    std::size_t length;
};

// Returns coefficients from the highest power down; length says how many are meaningful, and roots
// after the second are not read. For 0.5 and -0.25 the middle term is -0.5 + 0.25 = -0.25 and the
// last is 0.25 · -0.5 = -0.125, that is z² - 0.25z - 0.125.
Polynomial monic_polynomial(std::initializer_list<Complex> roots) {
    if (roots.size() == 0) {
        quorvane::stop_on_broken_invariant("You must supply at least one root.");
    }
    const Complex r1 = *roots.begin();
    if (roots.size() == 1) {
        return {{Complex{1.0, 0.0}, detail::neg(r1), Complex{}}, 2};
    }
    const Complex r2 = *(roots.begin() + 1);
    const Complex middle = detail::neg(r1) - r2;
    const Complex last = detail::mul(detail::neg(r2), detail::neg(r1));
    return {{Complex{1.0, 0.0}, middle, last}, 3};
}

// Numerator right-aligned into (b0, b1, b2): a single zero gives (0, 1, -r).
Biquad make_section(std::initializer_list<Complex> zeros, Complex p1, Complex p2) {
    std::array<double, 3> b{0.0, 0.0, 1.0};  // no zeros: the two poles alone
    if (zeros.size() != 0) {
        const Polynomial numerator = monic_polynomial(zeros);
        b = {0.0, 0.0, 0.0};
        for (std::size_t i = 0; i < numerator.length; ++i) {
            b[3 - numerator.length + i] = numerator.coefficients[i].real();
        }
    }
    const Polynomial denominator = monic_polynomial({p1, p2});
    // Only real parts are kept. That loses nothing as long as callers pass two real roots or a
    // conjugate pair, whose imaginary parts cancel in the product.
    return Biquad{b[0],
                  b[1],
                  b[2],
                  denominator.coefficients[0].real(),
                  denominator.coefficients[1].real(),
                  denominator.coefficients[2].real()};
}

// Flattens the pairs into one list in which a complex entry stands for two roots and a real entry
// for one. Real roots get an imaginary part of exactly 0.0, which has_zero_imag relies on.
std::vector<Complex> complex_then_real(const ConjugatePairs& pairs) {
    std::vector<Complex> roots;
    roots.reserve(pairs.complex.size() + pairs.real.size());
    roots.insert(roots.end(), pairs.complex.begin(), pairs.complex.end());
    for (const double value : pairs.real) {
        roots.emplace_back(value, 0.0);
    }
    return roots;
}

// An empty list yields 1, so prototypes without zeros need no special case in the gain formulas.
Complex product_of(std::span<const Complex> roots, Complex (*factor)(Complex)) {
    Complex product{1.0, 0.0};
    for (const Complex root : roots) {
        product = detail::mul(product, factor(root));
    }
    return product;
}

}  // namespace

// Splits the values into real ones and conjugate pairs, keeping the member with the positive
// imaginary part for each pair. Sorting first brings the positive and negative halves into the
// same order, so partners can be matched by index. Empty input gives an empty result; a non-finite
// value or one without a partner stops the process.
ConjugatePairs pair_conjugates(std::span<const Complex> values) {
    ConjugatePairs result;
    if (values.empty()) {
        return result;
    }
    for (const Complex value : values) {
        if (!std::isfinite(value.real()) || !std::isfinite(value.imag())) {
            quorvane::stop_on_broken_invariant("Cannot sort because element is not normal.");
        }
    }
    std::vector<Complex> sorted(values.begin(), values.end());
    stable_sort_by(sorted.begin(), sorted.end(), {SortKey::RealPart, SortKey::ImagMagnitude});

    std::vector<Complex> positive;
    std::vector<Complex> negative;
    for (const Complex value : sorted) {
        // The comparison has to include equality: a root at the origin gives 0 <= 0 and counts as
        // real. Otherwise it would land in the negative list and have no partner, and zpk2sos pads
        // with exactly such roots.
        if (std::abs(value.imag()) <= kConjugateTolerance * detail::magnitude(value)) {
            result.real.push_back(value.real());
        } else if (value.imag() > 0.0) {
            positive.push_back(value);
        } else {
            negative.push_back(value);
        }
    }
    if (positive.empty() && negative.empty()) {
        return result;
    }
    if (positive.size() != negative.size()) {
        quorvane::stop_on_broken_invariant(
            "Array contains complex value with no matching conjugate.");
    }

    // Runs of nearly equal real parts are ordered by the magnitude of their imaginary parts.
    std::size_t run_start = 0;
    // Rounding can order the halves differently: 0.5+0.7j and 0.5000000000000001+0.3j sort with
    // 0.7 first, while conjugates that both have real part 0.5 sort with 0.3 first. Each run is
    // found in the positive half, and the same index range is re-sorted in both halves so that
    // partners line up again.
    for (std::size_t i = 0; i < positive.size(); ++i) {
        const bool continues =
            i + 1 < positive.size() && positive[i + 1].real() - positive[i].real() <=
                                           kConjugateTolerance * detail::magnitude(positive[i]);
        if (continues) {
            continue;
        }
        if (i > run_start) {
            const auto first = static_cast<std::ptrdiff_t>(run_start);
            const auto last = static_cast<std::ptrdiff_t>(i + 1);
            stable_sort_by(positive.begin() + first, positive.begin() + last,
                           {SortKey::ImagMagnitude});
            stable_sort_by(negative.begin() + first, negative.begin() + last,
                           {SortKey::ImagMagnitude});
        }
        run_start = i + 1;
    }

    result.complex.reserve(positive.size());
    for (std::size_t i = 0; i < positive.size(); ++i) {
        const Complex p = positive[i];
        const Complex q = negative[i];
        // Adding the imaginary parts measures the distance from p to the conjugate of q, which is
        // zero for an exact pair.
        if (std::hypot(p.real() - q.real(), p.imag() + q.imag()) >
            kConjugateTolerance * detail::magnitude(q)) {
            quorvane::stop_on_broken_invariant(
                "Array contains complex value with no matching conjugate.");
        }
        // Averaging the two members spreads their rounding error and gives one value that
        // represents both.
        result.complex.emplace_back((p.real() + q.real()) * 0.5, (p.imag() - q.imag()) * 0.5);
    }
    return result;
}

// Builds the cascade from digital roots. Poles nearest the unit circle are placed first, into the
// last section, and each takes the zeros nearest to it, so that a sharp resonance is offset by a
// close zero. With no roots at all the result is one section that only scales by the gain.
std::vector<Biquad> zpk2sos(std::vector<Complex> zeros, std::vector<Complex> poles, double gain) {
    if (zeros.empty() && poles.empty()) {
        return {Biquad{gain, 0.0, 0.0, 1.0, 0.0, 0.0}};
    }
    const std::size_t length = std::max(zeros.size(), poles.size());
    // Padding with roots at the origin gives both lists the same even number of roots, two for
    // each section. Three poles and one zero become four of each for (3 + 1) / 2 = 2 sections.
    // This must precede pairing, after which list sizes no longer equal root counts.
    zeros.resize(length, Complex{});
    poles.resize(length, Complex{});
    const std::size_t section_count = (length + 1) / 2;
    if (length % 2 == 1) {
        zeros.emplace_back();
        poles.emplace_back();
    }
    zeros = complex_then_real(pair_conjugates(zeros));
    poles = complex_then_real(pair_conjugates(poles));

    std::vector<Biquad> sections(section_count);
    for (std::size_t s = section_count; s-- > 0;) {
        if (poles.empty()) {
            quorvane::stop_on_broken_invariant(kEmptyRoots);
        }
        const std::size_t poles_before = poles.size();
        const Complex p1 = take(poles, *worst_root(poles, [](Complex) { return true; }));
        const bool p1_real = counts_as_real(p1);

        const bool no_zero_imag_pole = std::none_of(poles.begin(), poles.end(), has_zero_imag);
        if (p1_real && no_zero_imag_pole) {
            // The last real pole makes a first-order section with the nearest real zero.
            const Complex z1 = take_nearest_zero(zeros, p1, ZeroKind::Real);
            // The extra root at the origin adds the same factor z to numerator and denominator, so
            // it cancels: the section is stored as b = (1, -z1, 0) and a = (1, -p1, 0).
            sections[s] = make_section({z1, Complex{}}, p1, Complex{});
            continue;
        }
        const auto real_poles = std::count_if(poles.begin(), poles.end(), counts_as_real);
        const auto real_zeros = std::count_if(zeros.begin(), zeros.end(), counts_as_real);
        if (!p1_real && poles_before == zeros.size() && real_poles == 1 && real_zeros == 1) {
            // Keep the one real zero for the one real pole left.
            const Complex z1 = take_nearest_zero(zeros, p1, ZeroKind::NonReal);
            sections[s] = make_section({z1, std::conj(z1)}, p1, std::conj(p1));
            continue;
        }
        // A complex pole brings its conjugate, which is not in the list. A real pole needs a
        // second real one, again the closest to the unit circle, and that one must be removed from
        // the list.
        Complex p2 = std::conj(p1);
        if (p1_real) {
            if (poles.empty()) {
                quorvane::stop_on_broken_invariant(kEmptyRoots);
            }
            const auto index = worst_root(poles, counts_as_real);
            if (!index) {
                quorvane::stop_on_broken_invariant("zpk2sos finds a second real pole");
            }
            p2 = take(poles, *index);
        }
        if (zeros.empty()) {
            sections[s] = make_section({}, p1, p2);
            continue;
        }
        const Complex z1 = take_nearest_zero(zeros, p1, ZeroKind::Any);
        if (counts_as_real(z1)) {
            if (!zeros.empty()) {
                const Complex z2 = take_nearest_zero(zeros, p1, ZeroKind::Real);
                sections[s] = make_section({z1, z2}, p1, p2);
            } else {
                sections[s] = make_section({z1}, p1, p2);
            }
        } else {
            sections[s] = make_section({z1, std::conj(z1)}, p1, p2);
        }
    }
    if (!zeros.empty()) {
        quorvane::stop_on_broken_invariant("zpk2sos failed to consume all the zeroes.");
    }
    if (!poles.empty()) {
        quorvane::stop_on_broken_invariant("zpk2sos failed to consume all the poles.");
    }
    // Scaling the numerator of one section scales the whole cascade, since the section responses
    // multiply.
    sections[0].b0 *= gain;
    sections[0].b1 *= gain;
    sections[0].b2 *= gain;
    return sections;
}

// The prototype is taken by value, so the references below edit a private copy. Any side other
// than kLowPassSide is designed as high-pass. The frequency should lie between 0 and half the
// sampling rate, since the tangent below grows without bound towards that end.
std::vector<Biquad> design_iir_sections(double frequency_hz, double sample_rate_hz,
                                        std::uint8_t side, Zpk prototype) {
    std::vector<Complex>& zeros = prototype.zeros;
    std::vector<Complex>& poles = prototype.poles;
    double gain = prototype.gain;
    if (zeros.size() > poles.size()) {
        quorvane::stop_on_broken_invariant("a prototype has no more zeros than poles");
    }
    const std::size_t excess = poles.size() - zeros.size();

    // Pre-warping cancels the frequency distortion of the bilinear transform, so the cutoff lands
    // exactly where asked. The factor has to equal kBilinearConstant. For 12000 Hz at 48000 Hz the
    // tangent is tan(π/4) = 1 and warped is 4; a prototype pole at -1 then moves to -4 and maps to
    // z = (4 - 4) / (4 + 4) = 0.
    const double warped =
        4.0 * std::tan((((frequency_hz / sample_rate_hz) * 2.0) * std::numbers::pi) * 0.5);

    if (side == kLowPassSide) {
        for (Complex& zero : zeros) {
            zero = Complex{zero.real() * warped, zero.imag() * warped};
        }
        for (Complex& pole : poles) {
            pole = Complex{pole.real() * warped, pole.imag() * warped};
        }
        // Scaling every root changes the response by one factor of warped for each pole without a
        // matching zero; this restores the level.
        gain = std::pow(warped, static_cast<double>(excess)) * gain;
    } else {
        const auto negated = [](Complex root) { return detail::neg(root); };
        // Replacing s by warped / s leaves this ratio behind as a constant. It needs the original
        // roots and so has to come before the inversion.
        gain = gain * detail::div(product_of(zeros, negated), product_of(poles, negated)).real();
        const auto invert = [warped](Complex& root) {
            const double d = root.real() * root.real() + root.imag() * root.imag();
            root = Complex{warped * root.real() / d, 0.0 - warped * root.imag() / d};
        };
        std::for_each(zeros.begin(), zeros.end(), invert);
        std::for_each(poles.begin(), poles.end(), invert);
        // Zeros at infinity move to the origin under the inversion. They must be added before the
        // bilinear step, which takes them to z = 1 and counts them in the gain.
        zeros.resize(poles.size(), Complex{});
    }

    const auto from_constant = [](Complex root) {
        return Complex{kBilinearConstant - root.real(), 0.0 - root.imag()};
    };
    // Uses the roots while they are still analogue, so it must run before to_z_plane. In the 12000
    // Hz low-pass example the gain is 4 · 1 / (4 + 4) = 0.5.
    gain = gain *
           detail::div(product_of(zeros, from_constant), product_of(poles, from_constant)).real();
    const auto to_z_plane = [](Complex& root) {
        root = detail::div(Complex{kBilinearConstant + root.real(), root.imag()},
                           Complex{kBilinearConstant - root.real(), 0.0 - root.imag()});
    };
    std::for_each(zeros.begin(), zeros.end(), to_z_plane);
    std::for_each(poles.begin(), poles.end(), to_z_plane);
    // Zeros still at infinity map to z = -1, the Nyquist frequency. They are added after the gain,
    // to which they contribute no factor.
    zeros.resize(poles.size(), Complex{-1.0, 0.0});

    return zpk2sos(std::move(zeros), std::move(poles), gain);
}

}  // namespace dsp::filter_design
