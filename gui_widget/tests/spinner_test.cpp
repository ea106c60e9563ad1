#include <cmath>

#include <gtest/gtest.h>

#include <gui_widget/spinner.hpp>

#include "overlays_support.hpp"
#include "support.hpp"

namespace gui_widget {
namespace {

using namespace std::chrono_literals;
using test::TestClock;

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
    static SpinnerState& state(ui::testing::Harness& h) {
        return h.ui().tree().state.downcast<SpinnerState>();
    }
    static std::vector<test::DrawnQuad> dots(ui::testing::Harness& h) {
        test::RecordingRenderer r;
        test::draw_into(h, r);
        return r.quads;
    }
};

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
    h.clear_redraw_request();
    h.redraw(t0 + 100ms);
    EXPECT_EQ(h.redraw_request(), ui::RedrawRequest::at(t0 + 116ms));
}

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

TEST_F(SpinnerFixture, EmptyBoxNeitherDrawsNorTurns) {
    size = 0.0f;
    auto h = make();
    h.clear_redraw_request();
    EXPECT_EQ(h.redraw(t0 + 500ms), ui::Status::Ignored);
    EXPECT_EQ(state(h).phase, 0.0f);
    EXPECT_EQ(h.redraw_request(), ui::RedrawRequest::wait());
    EXPECT_TRUE(dots(h).empty());
}

TEST_F(SpinnerFixture, ALongPauseWrapsOncePerFrame) {
    auto h = make();
    h.redraw(t0 + 500ms);
    h.redraw(t0 + 3700ms);  // 3.2 turns later
    EXPECT_NEAR(state(h).phase, 2.7f, 1e-4f);
    const auto d = dots(h);  // draws as 0.7
    const float theta = 0.7f * 2.0f * 3.14159265f;
    EXPECT_NEAR(d[0].quad.bounds.x, 10.0f + std::cos(theta) * 8.0f - 2.0f, 1e-3f);
    h.redraw(t0 + 3716ms);
    h.redraw(t0 + 3732ms);
    EXPECT_LT(state(h).phase, 1.0f);
}

}  // namespace
}  // namespace gui_widget
