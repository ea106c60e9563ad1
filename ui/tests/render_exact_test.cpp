// The software renderer's shortcuts past Cairo: it composites traces' coverage and kept rasters
// itself, and fills rounded rectangles on whole pixels in parts. Every pixel must come out as
// Cairo's own drawing of the same thing makes it.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include <cairo.h>
#include <gtest/gtest.h>

#include <ui/render/software.hpp>

#include "src/render/composite.hpp"
#include "src/render/frame_record.hpp"
#include "src/render/rounded_path.hpp"

namespace ui::render {
namespace {

// A width of 67 is a multiple of neither 4 nor 8, so loops that work in blocks or strips meet a
// short remainder: strips of 8 leave 3 columns, from 64 to 66. An A8 row also takes more bytes
// than it has pixels, because Cairo rounds strides up to 4 bytes, so code that mistakes width for
// stride goes astray here.
constexpr int width = 67;
constexpr int height = 23;

// Owns one Cairo image surface of the fixed test size. Copying is deleted because the destructor
// drops the one reference held, and a second copy would drop it again. The pixel accessors assume
// 4 bytes a pixel, so they suit ARGB32 images; the A8 masks are written byte by byte through
// data() and stride().
struct Image {
    cairo_surface_t* surface;
    explicit Image(cairo_format_t format)
        : surface(cairo_image_surface_create(format, width, height)) {}
    ~Image() { cairo_surface_destroy(surface); }
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;
    [[nodiscard]] std::uint8_t* data() const { return cairo_image_surface_get_data(surface); }
    [[nodiscard]] int stride() const { return cairo_image_surface_get_stride(surface); }
    [[nodiscard]] PixelTarget target() const { return {data(), stride(), width, height}; }
    [[nodiscard]] std::uint32_t pixel(int x, int y) const {
        std::uint32_t p = 0;
        // An ARGB32 pixel is a 32-bit word in the machine's own byte order, alpha in the top 8
        // bits. Copying whole words keeps the tests' shifts right on either byte order and avoids
        // reading the byte buffer through a pointer of another type.
        std::memcpy(&p, data() + static_cast<std::ptrdiff_t>(y) * stride() + x * 4, 4);
        return p;
    }
    void set(int x, int y, std::uint32_t p) const {
        std::memcpy(data() + static_cast<std::ptrdiff_t>(y) * stride() + x * 4, &p, 4);
    }
};

// Pixels two frames of the same size draw otherwise (all of them when the sizes differ).
std::size_t differing_pixels(const SoftwareRenderer& x, const SoftwareRenderer& y) {
    // Both frames are read as RGBA bytes. When the lengths differ, the pixel count of the larger
    // frame is returned at once, so a caller expecting 0 fails and the loop below never reads past
    // the shorter buffer.
    const auto a = x.to_rgba();
    const auto b = y.to_rgba();
    if (a.rgba.size() != b.rgba.size()) {
        return std::max(a.rgba.size(), b.rgba.size()) / 4;
    }
    std::size_t differing = 0;
    // Steps by whole pixels, so one that differs in several channels counts once.
    for (std::size_t i = 0; i < a.rgba.size(); i += 4) {
        differing += std::memcmp(&a.rgba[i], &b.rgba[i], 4) != 0 ? 1U : 0U;
    }
    return differing;
}

// A premultiplied pixel: transparent, opaque or anything between, each with some weight.
std::uint32_t random_pixel(std::mt19937& rng) {
    // Kinds 0 and 1 give alpha 0 and 255, kinds 2 and 3 a random byte, so about a quarter of the
    // pixels are transparent, a quarter opaque and half lie anywhere between. Compositing loops
    // tend to treat the two extremes apart, and evenly random alphas would seldom reach them.
    std::uniform_int_distribution<int> kind(0, 3);
    std::uniform_int_distribution<int> byte(0, 255);
    const int k = kind(rng);
    const std::uint32_t a = k == 0 ? 0U : k == 1 ? 255U : static_cast<std::uint32_t>(byte(rng));
    const auto channel = [&] {
        // Premultiplied colour may not exceed its alpha, and the remainder keeps it in 0 to a:
        // with alpha 128, a byte of 200 becomes 200 % 129 = 71.
        return a == 0U ? 0U : static_cast<std::uint32_t>(byte(rng)) % (a + 1U);
    };
    // The order in which the three channel() calls run is left to the compiler, so the same seed
    // may place the values in other channels elsewhere. The tests don't depend on it, since both
    // sides of a comparison start from one filled image.
    return (a << 24) | (channel() << 16) | (channel() << 8) | channel();
}

// The share of forced empties comes on top of random_pixel's own transparent quarter: 0.2 leaves
// about 0.2 + 0.8 * 0.25 = 0.4 of the image transparent, and 1.0 leaves nothing drawn at all.
void fill_random(const Image& image, std::mt19937& rng, double empty_share) {
    std::bernoulli_distribution empty(empty_share);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            image.set(x, y, empty(rng) ? 0U : random_pixel(rng));
        }
    }
    // The pixels were written straight into the surface's memory, so Cairo has to be told before
    // it draws with them or onto them.
    cairo_surface_mark_dirty(image.surface);
}

// Gives both sides of a comparison the same starting pixels. The two images must share a format,
// as the byte count comes from the source's stride alone. The flush finishes Cairo's pending
// drawing before the memory is read, and the mark tells Cairo that the target changed.
void copy(const Image& from, const Image& to) {
    cairo_surface_flush(from.surface);
    std::memcpy(to.data(), from.data(), static_cast<std::size_t>(from.stride()) * height);
    cairo_surface_mark_dirty(to.surface);
}

// Compares two ARGB32 images pixel by pixel, without tolerance. Cairo's side is flushed first so
// that its drawing has reached memory; ours is written there directly by the compositing
// functions.
void expect_same(const Image& ours, const Image& cairos, const char* what) {
    cairo_surface_flush(cairos.surface);
    int differing = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The count goes up only where the pixels differ, because the right side of && is
            // skipped otherwise. It keeps rising after the fifth report, so the log stays short
            // while the total below is still complete.
            if (ours.pixel(x, y) != cairos.pixel(x, y) && differing++ < 5) {
                ADD_FAILURE() << what << " at " << x << "," << y << ": " << std::hex
                              << ours.pixel(x, y) << " against Cairo's " << cairos.pixel(x, y);
            }
        }
    }
    EXPECT_EQ(differing, 0) << what;
}

// Colour as cairo_set_source_rgba takes it: not premultiplied, and free to lie outside 0 to 1,
// where Cairo clamps it.
struct Colour {
    double r, g, b, a;
};

