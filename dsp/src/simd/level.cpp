/*
 * Picks the SIMD level the running x86 CPU can use and maps a level to its kernel table. Raw CPUID
 * and XCR0 words are read in one place, turned into a feature set by a table-driven function that
 * touches no hardware, and matched against the set a level requires. The detected level and
 * feature set are kept in function-local statics, so later queries do not read CPUID again. The
 * kernel lookup itself makes no check, so its caller must pass a level already known to be
 * runnable.
 */
#include <cpuid.h>

#include <dsp/simd/level.hpp>

#include "simd/kernels.hpp"

namespace dsp::simd {

std::string_view debug_text(SimdLevel level) {
    switch (level) {
        case SimdLevel::Baseline:
            return "Baseline";
        case SimdLevel::Sse42:
            return "Sse42";
        case SimdLevel::Avx512:
            return "Avx512";
        case SimdLevel::Avx2:
            return "Avx2";
    }
    // Reached only by a value outside the four enumerators, such as an integer cast to SimdLevel.
    return "unknown";
}

namespace {

constexpr bool bit(std::uint32_t word, unsigned n) {
    return (word >> n & 1U) != 0;
}

// Ties a feature to one bit of one CPUID word, picked through a member pointer so that a single
// loop can test the whole table. The two flags mark features whose registers the OS must also save
// on a context switch; for those the CPUID bit alone is not enough.
struct FeatureBit {
    CpuFeature feature;
    const std::uint32_t CpuidWords::*word;
    unsigned bit;
    bool needs_avx_state;
    bool needs_avx512_state;
};

// A feature without a row here is never reported by features_from_cpuid, so a level set that names
// it could never be met. Rows that need AVX-512 state set the AVX flag as well.
constexpr FeatureBit kFeatureBits[] = {
    {CpuFeature::Sse42, &CpuidWords::leaf1_ecx, 20, false, false},
    {CpuFeature::Popcnt, &CpuidWords::leaf1_ecx, 23, false, false},
    {CpuFeature::Movbe, &CpuidWords::leaf1_ecx, 22, false, false},
    {CpuFeature::Fma, &CpuidWords::leaf1_ecx, 12, true, false},
    {CpuFeature::Xsave, &CpuidWords::leaf1_ecx, 26, false, false},
    {CpuFeature::F16c, &CpuidWords::leaf1_ecx, 29, true, false},
    {CpuFeature::Pclmulqdq, &CpuidWords::leaf1_ecx, 1, false, false},
    {CpuFeature::Aes, &CpuidWords::leaf1_ecx, 25, false, false},
    {CpuFeature::Rdrand, &CpuidWords::leaf1_ecx, 30, false, false},
    {CpuFeature::Bmi1, &CpuidWords::leaf7_ebx, 3, false, false},
    {CpuFeature::Avx2, &CpuidWords::leaf7_ebx, 5, true, false},
    {CpuFeature::Bmi2, &CpuidWords::leaf7_ebx, 8, false, false},
    {CpuFeature::Avx512F, &CpuidWords::leaf7_ebx, 16, true, true},
    {CpuFeature::Avx512Dq, &CpuidWords::leaf7_ebx, 17, true, true},
    {CpuFeature::Rdseed, &CpuidWords::leaf7_ebx, 18, false, false},
    {CpuFeature::Adx, &CpuidWords::leaf7_ebx, 19, false, false},
    {CpuFeature::Avx512Ifma, &CpuidWords::leaf7_ebx, 21, true, true},
    {CpuFeature::Avx512Cd, &CpuidWords::leaf7_ebx, 28, true, true},
    {CpuFeature::Sha, &CpuidWords::leaf7_ebx, 29, false, false},
    {CpuFeature::Avx512Bw, &CpuidWords::leaf7_ebx, 30, true, true},
    {CpuFeature::Avx512Vl, &CpuidWords::leaf7_ebx, 31, true, true},
    {CpuFeature::Avx512Vbmi, &CpuidWords::leaf7_ecx, 1, true, true},
    {CpuFeature::Avx512Vbmi2, &CpuidWords::leaf7_ecx, 6, true, true},
    {CpuFeature::Gfni, &CpuidWords::leaf7_ecx, 8, false, false},
    {CpuFeature::Vaes, &CpuidWords::leaf7_ecx, 9, true, false},
    {CpuFeature::Vpclmulqdq, &CpuidWords::leaf7_ecx, 10, true, false},
    {CpuFeature::Avx512Vnni, &CpuidWords::leaf7_ecx, 11, true, true},
    {CpuFeature::Avx512Bitalg, &CpuidWords::leaf7_ecx, 12, true, true},
    {CpuFeature::Avx512Vpopcntdq, &CpuidWords::leaf7_ecx, 14, true, true},
    {CpuFeature::Lzcnt, &CpuidWords::ext1_ecx, 5, false, false},
    {CpuFeature::Xsaveopt, &CpuidWords::leafd1_eax, 0, false, false},
    {CpuFeature::Xsavec, &CpuidWords::leafd1_eax, 1, false, false},
    {CpuFeature::Xsaves, &CpuidWords::leafd1_eax, 3, false, false},
};

constexpr CpuFeature kAvx2Set[] = {CpuFeature::Avx2,  CpuFeature::Bmi1,   CpuFeature::Bmi2,
                                   CpuFeature::F16c,  CpuFeature::Fma,    CpuFeature::Lzcnt,
                                   CpuFeature::Movbe, CpuFeature::Popcnt, CpuFeature::Xsave};

// Avx2 and F16c, which kAvx2Set requires, are not listed here, so meeting this set does not by
// itself prove that the other is met.
constexpr CpuFeature kAvx512Set[] = {
    CpuFeature::Adx,
    CpuFeature::Aes,
    CpuFeature::Avx512Bitalg,
    CpuFeature::Avx512Bw,
    CpuFeature::Avx512Cd,
    CpuFeature::Avx512Dq,
    CpuFeature::Avx512F,
    CpuFeature::Avx512Ifma,
    CpuFeature::Avx512Vbmi,
    CpuFeature::Avx512Vbmi2,
    CpuFeature::Avx512Vl,
    CpuFeature::Avx512Vnni,
    CpuFeature::Avx512Vpopcntdq,
    CpuFeature::Bmi1,
    CpuFeature::Bmi2,
    CpuFeature::Fma,
    CpuFeature::Gfni,
    CpuFeature::Lzcnt,
    CpuFeature::Movbe,
    CpuFeature::Pclmulqdq,
    CpuFeature::Popcnt,
    CpuFeature::Rdrand,
    CpuFeature::Rdseed,
    CpuFeature::Sha,
    CpuFeature::Vaes,
    CpuFeature::Vpclmulqdq,
    CpuFeature::Xsave,
    CpuFeature::Xsavec,
    CpuFeature::Xsaveopt,
    CpuFeature::Xsaves,
};

template <std::size_t N>
bool has_all(CpuFeatures features, const CpuFeature (&set)[N]) {
    for (CpuFeature f : set) {
        if (!features.has(f)) {
            return false;
        }
    }
    return true;
}

// XGETBV with ECX = 0 returns XCR0 split over EDX:EAX. It raises an invalid-opcode fault unless
// OSXSAVE is set, so test bit 27 of leaf 1 ECX before calling.
std::uint64_t read_xcr0() {
    std::uint32_t eax = 0;
    std::uint32_t edx = 0;
    __asm__ volatile("xgetbv" : "=a"(eax), "=d"(edx) : "c"(0));
    return static_cast<std::uint64_t>(edx) << 32 | eax;
}

}  // namespace

CpuFeatures features_from_cpuid(const CpuidWords& words) {
    // XCR0 bits 1 and 2 say that the OS saves XMM and YMM state, and both are needed. With xcr0 =
    // 0x3 the mask leaves 0x2, so Avx2 is dropped even when its CPUID bit is set.
    const bool os_avx = (words.xcr0 & 0x6U) == 0x6U && bit(words.leaf1_ecx, 27);
    // Bits 5 to 7 cover the mask registers and the ZMM state: 0x7 allows AVX alone, 0xE7 allows
    // AVX-512 too.
    const bool os_avx512 = os_avx && (words.xcr0 & 0xE0U) == 0xE0U;
    CpuFeatures features;
    for (const FeatureBit& fb : kFeatureBits) {
        if (!bit(words.*fb.word, fb.bit)) {
            continue;
        }
        if (fb.needs_avx_state && !os_avx) {
            continue;
        }
        if (fb.needs_avx512_state && !os_avx512) {
            continue;
        }
        features.add(fb.feature);
    }
    return features;
}

CpuidWords read_cpuid_words() {
    CpuidWords words;
    unsigned a = 0;
    unsigned b = 0;
    unsigned c = 0;
    unsigned d = 0;
    // A leaf above the reported maximum does not return meaningful data, so the highest basic leaf
    // is fetched first and guards the reads below.
    const auto max_leaf = static_cast<unsigned>(__get_cpuid_max(0, nullptr));
    if (max_leaf >= 1 && __get_cpuid(1, &a, &b, &c, &d) != 0) {
        words.leaf1_ecx = c;
    }
    if (max_leaf >= 7 && __get_cpuid_count(7, 0, &a, &b, &c, &d) != 0) {
        words.leaf7_ebx = b;
        words.leaf7_ecx = c;
    }
    if (max_leaf >= 0xD && __get_cpuid_count(0xD, 1, &a, &b, &c, &d) != 0) {
        words.leafd1_eax = a;
    }
    // Extended leaves have a maximum of their own. It comes back as 0 when they are unsupported,
    // which fails the comparison and skips the read.
    if (static_cast<unsigned>(__get_cpuid_max(0x80000000U, nullptr)) >= 0x80000001U &&
        __get_cpuid(0x80000001U, &a, &b, &c, &d) != 0) {
        words.ext1_ecx = c;
    }
    // XGETBV exists only when the OS has enabled XSAVE (OSXSAVE).
    if (bit(words.leaf1_ecx, 27)) {
        words.xcr0 = read_xcr0();
    }
    return words;
}

// Tests the widest level first, because a CPU that meets the AVX-512 set commonly meets the
// narrower ones too and would otherwise stop there.
SimdLevel level_for_features(CpuFeatures features) {
    if (has_all(features, kAvx512Set)) {
        return SimdLevel::Avx512;
    }
    if (has_all(features, kAvx2Set)) {
        return SimdLevel::Avx2;
    }
    if (features.has(CpuFeature::Sse42) && features.has(CpuFeature::Popcnt)) {
        return SimdLevel::Sse42;
    }
    return SimdLevel::Baseline;
}

// Repeats the conditions of level_for_features, so change both together; otherwise detection could
// choose a level that this function rejects.
bool level_runnable(SimdLevel level, CpuFeatures features) {
    switch (level) {
        case SimdLevel::Baseline:
            return true;
        case SimdLevel::Sse42:
            return features.has(CpuFeature::Sse42) && features.has(CpuFeature::Popcnt);
        case SimdLevel::Avx2:
            return has_all(features, kAvx2Set);
        case SimdLevel::Avx512:
            return has_all(features, kAvx512Set);
    }
    return false;
}

SimdLevel detect_simd_level() {
    return level_for_features(features_from_cpuid(read_cpuid_words()));
}

// The static is initialised once, even when several threads make the first call together.
SimdLevel simd_level() {
    static const SimdLevel level = detect_simd_level();
    return level;
}

bool level_runnable_here(SimdLevel level) {
    static const CpuFeatures features = features_from_cpuid(read_cpuid_words());
    return level_runnable(level, features);
}

const KernelTable& kernels(SimdLevel level) {
    switch (level) {
        case SimdLevel::Sse42:
            return sse42_kernels();
        case SimdLevel::Avx512:
            return avx512_kernels();
        case SimdLevel::Avx2:
            return avx2_kernels();
        // Baseline leaves the switch and shares the final return with values outside the
        // enumeration.
        case SimdLevel::Baseline:
            break;
    }
    return baseline_kernels();
}

}  // namespace dsp::simd
