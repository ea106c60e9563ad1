/*
 * Checks which points simplify_polyline keeps from parallel lists of x and y. The cases cover
 * short and straight lines, zigzags on both sides of the 0.125 tolerance, forced indices, a NaN in
 * the middle and a long curve whose dropped points are measured against the result. Most cases go
 * through a helper with a new scratch; the last one calls the function directly to watch the
 * scratch between calls.
 */
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <polyline/simplify.hpp>

namespace {

using polyline::Point;
using polyline::SimplifyScratch;

struct Line {
    std::vector<float> xs;
    std::vector<float> ys;
};

// The result is a vector of its own, so it outlives the local scratch.
std::vector<Point> simplify(const Line& line, std::vector<std::size_t> forced = {}) {
    SimplifyScratch scratch;
    return polyline::simplify_polyline(scratch, line.xs, line.ys, forced);
}

// Compares exactly, which suits points copied from the input; a point with a NaN coordinate is
// never found.
bool contains(const std::vector<Point>& points, Point p) {
    for (const Point q : points) {
        if (q.x == p.x && q.y == p.y) {
            return true;
        }
    }
    return false;
}

TEST(SimplifyPolyline, ShortLinesComeBackUnchanged) {
    EXPECT_TRUE(simplify({}).empty());
    EXPECT_EQ(simplify({{1.0F}, {2.0F}}), (std::vector<Point>{{1.0F, 2.0F}}));
    EXPECT_EQ(simplify({{1.0F, 3.0F}, {2.0F, 5.0F}}),
              (std::vector<Point>{{1.0F, 2.0F}, {3.0F, 5.0F}}));
    // The shorter list decides the number of points.
    EXPECT_EQ(simplify({{1.0F, 3.0F, 4.0F}, {2.0F, 5.0F}}).size(), 2U);
}

TEST(SimplifyPolyline, StraightLinesKeepOnlyTheirEnds) {
    Line sloped;
    Line flat;
    for (int i = 0; i < 1000; ++i) {
        // Steps of 0.5 and 0.25 are exact in single precision, so the points lie exactly on one
        // line and the ends can be compared for equality: 999 · 0.5 = 499.5.
        sloped.xs.push_back(static_cast<float>(i) * 0.5F);
        sloped.ys.push_back(static_cast<float>(i) * 0.25F);
        flat.xs.push_back(static_cast<float>(i));
        flat.ys.push_back(100.0F);
    }
    EXPECT_EQ(simplify(sloped), (std::vector<Point>{{0.0F, 0.0F}, {499.5F, 249.75F}}));
    EXPECT_EQ(simplify(flat), (std::vector<Point>{{0.0F, 100.0F}, {999.0F, 100.0F}}));
}

// Heights of 1 and 0.125 must keep all 41 points, so a swing of exactly the tolerance counts as a
// turning point, while 0.1 falls below it.
TEST(SimplifyPolyline, TurningPointsOfTheToleranceSurvive) {
    const struct {
        float height;
        bool kept;
    } cases[] = {{1.0F, true}, {0.125F, true}, {0.1F, false}};
    for (const auto& c : cases) {
        Line zigzag;
        for (int i = 0; i < 41; ++i) {
            zigzag.xs.push_back(static_cast<float>(i) * 10.0F);
            zigzag.ys.push_back(i % 2 == 0 ? 0.0F : c.height);
        }
        const auto out = simplify(zigzag);
        if (c.kept) {
            EXPECT_EQ(out.size(), 41U) << c.height;
        } else {
            // Only the ends and the first extremes (the first point of least and greatest y).
            EXPECT_LE(out.size(), 3U) << c.height;
            EXPECT_TRUE(contains(out, {10.0F, c.height}));
        }
    }
}

TEST(SimplifyPolyline, ForcedPointsAreEmittedAndOutOfRangeOnesIgnored) {
    Line line;
    for (int i = 0; i < 10; ++i) {
        line.xs.push_back(static_cast<float>(i));
        line.ys.push_back(0.0F);
    }
    // Valid indices are 0 to 9, so 10 is the first one out of range. The line is flat, so point 4
    // appears just because it is forced.
    EXPECT_EQ(simplify(line, {4, 10, 99}),
              (std::vector<Point>{{0.0F, 0.0F}, {4.0F, 0.0F}, {9.0F, 0.0F}}));
}

TEST(SimplifyPolyline, PointsNearTheAnchorAreDropped) {
    // The points at 0.05 and 0.1 crowd the first one, and the point at 10 is dropped as it lies on
    // the straight line.
    const Line line{{0.0F, 0.05F, 0.1F, 10.0F, 20.0F}, {0.0F, 0.0F, 0.0F, 0.0F, 0.0F}};
    EXPECT_EQ(simplify(line), (std::vector<Point>{{0.0F, 0.0F}, {20.0F, 0.0F}}));
}

TEST(SimplifyPolyline, ANonFinitePointAndItsSuccessorAreKept) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    Line line;
    for (int i = 0; i < 21; ++i) {
        line.xs.push_back(static_cast<float>(i));
        // The flat line would shrink to its two ends without the NaN. With it, points 9 and 11
        // must stay too, so that the gap is no wider than in the input.
        line.ys.push_back(i == 10 ? nan : 5.0F);
    }
    const auto out = simplify(line);
    // Stops the test here on a wrong size, since the lines below index up to out[4].
    ASSERT_EQ(out.size(), 5U);
    EXPECT_EQ(out[0], (Point{0.0F, 5.0F}));
    EXPECT_EQ(out[1], (Point{9.0F, 5.0F}));
    EXPECT_EQ(out[2].x, 10.0F);
    // NaN is unequal to itself, so this point is checked by coordinate instead of with EXPECT_EQ
    // on the whole.
    EXPECT_TRUE(std::isnan(out[2].y));
    EXPECT_EQ(out[3], (Point{11.0F, 5.0F}));
    EXPECT_EQ(out[4], (Point{20.0F, 5.0F}));
}