// Cairo's own drawing of `c` through `mask` (its origin at `mask_x`, `mask_y`) inside the clip
// rectangle `x`, `y`, `w`, `h`.
void cairo_masked(const Image& target, const Image& mask, const Colour& c, double x, double y,
                  double w, double h, double mask_x, double mask_y) {
    // The clip is given by origin and size, while the compositing functions are passed corners: 3,
    // 2, 50, 30 here matches the box {3, 2, 53, 32} there. Callers pass whole numbers, so the
    // clip's edges fall between pixels and add no partial coverage of their own.
    cairo_t* cr = cairo_create(target.surface);
    cairo_rectangle(cr, x, y, w, h);
    cairo_clip(cr);
    cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
    cairo_mask_surface(cr, mask.surface, mask_x, mask_y);
    cairo_destroy(cr);
}

TEST(RenderExact, SolidColourThroughACoverageMaskIsCairosMask) {
    std::mt19937 rng(7);
    // Opaque and translucent colours, black and white, an alpha of 0.004 that is about one step of
    // 255, and one colour with channels below 0 and above 1, for which solid_pixel has to agree
    // with Cairo's clamping.
    const std::vector<Colour> colours = {
        {0.26, 0.57, 0.78, 1.0}, {1.0, 0.8, 0.2, 0.5},   {0.0, 0.0, 0.0, 1.0}, {1.0, 1.0, 1.0, 1.0},
        {0.3, 0.9, 0.1, 0.85},   {0.5, 0.5, 0.5, 0.004}, {1.2, -0.1, 0.5, 1.7}};
    for (const Colour& c : colours) {
        Image mask(CAIRO_FORMAT_A8);
        std::uniform_int_distribution<int> byte(0, 255);
        // The draws are nested: 0.6 of the mask is empty, 0.4 * 0.3 = 0.12 is full, and the
        // remaining 0.28 is any byte. Neighbouring pixels therefore often share an extreme, so
        // runs of empty or full coverage occur beside mixed ones.
        std::bernoulli_distribution empty(0.6);
        std::bernoulli_distribution full(0.3);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                mask.data()[y * mask.stride() + x] =
                    static_cast<std::uint8_t>(empty(rng)  ? 0
                                              : full(rng) ? 255
                                                          : byte(rng));
            }
        }
        cairo_surface_mark_dirty(mask.surface);
        for (const double empty_share : {0.0, 0.5}) {
            Image start(CAIRO_FORMAT_ARGB32);
            fill_random(start, rng, empty_share);
            Image ours(CAIRO_FORMAT_ARGB32);
            Image cairos(CAIRO_FORMAT_ARGB32);
            copy(start, ours);
            copy(start, cairos);

            // Part of the mask, off the target's origin and partly outside it.
            cairo_masked(cairos, mask, c, 3, 2, 50, 30, 5, -1);
            // The mask's origin is 5, -1, so target pixel 5, 2 takes mask pixel 0, 3. The mask
            // covers columns 5 to 71 and rows -1 to 21, and the box runs down to row 32 although
            // the target ends at 23. What may change is the overlap of all three: columns 5 to 52,
            // rows 2 to 21.
            composite_solid_mask(ours.target(), {3, 2, 53, 32}, solid_pixel(c.r, c.g, c.b, c.a),
                                 {mask.data(), mask.stride(), 5, -1, width, height});
            expect_same(ours, cairos, "mask");
        }
    }
}

TEST(RenderExact, SourceOverIsCairosPaint) {
    std::mt19937 rng(11);
    // The shares run from a well-filled source through a sparse one to one with no ink, where the
    // target must come out unchanged.
    for (const double source_empty : {0.0, 0.7, 1.0}) {
        Image source(CAIRO_FORMAT_ARGB32);
        fill_random(source, rng, source_empty);
        Image start(CAIRO_FORMAT_ARGB32);
        fill_random(start, rng, 0.2);
        Image ours(CAIRO_FORMAT_ARGB32);
        Image cairos(CAIRO_FORMAT_ARGB32);
        copy(start, ours);
        copy(start, cairos);

        cairo_t* cr = cairo_create(cairos.surface);
        cairo_rectangle(cr, 1, 4, 60, 15);
        cairo_clip(cr);
        cairo_set_source_surface(cr, source.surface, -3, 2);
        cairo_paint(cr);
        cairo_destroy(cr);
        // The same box as Cairo's clip, as corners: 1 + 60 = 61 and 4 + 15 = 19. With the source's
        // origin at -3, 2, the box's first pixel 1, 4 takes source pixel 4, 2, so reading starts
        // inside a source row and not at its beginning.
        composite_over(ours.target(), {1, 4, 61, 19},
                       {source.data(), source.stride(), -3, 2, width, height});
        expect_same(ours, cairos, "over");
    }
}

TEST(RenderExact, StripsOfCoverageAreCairosMaskOfTheWhole) {
    std::mt19937 rng(5);
    Image mask(CAIRO_FORMAT_A8);
    std::memset(mask.data(), 0, static_cast<std::size_t>(mask.stride()) * height);
    // Strips 8 wide, each inked in a few rows of its own (and nothing outside them).
    constexpr int strip = 8;
    // One entry per strip, from the left. Strip i covers columns 8 * i to 8 * i + 7, cut at the
    // width, and its ink lies in rows tops[i] up to but not including bottoms[i]. A width of 67
    // makes nine strips.
    std::vector<int> tops;
    std::vector<int> bottoms;
    std::uniform_int_distribution<int> row(0, height - 1);
    std::uniform_int_distribution<int> byte(1, 255);
    for (int left = 0; left < width; left += strip) {
        int a = row(rng);
        int b = row(rng);
        // The third strip is made empty on purpose, with top and bottom equal. Other strips can be
        // empty too when both random rows agree; the inking loop below then simply doesn't run.
        if (left == 16) {
            a = b = 0;  // an empty strip
        }
        tops.push_back(std::min(a, b));
        bottoms.push_back(std::max(a, b));
        for (int y = tops.back(); y < bottoms.back(); ++y) {
            for (int x = left; x < std::min(width, left + strip); ++x) {
                // Bytes start at 1, so every pixel within a strip's rows has some coverage and a
                // row left out by mistake would show in the comparison.
                mask.data()[y * mask.stride() + x] = static_cast<std::uint8_t>(byte(rng));
            }
        }
    }
    cairo_surface_mark_dirty(mask.surface);
    Image start(CAIRO_FORMAT_ARGB32);
    fill_random(start, rng, 0.3);
    Image ours(CAIRO_FORMAT_ARGB32);
    Image cairos(CAIRO_FORMAT_ARGB32);
    copy(start, ours);
    copy(start, cairos);
    const Colour c{0.3, 0.9, 0.1, 0.85};
    cairo_masked(cairos, mask, c, 2, 3, 60, 17, 1, 2);
    // Cairo is given the whole mask, while this call also gets the rows each strip inks. The two
    // can agree only because the mask is zero outside those rows. Target column 2 is mask column
    // 1, so the box begins inside the first strip, not at its edge.
    composite_solid_strips(ours.target(), {2, 3, 62, 20}, solid_pixel(c.r, c.g, c.b, c.a),
                           {mask.data(), mask.stride(), 1, 2, width, height}, strip, tops, bottoms);
    expect_same(ours, cairos, "strips");
}

