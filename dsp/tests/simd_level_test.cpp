/*
 * Checks how a SIMD level is chosen, first from hand-built feature sets, then from raw CPUID words
 * combined with the operating system's state mask, and last on the real machine. The first two
 * parts use made-up inputs, so they give the same result on any host. Only the last depends on the
 * processor running the test.
 */
#include <gtest/gtest.h>

#include <dsp/simd/level.hpp>

namespace {

using dsp::simd::CpuFeature;
using dsp::simd::CpuFeatures;
using dsp::simd::SimdLevel;

// SSE4.2 is not in this list, so avx2_machine() adds it separately; without it the fallback case
// below could not land on Sse42.
constexpr CpuFeature kAvx2Set[] = {CpuFeature::Avx2,  CpuFeature::Bmi1,   CpuFeature::Bmi2,
                                   CpuFeature::F16c,  CpuFeature::Fma,    CpuFeature::Lzcnt,
                                   CpuFeature::Movbe, CpuFeature::Popcnt, CpuFeature::Xsave};

// Counts through the enumerator values from 0 to Xsaves, so a feature numbered after Xsaves would
// be left out until this bound moves.
CpuFeatures all_features() {
    CpuFeatures f;
    for (unsigned i = 0; i <= static_cast<unsigned>(CpuFeature::Xsaves); ++i) {
        f.add(static_cast<CpuFeature>(i));
    }
    return f;
}

CpuFeatures avx2_machine() {
    CpuFeatures f;
    f.add(CpuFeature::Sse42);
    for (CpuFeature x : kAvx2Set) {
        f.add(x);
    }
    return f;
}

TEST(SimdLevelChoice, FollowsThePreferenceOrder) {
    struct Case {
        const char* what;
        CpuFeatures features;
        SimdLevel expected;
    };
    // Removing one required feature drops the choice to the next level whose whole set is still
    // present: without MOVBE the AVX2 machine still has SSE4.2 and POPCNT, so it gets Sse42 rather
    // than Baseline.
    const Case cases[] = {
        {"nothing beyond the baseline", CpuFeatures{}, SimdLevel::Baseline},
        {"SSE4.2 without POPCNT", CpuFeatures{}.add(CpuFeature::Sse42), SimdLevel::Baseline},
        {"SSE4.2 and POPCNT", CpuFeatures{}.add(CpuFeature::Sse42).add(CpuFeature::Popcnt),
         SimdLevel::Sse42},
        {"the whole AVX2 set, no AVX-512", avx2_machine(), SimdLevel::Avx2},
        {"AVX2 set without MOVBE", avx2_machine().remove(CpuFeature::Movbe), SimdLevel::Sse42},
        {"AVX-512F and the AVX2 set, no GFNI", all_features().remove(CpuFeature::Gfni),
         SimdLevel::Avx2},
        {"every AVX-512 feature", all_features(), SimdLevel::Avx512},
        {"AVX-512 set without XSAVES", all_features().remove(CpuFeature::Xsaves), SimdLevel::Avx2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dsp::simd::level_for_features(c.features), c.expected) << c.what;
    }
}

// Register-state features count only when the operating system enabled that state.
TEST(SimdLevelChoice, OperatingSystemStateGatesTheVectorLevels) {
    // The processor words stay fixed for the first three checks and only xcr0 changes, so each
    // drop in level comes from the enabled state alone.
    dsp::simd::CpuidWords words;
    words.leaf1_ecx = (1U << 20) | (1U << 23) | (1U << 22) | (1U << 12) | (1U << 26) | (1U << 27) |
                      (1U << 28) | (1U << 29) | (1U << 1) | (1U << 25) | (1U << 30);
    words.leaf7_ebx = 0xFFFFFFFFU;
    words.leaf7_ecx = 0xFFFFFFFFU;
    words.ext1_ecx = 1U << 5;
    words.leafd1_eax = 0xFU;

    words.xcr0 = 0xE7;  // x87, SSE, AVX, opmask, ZMM
    EXPECT_EQ(dsp::simd::level_for_features(dsp::simd::features_from_cpuid(words)),
              SimdLevel::Avx512);
    words.xcr0 = 0x07;  // AVX state only
    EXPECT_EQ(dsp::simd::level_for_features(dsp::simd::features_from_cpuid(words)),
              SimdLevel::Avx2);
    words.xcr0 = 0x03;  // no AVX state
    EXPECT_EQ(dsp::simd::level_for_features(dsp::simd::features_from_cpuid(words)),
              SimdLevel::Sse42);
    // The full mask is restored so that the cleared OSXSAVE bit is the only cause of the drop.
    words.xcr0 = 0xE7;
    words.leaf1_ecx &= ~(1U << 27);  // OSXSAVE clear: XCR0 cannot be trusted
    EXPECT_EQ(dsp::simd::level_for_features(dsp::simd::features_from_cpuid(words)),
              SimdLevel::Sse42);
}

TEST(SimdLevelChoice, IsDetectedOnceAndRunnable) {
    const SimdLevel level = dsp::simd::simd_level();
    EXPECT_EQ(dsp::simd::simd_level(), level);
    EXPECT_EQ(dsp::simd::detect_simd_level(), level);
    EXPECT_TRUE(dsp::simd::level_runnable_here(level));
    EXPECT_TRUE(dsp::simd::level_runnable_here(SimdLevel::Baseline));
    // Logs the level so a test run shows which one was picked; the std::string supplies the
    // terminating null that %s needs.
    std::printf("SIMD level here: %d (%s)\n", static_cast<int>(level),
                std::string(dsp::simd::debug_text(level)).c_str());
}

}  // namespace