TEST(SimplifyPolyline, ASmoothCurveStaysWithinTheTolerance) {
    Line curve;
    for (int i = 0; i <= 2000; ++i) {
        const float x = static_cast<float>(i) * 0.5F;
        curve.xs.push_back(x);
        curve.ys.push_back(100.0F + 40.0F * std::sin(x / 60.0F));
    }
    const auto out = simplify(curve);
    EXPECT_LT(out.size(), 200U);
    // Every dropped point lies within 0.125 px of the emitted line.
    std::size_t segment = 0;
    // Both lists ascend in x, so `segment` just moves forward. It stops at the last segment, which
    // keeps out[segment + 1] in range.
    for (std::size_t i = 0; i < curve.xs.size(); ++i) {
        while (segment + 2 < out.size() && out[segment + 1].x < curve.xs[i]) {
            ++segment;
        }
        const Point a = out[segment];
        const Point b = out[segment + 1];
        const double dx = static_cast<double>(b.x - a.x);
        const double dy = static_cast<double>(b.y - a.y);
        // The cross product divided by the segment's length is the perpendicular distance, with
        // its sign showing the side. The bound of 0.1251 leaves a little room for rounding.
        const double across = (dx * static_cast<double>(curve.ys[i] - a.y) -
                               dy * static_cast<double>(curve.xs[i] - a.x)) /
                              std::sqrt(dx * dx + dy * dy);
        EXPECT_LE(std::abs(across), 0.1251) << i;
    }
}

TEST(SimplifyPolyline, TheScratchIsReusedAcrossCalls) {
    SimplifyScratch scratch;
    // The first call takes 500 points and the second just 3. An unchanged capacity shows that the
    // buffer was neither released nor allocated at another size.
    const std::vector<float> long_xs(500, 1.0F);
    const std::vector<float> long_ys(500, 1.0F);
    (void)polyline::simplify_polyline(scratch, long_xs, long_ys, {});
    const auto capacity = scratch.points.capacity();
    const std::vector<float> xs{0.0F, 1.0F, 2.0F};
    const std::vector<float> ys{0.0F, 5.0F, 0.0F};
    EXPECT_EQ(polyline::simplify_polyline(scratch, xs, ys, {}).size(), 3U);
    EXPECT_EQ(scratch.points.capacity(), capacity);
}

}  // namespace
