/*
 * Checks the meshes of polyline_stroke by exact vertices, indices and counts, and
 * polyline_hit_test by positions around a line. Counts identify the shapes: a lone segment gives
 * four vertices and six indices, and joins add known numbers to that. Dashed cases use horizontal
 * lines where the drawn ranges matter, so that these can be read from the x coordinates.
 */
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <polyline/stroke.hpp>

namespace {

using polyline::Point;
using polyline::StrokeOptions;

struct Mesh {
    std::vector<Point> vertices;
    std::vector<std::uint32_t> indices;
};

// Starts with an empty scratch and mesh, so indices count from 0. The returned flag is ignored;
// tests that need it call polyline_stroke themselves.
Mesh stroke(const std::vector<Point>& points, const StrokeOptions& options) {
    polyline::StrokeScratch scratch;
    Mesh mesh;
    (void)polyline::polyline_stroke(scratch, points, options, mesh.vertices, mesh.indices);
    return mesh;
}

TEST(PolylineStroke, ASegmentIsTwoTriangles) {
    const Mesh mesh = stroke({{0, 0}, {10, 0}}, {.dash = {}, .width = 2.0F});
    // Half the width is 1 and the normal of (1, 0) is (0, 1), so the pairs lie at y = 1 and y =
    // −1. The two triangles share the diagonal from vertex 1 to vertex 2.
    EXPECT_EQ(mesh.vertices, (std::vector<Point>{{0, 1}, {0, -1}, {10, 1}, {10, -1}}));
    EXPECT_EQ(mesh.indices, (std::vector<std::uint32_t>{0, 1, 2, 1, 3, 2}));
}

// Refused widths must leave both vectors empty as well as return false. The smallest subnormal is
// accepted although its half rounds to zero; the triangles are still emitted, without area.
TEST(PolylineStroke, InvalidWidthsAppendNothing) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (const float width : {0.0F, -1.0F, nan, inf}) {
        polyline::StrokeScratch scratch;
        Mesh mesh;
        EXPECT_FALSE(polyline::polyline_stroke(scratch, std::vector<Point>{{0, 0}, {10, 0}},
                                               {.dash = {}, .width = width}, mesh.vertices,
                                               mesh.indices));
        EXPECT_TRUE(mesh.vertices.empty() && mesh.indices.empty()) << width;
    }
    // A positive subnormal width is a width.
    EXPECT_EQ(
        stroke({{0, 0}, {10, 0}}, {.dash = {}, .width = std::numeric_limits<float>::denorm_min()})
            .indices.size(),
        6U);
}

// The x ranges of the drawn pieces of a horizontal line: every piece of two points is four
// vertices.
std::vector<std::pair<float, float>> pieces(const Mesh& mesh) {
    std::vector<std::pair<float, float>> out;
    for (std::size_t i = 0; i + 3 < mesh.vertices.size(); i += 4) {
        out.emplace_back(mesh.vertices[i].x, mesh.vertices[i + 2].x);
    }
    return out;
}

TEST(PolylineStroke, DashesFollowThePattern) {
    const std::vector<float> dash{9.0F, 4.0F};
    const Mesh mesh = stroke({{0, 0}, {30, 0}}, {.dash = dash, .width = 2.0F});
    using P = std::pair<float, float>;
    // Drawn for 9, skipped for 4: the boundaries fall at 9, 13, 22 and 26, and the line's end cuts
    // the last dash to a length of 4.
    EXPECT_EQ(pieces(mesh), (std::vector<P>{{0.0F, 9.0F}, {13.0F, 22.0F}, {26.0F, 30.0F}}));
    EXPECT_EQ(mesh.indices.size(), 18U);
    // A dash runs on across a corner of the line.
    const Mesh corner = stroke({{0, 0}, {5, 0}, {5, 25}}, {.dash = dash, .width = 2.0F});
    // The first dash spends 5 before the corner and 4 after it. Later ones cover y = 8 to 17 and
    // 21 to 25, so the last pair sits on the line's end.
    ASSERT_FALSE(corner.vertices.empty());
    EXPECT_EQ(corner.vertices.back().y, 25.0F);
}

