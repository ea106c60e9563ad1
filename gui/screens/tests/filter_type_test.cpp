/*
 * Checks the models behind the filter editor without building any view: coefficient text,
 * parameter blocks, biquad counts and the FIR tap list. Coefficients and spin boxes both keep
 * typed text apart from a committed value, and apply or reclamp_filter_editors moves one into the
 * other. eq_filter_editor_from_filter loads a protocol band into the block for its type, and
 * eq_filter_from_editor turns the block of a chosen type back into a band. The FIR tests follow
 * the same path with a list: taps are widened to double, edited as a working list, committed, and
 * narrowed again for the protocol.
 */
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <quorvane/screen/filter_editor/editor_type/eq_filters/filter_type/coefficient_input.hpp>
#include <quorvane/screen/filter_editor/editor_type/eq_filters/filter_type/params.hpp>
#include <quorvane/screen/filter_editor/editor_type/fir/fir_editor.hpp>

namespace quorvane::screen::filter_editor::editor_type::eq_filters::filter_type {
namespace {

namespace profile = dsp_protocol::profile;
using gui_widget::managed_spin_box::SpinBoxChange;

std::string text_of(const SpinBoxModel& model) {
    return model.text.to_string();
}

// Wraps one alternative in the variant, so that a comparison checks both which kind is held and
// its values.
template <class Kind>
profile::EqKind kind(Kind k) {
    return profile::EqKind{k};
}

// Whole numbers keep a trailing .0, and the text turns scientific at the extremes: 1e15 is still
// written out while 1e16 is not, and 0.00001 is fixed while 1e-6 is scientific. Positive exponents
// carry a plus sign.
TEST(FormatCoefficient, ShortestTextFixedOrScientific) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {1.0, "1.0"},
        {-0.5, "-0.5"},
        {0.6436, "0.6436"},
        {12.5, "12.5"},
        {100000.0, "100000.0"},
        {123456789.0, "123456789.0"},
        {1e15, "1000000000000000.0"},
        {1e16, "1e+16"},
        {1.5e20, "1.5e+20"},
        {0.00001, "0.00001"},
        {1e-6, "1e-6"},
        {1.5e-7, "1.5e-7"},
        {2.5e-10, "2.5e-10"},
        {2.5e300, "2.5e+300"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {0.1, "0.1"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(format_coefficient(c.value), c.text) << c.text;
        // Infinities and NaN are checked for their text only; finite values must also read back to
        // exactly the same double.
        if (std::isfinite(c.value)) {
            const auto back = read_coefficient(format_coefficient(c.value));
            ASSERT_TRUE(back) << c.text;
            EXPECT_EQ(*back, c.value) << c.text;
            // Negative zero compares equal to zero, so the sign needs its own check.
            EXPECT_EQ(std::signbit(*back), std::signbit(c.value)) << c.text;
        }
    }
}

// Widening 0.1F directly gives about 0.100000001490116. Going through the shortest text that
// identifies the float gives the double 0.1 instead, so the editor shows 0.1 and not a long tail
// of digits.
TEST(CoefficientFromF32, ShortestSinglePrecisionTextReadAsDouble) {
    EXPECT_EQ(coefficient_from_f32(0.1F), 0.1);
    EXPECT_EQ(coefficient_from_f32(-0.75F), -0.75);
    EXPECT_EQ(coefficient_from_f32(1e-30F), 1e-30);
    EXPECT_EQ(coefficient_from_f32(3.4028235e38F), 340282350000000000000000000000000000000.0);
    EXPECT_TRUE(std::signbit(coefficient_from_f32(-0.0F)));
    EXPECT_EQ(format_coefficient(coefficient_from_f32(0.1F)), "0.1");
}

TEST(CoefficientInput, RefusedEditsLeaveTheInputAsItWas) {
    auto input = CoefficientInput::from_value(0.5);
    // An exponent without digits is accepted as an unfinished entry: the text is kept, valid turns
    // false and the value stays 0.5. This makes a state in which any stray change by a refused
    // edit would show.
    input.edit("1e");
    const CoefficientInput before = input;
    for (const char* refused : {"1e-", "1.2.3", "1ee2", "--1", "1-", "a", "1 ", "+1"}) {
        input.edit(refused);
        // The whole input is compared, flags and value included, so a refused edit may not even
        // mark the input as changed.
        EXPECT_EQ(input, before) << refused;
    }
    EXPECT_EQ(input.text, "1e");
    EXPECT_FALSE(input.valid);
    EXPECT_EQ(input.value, 0.5);
}

// valid tells whether the text could be applied, and changed whether there is something to apply.
// 3.5e38 is refused as a value because it exceeds the largest float, about 3.4028235e38, though it
// fits a double. Empty text, a lone sign and a lone point are valid because they read as zero.
// 0.50 counts as changed even though it equals 0.5.
TEST(CoefficientInput, FlagsFollowWhatTheTextReads) {
    const struct {
        const char* typed;
        const char* text;
        bool valid;
        bool changed;
    } cases[] = {
        {"1E5", "1e5", true, true},       {"0.5", "0.5", true, false},
        {"0.50", "0.50", true, true},     {"3.5e38", "3.5e38", false, true},
        {"3.4e38", "3.4e38", true, true}, {"", "", true, true},
        {"-", "-", true, true},           {".", ".", true, true},
        {"-.", "-.", true, true},         {"e", "e", false, true},
        {"-e", "-e", false, true},        {"1e400", "1e400", false, true},
    };
    for (const auto& c : cases) {
        auto input = CoefficientInput::from_value(0.5);
        input.edit(c.typed);
        EXPECT_EQ(input.text, c.text) << c.typed;
        EXPECT_EQ(input.valid, c.valid) << c.typed;
        EXPECT_EQ(input.changed, c.changed) << c.typed;
        // Typing never touches the value; only apply does.
        EXPECT_EQ(input.value, 0.5) << c.typed;
    }
    auto zero = CoefficientInput::from_value(0.0);
    // Negative zero over zero does not count as changed, yet apply still stores it, so the sign is
    // kept in both the value and the text.
    zero.edit("-0.0");
    EXPECT_FALSE(zero.changed);
    zero.apply();
    EXPECT_TRUE(std::signbit(zero.value));
    EXPECT_EQ(zero.text, "-0.0");
}

// apply takes the value of valid text and rewrites the text in standard form, so 1e5 becomes
// 100000.0. Invalid text such as 1e or 3.5e38 is dropped and the earlier 0.25 comes back. Both
// ways end with valid set and changed cleared.
TEST(CoefficientInput, ApplyAndUndo) {
    const struct {
        const char* typed;
        double value;
        const char* text;
    } cases[] = {
        {"1e5", 100000.0, "100000.0"}, {"", 0.0, "0.0"},           {".", 0.0, "0.0"},
        {"-", -0.0, "-0.0"},           {"-.", -0.0, "-0.0"},       {"1e", 0.25, "0.25"},
        {"3.5e38", 0.25, "0.25"},      {"0.000001", 1e-6, "1e-6"},
    };
    for (const auto& c : cases) {
        auto input = CoefficientInput::from_value(0.25);
        input.edit(c.typed);
        input.apply();
        EXPECT_EQ(input.value, c.value) << c.typed;
        EXPECT_EQ(std::signbit(input.value), std::signbit(c.value)) << c.typed;
        EXPECT_EQ(input.text, c.text) << c.typed;
        EXPECT_TRUE(input.valid);
        EXPECT_FALSE(input.changed);
    }
    auto input = CoefficientInput::from_value(0.25);
    input.edit("7");
    input.undo();
    EXPECT_EQ(input, CoefficientInput::from_value(0.25));
}

TEST(EqFilterEditorModel, DefaultBlocksConvertToTheirDefaultBands) {
    const auto p = default_eq_filter_params();
    // The false argument selects committed values over parsed text. On untouched defaults nothing
    // is pending, so this shows the committed starting point of each block.
    const auto band = [&](FilterType type) { return eq_filter_from_editor(p, false, type, true); };
    using enum profile::ShelfSide;
    EXPECT_EQ(band(FilterType::Peak).kind, (kind(profile::Peq{10000, 0, 10000})));
    EXPECT_EQ(band(FilterType::Notch).kind, (kind(profile::Notch{10000, 30000})));
    EXPECT_EQ(band(FilterType::LowShelf).kind,
              (kind(profile::Shelf{10000, 0, profile::Slope::Order2, Low})));
    EXPECT_EQ(band(FilterType::HighShelfQ).kind, (kind(profile::ShelfQ{10000, 0, 707, High})));
    EXPECT_EQ(band(FilterType::AllPassQ).kind, (kind(profile::AllPassQ{10000, 707})));
    EXPECT_EQ(band(FilterType::AllPass).kind, (kind(profile::AllPass1{10000, 0.6436F})));
    EXPECT_EQ(band(FilterType::LinkwitzTransform).kind,
              (kind(profile::LinkwitzTransform{550, 1210, 250, 500})));
    // The default custom filter is a single section with a leading coefficient of 1 and the rest
    // 0, which passes the signal through unaltered.
    EXPECT_EQ(band(FilterType::Custom).kind,
              (kind(profile::Custom{{profile::Section{1, 0, 0, 0, 0}}})));
    EXPECT_EQ(p.custom.sections[0].b0.text, "1.0");
    EXPECT_EQ(p.custom.sections[0].a2.text, "0.0");
}

TEST(EqFilterEditorModel, EveryKindRoundTripsAndOnlyItsBlockIsWritten) {
    using enum profile::ShelfSide;
    const std::vector<profile::EqFilter> bands = {
        {true, profile::Peq{100, -1200, 100}},
        {false, profile::Notch{400000, 50000}},
        {true, profile::Shelf{12345, 300, profile::Slope::Order8, High}},
        {true, profile::Shelf{999, -7, profile::Slope::Order1, Low}},
        {true, profile::ShelfRbj{20000, 60, High}},
        {false, profile::ShelfRbj{20000, -60, Low}},
        {true, profile::ShelfQ{5000, 15, 2500, High}},
        {true, profile::ShelfQ{5000, -15, 2500, Low}},
        {true, profile::AllPass1{3000, 0.5F}},
        {true, profile::AllPass2{3000, 0.25F, -1.5F}},
        {false, profile::AllPassQ{100000, 707}},
        {true, profile::LinkwitzTransform{300, 700, 150, 500}},
        {true, profile::Custom{}},
        {true, profile::Custom{{profile::Section{0.1F, -0.25F, 0.125F, -1.9F, 0.95F},
                                profile::Section{1, 2, 3, -0.0F, 1e-30F}}}},
    };
    const auto defaults = default_eq_filter_params();
    for (const auto& band : bands) {
        const auto type = filter_type_of(band);
        const auto params = eq_filter_editor_from_filter(band);
        SCOPED_TRACE(std::string(label(type)));
        // Both value sources are tried. A freshly loaded block has no pending edits, so the
        // committed and the parsed values must give the same band.
        EXPECT_EQ(eq_filter_from_editor(params, false, type, band.enabled), band);
        EXPECT_EQ(eq_filter_from_editor(params, true, type, band.enabled), band);
        // Every other block keeps its defaults.
        for (std::uint8_t t = 0; t < dsp::filter_design::kFilterTypeCount; ++t) {
            // Loading a band must write to its own block alone. Each other type is converted from
            // both the loaded and the default parameters, and the results have to match.
            const auto other = static_cast<FilterType>(t);
            if (other != type && !(type == FilterType::AllPass && other == FilterType::AllPass)) {
                EXPECT_EQ(eq_filter_from_editor(params, false, other, true),
                          eq_filter_from_editor(defaults, false, other, true))
                    << label(other);
            }
        }
    }
    // Both all-pass orders share one block and one frequency but keep separate coefficients.
    // Loading a first-order band leaves the second-order pair at its defaults, and loading a
    // second-order band leaves a1 at 0.6436.
    const auto first_order = eq_filter_editor_from_filter({true, profile::AllPass1{3000, 0.5F}});
    EXPECT_EQ(first_order.all_pass.a1.text, "0.5");
    EXPECT_EQ(first_order.all_pass.second_a1.text, "1.6278");
    EXPECT_EQ(first_order.all_pass.second_b1.text, "0.8832");
    auto second = eq_filter_editor_from_filter({true, profile::AllPass2{3000, 0.25F, -1.5F}});
    EXPECT_EQ(second.all_pass.a1.text, "0.6436");
    // Switching the order keeps the loaded frequency of 3000 and picks up the untouched
    // first-order coefficient, so the result is a complete AllPass1 band.
    second.all_pass.second_order = false;
    EXPECT_EQ(eq_filter_from_editor(second, false, FilterType::AllPass, true).kind,
              (kind(profile::AllPass1{3000, 0.6436F})));
}

TEST(EqFilterEditorModel, CoefficientsOverflowToTheLargestFiniteF32) {
    auto p = default_eq_filter_params();
    // The value is set directly, as edit would mark a number this large invalid. Conversion has to
    // clamp it: a double beyond float's range has no defined result when cast to float.
    p.all_pass.a1.value = 1e300;
    const float max = std::numeric_limits<float>::max();
    EXPECT_EQ(eq_filter_from_editor(p, false, FilterType::AllPass, true).kind,
              (kind(profile::AllPass1{10000, max})));
    p.all_pass.a1.value = -1e300;
    EXPECT_EQ(eq_filter_from_editor(p, false, FilterType::AllPass, true).kind,
              (kind(profile::AllPass1{10000, -max})));
    EXPECT_EQ(max, 3.4028235e38F);
}

TEST(EqFilterEditorModel, ParsedOrCommittedValues) {
    auto p = default_eq_filter_params();
    // A text change updates the parsed number but not the committed one. Gains are held in tenths,
    // so -12.5 parses to -125, while the committed gain stays 0 until the box is re-clamped.
    p.peq.gain.reclamp(SpinBoxChange::Text{"-12.5"});
    EXPECT_EQ(
        std::get<profile::Peq>(eq_filter_from_editor(p, false, FilterType::Peak, true).kind).gain,
        0);
    EXPECT_EQ(
        std::get<profile::Peq>(eq_filter_from_editor(p, true, FilterType::Peak, true).kind).gain,
        -125);
}

TEST(EqFilterEditorModel, SwitchingTheTypeKeepsEachBlock) {
    EqFilterEditor editor{eq_filter_editor_from_filter({true, profile::Peq{2000, 30, 1500}}), true,
                          FilterType::Peak};
    // Changing the type only selects another block; nothing is copied or reset. The peak band
    // returns intact, and the notch keeps the Q set while it was selected.
    editor.filter_type = FilterType::Notch;
    editor.params.notch.q.reclamp(SpinBoxChange::Value{4000});
    editor.filter_type = FilterType::Peak;
    EXPECT_EQ(eq_filter_from_editor(editor.params, false, editor.filter_type, true).kind,
              (kind(profile::Peq{2000, 30, 1500})));
    EXPECT_EQ(editor.params.notch.q.value, 4000);
}

TEST(ReclampFilterEditors, CommitsEveryBoxOfEveryBlock) {
    EqFilterEditor editor;
    int boxes = 0;
    int thousandths = 0;
    // Type a value beyond every box's range into every box; each must come back at its max.
    auto& p = editor.params;
    // The pointers refer into editor.params, so the loops below reach the same boxes that
    // reclamp_filter_editors commits. A new spin box in any block belongs in this list, and the
    // totals below change with it.
    std::vector<SpinBoxModel*> all = {&p.peq.frequency,
                                      &p.peq.gain,
                                      &p.peq.q,
                                      &p.notch.frequency,
                                      &p.notch.q,
                                      &p.high_shelf.frequency,
                                      &p.high_shelf.gain,
                                      &p.low_shelf.frequency,
                                      &p.low_shelf.gain,
                                      &p.high_shelf_rbj.frequency,
                                      &p.high_shelf_rbj.gain,
                                      &p.low_shelf_rbj.frequency,
                                      &p.low_shelf_rbj.gain,
                                      &p.high_shelf_q.frequency,
                                      &p.high_shelf_q.gain,
                                      &p.high_shelf_q.q,
                                      &p.low_shelf_q.frequency,
                                      &p.low_shelf_q.gain,
                                      &p.low_shelf_q.q,
                                      &p.all_pass.frequency,
                                      &p.all_pass_q.frequency,
                                      &p.all_pass_q.q,
                                      &p.linkwitz_transform.f0,
                                      &p.linkwitz_transform.q0,
                                      &p.linkwitz_transform.fp,
                                      &p.linkwitz_transform.qp};
    for (auto* box : all) {
        box->reclamp(SpinBoxChange::Text{"99999"});
        ++boxes;
        // Boxes with three decimals are counted separately; they are the seven Q boxes, counting
        // q0 and qp of the Linkwitz transform.
        thousandths += box->decimals == 3 ? 1 : 0;
    }
    EXPECT_EQ(boxes, 26);
    EXPECT_EQ(thousandths, 7);
    reclamp_filter_editors(editor);
    for (auto* box : all) {
        // Re-clamping commits the limited number and also rewrites the text, so what was typed is
        // replaced by the maximum in the box's own number of decimals.
        EXPECT_EQ(box->value, box->max);
        EXPECT_EQ(text_of(*box),
                  gui_widget::managed_spin_box::format_fixed(box->max, box->decimals));
    }
    // A gain box re-clamps 45 to its maximum.
    p.peq.gain.reclamp(SpinBoxChange::Text{"45"});
    reclamp_filter_editors(editor);
    // With one decimal, 45 stands for 450 in tenths, which is cut to the maximum of 300 and shown
    // as 30.0.
    EXPECT_EQ(p.peq.gain.value, 300);
    EXPECT_EQ(text_of(p.peq.gain), "30.0");
    // A lone minus keeps the previous parsed value.
    p.peq.gain.reclamp(SpinBoxChange::Value{-35});
    p.peq.gain.reclamp(SpinBoxChange::Text{"x"});
    reclamp_filter_editors(editor);
    EXPECT_EQ(p.peq.gain.value, -35);
    EXPECT_EQ(text_of(p.peq.gain), "-3.5");
}

TEST(SectionCount, ByTypeAndSlope) {
    EqFilterEditor editor;
    EXPECT_EQ(section_count(editor), 1U);
    editor.filter_type = FilterType::LowShelf;
    for (std::uint8_t slope = 0; slope < 8; ++slope) {
        editor.params.low_shelf.slope = slope;
        // Two neighbouring slopes share a count, because integer division rounds down: slopes 0
        // and 1 need one biquad, 2 and 3 need two, and 7 gives 9 / 2 = 4.
        EXPECT_EQ(section_count(editor), (slope + 2U) / 2U);
    }
    editor.filter_type = FilterType::Custom;
    editor.params.custom.sections.resize(3);
    // A custom filter costs as many biquads as it has sections, whatever their coefficients.
    EXPECT_EQ(section_count(editor), 3U);
}

}  // namespace
}  // namespace quorvane::screen::filter_editor::editor_type::eq_filters::filter_type