TEST(RenderExact, ChunksOfCoverageAreCairosMaskOfTheWholeAndLeaveTheMaskClean) {
    std::mt19937 rng(9);
    Image mask(CAIRO_FORMAT_A8);
    std::memset(mask.data(), 0, static_cast<std::size_t>(mask.stride()) * height);
    // Overlapping boxes along a line, as a stroke's chunks lie.
    const std::vector<PixelBox> chunks = {
        {0, 0, 20, 9}, {18, 5, 40, 14}, {38, 12, 60, 23}, {10, 3, 30, 12}, {59, 0, 67, 4}};
    std::uniform_int_distribution<int> byte(0, 255);
    for (const PixelBox& b : chunks) {
        for (int y = b.y0; y < b.y1; ++y) {
            for (int x = b.x0; x < b.x1; ++x) {
                // Where boxes overlap, the later one overwrites the earlier one's bytes, so the
                // mask holds a single coverage for each pixel, which is what Cairo draws from.
                mask.data()[y * mask.stride() + x] = static_cast<std::uint8_t>(byte(rng));
            }
        }
    }
    cairo_surface_mark_dirty(mask.surface);
    Image start(CAIRO_FORMAT_ARGB32);
    fill_random(start, rng, 0.3);
    Image ours(CAIRO_FORMAT_ARGB32);
    Image cairos(CAIRO_FORMAT_ARGB32);
    copy(start, ours);
    copy(start, cairos);
    const Colour c{1.0, 0.8, 0.2, 0.5};
    // Cairo must draw before composite_solid_chunks runs, because that call is expected to leave
    // the mask zeroed and there would be no coverage left to draw.
    cairo_masked(cairos, mask, c, 2, 3, 60, 17, 1, 2);
    // A pixel under two chunks has to be blended once. With this colour's alpha of 0.5, full
    // coverage blended twice over an empty pixel would give 0.75 and not match Cairo's single
    // pass.
    composite_solid_chunks(ours.target(), {2, 3, 62, 20}, solid_pixel(c.r, c.g, c.b, c.a),
                           mask.data(), mask.stride(), 1, 2, chunks);
    expect_same(ours, cairos, "chunks");
    // The whole buffer is checked, including the row padding and the parts the clip hides. Mask
    // row 0 lands on target row 2, above the box that starts at 3, so clearing just the pixels
    // that were drawn would not be enough.
    int left = 0;
    for (int i = 0; i < mask.stride() * height; ++i) {
        left += mask.data()[i] != 0 ? 1 : 0;
    }
    EXPECT_EQ(left, 0);
}

TEST(RenderExact, InkAloneComposedIsCairosPaintOfTheWholeImage) {
    std::mt19937 rng(3);
    Image source(CAIRO_FORMAT_ARGB32);
    // With nine tenths forced empty and a quarter of the rest transparent anyway, roughly 0.075 of
    // the 1541 pixels are inked. That keeps the ink well under the half-image limit checked below.
    fill_random(source, rng, 0.9);
    // A wholly empty row, and one inked only at its ends.
    for (int x = 0; x < width; ++x) {
        source.set(x, 4, 0U);
        source.set(x, 5, x == 0 || x == width - 1 ? 0xff102030U : 0U);
    }
    InkSpans ink;
    // Puts a span in beforehand, so that gather_ink is given a record already in use and not a
    // fresh one.
    ink.spans.push_back({});
    gather_ink(source.data(), source.stride(), width, height, ink);
    std::size_t inked = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            inked += source.pixel(x, y) != 0U ? 1U : 0U;
        }
    }
    // Every inked pixel is kept, with few empty ones beside them.
    EXPECT_GE(ink.pixels.size(), inked);
    EXPECT_LT(ink.pixels.size(), static_cast<std::size_t>(width) * height / 2);
    for (const auto& span : ink.spans) {
        EXPECT_NE(span.y, 4);
        if (span.y == 5) {
            // Row 5 has ink in columns 0 and 66 alone. Blocks of four give spans such as 0 to 4
            // and the short 64 to 67, while one span across the gap would be 67 wide and fail.
            EXPECT_LE(span.x1 - span.x0, 4);  // whole blocks of four, where the row allows
        }
    }

    Image start(CAIRO_FORMAT_ARGB32);
    fill_random(start, rng, 0.2);
    Image ours(CAIRO_FORMAT_ARGB32);
    Image cairos(CAIRO_FORMAT_ARGB32);
    copy(start, ours);
    copy(start, cairos);
    cairo_t* cr = cairo_create(cairos.surface);
    cairo_rectangle(cr, 1, 4, 60, 15);
    cairo_clip(cr);
    cairo_set_source_surface(cr, source.surface, -3, 2);
    cairo_paint(cr);
    cairo_destroy(cr);
    // Uses the box and offset of the plain source-over test, so the spans must be cut on both
    // sides: with the origin at -3, source column 0 falls left of the target and column 66 lands
    // at 63, past the box's end at 61.
    composite_ink(ours.target(), {1, 4, 61, 19}, ink, -3, 2);
    expect_same(ours, cairos, "ink");
}

// Sets Cairo's source for the reference drawing. The bounds are in logical units, like the path,
// so the context must already be scaled. A fill that is neither a Color nor a Gradient makes
// std::get throw.
void set_source(cairo_t* cr, const Background& fill, const Rectangle& bounds) {
    if (const auto* c = std::get_if<Color>(&fill)) {
        cairo_set_source_rgba(cr, static_cast<double>(c->r), static_cast<double>(c->g),
                              static_cast<double>(c->b), static_cast<double>(c->a));
        return;
    }
    set_linear(cr, std::get<Gradient>(fill), bounds);  // the walker over every pixel
}

