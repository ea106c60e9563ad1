#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include <gui_widget/peak_meter.hpp>
#include <ui/widget/common.hpp>
#include <ui/widget/flex.hpp>
#include <ui/widget/text.hpp>

#include "overlays_support.hpp"

namespace gui_widget {
namespace {

using namespace std::chrono_literals;

constexpr float minus_infinity = -std::numeric_limits<float>::infinity();

TEST(OkLch, PublishedValuesOfThePrimaries) {
    struct Case {
        ui::Color color;
        float l, c, h;
    };
    // Ottosson's OkLab of the sRGB primaries, in LCh form.
    for (const Case& k : {Case{ui::Color::rgb(1, 0, 0), 0.627955f, 0.257683f, 29.2339f},
                          Case{ui::Color::rgb(0, 1, 0), 0.866440f, 0.294827f, 142.4953f},
                          Case{ui::Color::rgb(0, 0, 1), 0.452014f, 0.313214f, 264.0520f}}) {
        const OkLch o = to_oklch(k.color);
        EXPECT_NEAR(o.l, k.l, 1e-5f);
        EXPECT_NEAR(o.c, k.c, 1e-5f);
        EXPECT_NEAR(o.h, k.h, 1e-3f);
        const ui::Color back = from_oklch(o);
        EXPECT_NEAR(back.r, k.color.r, 1e-6f);
        EXPECT_NEAR(back.g, k.color.g, 1e-6f);
        EXPECT_NEAR(back.b, k.color.b, 1e-6f);
    }
}

void expect_rgba8(const ui::Color& c, int r, int g, int b, int a) {
    EXPECT_NEAR(c.r * 255.0f, static_cast<float>(r), 1.001f);
    EXPECT_NEAR(c.g * 255.0f, static_cast<float>(g), 1.001f);
    EXPECT_NEAR(c.b * 255.0f, static_cast<float>(b), 1.001f);
    EXPECT_NEAR(c.a * 255.0f, static_cast<float>(a), 1.001f);
}

TEST(OkLch, MixOfTheMeterColours) {
    // Reference values from an independent implementation of the same mix (Python).
    const OkLch green = to_oklch(PeakMeter::default_color);
    const OkLch red = to_oklch(PeakMeter::default_clip_color);
    expect_rgba8(from_oklch(mix_oklch(green, red, 0.0f)), 0, 255, 0, 171);
    expect_rgba8(from_oklch(mix_oklch(green, red, 0.25f)), 187, 200, 0, 192);
    expect_rgba8(from_oklch(mix_oklch(green, red, 0.5f)), 240, 141, 0, 213);
    expect_rgba8(from_oklch(mix_oklch(green, red, 1.0f)), 255, 0, 0, 255);
}

TEST(OkLch, HueTakesTheShorterWay) {
    const OkLch a{0.5f, 0.1f, 350.0f, 1.0f};
    const OkLch b{0.5f, 0.1f, 10.0f, 1.0f};
    EXPECT_NEAR(std::fmod(mix_oklch(a, b, 0.5f).h, 360.0f), 0.0f, 1e-4f);
    EXPECT_NEAR(mix_oklch(b, a, 0.5f).h, 0.0f, 1e-4f);
    // Exactly 180 degrees goes the direct way.
    EXPECT_NEAR(mix_oklch(OkLch{0.5f, 0.1f, 0.0f, 1.0f}, OkLch{0.5f, 0.1f, 180.0f, 1.0f}, 0.5f).h,
                90.0f, 1e-4f);
    // Lightness and chroma are premultiplied by alpha.
    const OkLch m = mix_oklch(OkLch{1.0f, 0.0f, 0.0f, 1.0f}, OkLch{0.0f, 0.0f, 0.0f, 0.0f}, 0.5f);
    EXPECT_FLOAT_EQ(m.alpha, 0.5f);
    EXPECT_FLOAT_EQ(m.l, 1.0f);
}

TEST(OkLch, GradientStops) {
    const OkLch green = to_oklch(PeakMeter::default_color);
    const OkLch red = to_oklch(PeakMeter::default_clip_color);
    const auto stops = oklch_gradient_stops(green, mix_oklch(green, red, 1.0f), 0.75f);
    const int expected[8][4] = {{0, 255, 0, 171},   {148, 224, 0, 183}, {198, 192, 0, 195},
                                {229, 158, 0, 207}, {248, 124, 0, 219}, {255, 90, 0, 231},
                                {255, 53, 0, 243},  {255, 0, 0, 255}};
    for (std::size_t k = 0; k < 8; ++k) {
        EXPECT_NEAR(stops[k].offset, 0.75f + 0.25f * static_cast<float>(k) / 7.0f, 1e-6f);
        expect_rgba8(stops[k].color, expected[k][0], expected[k][1], expected[k][2],
                     expected[k][3]);
    }
}

TEST(PeakMeterScale, FractionOfTheScale) {
    EXPECT_EQ(meter_fraction(0.0f), 1.0f);
    EXPECT_EQ(meter_fraction(3.0f), 1.0f);
    EXPECT_FLOAT_EQ(meter_fraction(-15.0f), 0.75f);
    EXPECT_FLOAT_EQ(meter_fraction(-30.0f), 0.5f);
    EXPECT_EQ(meter_fraction(-60.0f), 0.0f);
    EXPECT_EQ(meter_fraction(-75.0f), 0.0f);
    EXPECT_EQ(meter_fraction(minus_infinity), 0.0f);
}

TEST(PeakMeterFalls, FifteenDecibelsPerSecondAndAHold) {
    const ui::Instant t0 = ui::Instant{} + 1h;
    const auto level = start_level_fall(1.0f, t0);
    EXPECT_FLOAT_EQ(level.animate(t0 + 1s), 0.75f);
    EXPECT_TRUE(level.is_animating(t0 + 3999ms));
    EXPECT_FALSE(level.is_animating(t0 + 4s));
    const auto half = start_level_fall(0.5f, t0);
    EXPECT_FLOAT_EQ(half.animate(t0 + 1s), 0.25f);  // the same rate from any height
    const auto hold = start_hold_fall(1.0f, t0);
    EXPECT_FLOAT_EQ(hold.animate(t0 + 1500ms), 1.0f);
    EXPECT_FLOAT_EQ(hold.animate(t0 + 2500ms), 0.75f);
    EXPECT_FALSE(hold.is_animating(t0 + 5500ms));
}

struct MeterFixture : ::testing::Test {
    float level_db = minus_infinity;
    std::uint64_t key = 0;
    bool clipped = false;
    bool hidden = false;
    ui::Instant t0 = ui::Instant{} + 1h;

