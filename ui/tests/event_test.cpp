/*
 * Tests how clicks form a series, how a key press is read as a Latin character, how nested events
 * are recognised and how a cursor gives up and regains its position. Clicks carry the series
 * themselves: a new one is judged against the one before it, so the tests chain or pair them by
 * hand. Click times are offsets from one clock reading, which keeps the intervals exact however
 * slowly the tests run.
 */
#include <gtest/gtest.h>

#include <ui/event.hpp>

namespace ui {
namespace {

using namespace std::chrono_literals;
using mouse::Button;
using mouse::Click;

TEST(ClickTracker, SingleDoubleTripleThenDoubleAgain) {
    const Instant t0 = Clock::now();
    std::optional<Click> last;
    const Click::Kind expected[] = {Click::Kind::Single, Click::Kind::Double, Click::Kind::Triple,
                                    Click::Kind::Double, Click::Kind::Triple};
    for (int i = 0; i < 5; ++i) {
        // The kind follows from the previous click, here 100 ms earlier at the same point. The
        // fourth click follows a triple and falls back to double, not to single.
        Click c({10.0f, 10.0f}, Button::left(), t0 + 100ms * i, last);
        EXPECT_EQ(c.kind(), expected[i]) << i;
        last = c;
    }
}

TEST(ClickTracker, SeriesBreaksOnTimeDistanceOrButton) {
    const Instant t0 = Clock::now();
    const Click first({10.0f, 10.0f}, Button::left(), t0, std::nullopt);
    struct Case {
        const char* name;
        Point at;
        Button button;
        std::chrono::microseconds after;
        Click::Kind expected;
    };
    // Elapsed time is cut to whole milliseconds, so 300.9 ms still passes the 300 ms limit and 301
    // ms does not; zero elapsed time breaks the series as well. The distance must stay under 6
    // units: 15.9 - 10 continues, 16 - 10 does not.
    const Case cases[] = {
        {"at 300 ms still continues", {10, 10}, Button::left(), 300ms, Click::Kind::Double},
        {"300.9 ms counts as 300 ms", {10, 10}, Button::left(), 300900us, Click::Kind::Double},
        {"at the same instant starts anew", {10, 10}, Button::left(), 0us, Click::Kind::Single},
        {"after 301 ms starts anew", {10, 10}, Button::left(), 301ms, Click::Kind::Single},
        {"5.9 units away continues", {15.9f, 10}, Button::left(), 50ms, Click::Kind::Double},
        {"6 units away starts anew", {16, 10}, Button::left(), 50ms, Click::Kind::Single},
        {"another button starts anew", {10, 10}, Button::right(), 50ms, Click::Kind::Single},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Click(c.at, c.button, t0 + c.after, first).kind(), c.expected) << c.name;
    }
}

TEST(Keyboard, LatinReadingPrefersAsciiThenPhysicalKey) {
    using keyboard::Code;
    using keyboard::Key;
    EXPECT_EQ(keyboard::to_latin(Key::character("c"), Code::KeyC), 'c');
    EXPECT_EQ(keyboard::to_latin(Key::character("C"), Code::KeyC), 'c');
    // Cyrillic "с" on the C key reads as c.
    EXPECT_EQ(keyboard::to_latin(Key::character("\xD1\x81"), Code::KeyC), 'c');
    EXPECT_EQ(keyboard::to_latin(Key::character("="), Code::Equal), '=');
    // An accented letter is not ASCII, so the physical key decides and Digit2 gives 2.
    EXPECT_EQ(keyboard::to_latin(Key::character("\xC3\xA9"), Code::Digit2), '2');
    EXPECT_EQ(keyboard::to_latin(Key::named(keyboard::Named::Enter), Code::Enter), std::nullopt);
}

TEST(Events, ReadersFindNestedEvents) {
    const Event press{mouse::Event{mouse::ButtonPressed{Button::left()}}};
    const Event right{mouse::Event{mouse::ButtonPressed{Button::right()}}};
    const Event finger{touch::Event{touch::FingerPressed{1, {2, 3}}}};
    const Event redraw{window::Event{window::RedrawRequested{Clock::now()}}};
    EXPECT_TRUE(is_left_press(press));
    EXPECT_FALSE(is_left_press(right));
    EXPECT_TRUE(is_left_press(finger));
    EXPECT_TRUE(is_redraw_request(redraw));
    EXPECT_FALSE(is_redraw_request(press));
    // The event is a window event, but of another kind, so the reader returns null.
    EXPECT_EQ(event_as<window::Closed>(redraw), nullptr);
}

TEST(Cursor, LevitatingCursorHasNoPosition) {
    const Cursor c = Cursor::available({5, 5});
    EXPECT_TRUE(c.is_over({0, 0, 10, 10}));
    EXPECT_FALSE(c.levitate().position().has_value());
    EXPECT_EQ(c.levitate().land(), c);
    // The result is relative to the rectangle's corner: (5 - 2, 5 - 3) = (3, 2).
    EXPECT_EQ(c.position_in({2, 3, 10, 10}), (Point{3, 2}));
    EXPECT_FALSE(Cursor::unavailable().is_over({0, 0, 10, 10}));
}

}  // namespace
}  // namespace ui
