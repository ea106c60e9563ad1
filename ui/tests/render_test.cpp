/*
 * Draws small scenes with the software renderer and checks the pixels that come back, along with
 * the counters of its geometry caches. Simple tests open a frame with begin, draw, then read with
 * px; the first read ends the frame and keeps a copy, so all drawing has to come before it. The
 * cache tests run whole frames themselves through draw_frame and draw_list, because what gets
 * cached depends on what earlier frames of the same renderer painted. They take their reference
 * pixels from a second renderer that draws everything directly.
 */
#include <algorithm>
#include <array>
#include <cstdlib>
#include <numbers>

#include <gtest/gtest.h>

#include <ui/render/software.hpp>

namespace ui {
namespace {

using render::SoftwareRenderer;

// GoogleTest builds a new fixture for each test, so the renderer starts with no cached rasters and
// its build counters can be compared with absolute numbers.
class RenderTest : public ::testing::Test {
  protected:
    SoftwareRenderer r;

    void begin(std::uint32_t w, std::uint32_t h, float scale = 1.0f) {
        r.begin_frame(w, h, scale, Color::white);
    }
    // Coordinates are physical pixels, whatever the scale, and are not range checked. In a frame
    // 60 wide, (10, 2) starts at byte (2 * 60 + 10) * 4 = 520.
    std::array<int, 4> px(std::uint32_t x, std::uint32_t y) {
        if (!frame_) {
            r.end_frame();
            frame_ = r.to_rgba();
        }
        const std::size_t i = (static_cast<std::size_t>(y) * frame_->width + x) * 4;
        return {frame_->rgba[i], frame_->rgba[i + 1], frame_->rgba[i + 2], frame_->rgba[i + 3]};
    }

