/*
 * Checks how equaliser bands become the single-precision sections of a profile. A table pairs
 * bands with the parameters that the double-precision designer takes for the same filter, and
 * design_eq_band_sections must give that designer's result rounded once to float. Custom bands
 * bypass the designer and are copied. The rest covers refusal: a design is turned down when a
 * coefficient does not fit in a float, and narrow_to_sections and biquads_representable have to
 * agree on where that limit lies.
 */
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include <dsp/filter_design/eq_filter.hpp>
#include <dsp_protocol/profile/channel/filter/iir/sections.hpp>

namespace {

using namespace dsp_protocol::profile;
using channel::filter::iir::biquads_representable;
using channel::filter::iir::debug_text;
using channel::filter::iir::design_eq_band_sections;
using channel::filter::iir::eq_band_representable;
using channel::filter::iir::narrow_to_sections;
using channel::filter::iir::UnrepresentableDesign;
using dsp::SampleRate;
namespace fd = dsp::filter_design;

// Leaves a0 out, as a Section has no place for it. The cast does no range check, so this gives a
// usable expected value only for designs whose coefficients fit in a float.
std::vector<Section> rounded(const std::vector<dsp::Biquad>& biquads) {
    std::vector<Section> sections;
    for (const dsp::Biquad& b : biquads) {
        sections.push_back({static_cast<float>(b.b0), static_cast<float>(b.b1),
                            static_cast<float>(b.b2), static_cast<float>(b.a1),
                            static_cast<float>(b.a2)});
    }
    return sections;
}

struct BandCase {
    EqKind kind;
    fd::FilterType type;
    fd::EqFilterParameters parameters;
};

// Each profile band and the editor's record of the same filter.
const std::vector<BandCase>& band_cases() {
    // The slope in the parameters is a zero-based index, so Order5 is 4 and Order8 is 7;
    // all_pass_order likewise is 0 for the first order and 1 for the second. double{0.3F} carries
    // the exact value of the float. A plain 0.3 is a slightly different number and could change
    // the last place of a rounded coefficient.
    static const std::vector<BandCase> cases{
        {Peq{12345, -65, 2200}, fd::FilterType::Peak, {.frequency = 12345, .gain = -65, .q = 2200}},
        {Notch{50000, 9000}, fd::FilterType::Notch, {.frequency = 50000, .q = 9000}},
        {Shelf{3000, 120, Slope::Order5, ShelfSide::Low},
         fd::FilterType::LowShelf,
         {.frequency = 3000, .gain = 120, .slope = 4}},
        {Shelf{3000, -120, Slope::Order8, ShelfSide::High},
         fd::FilterType::HighShelf,
         {.frequency = 3000, .gain = -120, .slope = 7}},
        {ShelfRbj{8000, 45, ShelfSide::Low},
         fd::FilterType::LowShelfRbj,
         {.frequency = 8000, .gain = 45}},
        {ShelfRbj{8000, 45, ShelfSide::High},
         fd::FilterType::HighShelfRbj,
         {.frequency = 8000, .gain = 45}},
        {ShelfQ{8000, -30, 1500, ShelfSide::Low},
         fd::FilterType::LowShelfQ,
         {.frequency = 8000, .gain = -30, .q = 1500}},
        {ShelfQ{8000, -30, 1500, ShelfSide::High},
         fd::FilterType::HighShelfQ,
         {.frequency = 8000, .gain = -30, .q = 1500}},
        {AllPass1{20000, 0.3F},
         fd::FilterType::AllPass,
         {.frequency = 20000, .all_pass_order = 0, .all_pass1_a1 = double{0.3F}}},
        {AllPass2{20000, 0.3F, 0.7F},
         fd::FilterType::AllPass,
         {.frequency = 20000,
          .all_pass_order = 1,
          .all_pass2_a1 = double{0.3F},
          .all_pass2_b1 = double{0.7F}}},
        {AllPassQ{20000, 700}, fd::FilterType::AllPassQ, {.frequency = 20000, .q = 700}},
        {LinkwitzTransform{600, 800, 250, 600},
         fd::FilterType::LinkwitzTransform,
         {.f_zero = 600, .q_zero = 800, .f_pole = 250, .q_pole = 600}},
    };
    return cases;
}

TEST(EqBandSections, DesignsAsTheEditorDoesAndRounds) {
    for (const SampleRate rate : {SampleRate::Sr96, SampleRate::Sr192}) {
        for (const BandCase& c : band_cases()) {
            const EqFilter band{.enabled = true, .kind = c.kind};
            const auto sections = design_eq_band_sections(band, rate);
            ASSERT_TRUE(sections.has_value()) << eq_kind_name(c.kind);
            // Compared exactly, without a tolerance: a design done in float, or rounded at some
            // step before the end, could differ in the last place.
            EXPECT_EQ(*sections, rounded(fd::design_eq_filter(c.type, c.parameters, rate)))
                << eq_kind_name(c.kind);
            // section_count works from the band without the design, so it has to agree with the
            // number of sections the design yields.
            EXPECT_EQ(sections->size(), section_count(band)) << eq_kind_name(c.kind);
            // The enabled flag is not looked at.
            EXPECT_EQ(design_eq_band_sections(EqFilter{.enabled = false, .kind = c.kind}, rate),
                      sections);
        }
    }
}

TEST(EqBandSections, ShelfSectionCountsFollowTheSlope) {
    for (std::uint8_t index = 0; index < 8; ++index) {
        // The result of slope_from_index is dereferenced without a check, so the loop has to stay
        // within the eight valid indexes.
        const EqFilter band{.kind = Shelf{1000, 60, *slope_from_index(index), ShelfSide::Low}};
        const auto sections = design_eq_band_sections(band, SampleRate::Sr96);
        ASSERT_TRUE(sections);
        // Index n stands for order n + 1, and a section covers two orders, rounded up: index 0
        // gives 1 section, index 4 (order 5) gives 3 and index 7 (order 8) gives 4.
        EXPECT_EQ(sections->size(), (index + 2u) / 2u);
    }
}

TEST(EqBandSections, RateByteOtherThanZeroIs192k) {
    const EqFilter band{.kind = Peq{20000, 60, 900}};
    const auto at96 = design_eq_band_sections(band, SampleRate::Sr96);
    const auto at192 = design_eq_band_sections(band, SampleRate::Sr192);
    // Needed for the next check to mean anything: if both rates gave the same sections, it would
    // pass whichever rate byte 9 became.
    EXPECT_NE(at96, at192);
    EXPECT_EQ(design_eq_band_sections(band, dsp::sample_rate_from_byte(9)), at192);
}

TEST(EqBandSections, CustomSectionsAreCopiedUnchanged) {
    // The first section has a2 = 2, which is the product of its poles, so at least one lies
    // outside the unit circle. The copy must neither refuse nor rescale such a section.
    const std::vector<Section> own{{3.0e38F, 0.5F, -0.25F, 0.125F, 2.0F}, {1, 2, 3, 4, 5}};
    const auto copied = design_eq_band_sections(EqFilter{.kind = Custom{own}}, SampleRate::Sr96);
    ASSERT_TRUE(copied);
    EXPECT_EQ(*copied, own);
    const auto empty = design_eq_band_sections(EqFilter{.kind = Custom{}}, SampleRate::Sr192);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
}

TEST(EqBandSections, NonFiniteDesignIsRefused) {
    // A zero Q is outside the editable range; its design divides by zero.
    const auto refused = design_eq_band_sections(EqFilter{.kind = Notch{10000, 0}}, {});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), UnrepresentableDesign{});
    EXPECT_EQ(debug_text(refused.error()), "UnrepresentableDesign");
    EXPECT_FALSE(eq_band_representable(EqFilter{.kind = Notch{10000, 0}}, {}));
    EXPECT_TRUE(eq_band_representable(EqFilter{.kind = Notch{10000, 700}}, {}));
    // Custom coefficients are floats already, so there is nothing to narrow, and a value as large
    // as 3.0e38 is accepted.
    const std::vector<Section> huge{{3.0e38F, 0.5F, -0.25F, 0.125F, 2.0F}};
    EXPECT_TRUE(eq_band_representable(EqFilter{.kind = Custom{huge}}, {}));
}

