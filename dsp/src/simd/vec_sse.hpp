// 128-bit vectors (2 doubles, 4 floats) for the baseline and SSE4.2 levels: every operation
// rounds separately, so both levels give identical results.
#pragma once

#include <cstddef>
#include <cstdint>

#include <immintrin.h>

namespace {

struct Vd {
    using V = __m128d;
    using M = __m128d;
    static constexpr std::size_t lanes = 2;

    static V load(const double* p) { return _mm_loadu_pd(p); }
    static void store(double* p, V v) { _mm_storeu_pd(p, v); }
    static V set1(double x) { return _mm_set1_pd(x); }
    static V zero() { return _mm_setzero_pd(); }
    static V add(V a, V b) { return _mm_add_pd(a, b); }
    static V sub(V a, V b) { return _mm_sub_pd(a, b); }
    static V mul(V a, V b) { return _mm_mul_pd(a, b); }
    static V div(V a, V b) { return _mm_div_pd(a, b); }
    // a*b + c, a*b - c, c - a*b; never fused at these levels.
    static V fmadd(V a, V b, V c) { return _mm_add_pd(_mm_mul_pd(a, b), c); }
    static V fmsub(V a, V b, V c) { return _mm_sub_pd(_mm_mul_pd(a, b), c); }
    static V fnmadd(V a, V b, V c) { return _mm_sub_pd(c, _mm_mul_pd(a, b)); }
    static V xor_(V a, V b) { return _mm_xor_pd(a, b); }
    static V select(M m, V a, V b) { return _mm_or_pd(_mm_and_pd(m, a), _mm_andnot_pd(m, b)); }
    // Lanes whose quadrant number (low bits of k's pattern) is odd.
    static M swap_mask(V k) {
        const __m128i bits = _mm_castpd_si128(k);
        return _mm_castsi128_pd(
            _mm_sub_epi64(_mm_setzero_si128(), _mm_and_si128(bits, _mm_set1_epi64x(1))));
    }
    // Sign bit set where bit 1 of the quadrant is set.
    static V sin_sign(V k) {
        const __m128i bits = _mm_castpd_si128(k);
        return _mm_castsi128_pd(_mm_slli_epi64(_mm_and_si128(bits, _mm_set1_epi64x(2)), 62));
    }
    // Sign bit set where bits 0 and 1 of the quadrant differ.
    static V cos_sign(V k) {
        const __m128i bits = _mm_castpd_si128(k);
        const __m128i x = _mm_xor_si128(bits, _mm_srli_epi64(bits, 1));
        return _mm_castsi128_pd(_mm_slli_epi64(_mm_and_si128(x, _mm_set1_epi64x(1)), 63));
    }
    // The lower / upper half of w with every lane doubled: weights for interleaved complex.
    static V dup_lo(V w) { return _mm_unpacklo_pd(w, w); }
    static V dup_hi(V w) { return _mm_unpackhi_pd(w, w); }
};

struct Vf {
    using V = __m128;
    using M = __m128;
    static constexpr std::size_t lanes = 4;

    static V load(const float* p) { return _mm_loadu_ps(p); }
    static void store(float* p, V v) { _mm_storeu_ps(p, v); }
    static V set1(float x) { return _mm_set1_ps(x); }
    static V add(V a, V b) { return _mm_add_ps(a, b); }
    static V sub(V a, V b) { return _mm_sub_ps(a, b); }
    static V mul(V a, V b) { return _mm_mul_ps(a, b); }
    static V div(V a, V b) { return _mm_div_ps(a, b); }
    static V fmadd(V a, V b, V c) { return _mm_add_ps(_mm_mul_ps(a, b), c); }
    static M lt(V a, V b) { return _mm_cmplt_ps(a, b); }
    static M eq(V a, V b) { return _mm_cmpeq_ps(a, b); }
    static M unord(V a) { return _mm_cmpunord_ps(a, a); }
    static M mask_or(M a, M b) { return _mm_or_ps(a, b); }
    static V select(M m, V a, V b) { return _mm_or_ps(_mm_and_ps(m, a), _mm_andnot_ps(m, b)); }
    static V abs(V a) { return _mm_andnot_ps(_mm_set1_ps(-0.0F), a); }
    static V sign_bits(V a) { return _mm_and_ps(_mm_set1_ps(-0.0F), a); }
    static V or_(V a, V b) { return _mm_or_ps(a, b); }
    static M sign_set(V a) { return _mm_castsi128_ps(_mm_srai_epi32(_mm_castps_si128(a), 31)); }
    // The biased exponent field as a float.
    static V exponent_field(V u) {
        const __m128i bits = _mm_castps_si128(u);
        return _mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(bits, 23), _mm_set1_epi32(0xff)));
    }
    // The significand with sign cleared and biased exponent 126: 0.5 <= m < 1.
    static V mantissa_half(V u) {
        const __m128i bits = _mm_castps_si128(u);
        return _mm_castsi128_ps(_mm_or_si128(_mm_and_si128(bits, _mm_set1_epi32(0x007fffff)),
                                             _mm_set1_epi32(0x3f000000)));
    }
    static unsigned movemask(M m) { return static_cast<unsigned>(_mm_movemask_ps(m)); }
    // Real and imaginary parts of `lanes` interleaved pairs.
    static void deinterleave(const float* p, V& re, V& im) {
        const V a = _mm_loadu_ps(p);
        const V b = _mm_loadu_ps(p + 4);
        re = _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
        im = _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
    }
};

}  // namespace
