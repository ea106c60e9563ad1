/*
 * Checks the spinner, a dot that runs round inside its box and is driven by redraw events. Each
 * redraw carries a time, from which the spinner advances the phase in its tree state and asks for
 * the next frame 16 ms later. Drawing turns that phase into the dot's place, which the tests read
 * from a recording renderer. The last test stacks the spinner over a page to see which events pass
 * down to it.
 */
#include <cmath>

#include <gtest/gtest.h>

#include <gui_widget/spinner.hpp>
#include <ui/widget/opaque.hpp>
#include <ui/widget/space.hpp>
#include <ui/widget/stack.hpp>

#include "overlays_support.hpp"
#include "support.hpp"

namespace gui_widget {
namespace {

using namespace std::chrono_literals;
using test::TestClock;

// The view reads these members through the captured fixture, so a test that wants another period,
// radius or size sets it before calling make(). The clock itself is not advanced here: times are
// passed to redraw as offsets from t0.
struct SpinnerFixture : ::testing::Test {
    TestClock clock;
    ui::Instant t0 = clock.t;
    Duration period = 1s;
    float radius = 2.0f;
    float size = 20.0f;

    ui::testing::Harness make() {
        return ui::testing::Harness({100.0f, 100.0f}, [this] {
            return Spinner(ui::Length::fixed(size), ui::Length::fixed(size), period, radius);
        });
    }
    // Works while the spinner is the root of the tree. Inside a stack its state sits deeper and
    // has to be reached through the children.
    static SpinnerState& state(ui::testing::Harness& h) {
        return h.ui().tree().state.downcast<SpinnerState>();
    }
    static std::vector<test::DrawnQuad> dots(ui::testing::Harness& h) {
        test::RecordingRenderer r;
        test::draw_into(h, r);
        return r.quads;
    }
};

// With a box of 20 and a dot radius of 2 the orbit has radius 10 - 2 = 8. The dot starts centred
// on (18, 10), so its box begins at (16, 8). A quarter of the one-second period moves it to (10,
// 18), which is downwards because y grows towards the bottom.
TEST_F(SpinnerFixture, DotCirclesTheCentreClockwise) {
    auto h = make();
    auto d = dots(h);
    ASSERT_EQ(d.size(), 1u);
    // Radius 8 around (10, 10), starting at the right.
    EXPECT_EQ(d[0].quad.bounds, (ui::Rectangle{16.0f, 8.0f, 4.0f, 4.0f}));
    EXPECT_EQ(d[0].quad.border.radius, ui::Radius::all(2.0f));
    EXPECT_EQ(h.redraw(t0 + 250ms), ui::Status::Captured);
    d = dots(h);
    EXPECT_NEAR(d[0].quad.bounds.x, 8.0f, 1e-4f);  // straight below the centre
    EXPECT_NEAR(d[0].quad.bounds.y, 16.0f, 1e-4f);
    ASSERT_NE(test::color_of(d[0].background), nullptr);
    EXPECT_EQ(*test::color_of(d[0].background), ui::Color::white);  // the inherited text colour
}

TEST_F(SpinnerFixture, AsksForAFrameSixteenMillisecondsLater) {
    auto h = make();
    // Drops any request left from building the view, so the one checked comes from the frame at
    // 100 ms.
    h.clear_redraw_request();
    h.redraw(t0 + 100ms);
    EXPECT_EQ(h.redraw_request(), ui::RedrawRequest::at(t0 + 116ms));
}

// A period of zero has no speed to derive, and the phase must stay exactly 0 instead of becoming
// infinite or not a number.
TEST_F(SpinnerFixture, ZeroPeriodStandsStillWhileFramesGoOn) {
    period = 0s;
    auto h = make();
    h.redraw(t0 + 300ms);
    EXPECT_EQ(state(h).phase, 0.0f);
    EXPECT_EQ(h.redraw_request(), ui::RedrawRequest::at(t0 + 316ms));
}

TEST_F(SpinnerFixture, ZeroRadiusDrawsNothingButTurns) {
    radius = 0.0f;
    auto h = make();
    h.redraw(t0 + 500ms);
    EXPECT_FLOAT_EQ(state(h).phase, 0.5f);
    EXPECT_TRUE(dots(h).empty());
}

// With no area there is nothing to animate, so the event is left uncaptured and no further frame
// is asked for.
TEST_F(SpinnerFixture, EmptyBoxNeitherDrawsNorTurns) {
    size = 0.0f;
    auto h = make();
    h.clear_redraw_request();
    EXPECT_EQ(h.redraw(t0 + 500ms), ui::Status::Ignored);
    EXPECT_EQ(state(h).phase, 0.0f);
    EXPECT_EQ(h.redraw_request(), ui::RedrawRequest::wait());
    EXPECT_TRUE(dots(h).empty());
}

// A frame takes off at most one whole turn. From 0.5 the pause adds 3.2 to make 3.7, stored as
// 2.7. The next two frames add 0.016 each and take off one turn each: 1.716, then 0.732.
TEST_F(SpinnerFixture, ALongPauseWrapsOncePerFrame) {
    auto h = make();
    h.redraw(t0 + 500ms);
    h.redraw(t0 + 3700ms);  // 3.2 turns later
    EXPECT_NEAR(state(h).phase, 2.7f, 1e-4f);
    const auto d = dots(h);  // draws as 0.7
    const float theta = 0.7f * 2.0f * 3.14159265f;
    // The orbit gives the dot's centre, and subtracting its radius of 2 gives the left edge of its
    // box.
    EXPECT_NEAR(d[0].quad.bounds.x, 10.0f + std::cos(theta) * 8.0f - 2.0f, 1e-3f);
    h.redraw(t0 + 3716ms);
    h.redraw(t0 + 3732ms);
    EXPECT_LT(state(h).phase, 1.0f);
}

// A page beneath a busy dialog: counts the redraw requests and presses that reach it.
struct Counts {
    int redraws = 0;
    int presses = 0;
};

// Fills the window, draws nothing and leaves the shell alone, so it observes events without
// capturing them. The counts are held by reference and must outlive the harness, as the widget may
// be rebuilt.
class CountingLayer final : public ui::Widget {
  public:
    explicit CountingLayer(Counts& counts) : counts_(counts) {}
    [[nodiscard]] ui::Sizing size() const override {
        return {ui::Length::fill(), ui::Length::fill()};
    }
    ui::layout::Node layout(ui::Tree&, const ui::Renderer&, const ui::Limits& limits) override {
        return ui::layout::Node(limits.max());
    }
    void draw(const ui::Tree&, ui::Renderer&, const ui::Theme&, const ui::Style&, ui::Layout,
              ui::Cursor, const ui::Rectangle&) const override {}
    void update(ui::Tree&, const ui::Event& event, ui::Layout, ui::Cursor, const ui::Renderer&,
                ui::Shell&, const ui::Rectangle&) override {
        if (ui::event_as<ui::window::RedrawRequested>(event) != nullptr) {
            ++counts_.redraws;
        }
        if (const auto* m = ui::event_as<ui::mouse::Event>(event);
            m != nullptr && std::holds_alternative<ui::mouse::ButtonPressed>(*m)) {
            ++counts_.presses;
        }
    }

