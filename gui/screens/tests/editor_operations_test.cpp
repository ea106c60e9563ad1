/*
 * Exercises the operations that edit a profile held in an editor: linking outputs, parsing names,
 * reverting, blanking, loading, copying and committing typed text. Most cases build a
 * ProfileEditor from a Profile, apply one operation, then inspect fields or turn the editor back
 * into a Profile and compare the two. Two values run through the checks, the current one being
 * edited and the stored one, and has_unsaved_changes reports whether they differ. Gain and delay
 * models are shared handles, so several tests keep a second handle to prove that an edit does not
 * reach other holders.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <quorvane/screen/editor/conversion.hpp>
#include <quorvane/screen/editor/operations.hpp>

namespace quorvane::screen::editor {
namespace {

namespace profile = dsp_protocol::profile;
using gui_widget::managed_spin_box::make_mut_model;
using gui_widget::managed_spin_box::SpinBoxChange;
using profile::CrossoverFilter;
using profile::Slope;

// Gives one entry per output, in output order, so a test can compare the whole link table at once;
// an unlinked output gives an empty optional.
std::vector<std::optional<std::size_t>> links(const ProfileEditor& editor) {
    std::vector<std::optional<std::size_t>> out;
    for (const auto& o : editor.outputs) {
        out.push_back(o.linked_to.current);
    }
    return out;
}

// The expected link tables below rely on this model having eight outputs.
ProfileEditor ostrel() {
    return editor_from_profile(ProfileId::One, profile::blank_profile(DeviceModel::Ostrel));
}

// A link is recorded on both ends, so one change can touch four outputs: the two named and the
// partner each had before.
TEST(SetOutputLink, BreaksTheOldLinksOfBothOutputs) {
    using L = std::optional<std::size_t>;
    const L none;
    {
        auto editor = ostrel();
        set_output_link(editor.outputs, 0, true, 2);
        set_output_link(editor.outputs, 1, true, 3);
        EXPECT_EQ(links(editor), (std::vector<L>{2, 3, 0, 1, none, none, none, none}));
        // Output 0 leaves 2 and output 1 leaves 3, so entries 2 and 3 must be cleared too, or they
        // would point at outputs that no longer point back.
        set_output_link(editor.outputs, 0, true, 1);
        EXPECT_EQ(links(editor), (std::vector<L>{1, 0, none, none, none, none, none, none}));
        // Unlinking names one end, yet both ends must come out empty.
        set_output_link(editor.outputs, 0, false, 1);
        EXPECT_EQ(links(editor), std::vector<L>(8, none));
    }
    {
        auto editor = ostrel();
        set_output_link(editor.outputs, 0, true, 1);
        EXPECT_EQ(next_link_partner(editor.outputs, 2), L{3});
        // The search from 0 passes over itself and its present partner 1, and stops at the free
        // output 2.
        EXPECT_EQ(next_link_partner(editor.outputs, 0), L{2});
        // Links 2-3, 4-5 and 6-7, which uses up every output, so the next search finds nothing.
        for (std::size_t i = 2; i < 8; i += 2) {
            set_output_link(editor.outputs, i, true, i + 1);
        }
        EXPECT_EQ(next_link_partner(editor.outputs, 0), none);
    }
}

TEST(ParseOutputName, PrintableAsciiOfAtMostTwelveBytes) {
    // An empty name is valid and has size zero; it is not an error.
    EXPECT_EQ(parse_output_name("")->size(), 0U);
    // Exactly twelve bytes, including the space and the tilde that bound the printable range.
    const auto twelve = parse_output_name("A~ z!0.,;:'\"");
    ASSERT_TRUE(twelve);
    EXPECT_EQ(twelve->text(), "A~ z!0.,;:'\"");
    const OutputNameError too_long{OutputNameError::TooLong{}};
    // Eight letters, a space and four letters make 13 bytes, one over the limit.
    EXPECT_EQ(parse_output_name("Thirteen byte").error(), too_long);
    EXPECT_EQ(parse_output_name("Tab\there").error(),
              (OutputNameError{OutputNameError::InvalidCharacter{U'\t'}}));
    // The error carries the whole decoded character, not a single byte of its encoding.
    EXPECT_EQ(parse_output_name("Caf\u00e9").error(),
              (OutputNameError{OutputNameError::InvalidCharacter{U'\u00e9'}}));
    // 0x7f is still ASCII but lies just past the tilde and is not printable.
    EXPECT_EQ(parse_output_name("\x7f").error(),
              (OutputNameError{OutputNameError::InvalidCharacter{U'\x7f'}}));
}

TEST(RevertEditor, GivesStoredValuesAndLeavesAViewsModelAlone) {
    Profile p = profile::blank_profile(DeviceModel::Ostrel);
    p.outputs[2].gain = -60;
    p.outputs[2].high_pass = CrossoverFilter{true, profile::Butterworth{}, Slope::Order3, 800};
    p.inputs[0].eq = {{true, profile::Peq{}}};
    p.inputs[0].fir = profile::FirFilter{{0.5F}, true};
    auto editor = editor_from_profile(ProfileId::One, p);
    // A second handle on the gain model, standing for a view that still shows the old value.
    const auto view = editor.outputs[2].gain;
    make_mut_model(editor.outputs[2].gain).reclamp(SpinBoxChange::Value{12});
    EXPECT_EQ(view->value, -60);  // the shared model was copied before the change
    editor.outputs[2].high_pass.kind = CrossoverKind::None;
    editor.inputs[0].eq.filters.clear();
    editor.inputs[0].eq.new_filter_type = dsp::filter_design::FilterType::Notch;
    // Swaps in a new empty list, because the taps are const behind the pointer and cannot be
    // edited in place.
    editor.inputs[0].fir.applied_taps = std::make_shared<const std::vector<double>>();
    editor.name = *ProfileName::from_text("x");
    editor.outputs[7].source.current = ChannelSource::Both;
    ASSERT_TRUE(has_unsaved_changes(editor));
    // This handle is taken after the edit, so revert must give the editor another model instead of
    // writing -60 into this one; the holder still reads 12.
    const auto view_after = editor.outputs[2].gain;
    revert_editor(editor);
    EXPECT_FALSE(has_unsaved_changes(editor));
    EXPECT_EQ(editor.outputs[2].gain->value, -60);
    EXPECT_EQ(view_after->value, 12);
    // The half-made choice of a new filter type is dropped as well, not only the edited values.
    EXPECT_FALSE(editor.inputs[0].eq.new_filter_type);
    EXPECT_EQ(editor.outputs[2].high_pass.kind, CrossoverKind::Butterworth);
}

TEST(ResetSlotToBlank, DemoAndPhysicalUnits) {
    Profile p = profile::blank_profile(DeviceModel::Pellow);
    p.sampling_rate = SamplingRate::Sr192;
    p.outputs[0].source = ChannelSource::Left;
    SlotStates slots;
    std::array<SlotNotes, 4> notes;
    replace_slot_editor(slots, ProfileId::Two, p);
    // Notes are indexed from zero, so entry 1 belongs to ProfileId::Two.
    notes[1].staged = Annotations{"pending", {}};
    reset_slot_to_blank(slots, notes, ProfileId::Two, false, DeviceModel::Pellow);
    EXPECT_FALSE(notes[1].staged);
    const auto* editor = loaded_editor(slots, ProfileId::Two);
    ASSERT_NE(editor, nullptr);
    // With the flag false the loaded profile stays as the stored side, so the blank values count
    // as unsaved: the rate is still stored as Sr192.
    EXPECT_TRUE(has_unsaved_changes(*editor));
    EXPECT_EQ(unchecked_profile_from_editor(*editor), profile::blank_profile(DeviceModel::Pellow));
    EXPECT_EQ(editor->sampling_rate.stored, SamplingRate::Sr192);

    reset_slot_to_blank(slots, notes, ProfileId::Two, true, DeviceModel::Pellow);
    // The pointer is looked up again because the reset may have replaced the editor.
    editor = loaded_editor(slots, ProfileId::Two);
    ASSERT_NE(editor, nullptr);
    // With the flag true the blank state becomes the baseline: there is no loaded profile and
    // nothing counts as unsaved.
    EXPECT_FALSE(has_unsaved_changes(*editor));
    EXPECT_FALSE(editor->loaded_profile);

    // A slot without an editor stays as it is; its staged notes still go.
    notes[2].staged = Annotations{"pending", {}};
    reset_slot_to_blank(slots, notes, ProfileId::Three, false, DeviceModel::Pellow);
    EXPECT_FALSE(notes[2].staged);
    EXPECT_EQ(loaded_editor(slots, ProfileId::Three), nullptr);
    notes[2].staged = Annotations{"pending", {}};
    discard_slot_changes(slots, notes, ProfileId::Three);
    EXPECT_FALSE(notes[2].staged);
}

// The imported profile has eight outputs and the editor four, so only the first four are taken and
// the editor does not grow.
TEST(LoadProfileIntoEditor, ChangesCurrentValuesOfTheEditorsChannelsOnly) {
    auto editor = editor_from_profile(ProfileId::One, profile::blank_profile(DeviceModel::Pellow));
    Profile p = profile::blank_profile(DeviceModel::Ostrel);
    for (auto& o : p.outputs) {
        o.gain = 25;
        o.low_pass = CrossoverFilter{false, profile::Chebyshev2{300}, Slope::Order5, 2000};
    }
    p.inputs[1].fir = profile::FirFilter{{1.0F, 2.0F}, false};
    p.name = *ProfileName::from_text("Imported");
    // The focused crossover side is view state, which loading a profile must leave alone.
    editor.outputs[0].crossover_focus = crossover_focus_low_pass;
    load_profile_into_editor(editor, p);
    ASSERT_EQ(editor.outputs.size(), 4U);
    auto expected = p;
    expected.outputs.resize(4);
    EXPECT_EQ(unchecked_profile_from_editor(editor), expected);
    // Loading fills the current low pass only; the stored side still says that there was no
    // filter.
    EXPECT_EQ(editor.outputs[3].low_pass.stored, std::nullopt);
    EXPECT_EQ(editor.outputs[0].crossover_focus, crossover_focus_low_pass);
    EXPECT_TRUE(has_unsaved_changes(editor));
    EXPECT_EQ(editor.loaded_profile, profile::blank_profile(DeviceModel::Pellow));
}

TEST(CrossoverLoadFilter, AnAbsentFilterKeepsTheShapeSets) {
    auto side = crossover_editor_from_filter(
        CrossoverFilter{false, profile::Butterworth{}, Slope::Order2, 800});
    // Without a filter only the kind and the enabled flag change: the side started disabled and
    // ends enabled, while the Butterworth fields keep 800.
    crossover_load_filter(side, std::nullopt);
    EXPECT_EQ(side.kind, CrossoverKind::None);
    EXPECT_TRUE(side.enabled);
    EXPECT_EQ(side.butterworth.frequency.value, 800);
    ASSERT_TRUE(side.stored);
    // A real filter fills its own shape and puts the others back to defaults, so the 800 in the
    // Butterworth fields goes.
    crossover_load_filter(side,
                          CrossoverFilter{true, profile::Chebyshev1{250}, Slope::Order8, 900});
    EXPECT_EQ(side.kind, CrossoverKind::ChebyshevI);
    EXPECT_EQ(side.chebyshev1.ripple.value, 250);
    EXPECT_EQ(side.butterworth, ButterworthFields{});
    // Both loads leave the stored filter as it was built, at 800 and not 900.
    EXPECT_EQ(side.stored->frequency, 800U);
}

TEST(CrossoverEditorFromFilter, OwnShapeFromTheFilterOthersAtDefaults) {
    const auto absent = crossover_editor_from_filter(std::nullopt);
    EXPECT_EQ(absent.kind, CrossoverKind::None);
    EXPECT_TRUE(absent.enabled);
    // Frequencies are kept in tenths of a hertz, so the value 10000 is shown as 1000.0.
    EXPECT_EQ(absent.bessel.frequency.text.to_string(), "1000.0");
    EXPECT_EQ(absent.linkwitz_riley.frequency.value, 10000);
    EXPECT_EQ(section_count(absent), 0U);
    const auto cheby = crossover_editor_from_filter(
        CrossoverFilter{true, profile::Chebyshev1{250}, Slope::Order3, 4000});
    // Ripple is kept in hundredths, so 250 is shown as 2.50.
    EXPECT_EQ(cheby.chebyshev1.ripple.text.to_string(), "2.50");
    EXPECT_EQ(cheby.chebyshev2.attenuation.text.to_string(), "20.0");
    EXPECT_EQ(cheby.chebyshev1.frequency.step, 10);
    // Frequencies are clamped into 10.0 .. 40,000.0 Hz.
    auto frequency = frequency_field(10000);
    // Typed 5 means 5.0 Hz, or 50 in tenths; the call without an argument then commits it, raised
    // to the minimum of 100.
    frequency.reclamp(SpinBoxChange::Text{"5"});
    frequency.reclamp();
    EXPECT_EQ(frequency.value, 100);
    // A section covers two orders, rounded up: order 5 needs 3 and order 8 needs 4. Linkwitz-Riley
    // takes twice that, so order 3 gives 2 * 2 = 4.
    const struct {
        profile::CrossoverShape shape;
        Slope slope;
        std::size_t sections;
    } counts[] = {
        {profile::LinkwitzRiley{}, Slope::Order1, 2}, {profile::LinkwitzRiley{}, Slope::Order2, 2},
        {profile::LinkwitzRiley{}, Slope::Order3, 4}, {profile::LinkwitzRiley{}, Slope::Order4, 4},
        {profile::Butterworth{}, Slope::Order8, 4},   {profile::Bessel{}, Slope::Order1, 1},
        {profile::Chebyshev2{}, Slope::Order5, 3},
    };
    for (const auto& c : counts) {
        const CrossoverFilter filter{true, c.shape, c.slope, 1000};
        EXPECT_EQ(section_count(crossover_editor_from_filter(filter)), c.sections);
        // The editor and the profile each have their own count, and the two must agree.
        EXPECT_EQ(section_count(crossover_editor_from_filter(filter)),
                  profile::section_count(filter));
    }
}

TEST(CopyCurrentValues, DestinationTakesTheSourcesValuesAndSharesItsModels) {
    Profile one = profile::blank_profile(DeviceModel::Ostrel);
    one.outputs[0].gain = 40;
    one.outputs[0].eq = {{true, profile::Notch{3000, 4000}}};
    one.outputs[0].fir = profile::FirFilter{{0.5F}, true};
    one.outputs[0].low_pass = CrossoverFilter{true, profile::Bessel{}, Slope::Order2, 1500};
    one.name = *ProfileName::from_text("One");
    SlotStates slots;
    replace_slot_editor(slots, ProfileId::One, one);
    replace_slot_editor(slots, ProfileId::Two, profile::blank_profile(DeviceModel::Ostrel));
    auto& source = *loaded_editor(slots, ProfileId::One);
    auto& destination = *loaded_editor(slots, ProfileId::Two);
    copy_current_values(destination, source);
    EXPECT_TRUE(has_unsaved_changes(destination));
    EXPECT_FALSE(has_unsaved_changes(source));
    EXPECT_EQ(unchecked_profile_from_editor(destination), one);
    // Compares the pointers, so this proves that the taps are shared and not merely equal.
    EXPECT_EQ(destination.outputs[0].fir.applied_taps, source.outputs[0].fir.applied_taps);
    // Only current values are copied; the stored side and the slot remain the destination's own.
    EXPECT_EQ(destination.outputs[0].low_pass.stored, std::nullopt);
    EXPECT_EQ(destination.slot, ProfileId::Two);
    // The gain model is shared after the copy, so an edit must first detach the destination or the
    // source would change too.
    make_mut_model(destination.outputs[0].gain).reclamp(SpinBoxChange::Value{-10});
    EXPECT_EQ(source.outputs[0].gain->value, 40);
}

TEST(CommitTextEdits, CommitsOnlyUsableCoefficientTexts) {
    Profile p = profile::blank_profile(DeviceModel::Pellow);
    p.inputs[0].eq = {{true, profile::AllPass2{1000, 0.5F, 0.25F}},
                      {true, profile::Custom{{profile::Section{1, 0, 0, 0, 0}}}}};
    auto editor = editor_from_profile(ProfileId::One, p);
    auto& all_pass = editor.inputs[0].eq.filters[0].params.all_pass;
    // The second-order coefficients commit as a pair: b1 cannot be read, so a1 keeps the value 0.5
    // although its text stays 0.75.
    all_pass.second_a1.edit("0.75");
    all_pass.second_b1.edit("1e");  // does not read: the pair stays
    all_pass.a1.edit("-");
    auto& custom = editor.inputs[0].eq.filters[1].params.custom.sections[0];
    custom.b1.edit("0.125");
    commit_text_edits(editor.inputs);
    EXPECT_EQ(all_pass.second_a1.value, 0.5);
    EXPECT_EQ(all_pass.second_a1.text, "0.75");
    // Negative zero compares equal to zero, so only the sign bit shows that the lone minus was
    // read as -0.0.
    EXPECT_TRUE(std::signbit(all_pass.a1.value));
    EXPECT_EQ(all_pass.a1.text, "-0.0");
    EXPECT_EQ(custom.b1.value, 0.125);
    EXPECT_FALSE(custom.b1.changed);
    // The FIR text the user typed becomes the applied taps.
    editor.outputs[1].fir.working = std::vector<double>{0.5, 0.5};
    commit_text_edits(editor.outputs);
    EXPECT_EQ(*editor.outputs[1].fir.applied_taps, (std::vector<double>{0.5, 0.5}));
}

}  // namespace
}  // namespace quorvane::screen::editor

namespace quorvane::screen::editor {
namespace {

TEST(ReclampProfileEditor, CommitsEveryTypedValueAndLeavesSharedModelsAlone) {
    Profile p = profile::blank_profile(DeviceModel::Pellow);
    p.inputs[0].eq = {{true, profile::Peq{}}};
    auto editor = editor_from_profile(ProfileId::One, p);
    const auto view = editor.outputs[1].delay;
    make_mut_model(editor.outputs[1].delay).reclamp(SpinBoxChange::Text{"700"});
    make_mut_model(editor.inputs[1].gain).reclamp(SpinBoxChange::Text{"45"});
    // The band is a Peq, so its notch block is not in use; it must be committed all the same, as
    // must the unselected crossover shapes below.
    editor.inputs[0].eq.filters[0].params.notch.frequency.reclamp(SpinBoxChange::Text{"5"});
    auto& side = editor.outputs[3].low_pass;
    side.chebyshev1.ripple.reclamp(SpinBoxChange::Text{"9"});
    side.linkwitz_riley.frequency.reclamp(SpinBoxChange::Text{"50000"});
    side.bessel.frequency.reclamp(SpinBoxChange::Text{"-"});
    // Typed text alone does not change a value, so nothing counts as unsaved until the reclamp.
    ASSERT_FALSE(has_unsaved_changes(editor));
    const auto held = editor.outputs[1].delay;
    reclamp_profile_editor(editor);
    // 700 would be 70000 in hundredths, which is cut to the limit of 65535 and shown as 655.35.
    EXPECT_EQ(editor.outputs[1].delay->value, 65535);
    EXPECT_EQ(editor.outputs[1].delay->text.to_string(), "655.35");
    EXPECT_EQ(view->value, 0);
    EXPECT_EQ(held->value, 0);  // a holder of the typed model keeps it; the editor commits a copy
    EXPECT_EQ(editor.inputs[1].gain->value, 300);
    EXPECT_EQ(editor.inputs[1].gain->text.to_string(), "30.0");
    EXPECT_EQ(editor.inputs[0].eq.filters[0].params.notch.frequency.value, 100);
    // 9 reads as 900 in hundredths and is cut to 500.
    EXPECT_EQ(side.chebyshev1.ripple.value, 500);
    EXPECT_EQ(side.linkwitz_riley.frequency.value, 400000);
    EXPECT_EQ(side.bessel.frequency.value, 100);  // a lone minus reads as 0, clamped
    EXPECT_TRUE(has_unsaved_changes(editor));
}

}  // namespace
}  // namespace quorvane::screen::editor
