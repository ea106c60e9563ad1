/*
 * Drives scrollables, pick lists and popovers without a window and checks what comes back. Apart
 * from the two placement tests, which call the geometry directly, a Harness holds a lambda that
 * builds the elements, receives pointer, wheel, touch or key input, and is then read through its
 * messages, its operations or a rendered picture. Scroll offsets and open menus live in the
 * harness's tree rather than in the elements, so they are mostly inferred from which row a click
 * hits. Messages gather in the harness, so tests drain those they don't care about before counting
 * others.
 */
#include <map>
#include <string>

#include <ui/widget/button.hpp>
#include <ui/widget/container.hpp>
#include <ui/widget/flex.hpp>
#include <ui/widget/pick_list.hpp>
#include <ui/widget/popover.hpp>
#include <ui/widget/scrollable.hpp>
#include <ui/widget/space.hpp>
#include <ui/widget/text.hpp>

#include "widget_support.hpp"

namespace ui::widget {
namespace {

using test::take;
using ui::testing::Harness;

// Negative lines scroll towards the end. The expectations throughout rest on one line being worth
// 60 pixels.
Event wheel(float lines) {
    return Event{mouse::Event{mouse::WheelScrolled{mouse::ScrollDelta::lines(0, lines)}}};
}

// The row number tells which row lay under the click, and so reveals the scroll offset.
struct Clicked {
    int row = 0;
};

// Twenty 30-pixel rows in a 100-pixel-high list.
Element list(std::function<Message(scrolling::Viewport)> on_scroll = nullptr) {
    // Padding is zero so that row i covers exactly 30i to 30i + 30. The content is 600 high and
    // the largest offset is 500; many expected rows below depend on these numbers.
    std::vector<Element> rows;
    for (int i = 0; i < 20; ++i) {
        rows.emplace_back(button(Space(Length::fill(), Length::fixed(30)))
                              .padding(0)
                              .width(Length::fill())
                              .on_press(Clicked{i}));
    }
    auto s = scrollable(column(std::move(rows)))
                 .id(Id("list"))
                 .width(Length::fixed(120))
                 .height(Length::fixed(100));
    // The callback is attached only when one was given; an empty std::function would throw if it
    // were called.
    if (on_scroll) {
        return std::move(s).on_scroll(std::move(on_scroll));
    }
    return s;
}

TEST(Scrollable, WheelScrollsAndClicksReachTheScrolledRow) {
    std::vector<Vector> seen;
    Harness h({200, 200}, [&] {
        // Records the offset of each reported scroll before passing it on as a message, so the
        // test can check both how often and how far the list moved.
        return list([&](scrolling::Viewport v) {
            seen.push_back(v.offset);
            return Message::make(v);
        });
    });
    h.move_cursor({50, 50});
    EXPECT_EQ(h.send(wheel(-1)), ui::Status::Captured);  // 60 pixels down
    (void)h.take_messages();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], (Vector{0, 60}));
    h.click({50, 15});  // 15 + 60 = 75: the third row
    auto got = take<Clicked>(h);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].row, 2);
    // Past the end it stops at 600 - 100.
    for (int i = 0; i < 20; ++i) {
        // Together with the first notch this asks for 21 * 60 = 1260 pixels, far beyond the 500
        // available.
        h.send(wheel(-1));
    }
    (void)h.take_messages();
    EXPECT_EQ(seen.back(), (Vector{0, 500}));
}

// Texts by where the window shows them, and by the bounds their layout gives.
struct TextPlaces final : operation::OnScreen {
    // Both maps are keyed by the text itself, so texts must be unique within a test; of two equal
    // ones the later would replace the earlier.
    std::map<std::string, Rectangle> shown;
    std::map<std::string, Rectangle> laid_out;
    // The stored bounds ignore scrolling, while on_screen() takes into account the scrollables
    // that enclose the text.
    void text(const operation::Id*, const Rectangle& bounds, std::string_view t) override {
        shown[std::string(t)] = on_screen(bounds);
        laid_out[std::string(t)] = bounds;
    }
};

// Ten 30-pixel rows "r0".."r9" in a 100-pixel area; the outer area holds a 50-pixel gap, the
// inner area and another 300-pixel gap in 200 pixels.
Element nested_lists() {
    std::vector<Element> rows;
    for (int i = 0; i < 10; ++i) {
        // The label is built from a single digit, which works only for rows 0 to 9.
        rows.emplace_back(
            text(std::string{'r', static_cast<char>('0' + i)}).height(Length::fixed(30)));
    }
    // Ten rows make 300 pixels in 100, so the inner offset ends at 200. The outer content is 50 +
    // 100 + 30 + 300 = 480 in 200, so it can move by up to 280.
    auto inner =
        scrollable(column(std::move(rows))).width(Length::fill()).height(Length::fixed(100));
    return scrollable(column(elements(Space(Length::fill(), Length::fixed(50)), std::move(inner),
                                      text("after").height(Length::fixed(30)),
                                      Space(Length::fill(), Length::fixed(300)))))
        .width(Length::fixed(120))
        .height(Length::fixed(200));
}

