/*
 * Checks how a profile's bands and crossover sides become biquad sections, which limits apply for
 * a model, firmware and rate, and in what order violations are reported. Small builders make bands
 * with a known number of sections, so that totals land exactly on a limit or one past it. The
 * helper violations() turns the outcome of profile_limits into a plain list, empty for an accepted
 * profile. The last test sends an accepted profile through the writer and the parser and expects
 * it back unchanged.
 */
#include <functional>
#include <utility>

#include <gtest/gtest.h>

#include <dsp/filter_design/crossover.hpp>
#include <dsp_protocol/profile/derived_sections.hpp>
#include <dsp_protocol/profile/limits.hpp>
#include <dsp_protocol/profile/parse.hpp>

namespace dsp_protocol::profile {
namespace {

using V = LimitViolation;

// A Peq takes one section. The default q gives a band that can be represented, and tests pass 0 to
// get one that cannot.
EqFilter peq(std::uint16_t q = 707) {
    return EqFilter{true, Peq{10000, 30, q}};
}

// A band of `n` sections.
EqFilter custom(std::size_t n) {
    return EqFilter{true, Custom{std::vector<Section>(n)}};
}

// Splits the count into bands of 7 sections, the most a V2 record holds, plus one band for the
// rest: 33 gives 7, 7, 7, 7 and 5, and 0 gives no band. A test can so reach a section limit
// without also causing a CustomBandSections violation.
std::vector<EqFilter> custom_bands(std::size_t sections) {
    std::vector<EqFilter> bands;
    for (; sections >= 7; sections -= 7) {
        bands.push_back(custom(7));
    }
    if (sections > 0) {
        bands.push_back(custom(sections));
    }
    return bands;
}

// An accepted profile must come back equal to the one passed in, and a refusal must name at least
// one violation, so an empty list means acceptance. The checks are EXPECT because ASSERT returns
// without a value, which a function returning a vector cannot do.
std::vector<V> violations(const Profile& profile, DeviceModel model,
                          std::optional<FwVersion> firmware) {
    auto result = profile_limits(profile, model, firmware);
    if (result) {
        EXPECT_EQ(*result, profile);
        return {};
    }
    EXPECT_FALSE(result.error().empty());
    return result.error();
}

// One or more violations as a list.
template <class... T>
std::vector<V> list(T... violation) {
    return {V{violation}...};
}

// Returning an optional lets a known version and std::nullopt go to the same parameter.
constexpr std::optional<FwVersion> fw(std::uint8_t major, std::uint8_t minor) {
    return FwVersion{major, minor};
}

TEST(DerivedSections, CrossoverSidesDesignAsTheFilterMathsDoes) {
    // The filter is switched off and still yields its four sections, so design does not depend on
    // the enabled flag.
    const CrossoverFilter lr{false, LinkwitzRiley{}, Slope::Order4, 20000};
    const auto sections = design_crossover_sections(lr, SamplingRate::Sr96, CrossoverSide::LowPass);
    ASSERT_TRUE(sections);
    ASSERT_EQ(sections->size(), 4U);
    // The fourth-order Butterworth design, twice.
    EXPECT_EQ((*sections)[0], (*sections)[2]);
    EXPECT_EQ((*sections)[1], (*sections)[3]);
    // The same filter put directly to the filter maths, with 3 as the slope index of Order4.
    const auto biquads = dsp::filter_design::design_crossover_biquads(
        {dsp::filter_design::CrossoverShape::LinkwitzRiley, 3,
         dsp::filter_design::Normalisation::Magnitude, 20000, 100, 600,
         dsp::filter_design::kLowPassSide, dsp::SampleRate::Sr96});
    ASSERT_EQ(biquads.size(), 4U);
    // The library's results are narrowed to float before comparing, since sections hold floats. a2
    // keeps its sign at this stage; the image writer stores it negated.
    EXPECT_EQ((*sections)[1].b0, static_cast<float>(biquads[1].b0));
    EXPECT_EQ((*sections)[1].a2, static_cast<float>(biquads[1].a2));

    const CrossoverFilter bessel{true, Bessel{Normalisation::Phase}, Slope::Order5, 1000};
    const auto low = design_crossover_sections(bessel, SamplingRate::Sr192, CrossoverSide::LowPass);
    const auto high =
        design_crossover_sections(bessel, SamplingRate::Sr192, CrossoverSide::HighPass);
    ASSERT_TRUE(low && high);
    // A fifth-order filter needs two second-order sections and one first-order section.
    EXPECT_EQ(low->size(), 3U);
    EXPECT_NE(*low, *high);
}

TEST(DerivedSections, OutputSectionsAreEqThenLowPassThenHighPass) {
    OutputChannel output;
    output.eq = {peq(), custom(2)};
    output.high_pass = CrossoverFilter{true, Butterworth{}, Slope::Order1, 500};
    output.low_pass = CrossoverFilter{true, Chebyshev2{800}, Slope::Order3, 50000};
    const auto sections = output_sections(output, SamplingRate::Sr96);
    ASSERT_TRUE(sections);
    // One section for the Peq, two for the custom band, two for the Order3 low-pass side and one
    // for the Order1 high-pass side. Index 3 and index 5 are therefore where the two sides begin,
    // and index 1 is the first custom section, which passes through as given.
    ASSERT_EQ(sections->size(), 1U + 2U + 2U + 1U);
    // The count takes no sampling rate, so it can be had before anything is designed.
    EXPECT_EQ(output_section_count(output), 6U);
    const auto low =
        design_crossover_sections(*output.low_pass, SamplingRate::Sr96, CrossoverSide::LowPass);
    const auto high =
        design_crossover_sections(*output.high_pass, SamplingRate::Sr96, CrossoverSide::HighPass);
    EXPECT_EQ((*sections)[3], (*low)[0]);
    EXPECT_EQ((*sections)[5], (*high)[0]);
    EXPECT_EQ((*sections)[1], Section{});
}

TEST(DerivedSections, UnrepresentableBandGivesNothing) {
    const std::vector<EqFilter> bands{peq(), peq(0)};
    // One band that cannot be represented fails the whole list. The same list cut to its first
    // band passes, which pins the cause on the second.
    EXPECT_FALSE(input_sections(bands, SamplingRate::Sr96));
    EXPECT_FALSE(input_representable(bands, SamplingRate::Sr96));
    EXPECT_TRUE(input_representable(std::span(bands).first(1), SamplingRate::Sr96));
    OutputChannel output;
    output.eq = {peq(0)};
    // This side is steep and set to 39 kHz at a 96 kHz rate, yet it can be represented: clearing
    // the EQ alone is enough to make the output pass.
    output.low_pass = CrossoverFilter{true, Chebyshev1{1}, Slope::Order8, 390000};
    EXPECT_FALSE(output_sections(output, SamplingRate::Sr96));
    EXPECT_FALSE(output_representable(output, SamplingRate::Sr96));
    output.eq.clear();
    EXPECT_TRUE(output_sections(output, SamplingRate::Sr96));
    EXPECT_TRUE(output_representable(output, SamplingRate::Sr96));
}

TEST(ValidateDerivedSections, CountsBeforeDesigning) {
    Profile profile = blank_profile(DeviceModel::Ostrel);
    // 33 + 31 sections and the Peq added below make 65, one more than the region's 64.
    profile.inputs[0].eq = custom_bands(33);
    profile.inputs[1].eq = custom_bands(31);
    profile.inputs[1].eq.push_back(peq(0));  // unrepresentable, but the count fails first
    auto result = validate_derived_sections(profile.inputs, profile.outputs, SamplingRate::Sr96);
    ASSERT_FALSE(result);
    EXPECT_EQ(debug_text(result.error()),
              "DerivedSectionsExceedCoefficientRegion { channel_type: Input, sections: 65, "
              "capacity: 64 }");

    // Now 32 + 31 + 1 = 64 fits, so validation goes on to the designs and finds the Peq on input
    // 1.
    profile.inputs[0].eq = custom_bands(32);
    result = validate_derived_sections(profile.inputs, profile.outputs, SamplingRate::Sr96);
    ASSERT_FALSE(result);
    EXPECT_EQ(debug_text(result.error()),
              "UnrepresentableDesign { channel_type: Input, channel_index: 1 }");

    // With the inputs in order, outputs 3 and 5 both fail, and the lower index is reported.
    profile.inputs[1].eq.pop_back();
    profile.outputs[3].eq = {peq(0)};
    profile.outputs[5].eq = {peq(0)};
    result = validate_derived_sections(profile.inputs, profile.outputs, SamplingRate::Sr96);
    ASSERT_FALSE(result);
    EXPECT_EQ(debug_text(result.error()),
              "UnrepresentableDesign { channel_type: Output, channel_index: 3 }");

    profile.outputs[0].eq = custom_bands(290);  // with outputs 3 and 5: 292 fit
    result = validate_derived_sections(profile.inputs, profile.outputs, SamplingRate::Sr96);
    ASSERT_FALSE(result);
    EXPECT_EQ(debug_text(result.error()),
              "UnrepresentableDesign { channel_type: Output, channel_index: 3 }");
    // 291 + 1 + 1 = 293 is one over the capacity, so the count error again comes ahead of the
    // design error on output 3.
    profile.outputs[0].eq = custom_bands(291);
    result = validate_derived_sections(profile.inputs, profile.outputs, SamplingRate::Sr96);
    ASSERT_FALSE(result);
    EXPECT_EQ(debug_text(result.error()),
              "DerivedSectionsExceedCoefficientRegion { channel_type: Output, sections: 293, "
              "capacity: 292 }");
}

TEST(FirmwareLimits, TableByModelFirmwareAndRate) {
    const auto ostrel16 = firmware_limits(DeviceModel::Ostrel, fw(1, 6), SamplingRate::Sr192);
    EXPECT_EQ(ostrel16.output_fir_taps, (KindLimit{std::nullopt, 15104}));
    EXPECT_EQ(ostrel16.input_fir_taps.total, 9216U);
    EXPECT_EQ(ostrel16.output_delay.total, 80000U);
    const auto ostrel14 = firmware_limits(DeviceModel::Ostrel, fw(1, 4), SamplingRate::Sr96);
    // A KindLimit gives the limit per channel first and the total second, with nullopt where a
    // channel has no limit of its own. Firmware 1.4 caps a single output at 4096 taps, 1.6 does
    // not.
    EXPECT_EQ(ostrel14.output_fir_taps, (KindLimit{4096, 30336}));
    EXPECT_EQ(firmware_limits(DeviceModel::Ostrel, fw(1, 7), SamplingRate::Sr192).output_fir_taps,
              (KindLimit{std::nullopt, 18432}));
    // Versions rank by major number first: 2.0 gets the larger figures although its minor number
    // is below 7, and 0.9 gets the older ones although 9 is above 7.
    EXPECT_EQ(firmware_limits(DeviceModel::Ostrel, fw(2, 0), SamplingRate::Sr96).output_fir_taps,
              (KindLimit{std::nullopt, 36864}));
    EXPECT_EQ(firmware_limits(DeviceModel::Ostrel, fw(0, 9), SamplingRate::Sr96).output_fir_taps,
              (KindLimit{4096, 30336}));
    const auto pellow = firmware_limits(DeviceModel::Pellow, fw(1, 0), SamplingRate::Sr192);
    EXPECT_EQ(pellow.input_fir_taps.total, 9728U);
    EXPECT_EQ(pellow.output_fir_taps, (KindLimit{std::nullopt, 18432}));
    EXPECT_EQ(pellow.output_biquads, (KindLimit{64, 256}));
    EXPECT_EQ(pellow.input_biquads, (KindLimit{std::nullopt, 60}));
    // An unknown firmware gets wide figures: 36864 output taps at Sr192, where firmware 1.7 has
    // 18432, and 16384 input taps, where 1.6 has 9216.
    const auto unknown = firmware_limits(DeviceModel::Ostrel, std::nullopt, SamplingRate::Sr192);
    EXPECT_EQ(unknown.input_fir_taps.total, 16384U);
    EXPECT_EQ(unknown.output_fir_taps, (KindLimit{std::nullopt, 36864}));
    EXPECT_EQ(unknown.output_biquads, (KindLimit{64, 288}));
}

TEST(ExceededLimits, OrderAndEquality) {
    ProfileLimits limits;
    limits.input_biquads = {10, 15};
    limits.input_fir_taps = {std::nullopt, 100};
    limits.output_biquads = {5, 8};
    limits.output_fir_taps = {50, 1000};
    limits.output_delay = {std::nullopt, 20};
    // The three figures are biquads, FIR taps and delay. The inputs add up to 16 biquads and 101
    // taps, the outputs to 14 biquads, 101 taps and a delay of 21.
    const std::vector<ChannelFigures> inputs{{11, 60, 0}, {5, 41, 0}};
    const std::vector<ChannelFigures> outputs{{6, 51, 10}, {3, 50, 11}, {5, 0, 0}};
    // Violations are ordered by kind, and within a kind the channel comes before the total. The 60
    // taps on input 0 are not reported alone because that kind has no channel limit here, and
    // output 1's 50 taps and output 2's 5 biquads only equal theirs.
    const std::vector<V> expected{
        V{V::ChannelLimit{0, 10, 11, LimitKind::InputBiquads}},
        V{V::TotalLimit{15, 16, LimitKind::InputBiquads}},
        V{V::TotalLimit{100, 101, LimitKind::InputFirTaps}},
        V{V::ChannelLimit{0, 5, 6, LimitKind::OutputBiquads}},
        V{V::TotalLimit{8, 14, LimitKind::OutputBiquads}},
        V{V::ChannelLimit{0, 50, 51, LimitKind::OutputFirTaps}},
        V{V::TotalLimit{20, 21, LimitKind::OutputDelay}},
    };
    EXPECT_EQ(exceeded_limits(inputs, outputs, limits), expected);
    // Figures equal to their limits pass.
    EXPECT_TRUE(exceeded_limits(std::vector<ChannelFigures>{{10, 100, 0}},
                                std::vector<ChannelFigures>{{5, 50, 20}}, limits)
                    .empty());
}

TEST(ProfileLimits, DacFilterShapeThreeOnlyOnOstrelAndFirst) {
    Profile profile = blank_profile(DeviceModel::Pellow);
    profile.dac_filter_shape = DacFilterShape::LinearPhaseFastRollOffLowRipple;
    EXPECT_TRUE(violations(profile, DeviceModel::Pellow, fw(1, 0)).empty());
    Profile ostrel = blank_profile(DeviceModel::Ostrel);
    ostrel.dac_filter_shape = DacFilterShape::LinearPhaseFastRollOffLowRipple;
    // One section over the total of 60 adds a second violation, which shows that the check carries
    // on after refusing the filter shape.
    ostrel.inputs[0].eq = custom_bands(61);
    const auto found = violations(ostrel, DeviceModel::Ostrel, fw(1, 10));
    ASSERT_EQ(found.size(), 2U);
    EXPECT_EQ(found[0], V{V::UnsupportedDacFilterShape{3}});
    EXPECT_EQ(debug_text(found[1]), "TotalLimit { limit: 60, found: 61, kind: InputBiquads }");
}

TEST(ProfileLimits, InputBiquadTotal) {
    Profile profile = blank_profile(DeviceModel::Ostrel);
    // 30 + 30 equals the total limit and passes; raising input 0 to 31 makes 61.
    profile.inputs[0].eq = custom_bands(30);
    profile.inputs[1].eq = custom_bands(30);
    EXPECT_TRUE(violations(profile, DeviceModel::Ostrel, fw(1, 10)).empty());
    profile.inputs[0].eq = custom_bands(31);
    EXPECT_EQ(violations(profile, DeviceModel::Ostrel, fw(1, 10)),
              list(V::TotalLimit{60, 61, LimitKind::InputBiquads}));
}

TEST(ProfileLimits, OutputBiquadsPerChannelAndTotal) {
    Profile profile = blank_profile(DeviceModel::Pellow);
    // The LinkwitzRiley side below takes two sections, so output 1 has 63 + 2 = 65 against 64, and
    // the outputs together 64 + 65 + 64 + 64 = 257 against 256. One side breaks both limits, and
    // the channel is reported first.
    profile.outputs[0].eq = custom_bands(64);
    profile.outputs[1].eq = custom_bands(63);
    // A disabled side still counts.
    profile.outputs[1].high_pass = CrossoverFilter{false, LinkwitzRiley{}, Slope::Order2, 800};
    profile.outputs[2].eq = custom_bands(64);
    profile.outputs[3].eq = custom_bands(64);
    EXPECT_EQ(violations(profile, DeviceModel::Pellow, fw(1, 0)),
              (std::vector<V>{V{V::ChannelLimit{1, 64, 65, LimitKind::OutputBiquads}},
                              V{V::TotalLimit{256, 257, LimitKind::OutputBiquads}}}));
}

TEST(ProfileLimits, OutputFirTapsByFirmware) {
    Profile profile = blank_profile(DeviceModel::Ostrel);
    profile.sampling_rate = SamplingRate::Sr192;
    // 3 * 5035 is one tap over the 15104 of firmware 1.6 and well inside the 18432 of 1.7. The
    // number of taps counts, not their values.
    for (std::size_t i = 0; i < 3; ++i) {
        profile.outputs[i].fir.taps.assign(5035, 0.0F);
    }  // 15105 taps
    EXPECT_EQ(violations(profile, DeviceModel::Ostrel, fw(1, 6)),
              list(V::TotalLimit{15104, 15105, LimitKind::OutputFirTaps}));
    EXPECT_TRUE(violations(profile, DeviceModel::Ostrel, fw(1, 7)).empty());

    Profile old = blank_profile(DeviceModel::Ostrel);
    // One tap over the channel cap of firmware 1.4. Neither firmware 1.6 nor an unknown one has
    // such a cap, so the same profile passes there.
    old.outputs[6].fir.taps.assign(4097, 0.0F);
    EXPECT_EQ(violations(old, DeviceModel::Ostrel, fw(1, 4)),
              list(V::ChannelLimit{6, 4096, 4097, LimitKind::OutputFirTaps}));
    EXPECT_TRUE(violations(old, DeviceModel::Ostrel, fw(1, 6)).empty());
    EXPECT_TRUE(violations(old, DeviceModel::Ostrel, std::nullopt).empty());
}

TEST(ProfileLimits, InputFirTapsAtHighRate) {
    Profile profile = blank_profile(DeviceModel::Pellow);
    profile.sampling_rate = SamplingRate::Sr192;
    // 9000 + 729 = 9729 is one over the Pellow's total at Sr192, while an unknown firmware allows
    // 16384.
    profile.inputs[0].fir.taps.assign(9000, 0.0F);
    profile.inputs[1].fir.taps.assign(729, 0.0F);
    EXPECT_EQ(violations(profile, DeviceModel::Pellow, fw(1, 0)),
              list(V::TotalLimit{9728, 9729, LimitKind::InputFirTaps}));
    EXPECT_TRUE(violations(profile, DeviceModel::Pellow, std::nullopt).empty());
}

TEST(ProfileLimits, OutputDelayTotal) {
    Profile profile = blank_profile(DeviceModel::Ostrel);
    // Eight outputs at 20000 add up to 160000. That passes at the blank profile's rate, but at
    // Sr192 the total drops to 80000, so changing the rate alone turns the same delays into a
    // violation.
    for (auto& output : profile.outputs) {
        output.delay = 20000;
    }
    EXPECT_TRUE(violations(profile, DeviceModel::Ostrel, fw(1, 10)).empty());
    profile.sampling_rate = SamplingRate::Sr192;
    EXPECT_EQ(violations(profile, DeviceModel::Ostrel, fw(1, 10)),
              list(V::TotalLimit{80000, 160000, LimitKind::OutputDelay}));
}

// The check that remembers its designs answers as the one that designs everything, over edits
// that change, move, shrink and re-rate the bands it remembers.
TEST(ProfileLimits, RememberedDesignsGiveTheAnswersOfAFreshCheck) {
    Profile profile = blank_profile(DeviceModel::Ostrel);
    profile.inputs[0].eq = {peq(), peq(1500), custom(2)};
    // The 0.0F of this AllPass1 is the value that a later edit replaces with -0.0F.
    profile.outputs[0].eq = {peq(), EqFilter{true, AllPass1{5000, 0.0F}}};
    profile.outputs[0].low_pass = CrossoverFilter{true, LinkwitzRiley{}, Slope::Order4, 20000};
    profile.outputs[0].high_pass = CrossoverFilter{true, Butterworth{}, Slope::Order2, 800};
    // The edits build on one another, so their order matters. The two bands made unrepresentable
    // are put back two steps after each change, and the step that adds bands replaces the single
    // band left by the removal.
    const std::vector<std::pair<const char*, std::function<void(Profile&)>>> edits{
        {"nothing", [](Profile&) {}},
        {"an input band made unrepresentable", [](Profile& p) { p.inputs[0].eq[1] = peq(0); }},
        {"an output band too", [](Profile& p) { p.outputs[0].eq[0] = peq(0); }},
        {"the input band back", [](Profile& p) { p.inputs[0].eq[1] = peq(1500); }},
        {"the output band back", [](Profile& p) { p.outputs[0].eq[0] = peq(); }},
        {"a band moved onto a remembered position",
         [](Profile& p) { std::swap(p.inputs[0].eq[0], p.inputs[0].eq[2]); }},
        {"a kind changed in place", [](Profile& p) { p.inputs[0].eq[1] = custom(1); }},
        {"an unrepresentable band where a custom one was",
         [](Profile& p) { p.inputs[0].eq[0] = peq(0); }},
        {"bands removed", [](Profile& p) { p.inputs[0].eq.resize(1); }},
        {"bands added",
         [](Profile& p) {
             p.inputs[0].eq = {peq(), peq(), peq(900)};
         }},
        {"a negative zero",
         [](Profile& p) {
             // -0.0F equals 0.0F under == although its bits differ, so a lookup that compares with
             // == takes the earlier design for this band. The answer must still match a fresh
             // check.
             p.outputs[0].eq[1] = {true, AllPass1{5000, -0.0F}};
         }},
        {"the rate", [](Profile& p) { p.sampling_rate = SamplingRate::Sr192; }},
        {"a crossover frequency", [](Profile& p) { p.outputs[0].low_pass->frequency = 390000; }},
        {"a crossover shape", [](Profile& p) { p.outputs[0].low_pass->shape = Chebyshev1{1}; }},
        {"a crossover slope", [](Profile& p) { p.outputs[0].low_pass->slope = Slope::Order8; }},
        {"a side removed", [](Profile& p) { p.outputs[0].high_pass.reset(); }},
        {"the rate back", [](Profile& p) { p.sampling_rate = SamplingRate::Sr96; }},
        {"a side back",
         [](Profile& p) {
             p.outputs[0].high_pass = CrossoverFilter{true, Bessel{}, Slope::Order3, 800};
         }},
        {"a band on the last output", [](Profile& p) { p.outputs[7].eq = {peq(0)}; }},
        {"its channel's figures grown past a limit",
         [](Profile& p) { p.outputs[7].eq.resize(70, peq()); }},
    };
    // One DesignFits lives through the whole loop, so at each check it still holds designs made
    // before the latest edit. The call without it starts with nothing remembered and gives the
    // reference answer.
    DesignFits fits;
    for (const auto& [name, edit] : edits) {
        SCOPED_TRACE(name);
        edit(profile);
        EXPECT_EQ(profile_limits(profile, DeviceModel::Ostrel, fw(1, 10), fits),
                  profile_limits(profile, DeviceModel::Ostrel, fw(1, 10)));
        // The check looks at input bands up to the first that does not fit, each remembered at
        // the profile's rate (the rate is part of the key).
        for (const auto& band : fits.inputs[0].bands) {
            // An entry may be empty, but a filled one must carry the current rate, since a rate
            // edit changes the designs while leaving the bands as they are.
            EXPECT_TRUE(!band || band->rate == profile.sampling_rate);
        }
    }
    // What the last check looked at is remembered, keyed by its parameters.
    ASSERT_EQ(fits.outputs.size(), 8U);
    // By now the low-pass side of output 0 has had its frequency, shape and slope edited, and the
    // remembered filter must be the final one, not a step on the way.
    ASSERT_TRUE(fits.outputs[0].low_pass);
    EXPECT_EQ(fits.outputs[0].low_pass->filter, *profile.outputs[0].low_pass);
    // Input 0 went down to one band and up to three again, and the remembered list has to follow
    // its size.
    ASSERT_EQ(fits.inputs[0].bands.size(), 3U);
    ASSERT_TRUE(fits.inputs[0].bands[2]);
    EXPECT_EQ(fits.inputs[0].bands[2]->kind, profile.inputs[0].eq[2].kind);
}

TEST(ProfileLimits, OneUnrepresentableChannelInputsFirst) {
    Profile profile = blank_profile(DeviceModel::Ostrel);
    // Input 1 and output 0 both fail, yet one violation comes back, for the input. Once the input
    // is cleared, output 0 is named and output 2 is not.
    profile.inputs[1].eq = {peq(0)};
    profile.outputs[0].eq = {peq(0)};
    EXPECT_EQ(violations(profile, DeviceModel::Ostrel, fw(1, 10)),
              list(V::Unrepresentable{ChannelType::Input, 1}));
    profile.inputs[1].eq.clear();
    profile.outputs[2].eq = {peq(0)};
    EXPECT_EQ(violations(profile, DeviceModel::Ostrel, fw(1, 10)),
              list(V::Unrepresentable{ChannelType::Output, 0}));
}

TEST(ProfileLimits, CustomBandSectionsFollowTheImageVersion) {
    Profile profile = blank_profile(DeviceModel::Ostrel);
    profile.outputs[4].eq = {peq(), custom(8)};
    profile.inputs[0].eq = {custom(15)};
    // Firmware 1.1 takes V1 images: up to 15 sections per custom band.
    EXPECT_TRUE(violations(profile, DeviceModel::Ostrel, fw(1, 1)).empty());
    // The numbers after the channel type are the channel, the band, the limit and the sections
    // found, so output 4 breaks the limit with its second band, 8 sections against 7.
    const std::vector<V> v2{
        V{V::CustomBandSections{ChannelType::Input, 0, 0, 7, 15}},
        V{V::CustomBandSections{ChannelType::Output, 4, 1, 7, 8}},
    };
    EXPECT_EQ(violations(profile, DeviceModel::Ostrel, fw(1, 4)), v2);
    // With the firmware unknown, the V2 limit applies.
    EXPECT_EQ(violations(profile, DeviceModel::Ostrel, std::nullopt), v2);
    // Under V1 the limit is 15, so 16 sections are refused while the 8 on output 4 still pass.
    profile.inputs[0].eq = {custom(16)};
    EXPECT_EQ(violations(profile, DeviceModel::Ostrel, fw(1, 0)),
              list(V::CustomBandSections{ChannelType::Input, 0, 0, 15, 16}));
    EXPECT_EQ(debug_text(violations(profile, DeviceModel::Ostrel, fw(1, 0)).at(0)),
              "CustomBandSections { channel_type: Input, channel_index: 0, band_index: 0, limit: "
              "15, found: 16 }");
}

TEST(ProfileLimits, BandCountsAndBandRecords) {
    Profile profile = blank_profile(DeviceModel::Pellow);
    // 256 empty custom bands: no sections, but more bands than the header's 8 bits hold.
    profile.outputs[2].eq.assign(255, custom(0));
    // A crossover side takes a band record too, which brings output 2 to 255 + 1 = 256.
    profile.outputs[2].low_pass = CrossoverFilter{};
    // 31 + 30 = 61 records is one over the 60 for inputs. The outputs' 256 stay below their total
    // of 288, so only the channel's own count fails there.
    profile.inputs[0].eq.assign(31, custom(0));
    profile.inputs[1].eq.assign(30, custom(0));
    const std::vector<V> expected{
        V{V::BandRecords{ChannelType::Input, 60, 61}},
        V{V::ChannelBandCount{ChannelType::Output, 2, 255, 256}},
    };
    EXPECT_EQ(violations(profile, DeviceModel::Pellow, fw(1, 0)), expected);
    EXPECT_EQ(
        debug_text(expected[1]),
        "ChannelBandCount { channel_type: Output, channel_index: 2, limit: 255, found: 256 }");

    Profile outputs = blank_profile(DeviceModel::Pellow);
    for (auto& output : outputs.outputs) {
        // 4 * 72 = 288 fills the output records exactly. One more crossover side then makes 289,
        // with no channel near its own limit of 255.
        output.eq.assign(72, custom(0));
    }
    EXPECT_TRUE(violations(outputs, DeviceModel::Pellow, fw(1, 0)).empty());
    outputs.outputs[3].high_pass = CrossoverFilter{};
    EXPECT_EQ(violations(outputs, DeviceModel::Pellow, fw(1, 0)),
              (std::vector<V>{V{V::BandRecords{ChannelType::Output, 288, 289}}}));
}

TEST(ProfileLimits, AcceptedProfilesWriteAndReadBack) {
    // What profile_limits accepts, the writer encodes and the reader takes back.
    Profile profile = blank_profile(DeviceModel::Ostrel);
    // The profile sits right on the limits: 2 + 58 = 60 input records, 8 * 36 = 288 output
    // records, and a custom band with the 7 sections that V2 allows.
    profile.inputs[0].eq = {custom(7), peq()};
    profile.inputs[1].eq.assign(58, custom(0));
    for (std::size_t i = 0; i < 8; ++i) {
        profile.outputs[i].eq.assign(36, custom(0));
    }
    // With the firmware unknown the V2 limits apply, which matches the V2 image written next.
    const auto accepted = profile_limits(profile, DeviceModel::Ostrel, std::nullopt);
    ASSERT_TRUE(accepted);
    const auto read = parse_profile_image(write_profile_image(*accepted, ProfileVersion::V2),
                                          DeviceModel::Ostrel);
    ASSERT_TRUE(read) << debug_text(read.error());
    EXPECT_EQ(*read, profile);
}

}  // namespace
}  // namespace dsp_protocol::profile
