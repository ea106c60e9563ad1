/*
 * Checks the search for filter sections with poles on or outside the unit circle. pole_radius
 * gives the larger pole magnitude of a section, pole_cancelled_by_zero tells whether a zero sits
 * on the offending pole, and unstable_sections reports the sections that are unstable and not
 * cancelled. A finding repeats the caller's filter reference and channel, from which
 * section_position makes a readable place. The coefficients are chosen so that poles and zeros can
 * be worked out by hand.
 */
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include <dsp/filter_design/eq_filter.hpp>
#include <dsp_protocol/profile/channel/filter/iir/sections.hpp>
#include <dsp_protocol/profile/channel/filter/iir/stability.hpp>

namespace {

using namespace dsp_protocol;
using profile::Section;
using profile::channel::filter::iir::FilterRef;
using profile::channel::filter::iir::pole_cancelled_by_zero;
using profile::channel::filter::iir::pole_radius;
using profile::channel::filter::iir::section_position;
using profile::channel::filter::iir::unstable_sections;
using profile::channel::filter::iir::UnstableSection;

// Zeros at the origin, so nothing cancels the poles.
Section poles_only(float a1, float a2) {
    return {1.0F, 0.0F, 0.0F, a1, a2};
}

TEST(PoleRadius, RealAndComplexPoles) {
    // The poles solve z^2 + a1 z + a2 = 0. A complex pair has the magnitude sqrt(a2). With real
    // poles the larger magnitude counts: z^2 - 2.5z + 1 is (z - 2)(z - 0.5), so the radius is 2.
    EXPECT_EQ(pole_radius(poles_only(0.0F, 1.0F)), 1.0);  // ±j
    EXPECT_NEAR(pole_radius(poles_only(0.0F, 0.999F)), std::sqrt(double{0.999F}), 1e-15);
    EXPECT_EQ(pole_radius(poles_only(-2.5F, 1.0F)), 2.0);  // 2 and 0.5
    EXPECT_EQ(pole_radius(poles_only(0.5F, 0.0F)), 0.5);   // -0.5 and 0
    EXPECT_TRUE(std::isnan(pole_radius(poles_only(std::numeric_limits<float>::quiet_NaN(), 0.5F))));
}

TEST(UnstableSections, ReportsPolesOnOrOutsideTheCircle) {
    const FilterRef band = BandPosition::eq(3);
    EXPECT_TRUE(unstable_sections({}, ChannelType::Input, 0, band).empty());

    // The radii are 1, about 0.9995 and 2. A radius of exactly 1 counts as unstable, and the
    // section index of a finding is the place in the input, so the two findings carry 0 and 2.
    const std::vector<Section> sections{poles_only(0.0F, 1.0F), poles_only(0.0F, 0.999F),
                                        poles_only(-2.5F, 1.0F)};
    const auto findings = unstable_sections(sections, ChannelType::Output, 2, band);
    ASSERT_EQ(findings.size(), 2u);
    EXPECT_EQ(findings[0], (UnstableSection{band, 2, 0, ChannelType::Output, 1.0}));
    EXPECT_EQ(findings[1], (UnstableSection{band, 2, 2, ChannelType::Output, 2.0}));
    // Findings count from zero and the text from one: channel 2 prints as Output 3, eq(3) as
    // filter 4 and section 2 as section 3.
    EXPECT_EQ(to_string(section_position(findings[1])), "Output 3 filter 4, section 3");
}

TEST(UnstableSections, FindingsCarryTheCallersReference) {
    const FilterRef crossover = BandPosition::crossover(low_pass_band_type);
    std::vector<Section> sections(6, poles_only(0.0F, 0.5F));
    // The first and the last section are included, with gaps between. The radius is sqrt(1.21) =
    // 1.1, but 1.21F is not exactly 1.21, hence the tolerance below.
    for (const std::size_t i : {0u, 2u, 5u}) {
        sections[i] = poles_only(0.0F, 1.21F);
    }
    const auto findings = unstable_sections(sections, ChannelType::Input, 1, crossover);
    ASSERT_EQ(findings.size(), 3u);
    const std::size_t expected_index[] = {0, 2, 5};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(findings[i].section_index, expected_index[i]);
        EXPECT_EQ(findings[i].filter, crossover);
        EXPECT_EQ(findings[i].channel_index, 1u);
        EXPECT_EQ(findings[i].channel_type, ChannelType::Input);
        EXPECT_NEAR(findings[i].radius, 1.1, 1e-7);
    }
    EXPECT_EQ(to_string(section_position(findings[2])), "Input 2 low-pass crossover, section 6");
}