TEST(Scrollable, OperationsOnScreenSeeTheTextsWhereTheWheelMovedThem) {
    Harness h({200, 300}, [] { return nested_lists(); });
    // The inner area at the cursor takes the wheel first: 60 down, "r2" at 50 + 60 - 60.
    h.move_cursor({20, 60});
    EXPECT_EQ(h.send(wheel(-1)), ui::Status::Captured);
    TextPlaces after_inner;
    h.operate(after_inner);
    // Row "r2" is laid out at 50 + 2 * 30 = 110 and shown 60 higher. "after" stays at 150 because
    // the outer area has not moved.
    EXPECT_EQ(after_inner.shown.at("r2").y, 50.0f);
    EXPECT_EQ(after_inner.laid_out.at("r2").y, 110.0f) << "layout bounds ignore scrolling";
    EXPECT_EQ(after_inner.shown.at("after").y, 150.0f);
    // The inner area to its end (300 - 100), then the outer one by 60 from below it: the
    // translations add up.
    for (int i = 0; i < 4; ++i) {
        // With the first notch these ask for 300 pixels, but the inner area stops at 200. The last
        // notch finds it already at its end and must not move the outer area, since the checks
        // below allow that one only the single later step of 60.
        static_cast<void>(h.send(wheel(-1)));
    }
    // The inner area occupies 50 to 150, so at 170 the pointer is over the outer area alone.
    h.move_cursor({20, 170});
    EXPECT_EQ(h.send(wheel(-1)), ui::Status::Captured);
    TextPlaces both;
    h.operate(both);
    // Row "r9" is laid out at 50 + 270 = 320; less 200 for the inner and 60 for the outer offset
    // it is shown at 60.
    EXPECT_EQ(both.shown.at("r9").y, 50.0f + 270.0f - 200.0f - 60.0f);
    EXPECT_EQ(both.shown.at("after").y, 150.0f - 60.0f);
    EXPECT_EQ(both.laid_out.at("after").y, 150.0f);
}

TEST(Scrollable, ScrollerDragAndRailPress) {
    Harness h({200, 200}, [] { return list(); });
    // Scroller: 100 * 100/600 high at the right edge; drag it down by half the travel.
    h.press({115, 5});
    // The scroller is 16.7 high and travels 83.3, so half the travel is 41.7. Starting from the
    // grabbed point at 5 keeps the grip out of the sum, and half the travel gives half of the
    // 500-pixel range.
    h.move_cursor({115, 5 + (100 - 100.0f / 6.0f) / 2.0f});
    h.release({115, 5 + (100 - 100.0f / 6.0f) / 2.0f});
    h.click({50, 5});
    auto got = take<Clicked>(h);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].row, 8);  // offset 250: 5 + 250 = 255 → row 8
}

TEST(Scrollable, SnapAndScrollToById) {
    Harness h({200, 200}, [] { return list(); });
    // Snapping takes fractions of the range, so 1 means the bottom: offset 500, where a click at
    // 95 lands at 595, in the last row.
    auto snap = operation::snap_to(Id("list"), {0, 1});
    h.operate(*snap);
    h.click({50, 95});
    auto got = take<Clicked>(h);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].row, 19);
    // This one takes pixels from the start rather than a fraction, and replaces the old offset: 5
    // + 30 = 35 is in row 1.
    auto to = operation::scroll_to(Id("list"), {0, 30});
    h.operate(*to);
    h.click({50, 5});
    EXPECT_EQ(take<Clicked>(h).at(0).row, 1);
}

TEST(Scrollable, OffsetSurvivesRebuildsAndEndAnchorKeepsBottom) {
    Harness h({200, 200}, [] { return list(); });
    h.move_cursor({50, 50});
    // Two notches are 120 pixels. The rebuild makes new elements, yet the click at 5 + 120 = 125
    // must still hit row 4.
    h.send(wheel(-2));
    h.rebuild();
    h.click({50, 5});
    EXPECT_EQ(take<Clicked>(h).at(0).row, 4);

    // Captured by reference below, so changing it and rebuilding makes the content grow in place.
    int rows = 5;
    Harness e({200, 200}, [&] {
        std::vector<Element> items;
        for (int i = 0; i < rows; ++i) {
            items.emplace_back(button(Space(Length::fixed(50), Length::fixed(30)))
                                   .padding(0)
                                   .on_press(Clicked{i}));
        }
        // With the anchor at the end, an untouched list starts at its bottom: 150 pixels of rows
        // in 100 give offset 50, and a click at 95 lands at 145, in row 4.
        return scrollable(column(std::move(items)))
            .height(Length::fixed(100))
            .vertical_bar({10, 0, 10, scrolling::Anchor::End, std::nullopt});
    });
    e.click({10, 95});
    EXPECT_EQ(take<Clicked>(e).at(0).row, 4);
    rows = 8;  // content grows: the view stays at the bottom
    e.rebuild();
    // Eight rows are 240 high, so the bottom is now at offset 140 and 95 + 140 = 235 is in row 7.
    // An offset still counted from the top would have stayed at 50 and hit row 4 again.
    e.click({10, 95});
    EXPECT_EQ(take<Clicked>(e).at(0).row, 7);
}

TEST(Scrollable, TouchDragScrolls) {
    Harness h({200, 200}, [] { return list(); });
    h.send(Event{touch::Event{touch::FingerPressed{1, {50, 90}}}});
    // The finger moves up by 60 and the content follows it, so the offset becomes 60 and the later
    // click at 5 lands at 65, in row 2. Messages from the gesture itself are dropped first, so
    // that only the click is judged.
    h.send(Event{touch::Event{touch::FingerMoved{1, {50, 30}}}});
    h.send(Event{touch::Event{touch::FingerLifted{1, {50, 30}}}});
    (void)h.take_messages();
    h.click({50, 5});
    EXPECT_EQ(take<Clicked>(h).at(0).row, 2);
}

