#pragma once

// Compositing straight into Cairo's ARGB32 image data (premultiplied, one native-endian word a
// pixel, alpha in the top byte) with the arithmetic of Cairo's image backend, pixel for pixel:
// a channel times an 8-bit factor is t = x·a + 128, (t + (t >> 8)) >> 8, and sums saturate.
// Mostly-empty sources (a trace's coverage, a raster of thin lines) are walked past their
// empty words instead of being blended pixel by pixel.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "render/coverage.hpp"

namespace ui::render {

// The premultiplied pixel Cairo makes of a solid source of these straight components
// (each clamped to 0–1).
std::uint32_t solid_pixel(double red, double green, double blue, double alpha);

// Image data to composite into: `width` × `height` pixels, rows `stride` bytes apart.
struct PixelTarget {
    std::uint8_t* data = nullptr;
    int stride = 0;
    int width = 0;
    int height = 0;
};

// An image composited onto a target: its pixel (0, 0) lies on target pixel (x, y); nothing
// lies outside its `width` × `height` pixels.
struct PixelSource {
    const std::uint8_t* data = nullptr;
    int stride = 0;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// (colour IN mask) OVER the target inside `box` (target pixels), the mask being A8 coverage.
void composite_solid_mask(const PixelTarget& target, PixelBox box, std::uint32_t colour,
                          const PixelSource& mask);

// source OVER the target inside `box` (target pixels), the source being ARGB32.
void composite_over(const PixelTarget& target, PixelBox box, const PixelSource& source);

// Coverage kept in column strips, each inked only in rows [tops[i], bottoms[i]) (mask rows):
// (colour IN mask) OVER the target inside `box`, row by row, so the target is met in address
// order.
void composite_solid_strips(const PixelTarget& target, PixelBox box, std::uint32_t colour,
                            const PixelSource& mask, int strip_width, std::span<const int> tops,
                            std::span<const int> bottoms);

// Coverage summed in `chunks` (mask pixels, overlapping or not, holding all of it): (colour IN
// mask) OVER the target inside `box`, each chunk's part of the mask set back to zero once it is
// composited, so a pixel two chunks share is composited once and the mask ends all zero.
void composite_solid_chunks(const PixelTarget& target, PixelBox box, std::uint32_t colour,
                            std::uint8_t* mask, int mask_stride, int mask_x, int mask_y,
                            std::span<const PixelBox> chunks);

// An ARGB32 image's ink alone: per row, the stretches holding any (short gaps bridged), their
// pixels packed one after another in row order.
struct InkSpans {
    struct Span {
        int y = 0;
        int x0 = 0;
        int x1 = 0;
        std::size_t at = 0;  // the first pixel's index in `pixels`
    };
    std::vector<Span> spans;
    std::vector<std::uint32_t> pixels;
};

// Replaces `ink` with the image's ink.
void gather_ink(const std::uint8_t* source, int stride, int width, int height, InkSpans& ink);

// The ink OVER the target inside `box`, the image's pixel (0, 0) on target pixel (x, y).
void composite_ink(const PixelTarget& target, PixelBox box, const InkSpans& ink, int x, int y);

}  // namespace ui::render