  private:
    // Filled by the first px call and not reset, so a test can inspect one frame this way.
    std::optional<image::Pixels> frame_;
};

// These are compared exactly, so the probed pixels must be fully covered or fully bare, not on a
// blended edge.
constexpr std::array<int, 4> white{255, 255, 255, 255};
constexpr std::array<int, 4> red{255, 0, 0, 255};
constexpr std::array<int, 4> blue{0, 0, 255, 255};

TEST_F(RenderTest, QuadFillBorderAndCornerRadius) {
    begin(60, 60);
    r.fill_quad(
        Quad{{10, 10, 40, 40}, Border{Color::rgb(0, 0, 1), 2.0f, Radius{10, 0, 0, 0}}, {}, true},
        Color::rgb(1, 0, 0));
    EXPECT_EQ(px(30, 30), red);
    EXPECT_EQ(px(30, 10), blue);   // top border
    EXPECT_EQ(px(49, 30), blue);   // right border, inside the half-open bounds
    EXPECT_EQ(px(50, 30), white);  // outside
    EXPECT_EQ(px(10, 10), white);  // the rounded top-left corner is cut
    EXPECT_EQ(px(49, 49), blue);   // the square bottom-right corner is kept
}

TEST_F(RenderTest, ScaleFactorMultipliesGeometry) {
    // The frame size is given in physical pixels and is not scaled; the quad is. Its span of 5 to
    // 15 becomes pixels 10 to 29.
    begin(40, 40, 2.0f);
    r.fill_quad(Quad{{5, 5, 10, 10}, {}, {}, true}, Color::rgb(1, 0, 0));
    EXPECT_EQ(px(10, 10), red);
    EXPECT_EQ(px(29, 29), red);
    EXPECT_EQ(px(30, 30), white);
}

TEST_F(RenderTest, HorizontalGradientRunsLeftToRight) {
    begin(100, 10);
    LinearGradient g(0.0f);
    g.add_stop(0.0f, Color::rgb(1, 0, 0)).add_stop(1.0f, Color::rgb(0, 0, 1));
    r.fill_quad(Quad{{0, 0, 100, 10}, {}, {}, true}, g);
    // Pixel 2 has its centre 2.5% along, so red is near 249 and blue near 6; the bounds leave room
    // for rounding.
    EXPECT_GT(px(2, 5)[0], 240);
    EXPECT_LT(px(2, 5)[2], 15);
    EXPECT_LT(px(97, 5)[0], 15);
    EXPECT_GT(px(97, 5)[2], 240);
    // Stops past the eighth are ignored.
    LinearGradient many;
    // Ten stops are offered, at 0.0 to 0.9. The eighth must be filled, and the two after it must
    // do no harm.
    for (int i = 0; i < 10; ++i) {
        many.add_stop(static_cast<float>(i) / 10.0f, Color::black);
    }
    EXPECT_TRUE(many.stops[7].has_value());
}

TEST_F(RenderTest, LayersClipAndTranslationsAddUp) {
    begin(60, 60);
    // The clip is set outside the translation and stays at 0 to 20, while the quad moves to 10 to
    // 40. Only their overlap, pixels 10 to 19, is painted.
    r.with_layer({0, 0, 20, 20}, [&] {
        r.with_translation({10, 10}, [&] {
            r.fill_quad(Quad{{0, 0, 30, 30}, {}, {}, true}, Color::rgb(1, 0, 0));
        });
    });
    r.fill_quad(Quad{{40, 40, 5, 5}, {}, {}, true}, Color::rgb(0, 0, 1));  // after: no clip
    EXPECT_EQ(px(5, 5), white);
    EXPECT_EQ(px(15, 15), red);
    EXPECT_EQ(px(25, 25), white);  // clipped
    EXPECT_EQ(px(42, 42), blue);
}

TEST_F(RenderTest, UnboundedLayerClipStillDraws) {
    begin(60, 60);
    // The far edge of this rectangle cannot be found by adding: -infinity + infinity is NaN, and a
    // clip built from that could swallow everything.
    r.with_layer({-infinity, -infinity, infinity, infinity}, [&] {
        r.fill_quad(Quad{{10, 10, 20, 20}, {}, {}, true}, Color::rgb(1, 0, 0));
    });
    EXPECT_EQ(px(15, 15), red);
    EXPECT_EQ(px(45, 45), white);
}

TEST_F(RenderTest, DashedStrokeLeavesGaps) {
    begin(100, 20);
    canvas::Stroke s;
    s.style = Color::rgb(1, 0, 0);
    s.width = 4.0f;
    // Ten on, ten off from the start of the line: ink at x 0 to 10, a gap to 20, ink again to 30.
    // The probes sit mid-way through each.
    s.dash = {{10.0f, 10.0f}, 0.0f};
    r.stroke_path(canvas::Path::line({0, 10}, {100, 10}), s);
    EXPECT_EQ(px(5, 10), red);
    EXPECT_EQ(px(15, 10), white);
    EXPECT_EQ(px(25, 10), red);
}

TEST_F(RenderTest, CachedGeometryIsRecordedOnce) {
    canvas::Cache cache;
    int builds = 0;
    auto build = [&](canvas::Frame& f) {
        ++builds;
        f.fill(canvas::Path::circle(f.center(), 8.0f), canvas::Fill{Color::rgb(0, 0, 1)});
    };
    // The second request has the same size and must return the first geometry without calling
    // build; the 30 by 30 one must build again.
    auto g1 = cache.draw({20, 20}, build);
    auto g2 = cache.draw({20, 20}, build);
    EXPECT_EQ(builds, 1);
    EXPECT_EQ(g1, g2);
    (void)cache.draw({30, 30}, build);
    EXPECT_EQ(builds, 2);
    begin(20, 20);
    // g1 is drawn after the cache has moved on to another size, so a geometry already handed out
    // must outlive its replacement.
    r.draw_geometry(g1);
    EXPECT_EQ(px(10, 10), blue);
    EXPECT_EQ(px(1, 1), white);
}

// A zig-zag stroked with a dash, inside a clip and a translation, at scale 1.5.
canvas::Geometry zig_zag() {
    canvas::Frame frame({120, 80});
    canvas::Path::Builder b;
    b.move_to({4, 70});
    // The points run from x 14 to 114, odd ones at y 8 and even ones at y 70.
    for (int i = 1; i < 12; ++i) {
        b.line_to({4.0f + 10.0f * static_cast<float>(i), i % 2 == 0 ? 70.0f : 8.0f});
    }
    canvas::Stroke stroke;
    stroke.style = Color{0.2f, 0.6f, 0.9f, 0.8f};
    stroke.width = 2.5f;
    stroke.dash = {{9.0f, 4.0f}, 0.0f};
    frame.stroke(b.build(), stroke);
    return std::move(frame).into_geometry();
}

image::Pixels draw_frame(SoftwareRenderer& r, const canvas::Geometry& g, bool cached) {
    r.begin_frame(200, 150, 1.5f, Color::white);
    r.start_layer({10, 10, 110, 70});
    r.start_translation({7.25f, 5.5f});
    if (cached) {
        r.draw_geometry_cached(g);
    } else {
        r.draw_geometry(g);
    }
    r.end_translation();
    r.end_layer();
    r.end_frame();
    return r.to_rgba();
}

TEST_F(RenderTest, CachedRastersPaintWhatDrawingWouldAndAreMadeOnlyForRepeats) {
    const canvas::Geometry g = zig_zag();
    // A separate renderer makes the reference, so its frames do not count as sightings in r.
    SoftwareRenderer direct;
    const image::Pixels expected = draw_frame(direct, g, false);

    EXPECT_EQ(draw_frame(r, g, true).rgba, expected.rgba);  // first sight: drawn directly
    EXPECT_EQ(r.raster_builds(), 0U);
    // The second frame in a row with the same geometry makes the raster. Later paints from it must
    // match byte for byte, while against direct drawing each channel may be off by 2.
    const image::Pixels from_raster = draw_frame(r, g, true);
    EXPECT_EQ(r.raster_builds(), 1U);
    EXPECT_EQ(draw_frame(r, g, true).rgba, from_raster.rgba);
    EXPECT_EQ(r.raster_builds(), 1U);
    int worst = 0;
    for (std::size_t i = 0; i < expected.rgba.size(); ++i) {
        worst = std::max(worst, std::abs(int{expected.rgba[i]} - int{from_raster.rgba[i]}));
    }
    EXPECT_LE(worst, 2);

    // Another geometry object is a new raster; one not painted in a frame is dropped.
    const canvas::Geometry other = zig_zag();
    // The same shape in a new object starts over: drawn directly, then rastered. The builds add up
    // to 2, but g was absent from these frames, so only one raster remains.
    draw_frame(r, other, true);
    draw_frame(r, other, true);
    EXPECT_EQ(r.raster_builds(), 2U);
    EXPECT_EQ(r.raster_count(), 1U);
}

// Zig-zags one above the other, each in its own colour.
std::vector<canvas::Geometry> zig_zags(std::size_t n) {
    std::vector<canvas::Geometry> all;
    for (std::size_t k = 0; k < n; ++k) {
        canvas::Frame frame({120, 80});
        canvas::Path::Builder b;
        // Each zig-zag is 32 high but sits just 6 below the last, so the translucent strokes
        // overlap and painting them out of order would change the pixels.
        const float y = 6.0f * static_cast<float>(k);
        b.move_to({4, 40 + y});
        for (int i = 1; i < 12; ++i) {
            b.line_to({4.0f + 10.0f * static_cast<float>(i), (i % 2 == 0 ? 40.0f : 8.0f) + y});
        }
        canvas::Stroke stroke;
        stroke.style = Color{0.2f * static_cast<float>(k % 5), 0.6f, 0.9f, 0.8f};
        stroke.width = 2.5f;
        frame.stroke(b.build(), stroke);
        all.push_back(std::move(frame).into_geometry());
    }
    return all;
}

image::Pixels draw_list(SoftwareRenderer& r, std::span<const canvas::Geometry> list, bool cached) {
    r.begin_frame(200, 150, 1.5f, Color::white);
    r.start_layer({10, 10, 110, 70});
    r.start_translation({7.25f, 5.5f});
    if (cached) {
        r.draw_geometries_cached(list);
    } else {
        for (const auto& g : list) {
            r.draw_geometry(g);
        }
    }
    r.end_translation();
    r.end_layer();
    r.end_frame();
    return r.to_rgba();
}

// Largest gap in any one channel. The loop follows the size of a, so b must be at least as large.
int worst_difference(const image::Pixels& a, const image::Pixels& b) {
    int worst = 0;
    for (std::size_t i = 0; i < a.rgba.size(); ++i) {
        worst = std::max(worst, std::abs(int{a.rgba[i]} - int{b.rgba[i]}));
    }
    return worst;
}

// A list where one geometry changes each frame paints the unchanged ones before and after it
// from two run rasters, made once; the pixels stay those of drawing each in turn.
TEST_F(RenderTest, RunsOfUnchangedGeometriesArePaintedFromOneRaster) {
    std::vector<canvas::Geometry> list = zig_zags(6);
    SoftwareRenderer direct;
    const auto expect_like_drawing = [&](const image::Pixels& got) {
        // The list is captured by reference, so the reference picture follows later edits; change
        // the list before drawing, not between the two draws.
        EXPECT_LE(worst_difference(draw_list(direct, list, false), got), 2);
    };
    expect_like_drawing(draw_list(r, list, true));  // first sight: drawn directly
    EXPECT_EQ(r.raster_builds(), 0U);
    expect_like_drawing(draw_list(r, list, true));  // each kept as a raster
    EXPECT_EQ(r.raster_builds(), 6U);
    EXPECT_EQ(r.run_builds(), 0U);
    const image::Pixels whole = draw_list(r, list, true);  // one run of six
    expect_like_drawing(whole);
    EXPECT_EQ(r.run_builds(), 1U);
    EXPECT_EQ(draw_list(r, list, true).rgba, whole.rgba);
    EXPECT_EQ(r.run_builds(), 1U);
    EXPECT_EQ(r.raster_builds(), 6U);

    // The third changes every frame: the first two and the last three make two runs, made in
    // the first such frame and kept; the whole run goes.
    for (int frame = 0; frame < 4; ++frame) {
        // A new object with the same picture each time. It is never seen in two frames of this
        // loop, so it earns no raster and the raster count stays at 6.
        list[2] = zig_zags(3)[2];
        expect_like_drawing(draw_list(r, list, true));
    }
    // Builds are a running total: the whole run plus the two new ones. The live count is 2 because
    // the whole run was dropped.
    EXPECT_EQ(r.run_builds(), 3U);
    EXPECT_EQ(r.run_count(), 2U);
    EXPECT_EQ(r.raster_builds(), 6U);

    // A member gone: its run goes, and the rest after the changing one make a new run.
    list.erase(list.begin() + 4);
    expect_like_drawing(draw_list(r, list, true));
    EXPECT_EQ(r.run_builds(), 4U);
    EXPECT_EQ(r.run_count(), 2U);
}

TEST_F(RenderTest, ImagesAndSvgs) {
    std::vector<std::uint8_t> rgba(4 * 4 * 4, 0);
    // The buffer starts as zeros, so setting blue and alpha is enough for opaque blue.
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i + 2] = 255;
        rgba[i + 3] = 255;
    }
    const auto image = image::Handle::from_rgba(4, 4, std::move(rgba));
    const std::string svg =
        "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'>"
        "<rect width='10' height='10' fill='#ff0000'/></svg>";
    // The loader takes raw bytes with a length, hence the cast; the terminating zero is not part
    // of the span.
    const auto doc = svg::Handle::from_memory(std::span<const std::uint8_t>(
        reinterpret_cast<const std::uint8_t*>(svg.data()), svg.size()));
    EXPECT_EQ(r.svg_size(doc), (Size{10, 10}));
    begin(40, 20);
    r.draw_image(image, {0, 0, 20, 20}, 1.0f);
    r.draw_svg(doc, {20, 0, 20, 20}, std::nullopt);
    EXPECT_EQ(px(10, 10), blue);
    EXPECT_EQ(px(30, 10), red);
    EXPECT_EQ(r.kind(), RendererKind::Software);
}

TEST_F(RenderTest, PngRoundTrip) {
    begin(8, 8);
    r.fill_quad(Quad{{0, 0, 4, 8}, {}, {}, true}, Color::rgb(1, 0, 0));
    // px is not used here, so the frame has to be ended by hand before it is written.
    r.end_frame();
    const std::string path = ::testing::TempDir() + "ui_render_test.png";
    ASSERT_TRUE(r.write_png(path).has_value());
    const auto back = render::read_png(path);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->width, 8u);
    EXPECT_EQ(back->rgba[0], 255);
    // Red is 255 in both halves, so the green byte that follows is what tells white from red.
    EXPECT_EQ(back->rgba[(7) * 4], 255);  // x = 7 is white: red, green and blue all 255
    EXPECT_EQ(back->rgba[(7) * 4 + 1], 255);
    EXPECT_EQ(render::read_png(path + ".missing").has_value(), false);
}

}  // namespace
}  // namespace ui