TEST(Scrollable, TouchesReachTheScrolledRow) {
    Harness h({200, 200}, [] { return list(); });
    h.move_cursor({50, 50});
    h.send(wheel(-1));  // 60 down
    (void)h.take_messages();
    // Press and lift at one point are a tap, not a drag, and must act on the row shown there: the
    // touch position needs the same shift by the offset as the pointer.
    h.send(Event{touch::Event{touch::FingerPressed{7, {50, 15}}}});
    h.send(Event{touch::Event{touch::FingerLifted{7, {50, 15}}}});
    auto got = take<Clicked>(h);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].row, 2);  // 15 + 60 = 75
}

TEST(Scrollable, DrawsContentScrolledAndTheBar) {
    // Ten rows of 30 in 100 pixels leave something to scroll, so the bar is drawn. The second
    // picture differs only in the pointer, which has moved from the rows onto the bar.
    Harness h({120, 100}, [] {
        std::vector<Element> rows;
        for (int i = 0; i < 10; ++i) {
            rows.emplace_back(text("Row " + std::to_string(i)).height(Length::fixed(30)));
        }
        return scrollable(column(std::move(rows)).width(Length::fill()))
            .width(Length::fill())
            .height(Length::fill());
    });
    h.move_cursor({50, 50});
    h.send(wheel(-1));
    test::expect_reference(h.render(), "scrollable_scrolled");
    h.move_cursor({115, 30});
    test::expect_reference(h.render(), "scrollable_bar_hovered");
}

// --- pick list and menu ---

struct Chosen {
    std::string value;
};
struct Closed {};

// Labels count from zero, so the third row of a menu reads "Option 2".
std::vector<std::string> options(int n) {
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) {
        out.push_back("Option " + std::to_string(i));
    }
    return out;
}

// Puts a field 150 wide at x = 10 and y = top, using only the container's padding. Since the
// selection is a fixed argument, a choice is reported but never changes what the field shows on
// the next rebuild.
Element pick_at(float top, int count, std::optional<std::size_t> selected = std::nullopt) {
    auto opts = options(count);
    // The callback keeps its own copy of the options, because it runs after this function has
    // returned and the local list is gone.
    return container(PickList(opts, selected,
                              [opts](std::size_t i) { return Message::make(Chosen{opts[i]}); })
                         .placeholder("Pick one")
                         .width(Length::fixed(150))
                         .on_close(Closed{}))
        .padding(Padding{top, 0, 0, 10});
}

TEST(PickList, FieldSizeAndMenuBelowWhenMoreRoomThere) {
    Harness h({400, 400}, [] { return pick_at(100, 5); });
    const Rectangle field = Layout(h.ui().root_layout()).child(0).bounds();
    EXPECT_EQ(field.width, 150.0f);
    // One text line of 15 * 1.3 = 19.5 plus 10 of padding makes 29.5. Menu rows have the same
    // height, and the later tests compute with it.
    EXPECT_NEAR(field.height, 15.0f * 1.3f + 10.0f, 0.01f);
    h.click({20, 110});
    EXPECT_TRUE(h.take_messages().empty());
    h.rebuild();  // still open: the flag lives in the tree
    // Rows are as high as the field: option 2 lies in the third row below the field.
    const float row = field.height;
    // Two and a half rows below the field is the middle of the third row, so small differences in
    // rounding cannot change which option is hit.
    h.click({20, field.bottom() + 2.5f * row});
    auto got = take<Chosen>(h);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].value, "Option 2");
    // Chosen: closed, so another click below does nothing.
    h.click({20, field.bottom() + 2.5f * row});
    EXPECT_TRUE(h.take_messages().empty());
}

TEST(PickList, OpensAboveWhenRoomsAreEqualAndScrollsWhenShort) {
    // Field 29.5 high at 185.25 in a 400 high window: both rooms equal.
    Harness h({400, 400}, [] { return pick_at(185.25f, 30); });
    const Rectangle field = Layout(h.ui().root_layout()).child(0).bounds();
    // 185.25 + 29.5 + 185.25 = 400. The case is worthless unless both rooms are really equal, so
    // this is asserted before the menu opens.
    ASSERT_NEAR(field.y, 400 - field.bottom(), 0.01f);
    h.click({20, field.y + 5});
    // The menu fills the room above exactly; its last visible row sits on the field's top.
    h.click({20, field.y - 5});
    // On a tie the menu goes above the field, so the click just above the field's top has to land
    // in it. A menu opened below would have yielded no choice at all.
    auto got = take<Chosen>(h);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].value, "Option 6");  // floor((185.25 - 5) / 29.5)
}

TEST(PickList, MenuKeepsItsScrollPositionAcrossOpenings) {
    Harness h({400, 200}, [] { return pick_at(10, 40); });
    const Rectangle field = Layout(h.ui().root_layout()).child(0).bounds();
    h.click({20, field.y + 5});
    // The wheel goes to what is under the pointer, so the pointer has to be over the open menu
    // before the notch.
    h.move_cursor({20, field.bottom() + 20});
    h.send(wheel(-1));    // 60 pixels
    h.click({300, 150});  // beside the menu: closes it
    EXPECT_EQ(take<Closed>(h).size(), 1u);
    h.click({20, field.y + 5});
    h.click({20, field.bottom() + 5});
    auto got = take<Chosen>(h);
    ASSERT_EQ(got.size(), 1u);
    // The second opening must start at the old offset of 60: 65 / 29.5 is about 2.2. A menu that
    // started from the top again would give "Option 0".
    EXPECT_EQ(got[0].value, "Option 2");  // (5 + 60) / 29.5
}

