/*
 * Pins down the profile value types: what a blank profile holds for each device model, how copies
 * and equality behave, how names are stored, how many filter sections a band or crossover side
 * needs, which parameter values are accepted, and which code stands for which enumerator. The
 * tests build their own values and share no state, so their order does not matter. Several are
 * table driven: the expected results sit in an array indexed by code or slope index, or in a list
 * of cases, and a loop compares the library's answer with each entry.
 */
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <dsp_protocol/profile/profile.hpp>

namespace {

using namespace dsp_protocol;
using namespace dsp_protocol::profile;

TEST(BlankProfile, HasTheModelsChannelsWithDefaults) {
    for (const auto model : {DeviceModel::Ostrel, DeviceModel::Pellow}) {
        const Profile p = blank_profile(model);
        // The sizes are asserted rather than expected, because the checks after them depend on the
        // channel lists having the right shape.
        ASSERT_EQ(p.inputs.size(), 2U);
        ASSERT_EQ(p.outputs.size(), output_count(model));
        // A profile is not asked for a stored model here: profile_model works it out from the
        // number of outputs, 8 for Ostrel and 4 for Pellow.
        EXPECT_EQ(profile_model(p), model);
        for (const auto& in : p.inputs) {
            EXPECT_EQ(in.gain, 0);
            EXPECT_FALSE(in.muted || in.inverted || in.linked);
            EXPECT_TRUE(in.eq.empty());
            EXPECT_TRUE(in.fir.taps.empty());
            // A blank FIR filter has no taps and still has its flag set, in line with
            // counts_as_enabled, which treats a filter without taps as enabled.
            EXPECT_TRUE(in.fir.enabled);
        }
        for (const auto& out : p.outputs) {
            EXPECT_TRUE(out.name.empty());
            EXPECT_EQ(out.source, ChannelSource::None);
            EXPECT_EQ(out.gain, 0);
            EXPECT_EQ(out.delay, 0);
            EXPECT_FALSE(out.muted || out.inverted);
            EXPECT_EQ(out.analogue_output_mode, AnalogueOutputMode::Rca);
            EXPECT_EQ(out.linked_to, std::nullopt);
            EXPECT_TRUE(out.eq.empty());
            EXPECT_TRUE(out.fir.taps.empty());
            EXPECT_TRUE(out.fir.enabled);
            EXPECT_EQ(out.high_pass, std::nullopt);
            EXPECT_EQ(out.low_pass, std::nullopt);
        }
        EXPECT_TRUE(p.name.empty());
        // Compares the whole 14-byte field with zeros, so leftover bytes behind an empty text
        // would show up as well.
        EXPECT_EQ(p.name.bytes(), (std::array<std::uint8_t, 14>{}));
        EXPECT_EQ(p.sampling_rate, SamplingRate::Sr96);
        EXPECT_EQ(p.audio_output, AudioOutput::Analogue);
        EXPECT_EQ(p.dac_filter_shape, DacFilterShape::MinimumPhase);
    }
}

// EXPECT_DEATH runs the call in a child process and matches the text against what that process
// writes to stderr. Changing the message in the library therefore means changing it here too.
TEST(ProfileModelDeathTest, AnOutputCountOfNoModelStops) {
    Profile p = blank_profile(DeviceModel::Pellow);
    // Leaves three outputs, which fits neither the four of Pellow nor the eight of Ostrel.
    p.outputs.pop_back();
    EXPECT_DEATH(profile_model(p), "a Profile always has a model's worth of outputs");
}

TEST(Profile, CopiesShareNothing) {
    Profile original = blank_profile(DeviceModel::Ostrel);
    // Custom sections and FIR taps live in containers nested inside the profile. They are the
    // parts that a shallow copy would share, so the test edits one of each.
    original.inputs[0].eq.push_back(EqFilter{true, Custom{{Section{}, Section{}}}});
    original.outputs[3].fir.taps = {0.5F, 0.25F};
    Profile copy = original;
    // Equality is established before the edits, so the inequality below can come only from them.
    ASSERT_EQ(copy, original);
    std::get<Custom>(copy.inputs[0].eq[0].kind).sections[1].b0 = 2.0F;
    copy.outputs[3].fir.taps[0] = 1.0F;
    EXPECT_NE(copy, original);
    // A default Section has a b0 of 1, so the original must still read 1 after the copy's second
    // section was set to 2.
    EXPECT_EQ(std::get<Custom>(original.inputs[0].eq[0].kind).sections[1].b0, 1.0F);
    EXPECT_EQ(original.outputs[3].fir.taps[0], 0.5F);
}

// The stored flag matters only once there are taps: with none, false still counts as enabled,
// while a single tap makes the flag decide.
TEST(FirFilter, WithoutTapsCountsAsEnabled) {
    EXPECT_TRUE(counts_as_enabled(FirFilter{{}, false}));
    EXPECT_FALSE(counts_as_enabled(FirFilter{{1.0F}, false}));
    EXPECT_TRUE(counts_as_enabled(FirFilter{{1.0F}, true}));
}

TEST(EqFilter, EqualityComparesKindsAndFloatsByValue) {
    const EqFilter a{true, Peq{10000, 30, 707}};
    EXPECT_EQ(a, (EqFilter{true, Peq{10000, 30, 707}}));
    EXPECT_NE(a, (EqFilter{false, Peq{10000, 30, 707}}));
    // A different kind is enough to make two filters unequal, even where the numbers they hold
    // agree.
    EXPECT_NE(a, (EqFilter{true, Notch{10000, 707}}));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const EqFilter n{true, AllPass1{10000, nan}};
    // NaN compares unequal to itself, so a filter holding one is not equal even to itself. A
    // bytewise comparison, or a shortcut for identical addresses, would break this.
    EXPECT_NE(n, n);
    // The same rule has to hold through the list of sections inside Custom, where the comparison
    // goes element by element.
    EXPECT_NE((EqFilter{true, Custom{{Section{nan, 0, 0, 0, 0}}}}),
              (EqFilter{true, Custom{{Section{nan, 0, 0, 0, 0}}}}));
}

TEST(ProfileName, HoldsTheBytesBeforeTheFirstNul) {
    // Fourteen letters fill the field completely, so no NUL terminator is left. Code reading
    // bytes() has to stop at the size and cannot rely on finding a zero.
    const auto full = ProfileName::from_text("ABCDEFGHIJKLMN");
    ASSERT_TRUE(full.has_value());
    EXPECT_EQ(full->size(), 14U);
    EXPECT_EQ(full->text(), "ABCDEFGHIJKLMN");
    EXPECT_EQ(std::count(full->bytes().begin(), full->bytes().end(), 0), 0);

    const auto ab = ProfileName::from_text("AB");
    ASSERT_TRUE(ab.has_value());
    EXPECT_EQ(ab->text(), "AB");
    EXPECT_EQ(ab->bytes(), (std::array<std::uint8_t, 14>{'A', 'B'}));

    // The text ends at the NUL in third place. The 0xFF behind it is therefore not refused as
    // non-ASCII, and the result equals the name made from "AB", since equality would otherwise see
    // the leftover bytes.
    const std::array<std::uint8_t, 14> raw{'A', 'B', 0, 'C', 0xFF};
    const auto cut = ProfileName::from_bytes(raw);
    ASSERT_TRUE(cut.has_value());
    EXPECT_EQ(*cut, *ab);  // everything after the first NUL is cleared, even a high byte

    const auto channel = ChannelName::from_text("Sub");
    ASSERT_TRUE(channel.has_value());
    // Channel names follow the same rules in a shorter field of 12 bytes.
    EXPECT_EQ(channel->bytes().size(), 12U);
    EXPECT_EQ(channel->text(), "Sub");
}

TEST(ProfileName, RefusesNonAsciiAndOverlongTexts) {
    // The two escapes are the UTF-8 form of one accented letter. The error carries the first byte
    // outside ASCII, 0xC3 or 195, not the decoded character.
    const auto high = ProfileName::from_text("Caf\xC3\xA9");
    ASSERT_FALSE(high.has_value());
    EXPECT_EQ(std::get<NonAsciiChar>(high.error()), NonAsciiChar{0xC3});
    EXPECT_EQ(to_string(high.error()), "NonAsciiChar(195)");

    // Here the high byte comes before any NUL, so it belongs to the text and is refused. 0x80 is
    // the lowest value outside ASCII.
    const std::array<std::uint8_t, 12> raw{'a', 0x80};
    const auto channel = ChannelName::from_bytes(raw);
    ASSERT_FALSE(channel.has_value());
    EXPECT_EQ(debug_text(channel.error()), "NonAsciiChar(128)");

    // Thirteen letters are one more than fits. The error holds the limit first and the actual
    // length second.
    const auto too_long = ChannelName::from_text("ABCDEFGHIJKLM");
    ASSERT_FALSE(too_long.has_value());
    EXPECT_EQ(std::get<NameTooLong>(too_long.error()), (NameTooLong{12, 13}));
    EXPECT_EQ(to_string(too_long.error()), "name is 13 bytes long, at most 12 fit");
}

TEST(ProfileName, DebugListsEveryByte) {
    EXPECT_EQ(debug_text(*ProfileName::from_text("Main")),
              "ProfileName([77, 97, 105, 110, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0])");
    EXPECT_EQ(debug_text(*ChannelName::from_text("L")),
              "ChannelName([76, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0])");
}

TEST(SectionCount, EqBandsByKind) {
    struct Case {
        EqKind kind;
        std::size_t sections;
    };
    // Each fixed kind takes one section, while Custom takes as many as it carries, including none.
    const std::vector<Case> cases{
        {Peq{}, 1},      {Notch{}, 1},
        {ShelfRbj{}, 1}, {ShelfQ{}, 1},
        {AllPass1{}, 1}, {AllPass2{}, 1},
        {AllPassQ{}, 1}, {LinkwitzTransform{}, 1},
        {Custom{}, 0},   {Custom{std::vector<Section>(5)}, 5},
    };
    for (const auto& c : cases) {
        // The filter is disabled on purpose: the count depends on the kind alone, so switching a
        // band off does not change the sections it needs.
        EXPECT_EQ(section_count(EqFilter{false, c.kind}), c.sections) << eq_kind_name(c.kind);
    }
    // Slope index i stands for order i + 1, and one section covers up to two orders. Index 4 is
    // order 5, which takes two full sections and a third for the remaining order.
    const std::array<std::size_t, 8> shelf{1, 1, 2, 2, 3, 3, 4, 4};
    // The bound is inclusive because max_slope_index is itself a valid index. The table needs an
    // entry for each index up to it.
    for (std::uint8_t i = 0; i <= max_slope_index; ++i) {
        const Shelf s{.frequency = 1000, .gain = 0, .slope = *slope_from_index(i)};
        EXPECT_EQ(section_count(EqFilter{true, s}), shelf[i]) << int{i};
    }
}

TEST(SectionCount, CrossoverSidesByShapeAndSlope) {
    const std::array<std::size_t, 8> by_order{1, 1, 2, 2, 3, 3, 4, 4};
    // A Linkwitz-Riley filter is two identical Butterworth filters in series, so each entry is
    // twice the by_order entry at the same index. Index 2 needs two sections per half and four in
    // total.
    const std::array<std::size_t, 4> linkwitz_riley{2, 2, 4, 4};
    const std::vector<CrossoverShape> shapes{Bessel{}, Butterworth{}, Chebyshev1{}, Chebyshev2{}};
    for (std::uint8_t i = 0; i <= max_slope_index; ++i) {
        for (const auto& shape : shapes) {
            // As with bands, a disabled crossover side still reports its full section count.
            const CrossoverFilter f{
                .enabled = false, .shape = shape, .slope = *slope_from_index(i)};
            EXPECT_EQ(section_count(f), by_order[i]) << int{i};
        }
    }
    // Linkwitz-Riley has a slope limit of its own. This loop must use it, since the table has just
    // four entries.
    for (std::uint8_t i = 0; i <= max_linkwitz_riley_slope_index; ++i) {
        const CrossoverFilter f{.shape = LinkwitzRiley{}, .slope = *slope_from_index(i)};
        EXPECT_EQ(section_count(f), linkwitz_riley[i]) << int{i};
    }
}

TEST(Crossover, ShapeCodesFollowTheModelOrder) {
    // The codes are written out one by one, so reordering the shapes in a way that shifts a code
    // fails here.
    EXPECT_EQ(shape_code(Bessel{}), 0);
    EXPECT_EQ(shape_code(Butterworth{}), 1);
    EXPECT_EQ(shape_code(LinkwitzRiley{}), 2);
    EXPECT_EQ(shape_code(Chebyshev1{}), 3);
    EXPECT_EQ(shape_code(Chebyshev2{}), 4);
    EXPECT_EQ(shape_kind(Chebyshev2{}), CrossoverShapeKind::Chebyshev2);
    EXPECT_EQ(debug_text(CrossoverShapeKind::LinkwitzRiley), "LinkwitzRiley");
}

TEST(Crossover, ChebyshevParametersAreChecked) {
    struct Case {
        std::uint32_t value;
        bool ripple_ok;
        bool attenuation_ok;
    };
    // The values sit on both sides of each limit: ripple is accepted from 1 to 500 and attenuation
    // from 200 to 1200, ends included. 200 and 500 lie in both ranges, and the largest 32-bit
    // value must be refused rather than wrapped into range.
    const std::vector<Case> cases{
        {0, false, false},   {1, true, false},     {199, true, false},
        {200, true, true},   {500, true, true},    {501, false, true},
        {1200, false, true}, {1201, false, false}, {0xFFFFFFFF, false, false}};
    for (const auto& c : cases) {
        const auto ripple = chebyshev1(c.value);
        EXPECT_EQ(ripple.has_value(), c.ripple_ok) << c.value;
        if (ripple) {
            EXPECT_EQ(ripple->ripple, c.value);
        } else {
            // The error carries the refused value unchanged, so a caller can report it.
            EXPECT_EQ(ripple.error(), ParseChebyRippleError{c.value});
        }
        const auto attenuation = chebyshev2(c.value);
        EXPECT_EQ(attenuation.has_value(), c.attenuation_ok) << c.value;
        if (attenuation) {
            EXPECT_EQ(attenuation->attenuation, c.value);
        } else {
            EXPECT_EQ(attenuation.error(), ParseChebyAttenuationError{c.value});
        }
    }
    EXPECT_EQ(debug_text(ParseChebyRippleError{501}), "ParseChebyRippleError(501)");
    EXPECT_EQ(debug_text(ParseChebyAttenuationError{199}), "ParseChebyAttenuationError(199)");
}

TEST(Section, FiniteSinglePrecisionCheck) {
    EXPECT_EQ(finite_f32(0.5), 0.5F);
    // The argument is a double, and what counts is whether it is still finite as a float. This
    // value lies just inside the single-precision range, which ends near 3.4e38.
    EXPECT_EQ(finite_f32(-3.0e38), -3.0e38F);
    EXPECT_FALSE(finite_f32(1.0e39).has_value());  // overflows single precision
    EXPECT_FALSE(finite_f32(std::numeric_limits<double>::quiet_NaN()).has_value());
    EXPECT_FALSE(finite_f32(std::numeric_limits<float>::infinity()).has_value());
    EXPECT_EQ(debug_text(ParseFiniteFloatError{}), "ParseFiniteFloatError");
    EXPECT_TRUE(is_finite(Section{}));
    // One infinite coefficient, here the last of the five, makes the whole section non-finite.
    EXPECT_FALSE(is_finite(Section{1, 0, 0, 0, std::numeric_limits<float>::infinity()}));
}

TEST(Enumerations, CodesRoundTripAndUnknownCodesAreRefused) {
    // Each decoder is tried with its highest valid code and the one after it, so adding an
    // enumerator makes the matching nullopt check fail.
    EXPECT_EQ(sampling_rate_from_code(0), SamplingRate::Sr96);
    EXPECT_EQ(sampling_rate_from_code(1), SamplingRate::Sr192);
    EXPECT_EQ(sampling_rate_from_code(2), std::nullopt);
    EXPECT_EQ(audio_output_from_code(1), AudioOutput::Digital);
    EXPECT_EQ(audio_output_from_code(2), std::nullopt);
    EXPECT_EQ(channel_source_from_code(0), ChannelSource::Left);
    // ChannelSource::None is a real value with code 3. It differs from nullopt, which means that
    // the code is unknown.
    EXPECT_EQ(channel_source_from_code(3), ChannelSource::None);
    EXPECT_EQ(channel_source_from_code(4), std::nullopt);
    EXPECT_EQ(analogue_output_mode_from_code(1), AnalogueOutputMode::Xlr);
    EXPECT_EQ(analogue_output_mode_from_code(2), std::nullopt);
    // Version codes start at 0, so V2 has code 1.
    EXPECT_EQ(profile_version_from_code(1), ProfileVersion::V2);
    EXPECT_EQ(profile_version_from_code(2), std::nullopt);
    EXPECT_EQ(debug_text(ProfileVersion::V1), "V1");
    EXPECT_EQ(normalisation_from_code(1), Normalisation::Phase);
    EXPECT_EQ(normalisation_from_code(2), std::nullopt);
    EXPECT_EQ(slope_from_index(7), Slope::Order8);
    EXPECT_EQ(slope_from_index(8), std::nullopt);
}

TEST(DacFilterShape, TextsByCode) {
    struct Case {
        std::string_view display;
        std::string_view document;
    };
    // The position in this array is the code, so the order of the rows is part of what is tested.
    const std::array<Case, 8> cases{{
        {"Minimum Phase", "minimum_phase"},
        {"Linear Phase Fast Roll Off Apodising", "linear_phase_fast_roll_off_apodising"},
        {"Linear Phase Fast Roll Off", "linear_phase_fast_roll_off"},
        {"Linear Phase Fast Roll Off Low Ripple", "linear_phase_fast_roll_off_low_ripple"},
        {"Linear Phase Slow Roll Off", "linear_phase_slow_roll_off"},
        {"Minimum Phase Fast Roll Off", "minimum_phase_fast_roll_off"},
        {"Minimum Phase Slow Roll Off", "minimum_phase_slow_roll_off"},
        {"Minimum Phase Slow Roll Off Low Dispersion",
         "minimum_phase_slow_roll_off_low_dispersion"},
    }};
    for (std::uint8_t code = 0; code < cases.size(); ++code) {
        const auto shape = dac_filter_shape_from_code(code);
        ASSERT_TRUE(shape.has_value());
        // Both sides are cast to int so that a failure prints numbers instead of characters.
        EXPECT_EQ(static_cast<int>(*shape), static_cast<int>(code));
        EXPECT_EQ(to_string(*shape), cases[code].display);
        EXPECT_EQ(document_value(*shape), cases[code].document);
        EXPECT_EQ(dac_filter_shape_from_document_value(cases[code].document), shape);
    }
    EXPECT_EQ(dac_filter_shape_from_code(8), std::nullopt);
    // Display texts are not accepted in place of document values; the two sets of names are
    // separate.
    EXPECT_EQ(dac_filter_shape_from_document_value("Minimum Phase"), std::nullopt);
    EXPECT_EQ(debug_text(DacFilterShape::MinimumPhaseSlowRollOff), "MinimumPhaseSlowRollOff");
    // Decoding a code takes no account of the device, so whether a model offers the shape is a
    // separate question. Ostrel lacks this one although its code is valid.
    EXPECT_FALSE(model_has_dac_filter_shape(DeviceModel::Ostrel,
                                            DacFilterShape::LinearPhaseFastRollOffLowRipple));
    EXPECT_TRUE(model_has_dac_filter_shape(DeviceModel::Pellow,
                                           DacFilterShape::LinearPhaseFastRollOffLowRipple));
    EXPECT_TRUE(model_has_dac_filter_shape(DeviceModel::Ostrel, DacFilterShape::MinimumPhase));
}

}  // namespace
