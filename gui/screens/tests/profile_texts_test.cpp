/*
 * Pins the exact wording that the profile editor shows: lines for exceeded limits, labels of
 * options and link partners, and the distance that matches an output delay. Most checks are tables
 * of input and expected text, so a change of wording has to be made here as well. Channels,
 * filters and link partners are numbered from zero in the data and from one in the text.
 */
#include <cstdint>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <quorvane/screen/editor/profile/channel/output/delay_text.hpp>
#include <quorvane/screen/editor/profile/limit_lines.hpp>
#include <quorvane/screen/editor/profile/option_texts.hpp>

namespace {

using namespace quorvane::screen::editor::profile;
using dsp_protocol::ChannelType;
using dsp_protocol::profile::LimitKind;
using dsp_protocol::profile::LimitViolation;
using V = LimitViolation;

TEST(LimitLines, EveryVariant) {
    struct Case {
        LimitViolation violation;
        std::string line;
    };
    // Channel limits list the channel, the maximum, the amount used and the kind, while the line
    // prints the used amount first. Delays are held in hundredths, so 7 against 5 reads 0.07 and
    // 0.05, and 1000 keeps both decimals as 10.00.
    const std::vector<Case> cases{
        {{V::ChannelLimit{0, 60, 70, LimitKind::InputBiquads}},
         "\u2022 Input Channel 1 biquads limit exceeded (used: 70; max: 60)"},
        {{V::ChannelLimit{1, 512, 600, LimitKind::OutputFirTaps}},
         "\u2022 Output Channel 2 taps limit exceeded (used: 600; max: 512)"},
        {{V::ChannelLimit{1, 4096, 1000000, LimitKind::InputFirTaps}},
         "\u2022 Input Channel 2 taps limit exceeded (used: 1000000; max: 4096)"},
        {{V::ChannelLimit{7, 64, 65, LimitKind::OutputBiquads}},
         "\u2022 Output Channel 8 biquads limit exceeded (used: 65; max: 64)"},
        {{V::ChannelLimit{2, 5, 7, LimitKind::OutputDelay}},
         "\u2022 Output Channel 3 delay limit exceeded (used: 0.07; max: 0.05)"},
        {{V::ChannelLimit{0, 1000, 1234, LimitKind::OutputDelay}},
         "\u2022 Output Channel 1 delay limit exceeded (used: 12.34; max: 10.00)"},
        {{V::TotalLimit{2000, 2050, LimitKind::OutputDelay}},
         "\u2022 Shared delay limit exceeded (used: 20.50; max: 20.00)"},
        {{V::TotalLimit{200, 201, LimitKind::OutputBiquads}},
         "\u2022 Shared biquads limit exceeded (used: 201; max: 200)"},
        {{V::TotalLimit{8192, 9000, LimitKind::InputFirTaps}},
         "\u2022 Shared taps limit exceeded (used: 9000; max: 8192)"},
        {{V::UnsupportedDacFilterShape{3}},
         "\u2022 DAC filter shape \"Linear Phase Fast Roll Off Low Ripple\" is not supported by "
         "this unit"},
        {{V::Unrepresentable{ChannelType::Output, 3}},
         "\u2022 Output Channel 4 filters cannot be stored on the unit"},
        {{V::ChannelBandCount{ChannelType::Input, 1, 255, 256}},
         "\u2022 Input Channel 2 bands limit exceeded (used: 256; max: 255)"},
        {{V::BandRecords{ChannelType::Output, 288, 290}},
         "\u2022 Shared output bands limit exceeded (used: 290; max: 288)"},
        {{V::BandRecords{ChannelType::Input, 60, 61}},
         "\u2022 Shared input bands limit exceeded (used: 61; max: 60)"},
        {{V::CustomBandSections{ChannelType::Output, 0, 2, 7, 9}},
         "\u2022 Output Channel 1 filter 3 sections limit exceeded (used: 9; max: 7)"},
    };
    std::vector<LimitViolation> all;
    std::vector<std::string> want;
    for (const auto& c : cases) {
        EXPECT_EQ(exceeded_limit_line(c.violation), c.line);
        all.push_back(c.violation);
        want.push_back(c.line);
    }
    // The list form must give the same lines as the single form, one per violation and in the
    // order given.
    EXPECT_EQ(exceeded_limit_lines(all), want);
    EXPECT_TRUE(exceeded_limit_lines({}).empty());
}

// A strip's tooltip names its own channel's limit and the shared one of the same kind only.
TEST(LimitLines, ForOneChannelAndKind) {
    // For input biquads on channel 1, entry 0 drops out by channel and entries 2 and 4 by kind,
    // which leaves 1 and 3 in their original order.
    const std::vector<V> violations{
        {V::ChannelLimit{0, 60, 70, LimitKind::InputBiquads}},
        {V::ChannelLimit{1, 60, 61, LimitKind::InputBiquads}},
        {V::ChannelLimit{1, 512, 600, LimitKind::InputFirTaps}},
        {V::TotalLimit{200, 201, LimitKind::InputBiquads}},
        {V::TotalLimit{8192, 9000, LimitKind::InputFirTaps}},
    };
    const std::vector<std::string> want{exceeded_limit_line(violations[1]),
                                        exceeded_limit_line(violations[3])};
    EXPECT_EQ(exceeded_limit_lines_for(violations, LimitKind::InputBiquads, 1), want);
    EXPECT_EQ(exceeded_limit_lines_for(violations, LimitKind::OutputDelay, 1),
              std::vector<std::string>{});
    // Channel 0 has no tap violation of its own, yet it still gets the shared line, because a
    // shared limit concerns each channel of that kind.
    EXPECT_EQ(exceeded_limit_lines_for(violations, LimitKind::InputFirTaps, 0),
              std::vector<std::string>{exceeded_limit_line(violations[4])});
}

TEST(OptionTexts, Tables) {
    using dsp_protocol::profile::all_dac_filter_shapes;
    EXPECT_EQ(sampling_rate_label({SamplingRate::Sr96}), "96kHz");
    EXPECT_EQ(sampling_rate_label({SamplingRate::Sr192}), "192kHz");
    EXPECT_EQ(audio_output_label({AudioOutput::Analogue}), "Analogue");
    EXPECT_EQ(audio_output_label({AudioOutput::Digital}), "S/PDIF");
    EXPECT_EQ(filter_order_label(FilterOrder::First), "First");
    EXPECT_EQ(fmt::format("{}", FilterOrder::Second), "Second");
    // The order matters: the position in this table must equal the number behind each shape. The
    // limit line for shape 3 in EveryVariant shows the text found here at index 3.
    const std::array<std::string_view, 8> dac{"Minimum Phase",
                                              "Linear Phase Fast Roll Off Apodising",
                                              "Linear Phase Fast Roll Off",
                                              "Linear Phase Fast Roll Off Low Ripple",
                                              "Linear Phase Slow Roll Off",
                                              "Minimum Phase Fast Roll Off",
                                              "Minimum Phase Slow Roll Off",
                                              "Minimum Phase Slow Roll Off Low Dispersion"};
    for (std::size_t i = 0; i < dac.size(); ++i) {
        const DacFilterShapeOption option{all_dac_filter_shapes[i]};
        EXPECT_EQ(static_cast<std::size_t>(option.value), i);
        EXPECT_EQ(dac_filter_shape_label(option), dac[i]);
        EXPECT_EQ(fmt::format("{}", option), dac[i]);
    }
    // 8 is one past the last shape. An unknown number gives an empty text instead of a failure.
    EXPECT_EQ(dac_filter_shape_text(8), "");
    // Text forms and labels agree.
    for (const auto o : sampling_rate_options) {
        EXPECT_EQ(fmt::format("{}", o), sampling_rate_label(o));
    }
    for (const auto o : audio_output_options) {
        EXPECT_EQ(fmt::format("{}", o), audio_output_label(o));
    }
    // The list offers 192 kHz first, so its order must not be taken from the labels checked above.
    EXPECT_EQ(sampling_rate_options[0].value, SamplingRate::Sr192);
    EXPECT_EQ(profile_label(ProfileId::One), "Profile 1");
    EXPECT_EQ(profile_label(ProfileId::Four), "Profile 4");
}

// An output is offered all the others but never itself. Partners appear here for 4 and 8 outputs,
// while counts of 6 and 0 give an empty list.
TEST(OptionTexts, LinkPartners) {
    auto indices = [](const std::vector<LinkPartnerOption>& options) {
        std::vector<int> out;
        for (const auto o : options) {
            out.push_back(o.index);
        }
        return out;
    };
    EXPECT_THAT(indices(link_partner_options(1, 4)), testing::ElementsAre(0, 2, 3));
    EXPECT_THAT(indices(link_partner_options(7, 8)), testing::ElementsAre(0, 1, 2, 3, 4, 5, 6));
    EXPECT_TRUE(link_partner_options(0, 6).empty());
    EXPECT_TRUE(link_partner_options(0, 0).empty());
    EXPECT_EQ(link_partner_label({2}), "Output 3");
    EXPECT_EQ(link_partner_selected(std::uint8_t{7}), LinkPartnerOption{7});
    // Indices run from 0 to 7, so 8 selects nothing, the same as having no link.
    EXPECT_EQ(link_partner_selected(std::uint8_t{8}), std::nullopt);
    EXPECT_EQ(link_partner_selected(std::nullopt), std::nullopt);
    const std::array offered{DacFilterShape::MinimumPhase, DacFilterShape::LinearPhaseSlowRollOff};
    const auto shapes = dac_filter_shape_options(offered);
    ASSERT_EQ(shapes.size(), 2u);
    EXPECT_EQ(shapes[1].value, DacFilterShape::LinearPhaseSlowRollOff);
}

// One delay step is 0.01 ms, in which sound at 343 m/s travels 3.43 mm. The result is rounded to
// the nearest millimetre: 29 steps are 99.47 and give 99, while 30 are 102.9 and give 103.
TEST(DelayText, DistanceAt343MetresPerSecond) {
    using namespace quorvane::screen::editor::profile::channel::output;
    struct Case {
        std::uint16_t delay;
        std::int64_t mm;
        std::string text;
    };
    // The rows also show the change of unit: 99 is still in millimetres, 103 is shown in
    // centimetres and 1002 in metres. A delay of zero has no distance text.
    const std::vector<Case> cases{{0, 0, ""},
                                  {1, 3, "3mm"},
                                  {29, 99, "99mm"},
                                  {30, 103, "10.3cm"},
                                  {100, 343, "34.3cm"},
                                  {292, 1002, "1.002m"},
                                  {65535, 224785, "224.785m"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.delay);
        EXPECT_EQ(delay_distance_mm(c.delay), c.mm);
        EXPECT_EQ(delay_distance_text(c.delay), c.text);
    }
    EXPECT_EQ(gain_range_text(), "-120.0 to 30.0dB");
    EXPECT_EQ(delay_range_text(), "0.00 to 655.35ms");
    // With no distance to show, the tooltip is the range alone, without a trailing line break.
    EXPECT_EQ(delay_tooltip_text(0), "0.00 to 655.35ms");
    EXPECT_EQ(delay_tooltip_text(100), "0.00 to 655.35ms\n34.3cm");
}

}  // namespace
