/*
 * Checks the toast notifications of the widget library: their random ids, the function that
 * predicts when a growing bar reaches its next pixel, and the overlay that stacks, animates, times
 * out and dismisses them. The fixture tests build a harness around a small screen, step a fake
 * clock from frame to frame, then read positions from the widget tree, messages from the harness
 * and its redraw request. Times are offsets from the moment the fixture was created, so no test
 * waits in real time. Changes to the toast list take effect in the widget tree after a rebuild.
 */
#include <algorithm>
#include <set>

#include <gtest/gtest.h>

#include <gui_widget/toast.hpp>
#include <ui/widget/space.hpp>
#include <ui/widget/text.hpp>

#include "overlays_support.hpp"
#include "support.hpp"

namespace gui_widget {
namespace {

using namespace std::chrono_literals;
using test::TestClock;

// The message the stack emits when a toast is closed by hand or runs out. It carries the id alone,
// so the screen has to look up the toast to remove.
struct Dismiss {
    ToastId id;
};

TEST(ToastId, IsAVersion4UuidFromTheRandomSource) {
    std::set<ToastId> seen;
    for (int i = 0; i < 200; ++i) {
        const ToastId id = ToastId::random();
        // The high half of byte 6 holds the UUID version: 0x4B passes, 0x5B does not.
        EXPECT_EQ(id.bytes[6] & 0xF0, 0x40);
        // The top two bits of byte 8 must be binary 10, the standard variant, so the byte lies
        // between 0x80 and 0xBF.
        EXPECT_EQ(id.bytes[8] & 0xC0, 0x80);
        seen.insert(id);
    }
    // The set drops repeated ids, so a size of 200 proves that no two draws were equal.
    EXPECT_EQ(seen.size(), 200u);
}

TEST(ToastId, CanonicalText) {
    ToastId id;
    for (std::size_t i = 0; i < 16; ++i) {
        // 17 is 0x11, so byte i prints as its own hex digit twice: 0x00, 0x11, up to 0xFF. A
        // swapped byte or a misplaced dash would show in the text.
        id.bytes[i] = static_cast<std::uint8_t>(i * 17);
    }
    EXPECT_EQ(id.to_string(), "00112233-4455-6677-8899-aabbccddeeff");
}

TEST(Toast, MakeGivesAFreshIdAndNoDuration) {
    const Toast a = Toast::make("Ostrel connected");
    const Toast b = Toast::make("Ostrel connected");
    // Equal texts still give different ids, which lets two identical messages live in the stack
    // side by side.
    EXPECT_NE(a.id, b.id);
    EXPECT_EQ(a.text, "Ostrel connected");
    EXPECT_FALSE(a.duration.has_value());
    EXPECT_EQ(a.device_notice, 0);
    EXPECT_FALSE(a.key.has_value());
}

TEST(TimeToNextPixel, WorkedExample) {
    // The edge is at 10.2 and has 289.8 px to cover in 2 s, so it moves at 144.9 px/s. It next
    // changes pixel at 10.499: 0.299 / 144.9 is 0.0020635 s, and 1 ms is added on top.
    const auto dt = time_to_next_pixel(0.0f, 10.2f, 300.0f, 2s, 1.0f);
    ASSERT_TRUE(dt.has_value());
    EXPECT_NEAR(std::chrono::duration<double>(*dt).count(), 0.0030635, 1e-6);
}

TEST(TimeToNextPixel, NothingWhenTheEdgeDoesNotMove) {
    // In turn: the bar is already full, it is past its full length, no time remains, and the scale
    // is zero. The last two would otherwise lead to a division by zero or a meaningless pixel
    // size.
    EXPECT_FALSE(time_to_next_pixel(0.0f, 300.0f, 300.0f, 2s, 1.0f));
    EXPECT_FALSE(time_to_next_pixel(0.0f, 310.0f, 300.0f, 2s, 1.0f));
    EXPECT_FALSE(time_to_next_pixel(0.0f, 10.0f, 300.0f, 0s, 1.0f));
    EXPECT_FALSE(time_to_next_pixel(0.0f, 10.0f, 300.0f, 2s, 0.0f));
}

TEST(TimeToNextPixel, CappedAtTheRemainingTime) {
    // A very slow edge: the next pixel lies beyond the remaining time.
    const auto dt = time_to_next_pixel(0.0f, 0.0f, 0.001f, 1s, 1.0f);
    ASSERT_TRUE(dt.has_value());
    // At 0.001 px/s the 0.499 px to the next pixel would take 499 s. The wait is cut to the
    // remaining 1 s, and the extra 1 ms is added after the cut.
    EXPECT_NEAR(std::chrono::duration<double>(*dt).count(), 1.001, 1e-9);
}

// A screen with a list of toasts around an empty page.
struct Screen {
    std::vector<Toast> toasts;
    float bottom_offset = ToastStack::default_bottom_offset;
    // Builds the element anew from the current fields, so a test may edit the toasts or the offset
    // and have the next rebuild pick up the change.
    ui::Element view() {
        return ToastStack(ui::widget::Space(ui::Length::fill(), ui::Length::fill()), toasts,
                          [](ToastId id) { return Dismiss{id}; })
            .bottom_offset(bottom_offset);
    }
};

struct ToastFixture : ::testing::Test {
    TestClock clock;
    // The time origin of a test. It is a copy, so it stays put while frame() moves the clock, and
    // it must be declared after the clock it is read from.
    ui::Instant c = clock.t;
    Screen screen;

