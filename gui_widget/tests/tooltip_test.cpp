/*
 * Checks where a tooltip's hint box is placed and when it shows. The placement tests call the
 * placement function with plain rectangles; the others drive a headless harness with a hand-moved
 * clock and synthetic events. The fixture's view is built from the fixture's own fields, so a test
 * sets them before make() or rebuilds afterwards. Whether and where a hint shows is read back by
 * drawing into a recording renderer and looking for a quad in the hint's colour. Expected times
 * and boxes follow from the fixture's delay, gap and padding.
 */
#include <gtest/gtest.h>

#include <gui_widget/tooltip.hpp>
#include <ui/overlay.hpp>
#include <ui/widget/button.hpp>
#include <ui/widget/container.hpp>
#include <ui/widget/space.hpp>
#include <ui/widget/text.hpp>

#include "overlays_support.hpp"
#include "support.hpp"

namespace gui_widget {
namespace {

using namespace std::chrono_literals;
using test::TestClock;

// The box is the tip plus 5 of padding on each side, so 60 x 14 becomes 70 x 24. It is centred
// under the content, whose middle is x = 120, giving 120 - 35 = 85, and starts the gap below it at
// 200 + 20 + 4 = 224. In an area 240 high the snapped box moves up to 240 - 24 = 216, which covers
// the content's last 4.
TEST(TooltipPlacement, WorkedExampleAndSnapping) {
    const ui::Rectangle content{100.0f, 200.0f, 40.0f, 20.0f};
    const ui::Size tip{60.0f, 14.0f};
    EXPECT_EQ(tooltip_hint_box(TooltipPosition::Bottom, content, {}, {800.0f, 600.0f}, tip, 4.0f,
                               5.0f, true, {}),
              (ui::Rectangle{85.0f, 224.0f, 70.0f, 24.0f}));
    // Near the lower edge it slides up and may overlap the content.
    EXPECT_EQ(tooltip_hint_box(TooltipPosition::Bottom, content, {}, {800.0f, 240.0f}, tip, 4.0f,
                               5.0f, true, {}),
              (ui::Rectangle{85.0f, 216.0f, 70.0f, 24.0f}));
    // Without snapping nothing moves.
    EXPECT_EQ(tooltip_hint_box(TooltipPosition::Bottom, content, {}, {800.0f, 240.0f}, tip, 4.0f,
                               5.0f, false, {}),
              (ui::Rectangle{85.0f, 224.0f, 70.0f, 24.0f}));
}

TEST(TooltipPlacement, EverySide) {
    const ui::Rectangle content{100.0f, 200.0f, 40.0f, 20.0f};
    const ui::Size tip{60.0f, 14.0f};
    const ui::Size area{800.0f, 600.0f};
    // The cursor passed below matters to FollowCursor alone; the other sides are worked out from
    // the content, the translation and the gap.
    const auto box = [&](TooltipPosition p, ui::Vector translation = {}) {
        return tooltip_hint_box(p, content, translation, area, tip, 4.0f, 5.0f, true,
                                {110.0f, 205.0f});
    };
    // The box's bottom edge lies the gap above the content, and so on for the others.
    EXPECT_FLOAT_EQ(box(TooltipPosition::Top).bottom(), 196.0f);
    EXPECT_FLOAT_EQ(box(TooltipPosition::Top).center().x, 120.0f);
    EXPECT_FLOAT_EQ(box(TooltipPosition::Left).right(), 96.0f);
    EXPECT_FLOAT_EQ(box(TooltipPosition::Left).center().y, 210.0f);
    EXPECT_FLOAT_EQ(box(TooltipPosition::Right).x, 144.0f);
    // FollowCursor: the tip's lower-left corner at the cursor, the gap unused.
    EXPECT_EQ(box(TooltipPosition::FollowCursor),
              (ui::Rectangle{105.0f, 205.0f - 14.0f - 5.0f, 70.0f, 24.0f}));
    // A scrolled parent's translation moves the box.
    EXPECT_FLOAT_EQ(box(TooltipPosition::Right, {0.0f, -50.0f}).center().y, 160.0f);
    // A hint left of the area sticks to x = 0.
    EXPECT_FLOAT_EQ(tooltip_hint_box(TooltipPosition::Left, {10.0f, 10.0f, 10.0f, 10.0f}, {}, area,
                                     tip, 4.0f, 5.0f, true, {})
                        .x,
                    0.0f);
}

// A content that shows an overlay of its own while `open`.
class DropDown final : public ui::Widget {
  public:
    explicit DropDown(bool open) : open_(open) {}
    DropDown(DropDown&&) = default;
    [[nodiscard]] ui::Sizing size() const override {
        return {ui::Length::fixed(40.0f), ui::Length::fixed(20.0f)};
    }
    // The size is fixed at 40 x 20, like the content the fixture's expected boxes are computed
    // from.
    ui::layout::Node layout(ui::Tree&, const ui::Renderer&, const ui::Limits& limits) override {
        return ui::layout::atomic(limits, ui::Length::fixed(40.0f), ui::Length::fixed(20.0f));
    }
    void draw(const ui::Tree&, ui::Renderer&, const ui::Theme&, const ui::Style&, ui::Layout,
              ui::Cursor, const ui::Rectangle&) const override {}
    std::optional<ui::overlay::Element> overlay(ui::Tree&, ui::Layout layout, const ui::Renderer&,
                                                const ui::Rectangle&, ui::Vector,
                                                ui::Size) override {
        // Without an overlay of the content's own, the tooltip is free to show its hint; returning
        // one is what hides it in ContentsOwnOverlayHidesTheHint.
        if (!open_) {
            return std::nullopt;
        }
        struct List final : ui::overlay::Overlay {
            ui::Rectangle at;
            // The node is moved to absolute coordinates taken from the content's bounds; the size
            // on offer is ignored.
            ui::layout::Node layout(const ui::Renderer&, ui::Size) override {
                return ui::layout::Node(at.size()).moved_to(at.position());
            }
            void draw(ui::Renderer&, const ui::Theme&, const ui::Style&, ui::Layout,
                      ui::Cursor) const override {}
        };
        List l;
        // The list hangs directly below the content: same left edge and width, 80 high.
        l.at = ui::Rectangle{layout.bounds().x, layout.bounds().bottom(), 40.0f, 80.0f};
        return ui::overlay::Element(std::move(l));
    }