// Operations read the open menu's rows in sight where the window shows them: a click at a row's
// reported centre chooses that row, scrolled or not.
TEST(PickList, OpenMenuReportsTheRowsInSight) {
    // Stores the bounds exactly as reported, without any correction for scrolling, so the click
    // further down works only if the menu reports shown positions.
    struct Texts final : operation::Operation {
        std::vector<std::pair<std::string, Rectangle>> seen;
        void text(const operation::Id*, const Rectangle& bounds, std::string_view text) override {
            seen.emplace_back(std::string(text), bounds);
        }
    };
    Harness h({400, 200}, [] { return pick_at(10, 40); });
    const Rectangle field = Layout(h.ui().root_layout()).child(0).bounds();
    Texts closed;
    h.operate(closed);
    // A closed pick list reports no texts, neither its placeholder nor its options, so what is
    // seen later comes from the menu.
    EXPECT_TRUE(closed.seen.empty());
    h.click({20, field.y + 5});
    h.move_cursor({20, field.bottom() + 20});
    h.send(wheel(-1));  // 60 pixels: option 2 is the first whole row
    Texts open;
    h.operate(open);
    ASSERT_GE(open.seen.size(), 4u);
    EXPECT_EQ(open.seen.front().first, "Option 2");  // option 1 ends just at the menu's top edge
    // The menu has 160.5 pixels below the field. From offset 60 that shows options 2 to 7, six
    // rows, so the bounds of 4 and 10 rule out a report of all 40 options.
    EXPECT_LT(open.seen.size(), 10u);
    const auto third = open.seen[2];
    EXPECT_EQ(third.first, "Option 4");
    // Option 4 starts at 118 in the content and so at 58 below the menu's top. Its reported centre
    // hits it only if the offset has already been subtracted.
    h.click(third.second.center());
    auto got = take<Chosen>(h);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].value, "Option 4");
}

TEST(PickList, WheelOverClosedFieldSteps) {
    Harness h({400, 200}, [] { return pick_at(10, 3, 1); });
    h.move_cursor({20, 20});
    // Both notches step from the selection passed in, which stays at 1 because the view is a
    // constant. That gives 2 and then 0; a field that stepped from its own last choice would
    // report 1 the second time.
    h.send(wheel(-1));
    h.send(wheel(1));
    auto got = take<Chosen>(h);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].value, "Option 2");
    EXPECT_EQ(got[1].value, "Option 0");
}

TEST(PickList, TypedFacade) {
    Harness h({400, 200}, [] {
        // The typed form finds the selected entry by value and hands the callback the value itself
        // instead of an index, so one notch down from 20 must deliver 30.
        return pick_list(
            std::vector<int>{10, 20, 30}, std::optional<int>(20),
            [](int v) { return std::to_string(v) + " Hz"; }, [](int v) { return v; });
    });
    h.move_cursor({20, 10});
    h.send(wheel(-1));
    auto got = take<int>(h);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], 30);
}

TEST(PickList, DrawsClosedAndOpen) {
    Harness h({170, 140}, [] { return pick_at(5, 3, 1); });
    test::expect_reference(h.render(), "pick_list_closed");
    h.click({20, 10});
    // The field ends at 34.5, so y = 50 is over the first menu row and the picture shows it
    // hovered while option 1 is the selected one.
    h.move_cursor({20, 50});
    test::expect_reference(h.render(), "pick_list_open");
}

// --- popover ---

struct Dismissed {};
struct Tapped {
    int which = 0;
};

// The open flag is a plain argument: a dismissal is only reported, and the popover stays open
// until the view is built with false.
Element with_popover(bool open, float scroll_rows = 0) {
    std::vector<Element> rows;
    for (int i = 0; i < 10; ++i) {
        Element row =
            button(Space(Length::fixed(60), Length::fixed(30))).padding(0).on_press(Tapped{i});
        // Row 5 alone is wrapped in a container with the anchor's id, which puts the anchor at 150
        // to 180 while the list is not scrolled.
        if (i == 5) {
            row = container(std::move(row)).id(Id("anchor"));
        }
        rows.emplace_back(std::move(row));
    }
    (void)scroll_rows;
    // The rows are 300 high in 200, so the anchor can be scrolled by up to 100 and the popup has
    // to go along with it.
    return Popover(Id("anchor"),
                   scrollable(column(std::move(rows))).id(Id("rows")).height(Length::fixed(200)))
        .popup(container(Space(Length::fixed(50), Length::fixed(20)))
                   .style(container_style::bordered_box))
        .open(open)
        .on_dismiss(Dismissed{})
        .gap(4);
}

TEST(Popover, PlacedBelowTheScrolledAnchor) {
    Harness h({300, 300}, [] { return with_popover(true); });
    // Anchor: row 5 at y 150..180; popup below at 184, centred: x = (60 - 50) / 2.
    EXPECT_EQ(h.mouse_interaction(), mouse::Interaction::None);
    // The reported pointer shape tells what is on top: Idle over the popup, Pointer over a row
    // button. Row 6 lies beneath this point, so a popup that was missing or misplaced would give
    // Pointer.
    h.move_cursor({10, 190});
    EXPECT_EQ(h.mouse_interaction(), mouse::Interaction::Idle);
    // Scroll by 60: the popup follows to 124.
    h.send(wheel(-1));
    // The notch was sent with the pointer on the popup and still has to scroll the list beneath.
    // The anchor is then at 90 to 120 and the popup at 124 to 144.
    h.move_cursor({10, 130});
    EXPECT_EQ(h.mouse_interaction(), mouse::Interaction::Idle);
    // The popup has left this point, and 190 + 60 = 250 is in row 8.
    h.move_cursor({10, 190});
    EXPECT_EQ(h.mouse_interaction(), mouse::Interaction::Pointer);  // a row beneath
}

