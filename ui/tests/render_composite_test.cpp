// The software renderer composites traces' coverage and kept rasters itself: every pixel must
// come out as Cairo makes it from the same source, mask and destination.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include <cairo.h>
#include <gtest/gtest.h>

#include "src/render/composite.hpp"

namespace ui::render {
namespace {

// Draws the same random input twice, once with Cairo and once with the renderer's own composite
// functions, and demands identical pixels. Each test copies one random start image into two
// targets, clips Cairo to a rectangle and hands the same area to the composite function as left,
// top, right and bottom edges. Source and mask offsets are the same on both sides. The generators
// have fixed seeds, so a failure can be repeated.
constexpr int width = 67;
constexpr int height = 23;

// Owns its Cairo surface, and cannot be copied because two owners would destroy it twice. pixel()
// and set() assume four bytes per pixel and do no bounds check, so A8 masks are written through
// data() instead.
struct Image {
    cairo_surface_t* surface;
    explicit Image(cairo_format_t format)
        : surface(cairo_image_surface_create(format, width, height)) {}
    ~Image() { cairo_surface_destroy(surface); }
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;
    [[nodiscard]] std::uint8_t* data() const { return cairo_image_surface_get_data(surface); }
    // Bytes per row, which may exceed the width: an A8 row of 67 pixels is padded, so rows must be
    // stepped by this.
    [[nodiscard]] int stride() const { return cairo_image_surface_get_stride(surface); }
    [[nodiscard]] PixelTarget target() const { return {data(), stride(), width, height}; }
    [[nodiscard]] std::uint32_t pixel(int x, int y) const {
        std::uint32_t p = 0;
        std::memcpy(&p, data() + static_cast<std::ptrdiff_t>(y) * stride() + x * 4, 4);
        return p;
    }
    void set(int x, int y, std::uint32_t p) const {
        std::memcpy(data() + static_cast<std::ptrdiff_t>(y) * stride() + x * 4, &p, 4);
    }
};

// A premultiplied pixel: transparent, opaque or anything between, each with some weight.
std::uint32_t random_pixel(std::mt19937& rng) {
    std::uniform_int_distribution<int> kind(0, 3);
    std::uniform_int_distribution<int> byte(0, 255);
    const int k = kind(rng);
    // Kind 0 is transparent, 1 opaque, and 2 and 3 take a random alpha.
    const std::uint32_t a = k == 0 ? 0U : k == 1 ? 255U : static_cast<std::uint32_t>(byte(rng));
    const auto channel = [&] {
        // Keeps each channel at or below alpha, as premultiplied colour requires: with alpha 128,
        // a byte of 200 becomes 200 % 129 = 71.
        return a == 0U ? 0U : static_cast<std::uint32_t>(byte(rng)) % (a + 1U);
    };
    return (a << 24) | (channel() << 16) | (channel() << 8) | channel();
}

void fill_random(const Image& image, std::mt19937& rng, double empty_share) {
    // Even a share of 0.0 leaves some transparent pixels, since random_pixel makes them too.
    std::bernoulli_distribution empty(empty_share);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            image.set(x, y, empty(rng) ? 0U : random_pixel(rng));
        }
    }
    // Cairo has to be told of pixels written behind its back before it next uses the surface.
    cairo_surface_mark_dirty(image.surface);
}

void copy(const Image& from, const Image& to) {
    cairo_surface_flush(from.surface);
    // Copies whole rows with their padding, so both images must have the same format and thus the
    // same stride.
    std::memcpy(to.data(), from.data(), static_cast<std::size_t>(from.stride()) * height);
    cairo_surface_mark_dirty(to.surface);
}

void expect_same(const Image& ours, const Image& cairos, const char* what) {
    // Finishes any pending Cairo drawing before its memory is read.
    cairo_surface_flush(cairos.surface);
    int differing = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The count rises for each differing pixel, but only the first five are reported one
            // by one.
            if (ours.pixel(x, y) != cairos.pixel(x, y) && differing++ < 5) {
                ADD_FAILURE() << what << " at " << x << "," << y << ": " << std::hex
                              << ours.pixel(x, y) << " against Cairo's " << cairos.pixel(x, y);
            }
        }
    }
    EXPECT_EQ(differing, 0) << what;
}

struct Colour {
    double r, g, b, a;
};