TEST(RenderExact, RoundedRectangleOnWholePixelsIsCairosFillOfTheWhole) {
    struct Case {
        Rectangle bounds;
        Radius radius;
        float scale;
        Background fill;
    };
    const Color opaque = Color::rgb(0.16F, 0.3F, 0.5F);
    const Color translucent{0.9F, 0.4F, 0.1F, 0.6F};
    // A meter's bar: its shaded quarter, and below it one colour throughout.
    LinearGradient shaded(0.0F);
    shaded.add_stop(0.0F, opaque).add_stop(0.7F, opaque).add_stop(0.85F, translucent);
    shaded.add_stop(1.0F, Color::rgb(0.9F, 0.1F, 0.1F));
    LinearGradient upward(1.5707964F);
    upward.add_stop(0.0F, translucent).add_stop(1.0F, opaque);
    LinearGradient one_colour(0.0F);
    one_colour.add_stop(0.0F, Color::rgb(0.2F, 0.6F, 0.8F))
        .add_stop(1.0F, Color::rgb(0.2F, 0.6F, 0.8F));
    // Whether a shape lies on whole pixels depends on bounds and scale together. A width of 150.5
    // at scale 2 is 301 pixels, and 10, 10, 60, 40 at scale 1.5 is 15, 15, 90, 60; a height of
    // 10.5 at scale 1 stays a half pixel off. The frames are 400 by 200 logical pixels, so the
    // third case fills one to its edges.
    const std::vector<Case> cases = {
        {{10.0F, 20.0F, 300.0F, 150.0F}, Radius::all(5.0F), 1.0F, opaque},
        {{10.0F, 20.0F, 300.0F, 150.0F}, Radius::all(5.0F), 1.0F, translucent},
        {{0.0F, 0.0F, 400.0F, 200.0F}, Radius::all(3.0F), 1.0F, opaque},
        {{7.0F, 9.0F, 51.0F, 33.0F}, Radius::all(7.3F), 1.0F, translucent},
        {{7.0F, 9.0F, 51.0F, 33.0F}, {2.0F, 9.0F, 0.0F, 4.5F}, 1.0F, opaque},
        {{7.0F, 9.0F, 51.0F, 33.0F}, {0.0F, 0.0F, 6.0F, 0.0F}, 1.0F, translucent},
        {{10.0F, 10.0F, 60.0F, 40.0F}, Radius::all(5.0F), 2.0F, opaque},
        {{10.0F, 10.0F, 60.0F, 40.0F}, Radius::all(5.0F), 1.5F, translucent},
        {{10.0F, 10.0F, 60.0F, 12.0F}, Radius::all(40.0F), 1.0F, opaque},  // capped at half
        {{10.0F, 10.0F, 60.0F, 10.5F}, Radius::all(4.0F), 1.0F, opaque},   // not whole pixels
        {{12.0F, 30.0F, 150.5F, 20.0F}, Radius::all(2.0F), 2.0F, shaded},
        {{12.0F, 30.0F, 150.0F, 20.0F}, Radius::all(2.0F), 1.0F, shaded},
        {{10.0F, 10.0F, 60.0F, 40.0F}, Radius::all(5.0F), 1.5F, upward},
        {{12.0F, 30.0F, 150.5F, 20.0F}, Radius::all(2.0F), 2.0F, one_colour},
    };
    for (const Case& c : cases) {
        const auto w = static_cast<std::uint32_t>(400.0F * c.scale);
        const auto h = static_cast<std::uint32_t>(200.0F * c.scale);
        render::SoftwareRenderer r;
        r.begin_frame(w, h, c.scale, Color::rgb(0.2F, 0.7F, 0.3F));
        Quad quad;
        quad.bounds = c.bounds;
        quad.border.radius = c.radius;
        // The reference path is built from the bounds exactly as given, so the quad must be drawn
        // from them unsnapped as well.
        quad.snap = false;
        r.fill_quad(quad, c.fill);
        r.end_frame();

        cairo_surface_t* surface = cairo_image_surface_create(
            CAIRO_FORMAT_ARGB32, static_cast<int>(w), static_cast<int>(h));
        cairo_t* cr = cairo_create(surface);
        cairo_set_source_rgba(cr, 0.2, 0.7, 0.3, 1.0);
        // A new surface is transparent. SOURCE replaces its pixels with the background outright,
        // and OVER is then restored so that translucent fills and the antialiased corners blend
        // with it.
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_paint(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
        cairo_scale(cr, static_cast<double>(c.scale), static_cast<double>(c.scale));
        // Cairo's fill of the whole shape, on the renderer's own path.
        set_source(cr, c.fill, c.bounds);
        rounded_rectangle(cr, c.bounds, c.radius);
        cairo_fill(cr);
        cairo_destroy(cr);
        cairo_surface_flush(surface);
        const auto ours = r.pixels();
        const int stride = cairo_image_surface_get_stride(surface);
        // The loop below walks both buffers with one byte index, so rows must start at the same
        // offsets in each.
        ASSERT_EQ(static_cast<std::size_t>(stride), r.stride());
        const std::uint8_t* theirs = cairo_image_surface_get_data(surface);
        std::size_t differing = 0;
        std::size_t inked = 0;
        int furthest = 0;
        for (std::size_t i = 0; i < ours.size(); ++i) {
            differing += ours[i] != theirs[i] ? 1U : 0U;
            // Compares each of Cairo's bytes with the same channel of the top left pixel. A
            // reference image of one flat colour would count 0, so the check below guards against
            // two blank frames passing as equal.
            inked += theirs[i] != theirs[i % 4] ? 1U : 0U;
            furthest = std::max(furthest, std::abs(int{ours[i]} - int{theirs[i]}));
        }
        EXPECT_GT(inked, 0U) << c.bounds.width;
        const auto* gradient = std::get_if<Gradient>(&c.fill);
        const std::string name =
            std::to_string(c.bounds.width) + "x" + std::to_string(c.bounds.height) + " at scale " +
            std::to_string(c.scale) + ", fill " + std::to_string(c.fill.index());
        if (gradient != nullptr && gradient->angle == 0.0F) {
            // Painted from one row of Cairo's gradient: Cairo's own fill rounds a few pixels
            // of its edge rows one unit off the rest of their column.
            EXPECT_LE(furthest, 1) << name;
            // The count is of bytes, not pixels: a frame of 400 by 200 has 320000 bytes and may
            // differ in 32 of them, and at scale 2 the limit is 128.
            EXPECT_LE(differing, ours.size() / 10000) << name;
        } else {
            EXPECT_EQ(differing, 0U) << name;
        }
        cairo_surface_destroy(surface);
    }
}

// A frame whose only change is a small box over long traces draws the traces again cut to the
// damage. The renderer strokes them from its own coverage, which no clip changes, so the frame
// must equal the same frame drawn whole; a short stroke keeps Cairo's stroker, whose pixels a
// clip can move, and is drawn uncut (its whole box joins the damage).
TEST(RenderExact, APartialFrameDrawsMaskStrokesCutAsAWholeFrameDrawsThem) {
    struct Case {
        float scale;
        Rectangle box;
        float line_width;
    };
    const std::vector<Case> cases = {
        {1.0F, {120.0F, 40.0F, 30.0F, 50.0F}, 1.5F},  {1.0F, {33.0F, 0.0F, 7.0F, 200.0F}, 2.5F},
        {1.5F, {201.0F, 61.0F, 13.0F, 17.0F}, 1.25F}, {2.0F, {250.0F, 90.0F, 41.0F, 9.0F}, 1.5F},
        {2.0F, {0.0F, 95.0F, 400.0F, 4.0F}, 3.0F},
    };
    // Three sine waves about y = 100 with amplitudes 60, 45 and 30 and differing periods, each 121
    // points from one side of the frame to the other. They cross the small boxes, so redrawing a
    // box means redrawing parts of long traces.
    const auto wave_path = [](int k) {
        canvas::Path::Builder b;
        for (int i = 0; i <= 120; ++i) {
            const float x = 400.0F * static_cast<float>(i) / 120.0F;
            const float y = 100.0F + (60.0F - 15.0F * static_cast<float>(k)) *
                                         std::sin(x / (17.0F + 5.0F * static_cast<float>(k)));
            if (i == 0) {
                b.move_to({x, y});
            } else {
                b.line_to({x, y});
            }
        }
        return b.build();
    };
    // A short stroke of two segments near the top right corner. None of the boxes in the cases
    // touches it, so it adds nothing to the change itself.
    const auto cross = [] {
        canvas::Path::Builder b;
        b.move_to({365.0F, 8.0F});
        b.line_to({380.0F, 30.0F});
        b.line_to({395.0F, 8.0F});
        return b.build();
    }();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "scale " << c.scale << ", box x " << c.box.x);
        const auto w = static_cast<std::uint32_t>(400.0F * c.scale);
        const auto h = static_cast<std::uint32_t>(200.0F * c.scale);
        const Color background = Color::rgb(0.95F, 0.95F, 0.97F);
        // Both the recorded frames and the whole one go through this function, so that the box's
        // colour is the one thing that can vary. The order of calls is three waves, the short
        // stroke and the box, which is the order of the flags checked below.
        const auto draw = [&](Renderer& r, Color box_colour) {
            for (int k = 0; k < 3; ++k) {
                canvas::Stroke stroke;
                stroke.style = Color::rgb(0.2F * static_cast<float>(k), 0.4F, 0.8F);
                stroke.width = c.line_width;
                r.stroke_path(wave_path(k), stroke);
            }
            canvas::Stroke thin;
            thin.width = 1.0F;
            r.stroke_path(cross, thin);
            Quad quad;
            quad.bounds = c.box;
            // Half transparent, so the traces show through the box and have to be redrawn
            // correctly beneath it before it is blended.
            r.fill_quad(quad, Color{box_colour.r, box_colour.g, box_colour.b, 0.5F});
        };
        SoftwareRenderer partial;
        FrameRecord last;
        FrameDamage damage;
        // The first pass has an empty `last` and serves to fill it. The second changes nothing but
        // the box's colour, and its damage is the one examined after the loop.
        for (const Color colour : {Color::rgb(0.9F, 0.2F, 0.1F), Color::rgb(0.1F, 0.7F, 0.2F)}) {
            FrameRecord record{w, h, c.scale, background, {}, {}};
            {
                // The inner block ends the recorder's life before the record it was given is moved
                // away below.
                Recorder recorder(partial, record);
                draw(recorder, colour);
            }
            damage = draw_recorded(last, std::move(record), partial, false);
        }
        // Only around the box, not the traces' boxes (which span the frame).
        ASSERT_TRUE(damage.has_value());
        std::uint64_t damaged = 0;
        for (const PixelBox& box : *damage) {
            damaged +=
                static_cast<std::uint64_t>(box.width()) * static_cast<std::uint64_t>(box.height());
        }
        // The box is at most 1600 of the frame's 80000 logical pixels. The tallest wave alone
        // spans the full width by about 120 rows, some 60 percent of the frame, so damage that
        // took in a trace's box would fail this limit.
        EXPECT_LT(damaged, std::uint64_t{w} * h / 4);
        std::vector<bool> uncut;
        for (const Step& step : last.steps) {
            if (const auto* d = std::get_if<Drawn>(&step)) {
                uncut.push_back(d->uncut);
            }
        }
        // Drawing steps alone are gathered, in call order: the fourth, the short stroke, is the
        // one that must be drawn uncut.
        EXPECT_EQ(uncut, (std::vector<bool>{false, false, false, true, false}));

        SoftwareRenderer whole;
        whole.begin_frame(w, h, c.scale, background);
        draw(whole, Color::rgb(0.1F, 0.7F, 0.2F));
        whole.end_frame();
        EXPECT_EQ(differing_pixels(partial, whole), 0U);
    }
}