TEST(UnstableSections, CancelledPolesAreNotReported) {
    // First-order all-pass with a positive coefficient: poles -1 and -b0, zeros -1 and -1/b0.
    const auto designed = profile::channel::filter::iir::design_eq_band_sections(
        profile::EqFilter{.kind = profile::AllPass1{10000, 0.8F}}, dsp::SampleRate::Sr96);
    ASSERT_TRUE(designed);
    // Rounding the coefficients to float can move the pole at -1 slightly inside the circle, so a
    // little slack is allowed.
    EXPECT_GE(pole_radius((*designed)[0]), 1.0 - 1e-7);
    EXPECT_TRUE(pole_cancelled_by_zero((*designed)[0]));
    EXPECT_TRUE(unstable_sections(*designed, ChannelType::Input, 0, BandPosition::eq(0)).empty());

    // Poles 1.2 and 0.5 (a1 = -1.7, a2 = 0.6); a zero 1e-5 from the larger cancels it, 2e-4 not.
    const auto with_zero_at = [](double zero) {
        return Section{1.0F, static_cast<float>(-zero), 0.0F, -1.7F, 0.6F};  // zeros at zero, 0
    };
    // The two distances bracket the tolerance for a cancellation. An exact match cannot be asked
    // for, because rounding to float moves both the pole and the zero.
    const Section near = with_zero_at(1.2 + 1e-5);
    const Section far = with_zero_at(1.2 + 2e-4);
    EXPECT_GT(pole_radius(near), 1.0);
    EXPECT_TRUE(pole_cancelled_by_zero(near));
    EXPECT_FALSE(pole_cancelled_by_zero(far));
    const std::vector<Section> both{near, far};
    const auto findings = unstable_sections(both, ChannelType::Output, 0, BandPosition::eq(1));
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0].section_index, 1u);
}

// The quadratic root formula divides by b0, so a numerator of lower degree needs its own
// treatment. Here -b2/b1 is 2 in the first case, right on the larger pole, and 1.9 in the second,
// which is too far away.
TEST(PoleCancelledByZero, DegenerateNumerators) {
    // b0 = 0: the single zero -b2/b1. Poles 2 and 0.5.
    EXPECT_TRUE(pole_cancelled_by_zero(Section{0.0F, 1.0F, -2.0F, -2.5F, 1.0F}));
    EXPECT_FALSE(pole_cancelled_by_zero(Section{0.0F, 1.0F, -1.9F, -2.5F, 1.0F}));
    // b0 = b1 = 0: no zeros, nothing is cancelled.
    EXPECT_FALSE(pole_cancelled_by_zero(Section{0.0F, 0.0F, 1.0F, -2.5F, 1.0F}));
    // Complex zeros on the complex poles.
    EXPECT_TRUE(pole_cancelled_by_zero(Section{1.0F, 0.0F, 1.0F, 0.0F, 1.0F}));
}

TEST(UnstableSections, NotANumberIsNotReported) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // NaN stands once in a1 and once in a2. A NaN radius is neither below nor above 1, so an empty
    // result does not show that the coefficients are finite.
    const std::vector<Section> sections{poles_only(nan, 1.0F), poles_only(0.0F, nan)};
    EXPECT_TRUE(unstable_sections(sections, ChannelType::Output, 0, BandPosition::eq(0)).empty());
}

}  // namespace
