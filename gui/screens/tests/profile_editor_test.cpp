/*
 * Checks the path from a device profile into the editor state and back. Sample profiles are loaded
 * with editor_from_profile, altered field by field, then compared through has_unsaved_changes,
 * turned back with profile_from_editor or accepted with mark_editor_saved. Three builders feed the
 * tests: profiles() gives whole profiles for round trips, rich_profile() gives one dense profile,
 * and edits() gives paired changes written against that dense profile, so those two must be kept
 * in step. The death tests at the end replace spin boxes or taps by hand to reach states the
 * conversions refuse by stopping the process.
 */
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <quorvane/screen/editor/conversion.hpp>
#include <quorvane/screen/editor/operations.hpp>
#include <quorvane/screen/editor/profile_editor.hpp>
#include <quorvane/screen/filter_editor/editor_type/crossover/crossover_conversion.hpp>

namespace quorvane::screen::editor {
namespace {

namespace profile = dsp_protocol::profile;
namespace eq = filter_editor::editor_type::eq_filters;
using dsp_protocol::FwVersion;
using eq::filter_type::FilterType;
using gui_widget::managed_spin_box::make_mut_model;
using gui_widget::managed_spin_box::SpinBoxChange;
using profile::CrossoverFilter;
using profile::EqFilter;
using profile::Slope;

std::string text_of(const SpinBoxModel& model) {
    return model.text.to_string();
}

// The argument sets the flag of some bands and its negation sets the others, so calls with true
// and false together put each band through in both states. ChannelBiquadUsage counts the sections
// of this exact list, so adding or removing a band here changes the totals expected there.
std::vector<EqFilter> every_eq_kind(bool enabled) {
    using enum profile::ShelfSide;
    return {
        {enabled, profile::Peq{100, -1200, 100}},
        {!enabled, profile::Notch{400000, 50000}},
        {enabled, profile::Shelf{12345, 300, Slope::Order8, High}},
        {enabled, profile::Shelf{999, -7, Slope::Order1, Low}},
        {enabled, profile::ShelfRbj{20000, 60, High}},
        {!enabled, profile::ShelfRbj{20000, -60, Low}},
        {enabled, profile::ShelfQ{5000, 15, 2500, High}},
        {enabled, profile::ShelfQ{5000, -15, 2500, Low}},
        {enabled, profile::AllPass1{3000, -0.75F}},
        {enabled, profile::AllPass2{3000, 0.25F, -1.5F}},
        {!enabled, profile::AllPassQ{100000, 707}},
        {enabled, profile::LinkwitzTransform{300, 700, 150, 500}},
        {enabled, profile::Custom{}},
        {enabled, profile::Custom{{profile::Section{0.1F, -0.25F, 0.125F, -1.9F, 0.95F}}}},
        {!enabled, profile::Custom{{profile::Section{1, 2, 3, 4, 5},
                                    profile::Section{-1, -2, -3, -0.0F, 1e-30F}}}},
    };
}

// The name goes into SCOPED_TRACE, which is how a failure inside a loop over profiles() tells
// which profile caused it.
struct Case {
    std::string name;
    DeviceModel model;
    Profile profile;
};

// Every EQ kind, every crossover shape and slope, FIR taps, names of 0, 3 and 14 bytes and the
// extreme gains and delays; all within the unit's limits.
std::vector<Case> profiles() {
    std::vector<Case> out;
    out.push_back(
        {"blank ostrel", DeviceModel::Ostrel, profile::blank_profile(DeviceModel::Ostrel)});
    out.push_back(
        {"blank pellow", DeviceModel::Pellow, profile::blank_profile(DeviceModel::Pellow)});
    for (const bool enabled : {true, false}) {
        Profile p = profile::blank_profile(DeviceModel::Ostrel);
        // Input and output get opposite flags within one profile, and the second pass moves to
        // other channels. A conversion that mixed up channels, or inputs with outputs, would
        // therefore not compare equal.
        p.inputs[enabled ? 0 : 1].eq = every_eq_kind(enabled);
        p.outputs[enabled ? 7 : 3].eq = every_eq_kind(!enabled);
        p.sampling_rate = enabled ? SamplingRate::Sr192 : SamplingRate::Sr96;
        out.push_back(
            {enabled ? "every eq kind" : "every eq kind, flags flipped", DeviceModel::Ostrel, p});
    }
    const profile::CrossoverShape shapes[] = {profile::Bessel{profile::Normalisation::Magnitude},
                                              profile::Bessel{profile::Normalisation::Phase},
                                              profile::Butterworth{},
                                              profile::LinkwitzRiley{},
                                              profile::Chebyshev1{1},
                                              profile::Chebyshev1{500},
                                              profile::Chebyshev2{200},
                                              profile::Chebyshev2{1200}};
    for (const auto& shape : shapes) {
        Profile p = profile::blank_profile(DeviceModel::Ostrel);
        // Linkwitz-Riley is given only the first four slopes, while the other shapes run through
        // all eight. That is why both slope expressions below wrap at 4 for it.
        const bool lr = std::holds_alternative<profile::LinkwitzRiley>(shape);
        for (std::uint8_t i = 0; i < 8; ++i) {
            const auto slope = static_cast<Slope>(lr ? i % 4 : i);
            // Runs against the low-pass slope so that the two sides of a channel differ where both
            // are present. For i = 2 the pair is 2 and 5, or 2 and 1 for Linkwitz-Riley.
            const auto other = static_cast<Slope>(lr ? 3 - i % 4 : 7 - i);
            // The frequency differs per channel, so swapped channels show up. Frequencies count
            // tenths of a hertz, which makes 400000 equal to 40 kHz.
            p.outputs[i].low_pass = CrossoverFilter{i % 3 != 0, shape, slope, 400000U - i};
            // Odd outputs keep no high-pass at all, which covers a channel with just one side set.
            // Of the even ones, 2 and 6 are enabled while 0 and 4 are present but disabled.
            if (i % 2 == 0) {
                p.outputs[i].high_pass = CrossoverFilter{i % 4 != 0, shape, other, 100U + i};
            }
        }
        out.push_back({"crossover shape " + std::to_string(shape.index()), DeviceModel::Ostrel, p});
    }
    {
        // Covers long and short tap lists, enabled and disabled. Taps pass through the editor as
        // doubles, and since a double holds any finite float exactly, narrowing them again must
        // give back the same values.
        Profile p = profile::blank_profile(DeviceModel::Ostrel);
        p.inputs[0].fir = profile::FirFilter{std::vector<float>(1000, 0.5F), false};
        p.inputs[1].fir = profile::FirFilter{{0.1F, -0.0F, 1e-30F, 3.0F}, true};
        for (std::size_t i = 0; i < 8; ++i) {
            p.outputs[i].fir = profile::FirFilter{std::vector<float>(4096), i % 2 == 0};
            for (std::size_t t = 0; t < 4096; ++t) {
                // Each output gets the same ramp shifted by its index, so no two channels carry
                // equal taps. Tap 500 of output 2, for example, is 0.5 - 2 = -1.5.
                p.outputs[i].fir.taps[t] = static_cast<float>(t) * 1e-3F - static_cast<float>(i);
            }
        }
        out.push_back({"fir taps", DeviceModel::Ostrel, p});
    }
    for (const char* name : {"", "Abc", "Fourteen chars"}) {
        Profile p = profile::blank_profile(DeviceModel::Pellow);
        // The result of from_text is dereferenced unchecked, so a text used here has to be one
        // that ProfileName accepts.
        p.name = *ProfileName::from_text(name);
        p.audio_output = AudioOutput::Digital;
        p.dac_filter_shape = DacFilterShape::LinearPhaseFastRollOffLowRipple;
        p.inputs[0] = profile::InputChannel{-1200, true, false, true, {}, {}};
        p.inputs[1] = profile::InputChannel{300, false, true, true, {}, {}};
        const ChannelSource sources[] = {ChannelSource::Left, ChannelSource::Right,
                                         ChannelSource::Both, ChannelSource::None};
        for (std::size_t i = 0; i < 4; ++i) {
            auto& o = p.outputs[i];
            // Output 0 always carries a name of 12 bytes. The others follow the profile name:
            // empty when it is empty, otherwise "Out".
            o.name = *ChannelName::from_text(i == 0 ? "Twelve bytes" : name[0] ? "Out" : "");
            o.source = sources[i];
            // The four gains are -1200, -700, -200 and 300, so the first and last outputs sit on
            // the two ends of the range, -120.0 and 30.0 dB.
            o.gain = static_cast<std::int16_t>(-1200 + 500 * static_cast<int>(i));
            // Output 0 takes the largest value 16 bits can hold; the others get 1000, 2000 and
            // 3000.
            o.delay = i == 0 ? 65535 : static_cast<std::uint16_t>(1000 * i);
            o.muted = i % 2 == 1;
            o.inverted = i == 2;
            o.analogue_output_mode = i < 2 ? AnalogueOutputMode::Xlr : AnalogueOutputMode::Rca;
            // Outputs 0 and 1 point at each other, while 2 and 3 stay unlinked.
            o.linked_to = i < 2 ? std::optional<std::size_t>{1 - i} : std::nullopt;
        }
        out.push_back(
            {std::string("header fields, name \"") + name + "\"", DeviceModel::Pellow, p});
    }
    return out;
}

// A FIR filter without taps runs, so the editor holds it enabled.
Profile as_saved(Profile p) {
    // Only the empty case is changed: a disabled filter that has taps stays disabled. Without this
    // step the round-trip tests would expect a flag that the editor does not keep.
    for (auto& input : p.inputs) {
        input.fir.enabled = input.fir.enabled || input.fir.taps.empty();
    }
    for (auto& output : p.outputs) {
        output.fir.enabled = output.fir.enabled || output.fir.taps.empty();
    }
    return p;
}

// Shared by the tests that check limits, since the limits are looked up by model, firmware version
// and sampling rate.
constexpr std::optional<FwVersion> latest = FwVersion{1, 10};

TEST(EditorFromProfile, StoredAndCurrentAgreeForEveryProfile) {
    for (const auto& c : profiles()) {
        SCOPED_TRACE(c.name);
        // Guards the test data itself: a sample that broke a limit would make the later round trip
        // fail for a reason that has nothing to do with the conversion.
        ASSERT_TRUE(profile::profile_limits(c.profile, c.model, latest));
        // The profile is normalised first because a disabled filter without taps is loaded as
        // enabled and would count as an unsaved change at once.
        const auto editor = editor_from_profile(ProfileId::Two, as_saved(c.profile));
        EXPECT_FALSE(has_unsaved_changes(editor));
        EXPECT_EQ(editor.slot, ProfileId::Two);
        EXPECT_EQ(editor.name.size(), c.profile.name.size());
        EXPECT_EQ(editor.loaded_profile, as_saved(c.profile));
        ASSERT_EQ(editor.outputs.size(), c.profile.outputs.size());
        EXPECT_EQ(editor.outputs.back().label,
                  "Output " + std::to_string(c.profile.outputs.size()));
        EXPECT_EQ(editor.inputs[1].label, "Input 2");
    }
}

// Pins the scaling of the two boxes. Gain is stored in tenths, so -1200 reads "-120.0", and delay
// in hundredths, so 65535 reads "655.35".
TEST(EditorFromProfile, ExtremeGainAndDelayTexts) {
    Profile p = profile::blank_profile(DeviceModel::Ostrel);
    p.inputs[0].gain = -1200;
    p.outputs[5].delay = 65535;
    const auto editor = editor_from_profile(ProfileId::One, p);
    EXPECT_EQ(text_of(*editor.inputs[0].gain), "-120.0");
    EXPECT_EQ(text_of(*editor.outputs[5].delay), "655.35");
    EXPECT_FALSE(has_unsaved_changes(editor));
}

// The stored flag stays false while the applied one becomes true, so the editor reports a change
// before the user has touched anything. Other tests avoid this by passing profiles through
// as_saved or by using none with an empty disabled filter.
TEST(EditorFromProfile, AnEmptyDisabledFirIsEditedAsEnabledAndCountsAsAChange) {
    Profile p = profile::blank_profile(DeviceModel::Pellow);
    p.outputs[2].fir = profile::FirFilter{{}, false};
    const auto editor = editor_from_profile(ProfileId::One, p);
    EXPECT_TRUE(editor.outputs[2].fir.applied_enabled);
    EXPECT_TRUE(has_unsaved_changes(editor));
}

TEST(DefaultEditorState, PellowSlotThree) {
    const auto editor = default_editor_state(ProfileId::Three, DeviceModel::Pellow);
    EXPECT_EQ(editor.slot, ProfileId::Three);
    ASSERT_EQ(editor.inputs.size(), 2U);
    ASSERT_EQ(editor.outputs.size(), 4U);
    EXPECT_EQ(editor.outputs[3].label, "Output 4");
    EXPECT_EQ(editor.outputs[3].index, 3U);
    EXPECT_EQ(editor.sampling_rate, same(SamplingRate::Sr192));
    EXPECT_EQ(editor.audio_output, same(AudioOutput::Analogue));
    EXPECT_EQ(editor.dac_filter_shape, same(DacFilterShape::MinimumPhase));
    EXPECT_TRUE(editor.name.empty());
    // There is no loaded profile here, yet the editor must report no changes below. The comparison
    // therefore has to rest on the stored values kept beside the fields.
    EXPECT_FALSE(editor.loaded_profile);
    for (const auto& output : editor.outputs) {
        EXPECT_EQ(output.source, same(ChannelSource::None));
        EXPECT_EQ(output.analogue_output_mode, same(AnalogueOutputMode::Xlr));
        EXPECT_EQ(output.crossover_focus, crossover_focus_none);
        EXPECT_EQ(output.high_pass.kind, CrossoverKind::None);
    }
    EXPECT_FALSE(has_unsaved_changes(editor));
}

// A profile with something in every field the comparison looks at.
Profile rich_profile() {
    // The values set here are repeated as the "back" halves in edits() and are relied on by index
    // in several tests: input 0 has a peak band then a notch band, and output 1 has both crossover
    // sides. Change them together.
    Profile p = profile::blank_profile(DeviceModel::Ostrel);
    p.name = *ProfileName::from_text("Living");
    p.inputs[0].eq = {{true, profile::Peq{2000, 30, 1500}}, {true, profile::Notch{5000, 2000}}};
    p.inputs[0].fir = profile::FirFilter{{0.5F, 0.25F}, true};
    p.outputs[1].eq = {{true, profile::Peq{2000, 30, 1500}}};
    p.outputs[1].fir = profile::FirFilter{{0.5F}, true};
    p.outputs[1].high_pass = CrossoverFilter{true, profile::Chebyshev1{10}, Slope::Order2, 8000};
    p.outputs[1].low_pass = CrossoverFilter{true, profile::Butterworth{}, Slope::Order4, 30000};
    p.outputs[1].name = *ChannelName::from_text("Woofer");
    p.outputs[1].source = ChannelSource::Left;
    return p;
}

// A pair in which back must undo change exactly, because the tests expect the editor to compare as
// unchanged after both have run.
struct Edit {
    const char* name;
    std::function<void(ProfileEditor&)> change;
    std::function<void(ProfileEditor&)> back;
};

// Sends a number, which takes effect at once. A SpinBoxChange::Text would only leave typed text
// waiting for a later reclamp.
void commit(SharedSpinBox& model, std::int64_t v) {
    make_mut_model(model).reclamp(SpinBoxChange::Value{v});
}

// Most entries work on input 0 or output 1, the channels rich_profile() fills; the rest change
// channels left at their blank values. Each back half writes the literal loaded value, so slope 3
// stands for Slope::Order4, counted from zero.
std::vector<Edit> edits() {
    const auto eq_in = [](ProfileEditor & e) -> auto& {
        return e.inputs[0].eq.filters;
    };
    const auto out = [](ProfileEditor & e) -> auto& {
        return e.outputs[1];
    };
    const auto set_taps = [](FirEditor& fir, std::vector<double> taps) {
        fir.applied_taps = std::make_shared<const std::vector<double>>(std::move(taps));
    };
    return {
        {"name", [](auto& e) { e.name = *ProfileName::from_text("Living2"); },
         [](auto& e) { e.name = *ProfileName::from_text("Living"); }},
        {"sampling rate", [](auto& e) { e.sampling_rate.current = SamplingRate::Sr192; },
         [](auto& e) { e.sampling_rate.current = SamplingRate::Sr96; }},
        {"audio output", [](auto& e) { e.audio_output.current = AudioOutput::Digital; },
         [](auto& e) { e.audio_output.current = AudioOutput::Analogue; }},
        {"dac filter",
         [](auto& e) { e.dac_filter_shape.current = DacFilterShape::MinimumPhaseSlowRollOff; },
         [](auto& e) { e.dac_filter_shape.current = DacFilterShape::MinimumPhase; }},
        {"input linked", [](auto& e) { e.inputs[1].linked.current = true; },
         [](auto& e) { e.inputs[1].linked.current = false; }},
        {"input muted", [](auto& e) { e.inputs[1].muted.current = true; },
         [](auto& e) { e.inputs[1].muted.current = false; }},
        {"input inverted", [](auto& e) { e.inputs[0].inverted.current = true; },
         [](auto& e) { e.inputs[0].inverted.current = false; }},
        {"eq band removed", [=](auto& e) { eq_in(e).pop_back(); },
         [=](auto& e) {
             // The removed band cannot be restored by setting a field, so it is rebuilt from the
             // stored filters. Index 1 is the notch that pop_back dropped, and this works only
             // while stored_filters still has both bands.
             eq_in(e).push_back(
                 eq::eq_filter_editors_from_filters(e.inputs[0].eq.stored_filters)[1]);
         }},
        {"eq parameter",
         [=](auto& e) { eq_in(e)[0].params.peq.gain.reclamp(SpinBoxChange::Value{31}); },
         [=](auto& e) { eq_in(e)[0].params.peq.gain.reclamp(SpinBoxChange::Value{30}); }},
        {"eq band disabled", [=](auto& e) { eq_in(e)[1].enabled = false; },
         [=](auto& e) { eq_in(e)[1].enabled = true; }},
        {"eq type", [=](auto& e) { eq_in(e)[0].filter_type = FilterType::Notch; },
         [=](auto& e) { eq_in(e)[0].filter_type = FilterType::Peak; }},
        {"eq order", [=](auto& e) { std::swap(eq_in(e)[0], eq_in(e)[1]); },
         [=](auto& e) { std::swap(eq_in(e)[0], eq_in(e)[1]); }},
        {"fir enabled", [](auto& e) { e.inputs[0].fir.applied_enabled = false; },
         [](auto& e) { e.inputs[0].fir.applied_enabled = true; }},
        {"fir tap count", [=](auto& e) { set_taps(e.inputs[0].fir, {0.5}); },
         [=](auto& e) {
             set_taps(e.inputs[0].fir, {0.5, 0.25});
         }},
        {"fir tap",
         [=](auto& e) {
             // The step is small but survives narrowing: floats near 0.25 lie about 0.00000003
             // apart, so 0.2500001 becomes a different float. A much smaller step would round back
             // to 0.25 and count as no change.
             set_taps(e.inputs[0].fir, {0.5, 0.2500001});
         },
         [=](auto& e) {
             set_taps(e.inputs[0].fir, {0.5, 0.25});
         }},
        {"input gain", [](auto& e) { commit(e.inputs[1].gain, -35); },
         [](auto& e) { commit(e.inputs[1].gain, 0); }},
        {"output name", [=](auto& e) { out(e).name = *ChannelName::from_text("Woofer "); },
         [=](auto& e) { out(e).name = *ChannelName::from_text("Woofer"); }},
        {"output source", [=](auto& e) { out(e).source.current = ChannelSource::Both; },
         [=](auto& e) { out(e).source.current = ChannelSource::Left; }},
        {"output link", [](auto& e) { e.outputs[3].linked_to.current = 1; },
         [](auto& e) { e.outputs[3].linked_to.current.reset(); }},
        {"output eq",
         [=](auto& e) { out(e).eq.filters[0].params.peq.q.reclamp(SpinBoxChange::Value{1600}); },
         [=](auto& e) { out(e).eq.filters[0].params.peq.q.reclamp(SpinBoxChange::Value{1500}); }},
        {"output fir", [=](auto& e) { set_taps(out(e).fir, {0.75}); },
         [=](auto& e) { set_taps(out(e).fir, {0.5}); }},
        {"high-pass ripple",
         [=](auto& e) { out(e).high_pass.chebyshev1.ripple.reclamp(SpinBoxChange::Value{11}); },
         [=](auto& e) { out(e).high_pass.chebyshev1.ripple.reclamp(SpinBoxChange::Value{10}); }},
        {"high-pass shape", [=](auto& e) { out(e).high_pass.kind = CrossoverKind::None; },
         [=](auto& e) { out(e).high_pass.kind = CrossoverKind::ChebyshevI; }},
        {"high-pass enabled", [=](auto& e) { out(e).high_pass.enabled = false; },
         [=](auto& e) { out(e).high_pass.enabled = true; }},
        {"low-pass slope", [=](auto& e) { out(e).low_pass.butterworth.slope = 4; },
         [=](auto& e) { out(e).low_pass.butterworth.slope = 3; }},
        {"crossover added", [](auto& e) { e.outputs[4].low_pass.kind = CrossoverKind::Bessel; },
         [](auto& e) { e.outputs[4].low_pass.kind = CrossoverKind::None; }},
        {"output gain", [=](auto& e) { commit(out(e).gain, 300); },
         [=](auto& e) { commit(out(e).gain, 0); }},
        {"output delay", [=](auto& e) { commit(out(e).delay, 1); },
         [=](auto& e) { commit(out(e).delay, 0); }},
        {"output muted", [=](auto& e) { out(e).muted.current = true; },
         [=](auto& e) { out(e).muted.current = false; }},
        {"output inverted", [=](auto& e) { out(e).inverted.current = true; },
         [=](auto& e) { out(e).inverted.current = false; }},
        {"analogue mode",
         [=](auto& e) { out(e).analogue_output_mode.current = AnalogueOutputMode::Xlr; },
         [=](auto& e) { out(e).analogue_output_mode.current = AnalogueOutputMode::Rca; }},
    };
}

TEST(HasUnsavedChanges, EachKindOfEditCountsAndSettingItBackClearsIt) {
    for (const auto& edit : edits()) {
        SCOPED_TRACE(edit.name);
        // Built anew for each edit, so that an edit which fails to undo itself cannot affect the
        // next one.
        auto editor = editor_from_profile(ProfileId::One, rich_profile());
        ASSERT_FALSE(has_unsaved_changes(editor));
        edit.change(editor);
        EXPECT_TRUE(has_unsaved_changes(editor));
        edit.back(editor);
        EXPECT_FALSE(has_unsaved_changes(editor));
    }
}

// Typing "-3.5" leaves the committed value alone, so the comparison still sees the loaded gain.
// reclamp_profile_editor then parses the text into -35 tenths, and from there on it counts.
TEST(HasUnsavedChanges, TypedTextCountsOnlyOnceReclamped) {
    auto editor = editor_from_profile(ProfileId::One, rich_profile());
    make_mut_model(editor.inputs[0].gain).reclamp(SpinBoxChange::Text{"-3.5"});
    EXPECT_FALSE(has_unsaved_changes(editor));
    reclamp_profile_editor(editor);
    EXPECT_EQ(editor.inputs[0].gain->value, -35);
    EXPECT_TRUE(has_unsaved_changes(editor));
}

// A band or crossover side keeps a parameter set for each type, and only the selected one takes
// part in the comparison. Here the band is a peak and the high-pass a Chebyshev I, so edits to
// their other sets go unnoticed.
TEST(HasUnsavedChanges, UnselectedBlocksAndShapesDoNotCount) {
    auto editor = editor_from_profile(ProfileId::One, rich_profile());
    editor.inputs[0].eq.filters[0].params.notch.q.reclamp(SpinBoxChange::Value{100});
    editor.inputs[0].eq.filters[0].params.custom.sections.clear();
    editor.outputs[1].high_pass.chebyshev2.attenuation.reclamp(SpinBoxChange::Value{900});
    editor.outputs[1].high_pass.bessel.slope = 6;
    editor.outputs[0].high_pass.butterworth.frequency.reclamp(SpinBoxChange::Value{800});
    EXPECT_FALSE(has_unsaved_changes(editor));
    // Selecting the kind brings the earlier frequency edit into play and adds a side that the
    // stored profile does not have.
    editor.outputs[0].high_pass.kind = CrossoverKind::Butterworth;
    EXPECT_TRUE(has_unsaved_changes(editor));
}

TEST(HasUnsavedChanges, AStoredNanTapAlwaysDiffers) {
    auto editor = editor_from_profile(ProfileId::One, rich_profile());
    // Only the stored side becomes NaN; the applied tap is still 0.25. NaN compares unequal to
    // everything, itself included, so no applied value could make the two agree.
    editor.inputs[0].fir.stored.taps[1] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE(has_unsaved_changes(editor));
}

// The last check also fails if linking altered any other compared field and unlinking left it that
// way.
TEST(HasUnsavedChanges, ALinkGoingAwayAndBackIsNoChange) {
    auto editor = editor_from_profile(ProfileId::One, rich_profile());
    set_output_link(editor.outputs, 0, true, 1);
    EXPECT_TRUE(has_unsaved_changes(editor));
    set_output_link(editor.outputs, 0, false, 1);
    EXPECT_FALSE(has_unsaved_changes(editor));
}

// The profile goes in as it is and must come out normalised, so loading and saving together do
// what as_saved does and nothing more.
TEST(ProfileFromEditor, GivesBackTheProfileItWasBuiltFrom) {
    for (const auto& c : profiles()) {
        SCOPED_TRACE(c.name);
        const auto editor = editor_from_profile(ProfileId::One, c.profile);
        const auto saved = profile_from_editor(editor, c.model, latest);
        ASSERT_TRUE(saved);
        EXPECT_EQ(*saved, as_saved(c.profile));
    }
}

// No reclamp runs first: the save reads the typed text itself, unlike has_unsaved_changes.
// Out-of-range text is clamped, so "700" would be 70000 hundredths and ends at 65535. "50.5"
// becomes 505 tenths of a hertz.
TEST(ProfileFromEditor, TakesTypedButUncommittedValues) {
    auto editor = editor_from_profile(ProfileId::One, rich_profile());
    make_mut_model(editor.outputs[1].gain).reclamp(SpinBoxChange::Text{"-12.5"});
    make_mut_model(editor.outputs[1].delay).reclamp(SpinBoxChange::Text{"700"});
    editor.outputs[1].low_pass.butterworth.frequency.reclamp(SpinBoxChange::Text{"50.5"});
    const auto saved = profile_from_editor(editor, DeviceModel::Ostrel, latest);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->outputs[1].gain, -125);
    EXPECT_EQ(saved->outputs[1].delay, 65535);
    EXPECT_EQ(saved->outputs[1].low_pass->frequency, 505U);
}

// The kind decides whether a side exists; the enabled flag only describes a side that does.
TEST(ProfileFromEditor, ASideWithKindNoneIsLeftOutEvenWhenEnabled) {
    auto editor = editor_from_profile(ProfileId::One, rich_profile());
    editor.outputs[1].high_pass.kind = CrossoverKind::None;
    editor.outputs[1].high_pass.enabled = true;
    EXPECT_FALSE(profile_from_editor(editor, DeviceModel::Ostrel, latest)->outputs[1].high_pass);
}

TEST(ProfileFromEditor, ReturnsTheExceededLimits) {
    Profile p = profile::blank_profile(DeviceModel::Ostrel);
    auto editor = editor_from_profile(ProfileId::One, p);
    // 65 default bands at one section each pass the 64 that an output may use by one. The input
    // band with 8 sections breaks a separate limit, so one save has to report both.
    editor.outputs[2].eq.filters.resize(65);
    editor.inputs[0].eq.filters.resize(1);
    editor.inputs[0].eq.filters[0].filter_type = FilterType::Custom;
    editor.inputs[0].eq.filters[0].params.custom.sections.resize(8);
    const auto saved = profile_from_editor(editor, DeviceModel::Ostrel, latest);
    ASSERT_FALSE(saved);
    const profile::LimitViolation per_channel{
        profile::LimitViolation::ChannelLimit{2, 64, 65, profile::LimitKind::OutputBiquads}};
    // Searches the list rather than comparing it whole, so further violations or another order do
    // not fail the test.
    EXPECT_NE(std::find(saved.error().begin(), saved.error().end(), per_channel),
              saved.error().end());
    const bool custom_sections = std::any_of(
        saved.error().begin(), saved.error().end(), [](const profile::LimitViolation& v) {
            return std::holds_alternative<profile::LimitViolation::CustomBandSections>(v.value);
        });
    EXPECT_TRUE(custom_sections);
    // The editor agrees before the save is tried.
    const auto usage = channel_biquad_usage(
        editor, profile::firmware_limits(DeviceModel::Ostrel, latest, SamplingRate::Sr96));
    EXPECT_NE(std::find(usage.begin(), usage.end(), per_channel), usage.end());
}

// The editor remembers its designs' fits and narrowed taps from check to check; over every edit
// and its undoing on one editor, the result is that of a check that remembers nothing.
TEST(ProfileFromEditor, RememberedDesignsAndTapsGiveTheUncachedResult) {
    auto editor = editor_from_profile(ProfileId::One, rich_profile());
    // Converts and checks from scratch. Both paths give either a profile or a list of violations,
    // so comparing them covers refused saves as well as accepted ones.
    const auto uncached = [](const ProfileEditor& e) {
        return profile::profile_limits(unchecked_profile_from_editor(e), DeviceModel::Ostrel,
                                       latest);
    };
    // Also fills what the editor remembers before the first edit, so that each later check starts
    // with earlier results that could be wrongly reused.
    ASSERT_EQ(profile_from_editor(editor, DeviceModel::Ostrel, latest), uncached(editor));
    for (const auto& edit : edits()) {
        SCOPED_TRACE(edit.name);
        // One editor is carried through all the edits, since a fresh one would have nothing
        // remembered to go stale. The check after each undo catches a result kept from the edited
        // state.
        edit.change(editor);
        EXPECT_EQ(profile_from_editor(editor, DeviceModel::Ostrel, latest), uncached(editor));
        edit.back(editor);
        EXPECT_EQ(profile_from_editor(editor, DeviceModel::Ostrel, latest), uncached(editor));
    }
    // A copy edited apart keeps nothing of the original's taps.
    ProfileEditor copy = editor;
    copy.outputs[1].fir.applied_taps =
        std::make_shared<const std::vector<double>>(std::vector<double>{0.125, 0.5});
    EXPECT_EQ(profile_from_editor(copy, DeviceModel::Ostrel, latest)->outputs[1].fir.taps,
              (std::vector<float>{0.125F, 0.5F}));
    // The opposite direction: checking the copy must not leave its taps behind in the original.
    EXPECT_EQ(profile_from_editor(editor, DeviceModel::Ostrel, latest), uncached(editor));
    // An extreme band near the top of the range, and back.
    editor.outputs[1].eq.filters[0].params.peq.q.reclamp(SpinBoxChange::Value{100});
    editor.outputs[1].eq.filters[0].params.peq.frequency.reclamp(SpinBoxChange::Value{400000});
    editor.sampling_rate.current = SamplingRate::Sr96;
    EXPECT_EQ(profile_from_editor(editor, DeviceModel::Ostrel, latest), uncached(editor));
    // Only the frequency goes back; q stays at 100, so this design differs from both the extreme
    // one and the one first loaded.
    editor.outputs[1].eq.filters[0].params.peq.frequency.reclamp(SpinBoxChange::Value{2000});
    EXPECT_EQ(profile_from_editor(editor, DeviceModel::Ostrel, latest), uncached(editor));
}

// Saving moves the current values into the stored ones and clears parameter sets that are not
// selected. It must not change what the editor would write out.
TEST(MarkEditorSaved, CurrentValuesBecomeStoredAndUnselectedSetsReturnToDefaults) {
    auto editor = editor_from_profile(ProfileId::One, rich_profile());
    for (const auto& edit : edits()) {
        if (std::string_view(edit.name) != "eq band removed") {  // the others index both bands
            edit.change(editor);
        }
    }
    // Output 6 is untouched by edits(), so the results checked on it come from the lines below
    // alone.
    auto& side = editor.outputs[6].high_pass;
    side.kind = CrossoverKind::Bessel;
    // Edits a set that the Bessel kind leaves unselected, to show that saving puts it back to its
    // defaults.
    side.butterworth.frequency.reclamp(SpinBoxChange::Value{555});
    make_mut_model(editor.outputs[6].gain).reclamp(SpinBoxChange::Value{-20});
    ASSERT_TRUE(has_unsaved_changes(editor));
    const auto loaded = editor.loaded_profile;
    const auto before = unchecked_profile_from_editor(editor);
    mark_editor_saved(editor);
    EXPECT_FALSE(has_unsaved_changes(editor));
    EXPECT_EQ(unchecked_profile_from_editor(editor), before);
    // loaded_profile keeps the old profile although the editor now counts as saved, so it must not
    // be taken for the last saved state.
    EXPECT_EQ(editor.loaded_profile, loaded);
    EXPECT_EQ(side.kind, CrossoverKind::Bessel);
    EXPECT_EQ(side.butterworth, ButterworthFields{});
    EXPECT_EQ(side.stored,
              filter_editor::editor_type::crossover::crossover_from_editor(side, true));
    EXPECT_EQ(editor.outputs[6].stored_gain, -20);
}

// Disabled bands and sides count too: output 0 reaches 9 from its one disabled band and the eight
// sections of its two crossover sides, one of which is disabled.
TEST(ChannelBiquadUsage, CountsEveryBandAndBothSides) {
    Profile p = profile::blank_profile(DeviceModel::Pellow);
    p.inputs[1].eq = every_eq_kind(false);
    p.outputs[0].low_pass = CrossoverFilter{false, profile::LinkwitzRiley{}, Slope::Order3, 1000};
    p.outputs[0].high_pass = CrossoverFilter{true, profile::Butterworth{}, Slope::Order8, 1000};
    p.outputs[0].eq = {{false, profile::Peq{}}};
    auto editor = editor_from_profile(ProfileId::One, p);
    editor.outputs[3].delay = delay_field(30000);
    profile::ProfileLimits limits;
    // The first number is the limit per channel and the second the total. A channel limit of 1
    // with a total of 1000 makes only the channel entries appear, while the delay has no channel
    // limit and exceeds its total of 100.
    limits.input_biquads = {1, 1000};
    limits.output_biquads = {1, 1000};
    limits.output_delay = {std::nullopt, 100};
    limits.input_fir_taps = {std::nullopt, 1000};
    limits.output_fir_taps = {std::nullopt, 1000};
    using V = profile::LimitViolation;
    // 15 bands: 9 single-section kinds, shelves of 4 and 1, customs of 0, 1 and 2 sections.
    const std::vector<V> expected = {
        V{V::ChannelLimit{1, 1, 18, profile::LimitKind::InputBiquads}},
        V{V::ChannelLimit{0, 1, 9, profile::LimitKind::OutputBiquads}},
        V{V::TotalLimit{100, 30000, profile::LimitKind::OutputDelay}},
    };
    EXPECT_EQ(channel_biquad_usage(editor, limits), expected);
}

}  // namespace
}  // namespace quorvane::screen::editor