TEST(Popover, PressElsewhereDismissesAndStillReachesTheWidget) {
    Harness h({300, 300}, [] { return with_popover(true); });
    h.click({10, 10});
    auto msgs = h.take_messages();
    // One press gives two messages, and the order matters: the popover reports the dismissal
    // before the row underneath gets its click.
    ASSERT_EQ(msgs.size(), 2u);
    EXPECT_TRUE(msgs[0].holds<Dismissed>());
    EXPECT_TRUE(msgs[1].holds<Tapped>());
    // On the anchor: nothing from the popover.
    h.click({10, 160});
    // Row 5 at 150 to 180 is the anchor. It is exempt from dismissal so that a button which
    // toggles its own popover does not close and reopen it with one click.
    auto on_anchor = h.take_messages();
    ASSERT_EQ(on_anchor.size(), 1u);
    EXPECT_TRUE(on_anchor[0].holds<Tapped>());
    // On the popup: consumed.
    h.click({10, 190});
    // Row 6 lies under the popup here, so an empty list shows that the popup kept the click from
    // it.
    EXPECT_TRUE(h.take_messages().empty());
    h.press_key(keyboard::Named::Escape);
    EXPECT_EQ(take<Dismissed>(h).size(), 1u);
}

TEST(Popover, ClosedOrWithoutAnchorShowsNothing) {
    Harness h({300, 300}, [] { return with_popover(false); });
    h.move_cursor({10, 190});
    // With the popover closed, the point that would be on the popup shows row 6 again.
    EXPECT_EQ(h.mouse_interaction(), mouse::Interaction::Pointer);
    // An open popover whose anchor id occurs nowhere in its content has no place to appear and
    // must simply stay away.
    Harness none({300, 300}, [] {
        return Popover(Id("missing"), Space(Length::fill(), Length::fill()))
            .popup(Space(Length::fixed(10), Length::fixed(10)))
            .open(true);
    });
    none.click({5, 5});
    EXPECT_TRUE(none.take_messages().empty());
}

// First case: the anchor's centre is at x = 125, so a 40-wide popup starts at 105, and 200 + 20 +
// 4 = 224 leaves room for its 60 pixels. Second: only 96 pixels remain above and below for 290,
// while the right has the most room, so x = 10 + 20 + 4 = 34 and y = 150 - 145 = 5. Third: the top
// placement gives (-20, -24), and snapping moves it to the corner.
TEST(PopoverPlacement, AutoRules) {
    const Rectangle visible{0, 0, 400, 300};
    using popover::Placement;
    // Fits below: below even though above has more room.
    EXPECT_EQ(popover::place(Placement::Auto, {100, 200, 50, 20}, {40, 60}, 4, visible, false),
              (Point{105, 224}));
    // Fits nowhere vertically, most room on the right.
    EXPECT_EQ(popover::place(Placement::Auto, {10, 100, 20, 100}, {100, 290}, 4, visible, false),
              (Point{34, 5}));
    // With snapping the popup is pushed inside.
    EXPECT_EQ(popover::place(Placement::Top, {0, 10, 20, 20}, {60, 30}, 4, visible, true),
              (Point{0, 0}));
}

}  // namespace
}  // namespace ui::widget

namespace ui::widget {
namespace {

TEST(Scrollable, HorizontalTakesTheVerticalWheelAndEmbeddedBarsReserveRoom) {
    std::vector<Vector> seen;
    Harness h({100, 100}, [&] {
        // The content is 400 wide in a 100-wide area and only scrolls sideways, so an unmodified
        // vertical notch has to be turned into 60 pixels of x.
        return scrollable(Space(Length::fixed(400), Length::fixed(30)))
            .direction(scrolling::Direction::Horizontal)
            .horizontal_bar({8, 1, 6, scrolling::Anchor::Start, 4.0f})
            .width(Length::fixed(100))
            .on_scroll([&](scrolling::Viewport v) {
                seen.push_back(v.offset);
                return Message::make(v);
            });
    });
    // The embedded bar (8 + 2 margins) and its spacing of 4 are added below the content.
    EXPECT_EQ(Layout(h.ui().root_layout()).bounds().size(), (Size{100, 44}));
    h.move_cursor({50, 10});
    h.send(Event{mouse::Event{mouse::WheelScrolled{mouse::ScrollDelta::lines(0, -1)}}});
    (void)h.take_messages();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], (Vector{60, 0}));
}

TEST(Scrollable, BothDirectionsWithShiftSwappingTheWheel) {
    Harness h({100, 100}, [] {
        return scrollable(Space(Length::fixed(400), Length::fixed(400)))
            .id(Id("both"))
            .direction(scrolling::Direction::Both)
            .width(Length::fixed(100))
            .height(Length::fixed(100));
    });
    h.move_cursor({50, 50});
    // Modifiers arrive as an event of their own and are remembered, so shift has to be sent before
    // the wheel event it is meant to affect.
    h.send(Event{keyboard::Event{keyboard::ModifiersChanged{{.shift = true}}}});
    // Pixel deltas are taken as they are, without the factor of 60 for lines, so 25 pixels up on
    // the wheel become an x offset of 25.
    h.send(Event{mouse::Event{mouse::WheelScrolled{mouse::ScrollDelta::pixels(0, -25)}}});
    struct Probe final : operation::Operation {
        Vector t;
        void scrollable(const Id*, const Rectangle&, const Rectangle&, Vector translation,
                        operation::Scrollable&) override {
            t = translation;
        }
    } probe;
    h.operate(probe);
    EXPECT_EQ(probe.t, (Vector{25, 0}));
}

}  // namespace
}  // namespace ui::widget

