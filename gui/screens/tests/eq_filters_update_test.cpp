/*
 * Checks how messages change an EQ filter list, from a single parameter up to a whole import.
 * filter_params_update edits one block of EqFilterParams and reports the filter type concerned, or
 * nothing, as for coefficient text that is not applied yet. eq_filters_update works on the list
 * around it: the new-filter form, the selection, imports, toasts and the copy kept in a linked
 * editor. Its tests go through Fixture, which passes the linked editor and the busy flag by
 * pointer, so their state carries over from one message to the next. The last test checks the
 * wording of the import summary.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <quorvane/screen/filter_editor/editor_type/eq_filters/new_or_import/import_summary.hpp>
#include <quorvane/screen/filter_editor/editor_type/eq_filters/update.hpp>

#include "closed_dialogs.hpp"

namespace quorvane::screen::filter_editor::editor_type::eq_filters {
namespace {

namespace profile = dsp_protocol::profile;
using namespace filter_type;
using file_ops::SkippedFilter;
using M = FilterParamMessage;
using Text = SpinBoxChange::Text;
using Value = SpinBoxChange::Value;

// Wraps a custom-section message in its outer variant, so the tables and tests below can name only
// the inner message.
FilterParamMessage custom(CustomMessage m) {
    return {M::Custom{std::move(m)}};
}
FilterParamMessage all_pass(AllPassMessage m) {
    return {M::AllPass{std::move(m)}};
}

// Each row runs against fresh default parameters, so rows do not depend on their order. Numeric
// values are also limited on the way in: the low shelf q row sends a gain of -2000 and expects
// -1200.
TEST(FilterParamsUpdate, EveryMessageEditsItsBlockAndReportsItsType) {
    const struct Case {
        const char* name;
        FilterParamMessage message;
        // Empty for messages that leave the applied filter as it was, such as typed coefficient
        // text, an undo or a change of the section shown.
        std::optional<FilterType> reported;
        // Inspects the edited block. Rows that always return true check the reported type alone.
        std::function<bool(const EqFilterParams&)> changed;
    } cases[] = {
        {"peak frequency",
         {M::Peak{{Frequency{Value{20000}}}}},
         FilterType::Peak,
         [](const EqFilterParams& p) { return p.peq.frequency.value == 20000; }},
        {"peak gain typed",
         {M::Peak{{Gain{Text{"-3.5"}}}}},
         FilterType::Peak,
         [](const EqFilterParams& p) {
             // Typed text is parsed at once, -3.5 giving -35 in tenths, but the value stays 0
             // until it is committed.
             return p.peq.gain.parsed_value == -35 && p.peq.gain.value == 0;
         }},
        {"peak q",
         {M::Peak{{Q{Value{60000}}}}},
         FilterType::Peak,
         [](const EqFilterParams& p) {
             // 60000 is over the limit and is cut to 50000, which in thousandths is shown as
             // 50.000.
             return p.peq.q.value == 50000 && p.peq.q.text.to_string() == "50.000";
         }},
        {"notch q",
         {M::Notch{{Q{Value{2000}}}}},
         FilterType::Notch,
         [](const EqFilterParams& p) { return p.notch.q.value == 2000; }},
        {"high shelf slope",
         {M::HighShelf{{Slope{5}}}},
         FilterType::HighShelf,
         [](const EqFilterParams& p) { return p.high_shelf.slope == 5 && p.low_shelf.slope == 1; }},
        {"low shelf frequency",
         {M::LowShelf{{Frequency{Value{500}}}}},
         FilterType::LowShelf,
         [](const EqFilterParams& p) {
             // The two shelves have separate blocks, so an edit of the low one leaves the high one
             // at its default of 10000.
             return p.low_shelf.frequency.value == 500 && p.high_shelf.frequency.value == 10000;
         }},
        {"high shelf rbj gain",
         {M::HighShelfRbj{{Gain{Value{60}}}}},
         FilterType::HighShelfRbj,
         [](const EqFilterParams& p) { return p.high_shelf_rbj.gain.value == 60; }},
        {"low shelf rbj gain",
         {M::LowShelfRbj{{Gain{Value{-60}}}}},
         FilterType::LowShelfRbj,
         [](const EqFilterParams& p) { return p.low_shelf_rbj.gain.value == -60; }},
        {"high shelf q q",
         {M::HighShelfQ{{Q{Value{1000}}}}},
         FilterType::HighShelfQ,
         [](const EqFilterParams& p) { return p.high_shelf_q.q.value == 1000; }},
        {"low shelf q gain",
         {M::LowShelfQ{{Gain{Value{-2000}}}}},
         FilterType::LowShelfQ,
         [](const EqFilterParams& p) { return p.low_shelf_q.gain.value == -1200; }},
        {"all pass q",
         {M::AllPassQ{{Q{Value{900}}}}},
         FilterType::AllPassQ,
         [](const EqFilterParams& p) { return p.all_pass_q.q.value == 900; }},
        {"linkwitz f0",
         {M::LinkwitzTransform{{LinkwitzTransformMessage::F0{Value{700}}}}},
         FilterType::LinkwitzTransform,
         [](const EqFilterParams& p) { return p.linkwitz_transform.f0.value == 700; }},
        {"linkwitz qp",
         {M::LinkwitzTransform{{LinkwitzTransformMessage::Qp{Value{800}}}}},
         FilterType::LinkwitzTransform,
         [](const EqFilterParams& p) { return p.linkwitz_transform.qp.value == 800; }},
        {"all pass frequency", all_pass({Frequency{Value{3000}}}), FilterType::AllPass,
         [](const EqFilterParams& p) { return p.all_pass.frequency.value == 3000; }},
        {"all pass order", all_pass({AllPassMessage::Order{1}}), FilterType::AllPass,
         [](const EqFilterParams& p) { return p.all_pass.second_order; }},
        {"all pass first text", all_pass({AllPassMessage::FirstOrderText{"0.5"}}), std::nullopt,
         [](const EqFilterParams& p) {
             // The text is only marked as changed here; it takes an Apply to turn it into a value,
             // which is why no type is reported.
             return p.all_pass.a1.text == "0.5" && p.all_pass.a1.changed;
         }},
        {"all pass second text b1", all_pass({AllPassMessage::SecondOrderText{"0.25", 0}}),
         std::nullopt, [](const EqFilterParams& p) { return p.all_pass.second_b1.text == "0.25"; }},
        {"all pass second text a1", all_pass({AllPassMessage::SecondOrderText{"0.75", 1}}),
         std::nullopt, [](const EqFilterParams& p) { return p.all_pass.second_a1.text == "0.75"; }},
        {"all pass undo", all_pass({AllPassMessage::Undo{0}}), std::nullopt,
         [](const EqFilterParams&) { return true; }},
        {"all pass apply", all_pass({AllPassMessage::Apply{0}}), FilterType::AllPass,
         [](const EqFilterParams&) { return true; }},
        {"custom add", custom({CustomMessage::AddSection{}}), FilterType::Custom,
         [](const EqFilterParams& p) { return p.custom.sections.size() == 2; }},
        {"custom undo", custom({CustomMessage::Undo{}}), std::nullopt,
         [](const EqFilterParams&) { return true; }},
        {"custom apply", custom({CustomMessage::Apply{}}), FilterType::Custom,
         [](const EqFilterParams&) { return true; }},
        {"custom select", custom({CustomMessage::SelectSection{3}}), std::nullopt,
         [](const EqFilterParams& p) { return p.custom.current_section == 3; }},
        {"custom text", custom({CustomMessage::CoefficientText{"0.5", 0, 3}}), std::nullopt,
         [](const EqFilterParams& p) { return p.custom.sections[0].a1.text == "0.5"; }},
        {"custom text of a missing section", custom({CustomMessage::CoefficientText{"0.5", 1, 3}}),
         std::nullopt, [](const EqFilterParams& p) { return p.custom.sections.size() == 1; }},
        {"custom delete of a missing section", custom({CustomMessage::DeleteSection{2}}),
         std::nullopt, [](const EqFilterParams& p) { return p.custom.sections.size() == 1; }},
    };
    for (const Case& c : cases) {
        EqFilterParams params = default_eq_filter_params();
        // The update consumes its message, while the table is const, so each row hands over a
        // copy.
        FilterParamMessage copy = c.message;
        EXPECT_EQ(filter_params_update(params, std::move(copy)), c.reported) << c.name;
        EXPECT_TRUE(c.changed(params)) << c.name;
    }
}

// The defaults hold one section, so three additions reach the limit of four. Deleting must keep
// the shown index inside the list.
TEST(FilterParamsUpdate, CustomSectionsStayBetweenOneAndFourWithTheShownRule) {
    EqFilterParams params = default_eq_filter_params();
    const auto send = [&](CustomMessage m) {
        return filter_params_update(params, custom(std::move(m)));
    };
    send({CustomMessage::AddSection{}});
    EXPECT_EQ(params.custom.current_section, 1);  // the new one shown
    send({CustomMessage::AddSection{}});
    send({CustomMessage::AddSection{}});
    // One default section plus three added ones; the shown index follows the newest, 3.
    EXPECT_EQ(params.custom.sections.size(), 4U);
    EXPECT_EQ(params.custom.current_section, 3);
    EXPECT_EQ(send({CustomMessage::AddSection{}}), FilterType::Custom);  // full: still reported
    EXPECT_EQ(params.custom.sections.size(), 4U);

    // Deleting the shown last of 3 shows index 1.
    send({CustomMessage::DeleteSection{3}});
    // Three sections are left, and the last one, index 2, is shown and then deleted, so the shown
    // index has to fall back to 1.
    send({CustomMessage::SelectSection{2}});
    send({CustomMessage::DeleteSection{2}});
    EXPECT_EQ(params.custom.sections.size(), 2U);
    EXPECT_EQ(params.custom.current_section, 1);

    // Deleting section 0 while 1 of 3 is shown keeps 1, now the former third.
    send({CustomMessage::AddSection{}});
    // The numbers are section 2 and coefficient 0, which is b0. The text marks the third section
    // so it can be recognised after the indexes shift.
    send({CustomMessage::CoefficientText{"0.3", 2, 0}});
    send({CustomMessage::SelectSection{1}});
    send({CustomMessage::DeleteSection{0}});
    EXPECT_EQ(params.custom.current_section, 1);
    // Removing section 0 moves the marked section from index 2 to 1, so the shown index stays the
    // same but now shows another section.
    EXPECT_EQ(params.custom.sections[1].b0.text, "0.3");
}

// Order 0 selects the first-order fields and order 1 the second-order pair. Both get typed text
// first, so acting on the wrong one would show.
TEST(FilterParamsUpdate, AllPassUndoAndApplyActOnTheOrderShown) {
    EqFilterParams params = default_eq_filter_params();
    filter_params_update(params, all_pass({AllPassMessage::FirstOrderText{"0.5"}}));
    filter_params_update(params, all_pass({AllPassMessage::SecondOrderText{"0.25", 0}}));
    filter_params_update(params, all_pass({AllPassMessage::Order{1}}));
    // Order 1 is shown, so 0.25 is committed to the second-order b1 while the first-order text
    // stays pending.
    filter_params_update(params, all_pass({AllPassMessage::Apply{1}}));
    EXPECT_EQ(params.all_pass.second_b1.value, 0.25);
    EXPECT_TRUE(params.all_pass.a1.changed);  // the other order untouched
    filter_params_update(params, all_pass({AllPassMessage::Order{0}}));
    filter_params_update(params, all_pass({AllPassMessage::Undo{0}}));
    EXPECT_FALSE(params.all_pass.a1.changed);
    // Undo writes the text again from the value still held, here the default, so the typed 0.5 is
    // gone.
    EXPECT_EQ(params.all_pass.a1.text, "0.6436");
}

// --- the EQ filters update ---

struct Fixture {
    EqFiltersEditor editor;
    // Receives the mirrored filters; tests compare it with the main editor to see what was carried
    // over.
    EqFiltersEditor linked;
    // Set while an import is running. The update changes it through a pointer, so it lasts between
    // messages.
    bool busy = false;
    bool is_output = true;
    // When false the context gets a null link, for an editor without a partner.
    bool with_link = true;
    std::shared_ptr<file_ops::FileDialogs> dialogs = std::make_shared<testing::ClosedDialogs>();

    // The context is built anew for each message, so a test can change is_output or busy between
    // two sends and the next one sees it.
    EqFiltersUpdate send(EqFiltersMessage m) {
        EqFiltersContext context{with_link ? &linked : nullptr, &busy, true, is_output, dialogs};
        return eq_filters_update(editor, std::move(m), context);
    }
    EqFiltersUpdate form(NewOrImportMessage m) {
        return send({EqFiltersMessage::NewOrImport{std::move(m)}});
    }
    // The index is passed on unchecked, which lets tests send messages for rows that no longer
    // exist.
    EqFiltersUpdate filter(std::size_t i, FilterMessage m) {
        return send({EqFiltersMessage::Filter{i, std::move(m)}});
    }
    // The type must be chosen first, since Add without a type appends nothing.
    void add(FilterType type) {
        form({NewOrImportMessage::SelectType{type}});
        form({NewOrImportMessage::Add{}});
    }
};

using N = NewOrImportMessage;
using F = FilterMessage;

// Pressing Add with no type chosen appends nothing and resets the edited gain, but the form stays
// selected, and no scroll is requested.
TEST(EqFiltersUpdate, AddWithoutATypeDropsTheFormAndKeepsTheSelection) {
    Fixture f;
    f.form({N::Show{true}});
    f.form({N::Param{{M::Peak{{Gain{Value{50}}}}}}});
    const auto update = f.form({N::Add{}});
    EXPECT_TRUE(f.editor.filters.empty());
    EXPECT_EQ(f.editor.new_filter, default_eq_filter_params());
    EXPECT_EQ(f.editor.selection, EqSelection{EqSelection::NewFilter{}});
    EXPECT_TRUE(update.task.is_none());
}

// The form holds a block for every type, so both Peak and Notch can be edited before the type is
// chosen; only the block of the chosen type goes into the new filter.
TEST(EqFiltersUpdate, AddKeepsOnlyTheChosenBlockAppendsEnabledAndScrolls) {
    Fixture f;
    f.form({N::Param{{M::Peak{{Gain{Value{50}}}}}}});
    f.form({N::Param{{M::Notch{{Q{Value{5000}}}}}}});
    f.form({N::SelectType{FilterType::Notch}});
    // Choosing a type selects the form by itself; no Show was sent in this test.
    EXPECT_EQ(f.editor.selection, EqSelection{EqSelection::NewFilter{}});
    const auto update = f.form({N::Add{}});
    ASSERT_EQ(f.editor.filters.size(), 1U);
    const EqFilterEditor& added = f.editor.filters[0];
    EXPECT_EQ(added.filter_type, FilterType::Notch);
    EXPECT_TRUE(added.enabled);
    EXPECT_EQ(added.params.notch.q.value, 5000);
    EXPECT_EQ(added.params.peq, PeqParams{});  // the form's edited Peak block is not taken
    EXPECT_FALSE(f.editor.selection);
    EXPECT_FALSE(f.editor.new_filter_type);
    EXPECT_FALSE(update.task.is_none());  // the scroll to the end
    // An added filter reaches the linked editor in the same message.
    EXPECT_EQ(f.linked.filters, f.editor.filters);
}

TEST(EqFiltersUpdate, AddOfEveryTypeGivesThatType) {
    // Casting the counter relies on the filter types being numbered from zero without gaps.
    for (std::uint8_t t = 0; t < dsp::filter_design::kFilterTypeCount; ++t) {
        Fixture f;
        f.add(static_cast<FilterType>(t));
        ASSERT_EQ(f.editor.filters.size(), 1U);
        EXPECT_EQ(f.editor.filters[0].filter_type, static_cast<FilterType>(t));
    }
}

// At most one thing is selected at a time, a filter or the new-filter form, and several messages
// move or clear that selection as a side effect.
TEST(EqFiltersUpdate, SelectionRules) {
    Fixture f;
    f.add(FilterType::Peak);
    f.add(FilterType::Notch);
    f.filter(1, {F::Select{true}});
    EXPECT_EQ(f.editor.selection, EqSelection{EqSelection::Filter{1}});
    // Disabling the selected filter clears the selection.
    f.filter(1, {F::SetEnabled{false}});
    EXPECT_FALSE(f.editor.selection);
    // Enabling a filter selects it, without a separate Select message.
    f.filter(0, {F::SetEnabled{true}});
    EXPECT_EQ(f.editor.selection, EqSelection{EqSelection::Filter{0}});
    f.filter(1, {F::Remove{}});  // not the selected one: still clears
    EXPECT_FALSE(f.editor.selection);
    f.form({N::Show{true}});
    // Cancel closes the form that Show opened, which leaves nothing selected.
    f.form({N::Cancel{}});
    EXPECT_FALSE(f.editor.selection);
    f.filter(0, {F::Select{true}});
    f.filter(0, {F::Select{false}});
    EXPECT_FALSE(f.editor.selection);
}

TEST(EqFiltersUpdate, MirroringCopiesDeeplyAndSkipsEditsOfAnotherBlock) {
    Fixture f;
    f.add(FilterType::Peak);
    // The band is a Peak, so an edit of its Notch block changes nothing that is in use: the editor
    // keeps it, and the linked copy stays at the default 30000.
    f.filter(0, {F::Param{{M::Notch{{Q{Value{4000}}}}}}});
    EXPECT_EQ(f.linked.filters[0].params.notch.q.value, 30000);  // not the band's type
    EXPECT_EQ(f.editor.filters[0].params.notch.q.value, 4000);
    f.filter(0, {F::Param{{M::Peak{{Gain{Text{"2.0"}}}}}}});  // a typed text mirrors too
    EXPECT_EQ(f.linked.filters, f.editor.filters);
    f.filter(0, {F::Param{{M::Peak{{Gain{Value{20}}}}}}});
    EXPECT_EQ(f.linked.filters, f.editor.filters);
    // Changes the filter directly instead of sending a message, so no mirroring runs; the linked
    // gain can stay at 20 only if it is separate storage.
    f.editor.filters[0].params.peq.gain.reclamp(Value{-40});
    EXPECT_EQ(f.linked.filters[0].params.peq.gain.value, 20);  // a copy, not a share
    // A change of type, unlike the selection below, belongs to the filter and is mirrored.
    f.filter(0, {F::SetType{FilterType::Notch}});
    EXPECT_EQ(f.linked.filters[0].filter_type, FilterType::Notch);
    f.filter(0, {F::Select{true}});
    // The selection is each editor's own and must not appear in the linked one.
    EXPECT_FALSE(f.linked.selection);
}

// Messages name filters by index, so one queued before a removal or an import can arrive after its
// row has gone. Such a message must do nothing, neither reading past the end nor touching the
// selection.
TEST(EqFiltersUpdate, StaleIndexesInOneBatchAreIgnored) {
    // A removal and a queued edit of the last card in one batch.
    Fixture f;
    f.add(FilterType::Peak);
    f.add(FilterType::Peak);
    f.filter(1, {F::Remove{}});
    f.filter(1, {F::Param{{M::Peak{{Gain{Value{20}}}}}}});
    // For an existing row this would select it; with index 1 of a list of one it must leave the
    // selection empty.
    f.filter(1, {F::SetEnabled{true}});
    EXPECT_EQ(f.editor.filters.size(), 1U);
    EXPECT_FALSE(f.editor.selection);

    // An import that shortened the list, then an edit of a row that is gone.
    file_ops::ImportedFilters one;
    one.filters.push_back(profile::EqFilter{true, profile::Peq{}});
    f.add(FilterType::Notch);
    // The import replaces the Peak and the Notch with one filter, so index 1 becomes stale just as
    // after a removal.
    f.form({N::Imported{one}});
    f.filter(1, {F::SetType{FilterType::Custom}});
    // Index 5 was never valid, and selecting it must not leave a selection pointing outside the
    // list.
    f.filter(5, {F::Select{true}});
    EXPECT_EQ(f.editor.filters.size(), 1U);
    EXPECT_FALSE(f.editor.selection);
}

// The busy flag lets one import run at a time. While it is set, a second Import starts no task and
// other form messages are ignored too.
TEST(EqFiltersUpdate, ImportIsIgnoredWhileTheFlagIsSet) {
    Fixture f;
    // The first press sets the flag and returns the task.
    EXPECT_FALSE(f.form({N::Import{}}).task.is_none());
    EXPECT_TRUE(f.busy);
    EXPECT_TRUE(f.form({N::Import{}}).task.is_none());  // pressed twice: one dialog
    f.busy = true;
    EXPECT_TRUE(f.form({N::Import{}}).task.is_none());
    // The form is locked as well, so the chosen type stays empty.
    f.form({N::SelectType{FilterType::Peak}});
    EXPECT_FALSE(f.editor.new_filter_type);
    // Ignored messages must not clear the flag; that is left to the Imported message, as the next
    // test shows.
    EXPECT_TRUE(f.busy);
}

// Covers each way an import can end: cancelled, failed, complete, or complete with exceptions, on
// an output and then on an input.
TEST(EqFiltersUpdate, ImportedResults) {
    Fixture f;
    f.add(FilterType::Peak);
    // Puts the editor in the state of a running import, with an old report still open.
    f.busy = true;
    f.editor.import_report = ImportReport{ImportReport::Error{"old"}};
    // Cancelled: the report closes, nothing else changes.
    f.form({N::Imported{
        tl::unexpected(file_ops::EqImportError{file_ops::EqImportError::Cancelled{}})}});
    // The flag has to be cleared on cancel too, or every later import would be ignored.
    EXPECT_FALSE(f.busy);
    EXPECT_FALSE(f.editor.import_report);
    EXPECT_EQ(f.editor.filters.size(), 1U);

    f.form({N::Imported{
        tl::unexpected(file_ops::EqImportError{file_ops::EqImportError::UnrecognisedFormat{}})}});
    // A failure opens a report with the reason and leaves the existing filter in place.
    ASSERT_TRUE(f.editor.import_report);
    EXPECT_EQ(std::get<ImportReport::Error>(f.editor.import_report->value).text,
              "There was an error importing your filters.\n\nUnable to identify the format of the "
              "given file.");
    EXPECT_EQ(f.editor.filters.size(), 1U);

    // Three peaks on an output without crossovers: replaced, toast, both sides cleared.
    file_ops::ImportedFilters three;
    three.filters.assign(3, profile::EqFilter{true, profile::Peq{}});
    f.editor.import_report.reset();
    // The imported list replaces the old one instead of being added to it: one filter before,
    // three after, and the linked editor follows.
    const auto update = f.form({N::Imported{three}});
    EXPECT_EQ(f.editor.filters.size(), 3U);
    EXPECT_EQ(f.linked.filters.size(), 3U);
    ASSERT_EQ(f.editor.toasts.size(), 1U);
    EXPECT_EQ(f.editor.toasts[0].text, "3 EQ filters imported successfully");
    // The outcome is sent even when the file held no crossovers, with both sides empty.
    EXPECT_EQ(update.outcome, EqFiltersOutcome{EqFiltersOutcome::CrossoversImported{}});
    EXPECT_FALSE(update.task.is_none());

    // With crossovers and an extra high pass: the summary, the crossover toast.
    file_ops::ImportedFilters mixed;
    mixed.filters.assign(2, profile::EqFilter{true, profile::Peq{}});
    mixed.high_pass = profile::CrossoverFilter{};
    mixed.low_pass = profile::CrossoverFilter{};
    mixed.skipped.push_back(SkippedFilter{SkippedFilter::ExtraHighPass{}});
    f.editor.toasts.clear();
    // Because something was skipped, a summary opens and gives the EQ count, so the single toast
    // speaks only of the crossover.
    const auto second = f.form({N::Imported{mixed}});
    ASSERT_TRUE(f.editor.import_report);
    const auto& summary = std::get<ImportReport::Summary>(f.editor.import_report->value);
    EXPECT_EQ(summary.text,
              "2 EQ filters imported, along with high and low pass crossover filters into the "
              "Crossover Editor.\n\nHowever, there were some exceptions:");
    ASSERT_EQ(f.editor.toasts.size(), 1U);
    EXPECT_EQ(f.editor.toasts[0].text, "New crossover imported successfully");
    // The filters found are handed out in the outcome; this update does not apply them itself.
    EXPECT_EQ(
        second.outcome,
        (EqFiltersOutcome{EqFiltersOutcome::CrossoversImported{mixed.high_pass, mixed.low_pass}}));

    // On an input: one filter, no crossover toast or outcome.
    Fixture input;
    // Inputs have no crossovers, so the high pass set below must be dropped without a toast or an
    // outcome.
    input.is_output = false;
    file_ops::ImportedFilters single;
    single.filters.push_back(profile::EqFilter{true, profile::Notch{}});
    single.high_pass = profile::CrossoverFilter{};
    const auto in = input.form({N::Imported{single}});
    ASSERT_EQ(input.editor.toasts.size(), 1U);
    // The count of one takes the singular form, against the plural for three above.
    EXPECT_EQ(input.editor.toasts[0].text, "1 EQ filter imported successfully");
    EXPECT_EQ(in.outcome, EqFiltersOutcome{});
    EXPECT_EQ(input.editor.filters[0].filter_type, FilterType::Notch);
}

TEST(EqFiltersUpdate, ToastsReportAndChartOptions) {
    Fixture f;
    f.editor.toasts.push_back(gui_widget::Toast::make("a"));
    f.editor.toasts.push_back(gui_widget::Toast::make("b"));
    // A fresh random id matches neither toast, so both stay.
    f.send({EqFiltersMessage::DismissToast{gui_widget::ToastId::random()}});
    EXPECT_EQ(f.editor.toasts.size(), 2U);
    // Toasts are found by id and not by position, so dismissing the first leaves b.
    f.send({EqFiltersMessage::DismissToast{f.editor.toasts[0].id}});
    ASSERT_EQ(f.editor.toasts.size(), 1U);
    EXPECT_EQ(f.editor.toasts[0].text, "b");
    f.editor.import_report = ImportReport{ImportReport::Error{"x"}};
    f.send({EqFiltersMessage::CloseImportReport{}});
    EXPECT_FALSE(f.editor.import_report);
    widget::chart::ChartOptions options;
    options.show_phase = true;
    // The options are passed on in the outcome for the caller to act on.
    EXPECT_EQ(f.send({EqFiltersMessage::ChartOptions{options}}).outcome,
              EqFiltersOutcome{EqFiltersOutcome::ChartOptionsChanged{options}});
}

// --- the import summary ---

TEST(ImportSummaryText, OutputsAndInputs) {
    using S = SkippedFilter;
    const std::string extra_high =
        "\u2022 Only 1 high pass filter can be imported in a set of filters. Additional high pass "
        "filters have been skipped.";
    const std::string extra_low =
        "\u2022 Only 1 low pass filter can be imported in a set of filters. Additional low pass "
        "filters have been skipped.";
    // Shared ending of the input bullets; each row puts the kinds of filter found in front of it.
    const std::string input_tail =
        " skipped - crossover filters are not compatible with input channels.";
    const struct Case {
        const char* name;
        // Counts EQ filters only; crossovers are described by the two flags and by the skipped
        // list.
        std::size_t count;
        // Tells whether a low pass was found. It comes before the high pass flag, in the same
        // order as the arguments of the call below.
        bool low;
        bool high;
        // On an input, extra crossovers get no bullet of their own; they only turn filter into
        // filters in the shared line. Unsupported types keep their own bullet, placed before that
        // line.
        std::vector<S> skipped;
        bool output;
        // Holds the part that varies; the ending common to all rows is added in the comparison.
        std::string headline;
        std::vector<std::string> lines;
    } cases[] = {
        {"output, both",
         2,
         true,
         true,
         {S{S::ExtraHighPass{}}},
         true,
         "2 EQ filters imported, along with high and low pass crossover filters into the Crossover "
         "Editor.",
         {extra_high}},
        {"output, high only",
         1,
         false,
         true,
         {S{S::ExtraHighPass{}}},
         true,
         "1 EQ filter imported, along with a high pass filter into the Crossover Editor.",
         {extra_high}},
        {"output, low only",
         0,
         true,
         false,
         {S{S::ExtraLowPass{}}, S{S::Unsupported{"XO"}}},
         true,
         "0 EQ filters imported, along with a low pass filter into the Crossover Editor.",
         {extra_low, "\u2022 An unsupported filter of the type \"XO\" has been skipped."}},
        {"output, neither",
         3,
         false,
         false,
         {S{S::Unsupported{"LP"}}},
         true,
         "3 EQ filters imported.",
         {"\u2022 An unsupported filter of the type \"LP\" has been skipped."}},
        {"input, both with extra",
         2,
         true,
         true,
         {S{S::ExtraHighPass{}}},
         false,
         "2 EQ filters imported.",
         {"\u2022 High and low pass filters" + input_tail}},
        {"input, two high",
         1,
         false,
         true,
         {S{S::ExtraHighPass{}}},
         false,
         "1 EQ filter imported.",
         {"\u2022 How pass filters" + input_tail}},
        {"input, high and unsupported",
         1,
         false,
         true,
         {S{S::Unsupported{"BP"}}},
         false,
         "1 EQ filter imported.",
         {"\u2022 An unsupported filter of the type \"BP\" has been skipped.",
          "\u2022 How pass filter" + input_tail}},
        {"input, two low",
         1,
         true,
         false,
         {S{S::ExtraLowPass{}}},
         false,
         "1 EQ filter imported.",
         {"\u2022 Low pass filters" + input_tail}},
    };
    for (const Case& c : cases) {
        const auto summary =
            new_or_import::import_summary_text(c.count, c.low, c.high, c.skipped, c.output);
        EXPECT_EQ(summary.headline, c.headline + "\n\nHowever, there were some exceptions:")
            << c.name;
        // Compares whole lists, so the order of the bullets matters as well as their text.
        EXPECT_EQ(summary.lines, c.lines) << c.name;
    }
}

}  // namespace
}  // namespace quorvane::screen::filter_editor::editor_type::eq_filters