// Many changes in two rows far apart: past the few boxes a frame keeps, boxes are joined where
// that adds the fewest pixels, so the damage stays two thin rows instead of one box over both.
TEST(RenderExact, DamageJoinsTheCheapestBoxesFirst) {
    const auto record = [](Color colour) {
        FrameRecord r{1000, 1000, 1.0F, Color::rgb(1.0F, 1.0F, 1.0F), {}, {}};
        // The recorder needs a renderer to stand on. No frame is begun on this one, as the test
        // compares records and not pixels.
        SoftwareRenderer metrics;
        Recorder recorder(metrics, r);
        for (int k = 0; k < 12; ++k) {
            Quad quad;
            // Six quads of 40 by 20 in each row, 40 apart. Joining two neighbours covers 120 * 20
            // = 2400 pixels where the two alone cover 1600, so it adds 800. Joining the rows in
            // one column covers 40 * 960 = 38400 and adds 36800.
            quad.bounds = {10.0F + 80.0F * static_cast<float>(k % 6), k < 6 ? 10.0F : 950.0F, 40.0F,
                           20.0F};
            recorder.fill_quad(quad, colour);
        }
        return r;
    };
    const FrameRecord before = record(Color::rgb(0.2F, 0.3F, 0.4F));
    FrameRecord after = record(Color::rgb(0.6F, 0.3F, 0.4F));
    const auto boxes = damage(before, after);
    ASSERT_FALSE(boxes.empty());
    EXPECT_LE(boxes.size(), 8U);
    long long damaged = 0;
    for (const PixelBox& b : boxes) {
        damaged += static_cast<long long>(b.width()) * b.height();
        // A quad is 20 high, so 24 leaves two pixels on either side for a fringe, while a box
        // reaching both rows would be at least 960 high.
        EXPECT_LE(b.height(), 24) << "a box over both rows";
    }
    // Even if each row became a single box, the two would cover 2 * 440 * 20 = 17600 pixels before
    // any fringe, well under the limit of 50000.
    EXPECT_LT(damaged, 1000 * 1000 / 20);
}