namespace ui::widget {
namespace {

// A custom widget that lays out two children its own way (side by side, the second below
// when narrow) and embeds the stock scrolling behaviour as it comes.
class TwoPane final : public Widget {
  public:
    // The order of the two children matters: the layout, draw and update code pairs children_[i]
    // with tree.children[i] and with the i-th node inside the content.
    TwoPane(Element a, Element b) { children_ = elements(std::move(a), std::move(b)); }
    Sizing size() const override { return {Length::fill(), Length::fill()}; }
    // The tag must name the same type that state() creates, since draw() and update() downcast the
    // node's state to scrolling::State.
    Tag tag() const override { return Tag::of<scrolling::State>(); }
    State state() const override { return State::make(scrolling::State{}); }
    void diff(Tree& tree) override { tree.diff_children(children_); }
    // Lays the content out through a callback, so that the scrolling code can decide on viewport
    // and bars. The children get no limits, because content may be larger than the area. The
    // second goes directly below the first: for 300 x 80 and 50 x 80 the content is 300 x 160.
    layout::Node layout(Tree& tree, const Renderer& r, const Limits& limits) override {
        return scrolling::layout(
            props_, limits, Length::fill(), Length::fill(), [&](const Limits&) {
                auto a = children_[0].widget().layout(tree.children[0], r, Limits::none);
                auto b = children_[1].widget().layout(tree.children[1], r, Limits::none);
                b.move_to({0, a.size().height});
                const Size s{std::max(a.size().width, b.size().width),
                             a.size().height + b.size().height};
                // This node becomes child 0 of the result, with the two panes as its own children;
                // draw() and update() rely on that nesting when they ask for child(0).child(i).
                return layout::Node(s, {std::move(a), std::move(b)});
            });
    }
    void draw(const Tree& tree, Renderer& r, const Theme& theme, const ui::Style& style,
              Layout layout, Cursor cursor, const Rectangle& viewport) const override {
        scrolling::draw(tree.state.downcast<scrolling::State>(), props_, nullptr, r, theme, style,
                        layout, cursor, viewport,
                        [&](const ui::Style& s, Cursor c, const Rectangle& vp) {
                            // The cursor and viewport passed into the callback are the ones
                            // adjusted for the content. Using the outer ones here would hover and
                            // cull by unscrolled positions.
                            for (std::size_t i = 0; i < 2; ++i) {
                                children_[i].widget().draw(tree.children[i], r, theme, s,
                                                           layout.child(0).child(i), c, vp);
                            }
                        });
    }
    void update(Tree& tree, const Event& event, Layout layout, Cursor cursor, const Renderer& r,
                Shell& shell, const Rectangle& viewport) override {
        scrolling::update(tree.state.downcast<scrolling::State>(), props_, event, layout, cursor,
                          shell, viewport, [&](const Event& e, Cursor c, const Rectangle& vp) {
                              // As in drawing, the children must get the callback's cursor: with
                              // an offset of 60, a click at 30 has to reach them as 90, which is
                              // in the second pane.
                              for (std::size_t i = 0; i < 2; ++i) {
                                  children_[i].widget().update(tree.children[i], e,
                                                               layout.child(0).child(i), c, r,
                                                               shell, vp);
                              }
                          });
    }

  private:
    std::vector<Element> children_;
    // Layout, drawing and events share these properties, and the test passes equal ones to
    // scrolling::operate, so a change here has to be made there too.
    scrolling::Properties props_{scrolling::Direction::Both, {}, {}};
};

TEST(ScrollingCore, EmbedsInACustomWidget) {
    Harness h({100, 100}, [] {
        return TwoPane(
            button(Space(Length::fixed(300), Length::fixed(80))).padding(0).on_press(Clicked{1}),
            button(Space(Length::fixed(50), Length::fixed(80))).padding(0).on_press(Clicked{2}));
    });
    h.move_cursor({20, 50});
    h.send(wheel(-1));  // 60 down: the second child's top is now at 20
    h.click({20, 30});
    EXPECT_EQ(take<Clicked>(h).at(0).row, 2);
    // Dragging the horizontal scroller (content 300 wide in 90 of rail) moves sideways.
    h.press({5, 95});
    // Dragging 45 pixels along the rail moves the content by more than that, as the rail is far
    // shorter than the 300 pixels it stands for; the check only asks for over 100.
    h.move_cursor({50, 95});
    h.release({50, 95});
    (void)h.take_messages();
    struct Probe final : operation::Operation {
        Vector t;
        void scrollable(const Id*, const Rectangle&, const Rectangle&, Vector translation,
                        operation::Scrollable&) override {
            t = translation;
        }
    } probe;
    // TwoPane does not override operate(), so the test calls the scrolling core itself on the
    // root's state and layout. The last callback, which would visit the children, is empty because
    // only the translation is wanted.
    auto& tree = h.ui().tree();
    Layout root(h.ui().root_layout());
    scrolling::operate(tree.state.downcast<scrolling::State>(),
                       {scrolling::Direction::Both, {}, {}}, nullptr, root, probe,
                       [](operation::Operation&) {});
    // The sideways drag must leave the earlier vertical offset of 60 untouched.
    EXPECT_EQ(probe.t.y, 60.0f);
    EXPECT_GT(probe.t.x, 100.0f);
}

}  // namespace
}  // namespace ui::widget

