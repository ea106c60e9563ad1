// 256-bit vectors (4 doubles, 8 floats) with fused multiply-adds for the AVX2 level.
#pragma once

#include <cstddef>
#include <cstdint>

#include <immintrin.h>

namespace {

// M is a full vector here, not a bit mask: a chosen lane is marked by its sign bit, which is what
// select reads.
struct Vd {
    using V = __m256d;
    using M = __m256d;
    static constexpr std::size_t lanes = 4;

    static V load(const double* p) { return _mm256_loadu_pd(p); }
    static void store(double* p, V v) { _mm256_storeu_pd(p, v); }
    static V set1(double x) { return _mm256_set1_pd(x); }
    static V zero() { return _mm256_setzero_pd(); }
    static V add(V a, V b) { return _mm256_add_pd(a, b); }
    static V sub(V a, V b) { return _mm256_sub_pd(a, b); }
    static V mul(V a, V b) { return _mm256_mul_pd(a, b); }
    static V div(V a, V b) { return _mm256_div_pd(a, b); }
    // The product is not rounded before the addition, so the last bits can differ from the SSE
    // levels, which round twice.
    static V fmadd(V a, V b, V c) { return _mm256_fmadd_pd(a, b, c); }
    static V fmsub(V a, V b, V c) { return _mm256_fmsub_pd(a, b, c); }
    static V fnmadd(V a, V b, V c) { return _mm256_fnmadd_pd(a, b, c); }
    static V xor_(V a, V b) { return _mm256_xor_pd(a, b); }
    // blendv takes its second operand where the mask's sign bit is set, hence b before a to get "m
    // ? a : b".
    static V select(M m, V a, V b) { return _mm256_blendv_pd(b, a, m); }
    // 0 - (k & 1) turns an odd quadrant into all ones and an even one into zero.
    static M swap_mask(V k) {
        const __m256i bits = _mm256_castpd_si256(k);
        return _mm256_castsi256_pd(_mm256_sub_epi64(_mm256_setzero_si256(),
                                                    _mm256_and_si256(bits, _mm256_set1_epi64x(1))));
    }
    // Bit 1 moved up by 62 lands on the sign bit, so quadrants 2 and 3 are negated.
    static V sin_sign(V k) {
        const __m256i bits = _mm256_castpd_si256(k);
        return _mm256_castsi256_pd(
            _mm256_slli_epi64(_mm256_and_si256(bits, _mm256_set1_epi64x(2)), 62));
    }
    // Bit 0 of k ^ (k >> 1) is 1 for quadrants 1 and 2 and 0 for 0 and 3.
    static V cos_sign(V k) {
        const __m256i bits = _mm256_castpd_si256(k);
        const __m256i x = _mm256_xor_si256(bits, _mm256_srli_epi64(bits, 1));
        return _mm256_castsi256_pd(
            _mm256_slli_epi64(_mm256_and_si256(x, _mm256_set1_epi64x(1)), 63));
    }
    // Gives {w0, w0, w1, w1}. A 256-bit unpack works inside 128-bit halves and would give {w0, w0,
    // w2, w2}, so a cross-half permute is used.
    static V dup_lo(V w) { return _mm256_permute4x64_pd(w, _MM_SHUFFLE(1, 1, 0, 0)); }
    static V dup_hi(V w) { return _mm256_permute4x64_pd(w, _MM_SHUFFLE(3, 3, 2, 2)); }
};

struct Vf {
    using V = __m256;
    using M = __m256;
    static constexpr std::size_t lanes = 8;

    static V load(const float* p) { return _mm256_loadu_ps(p); }
    static void store(float* p, V v) { _mm256_storeu_ps(p, v); }
    static V set1(float x) { return _mm256_set1_ps(x); }
    static V add(V a, V b) { return _mm256_add_ps(a, b); }
    static V sub(V a, V b) { return _mm256_sub_ps(a, b); }
    static V mul(V a, V b) { return _mm256_mul_ps(a, b); }
    static V div(V a, V b) { return _mm256_div_ps(a, b); }
    static V fmadd(V a, V b, V c) { return _mm256_fmadd_ps(a, b, c); }
    // Ordered comparison: a NaN in either operand gives false, so NaN lanes have to be found with
    // unord.
    static M lt(V a, V b) { return _mm256_cmp_ps(a, b, _CMP_LT_OQ); }
    static M eq(V a, V b) { return _mm256_cmp_ps(a, b, _CMP_EQ_OQ); }
    static M unord(V a) { return _mm256_cmp_ps(a, a, _CMP_UNORD_Q); }
    static M mask_or(M a, M b) { return _mm256_or_ps(a, b); }
    static V select(M m, V a, V b) { return _mm256_blendv_ps(b, a, m); }
    static V abs(V a) { return _mm256_andnot_ps(_mm256_set1_ps(-0.0F), a); }
    static V sign_bits(V a) { return _mm256_and_ps(_mm256_set1_ps(-0.0F), a); }
    static V or_(V a, V b) { return _mm256_or_ps(a, b); }
    // The arithmetic shift copies the sign over the lane, so -0.0 counts as set, which lt against
    // zero would miss.
    static M sign_set(V a) {
        return _mm256_castsi256_ps(_mm256_srai_epi32(_mm256_castps_si256(a), 31));
    }
    // For -2.0 the shift leaves 0x180 and the mask drops the sign, giving 128.
    static V exponent_field(V u) {
        const __m256i bits = _mm256_castps_si256(u);
        return _mm256_cvtepi32_ps(
            _mm256_and_si256(_mm256_srli_epi32(bits, 23), _mm256_set1_epi32(0xff)));
    }
    // For normal u, |u| = mantissa_half(u) * 2^(exponent_field(u) - 126): 6.0 gives 0.75 and 129,
    // and 0.75 * 8 = 6.
    static V mantissa_half(V u) {
        const __m256i bits = _mm256_castps_si256(u);
        return _mm256_castsi256_ps(_mm256_or_si256(
            _mm256_and_si256(bits, _mm256_set1_epi32(0x007fffff)), _mm256_set1_epi32(0x3f000000)));
    }
    static unsigned movemask(M m) { return static_cast<unsigned>(_mm256_movemask_ps(m)); }
    static void deinterleave(const float* p, V& re, V& im) {
        const V a = _mm256_loadu_ps(p);
        const V b = _mm256_loadu_ps(p + 8);
        const V r = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
        const V i = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
        // The shuffle works per 128-bit half and leaves the pairs in the order 0 1 4 5 2 3 6 7;
        // swapping the middle two 64-bit blocks restores 0 to 7.
        re = _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(r), _MM_SHUFFLE(3, 1, 2, 0)));
        im = _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(i), _MM_SHUFFLE(3, 1, 2, 0)));
    }
};

}  // namespace
