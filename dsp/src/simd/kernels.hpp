// The per-level kernel tables. Each level's translation unit is compiled for its instruction
// set and exposes its kernels only through plain pointers, so no inline code built for a
// wider instruction set can be picked up by the rest of the program.
#pragma once

#include <cstddef>

#include <dsp/simd/level.hpp>
#include <dsp/types.hpp>

namespace dsp::simd {

// What the resampler's vector kernels read of a spectrum.
struct SpectrumView {
    const double* bins = nullptr;         // interleaved re, im; half + 1 values
    std::size_t half = 0;                 // fft_length / 2
    double bins_per_hz = 1.0;             // fft_length / fs
    const double* before_rows = nullptr;  // 66 x 8
    const double* after_rows = nullptr;   // 66 x 8
    // The reference kernel for points whose taps leave the stored bins.
    void (*edge)(const void* context, float frequency, double* out) = nullptr;
    const void* context = nullptr;
};

struct KernelTable {
    std::size_t double_lanes;
    std::size_t float_lanes;
    void (*fill_phasors)(const double* f, std::size_t n, double c, double* z1_re, double* z1_im,
                         double* z2_re, double* z2_im);
    void (*broadcast)(const Biquad* sections, std::size_t count, double* block);
    void (*cascade)(const double* block, std::size_t sections, const double* c1, const double* s1,
                    const double* c2, const double* s2, std::size_t n, double* re, double* im);
    // Returns how many indices were written to `fix` (at most n); n is a multiple of 16.
    std::size_t (*db_phase)(const float* pairs, std::size_t n, float* magnitude, float* phase,
                            std::size_t* fix);
    void (*log_map)(const float* f, std::size_t n, float scale, float offset, float* out);
    void (*apply_delay)(double* values, const float* f, std::size_t n, double d);
    void (*add)(double* sum, const double* addend, std::size_t doubles);
    void (*scale_real)(double* values, std::size_t doubles, double factor);
    void (*scale)(double* values, std::size_t n, double fr, double fi);
    void (*mul)(double* values, const double* factors, std::size_t n);
    void (*ln)(const float* in, float* out, std::size_t n);
    void (*sincos)(const double* in, double* sines, double* cosines, std::size_t n);
    void (*resample)(const SpectrumView& spectrum, const float* f, std::size_t n, double* out);
};

const KernelTable& baseline_kernels();
const KernelTable& sse42_kernels();
const KernelTable& avx512_kernels();
const KernelTable& avx2_kernels();

const KernelTable& kernels(SimdLevel level);

}  // namespace dsp::simd
