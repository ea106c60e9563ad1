/*
 * Checks how the state of a profile editor becomes the chain of designed filter stages for one
 * channel. The crossover tests build an editor side, design it as Butterworth and as
 * Linkwitz-Riley, and compare the complex response of both cascades with tabulated reference
 * points. The output and input tests start from one shared fixture: a profile with distinctive raw
 * values is loaded into an editor, and the chain read back must carry those values in physical
 * units. The remaining cases cover what yields no stage, a disabled stage or no chain at all.
 */
#include <complex>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include <dsp_protocol/profile/channel/filter/iir/sections.hpp>
#include <quorvane/screen/editor/chain.hpp>

namespace quorvane::screen::editor {
namespace {

namespace profile = dsp_protocol::profile;
using gui_widget::managed_spin_box::SpinBoxChange;

struct Point {
    double hertz;
    double butterworth_re;
    double butterworth_im;
    double linkwitz_riley_re;
    double linkwitz_riley_im;
};

// One row of the reference table. A rate_flag of 0 selects 96 kHz and any other value 192 kHz; a
// side of 0 selects the high pass and any other value the low pass. butterworth_rows is the biquad
// count of the Butterworth design, and the Linkwitz-Riley design must have twice as many.
struct ReferenceCase {
    int rate_flag;
    int side;
    std::uint8_t slope;
    std::int64_t tenths;
    std::size_t butterworth_rows;
    std::vector<Point> points;
};

const std::vector<ReferenceCase> reference_cases = {
#include "reference/chain_cases.inc"
};

// Evaluated in long double: near DC the double sum b0 + b1 z^-1 + b2 z^-2 cancels away the
// digits a 1e-9 comparison needs.
std::complex<double> response(const std::vector<dsp::Biquad>& biquads, double hertz, double fs) {
    using Complex = std::complex<long double>;
    // The minus sign makes z1 equal to z^-1 on the unit circle, so the polynomials below can be
    // written in z1 and z2 directly. At a quarter of the sampling rate w is -pi/2, which gives z1
    // = -j and z2 = -1.
    const long double w = -2.0L * std::numbers::pi_v<long double> *
                          static_cast<long double>(hertz) / static_cast<long double>(fs);
    const Complex z1 = std::polar(1.0L, w);
    const Complex z2 = z1 * z1;
    // Starting at 1 makes an empty cascade a flat response of unity gain.
    Complex h = 1.0L;
    for (const auto& s : biquads) {
        const auto c = [](double v) { return static_cast<long double>(v); };
        // The coefficients are widened before the multiplication, since widening a finished double
        // sum would come too late to keep its digits. a0 takes part in the denominator, so
        // sections need not be normalised to a0 = 1.
        h *= (c(s.b0) + c(s.b1) * z1 + c(s.b2) * z2) / (c(s.a0) + c(s.a1) * z1 + c(s.a2) * z2);
    }
    return {static_cast<double>(h.real()), static_cast<double>(h.imag())};
}

// Both designs receive the same slope and frequency, so a caller picks between them through kind
// alone and no difference in the results can come from the settings.
CrossoverEditor side_of(CrossoverKind kind, std::uint8_t slope, std::int64_t tenths) {
    CrossoverEditor side;
    side.kind = kind;
    side.butterworth.slope = slope;
    side.butterworth.frequency.reclamp(SpinBoxChange::Value{tenths});
    side.linkwitz_riley.slope = slope;
    side.linkwitz_riley.frequency.reclamp(SpinBoxChange::Value{tenths});
    return side;
}

TEST(CrossoverChain, LinkwitzRileyIsTheButterworthDesignSquared) {
    // The product is 64 rows. Without this check an empty or shortened table would let the loop
    // below pass while testing little or nothing.
    ASSERT_EQ(reference_cases.size(), 2U * 2U * 4U * 4U);
    for (const auto& c : reference_cases) {
        SCOPED_TRACE(testing::Message() << "rate " << c.rate_flag << " side " << c.side << " slope "
                                        << int{c.slope} << " at " << c.tenths);
        const auto rate = c.rate_flag == 0 ? SamplingRate::Sr96 : SamplingRate::Sr192;
        const double fs = c.rate_flag == 0 ? 96000.0 : 192000.0;
        const auto which = c.side == 0 ? ChainSide::HighPass : ChainSide::LowPass;
        const auto butterworth = crossover_chain_input(
            side_of(CrossoverKind::Butterworth, c.slope, c.tenths), which, rate);
        const auto linkwitz_riley = crossover_chain_input(
            side_of(CrossoverKind::LinkwitzRiley, c.slope, c.tenths), which, rate);
        ASSERT_TRUE(butterworth);
        ASSERT_TRUE(linkwitz_riley);
        EXPECT_EQ(butterworth->biquads.size(), c.butterworth_rows);
        EXPECT_EQ(butterworth->sections.size(), c.butterworth_rows);
        EXPECT_EQ(linkwitz_riley->biquads.size(), 2 * c.butterworth_rows);
        EXPECT_EQ(linkwitz_riley->sections.size(), 2 * c.butterworth_rows);
        // The Linkwitz-Riley cascade must begin with exactly the Butterworth biquads: with 2 rows
        // it has 4 biquads, and the first 2 are compared here. The other half is covered by the
        // response comparison below.
        const std::vector<dsp::Biquad> first_half(
            linkwitz_riley->biquads.begin(),
            linkwitz_riley->biquads.begin() + static_cast<std::ptrdiff_t>(c.butterworth_rows));
        EXPECT_EQ(first_half, butterworth->biquads);
        for (const auto& p : c.points) {
            const auto b = response(butterworth->biquads, p.hertz, fs);
            const auto l = response(linkwitz_riley->biquads, p.hertz, fs);
            // Real and imaginary parts are compared separately, so a wrong phase fails even where
            // the magnitude is right. Running a cascade twice squares its response: 0.5 - 0.5j
            // becomes -0.5j.
            EXPECT_NEAR(b.real(), p.butterworth_re, 1e-9) << p.hertz;
            EXPECT_NEAR(b.imag(), p.butterworth_im, 1e-9) << p.hertz;
            EXPECT_NEAR(l.real(), p.linkwitz_riley_re, 1e-9) << p.hertz;
            EXPECT_NEAR(l.imag(), p.linkwitz_riley_im, 1e-9) << p.hertz;
        }
    }
}

TEST(CrossoverChain, KindNoneGivesNoStageAndADisabledSideIsMarked) {
    auto side = side_of(CrossoverKind::None, 1, 10000);
    EXPECT_FALSE(crossover_chain_input(side, ChainSide::LowPass, SamplingRate::Sr96));
    // A disabled side still produces a designed stage and only carries the flag, whereas kind None
    // produces no stage at all. Callers have to tell the two apart.
    side.kind = CrossoverKind::Butterworth;
    side.enabled = false;
    const auto stage = crossover_chain_input(side, ChainSide::LowPass, SamplingRate::Sr96);
    ASSERT_TRUE(stage);
    EXPECT_FALSE(stage->enabled);
    // The committed value is designed, not text still being typed.
    side.butterworth.frequency.reclamp(SpinBoxChange::Text{"30.0"});
    EXPECT_EQ(crossover_chain_input(side, ChainSide::LowPass, SamplingRate::Sr96), stage);
}

// Loads a profile whose raw integers are easy to recognise after scaling. Gains are in tenths of a
// decibel, so -60 must read back as -6.0, and the delay counts steps of 10 microseconds, so 12345
// must read back as 0.12345 s.
ProfileEditor editor_with_inputs() {
    Profile p = profile::blank_profile(DeviceModel::Ostrel);
    p.inputs[0].gain = -60;
    p.inputs[0].eq = {{true, profile::Peq{1000, 30, 707}}};
    p.inputs[1].gain = 25;
    p.inputs[1].inverted = true;
    p.outputs[2].delay = 12345;
    p.outputs[2].gain = -15;
    p.outputs[2].eq = {
        {false, profile::Shelf{2000, 60, profile::Slope::Order5, profile::ShelfSide::Low}},
        {true, profile::Custom{{profile::Section{1, 0, 0, 0, 0}}}}};
    p.outputs[2].fir = profile::FirFilter{{0.5F, 0.5F}, false};
    p.outputs[2].high_pass =
        profile::CrossoverFilter{true, profile::Bessel{}, profile::Slope::Order3, 500};
    p.audio_output = AudioOutput::Digital;
    return editor_from_profile(ProfileId::One, p);
}

TEST(OutputChain, SourcesDelayGainAndStages) {
    auto editor = editor_with_inputs();
    const struct {
        ChannelSource source;
        std::vector<float> input_gains;
    } sources[] = {
        {ChannelSource::Left, {-6.0F}},
        {ChannelSource::Right, {2.5F}},
        {ChannelSource::Both, {-6.0F, 2.5F}},
        {ChannelSource::None, {}},
    };
    for (const auto& s : sources) {
        // Only the current source changes between rows, so one editor serves the whole loop. Both
        // must list the left input before the right one, and None must give an empty list.
        editor.outputs[2].source.current = s.source;
        const auto chain = output_chain(editor, true, 2, SamplingRate::Sr96);
        const auto* output = std::get_if<OutputChain>(&chain);
        ASSERT_NE(output, nullptr);
        std::vector<float> gains;
        for (const auto& input : output->inputs) {
            gains.push_back(input.gain_db);
        }
        EXPECT_EQ(gains, s.input_gains);
        EXPECT_EQ(output->source, s.source);
    }
    // The loop left the source at None, which does not matter here because nothing below looks at
    // the inputs.
    const auto chain = std::get<OutputChain>(output_chain(editor, true, 2, SamplingRate::Sr192));
    EXPECT_EQ(chain.delay_s, 0.12345);
    EXPECT_EQ(chain.gain_db, -1.5F);
    EXPECT_EQ(chain.audio_output, AudioOutput::Digital);
    ASSERT_EQ(chain.eq.size(), 2U);
    EXPECT_FALSE(chain.eq[0].enabled);
    // A fifth-order shelf takes two second-order sections and one first-order section, hence 3.
    // The band is disabled, yet it is designed in full. By the same count the third-order high
    // pass below needs 2.
    EXPECT_EQ(chain.eq[0].biquads.size(), 3U);
    EXPECT_EQ(chain.eq[0].sections.size(), 3U);
    EXPECT_EQ(chain.eq[1].sections, (std::vector<profile::Section>{{1, 0, 0, 0, 0}}));
    ASSERT_TRUE(chain.high_pass);
    EXPECT_EQ(chain.high_pass->biquads.size(), 2U);
    EXPECT_FALSE(chain.low_pass);
    EXPECT_EQ(chain.fir_taps, editor.outputs[2].fir.applied_taps);  // shared, not copied
    EXPECT_FALSE(chain.fir_enabled);
    // The single-precision stage is the one the unit runs.
    const auto sections = profile::channel::filter::iir::design_eq_band_sections(
        editor.outputs[2].eq.stored_filters[0], SamplingRate::Sr192);
    ASSERT_TRUE(sections);
    EXPECT_EQ(chain.eq[0].sections, *sections);
}

TEST(OutputChain, InputsAndIndicesPastTheChannels) {
    const auto editor = editor_with_inputs();
    // Index 1 is the last valid input, and the fixture inverts that input, so the flag shows that
    // the right channel was read. Index 2 must give the empty alternative instead of reaching past
    // the inputs.
    const auto input = output_chain(editor, false, 1, SamplingRate::Sr96);
    ASSERT_TRUE(std::holds_alternative<InputChain>(input));
    EXPECT_TRUE(std::get<InputChain>(input).inverted);
    EXPECT_TRUE(
        std::holds_alternative<std::monostate>(output_chain(editor, false, 2, SamplingRate::Sr96)));
    EXPECT_TRUE(
        std::holds_alternative<std::monostate>(output_chain(editor, true, 8, SamplingRate::Sr96)));
}

TEST(EqChainInput, TheNewFilterIsDesignedEnabledWhileATypeIsChosen) {
    auto editor = editor_with_inputs();
    // A reference, so the filter type set below changes the editor that the second call reads.
    auto& eq = editor.inputs[0].eq;
    EXPECT_FALSE(eq_chain_input(eq, SamplingRate::Sr96).new_filter);
    eq.new_filter_type = dsp::filter_design::FilterType::Notch;
    const auto input = eq_chain_input(eq, SamplingRate::Sr96);
    ASSERT_TRUE(input.new_filter);
    EXPECT_TRUE(input.new_filter->enabled);
    // The filter being created stays out of the stored stages: the count is still the single band
    // of the fixture.
    EXPECT_EQ(input.stages.size(), 1U);
}

}  // namespace
}  // namespace quorvane::screen::editor
