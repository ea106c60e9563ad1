// The processor's vector capability level, detected once per process.
#pragma once

#include <cstdint>
#include <string_view>

namespace dsp::simd {

// Values are fixed; the program prefers them in the order 2, 3, 1, 0.
enum class SimdLevel : std::uint8_t {
    Baseline = 0,  // x86-64 baseline (SSE2), 2 doubles / 4 floats per vector
    Sse42 = 1,     // SSE4.2 and POPCNT, 128-bit vectors
    Avx512 = 2,    // the AVX-512 set, 8 doubles / 16 floats, fused multiply-adds
    Avx2 = 3,      // AVX2 with FMA, 4 doubles / 8 floats, fused multiply-adds
};

std::string_view debug_text(SimdLevel level);

// Processor features the levels need, as bits of CpuFeatures::bits.
enum class CpuFeature : std::uint8_t {
    Sse42,
    Popcnt,
    Avx2,
    Bmi1,
    Bmi2,
    F16c,
    Fma,
    Lzcnt,
    Movbe,
    Xsave,
    Adx,
    Aes,
    Avx512Bitalg,
    Avx512Bw,
    Avx512Cd,
    Avx512Dq,
    Avx512F,
    Avx512Ifma,
    Avx512Vbmi,
    Avx512Vbmi2,
    Avx512Vl,
    Avx512Vnni,
    Avx512Vpopcntdq,
    Gfni,
    Pclmulqdq,
    Rdrand,
    Rdseed,
    Sha,
    Vaes,
    Vpclmulqdq,
    Xsavec,
    Xsaveopt,
    Xsaves,
};

// Features as usable by this process: register-state features already masked by what the
// operating system has enabled.
struct CpuFeatures {
    std::uint64_t bits = 0;

    constexpr bool has(CpuFeature f) const { return (bits >> static_cast<unsigned>(f) & 1U) != 0; }
    constexpr CpuFeatures& add(CpuFeature f) {
        bits |= std::uint64_t{1} << static_cast<unsigned>(f);
        return *this;
    }
    constexpr CpuFeatures& remove(CpuFeature f) {
        bits &= ~(std::uint64_t{1} << static_cast<unsigned>(f));
        return *this;
    }
};

// Raw CPUID words and the XCR0 register, turned into usable features. AVX-family features
// count only when XCR0 bits 1 and 2 are set, AVX-512 ones only when bits 5 to 7 are set too.
struct CpuidWords {
    std::uint32_t leaf1_ecx = 0;
    std::uint32_t leaf7_ebx = 0;
    std::uint32_t leaf7_ecx = 0;
    std::uint32_t ext1_ecx = 0;    // leaf 0x80000001
    std::uint32_t leafd1_eax = 0;  // leaf 0xD, sub-leaf 1
    std::uint64_t xcr0 = 0;        // 0 when the OS does not offer XGETBV
};
CpuFeatures features_from_cpuid(const CpuidWords& words);

// Reads this processor's CPUID words and XCR0.
CpuidWords read_cpuid_words();

// The level chosen for a feature set (first match of 2, 3, 1, 0).
SimdLevel level_for_features(CpuFeatures features);

// Whether code of `level` can run on a processor with these features.
bool level_runnable(SimdLevel level, CpuFeatures features);

// Detects the level of this processor. Called only through simd_level().
SimdLevel detect_simd_level();

// The process-wide level: detected on the first call, cached afterwards.
SimdLevel simd_level();

// Whether code of `level` can run on this processor (tests compare every runnable level).
bool level_runnable_here(SimdLevel level);

}  // namespace dsp::simd
