/*
 * Drives the equaliser cards, the filter parameter controls and the FIR page through a test
 * harness, using simulated pointer and keyboard input. Each harness gets a size and a lambda that
 * builds the view from a local model held by reference, so the model is declared first and must
 * outlive it. Input queues messages, which a test drains and inspects. Only the FIR editing test
 * feeds them back, through fir_update followed by a rebuild; elsewhere the model stays as the test
 * set it. Helpers such as new_filter_budget, fir_view_facts and stability_warning_text are also
 * called directly, without a harness.
 */
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <quorvane/screen/filter_editor/editor_type/crossover/stability_warning.hpp>
#include <quorvane/screen/filter_editor/editor_type/eq_filters/filter_type/params_view.hpp>
#include <quorvane/screen/filter_editor/editor_type/eq_filters/view.hpp>
#include <quorvane/screen/filter_editor/editor_type/fir/view.hpp>
#include <ui/operation.hpp>
#include <ui/testing/harness.hpp>

#include "closed_dialogs.hpp"

namespace quorvane::screen::filter_editor::editor_type {
namespace {

using namespace eq_filters;
using eq_filters::filter_type::FilterParamMessage;
using EM = EqFiltersMessage;

// The bounds come back through the captured found, since the operation itself yields only an empty
// message. The operation must have run and finished before found is read. When no container
// reports bounds for the id the result is nullopt, which tests use both to show that a card is
// absent and to stop before dereferencing.
std::optional<ui::Rectangle> bounds_of(ui::testing::Harness& h, const std::string& id) {
    std::optional<ui::Rectangle> found;
    auto op =
        ui::operation::find_container(ui::widget::Id(id), [&](std::optional<ui::Rectangle> r) {
            found = r;
            return ui::Message{};
        });
    h.operate(*op);
    (void)op->finish();
    return found;
}

ui::Point centre(const ui::Rectangle& r) {
    return {r.x + r.width / 2, r.y + r.height / 2};
}

// Draining empties the queue, so a second call gives only what was produced since the first; tests
// rely on this to tell one pointer move from the next. Each message is taken as an
// EqFiltersMessage, so this suits only a harness showing the equaliser view.
std::vector<EqFiltersMessage> eq_messages(ui::testing::Harness& h) {
    std::vector<EqFiltersMessage> out;
    for (auto& m : h.take_messages()) {
        out.push_back(std::move(m).take<EqFiltersMessage>());
    }
    return out;
}

// The parameters keep their defaults. A default Peak band costs one biquad, which the budget test
// depends on when it fills an editor with 63 of them.
EqFilterEditor band(FilterType type, bool enabled = true) {
    EqFilterEditor e;
    e.filter_type = type;
    e.enabled = enabled;
    return e;
}

TEST(EqFiltersView, CardIdsAndTitles) {
    EqFiltersEditor editor;
    for (int i = 0; i < 10; ++i) {
        editor.filters.push_back(band(FilterType::Peak));
    }
    // Ten cards of 250 already take 2500 pixels before any gaps, so the harness is made 3200 wide
    // to leave room for them and the new-filter card.
    ui::testing::Harness h(
        {3200, 500}, [&] { return eq_filters_view(editor, true, 64, std::nullopt, std::nullopt); });
    EXPECT_TRUE(bounds_of(h, "new-filter"));
    // Card ids count from 1, while the indices in messages and in filter_colour count from 0.
    for (int n = 1; n <= 10; ++n) {
        const auto card = bounds_of(h, "filter-card-" + std::to_string(n));
        ASSERT_TRUE(card) << n;
        EXPECT_FLOAT_EQ(card->width, 250.0F);
        EXPECT_FLOAT_EQ(card->height, 350.0F);
    }
    EXPECT_FALSE(bounds_of(h, "filter-card-11"));
    // Colours five indices apart are the same: 9 matches 4, and 5 matches 0.
    EXPECT_EQ(filter_colour(9), filter_colour(4));
    EXPECT_EQ(filter_colour(5), filter_colour(0));
    EXPECT_EQ(filter_colour(7), ui::Color::rgb8(214, 153, 0));
}

TEST(EqFiltersView, DimmedCardsReportNoPointerMovement) {
    EqFiltersEditor editor;
    editor.filters.push_back(band(FilterType::Peak, false));
    editor.filters.push_back(band(FilterType::Notch, true));
    // The second argument says whether the cards have enable switches. With true, a disabled band
    // is dimmed; the later harness passes false for the same editor and gets a message from the
    // first card too.
    ui::testing::Harness h(
        {1200, 500}, [&] { return eq_filters_view(editor, true, 64, std::nullopt, std::nullopt); });
    const auto off = bounds_of(h, "filter-card-1");
    const auto on = bounds_of(h, "filter-card-2");
    ASSERT_TRUE(off && on);
    // A point 5 pixels in from the card's lower left corner is inside the card's bounds, so the
    // missing message is due to dimming and not to the pointer missing the card.
    h.move_cursor({off->x + 5, off->bottom() - 5});
    EXPECT_TRUE(eq_messages(h).empty());
    h.move_cursor({on->x + 5, on->bottom() - 5});
    auto entered = eq_messages(h);
    ASSERT_EQ(entered.size(), 1U);
    const auto& filter = std::get<EM::Filter>(entered[0].value);
    // The card with id 2 reports index 1, because messages carry the zero-based position in
    // editor.filters.
    EXPECT_EQ(filter.index, 1U);
    EXPECT_TRUE(std::get<FilterMessage::Select>(filter.message.value).selected);

    // Without switches nothing is dimmed.
    ui::testing::Harness plain({1200, 500}, [&] {
        return eq_filters_view(editor, false, 64, std::nullopt, std::nullopt);
    });
    const auto first = bounds_of(plain, "filter-card-1");
    plain.move_cursor({first->x + 5, first->bottom() - 5});
    EXPECT_EQ(eq_messages(plain).size(), 1U);
}

TEST(EqFiltersView, AddButtonFollowsTheBiquadBudget) {
    EqFiltersEditor editor;
    for (int i = 0; i < 63; ++i) {
        editor.filters.push_back(band(FilterType::Peak));
    }
    editor.new_filter_type = FilterType::HighShelf;
    // Slope index 2 makes the shelf cost two biquads, so 63 existing bands plus the new one
    // propose 65, one over the limit of 64. A new Peak would have brought the total to exactly 64.
    editor.new_filter.high_shelf.slope = 2;
    const auto budget = new_filter_budget(editor, 64);
    EXPECT_EQ(budget.proposed, 65U);
    EXPECT_FALSE(budget.can_add());
    EXPECT_EQ(add_button_tip(budget, 64),
              "Max number of biquads exceeded (proposed: 65; max : 64)");
    ui::testing::Harness h(
        {1200, 500}, [&] { return eq_filters_view(editor, true, 64, std::nullopt, std::nullopt); });
    const auto add = bounds_of(h, "new-filter-add");
    ASSERT_TRUE(add);
    (void)h.take_messages();
    // The queue was emptied just before, so what follows comes from this click. The pointer may
    // still cause other messages on its way, so the loop rules out Add alone and does not demand
    // an empty queue.
    h.click(centre(*add));
    for (auto& m : eq_messages(h)) {
        EXPECT_FALSE(std::holds_alternative<EM::NewOrImport>(m.value) &&
                     std::holds_alternative<NewOrImportMessage::Add>(
                         std::get<EM::NewOrImport>(m.value).message.value));
    }

    // An input at 59 of 60 with a new Peak can add.
    EqFiltersEditor input;
    input.filters.assign(59, band(FilterType::Peak));
    input.new_filter_type = FilterType::Peak;
    // 59 bands and one more make 60, which equals the limit. The limit is inclusive, so the button
    // stays enabled.
    EXPECT_TRUE(new_filter_budget(input, 60).can_add());
    EXPECT_EQ(add_button_tip(new_filter_budget(input, 60), 60), "Add filter");

    // A typed, unapplied Custom coefficient blocks the button but keeps the tip.
    input.new_filter_type = FilterType::Custom;
    // edit changes the coefficient's text without committing its value. can_add therefore depends
    // on more than the count: the total here is still 60 of 60, yet adding is blocked. The tip
    // reports only an exceeded budget, so its text cannot be used to tell whether the button is
    // enabled.
    input.new_filter.custom.sections[0].b1.edit("0.5");
    const auto pending = new_filter_budget(input, 60);
    EXPECT_FALSE(pending.can_add());
    EXPECT_EQ(add_button_tip(pending, 60), "Add filter");

    EqFiltersEditor fresh;  // the view borrows the models: it must outlive the harness
    fresh.new_filter_type = FilterType::Peak;
    ui::testing::Harness ok(
        {1200, 500}, [&] { return eq_filters_view(fresh, true, 64, std::nullopt, std::nullopt); });
    (void)ok.take_messages();
    ok.click(centre(*bounds_of(ok, "new-filter-add")));
    bool added = false;
    for (auto& m : eq_messages(ok)) {
        if (const auto* n = std::get_if<EM::NewOrImport>(&m.value)) {
            added = added || std::holds_alternative<NewOrImportMessage::Add>(n->message.value);
        }
    }
    EXPECT_TRUE(added);
}

// The kinds of Custom message a sweep of clicks along the tab row gives.
std::vector<std::size_t> tab_row_messages(const filter_type::CustomParams& custom) {
    filter_type::EqFilterParams params = filter_type::default_eq_filter_params();
    params.custom = custom;
    ui::testing::Harness h(
        {226, 300}, [&] { return filter_type::filter_params_view(params, FilterType::Custom); });
    std::vector<std::size_t> kinds;
    // Clicks land at x = 1, 4, 7 and so on up to 223, a step small enough not to jump over a
    // narrow button. The messages are never applied to params, so the row keeps the same tabs for
    // the whole sweep.
    for (float x = 1; x < 226; x += 3) {
        h.click({x, 11});
        for (auto& m : h.take_messages()) {
            auto p = std::move(m).take<FilterParamMessage>();
            const auto& c = std::get<FilterParamMessage::Custom>(p.value).message;
            // Each kind is kept once and the list is sorted afterwards, so the result does not
            // depend on where in the row a button sits or how many clicks hit it.
            if (std::find(kinds.begin(), kinds.end(), c.field.index()) == kinds.end()) {
                kinds.push_back(c.field.index());
            }
        }
    }
    std::sort(kinds.begin(), kinds.end());
    return kinds;
}

TEST(FilterParamsView, CustomSectionTabs) {
    // These are positions of the alternatives in the message's field variant. Reordering that
    // variant, or inserting an alternative before one of these, means updating the numbers.
    constexpr std::size_t add = 0;
    constexpr std::size_t select = 3;
    constexpr std::size_t remove = 5;
    filter_type::CustomParams one;
    EXPECT_EQ(tab_row_messages(one), (std::vector<std::size_t>{add, select}));  // "x" disabled
    filter_type::CustomParams three;
    three.sections.resize(3, filter_type::new_identity_section());
    EXPECT_EQ(tab_row_messages(three), (std::vector<std::size_t>{add, select, remove}));
    filter_type::CustomParams four;
    four.sections.resize(4, filter_type::new_identity_section());
    EXPECT_EQ(tab_row_messages(four), (std::vector<std::size_t>{select, remove}));  // no "+"
}

TEST(StabilityWarningText, MarginalAndUnstable) {
    using crossover::StabilityWarning;
    // The first field is a zero-based section index shown from 1, so 0 reads as Section 1 and 3 as
    // Section 4. The magnitude is rounded to seven decimals: 0.99999949 becomes 0.9999995, and
    // 0.99999996 becomes 1.0000000 although the pole is still inside the circle.
    EXPECT_EQ(crossover::stability_warning_text({0, 0.99999949, false}),
              "Marginal in float32. Section 1's poles are within a few float32 steps of the unit "
              "circle (|pole| = 0.9999995). Realisable as-is, but a small change to frequency or Q "
              "could push them outside.");
    EXPECT_NE(crossover::stability_warning_text({3, 0.99999996, false}).find("Section 4's"),
              std::string::npos);
    EXPECT_NE(crossover::stability_warning_text({3, 0.99999996, false}).find("= 1.0000000)"),
              std::string::npos);
    EXPECT_NE(crossover::stability_warning_text({0, 0.999999, false}).find("= 0.9999990)"),
              std::string::npos);
    const std::string unstable = crossover::stability_warning_text({7, 1.5, true});
    // The size covers the whole text in bytes for this section and magnitude, so a change of
    // wording or number format can require a new figure.
    EXPECT_EQ(unstable.size(), 216U);
}

// --- FIR ---

using fir::FirEditor;
using fir::FirMessage;

TEST(FirView, TwentyThousandTapsOverTheLimit) {
    FirEditor editor = fir::fir_editor_from_taps({}, true);
    // The list is set directly, without going through the text. It differs from the empty applied
    // list, so changed is true, but 20,000 taps exceed 16,384 and being over the limit wins: Apply
    // stays disabled.
    editor.working = std::vector<double>(20000, 0.001);
    const auto facts = fir::fir_view_facts(editor, 16384);
    EXPECT_TRUE(facts.over_limit);
    EXPECT_TRUE(facts.changed);
    EXPECT_TRUE(facts.text_warning);
    EXPECT_FALSE(facts.apply_enabled);
    EXPECT_EQ(fir::tap_counter_text(facts.count, 16384), "20,000 out of 16,384 taps used");
    // A missing count shows as a dash, while the limit is still printed with its thousands
    // separator.
    EXPECT_EQ(fir::tap_counter_text(std::nullopt, 36864), "- out of 36,864 taps used");
    const auto style =
        fir::fir_warning_editor_style(ui::Theme::dark(), ui::widget::text_editor::Status::Focused);
    EXPECT_EQ(style.border.color, ui::Color::rgb8(210, 210, 45));
    EXPECT_FLOAT_EQ(style.border.width, 1.0F);

    editor.saved_text.reset();
    // The view works on this same editor object, so the checks on shown and content below read the
    // state left after the harness has built it.
    ui::testing::Harness h({1600, 800},
                           [&] { return fir::fir_view(editor, true, 16384, std::nullopt); });
    EXPECT_EQ(editor.shown, 1);
    ASSERT_TRUE(editor.content);
    const auto apply = bounds_of(h, "fir-apply");
    ASSERT_TRUE(apply);
    (void)h.take_messages();
    h.click(centre(*apply));
    for (auto& m : h.take_messages()) {
        EXPECT_FALSE(std::holds_alternative<FirMessage::Apply>(m.get_if<FirMessage>()->value));
    }
}

TEST(FirView, BordersAndButtonsByState) {
    FirEditor editor = fir::fir_editor_from_taps({0.5F, 0.25F}, true);
    // The limit of 2 equals the number of taps, and the warning starts only above it: three taps
    // against the same limit do warn.
    auto facts = fir::fir_view_facts(editor, 2);
    EXPECT_FALSE(facts.text_warning);  // exactly at the limit
    EXPECT_FALSE(facts.differs_from_stored);
    EXPECT_FALSE(facts.apply_enabled);
    editor.working = std::vector<double>{0.5, 0.25, 1.0};
    EXPECT_TRUE(fir::fir_view_facts(editor, 2).text_warning);  // one more
    // Text that cannot be parsed warns whatever the limit, counts as different from the stored
    // taps and can never be applied here, since there is no list to send.
    editor.working = fir::Unparsable{4};
    facts = fir::fir_view_facts(editor, 16384);
    EXPECT_TRUE(facts.text_warning);
    EXPECT_TRUE(facts.differs_from_stored);
    EXPECT_FALSE(facts.apply_enabled);
    // An edit below single precision's resolution enables Apply but not Undo Changes.
    editor.working = std::vector<double>{0.5 + 1e-12, 0.25};
    facts = fir::fir_view_facts(editor, 16384);
    EXPECT_TRUE(facts.apply_enabled);
    EXPECT_FALSE(facts.differs_from_stored);
    // An empty text parses to no taps: the standard border.
    editor.working = std::vector<double>{};
    EXPECT_FALSE(fir::fir_view_facts(editor, 16384).text_warning);
}

// Select all, then type, paste, backspace or indent through the view's editor.
TEST(FirView, EditsOverTheWholeTextThroughTheEditor) {
    FirEditor editor = fir::fir_editor_from_taps({0.5F, 0.25F, 0.125F}, true);
    bool busy = false;
    auto dialogs = std::make_shared<testing::ClosedDialogs>();
    ui::testing::Harness h({1600, 800},
                           [&] { return fir::fir_view(editor, true, 16384, std::nullopt); });
    // Applies the queued messages to the model and then rebuilds, so that the next input meets a
    // view made from the updated editor. It has to follow each input; otherwise later keys would
    // act on stale text or selection.
    const auto run = [&] {
        for (auto& m : h.take_messages()) {
            if (auto* f = m.get_if<FirMessage>()) {
                (void)fir::fir_update(editor, std::move(*f), nullptr, busy, dialogs);
            }
        }
        h.rebuild();
    };
    // The chord is assembled by hand because it needs the control modifier. It ends with run, so
    // the selection is in place before the next key.
    const auto select_all = [&] {
        ui::keyboard::KeyPressed key;
        key.key = ui::keyboard::Key::character("a");
        key.modified_key = key.key;
        key.modifiers.control = true;
        h.send(ui::Event{ui::keyboard::Event{key}});
        run();
    };
    // The position depends on the 1600 by 800 layout and must fall within the text editor, or the
    // keys that follow have no focused target.
    h.click({1300, 100});  // focus the editor
    run();
    select_all();
    h.type("1");
    run();
    EXPECT_EQ(editor.content->text(), "1");
    // One typed character replaces all three selected lines, and the working list is parsed again
    // from the new text at once, without a commit.
    EXPECT_EQ(editor.working, (fir::Working{std::vector<double>{1.0}}));
    select_all();
    h.press_key(ui::keyboard::Named::Backspace);
    run();
    EXPECT_EQ(editor.content->text(), "");
    select_all();
    h.type("2");
    run();
    select_all();
    // Tab with everything selected must neither replace the selection nor leave whitespace behind,
    // so the text is still 2.
    h.press_key(ui::keyboard::Named::Tab);
    run();
    EXPECT_EQ(editor.content->text(), "2");
}

}  // namespace
}  // namespace quorvane::screen::filter_editor::editor_type
