// Long polylines (chart traces) are filled from their own coverage instead of Cairo's stroker:
// they must look like Cairo's stroke of the same line. Round joins keep Cairo's stroker, so the
// same line with round joins is the reference (a smooth curve's joins barely differ).
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include <ui/render/software.hpp>
#include <ui/testing/harness.hpp>

namespace ui {
namespace {

using render::SoftwareRenderer;

// Starts a second sub-path at index split_at by moving to that point, so no segment joins it to
// the one before. The default 0 coincides with the first point and gives one unbroken line.
canvas::Path polyline_path(const std::vector<Point>& points, std::size_t split_at = 0) {
    canvas::Path::Builder b;
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (i == 0 || i == split_at) {
            b.move_to(points[i]);
        } else {
            b.line_to(points[i]);
        }
    }
    return b.build();
}

// Samples a sine at evenly spaced x, from 10 to width - 10. The loop includes count itself, so
// count + 1 points come back; width 400 and count 200 give 201 points 1.9 apart. A count of 0
// would divide zero by zero.
std::vector<Point> wave(float width, float middle, float amplitude, std::size_t count) {
    std::vector<Point> points;
    for (std::size_t i = 0; i <= count; ++i) {
        const float x = 10.0F + (width - 20.0F) * static_cast<float>(i) / static_cast<float>(count);
        points.push_back({x, middle + amplitude * std::sin(x / 23.0F)});
    }
    return points;
}

// The cases below are filled in by position, so a field added or moved here shifts the values in
// every one of them.
struct Case {
    const char* name;
    std::vector<Point> points;
    std::size_t split_at = 0;
    float width = 2.5F;
    std::vector<float> dash;
    float scale = 1.0F;
    Color colour = Color::rgb(0.26F, 0.57F, 0.78F);
};

// Each call uses a fresh renderer, so two draws of a case differ only in the join. The frame is
// always 400 by 200 in unscaled units: scale 2 makes 800 by 400 pixels.
image::Pixels draw(const Case& c, canvas::LineJoin join) {
    SoftwareRenderer r;
    r.begin_frame(static_cast<std::uint32_t>(400 * c.scale),
                  static_cast<std::uint32_t>(200 * c.scale), c.scale,
                  Color::rgb(0.16F, 0.16F, 0.16F));
    canvas::Stroke stroke;
    stroke.style = c.colour;
    stroke.width = c.width;
    stroke.join = join;
    stroke.dash.segments = c.dash;
    r.stroke_path(polyline_path(c.points, c.split_at), stroke);
    r.end_frame();
    return r.to_rgba();
}

TEST(RenderPolyline, CoverageStrokeLooksLikeCairosStroke) {
    std::vector<Point> steep = wave(400.0F, 100.0F, 30.0F, 120);
    // Neighbouring points are about 3.2 apart in x, so a point 0.2 after number 59 keeps x rising
    // while the line drops almost straight to y 190 and comes back.
    steep.insert(steep.begin() + 60, {steep[59].x + 0.2F, 190.0F});  // a phase wrap
    const std::vector<Case> cases = {
        {"wave", wave(400.0F, 100.0F, 60.0F, 300), 0, 2.5F, {}},
        {"wide translucent wave",
         wave(400.0F, 100.0F, 40.0F, 200),
         0,
         3.5F,
         {},
         1.0F,
         Color{1.0F, 0.8F, 0.2F, 0.5F}},
        {"dashed", wave(400.0F, 100.0F, 50.0F, 250), 0, 2.5F, {9.0F, 4.0F}},
        {"two sub-paths, dash restarts", wave(400.0F, 100.0F, 50.0F, 250), 125, 2.5F, {9.0F, 4.0F}},
        {"steep jump", steep, 0, 2.5F, {}},
        {"scale 2", wave(400.0F, 100.0F, 60.0F, 300), 0, 2.5F, {}, 2.0F},
        {"beyond the frame", wave(400.0F, 100.0F, 180.0F, 300), 0, 2.5F, {}},
    };
    for (const Case& c : cases) {
        const image::Pixels masked = draw(c, canvas::LineJoin::Miter);
        const image::Pixels cairo = draw(c, canvas::LineJoin::Round);
        const auto loose = testing::compare(masked, cairo, 40);
        const auto tight = testing::compare(masked, cairo, 12);
        std::size_t inked = 0;
        // Ink is counted in the reference, taking the first pixel as background. That corner must
        // stay bare, which holds because the waves start at x 10.
        for (std::size_t i = 0; i + 3 < cairo.rgba.size(); i += 4) {
            if (cairo.rgba[i] != cairo.rgba[0] || cairo.rgba[i + 2] != cairo.rgba[2]) {
                ++inked;
            }
        }
        // Without this floor, two blank pictures would agree perfectly and pass.
        ASSERT_GT(inked, 1000U) << c.name;
        // Edge pixels may differ a little (two exact-area rasterisers, mitre against round
        // joins); no pixel of the line may be missing or stray.
        EXPECT_LT(loose.differing_pixels, inked / 100 + 10) << c.name;
        // For 5000 inked pixels, fewer than 500 may differ at the tight setting but fewer than 60
        // at the loose one.
        EXPECT_LT(tight.differing_pixels, inked / 10) << c.name;
    }
}

TEST(RenderPolyline, CoverageStrokeStaysInsideTheClipAndDrawsNothingForABadWidth) {
    SoftwareRenderer r;
    r.begin_frame(400, 200, 1.0F, Color::white);
    canvas::Stroke stroke;
    stroke.style = Color::rgb(1.0F, 0.0F, 0.0F);
    stroke.width = 6.0F;
    // The layer opens before the translation, so the clip stays at x 100 to 299 and y 50 to 149
    // while the line moves 5 to the right. The wave spans y 10 to 190 and would cross every edge.
    r.start_layer({100.0F, 50.0F, 200.0F, 100.0F});
    r.start_translation({5.0F, 0.0F});
    r.stroke_path(polyline_path(wave(400.0F, 100.0F, 90.0F, 200)), stroke);
    r.end_translation();
    r.end_layer();
    // The layer is closed by now, so ink from either bad width would also land outside the old
    // clip and fail the check below.
    stroke.width = std::nanf("");
    r.stroke_path(polyline_path(wave(400.0F, 100.0F, 90.0F, 200)), stroke);
    stroke.width = -3.0F;
    r.stroke_path(polyline_path(wave(400.0F, 100.0F, 90.0F, 200)), stroke);
    r.end_frame();
    const image::Pixels p = r.to_rgba();
    std::size_t inside = 0;
    for (std::uint32_t y = 0; y < p.height; ++y) {
        for (std::uint32_t x = 0; x < p.width; ++x) {
            const std::size_t i = (static_cast<std::size_t>(y) * p.width + x) * 4;
            // Red ink on white leaves the red channel at 255, so only green or blue can show it,
            // faint edge pixels included.
            const bool inked = p.rgba[i + 1] != 255;
            const bool in_clip = x >= 100 && x < 300 && y >= 50 && y < 150;
            if (inked) {
                ASSERT_TRUE(in_clip) << x << "," << y;
                ++inside;
            }
        }
    }
    EXPECT_GT(inside, 500U);
}

}  // namespace
}  // namespace ui