namespace ui::widget {
namespace {

TEST(MenuOverlay, PlacementAndSizeRules) {
    render::SoftwareRenderer renderer;
    // The menu's row height: one text line plus the 5 pixels of padding above and below passed in
    // the menu further down.
    const float row = 15.0f * 1.3f + 10.0f;
    struct Case {
        const char* name;
        Point position;
        float field_height;
        float width;
        std::size_t count;
        Rectangle expected;
    };
    // The window is 300 x 400. In the first case 270 pixels below beat 100 above. In the second
    // both rooms are 185, so the menu goes above, from 185 - 88.5 = 96.5. In the third only 20
    // remain below, and 40 rows are cut to the 350 above. The width is what is left to the right
    // edge, 300 - 250 = 50, and never less than zero, as at x = 320.
    const Case cases[] = {
        {"below: more room there", {10, 100}, 30, 120, 3, {10, 130, 120, 3 * row}},
        {"above on equal rooms", {10, 185}, 30, 120, 3, {10, 185 - 3 * row, 120, 3 * row}},
        {"above, cut to the room", {10, 350}, 30, 120, 40, {10, 0, 120, 350}},
        {"no options: zero high", {10, 100}, 30, 120, 0, {10, 130, 120, 0}},
        {"wider than the room", {250, 100}, 30, 120, 1, {250, 130, 50, row}},
        {"beyond the right edge", {320, 100}, 30, 120, 1, {320, 130, 0, row}},
    };
    for (const auto& c : cases) {
        // Each case starts from a fresh state, so no offset or size is carried over. State,
        // hovered and label are declared before the overlay and therefore outlive it.
        menu::State state;
        std::optional<std::size_t> hovered;
        const std::function<std::string(std::size_t)> label = [](std::size_t i) {
            return std::to_string(i);
        };
        auto o = menu::make_overlay(menu::Menu{state,
                                               c.count,
                                               label,
                                               hovered,
                                               [](std::size_t i) { return Message::make(i); },
                                               nullptr,
                                               Font{},
                                               std::nullopt,
                                               std::nullopt,
                                               Padding::symmetric(5, 10),
                                               nullptr,
                                               {}},
                                    c.position, c.field_height, c.width, Size{300, 400});
        const auto node = o.get().layout(renderer, Size{300, 400});
        EXPECT_EQ(node.bounds(), c.expected) << c.name;
        // Layout also writes the menu's size back into the state, so this can be checked only
        // after the call above.
        EXPECT_EQ(state.size, c.expected.size()) << c.name;
    }
}

TEST(PickList, MenuFollowsAScrolledField) {
    Harness h({300, 300}, [] {
        std::vector<Element> items;
        items.emplace_back(Space(Length::fixed(10), Length::fixed(100)));
        items.emplace_back(pick_at(0, 3));
        items.emplace_back(Space(Length::fixed(10), Length::fixed(300)));
        return scrollable(column(std::move(items))).height(Length::fixed(300));
    });
    h.move_cursor({150, 150});
    h.send(wheel(-1));  // the field moves from 100 up to 40
    // The content is 429.5 high in 300, so the notch is not cut short. The scrolled field covers
    // 40 to 69.5 and is hit at 50.
    h.click({20, 50});
    const float row = 15.0f * 1.3f + 10.0f;
    // This is y = 113.75. A menu placed under the field's unscrolled position would begin at 129.5
    // and miss the click.
    h.click({20, 40 + row + 1.5f * row});  // the second row of the menu below the field
    auto got = take<Chosen>(h);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].value, "Option 1");
}

}  // namespace
}  // namespace ui::widget

namespace ui::widget {
namespace {

TEST(Popover, TakesOverANodeLeftByAnotherStatelessWidget) {
    bool popover = false;
    // The return type is spelled out because the two branches return different types, which a
    // lambda cannot deduce.
    Harness h({200, 200}, [&]() -> Element {
        if (!popover) {
            return row(elements(Space(Length::fixed(10), Length::fixed(10)),
                                Space(Length::fixed(10), Length::fixed(10))));
        }
        return Popover(Id("a"), container(Space(Length::fixed(10), Length::fixed(10))).id(Id("a")))
            .popup(Space(Length::fixed(20), Length::fixed(20)))
            .open(true);
    });
    // The flag is captured by reference, so the rebuild puts a popover on the very tree node that
    // held the row. The node's old children must be brought into line with the popover's content
    // and popup before anything is laid out.
    popover = true;
    h.rebuild();
    h.move_cursor({5, 20});  // on the popup below the anchor
    EXPECT_EQ(h.mouse_interaction(), mouse::Interaction::Idle);
}

}  // namespace
}  // namespace ui::widget

