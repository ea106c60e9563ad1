/*
 * Blends rows of premultiplied pixels, either one colour through an 8-bit mask or an image, onto a
 * target. The composite functions clip the box first and then pass each row to solid_mask_row or
 * over_row, which do no bounds checks of their own. Those two skip empty source, store opaque
 * source directly and blend the rest four pixels at a time under SSE2, with a scalar loop for the
 * remainder. The scalar helpers and Wide must give identical results, or pixels would change with
 * their position in a row. gather_ink must fill an InkSpans before composite_ink draws it.
 */
#include "render/composite.hpp"

#include <algorithm>
#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ui::render {

namespace {

// Two channels at once, in the even bytes of a word.
constexpr std::uint32_t even_mask = 0x00ff00ffU;
constexpr std::uint32_t even_half = 0x00800080U;
constexpr std::uint32_t even_carry = 0x01000100U;

// Each even-byte channel of x times a / 255, rounded as Cairo's backend rounds.
std::uint32_t even_times(std::uint32_t x, std::uint32_t a) {
    // A channel product plus 128 is at most 255 · 255 + 128 = 65153, so it fits its 16 bits and
    // never spills into the other channel. For 200 times 128: 25600 + 128 = 25728, then (25728 +
    // 100) >> 8 = 100.
    std::uint32_t t = (x & even_mask) * a + even_half;
    t = (t + ((t >> 8) & even_mask)) >> 8;
    return t & even_mask;
}

// Saturating sum of two even-byte channel pairs.
std::uint32_t even_add(std::uint32_t x, std::uint32_t y) {
    std::uint32_t t = x + y;
    // A channel that overflowed has bit 8 set, and 0x100 - 1 = 0xff then fills its low byte.
    // Without overflow the 0x100 stays outside the mask. For example 200 + 100 = 300 leaves 44
    // with a carry, which becomes 255.
    t |= even_carry - ((t >> 8) & even_mask);
    return t & even_mask;
}

// Every channel times a / 255.
std::uint32_t times(std::uint32_t pixel, std::uint32_t a) {
    return even_times(pixel, a) | (even_times(pixel >> 8, a) << 8);
}

// source OVER destination, both premultiplied.
std::uint32_t over(std::uint32_t source, std::uint32_t destination) {
    // Alpha 255 leaves nothing of the destination and alpha 0 keeps it exactly, since a channel
    // times 255 / 255 comes back unchanged. The zero shortcuts in the row loops rely on this.
    const std::uint32_t rest = 255U - (source >> 24);
    const std::uint32_t low = even_add(even_times(destination, rest), source & even_mask);
    const std::uint32_t high =
        even_add(even_times(destination >> 8, rest), (source >> 8) & even_mask);
    return low | (high << 8);
}

std::uint32_t load32(const std::uint8_t* p) {
    std::uint32_t v = 0;
    // Copied bytewise because the source rows and masks need not be aligned to four bytes.
    std::memcpy(&v, p, sizeof v);
    return v;
}

#if defined(__SSE2__)

// The same arithmetic four pixels at a time, in 16-bit lanes (two pixels a register).
struct Wide {
    __m128i zero = _mm_setzero_si128();
    // The product plus this half stays at or below 65153, so the saturating add in times never
    // actually saturates.
    __m128i half = _mm_set1_epi16(0x80);
    __m128i third = _mm_set1_epi16(0x101);
    __m128i full = _mm_set1_epi16(0xff);

