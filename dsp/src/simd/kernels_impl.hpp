// The kernels of every level, written once over a level's vector types Vd and Vf (which the
// including translation unit defines first). Everything here has internal linkage and uses
// no library templates, so nothing built for a wide instruction set leaks into other code.
#pragma once

#include <cstddef>
#include <cstdint>

#include <dsp/types.hpp>

#include "simd/kernels.hpp"

namespace {

// Near this value neighbouring doubles are 1 apart, so adding it rounds a smaller number to an
// integer and leaves that integer in the low mantissa bits. Subtracting it again gives the rounded
// number as a double: 2.3 becomes 2. This holds for magnitudes below 2^51.
constexpr double kRoundMagic = 6755399441055744.0;  // 1.5 * 2^52
// 2^-52, the smallest weight sum by which `resample` still divides.
constexpr double kEpsilon = 2.220446049250313e-16;

using VD = Vd::V;
using VF = Vf::V;
// `resample` walks 8 weights in steps of LD and reads re, im pairs out of each vector, so LD has
// to be 2, 4 or 8.
constexpr std::size_t LD = Vd::lanes;
constexpr std::size_t LF = Vf::lanes;

struct SinCos {
    VD sin;
    VD cos;
};

// Sine and cosine by quadrant reduction and two minimax polynomials; fused steps at the
// fused-multiply-add levels.
inline SinCos sincos_v(VD theta) {
    // Counts quarter turns: theta * 2/pi, rounded to the nearest integer. For theta = 2.0 the
    // product is 1.273, so qf is 1 and r below becomes 2 - pi/2 = 0.4292.
    const VD k = Vd::add(Vd::mul(theta, Vd::set1(0.6366197723675814)), Vd::set1(kRoundMagic));
    const VD qf = Vd::sub(k, Vd::set1(kRoundMagic));
    // Pi/2 is subtracted in three parts, largest first, which keeps digits that one rounded
    // constant would lose. What remains is within about pi/4 of zero, where the polynomials fit.
    // The error grows with qf, which is why the span version of `apply_delay` turns to the library
    // for large angles.
    VD r = Vd::fnmadd(qf, Vd::set1(1.5707963267341256), theta);
    r = Vd::fnmadd(qf, Vd::set1(6.077100506303966e-11), r);
    r = Vd::fnmadd(qf, Vd::set1(2.0222662487111665e-21), r);
    const VD z = Vd::mul(r, r);

    // Horner steps in z = r^2, ending near the series coefficient -1/6. The result is r + r*z*s,
    // with r itself added last so that small angles keep their precision.
    VD s = Vd::fmadd(Vd::set1(1.5896230157654656e-10), z, Vd::set1(-2.5050747762857807e-8));
    s = Vd::fmadd(s, z, Vd::set1(2.7557313621385722e-6));
    s = Vd::fmadd(s, z, Vd::set1(-0.0001984126982958954));
    s = Vd::fmadd(s, z, Vd::set1(0.008333333333322118));
    s = Vd::fmadd(s, z, Vd::set1(-0.1666666666666663));
    const VD sin_r = Vd::fmadd(Vd::mul(s, z), r, r);

    // Same scheme for 1 - z/2 + z^2 * c, where c ends near 1/24.
    VD c = Vd::fmadd(Vd::set1(-1.1358536521387682e-11), z, Vd::set1(2.087570084197473e-9));
    c = Vd::fmadd(c, z, Vd::set1(-2.755731417929674e-7));
    c = Vd::fmadd(c, z, Vd::set1(0.000024801587288851704));
    c = Vd::fmadd(c, z, Vd::set1(-0.0013888888888873056));
    c = Vd::fmadd(c, z, Vd::set1(0.041666666666666595));
    const VD cos_r = Vd::fmadd(z, Vd::mul(c, z), Vd::fmadd(Vd::set1(-0.5), z, Vd::set1(1.0)));

    // Odd quadrants exchange sine and cosine, and the quadrant also sets the signs. The masks come
    // from k because its low bits still hold the integer, which qf no longer does. For theta =
    // 2.0, quadrant 1, the sine is cos(0.4292) = 0.909 and the cosine is -sin(0.4292) = -0.416.
    const Vd::M swap = Vd::swap_mask(k);
    const VD sin_t = Vd::xor_(Vd::select(swap, cos_r, sin_r), Vd::sin_sign(k));
    const VD cos_t = Vd::xor_(Vd::select(swap, sin_r, cos_r), Vd::cos_sign(k));
    return {sin_t, cos_t};
}

constexpr float kInfinity = __builtin_inff();
constexpr float kNan = __builtin_nanf("");

// The single-precision logarithm of the Cephes library.
inline VF ln_v(VF u) {
    // Subnormal inputs have no usable exponent field, so they are first multiplied by 2^25, and 25
    // is taken off the exponent afterwards. Zero and negative inputs pass through here as well;
    // their results are replaced at the end.
    const Vf::M small = Vf::lt(u, Vf::set1(1.1754944e-38F));
    const VF us = Vf::select(small, Vf::mul(u, Vf::set1(33554432.0F)), u);
    const VF m = Vf::mantissa_half(us);
    // Subtracting 126 instead of the bias 127 matches a mantissa in 0.5..1: 8 is 0.5 * 2^4, so e
    // is 4.
    VF e = Vf::sub(Vf::exponent_field(us), Vf::set1(126.0F));
    e = Vf::select(small, Vf::sub(e, Vf::set1(25.0F)), e);
    // Mantissas below sqrt(1/2) are doubled and the exponent lowered by one, which centres x
    // around zero, between about -0.29 and 0.41. For the input 8 this gives e = 3 and x = 0.
    const Vf::M low = Vf::lt(m, Vf::set1(0.70710677F));
    e = Vf::select(low, Vf::sub(e, Vf::set1(1.0F)), e);
    const VF x =
        Vf::select(low, Vf::sub(Vf::add(m, m), Vf::set1(1.0F)), Vf::sub(m, Vf::set1(1.0F)));

    // p approximates the rest of the series, so that ln(1 + x) is x - x^2/2 + x^3 * p.
    VF p = Vf::fmadd(Vf::set1(0.070376836F), x, Vf::set1(-0.1151461F));
    p = Vf::fmadd(p, x, Vf::set1(0.116769984F));
    p = Vf::fmadd(p, x, Vf::set1(-0.12420141F));
    p = Vf::fmadd(p, x, Vf::set1(0.14249323F));
    p = Vf::fmadd(p, x, Vf::set1(-0.16668057F));
    p = Vf::fmadd(p, x, Vf::set1(0.20000714F));
    p = Vf::fmadd(p, x, Vf::set1(-0.24999994F));
    p = Vf::fmadd(p, x, Vf::set1(0.3333333F));

    const VF z = Vf::mul(x, x);
    // ln 2 is split into 0.693359375, short enough that its product with e is exact, and a small
    // negative correction. The small terms are summed first and the large product joins last. With
    // e = 3 and x = 0 the sum is 2.080078 - 0.000637 = 2.079441, which is ln 8.
    VF t = Vf::fmadd(e, Vf::set1(-0.00021219444F), Vf::mul(z, Vf::mul(x, p)));
    t = Vf::fmadd(Vf::set1(-0.5F), z, t);
    const VF y = Vf::add(t, x);
    VF result = Vf::fmadd(e, Vf::set1(0.693359375F), y);

    // The arithmetic above means nothing for these inputs, so the results are set by hand:
    // infinity stays infinite, either zero gives minus infinity, and negative numbers or NaN give
    // NaN. `db_phase` finds its special lanes through these values.
    result = Vf::select(Vf::eq(u, Vf::set1(kInfinity)), Vf::set1(kInfinity), result);
    result = Vf::select(Vf::eq(u, Vf::set1(0.0F)), Vf::set1(-kInfinity), result);
    result =
        Vf::select(Vf::mask_or(Vf::lt(u, Vf::set1(0.0F)), Vf::unord(u)), Vf::set1(kNan), result);
    return result;
}

// The angle of (x, y) in degrees, -180..180, by an octant reduction and a short polynomial.
inline VF atan2_degrees_v(VF y, VF x) {
    const VF a = Vf::abs(x);
    const VF b = Vf::abs(y);
    // Dividing the smaller magnitude by the larger keeps the ratio within 0..1.
    const Vf::M swapped = Vf::lt(a, b);
    const VF hi = Vf::select(swapped, b, a);
    const VF lo = Vf::select(swapped, a, b);
    // Above tan(22.5 degrees) the angle is measured from 45 degrees instead, using (lo - hi) / (lo
    // + hi), so the polynomial sees only small arguments.
    const Vf::M reduced = Vf::lt(Vf::mul(hi, Vf::set1(0.41421354F)), lo);
    const VF num = Vf::select(reduced, Vf::sub(lo, hi), lo);
    // When both inputs are zero the divisor becomes 1, so the ratio is 0 rather than 0/0.
    const VF den = Vf::select(reduced, Vf::add(lo, hi),
                              Vf::select(Vf::eq(hi, Vf::set1(0.0F)), Vf::set1(1.0F), hi));
    const VF t = Vf::div(num, den);
    const VF z = Vf::mul(t, t);
    // The coefficients include the factor 180/pi, hence the last one near 57.2958, so p is already
    // in degrees.
    VF p = Vf::fmadd(z, Vf::set1(-6.17632F), Vf::set1(11.219071F));
    p = Vf::fmadd(p, z, Vf::set1(-19.087612F));
    p = Vf::fmadd(p, z, Vf::set1(57.295643F));
    p = Vf::mul(p, t);
    // The reductions are undone in reverse order, and the sign of y goes on last. For y = 2, x =
    // -1 the ratio is -1/3, or -18.43 degrees; adding 45 gives 26.57, the swap 63.43, and the
    // negative x 116.57.
    p = Vf::select(reduced, Vf::add(p, Vf::set1(45.0F)), p);
    p = Vf::select(swapped, Vf::sub(Vf::set1(90.0F), p), p);
    p = Vf::select(Vf::sign_set(x), Vf::sub(Vf::set1(180.0F), p), p);
    return Vf::or_(Vf::abs(p), Vf::sign_bits(y));
}

inline std::size_t min_size(std::size_t a, std::size_t b) {
    return a < b ? a : b;
}

// Writes cos and sin of c * f and of twice that angle. With c = -2*pi/fs these are 1/z and 1/z^2
// on the unit circle, the values `cascade` multiplies by the coefficients.
void fill_phasors(const double* f, std::size_t n, double c, double* z1_re, double* z1_im,
                  double* z2_re, double* z2_im) {
    const VD vc = Vd::set1(c);
    for (std::size_t base = 0; base < n; base += LD) {
        const std::size_t count = min_size(LD, n - base);
        // Zeros fill the lanes past the end of a short last block, and only `count` lanes are
        // copied out, so any n works.
        alignas(64) double in[LD] = {};
        for (std::size_t j = 0; j < count; ++j) {
            in[j] = f[base + j];
        }
        const VD theta = Vd::mul(Vd::load(in), vc);
        const SinCos one = sincos_v(theta);
        const SinCos two = sincos_v(Vd::add(theta, theta));
        alignas(64) double out[4][LD];
        Vd::store(out[0], one.cos);
        Vd::store(out[1], one.sin);
        Vd::store(out[2], two.cos);
        Vd::store(out[3], two.sin);
        for (std::size_t j = 0; j < count; ++j) {
            z1_re[base + j] = out[0][j];
            z1_im[base + j] = out[1][j];
            z2_re[base + j] = out[2][j];
            z2_im[base + j] = out[3][j];
        }
    }
}

// Repeats each coefficient across a whole vector, so `cascade` can load it directly. The block
// needs 6 * LD doubles per section; with LD = 4, a0 of section 1 starts at (6 + 3) * 4 = 36. The
// coefficient order must match the loads in `cascade`.
void broadcast(const dsp::Biquad* sections, std::size_t count, double* block) {
    for (std::size_t s = 0; s < count; ++s) {
        const double coefficients[6] = {sections[s].b0, sections[s].b1, sections[s].b2,
                                        sections[s].a0, sections[s].a1, sections[s].a2};
        for (std::size_t j = 0; j < 6; ++j) {
            Vd::store(block + (s * 6 + j) * LD, Vd::set1(coefficients[j]));
        }
    }
}

// n is a whole number of vectors.
void cascade(const double* block, std::size_t sections, const double* c1p, const double* s1p,
             const double* c2p, const double* s2p, std::size_t n, double* re, double* im) {
    for (std::size_t base = 0; base < n; base += LD) {
        const VD c1 = Vd::load(c1p + base);
        const VD s1 = Vd::load(s1p + base);
        const VD c2 = Vd::load(c2p + base);
        const VD s2 = Vd::load(s2p + base);
        // The running product starts at 1 + 0i, which is also the response for zero sections.
        VD ra = Vd::set1(1.0);
        VD ia = Vd::zero();
        const double* coefficients = block;
        for (std::size_t s = 0; s < sections; ++s, coefficients += 6 * LD) {
            const VD b0 = Vd::load(coefficients);
            const VD b1 = Vd::load(coefficients + LD);
            const VD b2 = Vd::load(coefficients + 2 * LD);
            const VD a0 = Vd::load(coefficients + 3 * LD);
            const VD a1 = Vd::load(coefficients + 4 * LD);
            const VD a2 = Vd::load(coefficients + 5 * LD);
            // Numerator and denominator at this frequency, b0 + b1/z + b2/z^2 and the same with a.
            // b0 and a0 are real and so appear only in the real parts.
            const VD rn = Vd::add(Vd::add(Vd::mul(b1, c1), b0), Vd::mul(b2, c2));
            const VD in = Vd::add(Vd::mul(b1, s1), Vd::mul(b2, s2));
            const VD rd = Vd::add(Vd::add(Vd::mul(a1, c1), a0), Vd::mul(a2, c2));
            const VD id = Vd::add(Vd::mul(a1, s1), Vd::mul(a2, s2));
            // The quotient is the numerator times the conjugate of the denominator, over the
            // squared magnitude. Computing the reciprocal once leaves a single division per
            // section.
            const VD k = Vd::div(Vd::set1(1.0), Vd::fmadd(rd, rd, Vd::mul(id, id)));
            const VD rh = Vd::mul(Vd::fmadd(rn, rd, Vd::mul(in, id)), k);
            const VD ih = Vd::mul(Vd::fmsub(rd, in, Vd::mul(rn, id)), k);
            // The imaginary update still needs the old `ra`, so the new real part waits in
            // `ra_next`.
            const VD ra_next = Vd::fmsub(rh, ra, Vd::mul(ia, ih));
            ia = Vd::fmadd(ih, ra, Vd::mul(rh, ia));
            ra = ra_next;
        }
        Vd::store(re + base, ra);
        Vd::store(im + base, ia);
    }
}

// n is a whole number of vectors.
std::size_t db_phase(const float* pairs, std::size_t n, float* magnitude, float* phase,
                     std::size_t* fix) {
    std::size_t flagged = 0;
    for (std::size_t base = 0; base < n; base += LF) {
        VF r;
        VF i;
        Vf::deinterleave(pairs + 2 * base, r, i);
        // Decibels come from the squared magnitude without a square root: 10*log10(u) = 4.342945 *
        // ln(u). For r = 0.1, i = 0, u is 0.01 and the result -20 dB.
        const VF u = Vf::add(Vf::mul(i, i), Vf::mul(r, r));
        const VF m = Vf::mul(ln_v(u), Vf::set1(4.342945F));
        // Lanes with a NaN or infinite level are reported through `fix`, for example when the
        // square of a tiny value underflows to zero. Their values are still stored below.
        unsigned bad =
            Vf::movemask(Vf::mask_or(Vf::unord(m), Vf::eq(Vf::abs(m), Vf::set1(kInfinity))));
        // Takes the lowest set bit, then clears it, so indices come out in ascending order: with
        // base 16 and bits 1 and 3 set, 17 and 19 are written.
        while (bad != 0) {
            fix[flagged++] = base + static_cast<std::size_t>(__builtin_ctz(bad));
            bad &= bad - 1;
        }
        Vf::store(magnitude + base, m);
        Vf::store(phase + base, atan2_degrees_v(i, r));
    }
    return flagged;
}

void log_map(const float* f, std::size_t n, float scale, float offset, float* out) {
    const VF vs = Vf::set1(scale);
    const VF vo = Vf::set1(offset);
    std::size_t base = 0;
    for (; base + LF <= n; base += LF) {
        Vf::store(out + base, Vf::add(Vf::mul(ln_v(Vf::load(f + base)), vs), vo));
    }
    // The remainder goes through a local vector, so nothing beyond n is read or written. Unused
    // lanes hold 1.0, an ordinary input with logarithm 0.
    if (base < n) {
        alignas(64) float tail[LF];
        for (std::size_t j = 0; j < LF; ++j) {
            tail[j] = base + j < n ? f[base + j] : 1.0F;
        }
        Vf::store(tail, Vf::add(Vf::mul(ln_v(Vf::load(tail)), vs), vo));
        for (std::size_t j = 0; base + j < n; ++j) {
            out[base + j] = tail[j];
        }
    }
}

void ln(const float* in, float* out, std::size_t n) {
    std::size_t base = 0;
    for (; base + LF <= n; base += LF) {
        Vf::store(out + base, ln_v(Vf::load(in + base)));
    }
    // Same handling of the remainder as in `log_map`.
    if (base < n) {
        alignas(64) float tail[LF];
        for (std::size_t j = 0; j < LF; ++j) {
            tail[j] = base + j < n ? in[base + j] : 1.0F;
        }
        Vf::store(tail, ln_v(Vf::load(tail)));
        for (std::size_t j = 0; base + j < n; ++j) {
            out[base + j] = tail[j];
        }
    }
}

void sincos(const double* in, double* sines, double* cosines, std::size_t n) {
    for (std::size_t base = 0; base < n; base += LD) {
        const std::size_t count = min_size(LD, n - base);
        // The zeroed lanes serve a short last block; their results are not copied out.
        alignas(64) double lane[LD] = {};
        for (std::size_t j = 0; j < count; ++j) {
            lane[j] = in[base + j];
        }
        const SinCos sc = sincos_v(Vd::load(lane));
        alignas(64) double s[LD];
        alignas(64) double c[LD];
        Vd::store(s, sc.sin);
        Vd::store(c, sc.cos);
        for (std::size_t j = 0; j < count; ++j) {
            sines[base + j] = s[j];
            cosines[base + j] = c[j];
        }
    }
}

// Complex lists are interleaved (re, im); each block gathers LD values into lane vectors.
void apply_delay(double* values, const float* f, std::size_t n, double d) {
    const VD vd = Vd::set1(d);
    for (std::size_t base = 0; base < n; base += LD) {
        const std::size_t count = min_size(LD, n - base);
        alignas(64) double re[LD] = {};
        alignas(64) double im[LD] = {};
        alignas(64) double fr[LD] = {};
        for (std::size_t j = 0; j < count; ++j) {
            re[j] = values[2 * (base + j)];
            im[j] = values[2 * (base + j) + 1];
            fr[j] = static_cast<double>(f[base + j]);
        }
        // Turns each value by d * f radians, multiplying it by cos + i*sin. Both parts are loaded
        // before either is stored, because the results go back into the same arrays.
        const SinCos sc = sincos_v(Vd::mul(vd, Vd::load(fr)));
        const VD vre = Vd::load(re);
        const VD vim = Vd::load(im);
        Vd::store(re, Vd::fmsub(vre, sc.cos, Vd::mul(vim, sc.sin)));
        Vd::store(im, Vd::fmadd(vre, sc.sin, Vd::mul(vim, sc.cos)));
        for (std::size_t j = 0; j < count; ++j) {
            values[2 * (base + j)] = re[j];
            values[2 * (base + j) + 1] = im[j];
        }
    }
}

void add(double* sum, const double* addend, std::size_t doubles) {
    std::size_t base = 0;
    for (; base + LD <= doubles; base += LD) {
        Vd::store(sum + base, Vd::add(Vd::load(sum + base), Vd::load(addend + base)));
    }
    // Leftover doubles go one at a time through lane 0 of a zeroed vector, which keeps the loads
    // inside the lists.
    for (; base < doubles; ++base) {
        alignas(64) double a[LD] = {};
        alignas(64) double b[LD] = {};
        a[0] = sum[base];
        b[0] = addend[base];
        Vd::store(a, Vd::add(Vd::load(a), Vd::load(b)));
        sum[base] = a[0];
    }
}

void scale_real(double* values, std::size_t doubles, double factor) {
    const VD vf = Vd::set1(factor);
    std::size_t base = 0;
    for (; base + LD <= doubles; base += LD) {
        Vd::store(values + base, Vd::mul(Vd::load(values + base), vf));
    }
    for (; base < doubles; ++base) {
        alignas(64) double a[LD] = {};
        a[0] = values[base];
        Vd::store(a, Vd::mul(Vd::load(a), vf));
        values[base] = a[0];
    }
}

// Splits interleaved values into separate re and im lanes, lets `body` overwrite `re` and `im`,
// and writes them back. A null `other` leaves its lanes at zero. `values` and `other` may be the
// same list, since each block is read completely before it is written.
template <class Body>
inline void complex_blocks(double* values, const double* other, std::size_t n, Body body) {
    for (std::size_t base = 0; base < n; base += LD) {
        const std::size_t count = min_size(LD, n - base);
        alignas(64) double re[LD] = {};
        alignas(64) double im[LD] = {};
        alignas(64) double ore[LD] = {};
        alignas(64) double oim[LD] = {};
        for (std::size_t j = 0; j < count; ++j) {
            re[j] = values[2 * (base + j)];
            im[j] = values[2 * (base + j) + 1];
            if (other != nullptr) {
                ore[j] = other[2 * (base + j)];
                oim[j] = other[2 * (base + j) + 1];
            }
        }
        body(re, im, ore, oim);
        for (std::size_t j = 0; j < count; ++j) {
            values[2 * (base + j)] = re[j];
            values[2 * (base + j) + 1] = im[j];
        }
    }
}

void scale(double* values, std::size_t n, double fr, double fi) {
    const VD vr = Vd::set1(fr);
    const VD vi = Vd::set1(fi);
    complex_blocks(values, nullptr, n, [&](double* re, double* im, const double*, const double*) {
        // Both parts are loaded first, since the store to `re` would otherwise change the input of
        // the imaginary part.
        const VD a = Vd::load(re);
        const VD b = Vd::load(im);
        Vd::store(re, Vd::fmsub(vr, a, Vd::mul(vi, b)));
        Vd::store(im, Vd::fmadd(vi, a, Vd::mul(vr, b)));
    });
}

void mul(double* values, const double* factors, std::size_t n) {
    complex_blocks(values, factors, n,
                   [](double* re, double* im, const double* wre, const double* wim) {
                       const VD a = Vd::load(re);
                       const VD b = Vd::load(im);
                       const VD wr = Vd::load(wre);
                       const VD wi = Vd::load(wim);
                       Vd::store(re, Vd::fmsub(a, wr, Vd::mul(b, wi)));
                       Vd::store(im, Vd::fmadd(wi, a, Vd::mul(b, wr)));
                   });
}

// Casting a NaN or an out-of-range double to an integer is undefined, so those cases are settled
// first. In `resample`, NaN becomes 0 and infinity INT64_MAX, and both then fail the range test
// and go to `edge`.
inline std::int64_t truncate_saturated(double x) {
    if (x != x) {
        return 0;
    }
    if (x >= 9223372036854775807.0) {
        return INT64_MAX;
    }
    if (x <= -9223372036854775808.0) {
        return INT64_MIN;
    }
    return static_cast<std::int64_t>(x);
}

// Distances from the point to its taps: bins i-7..i lie frac + 7 down to frac + 0 below it, and
// bins i+1..i+8 give frac - 1 down to frac - 8.
alignas(64) constexpr double kBeforeOffsets[8] = {7, 6, 5, 4, 3, 2, 1, 0};
alignas(64) constexpr double kAfterOffsets[8] = {1, 2, 3, 4, 5, 6, 7, 8};

void resample(const dsp::simd::SpectrumView& view, const float* f, std::size_t n, double* out) {
    const auto half = static_cast<std::int64_t>(view.half);
    for (std::size_t point = 0; point < n; ++point) {
        const double x = static_cast<double>(f[point]) * view.bins_per_hz;
        const std::int64_t i = truncate_saturated(x);
        double* result = out + 2 * point;
        // The 16 taps run from bin i - 7 to i + 8 and must lie within 0..half. With half = 1024, i
        // may be 7 to 1016; a half below 15 sends each point to `edge`.
        if (i < 7 || i > half - 8) {
            view.edge(view.context, f[point], result);
            continue;
        }
        const double frac = x - static_cast<double>(i);
        const double* bins = view.bins + 2 * i;
        // Exactly on a bin the stored value is the answer, and the weight of bin i would divide by
        // zero.
        if (frac == 0.0) {
            result[0] = bins[0];
            result[1] = bins[1];
            continue;
        }
        // The tables have 64 steps per bin, and weights are interpolated between a row and the
        // next. For frac = 0.26, p is 16.64, so rows 16 and 17 blend with 0.64, while the other
        // side blends rows 47 and 48 with 0.36. Neither row index exceeds 64, so the next row
        // stays within the 66.
        const double p = frac * 64.0;
        const double q = __builtin_floor(p);
        const double p2 = (1.0 - frac) * 64.0;
        const double q2 = __builtin_floor(p2);
        const double* before = view.before_rows + static_cast<std::size_t>(q) * 8;
        const double* after = view.after_rows + static_cast<std::size_t>(q2) * 8;
        const VD fp = Vd::set1(p - q);
        const VD fp2 = Vd::set1(p2 - q2);
        const VD vfrac = Vd::set1(frac);
        alignas(64) double weights[16];
        for (std::size_t e = 0; e < 8; e += LD) {
            const VD b0 = Vd::load(before + e);
            const VD wb = Vd::fmadd(fp, Vd::sub(Vd::load(before + 8 + e), b0), b0);
            // Since frac lies strictly between 0 and 1 here, neither this divisor nor the one for
            // the bins above can be zero.
            Vd::store(weights + e, Vd::div(wb, Vd::add(vfrac, Vd::load(kBeforeOffsets + e))));
            const VD a0 = Vd::load(after + e);
            const VD wa = Vd::fmadd(fp2, Vd::sub(Vd::load(after + 8 + e), a0), a0);
            Vd::store(weights + 8 + e, Vd::div(wa, Vd::sub(vfrac, Vd::load(kAfterOffsets + e))));
        }
        const double* taps = bins - 14;  // bin i - 7
        VD acc = Vd::zero();
        VD wsum = Vd::zero();
        for (std::size_t e = 0; e < 16; e += LD) {
            const VD w = Vd::load(weights + e);
            wsum = Vd::add(wsum, w);
            // One weight applies to both re and im, so LD weights cover two vectors of bins: each
            // weight is doubled, the low half for the first load and the high half for the second.
            acc = Vd::fmadd(Vd::dup_lo(w), Vd::load(taps + 2 * e), acc);
            acc = Vd::fmadd(Vd::dup_hi(w), Vd::load(taps + 2 * e + LD), acc);
        }
        alignas(64) double lanes[LD];
        alignas(64) double wl[LD];
        Vd::store(lanes, acc);
        Vd::store(wl, wsum);
        double re = 0.0;
        double im = 0.0;
        double total = 0.0;
        // Even lanes hold real sums and odd lanes imaginary ones.
        for (std::size_t j = 0; j < LD; j += 2) {
            re += lanes[j];
            im += lanes[j + 1];
        }
        for (std::size_t j = 0; j < LD; ++j) {
            total += wl[j];
        }
        // Dividing by the weight sum makes a constant spectrum come out unchanged; a sum near zero
        // is left alone, as dividing would blow the result up.
        if (__builtin_fabs(total) > kEpsilon) {
            re /= total;
            im /= total;
        }
        result[0] = re;
        result[1] = im;
    }
}

// The entries are positional and must follow the field order of `KernelTable`. `add` and `mul`
// have the same signature, as LD and LF have the same type, so the compiler would accept them
// exchanged.
constexpr dsp::simd::KernelTable make_kernel_table() {
    return dsp::simd::KernelTable{LD,       LF,      fill_phasors, broadcast, cascade,
                                  db_phase, log_map, apply_delay,  add,       scale_real,
                                  scale,    mul,     ln,           sincos,    resample};
}

}  // namespace