// A partial frame's box that an opaque quad drawn later paints over whole starts there: what is
// drawn below it, and the background, are left out. Each frame must still be the whole frame,
// with the change inside a card, at its rounded corner (which the card does not cover), under a
// translation and a clip that cuts the card, and where a translucent quad covers it.
TEST(RenderExact, APartialFrameUnderAnOpaqueQuadIsTheWholeFrame) {
    struct Case {
        const char* what;
        Rectangle change;  // where the changing quad moves about, logical pixels
        bool clipped;      // drawn under the card's clip, else after it
    };
    // The layer ends at x = 160 while the card, moved by 0.5, runs from 30.5 to 190.5, so its
    // right part is cut off. The third change straddles that edge. The fourth lies wholly beyond
    // it, drawn without the clip, where the background shows and the card must not be taken to
    // cover anything.
    const Case cases[] = {
        {"inside the card", {60.0F, 40.0F, 10.0F, 8.0F}, true},
        {"at its rounded corner", {31.0F, 21.0F, 6.0F, 6.0F}, true},
        {"across the clip's edge", {150.0F, 60.0F, 20.0F, 10.0F}, true},
        {"past the clip, over the card's cut part", {165.0F, 50.0F, 12.0F, 8.0F}, false},
        {"under a translucent quad", {100.0F, 80.0F, 12.0F, 8.0F}, true},
    };
    const auto wave = [] {
        canvas::Path::Builder b;
        for (int i = 0; i <= 30; ++i) {
            const float x = 6.0F * static_cast<float>(i);
            const float y = 8.0F + 5.0F * std::sin(static_cast<float>(i) * 0.5F);
            if (i == 0) {
                b.move_to({x, y});
            } else {
                b.line_to({x, y});
            }
        }
        return b.build();
    }();
    for (const float scale : {1.0F, 1.5F, 2.0F}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << ", scale " << scale);
            const auto w = static_cast<std::uint32_t>(200.0F * scale);
            const auto h = static_cast<std::uint32_t>(120.0F * scale);
            const Color background = Color::rgb(0.9F, 0.92F, 0.95F);
            const auto scene = [&](Renderer& r, float shift) {
                canvas::Stroke stroke;
                stroke.width = 2.0F;
                r.stroke_path(wave, stroke);
                r.with_layer({0.0F, 0.0F, 160.0F, 120.0F}, [&] {
                    r.with_translation({0.5F, 0.25F}, [&] {
                        Quad card;
                        card.bounds = {30.0F, 20.0F, 160.0F, 90.0F};
                        card.border = Border{Color::rgb(0.2F, 0.2F, 0.3F), 1.0F, Radius::all(6.0F)};
                        r.fill_quad(card, Color::rgb(1.0F, 1.0F, 1.0F));
                    });
                });
                // Drawn after the card and before the translucent quad. The card therefore lies
                // below the change, and when the change is under the glass, that has to be blended
                // again on top. The shift alters both position and colour.
                const auto moving = [&] {
                    Quad q;
                    q.bounds = c.change + Vector{shift, 0.0F};
                    q.border.radius = Radius::all(2.0F);
                    r.fill_quad(q, Color::rgb(0.1F + 0.2F * shift, 0.5F, 0.3F));
                };
                if (c.clipped) {
                    r.with_layer({0.0F, 0.0F, 160.0F, 120.0F}, [&] {
                        r.with_translation({0.5F, 0.25F}, moving);
                    });
                } else {
                    moving();
                }
                Quad glass;
                glass.bounds = {95.0F, 75.0F, 30.0F, 20.0F};
                r.fill_quad(glass, Color{0.8F, 0.2F, 0.2F, 0.4F});
            };
            SoftwareRenderer partial;
            SoftwareRenderer whole;
            FrameRecord last;
            const FrameShape shape{w, h, scale, background};
            // The first frame fills the empty record and the later ones differ from their
            // predecessor. The quad goes right and then back, so the place it left has to be
            // restored on either side of it.
            for (const float shift : {0.0F, 1.0F, 3.0F, 2.0F}) {
                SCOPED_TRACE(testing::Message() << "shift " << shift);
                (void)draw_frame(last, partial, shape, false, false,
                                 [&](Renderer& r) { scene(r, shift); });
                whole.begin_frame(w, h, scale, background);
                scene(whole, shift);
                whole.end_frame();
                EXPECT_EQ(differing_pixels(partial, whole), 0U);
            }
            // The card paints over what is inside its border and the clip; the translucent
            // quad paints over nothing.
            std::vector<PixelBox> covers;
            for (const Step& step : last.steps) {
                if (const auto* d = std::get_if<Drawn>(&step)) {
                    covers.push_back(d->cover);
                }
            }
            // The drawn steps are the wave, the card, the moving quad and the glass, in that
            // order; layer and translation steps are skipped. The moving quad's cover depends on
            // the case, so it isn't checked.
            ASSERT_EQ(covers.size(), 4U);
            EXPECT_TRUE(covers[0].empty());
            EXPECT_FALSE(covers[1].empty());
            EXPECT_LE(covers[1].x1, static_cast<int>(160.0F * scale)) << "past the clip";
            // The card begins at 30 and its corners have a radius of 6, so a cover starting left
            // of 36 logical pixels would claim corner pixels that the card leaves partly open.
            EXPECT_GE(covers[1].x0, static_cast<int>(36.0F * scale)) << "over the corner";
            EXPECT_TRUE(covers[3].empty());
        }
    }
}