TEST(PolylineStroke, InvalidPatternsDrawSolid) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // No entries, a sum of zero, a negative entry and a NaN. Four vertices mean one undivided
    // piece.
    const std::vector<std::vector<float>> patterns{{}, {0.0F, 0.0F}, {9.0F, -4.0F}, {9.0F, nan}};
    for (const auto& pattern : patterns) {
        const Mesh mesh = stroke({{0, 0}, {30, 0}}, {.dash = pattern, .width = 2.0F});
        EXPECT_EQ(mesh.vertices.size(), 4U);
    }
}

TEST(PolylineStroke, NonFinitePointsSplitTheLineAndRestartTheDash) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<float> dash{9.0F, 4.0F};
    const Mesh solid =
        stroke({{0, 0}, {10, 0}, {nan, 0}, {20, 0}, {30, 0}}, {.dash = {}, .width = 2.0F});
    EXPECT_EQ(solid.vertices.size(), 8U);
    // The second piece has its own four vertices, starting at index 4; nothing bridges x = 10 to
    // 20.
    EXPECT_EQ(solid.indices, (std::vector<std::uint32_t>{0, 1, 2, 1, 3, 2, 4, 5, 6, 5, 7, 6}));
    const Mesh dashed =
        stroke({{0, 0}, {11, 0}, {nan, 0}, {20, 0}, {30, 0}}, {.dash = dash, .width = 2.0F});
    using P = std::pair<float, float>;
    // The first part ends at 11, inside the gap from 9 to 13. Had the pattern carried on, the next
    // dash would start at 22 instead of 20.
    EXPECT_EQ(pieces(dashed), (std::vector<P>{{0.0F, 9.0F}, {20.0F, 29.0F}}));
}

TEST(PolylineStroke, RepeatedPointsAreDropped) {
    const Mesh mesh = stroke({{0, 0}, {10, 0}, {10, 0}, {20, 0}}, {.dash = {}, .width = 2.0F});
    // One inner joint: straight on, so a mitre pair.
    EXPECT_EQ(mesh.vertices.size(), 6U);
}

TEST(PolylineStroke, JoinsByAngleAndSegmentLength) {
    const struct {
        const char* what;
        std::vector<Point> points;
        // The two ends give 4 vertices and the two segments 4 triangles. A mitre adds 2 vertices,
        // a bevel 4 vertices and 1 triangle, and a tip 1 more of each: 4 + 4 + 1 = 9 vertices and
        // 4 + 1 + 1 = 6 triangles in the last case.
        std::size_t vertices;
        std::size_t triangles;
    } cases[] = {
        // A right angle with long segments: one mitre pair.
        {"mitre", {{0, 0}, {20, 0}, {20, 20}}, 6, 4},
        // A 170-degree turn: beyond the limit of 4, a bevel without tip.
        {"bevel",
         {{0, 0}, {20, 0}, {20 - 20 * std::cos(0.17453292F), 20 * std::sin(0.17453292F)}},
         8,
         5},
        // A right angle next to a segment shorter than the half width: a bevel with a tip.
        {"tip", {{0, 0}, {20, 0}, {20, 0.5F}}, 9, 6},
    };
    for (const auto& c : cases) {
        const Mesh mesh = stroke(c.points, {.dash = {}, .width = 2.0F, .miter_limit = 4.0F});
        EXPECT_EQ(mesh.vertices.size(), c.vertices) << c.what;
        EXPECT_EQ(mesh.indices.size(), 3 * c.triangles) << c.what;
        for (const auto index : mesh.indices) {
            EXPECT_LT(index, mesh.vertices.size()) << c.what;
        }
    }
    // The mitre's outer corner of the right angle lies at (21, −1).
    const Mesh mitre =
        stroke({{0, 0}, {20, 0}, {20, 20}}, {.dash = {}, .width = 2.0F, .miter_limit = 4.0F});
    // The directions (1, 0) and (0, 1) give the mitre vector (−1, 1). Vertex 3 is the second of
    // the pair, on the minus side: (20 + 1, 0 − 1).
    EXPECT_NEAR(mitre.vertices[3].x, 21.0F, 1e-5F);
    EXPECT_NEAR(mitre.vertices[3].y, -1.0F, 1e-5F);
}