  private:
    bool open_;
};

// Serves as a marker: hint() recognises the hint's quad by this exact colour, so nothing else in
// these views may be painted with it.
const ui::Color hint_colour = ui::Color::rgb(1.0f, 0.0f, 0.0f);

TooltipStyle painted(const ui::Theme&) {
    TooltipStyle s;
    s.background = ui::Background{hint_colour};
    return s;
}

// The clock must be declared before t0, since members are initialised in declaration order and t0
// copies the clock's starting time. Tests express absolute redraw times relative to t0.
struct TooltipFixture : ::testing::Test {
    TestClock clock;
    ui::Instant t0 = clock.t;
    TooltipPosition position = TooltipPosition::Bottom;
    bool toggle = false;
    bool drop_down_open = false;
    Duration delay = 1s;
    ui::Size window{800.0f, 600.0f};
    ui::Padding place{200.0f, 0.0f, 0.0f, 100.0f};  // content at (100, 200), 40 x 20

    // The lambda captures the fixture and reads its fields each time the view is built. A field
    // changed after make() therefore takes effect only after h.rebuild(), and the harness must not
    // outlive the fixture.
    ui::testing::Harness make() {
        return ui::testing::Harness(window, [this] {
            auto tip = ui::widget::Space(ui::Length::fixed(60.0f), ui::Length::fixed(14.0f));
            auto tooltip = Tooltip(DropDown(drop_down_open), std::move(tip), position)
                               .delay(delay)
                               .gap(4.0f)
                               .padding(5.0f)
                               .toggle_on_press(toggle)
                               .style(painted);
            return ui::widget::Container(std::move(tooltip)).padding(place);
        });
    }
    // The hint box, when the hint shows.
    static std::optional<ui::Rectangle> hint(ui::testing::Harness& h) {
        // Draws the current state and returns the first quad whose background is a plain colour
        // equal to hint_colour. An empty result means no hint was drawn, so EXPECT_FALSE(hint(h))
        // reads as "hidden".
        test::RecordingRenderer r;
        test::draw_into(h, r);
        for (const auto& q : r.quads) {
            if (const auto* c = test::color_of(q.background); c != nullptr && *c == hint_colour) {
                return q.quad.bounds;
            }
        }
        return std::nullopt;
    }
    // Lies 10 right of and 5 below the content's corner, so small moves in the tests stay on the
    // 40 x 20 content.
    const ui::Point on{110.0f, 205.0f};
    const ui::Point off{400.0f, 400.0f};
};

TEST_F(TooltipFixture, AppearsAfterItsDelayAndNotBefore) {
    auto h = make();
    h.move_cursor(on);
    // Entering the content asks for a redraw at the moment the delay ends, so the hint can appear
    // without further input.
    ASSERT_EQ(h.redraw_request(), ui::RedrawRequest::at(t0 + 1s));
    clock.advance(999ms);
    EXPECT_FALSE(hint(h));
    clock.advance(1ms);  // exactly at the delay: not yet
    EXPECT_FALSE(hint(h));
    // The delay has to be exceeded, not just reached: hidden at 1s, shown at 1s + 1ns.
    clock.t += 1ns;
    EXPECT_EQ(hint(h), (ui::Rectangle{85.0f, 224.0f, 70.0f, 24.0f}));
}

TEST_F(TooltipFixture, MovesWhileWaitingRenewTheRequestForTheSameInstant) {
    auto h = make();
    h.move_cursor(on);
    clock.advance(400ms);
    // Cleared so that the request checked below can only come from the second move.
    h.clear_redraw_request();
    h.move_cursor({115.0f, 210.0f});
    // The delay runs from the first entry. A move at 400ms repeats t0 + 1s; restarting the wait
    // would have given t0 + 1.4s.
    EXPECT_EQ(h.redraw_request(), ui::RedrawRequest::at(t0 + 1s));
}

TEST_F(TooltipFixture, LeavingHidesAtOnceAndReenteringWaitsAgain) {
    auto h = make();
    h.move_cursor(on);
    clock.advance(2s);
    ASSERT_TRUE(hint(h));
    h.clear_redraw_request();
    h.move_cursor(off);
    // Hiding needs a frame of its own, or the old hint would stay on the screen.
    EXPECT_EQ(h.redraw_request(), ui::RedrawRequest::next_frame());
    EXPECT_FALSE(hint(h));
    h.move_cursor(on);
    // If the earlier hover still counted, the hint would be back already. Only 500ms + 501ms =
    // 1001ms after re-entry passes the delay of 1s.
    clock.advance(500ms);
    EXPECT_FALSE(hint(h));
    clock.advance(501ms);
    EXPECT_TRUE(hint(h));
}

TEST_F(TooltipFixture, AnyPressSuppressesUntilTheCursorLeaves) {
    for (const auto button :
         {ui::mouse::Button::left(), ui::mouse::Button::right(), ui::mouse::Button::middle()}) {
        auto h = make();
        h.move_cursor(on);
        clock.advance(2s);
        ASSERT_TRUE(hint(h));
        h.send(test::pressed(button));
        EXPECT_FALSE(hint(h));
        h.send(test::released(button));
        // Ten seconds is far beyond the delay, so the press does not merely restart the wait: time
        // passing and moves within the content both leave the hint suppressed.
        clock.advance(10s);
        h.move_cursor({112.0f, 206.0f});
        EXPECT_FALSE(hint(h));
        // Leaving lifts the suppression; coming back then needs a whole new delay, passed here by
        // 1ms.
        h.move_cursor(off);
        h.move_cursor(on);
        clock.advance(1001ms);
        EXPECT_TRUE(hint(h));
        // The next button starts with a new harness, but the clock is shared and keeps its time.
        h.move_cursor(off);
    }
}

TEST_F(TooltipFixture, ToggleOnPressShowsAndHidesAtOnce) {
    toggle = true;
    delay = 500ms;
    // The clock never moves in this test, so the delay of 500ms cannot be what shows the hint:
    // each change comes from a press alone.
    auto h = make();
    h.move_cursor(on);
    EXPECT_FALSE(hint(h));
    h.send(test::pressed());
    EXPECT_TRUE(hint(h));
    h.send(test::pressed());
    EXPECT_FALSE(hint(h));
    h.send(test::pressed());
    EXPECT_TRUE(hint(h));
    // A release does nothing.
    h.send(test::released());
    EXPECT_TRUE(hint(h));
}

TEST_F(TooltipFixture, FollowCursorTracksThePointer) {
    position = TooltipPosition::FollowCursor;
    auto h = make();
    h.move_cursor(on);
    clock.advance(2s);
    // The tip's lower-left corner sits on the cursor, and the padding surrounds it: x = 110 - 5
    // and y = 205 - 14 - 5.
    EXPECT_EQ(hint(h), (ui::Rectangle{105.0f, 205.0f - 19.0f, 70.0f, 24.0f}));
    h.clear_redraw_request();
    h.move_cursor({130.0f, 215.0f});
    // Here a move changes the hint's place, so it needs a new frame. The cursor goes 20 right and
    // 10 down, and the box follows by the same amounts.
    EXPECT_EQ(h.redraw_request(), ui::RedrawRequest::next_frame());
    EXPECT_EQ(hint(h), (ui::Rectangle{125.0f, 215.0f - 19.0f, 70.0f, 24.0f}));
}

TEST_F(TooltipFixture, OtherPositionsIgnoreTheCursorOnceShown) {
    position = TooltipPosition::Right;
    auto h = make();
    h.move_cursor(on);
    clock.advance(2s);
    const auto first = hint(h);
    h.clear_redraw_request();
    h.move_cursor({130.0f, 215.0f});
    // The box depends on the content and not on the cursor, so a move within the content asks for
    // no frame.
    EXPECT_EQ(h.redraw_request(), ui::RedrawRequest::wait());
    EXPECT_EQ(hint(h), first);
}

TEST_F(TooltipFixture, StaysInsideTheWindow) {
    // Unsnapped, the box would span 85 to 155 across and 224 to 248 down, 5 too far right and 16
    // too low for this window.
    window = {150.0f, 232.0f};
    auto h = make();
    h.move_cursor(on);
    clock.advance(2s);
    const auto box = hint(h);
    ASSERT_TRUE(box);
    EXPECT_FLOAT_EQ(box->right(), 150.0f);
    EXPECT_FLOAT_EQ(box->bottom(), 232.0f);
}

TEST_F(TooltipFixture, ContentsOwnOverlayHidesTheHint) {
    drop_down_open = true;
    auto h = make();
    h.move_cursor(on);
    clock.advance(2s);
    EXPECT_FALSE(hint(h));
    drop_down_open = false;
    h.rebuild();
    // The hover went on while the list was open and its delay has long passed, so the hint shows
    // after the rebuild without any further wait.
    EXPECT_TRUE(hint(h));
}

// Once the hint shows, a pointer at rest asks for no more frames at any position: frames go on
// arriving (other widgets' animations, the view rebuilt by telemetry) and each leaves the hint
// where it stood.
TEST_F(TooltipFixture, AShownHintAsksForNoFramesWhileThePointerRests) {
    for (const auto p : {TooltipPosition::Top, TooltipPosition::Bottom, TooltipPosition::Left,
                         TooltipPosition::Right, TooltipPosition::FollowCursor}) {
        SCOPED_TRACE(static_cast<int>(p));
        // Must be set before make(), whose view lambda reads it.
        position = p;
        auto h = make();
        h.move_cursor(on);
        clock.advance(2s);
        h.redraw(clock.t);
        const auto shown = hint(h);
        ASSERT_TRUE(shown);
        for (int frame = 0; frame < 5; ++frame) {
            clock.advance(16ms);
            // Clearing first means that any request seen afterwards was made by this one redraw;
            // wait() then shows that nothing asked for a frame.
            h.clear_redraw_request();
            h.redraw(clock.t);
            EXPECT_EQ(h.redraw_request(), ui::RedrawRequest::wait()) << frame;
            // The widgets are built anew here, yet the hover must survive: the check after the
            // loop expects the same box with no new delay.
            h.rebuild();
            h.clear_redraw_request();
            h.redraw(clock.t);
            EXPECT_EQ(h.redraw_request(), ui::RedrawRequest::wait()) << "after a rebuild";
        }
        EXPECT_EQ(hint(h), shown);
    }
}

TEST_F(TooltipFixture, NonCursorEventsDriveTheTable) {
    auto h = make();
    h.move_cursor(on);
    h.move_cursor(off);
    // The cursor is parked on the content: a key starts the delay, a window event continues it.
    h.move_cursor(on);
    h.move_cursor(off);
    h.send(ui::Event{ui::mouse::Event{ui::mouse::CursorMoved{on}}});
    clock.advance(300ms);
    h.send(test::key_press(ui::keyboard::Named::Shift));
    // The 300ms and 701ms add up to 1001ms since the cursor's move. Only 701ms have passed since
    // the key, so the hint showing here means that the key did not restart the delay.
    clock.advance(701ms);
    EXPECT_TRUE(hint(h));
    // A key while the cursor is away ends the hover.
    h.send(ui::Event{ui::mouse::Event{ui::mouse::CursorLeft{}}});
    h.send(test::key_press(ui::keyboard::Named::Shift));
    EXPECT_FALSE(hint(h));
}

TEST_F(TooltipFixture, ZeroSizedContentIsNeverHovered) {
    auto h = ui::testing::Harness(window, [] {
        return ui::widget::Container(
                   Tooltip(ui::widget::Space(ui::Length::fixed(0.0f), ui::Length::fixed(0.0f)),
                           ui::widget::Space(ui::Length::fixed(10.0f), ui::Length::fixed(10.0f)),
                           TooltipPosition::Top)
                       .style(painted))
            .padding(ui::Padding{50.0f, 0.0f, 0.0f, 50.0f});
    });
    // This is the content's own corner. With no width or height the content holds no point, not
    // even this one, so neither a hint nor a delayed redraw may come of it.
    h.move_cursor({50.0f, 50.0f});
    clock.advance(5s);
    EXPECT_FALSE(hint(h));
    EXPECT_EQ(h.redraw_request(), ui::RedrawRequest::wait());
}

// Carries no data; the test only counts how many arrive.
struct Pressed {};

TEST_F(TooltipFixture, TheContentStillGetsEveryEvent) {
    auto h = ui::testing::Harness(window, [] {
        return ui::widget::Container(
                   Tooltip(ui::widget::Button(ui::widget::text("Apply")).on_press(Pressed{}),
                           ui::widget::Space(ui::Length::fixed(60.0f), ui::Length::fixed(14.0f)),
                           TooltipPosition::Right)
                       .style(painted))
            .padding(ui::Padding{200.0f, 0.0f, 0.0f, 100.0f});
    });
    h.move_cursor({110.0f, 205.0f});
    // No delay is set on this tooltip, so the wait has to outlast the default one.
    clock.advance(2s);
    ASSERT_TRUE(hint(h));
    h.click({110.0f, 205.0f});
    // One click must reach the button exactly once: the tooltip reacts to the press without
    // swallowing or repeating it.
    EXPECT_EQ(test::take<Pressed>(h).size(), 1u);
    EXPECT_FALSE(hint(h));  // and the press hid the hint
}

TEST(OptionalTooltip, NothingTakesNoRoomAndNeverHints) {
    const OptionalTooltip none;
    EXPECT_TRUE(none.is_empty());
    EXPECT_EQ(none.size(), ui::Sizing{});
    EXPECT_EQ(none.tag(), ui::Tag::stateless());
    // The content has no size here, yet the result is not empty: emptiness means that there is no
    // tooltip at all, and it also decides which state tag is reported.
    const OptionalTooltip some(Tooltip(
        ui::widget::Space(ui::Length::fixed(0.0f), ui::Length::fixed(0.0f)),
        ui::widget::Space(ui::Length::fixed(1.0f), ui::Length::fixed(1.0f)), TooltipPosition::Top));
    EXPECT_FALSE(some.is_empty());
    EXPECT_EQ(some.tag(), ui::Tag::of<TooltipState>());
}

// Records the containers in the order the operation visits them, so a test can tell the outer one
// from the inner one by index.
struct IdFinder final : ui::operation::Operation {
    std::vector<std::pair<std::optional<std::string>, ui::Rectangle>> containers;
    void container(const ui::widget::Id* id, const ui::Rectangle& bounds) override {
        // Both the id and its name may be null, so each is checked before it is dereferenced;
        // either case is stored as nullopt.
        containers.emplace_back(id != nullptr && id->name() != nullptr
                                    ? std::optional<std::string>(*id->name())
                                    : std::nullopt,
                                bounds);
    }
};

TEST_F(TooltipFixture, ContainedTooltipHintsOverTheContentOnly) {
    auto h = ui::testing::Harness(window, [] {
        auto tooltip =
            Tooltip(ui::widget::Space(ui::Length::fixed(40.0f), ui::Length::fixed(20.0f)),
                    ui::widget::Space(ui::Length::fixed(60.0f), ui::Length::fixed(14.0f)),
                    TooltipPosition::Bottom)
                .gap(4.0f)
                .style(painted);
        // Neither padding nor delay is set on the tooltip itself. The 70 x 24 box expected at the
        // end for a 60 x 14 tip therefore rests on a default padding of 5.
        return ContainedTooltip(std::move(tooltip))
            .id(ui::widget::Id("active-profile-marker"))
            .padding(ui::Padding{200.0f, 0.0f, 0.0f, 100.0f});
    });
    IdFinder finder;
    h.operate(finder);
    // Stops the test before the lines below index the first two entries.
    ASSERT_GE(finder.containers.size(), 2u);
    EXPECT_EQ(finder.containers[0].first, "active-profile-marker");
    EXPECT_FALSE(finder.containers[1].first.has_value());
    // The inner container covers the content without the outer padding, and it alone is the area
    // that reacts to the cursor.
    EXPECT_EQ(finder.containers[1].second, (ui::Rectangle{100.0f, 200.0f, 40.0f, 20.0f}));

    h.move_cursor({50.0f, 50.0f});  // inside the padded container, outside the content
    clock.advance(2s);
    EXPECT_FALSE(hint(h));
    h.move_cursor(on);
    clock.advance(2s);
    EXPECT_EQ(hint(h), (ui::Rectangle{85.0f, 224.0f, 70.0f, 24.0f}));
}

}  // namespace
}  // namespace gui_widget