// A call added or removed in the middle of a frame (a caret) while one at its end goes or comes
// (a hint over the window): the calls between still pair as the same, so the damage is those
// two calls' boxes, not everything after the middle one; the frame is the whole redraw.
TEST(RenderExact, ACallAddedInTheMiddleWhileTheEndChangesDamagesOnlyThoseTwo) {
    struct Case {
        const char* what;
        bool caret_before;
        bool hint_before;
    };
    const Case cases[] = {
        {"caret added, hint gone", false, true},
        {"caret gone, hint added", true, false},
        {"caret added, hint added", false, false},
        {"caret gone, hint gone", true, true},
    };
    // The caret lies within the fifth field, which covers 38 to 43 across and 8 to 24 down, so its
    // redraw must bring that field back. The hint is clear of both rows of fields.
    const Rectangle caret{41.0F, 10.0F, 2.0F, 12.0F};
    const Rectangle hint{150.0F, 90.0F, 40.0F, 20.0F};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto scene = [&](Renderer& r, bool with_caret, bool with_hint) {
            // A row of fields down the frame, the caret in the first.
            for (int i = 0; i < 24; ++i) {
                Quad field;
                field.bounds = {10.0F + 7.0F * static_cast<float>(i % 12),
                                8.0F + 50.0F * static_cast<float>(i / 12), 5.0F, 16.0F};
                r.fill_quad(field, Color::rgb(0.3F, 0.3F, 0.4F + 0.01F * static_cast<float>(i)));
                // The caret follows the fifth of 24 fields, so adding or removing it moves the
                // other 19 by one place in the record. Pairing calls by position alone would see
                // all of those as changed.
                if (i == 4 && with_caret) {
                    Quad q;
                    q.bounds = caret;
                    r.fill_quad(q, Color::rgb(0.0F, 0.0F, 0.0F));
                }
            }
            if (with_hint) {
                r.with_layer({0.0F, 0.0F, 200.0F, 120.0F}, [&] {
                    Quad q;
                    q.bounds = hint;
                    r.fill_quad(q, Color::rgb(1.0F, 1.0F, 0.8F));
                });
            }
        };
        const Color background = Color::rgb(0.9F, 0.92F, 0.95F);
        const FrameShape shape{200, 120, 1.0F, background};
        SoftwareRenderer partial;
        FrameRecord last;
        (void)draw_frame(last, partial, shape, false, false,
                         [&](Renderer& r) { scene(r, c.caret_before, c.hint_before); });
        // Both the caret and the hint are flipped from the first frame, so in each case two
        // separate places of the record change at once.
        const auto damage = draw_frame(last, partial, shape, false, false, [&](Renderer& r) {
            scene(r, !c.caret_before, !c.hint_before);
        });
        SoftwareRenderer whole;
        whole.begin_frame(200, 120, 1.0F, background);
        scene(whole, !c.caret_before, !c.hint_before);
        whole.end_frame();
        EXPECT_EQ(differing_pixels(partial, whole), 0U);
        ASSERT_TRUE(damage.has_value());
        // The caret's and the hint's boxes with a pixel's fringe each side, nothing more.
        const auto near = [](const PixelBox& b, const Rectangle& r) {
            return b.x0 >= static_cast<int>(r.x) - 2 && b.y0 >= static_cast<int>(r.y) - 2 &&
                   b.x1 <= static_cast<int>(r.x + r.width) + 2 &&
                   b.y1 <= static_cast<int>(r.y + r.height) + 2;
        };
        for (const PixelBox& b : *damage) {
            EXPECT_TRUE(near(b, caret) || near(b, hint))
                << b.x0 << "," << b.y0 << " - " << b.x1 << "," << b.y1;
        }
    }
}