TEST(PolylineStroke, OutputIsAppendedWithAbsoluteIndices) {
    polyline::StrokeScratch scratch;
    Mesh mesh;
    const std::vector<Point> line{{0, 0}, {10, 0}};
    ASSERT_TRUE(polyline::polyline_stroke(scratch, line, {.dash = {}, .width = 2.0F}, mesh.vertices,
                                          mesh.indices));
    ASSERT_TRUE(polyline::polyline_stroke(scratch, line, {.dash = {}, .width = 2.0F}, mesh.vertices,
                                          mesh.indices));
    EXPECT_EQ(mesh.vertices.size(), 8U);
    // The first call left four vertices and six indices, so the second call's part begins at index
    // 4.
    EXPECT_EQ(std::vector<std::uint32_t>(mesh.indices.begin() + 6, mesh.indices.end()),
              (std::vector<std::uint32_t>{4, 5, 6, 5, 7, 6}));
}

TEST(PolylineHitTest, WithinFivePixelsOfTheLine) {
    const std::vector<Point> line{{0, 0}, {100, 0}};
    // A distance of exactly 5 still hits. (−3, 4) is measured to the end point, where 3, 4 and 5
    // form a right triangle, and (105, 0) lies just 5 past the other end.
    const struct {
        Point at;
        bool hit;
    } cases[] = {
        {{50, 5}, true}, {{50, 5.1F}, false}, {{-3, 4}, true}, {{106, 0}, false}, {{105, 0}, true}};
    for (const auto& c : cases) {
        EXPECT_EQ(polyline::polyline_hit_test(line, c.at), c.hit) << c.at.x << "," << c.at.y;
    }
    // A single point has no segment, so even its own position misses.
    EXPECT_FALSE(polyline::polyline_hit_test(std::vector<Point>{{0, 0}}, {0, 0}));
    // Only the neighbourhood is searched, whatever the line's length.
    std::vector<Point> long_line;
    for (int i = 0; i <= 1000; ++i) {
        long_line.push_back({static_cast<float>(i), i == 700 ? 40.0F : 0.0F});
    }
    // The peak at (700, 40) is 2 away from the first position, while around x = 300 the line runs
    // flat at 0, 38 below the second.
    EXPECT_TRUE(polyline::polyline_hit_test(long_line, {700, 38}));
    EXPECT_FALSE(polyline::polyline_hit_test(long_line, {300, 38}));
}

}  // namespace

namespace {

TEST(PolylineStroke, DashesAlongAHugeSegmentEnd) {
    // Beyond 2^24 px a 0.5 px entry no longer advances in single precision.
    const std::vector<float> dash{0.5F, 0.5F};
    polyline::StrokeScratch scratch;
    std::vector<Point> vertices;
    std::vector<std::uint32_t> indices;
    // The limit of 65536 entries is reached at x = 32768, after which one solid piece covers the
    // rest. Without a bound the test would not finish in reasonable time.
    ASSERT_TRUE(polyline::polyline_stroke(scratch, std::vector<Point>{{0, 0}, {1e9F, 0}},
                                          {.dash = dash, .width = 1.0F}, vertices, indices));
    EXPECT_FALSE(indices.empty());
    for (const auto index : indices) {
        ASSERT_LT(index, vertices.size());
    }
}

}  // namespace
