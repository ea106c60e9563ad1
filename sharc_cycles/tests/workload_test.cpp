/*
 * Checks how workload_from_profile flattens a DSP profile into the plain counts, flags and codes
 * of a Workload. The tests start from a blank profile, set just the fields they need, convert it
 * and compare the result with literal numbers. Small helpers build the filters, so a table row can
 * name a filter kind and its expected section count. The second argument of the conversion is a
 * model code and the third comes back as the profile version. Each test builds its own profiles,
 * so the tests can run in any order.
 */
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <dsp_protocol/profile/profile.hpp>
#include <sharc_cycles/workload.hpp>

namespace {

namespace profile = dsp_protocol::profile;
using sharc_cycles::BandSections;
using sharc_cycles::workload_from_profile;

profile::Profile ostrel() {
    return profile::blank_profile(dsp_protocol::DeviceModel::Ostrel);
}

profile::EqFilter eq(profile::EqKind kind, bool enabled = true) {
    return profile::EqFilter{.enabled = enabled, .kind = std::move(kind)};
}

// The order index is zero-based, so 2 asks for third order. The lookup result is dereferenced
// unchecked, so pass only an index that slope_from_index accepts; the tests here stay within 0 to
// 7.
profile::CrossoverFilter crossover(profile::CrossoverShape shape, std::uint8_t order_index,
                                   bool enabled = true) {
    profile::CrossoverFilter filter;
    filter.enabled = enabled;
    filter.shape = shape;
    filter.slope = *profile::slope_from_index(order_index);
    return filter;
}

// The sections are value-initialised because only their number matters to the conversion.
profile::Custom custom(std::size_t sections) {
    return profile::Custom{.sections = std::vector<profile::Section>(sections)};
}

TEST(WorkloadFromProfile, NameUpToTheFirstNul) {
    struct Case {
        std::string text;
        std::string name;
    };
    // The last name has 14 characters, as many as the raw array below has bytes, so it covers a
    // full field with no NUL to stop at.
    const Case cases[] = {{"", ""}, {"Main", "Main"}, {"ABCDEFGHIJKLMN", "ABCDEFGHIJKLMN"}};
    for (const Case& c : cases) {
        profile::Profile p = ostrel();
        p.name = *profile::ProfileName::from_text(c.text);
        EXPECT_EQ(workload_from_profile(p, 0, 1).name, c.name);
    }
    // Two letters and twelve zero bytes must give a string of length 2, not one of length 14 with
    // embedded NULs.
    std::array<std::uint8_t, 14> raw{'A', 'b', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    profile::Profile p = ostrel();
    p.name = *profile::ProfileName::from_bytes(raw);
    EXPECT_EQ(workload_from_profile(p, 0, 1).name, "Ab");
}

TEST(WorkloadFromProfile, SectionsOfEachEqKind) {
    struct Case {
        const char* what;
        profile::EqKind kind;
        std::uint8_t sections;
    };
    const auto shelf = [](std::uint8_t slope) {
        profile::Shelf s;
        s.slope = *profile::slope_from_index(slope);
        return s;
    };
    // A sloped shelf needs one section per two orders, rounded up: index 4 is fifth order, 30 dB,
    // and takes 3. A custom filter reports its own section count held at 255, so 300 gives 255
    // where a plain 8-bit conversion would wrap to 44.
    const std::vector<Case> cases = {
        {"peak", profile::Peq{}, 1},
        {"notch", profile::Notch{}, 1},
        {"shelf 6 dB", shelf(0), 1},
        {"shelf 12 dB", shelf(1), 1},
        {"shelf 18 dB", shelf(2), 2},
        {"shelf 24 dB", shelf(3), 2},
        {"shelf 30 dB", shelf(4), 3},
        {"shelf 36 dB", shelf(5), 3},
        {"shelf 42 dB", shelf(6), 4},
        {"shelf 48 dB", shelf(7), 4},
        {"cookbook shelf", profile::ShelfRbj{}, 1},
        {"Q shelf", profile::ShelfQ{}, 1},
        {"first-order all-pass", profile::AllPass1{}, 1},
        {"second-order all-pass", profile::AllPass2{}, 1},
        {"all-pass Q", profile::AllPassQ{}, 1},
        {"Linkwitz transform", profile::LinkwitzTransform{}, 1},
        {"custom 0", custom(0), 0},
        {"custom 3", custom(3), 3},
        {"custom 255", custom(255), 255},
        {"custom 300", custom(300), 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        profile::Profile p = ostrel();
        // The same filter goes in enabled and then disabled, to show that a disabled band keeps
        // its place and section count and differs only in its flag.
        p.inputs[1].eq = {eq(c.kind), eq(c.kind, false)};
        const sharc_cycles::Workload w = workload_from_profile(p, 0, 1);
        EXPECT_EQ(w.inputs[1].bands, (std::vector<BandSections>{{1, c.sections}, {0, c.sections}}));
    }
}

TEST(WorkloadFromProfile, SectionsOfEachCrossoverSide) {
    struct Case {
        const char* what;
        profile::CrossoverShape shape;
        std::uint8_t order_index;
        std::uint8_t sections;
    };
    // Linkwitz-Riley cascades two equal Butterworth halves, so its count is doubled: index 2 is
    // two third-order halves of 2 sections each, giving 4. Index 7 gives the same 4 as index 3.
    // The other shapes take half the order rounded up, so BW 3 needs 2.
    const std::vector<Case> cases = {
        {"LR 12 dB", profile::LinkwitzRiley{}, 0, 2},
        {"LR 24 dB", profile::LinkwitzRiley{}, 1, 2},
        {"LR 36 dB", profile::LinkwitzRiley{}, 2, 4},
        {"LR 48 dB", profile::LinkwitzRiley{}, 3, 4},
        {"LR index 7", profile::LinkwitzRiley{}, 7, 4},
        {"BW 1", profile::Butterworth{}, 0, 1},
        {"BW 3", profile::Butterworth{}, 2, 2},
        {"BW 8", profile::Butterworth{}, 7, 4},
        {"Bessel 6", profile::Bessel{}, 5, 3},
        {"Cheby I 2", profile::Chebyshev1{}, 1, 1},
        {"Cheby II 5", profile::Chebyshev2{}, 4, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        profile::Profile p = ostrel();
        // Only the high-pass is set, so the single expected band also shows that an unset low-pass
        // adds none.
        p.outputs[0].high_pass = crossover(c.shape, c.order_index, false);
        EXPECT_EQ(workload_from_profile(p, 0, 1).outputs[0].bands,
                  (std::vector<BandSections>{{0, c.sections}}));
    }
}

TEST(WorkloadFromProfile, OutputBandsAreEqThenLowPassThenHighPass) {
    profile::Profile p = ostrel();
    p.outputs[2].eq = {eq(profile::Peq{}), eq(custom(5), false)};
    // The high-pass is assigned before the low-pass yet expected after it, so the band order must
    // come from the conversion.
    p.outputs[2].high_pass = crossover(profile::Butterworth{}, 7);
    p.outputs[2].low_pass = crossover(profile::LinkwitzRiley{}, 0, false);
    const sharc_cycles::Workload w = workload_from_profile(p, 0, 1);
    EXPECT_EQ(w.outputs[2].bands, (std::vector<BandSections>{{1, 1}, {0, 5}, {0, 2}, {1, 4}}));
    EXPECT_TRUE(w.outputs[1].bands.empty());
}

TEST(WorkloadFromProfile, ChannelFieldsAndGlobals) {
    profile::Profile p = profile::blank_profile(dsp_protocol::DeviceModel::Pellow);
    p.sampling_rate = profile::SamplingRate::Sr192;
    p.audio_output = profile::AudioOutput::Digital;
    p.inputs[0].fir = profile::FirFilter{.taps = std::vector<float>(300, 0.5F), .enabled = false};
    // 70000 does not fit in 16 bits; a narrowed count would read 4464.
    p.inputs[1].fir = profile::FirFilter{.taps = std::vector<float>(70000), .enabled = true};
    p.outputs[0].delay = 1;
    // One delay step is 10 microseconds, so the largest 16-bit delay becomes 655350 and needs a
    // wider result field.
    p.outputs[1].delay = 65535;
    p.outputs[3].fir = profile::FirFilter{.taps = std::vector<float>(512), .enabled = false};
    const profile::ChannelSource sources[] = {
        profile::ChannelSource::Left, profile::ChannelSource::Right, profile::ChannelSource::Both,
        profile::ChannelSource::None};
    for (std::size_t i = 0; i < 4; ++i) {
        p.outputs[i].source = sources[i];
    }

    const sharc_cycles::Workload w = workload_from_profile(p, 1, 7);
    // These size checks are fatal, so a short vector ends the test before the indexing below reads
    // past its end.
    ASSERT_EQ(w.inputs.size(), 2U);
    ASSERT_EQ(w.outputs.size(), 4U);
    EXPECT_EQ(w.inputs[0].fir_taps, 300U);
    EXPECT_EQ(w.inputs[0].fir_enabled, 0);
    EXPECT_EQ(w.inputs[1].fir_taps, 70000U);  // not held here; the model saturates
    EXPECT_EQ(w.inputs[1].fir_enabled, 1);
    EXPECT_EQ(w.outputs[0].delay_us, 10U);
    EXPECT_EQ(w.outputs[1].delay_us, 655350U);
    EXPECT_EQ(w.outputs[2].delay_us, 0U);
    EXPECT_EQ(w.outputs[3].fir_taps, 512U);
    EXPECT_EQ(w.outputs[3].fir_enabled, 0);
    EXPECT_EQ(w.outputs[0].source_code, 1);
    EXPECT_EQ(w.outputs[1].source_code, 2);
    EXPECT_EQ(w.outputs[2].source_code, 3);
    EXPECT_EQ(w.outputs[3].source_code, 0);
    EXPECT_EQ(w.model_outputs, 4U);
    EXPECT_EQ(w.sample_rate, 192000U);
    EXPECT_EQ(w.audio_output, 1);
    EXPECT_EQ(w.profile_version, 7);

    const sharc_cycles::Workload ostrel_w = workload_from_profile(ostrel(), 0, 1);
    EXPECT_EQ(ostrel_w.model_outputs, 8U);
    EXPECT_EQ(ostrel_w.sample_rate, 96000U);
    EXPECT_EQ(ostrel_w.audio_output, 0);
    EXPECT_EQ(ostrel_w.outputs.size(), 8U);
    EXPECT_EQ(ostrel_w.outputs[0].source_code, 0);  // a blank profile's outputs have no source
    // Any model code other than 1 is the eight-output model.
    EXPECT_EQ(workload_from_profile(ostrel(), 9, 1).model_outputs, 8U);
}

}  // namespace