// Parts drawn by widgets that follow readings, drawn alone into the last frame at later frames:
// each such frame is what drawing everything again gives. The parts sit under a translation
// and a clip, one draws fewer calls at times (an empty bar), one has a border Cairo must not
// draw cut, and kept rasters around them are new when the parts start being drawn alone.
TEST(RenderExact, LivePartsDrawnAloneAreTheWholeFrame) {
    // The repeated 0.8 is a frame in which no meter changes, and 0.0 removes the first meter's
    // bar. The second meter shows 1 minus the level, so 1.0 removes its bar instead. The second
    // run starts without a bar and holds that for a frame, then makes a step of 0.01, under 3
    // logical pixels of the 278 wide bar.
    const std::vector<std::vector<float>> level_runs = {
        {0.3F, 0.8F, 0.8F, 0.0F, 0.55F, 1.0F, 0.05F},
        {0.0F, 0.0F, 0.6F, 0.61F, 0.2F},
    };
    // Built once and passed to every frame, so the cached drawing meets the same geometries each
    // time.
    const auto traces = [] {
        std::vector<canvas::Geometry> kept;
        for (int k = 0; k < 3; ++k) {
            canvas::Frame frame(Size{300.0F, 60.0F});
            canvas::Path::Builder b;
            for (int i = 0; i <= 40; ++i) {
                const float x = 7.5F * static_cast<float>(i);
                const float y = 15.0F + 15.0F * static_cast<float>(k) +
                                6.0F * std::sin(static_cast<float>(i) * 0.4F);
                if (i == 0) {
                    b.move_to({x, y});
                } else {
                    b.line_to({x, y});
                }
            }
            canvas::Stroke stroke;
            stroke.width = 1.5F;
            frame.stroke(b.build(), stroke);
            kept.push_back(std::move(frame).into_geometry());
        }
        return kept;
    }();
    for (const float scale : {1.0F, 1.5F, 2.0F}) {
        for (const auto& levels : level_runs) {
            SCOPED_TRACE(testing::Message() << "scale " << scale << ", from " << levels.front());
            const auto w = static_cast<std::uint32_t>(320.0F * scale);
            const auto h = static_cast<std::uint32_t>(160.0F * scale);
            const Color background = Color::rgb(0.95F, 0.95F, 0.97F);
            std::array<float, 2> level{};
            // Takes the levels by reference, so a live part called again in a later frame draws
            // the new reading without the scene being run.
            const auto meter = [&level](Renderer& r, std::size_t i, Rectangle b) {
                Quad track;
                track.bounds = b;
                track.border = Border{Color::rgb(0.3F, 0.3F, 0.3F), 1.0F, Radius::all(3.0F)};
                r.fill_quad(track, Color::rgb(0.85F, 0.85F, 0.85F));
                // An empty meter makes one drawing call and not two, so the part's range in the
                // record shrinks and the steps after it move.
                if (level[i] > 0.0F) {
                    Quad bar;
                    bar.bounds = {b.x + 1.0F, b.y + 1.0F, (b.width - 2.0F) * level[i],
                                  b.height - 2.0F};
                    bar.border.radius = Radius::all(2.0F);
                    r.fill_quad(bar, Color::rgb(0.1F, 0.7F + 0.3F * level[i], 0.2F));
                }
            };
            int scene_draws = 0;
            const auto scene = [&](Renderer& r) {
                ++scene_draws;
                Quad page;
                page.bounds = {0.0F, 0.0F, 320.0F, 160.0F};
                r.fill_quad(page, Color::rgb(0.98F, 0.98F, 0.98F));
                r.with_layer({10.0F, 10.0F, 250.0F, 140.0F}, [&] {
                    r.with_translation({4.5F, 20.25F}, [&] {
                        r.draw_geometries_cached(traces);
                        // The part is called again after the scene has returned, so it must not
                        // capture anything local to the scene. It refers to `meter`, which
                        // outlives the frames. The meter reaches x = 294.5 but the layer ends at
                        // 260, so the clip and translation around it must apply when it is drawn
                        // alone as well.
                        r.draw_live([&](Renderer& live) {
                            meter(live, 0, {10.0F, 70.0F, 280.0F, 12.0F});
                        });
                        Quad label;
                        label.bounds = {10.0F, 90.0F, 40.0F, 10.0F};
                        r.fill_quad(label, Color::rgb(0.2F, 0.2F, 0.6F));
                    });
                });
                r.draw_live([&](Renderer& live) {
                    meter(live, 1, {20.0F, 140.0F, 150.0F, 10.0F});
                });
                // A translucent quad lying partly over the second meter and drawn after it. When
                // that meter is redrawn alone, this has to be blended again on top, though it
                // belongs to no live part.
                Quad over;
                over.bounds = {100.0F, 135.0F, 30.0F, 20.0F};
                r.fill_quad(over, Color{0.8F, 0.1F, 0.1F, 0.5F});
            };
            SoftwareRenderer partial;
            SoftwareRenderer whole;
            FrameRecord last;
            const FrameShape shape{w, h, scale, background};
            // Both renderers see every frame, so that their kept rasters age alike.
            const auto draw_whole = [&] {
                whole.begin_frame(w, h, scale, background);
                scene(whole);
                whole.end_frame();
            };
            // The levels must be set before either renderer draws, because both read them through
            // the same array.
            level = {levels[0], 1.0F - levels[0]};
            (void)draw_frame(last, partial, shape, false, false, scene);
            draw_whole();
            ASSERT_EQ(last.live.size(), 2U);
            for (std::size_t f = 1; f < levels.size(); ++f) {
                SCOPED_TRACE(testing::Message() << "frame " << f);
                level = {levels[f], 1.0F - levels[f]};
                // The scene is not passed in: the parts come from the record that draw_frame
                // filled. The outer optional tells whether the frame could be drawn this way, the
                // inner one whether it was drawn partially.
                const auto damage = draw_live_parts(last, partial, shape, false);
                ASSERT_TRUE(damage.has_value());
                ASSERT_TRUE(damage->has_value()) << "a frame drawn alone is drawn partially";
                if (levels[f] == levels[f - 1]) {
                    // Only the kept rasters' first frames may be drawn again, above the meters.
                    for (const PixelBox& b : **damage) {
                        // The first meter starts at 70 + 20.25 = 90.25 and the traces end at
                        // 80.25, so a limit of 88 admits the traces' redraw and rejects any touch
                        // of an unchanged meter.
                        EXPECT_LE(b.y1, static_cast<int>(std::floor(88.0F * scale)));
                    }
                }
                draw_whole();
                EXPECT_EQ(differing_pixels(partial, whole), 0U);
            }
            // Drawn once for the record, and once a frame for the comparison.
            EXPECT_EQ(scene_draws, static_cast<int>(levels.size()) + 1);

            // What the record keeps is what recording everything again keeps.
            FrameRecord again{w, h, scale, background, {}, {}};
            {
                Recorder recorder(partial, again);
                scene(recorder);
            }
            ASSERT_EQ(again.steps.size(), last.steps.size());
            ASSERT_EQ(again.live.size(), last.live.size());
            for (std::size_t i = 0; i < again.live.size(); ++i) {
                // The ranges mark which steps belong to each live part. The first part's growth or
                // shrinkage shifts the second's, so both ends are compared.
                EXPECT_EQ(again.live[i].first, last.live[i].first);
                EXPECT_EQ(again.live[i].end, last.live[i].end);
            }
            EXPECT_TRUE(damage(last, again).empty());
        }
    }
}

// A frame drawn alone needs the last frame's shape and a record with live parts.
TEST(RenderExact, LivePartsAreDrawnAloneOnlyIntoAFrameOfTheSameShape) {
    SoftwareRenderer canvas;
    FrameRecord last;
    const FrameShape shape{100, 50, 1.0F, Color::rgb(1.0F, 1.0F, 1.0F)};
    const auto plain = [](Renderer& r) {
        Quad q;
        q.bounds = {5.0F, 5.0F, 20.0F, 20.0F};
        r.fill_quad(q, Color::rgb(0.5F, 0.5F, 0.5F));
    };
    (void)draw_frame(last, canvas, shape, false, false, plain);
    EXPECT_FALSE(draw_live_parts(last, canvas, shape, false).has_value()) << "no live part";
    const auto live = [&plain](Renderer& r) { r.draw_live(plain); };
    (void)draw_frame(last, canvas, shape, false, false, live);
    // This success comes first so that the refusals after it can be put down to the one argument
    // each of them changes, as the record itself is shown to be usable.
    EXPECT_TRUE(draw_live_parts(last, canvas, shape, false).has_value());
    EXPECT_FALSE(draw_live_parts(last, canvas, shape, true).has_value()) << "whole asked for";
    const FrameShape wider{120, 50, 1.0F, shape.background};
    EXPECT_FALSE(draw_live_parts(last, canvas, wider, false).has_value()) << "a new size";
    const FrameShape finer{100, 50, 2.0F, shape.background};
    EXPECT_FALSE(draw_live_parts(last, canvas, finer, false).has_value()) << "a new scale";
    (void)draw_frame(last, canvas, shape, true, false, live);
    // The frame just before this passes true where the earlier ones passed false, and afterwards
    // `last` no longer serves for drawing parts alone, although the scene had a live part. This
    // check has to stay last, since the ones above need the usable record.
    EXPECT_FALSE(draw_live_parts(last, canvas, shape, false).has_value()) << "drawn unrecorded";
}

}  // namespace
}  // namespace ui::render
