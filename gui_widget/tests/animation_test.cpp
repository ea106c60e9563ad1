/*
 * Pins down the time arithmetic of Animation and the values of the Easing curves. Nothing ticks
 * here: an animation is made at rest, transition gives it a target and a start, and its value is
 * then asked for at chosen instants. Since each instant is passed in, the results do not depend on
 * when the tests run.
 */
#include <chrono>

#include <gtest/gtest.h>

#include <gui_widget/animation.hpp>

namespace gui_widget {
namespace {

using namespace std::chrono_literals;

// A fixed moment instead of the real clock, with room before it for earlier instants.
const ui::Instant t0 = ui::Instant{} + std::chrono::hours(2);

// Without a transition there is no start, so the record is finished although its progress is 0,
// and animate returns the held value.
TEST(Animation, RecordAtRestIsFinishedAtItsValue) {
    const auto a = Animation<float>::make(0.7f, Easing::Kind::Linear, 400ms);
    const auto s = a.value_at(t0);
    EXPECT_TRUE(s.finished);
    EXPECT_EQ(s.progress, 0.0f);
    EXPECT_EQ(s.eased, 0.0f);
    EXPECT_FLOAT_EQ(a.animate(t0), 0.7f);
    EXPECT_FALSE(a.is_animating(t0));
    EXPECT_FLOAT_EQ(a.duration_ms, 400.0f);
    EXPECT_EQ(a.duration, Duration(400ms));
}

TEST(Animation, DurationInMillisecondsKeepsFractions) {
    const auto a = Animation<bool>::make(false, Easing::Kind::Linear, 1500us);
    // Cutting to whole milliseconds would give 1 here instead of 1.5.
    EXPECT_FLOAT_EQ(a.duration_ms, 1.5f);
}

TEST(Animation, LinearNumberMovesFromOriginToTarget) {
    auto a = Animation<float>::make(0.0f, Easing::Kind::Linear, 1000ms);
    a.transition(1.0f, t0);
    EXPECT_TRUE(a.is_animating(t0));
    EXPECT_FLOAT_EQ(a.animate(t0), 0.0f);
    EXPECT_FLOAT_EQ(a.animate(t0 + 250ms), 0.25f);
    EXPECT_FLOAT_EQ(a.animate(t0 + 999ms), 0.999f);
    EXPECT_TRUE(a.is_animating(t0 + 999ms));
    // The end is inclusive: at exactly the full duration the animation is over, and later instants
    // stay at the target.
    EXPECT_FALSE(a.is_animating(t0 + 1000ms));
    EXPECT_FLOAT_EQ(a.animate(t0 + 5s), 1.0f);
}

TEST(Animation, InstantBeforeStartCountsAsZero) {
    auto a = Animation<float>::make(2.0f, Easing::Kind::Linear, 1000ms);
    // Elapsed time must stop at zero, or the value would run backwards past its origin of 2.
    a.transition(0.0f, t0 + 3s);  // a start in the future
    EXPECT_FLOAT_EQ(a.animate(t0), 2.0f);
    EXPECT_TRUE(a.is_animating(t0));
    EXPECT_EQ(a.value_at(t0).progress, 0.0f);
}

TEST(Animation, ElapsedTimeCountsWholeMilliseconds) {
    auto a = Animation<float>::make(0.0f, Easing::Kind::Linear, 10ms);
    a.transition(1.0f, t0);
    // One nanosecond short of a millisecond counts as none, and 1999999 ns counts as 1 ms, which
    // is 0.1 of the 10 ms duration.
    EXPECT_EQ(a.value_at(t0 + 999999ns).progress, 0.0f);
    EXPECT_FLOAT_EQ(a.value_at(t0 + 1ms).progress, 0.1f);
    EXPECT_FLOAT_EQ(a.value_at(t0 + 1999999ns).progress, 0.1f);
}

TEST(Animation, DelayHoldsThePositionAndIsNotFinished) {
    // The last argument is a delay in milliseconds. The move runs from 1500 to 1900 ms, so at 1700
    // it is 200 / 400 = 0.5 of the way. It counts as animating during the delay too, so a caller
    // that redraws while animating keeps going.
    auto a = Animation<float>::make(1.0f, Easing::Kind::Linear, 400ms, 1500.0f);
    a.transition(0.0f, t0);
    EXPECT_FLOAT_EQ(a.animate(t0 + 1000ms), 1.0f);
    EXPECT_TRUE(a.is_animating(t0 + 1500ms));
    EXPECT_FLOAT_EQ(a.animate(t0 + 1700ms), 0.5f);
    EXPECT_TRUE(a.is_animating(t0 + 1899ms));
    EXPECT_FALSE(a.is_animating(t0 + 1900ms));
    EXPECT_FLOAT_EQ(a.animate(t0 + 1900ms), 0.0f);
}

TEST(Animation, ZeroDurationFinishesAtOnce) {
    // A duration of zero must give a progress of 1, not a division by zero.
    auto a = Animation<float>::make(0.0f, Easing::Kind::Linear, 0ms);
    a.transition(3.0f, t0);
    const auto s = a.value_at(t0);
    EXPECT_TRUE(s.finished);
    EXPECT_EQ(s.progress, 1.0f);
    EXPECT_FLOAT_EQ(a.animate(t0), 3.0f);
}

TEST(Animation, TransitionToTheHeldValueChangesNothing) {
    auto a = Animation<float>::make(0.0f, Easing::Kind::Linear, 1000ms);
    a.transition(1.0f, t0);
    a.transition(1.0f, t0 + 500ms);
    ASSERT_TRUE(a.start.has_value());
    // Restarting from the current position would also read 0.5 at 500 ms, so the unchanged start
    // is what proves that nothing was restarted.
    EXPECT_EQ(*a.start, t0);
    EXPECT_FLOAT_EQ(a.animate(t0 + 500ms), 0.5f);
}

TEST(Animation, RetargetInFlightContinuesFromTheCurrentPosition) {
    auto a = Animation<float>::make(0.8f, Easing::Kind::Linear, 3200ms);
    a.transition(0.0f, t0);
    EXPECT_FLOAT_EQ(a.animate(t0 + 1600ms), 0.4f);
    // The new run starts at the 0.4 reached so far and takes the full 3200 ms again. Half of it
    // later, at 3200 ms, the value is 0.4 + 0.5 * 0.1 = 0.45, and it ends at 4800 ms.
    a.transition(0.5f, t0 + 1600ms);
    EXPECT_FLOAT_EQ(a.origin, 0.4f);
    EXPECT_FLOAT_EQ(a.animate(t0 + 1600ms), 0.4f);
    EXPECT_FLOAT_EQ(a.animate(t0 + 3200ms), 0.45f);
    EXPECT_FLOAT_EQ(a.animate(t0 + 4800ms), 0.5f);
}

TEST(Animation, FlagMapsOntoQuantities) {
    auto a = Animation<bool>::make(false, Easing::Kind::Linear, 4000ms);
    a.transition(true, t0);
    // The two mapped values are interpolated, not the flag: a quarter of the way from 0 to 300 is
    // 75, and from 4 down to 0 it is 3.
    const auto width = [](bool v) { return v ? 300.0f : 0.0f; };
    const auto remaining = [](bool v) { return v ? 0.0 : 4.0; };
    EXPECT_FLOAT_EQ(a.animate(t0 + 1000ms, width), 75.0f);
    EXPECT_DOUBLE_EQ(a.animate(t0 + 1000ms, remaining), 3.0);
    EXPECT_FLOAT_EQ(a.animate(t0 + 4000ms, width), 300.0f);
}

TEST(Easing, ValuesOfTheCurvesInUse) {
    const Easing expo = Easing::Kind::EaseOutExpo;
    // The curve is 1 - 2^(-10x), so one half gives 1 - 1/32. At 1 the bare formula would give only
    // about 0.999, yet exactly 1 is expected.
    EXPECT_NEAR(expo(0.5f), 0.96875f, 1e-6f);
    EXPECT_EQ(expo(1.0f), 1.0f);
    EXPECT_EQ(expo(0.0f), 0.0f);
    const Easing linear = Easing::Kind::Linear;
    EXPECT_EQ(linear(0.3f), 0.3f);
}

TEST(Easing, EveryStandardCurveRunsFromZeroToOne) {
    // Relies on Custom being the last kind, as a kind listed after it would not be visited.
    for (int k = 0; k < static_cast<int>(Easing::Kind::Custom); ++k) {
        const Easing e = static_cast<Easing::Kind>(k);
        EXPECT_NEAR(e(0.0f), 0.0f, 1e-5f) << "curve " << k;
        EXPECT_NEAR(e(1.0f), 1.0f, 1e-5f) << "curve " << k;
    }
    // A custom curve is used as given and need not end at 1.
    const Easing custom = Easing::custom([](float x) { return x * 0.5f; });
    EXPECT_EQ(custom(1.0f), 0.5f);
}

TEST(Easing, EaseOutExpoAnimationAtHalfTime) {
    auto a = Animation<bool>::make(false, Easing::Kind::EaseOutExpo, 1000ms);
    a.transition(true, t0);
    const auto offset = [](bool v) { return v ? 0.0f : -325.0f; };
    // At half time 1/32 of the distance is left, about -10.16.
    EXPECT_NEAR(a.animate(t0 + 500ms, offset), -325.0f * (1.0f - 0.96875f), 1e-3f);
    EXPECT_FLOAT_EQ(a.animate(t0 + 1000ms, offset), 0.0f);
}

}  // namespace
}  // namespace gui_widget
