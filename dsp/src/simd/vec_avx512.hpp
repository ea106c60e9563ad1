// 512-bit vectors (8 doubles, 16 floats) with fused multiply-adds for the AVX-512 level.
#pragma once

#include <cstddef>
#include <cstdint>

#include <immintrin.h>

namespace {

// M is an 8-bit mask with one bit per lane, not a vector as in the narrower headers, so code
// shared between the levels must not treat M and V as one type.
struct Vd {
    using V = __m512d;
    using M = __mmask8;
    static constexpr std::size_t lanes = 8;

    static V load(const double* p) { return _mm512_loadu_pd(p); }
    static void store(double* p, V v) { _mm512_storeu_pd(p, v); }
    static V set1(double x) { return _mm512_set1_pd(x); }
    static V zero() { return _mm512_setzero_pd(); }
    static V add(V a, V b) { return _mm512_add_pd(a, b); }
    static V sub(V a, V b) { return _mm512_sub_pd(a, b); }
    static V mul(V a, V b) { return _mm512_mul_pd(a, b); }
    static V div(V a, V b) { return _mm512_div_pd(a, b); }
    static V fmadd(V a, V b, V c) { return _mm512_fmadd_pd(a, b, c); }
    static V fmsub(V a, V b, V c) { return _mm512_fmsub_pd(a, b, c); }
    static V fnmadd(V a, V b, V c) { return _mm512_fnmadd_pd(a, b, c); }
    // The floating-point form of the 512-bit XOR belongs to AVX512DQ, not to the foundation set;
    // kAvx512Set requires both.
    static V xor_(V a, V b) { return _mm512_xor_pd(a, b); }
    // mask_blend takes its last operand where the bit is set, so b comes before a.
    static V select(M m, V a, V b) { return _mm512_mask_blend_pd(m, b, a); }
    // The test sets a lane's bit when k & 1 is nonzero, so no widening to a full-lane mask is
    // needed.
    static M swap_mask(V k) {
        return _mm512_test_epi64_mask(_mm512_castpd_si512(k), _mm512_set1_epi64(1));
    }
    // Quadrant 2 or 3 has bit 1 set, and 2 << 62 is exactly the sign bit of the lane.
    static V sin_sign(V k) {
        const __m512i bits = _mm512_castpd_si512(k);
        return _mm512_castsi512_pd(
            _mm512_slli_epi64(_mm512_and_si512(bits, _mm512_set1_epi64(2)), 62));
    }
    // Quadrant 1 gives 01 ^ 00 = 01 and quadrant 2 gives 10 ^ 01 = 11, both with bit 0 set;
    // quadrant 3 gives 10 and stays positive.
    static V cos_sign(V k) {
        const __m512i bits = _mm512_castpd_si512(k);
        const __m512i x = _mm512_xor_si512(bits, _mm512_srli_epi64(bits, 1));
        return _mm512_castsi512_pd(
            _mm512_slli_epi64(_mm512_and_si512(x, _mm512_set1_epi64(1)), 63));
    }
    static V dup_lo(V w) {
        // set_epi64 lists the highest lane first, so read from the right this is {w0, w0, w1, w1,
        // w2, w2, w3, w3}.
        return _mm512_permutexvar_pd(_mm512_set_epi64(3, 3, 2, 2, 1, 1, 0, 0), w);
    }
    static V dup_hi(V w) {
        return _mm512_permutexvar_pd(_mm512_set_epi64(7, 7, 6, 6, 5, 5, 4, 4), w);
    }
};

struct Vf {
    using V = __m512;
    using M = __mmask16;
    static constexpr std::size_t lanes = 16;

    static V load(const float* p) { return _mm512_loadu_ps(p); }
    static void store(float* p, V v) { _mm512_storeu_ps(p, v); }
    static V set1(float x) { return _mm512_set1_ps(x); }
    static V add(V a, V b) { return _mm512_add_ps(a, b); }
    static V sub(V a, V b) { return _mm512_sub_ps(a, b); }
    static V mul(V a, V b) { return _mm512_mul_ps(a, b); }
    static V div(V a, V b) { return _mm512_div_ps(a, b); }
    static V fmadd(V a, V b, V c) { return _mm512_fmadd_ps(a, b, c); }
    static M lt(V a, V b) { return _mm512_cmp_ps_mask(a, b, _CMP_LT_OQ); }
    static M eq(V a, V b) { return _mm512_cmp_ps_mask(a, b, _CMP_EQ_OQ); }
    // A value compares unordered with itself only when it is NaN.
    static M unord(V a) { return _mm512_cmp_ps_mask(a, a, _CMP_UNORD_Q); }
    static M mask_or(M a, M b) { return _kor_mask16(a, b); }
    static V select(M m, V a, V b) { return _mm512_mask_blend_ps(m, b, a); }
    static V abs(V a) {
        return _mm512_castsi512_ps(
            _mm512_and_si512(_mm512_castps_si512(a), _mm512_set1_epi32(0x7fffffff)));
    }
    // Keeps the sign bit and clears the rest, so or_ can put the sign back on a non-negative
    // value. The cast is there because the intrinsic takes a signed int.
    static V sign_bits(V a) {
        return _mm512_castsi512_ps(_mm512_and_si512(
            _mm512_castps_si512(a), _mm512_set1_epi32(static_cast<int>(0x80000000U))));
    }
    static V or_(V a, V b) {
        return _mm512_castsi512_ps(_mm512_or_si512(_mm512_castps_si512(a), _mm512_castps_si512(b)));
    }
    // Collects the top bit of the 16 lanes, so -0.0 and NaNs with the sign bit set count as set.
    static M sign_set(V a) { return _mm512_movepi32_mask(_mm512_castps_si512(a)); }
    static V exponent_field(V u) {
        const __m512i bits = _mm512_castps_si512(u);
        return _mm512_cvtepi32_ps(
            _mm512_and_si512(_mm512_srli_epi32(bits, 23), _mm512_set1_epi32(0xff)));
    }
    // The sign is lost and the exponent becomes 126: -10.0 gives 0.625, with exponent_field 130,
    // and 0.625 * 2^4 = 10. A denormal has no implicit leading bit, so this relation fails for it.
    static V mantissa_half(V u) {
        const __m512i bits = _mm512_castps_si512(u);
        return _mm512_castsi512_ps(_mm512_or_si512(
            _mm512_and_si512(bits, _mm512_set1_epi32(0x007fffff)), _mm512_set1_epi32(0x3f000000)));
    }
    static unsigned movemask(M m) { return static_cast<unsigned>(m); }
    // Reads 32 floats from p, which need not be aligned.
    static void deinterleave(const float* p, V& re, V& im) {
        const V a = _mm512_loadu_ps(p);
        const V b = _mm512_loadu_ps(p + 16);
        // Indices 0 to 15 pick from a and 16 to 31 from b, lowest lane last in the list. Index 16
        // is b[0], the real part of pair 8, so one permute per output gives the final order.
        const __m512i even =
            _mm512_set_epi32(30, 28, 26, 24, 22, 20, 18, 16, 14, 12, 10, 8, 6, 4, 2, 0);
        const __m512i odd =
            _mm512_set_epi32(31, 29, 27, 25, 23, 21, 19, 17, 15, 13, 11, 9, 7, 5, 3, 1);
        re = _mm512_permutex2var_ps(a, even, b);
        im = _mm512_permutex2var_ps(a, odd, b);
    }
};

}  // namespace