  private:
    Counts& counts_;
};

TEST_F(SpinnerFixture, StackedOverAPageEveryLayerSeesEachRedrawButPressesStopAtTheTop) {
    Counts counts;
    auto h = ui::testing::Harness({100.0f, 100.0f}, [&] {
        return ui::widget::Stack(ui::widget::elements(
            CountingLayer(counts),
            ui::widget::Opaque(
                Spinner(ui::Length::fixed(size), ui::Length::fixed(size), period, radius))));
    });
    // Building the harness may already have delivered redraws, so the test compares against a
    // starting count.
    const int before = counts.redraws;
    EXPECT_EQ(h.redraw(t0 + 100ms), ui::Status::Captured) << "the spinner still captures it";
    EXPECT_EQ(h.redraw(t0 + 116ms), ui::Status::Captured);
    EXPECT_EQ(counts.redraws - before, 2);
    // The path goes through the stack's second layer, the Opaque, to the spinner inside it.
    EXPECT_GT(h.ui().tree().children[1].children[0].state.downcast<SpinnerState>().phase, 0.0f);
    // The point lies on the 20 by 20 spinner, so the Opaque around it must stop the press before
    // it reaches the page.
    h.press({5.0f, 5.0f});
    EXPECT_EQ(counts.presses, 0);
}

}  // namespace
}  // namespace gui_widget