namespace quorvane::screen::filter_editor::editor_type::fir {
namespace {

TEST(FirEditorModel, AppliedTapsAndTheirText) {
    const auto editor = fir_editor_from_taps({0.1F, -0.0F, 1e-6F}, false);
    ASSERT_EQ(editor.applied_taps->size(), 3U);
    // Taps are widened exactly, unlike coefficient_from_f32, so the stored double is 0.1F itself
    // and not 0.1. Converting back to float therefore returns the original taps.
    EXPECT_EQ((*editor.applied_taps)[0], static_cast<double>(0.1F));
    EXPECT_FALSE(editor.applied_enabled);
    // An empty list comes out enabled even when false is passed in.
    EXPECT_TRUE(fir_editor_from_taps({}, false).applied_enabled);
    // Taps are written one per line, with no newline after the last.
    EXPECT_EQ(format_coefficients({1.0, -0.0, 1e-6}), "1.0\n-0.0\n1e-6");
    EXPECT_EQ(format_coefficients({}), "");
    EXPECT_EQ(fir_taps_from_editor(*editor.applied_taps, false),
              (dsp_protocol::profile::FirFilter{{0.1F, -0.0F, 1e-6F}, false}));
}

TEST(FirEditorModel, CommitReplacesTheSharedListOnlyWhenTheWorkingListDiffers) {
    auto editor = fir_editor_from_taps({1.0F, 2.0F}, true);
    const auto before = editor.applied_taps;
    commit_fir_text(editor);
    // Comparing the pointers, not the contents, shows that committing an unchanged working list
    // keeps the same shared object, so a holder can detect a change by identity.
    EXPECT_EQ(editor.applied_taps, before);
    editor.working = std::vector<double>{1.0, 3.0};
    commit_fir_text(editor);
    // A differing list is put in a new object; before still refers to the old one.
    EXPECT_NE(editor.applied_taps, before);
    EXPECT_EQ(*editor.applied_taps, (std::vector<double>{1.0, 3.0}));
    editor.content.emplace();
    editor.working = std::vector<double>{4.0};
    commit_fir_text(editor);
    // When a text editor is present, commit also rewrites its text from the working list, so 4
    // appears as 4.0.
    EXPECT_EQ(editor.content->text(), "4.0");
}

}  // namespace
}  // namespace quorvane::screen::filter_editor::editor_type::fir