    // x · a / 255 per lane: t = x·a + 128, then (t · 257) >> 16, which is (t + (t >> 8)) >> 8.
    [[nodiscard]] __m128i times(__m128i x, __m128i a) const {
        return _mm_mulhi_epu16(_mm_adds_epu16(_mm_mullo_epi16(x, a), half), third);
    }
    // Each pixel's alpha in its four lanes.
    static __m128i alphas(__m128i x) {
        // Alpha is the top byte of a little-endian pixel, hence lane 3 of each group of four once
        // unpacked.
        return _mm_shufflehi_epi16(_mm_shufflelo_epi16(x, _MM_SHUFFLE(3, 3, 3, 3)),
                                   _MM_SHUFFLE(3, 3, 3, 3));
    }
    // Four source pixels, unpacked in two halves, OVER four destination pixels.
    [[nodiscard]] __m128i over(__m128i low, __m128i high, __m128i destination) const {
        const __m128i dl = _mm_unpacklo_epi8(destination, zero);
        const __m128i dh = _mm_unpackhi_epi8(destination, zero);
        // For lanes within 0–255, flipping the low eight bits is the same as 255 minus alpha.
        const __m128i rl = times(dl, _mm_xor_si128(alphas(low), full));
        const __m128i rh = times(dh, _mm_xor_si128(alphas(high), full));
        // The source halves must hold 0–255 per lane, so that packing them back to bytes changes
        // nothing. The byte sum saturates as even_add does.
        return _mm_adds_epu8(_mm_packus_epi16(rl, rh), _mm_packus_epi16(low, high));
    }
};

#endif

// Blends n pixels from d with coverage m, both already advanced to the first pixel. With n = 23
// the wide loop takes pixels 0–19 and the scalar loop 20–22.
void solid_mask_row(std::uint32_t* d, const std::uint8_t* m, int n, std::uint32_t colour) {
    const bool opaque = (colour >> 24) == 255U;
    int x = 0;
#if defined(__SSE2__)
    const Wide w;
    const __m128i solid = _mm_set1_epi32(static_cast<int>(colour));
    const __m128i solid16 = _mm_unpacklo_epi8(solid, w.zero);
    while (x + 4 <= n) {
        // Sixteen empty mask bytes are passed in one test, made only while all sixteen lie inside
        // the row.
        if (x + 16 <= n &&
            _mm_movemask_epi8(_mm_cmpeq_epi8(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(m + x)), w.zero)) == 0xffff) {
            x += 16;
            continue;
        }
        const std::uint32_t four = load32(m + x);
        // x moves on before the tests so that each continue is already past this block; the target
        // address below therefore subtracts the 4 again.
        x += 4;
        if (four == 0U) {
            continue;
        }
        auto* at = reinterpret_cast<__m128i*>(d + x - 4);
        if (four == 0xffffffffU && opaque) {
            _mm_storeu_si128(at, solid);
            continue;
        }
        // Spreads four coverage bytes to one per channel: m0 m1 m2 m3 becomes m0 m0 m1 m1 m2 m2 m3
        // m3, and the 32-bit unpacking then gives m0 and m1 four times each in the low half, m2
        // and m3 in the high.
        __m128i cover = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(four)), w.zero);
        cover = _mm_unpacklo_epi16(cover, cover);
        const __m128i low = w.times(solid16, _mm_unpacklo_epi32(cover, cover));
        const __m128i high = w.times(solid16, _mm_unpackhi_epi32(cover, cover));
        _mm_storeu_si128(at, w.over(low, high, _mm_loadu_si128(at)));
    }
#endif
    for (; x < n; ++x) {
        const std::uint32_t a = m[x];
        // Full coverage leaves the colour as it is, so the multiplication is skipped without
        // changing the result.
        if (a == 255U) {
            d[x] = opaque ? colour : over(colour, d[x]);
        } else if (a != 0U) {
            d[x] = over(times(colour, a), d[x]);
        }
    }
}

void over_row(std::uint32_t* d, const std::uint8_t* s, int n) {
    int x = 0;
#if defined(__SSE2__)
    const Wide w;
    const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xff000000U));
    for (; x + 4 <= n; x += 4) {
        const __m128i source = _mm_loadu_si128(
            reinterpret_cast<const __m128i*>(s + static_cast<std::ptrdiff_t>(x) * 4));
        // The whole word is tested, not alpha alone: a pixel with zero alpha but non-zero colour
        // still adds to the target.
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(source, w.zero)) == 0xffff) {
            continue;
        }
        auto* at = reinterpret_cast<__m128i*>(d + x);
        const __m128i alpha = _mm_and_si128(source, opaque);
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(alpha, opaque)) == 0xffff) {
            _mm_storeu_si128(at, source);
            continue;
        }
        _mm_storeu_si128(at, w.over(_mm_unpacklo_epi8(source, w.zero),
                                    _mm_unpackhi_epi8(source, w.zero), _mm_loadu_si128(at)));
    }