namespace ui::widget {
namespace {

// Where the scrollable and the container "target" lie, the latter as shown (scroll applied).
struct Placement final : operation::Operation {
    // Only the last scrollable visited is kept, so shown() is right for a tree with a single
    // scrollable around the target.
    Vector translation;
    Size content;
    std::optional<Rectangle> target;
    void scrollable(const Id*, const Rectangle&, const Rectangle& inner, Vector t,
                    operation::Scrollable&) override {
        translation = t;
        content = inner.size();
    }
    void container(const Id* id, const Rectangle& bounds) override {
        // Containers without an id are reported with a null pointer, which has to be ruled out
        // before comparing.
        if (id != nullptr && *id == Id("target")) {
            target = bounds;
        }
    }
    // Needs a found target; placement() reports a failure when there is none.
    [[nodiscard]] Rectangle shown() const { return *target - translation; }
};

// Takes a snapshot, so it has to be called again after each scroll.
Placement placement(Harness& h) {
    Placement p;
    h.operate(p);
    EXPECT_TRUE(p.target.has_value());
    return p;
}

// A button of 60 x 20 in a container named "target".
Element target_button() {
    return container(
               button(Space(Length::fixed(60), Length::fixed(20))).padding(0).on_press(Clicked{1}))
        .id(Id("target"));
}

// Scrolls the wheel a long way down (and, with shift, right) with the pointer at `at`.
void wheel_to_the_end(Harness& h, Point at, bool sideways) {
    // The pointer must be over the area first. Fifty lines are 3000 pixels, more than any content
    // here, so the offset ends at its limit whatever the case.
    h.move_cursor(at);
    h.send(wheel(-50));
    if (sideways) {
        h.send(Event{keyboard::Event{keyboard::ModifiersChanged{{.shift = true}}}});
        h.send(wheel(-50));
        // Clears shift again, so that the click that follows is a plain one.
        h.send(Event{keyboard::Event{keyboard::ModifiersChanged{}}});
    }
}

// An area sized to its viewport: content that fits is laid out and drawn exactly as without the
// scrollable; content whose minimum (measured or given) is larger keeps it and scrolls, so that
// the wheel brings its far corner into view and a click there lands.
TEST(Scrollable, ViewportSizedScrollsOnlyBelowTheContentsMinimum) {
    // A centred card of the given height with the button at its foot (a dialog).
    const auto card = [](float height) {
        // The space and the 20-pixel button add up to the given height, so the card's measured
        // minimum is 100 wide and exactly that high.
        return container(column(elements(Space(Length::fixed(100), Length::fixed(height - 20)),
                                         target_button())))
            .center(Length::fill());
    };
    // A page that fills what it gets, the button in its bottom right corner (a window's content).
    const auto page = [] {
        return container(target_button())
            .width(Length::fill())
            .height(Length::fill())
            .padding(12)
            .align_x(Alignment::End)
            .align_y(Alignment::End);
    };
    struct Case {
        const char* name;
        Size viewport;
        std::function<Element()> content;
        // Empty means that the scrollable measures the content's minimum itself. A page that fills
        // its area has no such size of its own to measure, so its cases give one.
        std::optional<Size> minimum;
        bool scrolls;
    };
    // The second and fifth cases sit exactly on the limit and must not scroll. In the last only
    // the height falls short, so the content becomes 500 x 300: the minimum applies to each side
    // on its own.
    const Case cases[] = {
        {"a card that fits", {300, 200}, [&] { return card(80); }, std::nullopt, false},
        {"a card as tall as the area", {300, 200}, [&] { return card(200); }, std::nullopt, false},
        {"a taller card", {300, 200}, [&] { return card(500); }, std::nullopt, true},
        {"a page above its minimum", {500, 400}, page, Size{400, 300}, false},
        {"a page at its minimum", {400, 300}, page, Size{400, 300}, false},
        {"a page below its minimum", {200, 150}, page, Size{400, 300}, true},
        {"a page lower than its minimum", {500, 150}, page, Size{400, 300}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto sized = [&] {
            // A given minimum can exceed the area on either side, so those cases scroll both ways;
            // the cards only scroll vertically.
            auto s = scrollable(c.content())
                         .direction(c.minimum ? scrolling::Direction::Both
                                              : scrolling::Direction::Vertical)
                         .width(Length::fill())
                         .height(Length::fill());
            return c.minimum ? Element(std::move(s).viewport_sized(*c.minimum))
                             : Element(std::move(s).viewport_sized());
        };
        Harness h(c.viewport, sized);
        // The same content without a scrollable is the reference that fitting content must match
        // in position and in each pixel.
        Harness plain(c.viewport, c.content);
        const Rectangle area{0, 0, c.viewport.width, c.viewport.height};
        const Placement before = placement(h);
        if (!c.scrolls) {
            EXPECT_EQ(before.content, c.viewport);
            EXPECT_EQ(before.shown(), *placement(plain).target);
            const auto d = ui::testing::compare(h.render(), plain.render(), 0);
            EXPECT_EQ(d.differing_pixels, 0U);
            continue;
        }
        // The only scrolling case without a given minimum is the card of height 500, which
        // explains the fallback.
        const Size least = c.minimum.value_or(Size{100, 500});
        EXPECT_EQ(before.content, (Size{std::max(least.width, c.viewport.width),
                                        std::max(least.height, c.viewport.height)}));
        // A point just inside the button's corner is tested. The tall card has its button at y =
        // 480 in a 200-high area, and the pages have it at 300 - 12 - 20 = 268 in 150.
        EXPECT_FALSE(area.contains(before.shown().position() + Vector{1, 1}))
            << "the button starts out of sight";
        wheel_to_the_end(h, {10, 10}, c.minimum.has_value());
        // Read again after scrolling. For the tall card the offset is 500 - 200 = 300, which shows
        // the button at 180 to 200, just inside the area.
        const Rectangle after = placement(h).shown();
        EXPECT_TRUE(area.contains(after)) << after.x << ", " << after.y;
        (void)h.take_messages();
        // Clicking where the button is shown proves that events are shifted by the same offset as
        // the reported position.
        h.click(after.center());
        const auto clicked = take<Clicked>(h);
        ASSERT_EQ(clicked.size(), 1U);
        EXPECT_EQ(clicked[0].row, 1);
    }
}

}  // namespace
}  // namespace ui::widget