namespace quorvane::screen::editor {
namespace {

// States the spin boxes and refusals exclude stop the process with the invariant's name.
TEST(EditorInvariantsDeathTest, StatesTheEditorsNeverProduceStop) {
    // In this style each death test child runs the test binary again instead of continuing from a
    // fork, which is dependable when other threads exist. The dying statement runs in that child,
    // so the test carries on after each check.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto p = eq::filter_type::default_eq_filter_params();
    // The box is given a wider range than the filter type allows, so its own clamping lets 400
    // through and the conversion has to catch it.
    p.peq.gain = SpinBoxModel::tenths(400, -1200, 400, 1);
    EXPECT_DEATH((void)eq::filter_type::eq_filter_from_editor(p, false, FilterType::Peak, true),
                 "Types have the same bounds");
    CrossoverEditor side;
    side.kind = CrossoverKind::ChebyshevI;
    side.chebyshev1.ripple = SpinBoxModel::hundredths(501, 1, 600, 1);
    EXPECT_DEATH((void)filter_editor::editor_type::crossover::crossover_from_editor(side, false),
                 "Types have the same bounds");
    // 1e300 is a finite double but far above the largest 32-bit float, about 3.4e38.
    EXPECT_DEATH((void)filter_editor::editor_type::fir::fir_taps_from_editor({1.0, 1e300}, true),
                 "coefficients are checked to fit an f32");
    auto editor = editor_from_profile(ProfileId::One, rich_profile());
    editor.inputs[0].fir.applied_taps = std::make_shared<const std::vector<double>>(
        std::vector<double>{0.5, std::numeric_limits<double>::infinity()});
    // The comparison narrows the applied taps as well, so it stops on a tap that does not fit just
    // as the conversion does.
    EXPECT_DEATH((void)has_unsaved_changes(editor), "coefficients are checked to fit an f32");
    // Starts over because the previous editor still holds the infinite tap, which would stop the
    // save with a different message.
    editor = editor_from_profile(ProfileId::One, rich_profile());
    // The lower bound of -2000 lets the typed "-150.0" stand as -1500, below the -1200 a profile
    // gain may have. The usual box would have clamped it and hidden the case.
    editor.outputs[0].gain = std::make_shared<SpinBoxModel>(SpinBoxModel::tenths(0, -2000, 400, 1));
    make_mut_model(editor.outputs[0].gain).reclamp(SpinBoxChange::Text{"-150.0"});
    EXPECT_DEATH((void)profile_from_editor(editor, DeviceModel::Ostrel, latest),
                 "both types have the same min/max bounds");
}

}  // namespace
}  // namespace quorvane::screen::editor