#endif
    for (; x < n; ++x) {
        const std::uint32_t p = load32(s + static_cast<std::ptrdiff_t>(x) * 4);
        if ((p >> 24) == 255U) {
            d[x] = p;
        } else if (p != 0U) {
            d[x] = over(p, d[x]);
        }
    }
}

// Rounded as Cairo rounds a colour's double to its 16-bit channel, so the pixels match Cairo's to
// the bit.
std::uint32_t component(double v, double scale) {
    // The scale must lie in 0–1 so that the rounded value fits 16 bits. A value of 0.5 at scale 1
    // gives 32767.5 + 0.5 = 32768, and its top byte is 128.
    const double clamped = std::clamp(v, 0.0, 1.0) * scale;
    // NOLINTNEXTLINE(bugprone-incorrect-roundings): never negative, so adding a half rounds
    return static_cast<std::uint32_t>(static_cast<std::uint16_t>(clamped * 65535.0 + 0.5)) >> 8;
}

std::uint32_t* row_of(const PixelTarget& target, int y) {
    // The stride counts bytes, so it is applied before the cast; callers then add x in whole
    // pixels.
    return reinterpret_cast<std::uint32_t*>(target.data +
                                            static_cast<std::ptrdiff_t>(y) * target.stride);
}

PixelBox inside(PixelBox box, const PixelTarget& target, const PixelSource& source) {
    // The intersection of all three rectangles. It can come out empty or inverted, so callers test
    // it before forming any row pointer.
    return {std::max({box.x0, 0, source.x}), std::max({box.y0, 0, source.y}),
            std::min({box.x1, target.width, source.x + source.width}),
            std::min({box.y1, target.height, source.y + source.height})};
}

bool empty_pair(const std::uint8_t* p) {
    // Reads eight bytes, so the caller must know that two whole pixels remain in the row.
    std::uint64_t v = 0;
    std::memcpy(&v, p, sizeof v);
    return v == 0U;
}

}  // namespace

std::uint32_t solid_pixel(double red, double green, double blue, double alpha) {
    // Alpha is clamped once and then scales every colour channel, which makes the pixel
    // premultiplied. Red 1 at alpha 0.5 gives 0x80800000.
    const double a = std::clamp(alpha, 0.0, 1.0);
    return (component(a, 1.0) << 24) | (component(red, a) << 16) | (component(green, a) << 8) |
           component(blue, a);
}

void composite_solid_mask(const PixelTarget& target, PixelBox box, std::uint32_t colour,
                          const PixelSource& mask) {
    box = inside(box, target, mask);
    // A zero colour adds nothing and hides nothing, so the target would stay as it is.
    if (box.empty() || colour == 0U) {
        return;
    }
    for (int y = box.y0; y < box.y1; ++y) {
        solid_mask_row(
            row_of(target, y) + box.x0,
            mask.data + static_cast<std::ptrdiff_t>(y - mask.y) * mask.stride + (box.x0 - mask.x),
            box.width(), colour);
    }
}

void composite_over(const PixelTarget& target, PixelBox box, const PixelSource& source) {
    box = inside(box, target, source);
    if (box.empty()) {
        return;
    }
    for (int y = box.y0; y < box.y1; ++y) {
        // Both pointers start at the clipped corner. A source at x = -3 clipped to column 0 is
        // read from its pixel 3, twelve bytes into the row.
        over_row(row_of(target, y) + box.x0,
                 source.data + static_cast<std::ptrdiff_t>(y - source.y) * source.stride +
                     static_cast<std::ptrdiff_t>(box.x0 - source.x) * 4,
                 box.width());
    }
}