    // The view callback captures the fixture, so the harness must not outlive it. Toasts present
    // at this point start their timers at the clock's current time, which is c unless a test has
    // moved it.
    ui::testing::Harness make(ui::Size size = {800.0f, 600.0f}) {
        return ui::testing::Harness(size, [this] { return screen.view(); });
    }
    // Child 0 of the root is the page content, so toast i is child i + 1. The reference points
    // into the tree; copy the values needed across a rebuild. A missing toast makes at() throw.
    static ui::Tree& part_node(ui::testing::Harness& h, std::size_t i) {
        return h.ui().tree().children.at(i + 1);
    }
    // A frame at `at`: the clock moves there, the redraw event is delivered and the overlay
    // laid out again, as the next event or draw does.
    static void frame(ui::testing::Harness& h, TestClock& clock, ui::Instant at) {
        clock.t = at;
        h.redraw(at);
        (void)h.mouse_interaction();
    }
    // Finds the button from the tree alone: a layout node with the toast's size is moved to its
    // position, so that the returned rectangle is in window coordinates and can be used for cursor
    // positions.
    static ui::Rectangle close_button(ui::testing::Harness& h, std::size_t i) {
        const ui::Tree& node = part_node(h, i);
        const auto n = ui::layout::Node(node.bounds.size()).moved_to(node.bounds.position());
        return toast_part_offset(ui::Layout(n), node);
    }
    // Takes the pending messages out of the harness, in order, so a second call reports just what
    // was emitted since the first.
    std::vector<ToastId> dismissed(ui::testing::Harness& h) {
        std::vector<ToastId> out;
        for (auto& d : test::take<Dismiss>(h)) {
            out.push_back(d.id);
        }
        return out;
    }
    // The screen's update: removes the dismissed toast and rebuilds.
    void remove(ui::testing::Harness& h, ToastId id) {
        const auto it = std::find_if(screen.toasts.begin(), screen.toasts.end(),
                                     [&](const Toast& t) { return t.id == id; });
        // Erasing end() is undefined, so an unknown id leaves the list as it is; the rebuild still
        // runs.
        if (it != screen.toasts.end()) {
            screen.toasts.erase(it);
        }
        h.rebuild();
    }
};

TEST_F(ToastFixture, NoToastsMeansOnlyTheContent) {
    auto h = make();
    EXPECT_EQ(h.ui().tree().children.size(), 1u);
    EXPECT_EQ(h.mouse_interaction(), ui::mouse::Interaction::None);
    h.redraw(c + 10s);
    EXPECT_TRUE(h.take_messages().empty());
    // Without toasts there is nothing to animate, so even a redraw 10 s later leaves the window
    // idle.
    EXPECT_EQ(h.redraw_request(), ui::RedrawRequest::wait());
}

TEST_F(ToastFixture, SlidesInShowsItsBarAndSlidesOut) {
    screen.toasts.push_back(Toast::make("Ostrel connected"));
    auto h = make();
    frame(h, clock, c);
    // The slide covers 325 px: from x = -305, where the 300 px wide toast ends at -5 and is out of
    // sight, to its rest at x = 20.
    EXPECT_FLOAT_EQ(part_node(h, 0).bounds.x, 20.0f - 325.0f);
    EXPECT_FLOAT_EQ(part_node(h, 0).bounds.width, 300.0f);

    frame(h, clock, c + 500ms);
    // Halfway through the one-second slide the eased progress is 1 - 0.5^5 = 0.96875, so about
    // 10.16 px are left and x is about 9.84.
    EXPECT_NEAR(part_node(h, 0).bounds.x, 20.0f - 325.0f * (1.0f - 0.96875f), 1e-3f);
    frame(h, clock, c + 1s);
    EXPECT_FLOAT_EQ(part_node(h, 0).bounds.x, 20.0f);
    frame(h, clock, c + 2s);
    EXPECT_FLOAT_EQ(part_node(h, 0).bounds.x, 20.0f);
    // Child 1 is the bar. It grows evenly to 300 px at 4 s, when the slide out begins, so at 2 s
    // it is half full.
    EXPECT_FLOAT_EQ(part_node(h, 0).children.at(1).bounds.width, 150.0f);
    frame(h, clock, c + 4s);
    EXPECT_FLOAT_EQ(part_node(h, 0).children.at(1).bounds.width, 300.0f);
    frame(h, clock, c + 4500ms);
    // The slide out uses the same easing: half a second after its start the toast has already
    // covered 96.875 % of the way, to about x = -294.84.
    EXPECT_NEAR(part_node(h, 0).bounds.x, 20.0f - 325.0f * 0.96875f, 1e-3f);
    EXPECT_TRUE(h.take_messages().empty());
}

TEST_F(ToastFixture, ASlidOutToastStaysOutUntilRemoved) {
    screen.toasts.push_back(Toast::make("Ostrel connected"));
    auto h = make();
    // With no duration set a toast lives for 5 s, so one millisecond earlier nothing may be
    // emitted.
    frame(h, clock, c + 4999ms);
    EXPECT_TRUE(h.take_messages().empty());
    frame(h, clock, c + 5s);
    EXPECT_EQ(dismissed(h), std::vector<ToastId>{screen.toasts[0].id});
    // The screen has not removed it yet: it keeps its slid-out place, never at rest on screen.
    for (const auto at : {c + 5s, c + 5100ms, c + 9s}) {
        frame(h, clock, at);
        EXPECT_FLOAT_EQ(part_node(h, 0).bounds.x, 20.0f - 325.0f);
        EXPECT_LE(part_node(h, 0).bounds.right(), 0.0f);
    }
    // Dismissed once only, and at rest it asks for no frames.
    EXPECT_TRUE(h.take_messages().empty());
    // Drops requests left from the slide, so that the check below sees just what the redraw at 10
    // s asks for.
    h.clear_redraw_request();
    h.redraw(c + 10s);
    EXPECT_EQ(h.redraw_request(), ui::RedrawRequest::wait());
}

TEST_F(ToastFixture, ExpiresAtItsOwnDuration) {
    Toast t = Toast::make("short");
    t.duration = 2s;
    screen.toasts.push_back(t);
    auto h = make();
    frame(h, clock, c + 1999ms);
    EXPECT_TRUE(h.take_messages().empty());
    frame(h, clock, c + 2100ms);
    EXPECT_EQ(dismissed(h), std::vector<ToastId>{t.id});
}

TEST_F(ToastFixture, ThreeToastsStackUpwardFromTheBottomLeft) {
    screen.toasts.push_back(Toast::make("one"));
    screen.toasts.push_back(
        Toast::make("a longer text that wraps over more than one line "
                    "inside the card of the toast"));
    screen.toasts.push_back(Toast::make("three"));
    // The extra height leaves room for the three cards, one of them wrapped.
    auto h = make({800.0f, 800.0f});
    frame(h, clock, c + 2s);
    const auto& a = part_node(h, 0).bounds;
    const auto& b = part_node(h, 1).bounds;
    const auto& d = part_node(h, 2).bounds;
    EXPECT_FLOAT_EQ(a.x, 20.0f);
    EXPECT_FLOAT_EQ(b.x, 20.0f);
    // The first toast sits lowest, 60 px above the window's bottom edge by default; later ones go
    // above it with 20 px between them.
    EXPECT_FLOAT_EQ(a.bottom(), 800.0f - 60.0f);
    EXPECT_FLOAT_EQ(b.bottom(), a.y - 20.0f);
    EXPECT_FLOAT_EQ(d.bottom(), b.y - 20.0f);
    EXPECT_GT(b.height, a.height);  // the long text wraps and the card grows
    EXPECT_FLOAT_EQ(a.height, d.height);
    // A one-line card: the row (the close button is taller than the text) plus 40, the bar 5.
    const auto& card = part_node(h, 0).children.at(0).bounds;
    EXPECT_FLOAT_EQ(a.height, card.height + 5.0f);
    const auto& row = part_node(h, 0).children.at(0).children.at(0).bounds;
    EXPECT_FLOAT_EQ(card.height, row.height + 40.0f);
    EXPECT_FLOAT_EQ(row.x, 10.0f);
    EXPECT_FLOAT_EQ(row.y, 20.0f);
    // The close button's right edge is 10 from the card's right edge.
    const auto button = close_button(h, 0);
    EXPECT_FLOAT_EQ(button.right(), a.right() - 10.0f);
}

TEST_F(ToastFixture, RemovingTheMiddleToastKeepsTheOthers) {
    screen.toasts.push_back(Toast::make("one"));
    screen.toasts.push_back(Toast::make("two\nlines"));
    screen.toasts.push_back(Toast::make("three"));
    auto h = make({800.0f, 800.0f});
    frame(h, clock, c + 2s);
    // Kept as plain floats because removing a toast rebuilds the tree these numbers come from.
    const float bottom_y = part_node(h, 0).bounds.y;
    const float top_y = part_node(h, 2).bounds.y;
    const float middle_h = part_node(h, 1).bounds.height;

    clock.t = c + 2500ms;  // a new toast made now would start its timer here
    remove(h, screen.toasts[1].id);
    // The page content plus the two toasts that remain.
    ASSERT_EQ(h.ui().tree().children.size(), 3u);
    frame(h, clock, c + 2500ms);
    EXPECT_FLOAT_EQ(part_node(h, 0).bounds.y, bottom_y);
    // The top toast moves down by the height of the removed one and the 20 px gap that went with
    // it.
    EXPECT_FLOAT_EQ(part_node(h, 1).bounds.y, top_y + middle_h + 20.0f);
    EXPECT_FLOAT_EQ(part_node(h, 1).bounds.x, 20.0f);  // no slide-in again
    // Both keep their timers: they expire at 5 s from their first appearance.
    frame(h, clock, c + 5s);
    EXPECT_EQ(dismissed(h).size(), 2u);
}

TEST_F(ToastFixture, TimersAndStatesAreMatchedById) {
    screen.toasts.push_back(Toast::make("kept"));
    auto h = make();
    frame(h, clock, c + 2s);
    // Same id, new text: same timer and animations.
    screen.toasts[0].text = "kept, new text";
    h.rebuild();
    frame(h, clock, c + 2s);
    EXPECT_FLOAT_EQ(part_node(h, 0).bounds.x, 20.0f);
    // A new id is a new toast: it slides in again and times from now.
    screen.toasts[0] = Toast::make("replaced");
    h.rebuild();
    frame(h, clock, c + 2s);
    EXPECT_FLOAT_EQ(part_node(h, 0).bounds.x, 20.0f - 325.0f);
    frame(h, clock, c + 5s);
    // The replaced toast would have expired now. Its timer went with its id, and the new one,
    // started at 2 s, runs until 7 s.
    EXPECT_TRUE(h.take_messages().empty());
    frame(h, clock, c + 7s);
    EXPECT_EQ(dismissed(h), std::vector<ToastId>{screen.toasts[0].id});
}

TEST_F(ToastFixture, DuplicateIdsTakeOverOnce) {
    screen.toasts.push_back(Toast::make("first"));
    auto h = make();
    frame(h, clock, c + 2s);
    // The copy has the same id as the first toast. Old state can be handed over once, so the
    // second entry must start its own slide at 2 s.
    screen.toasts.push_back(screen.toasts[0]);
    h.rebuild();
    frame(h, clock, c + 2s);
    EXPECT_FLOAT_EQ(part_node(h, 0).bounds.x, 20.0f);           // took over the old state
    EXPECT_FLOAT_EQ(part_node(h, 1).bounds.x, 20.0f - 325.0f);  // a fresh one
}

TEST_F(ToastFixture, LeftPressOnTheCloseMarkDismisses) {
    screen.toasts.push_back(Toast::make("one"));
    screen.toasts.push_back(Toast::make("two"));
    auto h = make();
    frame(h, clock, c + 2s);
    const ui::Rectangle b = close_button(h, 0);
    // An empty button rectangle would let the checks for ignored presses pass without testing
    // anything.
    ASSERT_GT(b.width, 0.0f);

    // Elsewhere on the card, a right press, a release or the button's right and bottom edges:
    // nothing.
    const ui::Rectangle card = part_node(h, 0).bounds;
    h.press({card.x + 5.0f, card.y + 5.0f});
    h.press(b.center(), ui::mouse::Button::right());
    h.move_cursor(b.center());
    h.send(test::released());
    // The right and bottom edges lie outside the button and the left and top edges inside, so a
    // press exactly on b.right() misses.
    h.press({b.right(), b.center().y});
    h.press({b.center().x, b.bottom()});
    EXPECT_TRUE(h.take_messages().empty());

    h.move_cursor({b.x, b.y});  // the top-left corner is inside
    // Captured means that the press is used up by the toast and does not count as unhandled.
    EXPECT_EQ(h.send(test::pressed()), ui::Status::Captured);
    EXPECT_EQ(dismissed(h), std::vector<ToastId>{screen.toasts[0].id});

    // Its timer stopped; the other toast still expires on time.
    frame(h, clock, c + 5s);
    // Toast 0 is still in the list, since the screen has not removed it, yet it must not be
    // dismissed a second time when its 5 s are over.
    EXPECT_EQ(dismissed(h), std::vector<ToastId>{screen.toasts[1].id});
}

TEST_F(ToastFixture, CursorShapes) {
    screen.toasts.push_back(Toast::make("one"));
    auto h = make();
    frame(h, clock, c + 2s);
    h.move_cursor(close_button(h, 0).center());
    EXPECT_EQ(h.mouse_interaction(), ui::mouse::Interaction::Pointer);
    const ui::Rectangle card = part_node(h, 0).bounds;
    h.move_cursor({card.x + 5.0f, card.y + 5.0f});
    // The card itself sets the Idle shape, while a point outside the toast gives None, which
    // leaves the shape to others.
    EXPECT_EQ(h.mouse_interaction(), ui::mouse::Interaction::Idle);
    h.move_cursor({500.0f, 100.0f});
    EXPECT_EQ(h.mouse_interaction(), ui::mouse::Interaction::None);
}

TEST_F(ToastFixture, RedrawsOnlyWhileSomethingMoves) {
    screen.toasts.push_back(Toast::make("one"));
    auto h = make();
    h.clear_redraw_request();
    frame(h, clock, c + 500ms);  // sliding in: every frame
    EXPECT_EQ(h.redraw_request(), ui::RedrawRequest::next_frame());

    frame(h, clock, c + 1900ms);  // slid in: the part stands at x = 20
    h.clear_redraw_request();
    frame(h, clock, c + 2s);  // only the bar moves: when its end reaches the next pixel
    // a = 20, b = 150, c = 300, T = 2 s, s = 1: next = 170.499, v = 75 px/s.
    const double dt = 0.499 / 75.0 + 0.001;
    ASSERT_EQ(h.redraw_request().kind(), ui::RedrawRequest::Kind::At);
    EXPECT_NEAR(std::chrono::duration<double>(*h.redraw_request().instant() - (c + 2s)).count(), dt,
                1e-6);
    // Other events keep asking for that instant.
    h.clear_redraw_request();
    h.move_cursor({600.0f, 10.0f});
    ASSERT_EQ(h.redraw_request().kind(), ui::RedrawRequest::Kind::At);

    h.clear_redraw_request();
    frame(h, clock, c + 4500ms);  // sliding out: every frame
    EXPECT_EQ(h.redraw_request(), ui::RedrawRequest::next_frame());
}

TEST_F(ToastFixture, BarCornersAndColours) {
    screen.toasts.push_back(Toast::make("one"));
    auto h = make();
    test::RecordingRenderer r;
    frame(h, clock, c + 2s);
    test::draw_into(h, r);
    // The card is drawn first and the bar over it; the page is empty space and adds no quads.
    ASSERT_EQ(r.quads.size(), 2u);
    const auto& card = r.quads[0];
    EXPECT_EQ(card.quad.bounds, part_node(h, 0).bounds);
    EXPECT_EQ(card.quad.border.radius, ui::Radius::all(3.0f));
    EXPECT_FLOAT_EQ(card.quad.border.width, 1.0f);
    ASSERT_NE(test::color_of(card.background), nullptr);
    EXPECT_FLOAT_EQ(test::color_of(card.background)->r, 68.0f / 255.0f);
    const auto& bar = r.quads[1];
    EXPECT_FLOAT_EQ(bar.quad.bounds.width, 150.0f);
    // A half-full bar follows the card's rounding at its starting end alone, because its moving
    // end is still in the middle of the card. Once full, it rounds both lower corners.
    EXPECT_EQ(bar.quad.border.radius, (ui::Radius{0.0f, 0.0f, 0.0f, 3.0f}));
    ASSERT_EQ(r.texts.size(), 2u);
    EXPECT_EQ(r.texts[0].content, "one");
    EXPECT_EQ(r.texts[1].content, "x");

    frame(h, clock, c + 4s);
    test::draw_into(h, r);
    ASSERT_EQ(r.quads.size(), 2u);
    EXPECT_EQ(r.quads[1].quad.border.radius, (ui::Radius{0.0f, 0.0f, 3.0f, 3.0f}));
}

TEST_F(ToastFixture, NarrowWindow) {
    screen.toasts.push_back(Toast::make("a text in a narrow window"));
    auto h = make({200.0f, 600.0f});
    frame(h, clock, c + 4s);
    const ui::Tree& node = part_node(h, 0);
    EXPECT_FLOAT_EQ(node.bounds.width, 300.0f);
    // At 4 s the bar is full, and here full means the window's 200 px, although the toast's own
    // bounds stay 300 px wide.
    EXPECT_FLOAT_EQ(node.children.at(1).bounds.width, 200.0f);
    EXPECT_LE(node.children.at(0).bounds.width, 200.0f);
    // The close button has to fit in the same 200 px, or it would be pushed away with the unused
    // part of the bounds.
    EXPECT_LE(close_button(h, 0).right(), node.bounds.x + 200.0f);
}

TEST_F(ToastFixture, BottomOffsetOfTheFilterEditorWindow) {
    screen.toasts.push_back(Toast::make("one"));
    screen.bottom_offset = 20.0f;
    auto h = make();
    frame(h, clock, c + 2s);
    // The offset replaces the default 60, so the toast ends at y = 580.
    EXPECT_FLOAT_EQ(part_node(h, 0).bounds.bottom(), 600.0f - 20.0f);
}

TEST_F(ToastFixture, ToastsAreInvisibleToOperations) {
    screen.toasts.push_back(Toast::make("hidden"));
    // Uses its own harness because the page needs a text of its own: finding "page" shows that the
    // operation reached the content, and the missing "hidden" that it passed over the toast.
    auto h = ui::testing::Harness({800.0f, 600.0f}, [this] {
        return ToastStack(ui::widget::text("page"), screen.toasts,
                          [](ToastId id) { return Dismiss{id}; });
    });
    EXPECT_EQ(test::texts_of(h).all_texts(), std::vector<std::string>{"page"});
}

}  // namespace
}  // namespace gui_widget