TEST(RenderComposite, SolidColourThroughACoverageMaskIsCairosMask) {
    std::mt19937 rng(7);
    // The 0.004 alpha is about one step of 255, and the last colour lies outside 0 to 1, where
    // Cairo clamps it to (1, 0, 0.5, 1); solid_pixel has to agree.
    const std::vector<Colour> colours = {
        {0.26, 0.57, 0.78, 1.0}, {1.0, 0.8, 0.2, 0.5},   {0.0, 0.0, 0.0, 1.0}, {1.0, 1.0, 1.0, 1.0},
        {0.3, 0.9, 0.1, 0.85},   {0.5, 0.5, 0.5, 0.004}, {1.2, -0.1, 0.5, 1.7}};
    for (const Colour& c : colours) {
        Image mask(CAIRO_FORMAT_A8);
        std::uniform_int_distribution<int> byte(0, 255);
        std::bernoulli_distribution empty(0.6);
        std::bernoulli_distribution full(0.3);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                // About 60% of the bytes are 0, 12% (0.3 of the other 0.4) are 255, and the rest
                // are random.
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
            cairo_t* cr = cairo_create(cairos.surface);
            // Cairo takes a width and height, so this is the area {3, 2, 53, 32} below; its bottom
            // lies past the 23 rows of the target.
            cairo_rectangle(cr, 3, 2, 50, 30);
            cairo_clip(cr);
            cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
            // Target pixel (x, y) reads mask pixel (x - 5, y + 1), so columns 3 and 4 and row 22
            // are inside the clip but have no mask.
            cairo_mask_surface(cr, mask.surface, 5, -1);
            cairo_destroy(cr);
            composite_solid_mask(ours.target(), {3, 2, 53, 32}, solid_pixel(c.r, c.g, c.b, c.a),
                                 {mask.data(), mask.stride(), 5, -1, width, height});
            expect_same(ours, cairos, "mask");
        }
    }
}

TEST(RenderComposite, SourceOverIsCairosPaint) {
    std::mt19937 rng(11);
    // With 1.0 the source is wholly transparent and the target must stay as it was.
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
        // Target pixel (x, y) reads source pixel (x + 3, y - 2), so the source covers the whole
        // clip.
        cairo_set_source_surface(cr, source.surface, -3, 2);
        cairo_paint(cr);
        cairo_destroy(cr);
        composite_over(ours.target(), {1, 4, 61, 19},
                       {source.data(), source.stride(), -3, 2, width, height});
        expect_same(ours, cairos, "over");
    }
}

TEST(RenderComposite, StripsOfCoverageAreCairosMaskOfTheWhole) {
    std::mt19937 rng(5);
    Image mask(CAIRO_FORMAT_A8);
    std::memset(mask.data(), 0, static_cast<std::size_t>(mask.stride()) * height);
    // Strips 8 wide, each inked in a few rows of its own (and nothing outside them).
    constexpr int strip = 8;
    // One entry per strip, in mask rows with the bottom exclusive: draws of 9 and 4 ink rows 4 to
    // 8. Cairo masks the whole image, so rows outside a strip's range must stay 0 for both results
    // to agree.
    std::vector<int> tops;
    std::vector<int> bottoms;
    std::uniform_int_distribution<int> row(0, height - 1);
    std::uniform_int_distribution<int> byte(1, 255);
    for (int left = 0; left < width; left += strip) {
        int a = row(rng);
        int b = row(rng);
        if (left == 16) {
            a = b = 0;  // an empty strip
        }
        tops.push_back(std::min(a, b));
        bottoms.push_back(std::max(a, b));
        for (int y = tops.back(); y < bottoms.back(); ++y) {
            // The last strip starts at 64 and is cut to 3 columns by the width of 67.
            for (int x = left; x < std::min(width, left + strip); ++x) {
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
    cairo_t* cr = cairo_create(cairos.surface);
    cairo_rectangle(cr, 2, 3, 60, 17);
    cairo_clip(cr);
    cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
    // The mask's offset puts strip borders at target columns 1, 9, 17 and so on, so the clip,
    // starting at 2, cuts into the first strip.
    cairo_mask_surface(cr, mask.surface, 1, 2);
    cairo_destroy(cr);
    composite_solid_strips(ours.target(), {2, 3, 62, 20}, solid_pixel(c.r, c.g, c.b, c.a),
                           {mask.data(), mask.stride(), 1, 2, width, height}, strip, tops, bottoms);
    expect_same(ours, cairos, "strips");
}

TEST(RenderComposite, InkAloneComposedIsCairosPaintOfTheWholeImage) {
    std::mt19937 rng(3);
    Image source(CAIRO_FORMAT_ARGB32);
    fill_random(source, rng, 0.9);
    // A wholly empty row, and one inked only at its ends.
    for (int x = 0; x < width; ++x) {
        source.set(x, 4, 0U);
        source.set(x, 5, x == 0 || x == width - 1 ? 0xff102030U : 0U);
    }
    InkSpans ink;
    // The list already holds a span when gather_ink gets it, so this covers an InkSpans that is
    // not fresh.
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
    // The limit is 67 * 23 / 2 = 770 pixels, far above the inked share, which leaves room for
    // short gaps kept inside a span.
    EXPECT_LT(ink.pixels.size(), static_cast<std::size_t>(width) * height / 2);
    for (const auto& span : ink.spans) {
        EXPECT_NE(span.y, 4);
        if (span.y == 5) {
            // x1 is exclusive, so each end of row 5 is a span of its own; one span joining them
            // would be 67 wide.
            EXPECT_EQ(span.x1 - span.x0, 1);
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
    // The offset moves row 5 to target row 7 and its two inked pixels to columns -3 and 63, both
    // outside the clip, so spans have to be clipped as well as shifted.
    composite_ink(ours.target(), {1, 4, 61, 19}, ink, -3, 2);
    expect_same(ours, cairos, "ink");
}

}  // namespace
}  // namespace ui::render