void composite_solid_strips(const PixelTarget& target, PixelBox box, std::uint32_t colour,
                            const PixelSource& mask, int strip_width, std::span<const int> tops,
                            std::span<const int> bottoms) {
    box = inside(box, target, mask);
    if (box.empty() || colour == 0U) {
        return;
    }
    const auto strips = static_cast<int>(std::min(tops.size(), bottoms.size()));
    // Starting from an inverted range means that the row loop does not run when no strip holds
    // ink.
    int top = box.y1;
    int bottom = box.y0;
    for (int i = 0; i < strips; ++i) {
        const auto k = static_cast<std::size_t>(i);
        // A strip whose top is not above its bottom is empty, and its bounds must not widen the
        // range.
        if (tops[k] < bottoms[k]) {
            top = std::min(top, mask.y + tops[k]);
            bottom = std::max(bottom, mask.y + bottoms[k]);
        }
    }
    for (int y = std::max(top, box.y0); y < std::min(bottom, box.y1); ++y) {
        const int row = y - mask.y;
        const std::uint8_t* m = mask.data + static_cast<std::ptrdiff_t>(row) * mask.stride;
        std::uint32_t* d = row_of(target, y);
        // Neighbouring strips inked in this row make one stretch.
        for (int i = 0; i < strips;) {
            const auto inked = [&](int s) {
                const auto k = static_cast<std::size_t>(s);
                return tops[k] <= row && row < bottoms[k];
            };
            if (!inked(i)) {
                ++i;
                continue;
            }
            int j = i + 1;
            while (j < strips && inked(j)) {
                ++j;
            }
            // Strips i to j - 1 cover mask columns i · strip_width up to j · strip_width. With
            // width 16, mask.x 10 and strips 2 and 3 inked, that is target columns 42 to 74.
            // Clipping to the box also cuts a last strip that is wider than what remains of the
            // mask.
            const int x0 = std::max(box.x0, mask.x + i * strip_width);
            const int x1 = std::min(box.x1, mask.x + j * strip_width);
            if (x0 < x1) {
                solid_mask_row(d + x0, m + (x0 - mask.x), x1 - x0, colour);
            }
            i = j;
        }
    }
}

void composite_solid_chunks(const PixelTarget& target, PixelBox box, std::uint32_t colour,
                            std::uint8_t* mask, int mask_stride, int mask_x, int mask_y,
                            std::span<const PixelBox> chunks) {
    // No early return for an empty box or zero colour: the chunks must still be cleared below. The
    // box is not clipped to the mask, so each chunk must lie within the mask's memory.
    box = {std::max(box.x0, 0), std::max(box.y0, 0), std::min(box.x1, target.width),
           std::min(box.y1, target.height)};
    // The target rows a chunk meets are asked for one chunk ahead: they are seldom in the
    // cache, and waiting for each in turn would cost more than the blending.
    const auto fetch = [&](const PixelBox& chunk) {
#if defined(__SSE2__)
        const int x0 = std::max(box.x0, chunk.x0 + mask_x);
        const int x1 = std::min(box.x1, chunk.x1 + mask_x);
        for (int y = std::max(box.y0, chunk.y0 + mask_y);
             x0 < x1 && y < std::min(box.y1, chunk.y1 + mask_y); ++y) {
            const auto* row = reinterpret_cast<const char*>(row_of(target, y));
            // Sixteen pixels are 64 bytes, a common cache line. The extra step, held to the last
            // pixel, reaches the line where an unaligned row ends: for columns 0 to 20 it asks for
            // pixels 0, 16 and 19.
            for (int x = x0; x < x1 + 16; x += 16) {
                _mm_prefetch(row + static_cast<std::ptrdiff_t>(std::min(x, x1 - 1)) * 4,
                             _MM_HINT_T0);
            }
        }
#else
        (void)chunk;
#endif
    };
    if (!chunks.empty()) {
        fetch(chunks.front());
    }
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        const PixelBox& chunk = chunks[i];
        if (i + 1 < chunks.size()) {
            fetch(chunks[i + 1]);
        }
        for (int row = chunk.y0; row < chunk.y1; ++row) {
            std::uint8_t* m = mask + static_cast<std::ptrdiff_t>(row) * mask_stride;
            const int y = row + mask_y;
            if (colour != 0U && y >= box.y0 && y < box.y1) {
                const int x0 = std::max(box.x0, chunk.x0 + mask_x);
                const int x1 = std::min(box.x1, chunk.x1 + mask_x);
                if (x0 < x1) {
                    solid_mask_row(row_of(target, y) + x0, m + (x0 - mask_x), x1 - x0, colour);
                }
            }
            // Clears the chunk's full width, even the columns and rows the box cut off. Doing it
            // only after the row is blended, and before the next chunk, is what keeps shared
            // pixels from being blended twice.
            std::memset(m + chunk.x0, 0, static_cast<std::size_t>(chunk.width()));
        }
    }
}