TEST(NarrowToSections, RoundsToNearestAndRefusesWhatDoesNotFit) {
    constexpr double kMax = std::numeric_limits<float>::max();
    // Neighbouring floats at the top of the range lie 2^104 apart. A quarter step (2^102) above
    // the maximum rounds back to it, while half a step (2^103) already overflows. The test for a
    // refusal therefore has to look at the rounded value; comparing the double with the largest
    // float would refuse too much.
    const double just_above_max = kMax + std::ldexp(1.0, 102);  // rounds down to the largest
    // The initialisers run b0, b1, b2, a0, a1, a2, so the fourth number is a0.
    const auto kept = narrow_to_sections(std::vector<dsp::Biquad>{
        {0.1, -just_above_max, 1.0, 1.0, 0.2, -0.3}, {1.0, 0.0, 0.0, 7.0, 0.0, 0.0}});
    ASSERT_TRUE(kept);
    ASSERT_EQ(kept->size(), 2u);
    EXPECT_EQ((*kept)[0], (Section{0.1F, -std::numeric_limits<float>::max(), 1.0F, 0.2F, -0.3F}));
    EXPECT_EQ((*kept)[1], (Section{1.0F, 0.0F, 0.0F, 0.0F, 0.0F}));  // a0 is not looked at

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const double halfway = kMax + std::ldexp(1.0, 103);  // ties to even: infinity
    for (const double bad : {4e38, -4e38, halfway, nan, inf}) {
        for (int position = 0; position < 5; ++position) {
            dsp::Biquad b{0.5, 0.5, 0.5, 1.0, 0.5, 0.5};
            // The five coefficients that reach a Section; a0 is left out. The bad biquad stands
            // second in the list, so a check that stopped after the first one would fail here.
            double* fields[] = {&b.b0, &b.b1, &b.b2, &b.a1, &b.a2};
            *fields[position] = bad;
            const std::vector<dsp::Biquad> biquads{{}, b};
            EXPECT_FALSE(narrow_to_sections(biquads)) << bad << " at " << position;
            EXPECT_FALSE(biquads_representable(biquads)) << bad << " at " << position;
        }
    }
    EXPECT_TRUE(narrow_to_sections(std::vector<dsp::Biquad>{{1.0, 0.0, 0.0, inf, 0.0, 0.0}}));
    EXPECT_TRUE(biquads_representable(std::vector<dsp::Biquad>{{1.0, 0.0, 0.0, inf, 0.0, 0.0}}));
    EXPECT_TRUE(biquads_representable(
        std::vector<dsp::Biquad>{{0.1, -just_above_max, 1.0, 1.0, 0.2, -0.3}}));
}

}  // namespace