    ui::testing::Harness make() {
        return ui::testing::Harness({200.0f, 40.0f}, [this] {
            return ui::widget::column(ui::widget::elements(
                PeakMeter(level_db, key, clipped, hidden), ui::widget::text("below")));
        });
    }
    static ui::Tree& node(ui::testing::Harness& h) { return h.ui().tree().children.at(0); }
    static PeakMeterState& state(ui::testing::Harness& h) {
        return node(h).state.downcast<PeakMeterState>();
    }
    void set_level(ui::testing::Harness& h, float db) {
        level_db = db;
        h.rebuild();
    }
    // The bar's gradient at the latest frame.
    static ui::LinearGradient bar(ui::testing::Harness& h) {
        test::RecordingRenderer r;
        test::draw_into(h, r);
        for (const auto& q : r.quads) {
            if (const auto* g = std::get_if<ui::LinearGradient>(&q.background)) {
                return *g;
            }
        }
        ADD_FAILURE() << "no bar drawn";
        return ui::LinearGradient{};
    }
};

TEST_F(MeterFixture, PeakThenSilence) {
    level_db = 0.0f;
    auto h = make();
    h.redraw(t0);
    EXPECT_FLOAT_EQ(state(h).shown, 1.0f);
    set_level(h, minus_infinity);
    h.redraw(t0);  // the frame that sees the silence starts the falls
    h.redraw(t0 + 1s);
    EXPECT_FLOAT_EQ(state(h).shown, 0.75f);
    EXPECT_FLOAT_EQ(state(h).held, 1.0f);
    h.redraw(t0 + 1500ms);
    EXPECT_FLOAT_EQ(state(h).held, 1.0f);
    h.redraw(t0 + 4s);
    EXPECT_FLOAT_EQ(state(h).shown, 0.0f);
    EXPECT_FLOAT_EQ(state(h).held, 0.375f);
    h.clear_redraw_request();
    h.redraw(t0 + 5500ms);
    EXPECT_FLOAT_EQ(state(h).held, 0.0f);
    // Both falls over and nothing to show: no more frames.
    EXPECT_EQ(h.redraw_request(), ui::RedrawRequest::wait());
    h.redraw(t0 + 6s);
    EXPECT_EQ(h.redraw_request(), ui::RedrawRequest::wait());
}

TEST_F(MeterFixture, NewPeaksRestartTheFalls) {
    level_db = 0.0f;
    auto h = make();
    h.redraw(t0);
    set_level(h, minus_infinity);
    h.redraw(t0);
    h.redraw(t0 + 2s);  // bar at 0.5, marker at 1.0
    // Above the falling bar: the bar jumps to it and falls from there.
    set_level(h, -12.0f);  // 0.8
    h.redraw(t0 + 2s);
    EXPECT_FLOAT_EQ(state(h).shown, 0.8f);
    EXPECT_FLOAT_EQ(state(h).held, 0.875f);  // between bar and marker: the marker goes on
    set_level(h, minus_infinity);
    h.redraw(t0 + 3s);
    EXPECT_NEAR(state(h).shown, 0.55f, 1e-5f);
    EXPECT_FLOAT_EQ(state(h).held, 0.625f);
}

// A meter fed at each frame moves exactly as one whose element is built again with each
// reading, without a rebuild: only frames.
TEST_F(MeterFixture, AFedMeterMovesAsARebuiltOne) {
    MeterReading reading{0.0f, false};
    ui::testing::Harness fed({200.0f, 40.0f}, [&] {
        return ui::widget::column(
            ui::widget::elements(PeakMeter([&] { return reading; }, 0), ui::widget::text("below")));
    });
    auto built = make();
    struct Step {
        std::chrono::milliseconds at;
        float level_db;
        bool clipped;
    };
    const Step steps[] = {{0ms, 0.0f, false},      {0ms, minus_infinity, false},
                          {2000ms, -12.0f, false}, {2100ms, -3.0f, true},
                          {2200ms, -3.0f, true},   {3000ms, minus_infinity, false},
                          {9000ms, -30.0f, false}};
    for (const auto& step : steps) {
        reading = MeterReading{step.level_db, step.clipped};
        level_db = step.level_db;
        clipped = step.clipped;
        built.rebuild();
        fed.redraw(t0 + step.at);
        built.redraw(t0 + step.at);
        SCOPED_TRACE(step.at.count());
        EXPECT_FLOAT_EQ(state(fed).shown, state(built).shown);
        EXPECT_FLOAT_EQ(state(fed).held, state(built).held);
        EXPECT_EQ(fed.redraw_request(), built.redraw_request());
        EXPECT_TRUE(bar(fed) == bar(built));
    }
}

TEST_F(MeterFixture, AKeyChangeStartsAfresh) {
    level_db = 0.0f;
    auto h = make();
    h.redraw(t0);
    set_level(h, -30.0f);
    key = 1;
    h.rebuild();
    EXPECT_FLOAT_EQ(state(h).shown, 0.0f);
    EXPECT_FLOAT_EQ(state(h).held, 0.0f);
    EXPECT_EQ(state(h).key, 1u);
    h.redraw(t0 + 100ms);
    EXPECT_FLOAT_EQ(state(h).shown, 0.5f);
    EXPECT_FLOAT_EQ(state(h).held, 0.5f);
}

TEST_F(MeterFixture, HiddenTakesNoRoomAndHasNoState) {
    hidden = true;
    auto h = make();
    EXPECT_TRUE(node(h).state.empty());
    EXPECT_FLOAT_EQ(h.ui().root_layout().children()[1].bounds().y, 0.0f);
    test::RecordingRenderer r;
    test::draw_into(h, r);
    EXPECT_TRUE(r.quads.empty());
    hidden = false;
    level_db = -30.0f;
    h.rebuild();
    EXPECT_FLOAT_EQ(state(h).shown, 0.0f);
    EXPECT_FLOAT_EQ(h.ui().root_layout().children()[0].size().height, 8.0f);
    EXPECT_FLOAT_EQ(h.ui().root_layout().children()[0].size().width, 200.0f);
}

TEST_F(MeterFixture, SteadyLevelStopsAskingForFrames) {
    level_db = -30.0f;
    auto h = make();
    for (int i = 0; i < 10; ++i) {
        h.clear_redraw_request();
        h.redraw(t0 + std::chrono::seconds(i));
        EXPECT_EQ(h.redraw_request(), ui::RedrawRequest::wait()) << i;
        EXPECT_FLOAT_EQ(state(h).shown, 0.5f);
        EXPECT_FLOAT_EQ(state(h).held, 0.5f);
    }
    // Long after the last frame the level drops: both fall from where they stood, counted
    // from the frame that sees the drop.
    set_level(h, minus_infinity);
    h.redraw(t0 + 20s);
    EXPECT_FLOAT_EQ(state(h).shown, 0.5f);
    EXPECT_EQ(h.redraw_request(), ui::RedrawRequest::next_frame());
    h.redraw(t0 + 21s);
    EXPECT_FLOAT_EQ(state(h).shown, 0.25f);
    EXPECT_FLOAT_EQ(state(h).held, 0.5f);
    h.redraw(t0 + 22500ms);
    EXPECT_FLOAT_EQ(state(h).shown, 0.0f);
    EXPECT_FLOAT_EQ(state(h).held, 0.25f);
    // A rise while standing jumps at once and stands again.
    set_level(h, -15.0f);
    h.redraw(t0 + 23s);
    set_level(h, -6.0f);
    h.clear_redraw_request();
    h.redraw(t0 + 30s);
    EXPECT_FLOAT_EQ(state(h).shown, 0.9f);
    EXPECT_FLOAT_EQ(state(h).held, 0.9f);
    EXPECT_EQ(h.redraw_request(), ui::RedrawRequest::wait());
}

// A small drop: the bar is at its new level within a few frames, then only the marker's hold
// runs. Nothing moves until the marker falls, and no frame is asked for before then.
TEST_F(MeterFixture, NoFramesWhileOnlyTheHoldWaits) {
    level_db = -10.0f;  // 0.8333
    auto h = make();
    h.redraw(t0);
    set_level(h, -12.0f);  // 0.8
    h.redraw(t0);          // the frame that sees the drop starts the falls
    EXPECT_EQ(h.redraw_request(), ui::RedrawRequest::next_frame());
    ui::Instant t = t0;
    int asked_for_next = 0;
    while (t < t0 + 1400ms) {
        t += 16ms;
        h.clear_redraw_request();
        h.redraw(t);
        if (h.redraw_request() == ui::RedrawRequest::next_frame()) {
            ++asked_for_next;
        } else {
            // Asked for when the marker, once its hold is over, first moves by a pixel: the
            // meter is 200 wide, so a pixel of its 50 a second takes 20 ms.
            const auto at = h.redraw_request().instant();
            ASSERT_TRUE(at.has_value());
            EXPECT_GE(*at, t0 + 1500ms);
            EXPECT_LE(*at, t0 + 1521ms);
            EXPECT_FLOAT_EQ(state(h).shown, 0.8f);
            EXPECT_NEAR(state(h).held, 0.8333f, 1e-4f);
        }
    }
    // The bar's fall of a thirtieth takes about 133 ms: at most nine frames of 16 ms.
    EXPECT_LE(asked_for_next, 9);
    // Then the marker falls pixel by pixel to the bar, and the meter rests.
    h.clear_redraw_request();
    h.redraw(t0 + 1550ms);
    EXPECT_NE(h.redraw_request(), ui::RedrawRequest::wait());
    EXPECT_LT(state(h).held, 0.8333f);
    h.clear_redraw_request();
    h.redraw(t0 + 2s);
    EXPECT_FLOAT_EQ(state(h).held, 0.8f);
    EXPECT_EQ(h.redraw_request(), ui::RedrawRequest::wait());
}

TEST_F(MeterFixture, SolidBelowTheShadedQuarter) {
    level_db = -15.0f;
    auto h = make();
    h.redraw(t0);
    const auto g = bar(h);
    ASSERT_TRUE(g.stops[0] && g.stops[1]);
    EXPECT_FALSE(g.stops[2]);
    EXPECT_EQ(g.stops[0]->color, round_to_8_bits(PeakMeter::default_color));
    EXPECT_EQ(g.stops[1]->color, g.stops[0]->color);
}

TEST_F(MeterFixture, ShadedTopQuarter) {
    level_db = -14.0f;
    auto h = make();
    h.redraw(t0);
    const auto g = bar(h);
    ASSERT_TRUE(g.stops[7]);
    const float shown = state(h).shown;
    EXPECT_NEAR(g.stops[0]->offset, 0.75f / shown, 1e-5f);
    EXPECT_EQ(g.stops[0]->color, round_to_8_bits(PeakMeter::default_color));
    EXPECT_NE(g.stops[7]->color, g.stops[0]->color);
}

TEST_F(MeterFixture, FullScaleEndsInTheClipColour) {
    level_db = 0.0f;
    auto h = make();
    h.redraw(t0);
    auto g = bar(h);
    ASSERT_TRUE(g.stops[7]);
    EXPECT_EQ(g.stops[7]->color, PeakMeter::default_clip_color);
    // Clipped: the whole bar in the clip colour, at any level.
    clipped = true;
    level_db = -30.0f;
    h.rebuild();
    h.redraw(t0 + 5s);
    g = bar(h);
    EXPECT_EQ(g.stops[0]->color, PeakMeter::default_clip_color);
    EXPECT_EQ(g.stops[1]->color, PeakMeter::default_clip_color);
}

TEST_F(MeterFixture, TrackAndMarker) {
    level_db = minus_infinity;
    auto h = make();
    h.redraw(t0);
    test::RecordingRenderer r;
    test::draw_into(h, r);
    ASSERT_EQ(r.quads.size(), 2u);  // no bar: the track and the marker at the left edge
    EXPECT_EQ(r.quads[0].quad.bounds, (ui::Rectangle{0.0f, 0.0f, 200.0f, 8.0f}));
    EXPECT_EQ(r.quads[1].quad.bounds, (ui::Rectangle{-2.0f, 0.0f, 4.0f, 8.0f}));
    EXPECT_EQ(r.quads[1].quad.border.radius, ui::Radius::all(2.0f));
}

// A drop seen through the frames the meter asks for, each drawn by the real renderer: every
// frame shows a picture different from the one before, and the falls still reach their end.
// Falls through the solid part move a fraction of a pixel per frame at scale 1.
TEST(PeakMeterFrames, EveryFrameItAsksForShowsAChange) {
    struct Case {
        const char* name;
        float from_db;
        float to_db;
        float scale;
    };
    const Case cases[] = {
        {"solid part, scale 1", -20.0f, -50.0f, 1.0f},
        {"solid part, scale 2", -20.0f, -50.0f, 2.0f},
        {"shaded into solid, scale 1", -5.0f, -40.0f, 1.0f},
        {"shaded into solid, scale 1.5", -5.0f, -40.0f, 1.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        float level_db = c.from_db;
        ui::testing::Harness h(
            {200.0f, 40.0f},
            [&level_db] {
                return ui::widget::column(
                    ui::widget::elements(PeakMeter(level_db, 0, false, false)));
            },
            c.scale);
        const ui::Instant t0 = ui::Instant{} + 1h;
        (void)h.render(ui::Theme::dark(), t0);
        level_db = c.to_db;
        h.rebuild();
        ui::Instant t = t0 + 100ms;
        auto last = h.render(ui::Theme::dark(), t);  // sees the drop: the falls begin
        int frames = 0;
        int unchanged = 0;
        while (h.redraw_request() != ui::RedrawRequest::wait() && frames < 1000) {
            const auto at = h.redraw_request().instant();
            // A next-frame request is drawn a frame later, as the runtime paces it.
            t = at ? std::max(*at, t) : t + 16ms;
            h.clear_redraw_request();
            auto pixels = h.render(ui::Theme::dark(), t);
            ++frames;
            if (pixels.rgba == last.rgba) {
                ++unchanged;
            }
            last = std::move(pixels);
        }
        auto& st = h.ui().tree().children.at(0).state.downcast<PeakMeterState>();
        EXPECT_FLOAT_EQ(st.shown, meter_fraction(c.to_db));
        // The marker's last step may stay within the device pixel it stands on: no frame for it.
        EXPECT_NEAR(st.held, meter_fraction(c.to_db), 1.0f / (200.0f * c.scale));
        EXPECT_GT(frames, 10);
        EXPECT_LE(unchanged, 1);  // at most where the shading fades into the solid colour
    }
}

}  // namespace
}  // namespace gui_widget