void gather_ink(const std::uint8_t* source, int stride, int width, int height, InkSpans& ink) {
    // Empty pixels that end a stretch; shorter gaps are kept inside one.
    constexpr int gap = 8;
    ink.spans.clear();
    ink.pixels.clear();
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = source + static_cast<std::ptrdiff_t>(y) * stride;
        const auto pixel = [&](int x) { return load32(row + static_cast<std::ptrdiff_t>(x) * 4); };
        int x = 0;
        while (x < width) {
            if (x + 2 <= width && empty_pair(row + static_cast<std::ptrdiff_t>(x) * 4)) {
                x += 2;
                continue;
            }
            if (pixel(x) == 0U) {
                ++x;
                continue;
            }
            int first = x;
            int last = x + 1;
            // last is one past the latest inked pixel, so seven blanks are bridged and the eighth
            // ends the stretch. Ink at 5 and 12 gives one stretch, 5 to 13.
            for (++x; x < width && x - last < gap; ++x) {
                if (pixel(x) != 0U) {
                    last = x + 1;
                }
            }
            // Whole blocks of four, the compositor's step, where the image allows.
            first &= ~3;
            // The stretch 5 to 13 widens to 4 to 16, or to 4 to 14 in an image 14 wide. Since the
            // scan resumes at this rounded end, the next stretch cannot round down into this one.
            last = std::min(width, (last + 3) & ~3);
            // The position is stored as an index, taken before the pixels are appended, because
            // growing the vector may move them.
            ink.spans.push_back({y, first, last, ink.pixels.size()});
            for (int i = first; i < last; ++i) {
                ink.pixels.push_back(pixel(i));
            }
            x = last;
        }
    }
}

void composite_ink(const PixelTarget& target, PixelBox box, const InkSpans& ink, int x, int y) {
    // Clipping is done here and not while gathering, so the same ink can be drawn again at another
    // position or in another box.
    box = {std::max(box.x0, 0), std::max(box.y0, 0), std::min(box.x1, target.width),
           std::min(box.y1, target.height)};
    if (box.empty()) {
        return;
    }
    for (const InkSpans::Span& span : ink.spans) {
        const int row = span.y + y;
        if (row < box.y0 || row >= box.y1) {
            continue;
        }
        const int x0 = std::max(box.x0, span.x0 + x);
        const int x1 = std::min(box.x1, span.x1 + x);
        if (x0 < x1) {
            // Skips the pixels clipped off on the left: a span from 4 drawn with x = -6 starts at
            // -2, so column 0 takes its third pixel.
            const std::uint32_t* s = ink.pixels.data() + span.at + (x0 - (span.x0 + x));
            over_row(row_of(target, row) + x0, reinterpret_cast<const std::uint8_t*>(s), x1 - x0);
        }
    }
}

}  // namespace ui::render
