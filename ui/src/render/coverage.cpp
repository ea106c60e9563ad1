#include "render/coverage.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ui::render {

namespace {

// Triangles are gathered while their common box stays this small, so the accumulation that
// is cleared and summed per chunk covers little more than the ink.
constexpr long chunk_area = 512;
// Coordinates beyond this lose the precision the coverage sums need; such triangles are left
// out (no drawn trace comes near it).
constexpr float coordinate_limit = 1.0e7F;

struct Box {
    float x0 = 0.0F;
    float y0 = 0.0F;
    float x1 = 0.0F;
    float y1 = 0.0F;
};

Box triangle_box(polyline::Point a, polyline::Point b, polyline::Point c) {
    return {std::min({a.x, b.x, c.x}), std::min({a.y, b.y, c.y}), std::max({a.x, b.x, c.x}),
            std::max({a.y, b.y, c.y})};
}

Box united(const Box& a, const Box& b) {
    return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

PixelBox pixels_of(const Box& b, const PixelBox& clip) {
    PixelBox p{static_cast<int>(std::floor(std::max(b.x0, static_cast<float>(clip.x0)))),
               static_cast<int>(std::floor(std::max(b.y0, static_cast<float>(clip.y0)))),
               static_cast<int>(std::ceil(std::min(b.x1, static_cast<float>(clip.x1)))),
               static_cast<int>(std::ceil(std::min(b.y1, static_cast<float>(clip.y1))))};
    return p;
}

bool usable(polyline::Point p) {
    return std::fabs(p.x) < coordinate_limit && std::fabs(p.y) < coordinate_limit;
}

// Signed-area accumulation of one edge inside a box `width` cells wide and `height` rows high
// (rows `cells` apart): after a running sum along each row, every cell holds the area the
// polygon covers of it. x must lie in [0, width].
void accumulate(float* acc, int cells, int height, float x0, float y0, float x1, float y1) {
    if (y0 == y1) {
        return;
    }
    float dir = 1.0F;
    if (y0 > y1) {
        std::swap(x0, x1);
        std::swap(y0, y1);
        dir = -1.0F;
    }
    if (y1 <= 0.0F || y0 >= static_cast<float>(height)) {
        return;
    }
    const float dxdy = (x1 - x0) / (y1 - y0);
    const float right = static_cast<float>(cells - 2);
    float x = x0;
    if (y0 < 0.0F) {
        x = std::clamp(x - y0 * dxdy, 0.0F, right);
    }
    const int first = std::max(0, static_cast<int>(std::floor(y0)));
    const int last = std::min(height, static_cast<int>(std::ceil(y1)));
    for (int y = first; y < last; ++y) {
        float* row = acc + static_cast<std::ptrdiff_t>(y) * cells;
        const float yf = static_cast<float>(y);
        const float dy = std::min(yf + 1.0F, y1) - std::max(yf, y0);
        // Clamped: rounding may step a hair outside the box.
        const float xnext = std::clamp(x + dxdy * dy, 0.0F, right);
        const float d = dy * dir;
        const float xa = std::min(x, xnext);
        const float xb = std::max(x, xnext);
        const float xa_floor = std::floor(xa);
        const int ia = static_cast<int>(xa_floor);
        const float xb_ceil = std::ceil(xb);
        const int ib = static_cast<int>(xb_ceil);
        if (ib <= ia + 1) {
            const float xm = 0.5F * (x + xnext) - xa_floor;
            row[ia] += d - d * xm;
            row[ia + 1] += d * xm;
        } else {
            const float s = 1.0F / (xb - xa);
            const float xaf = xa - xa_floor;
            const float a0 = 0.5F * s * (1.0F - xaf) * (1.0F - xaf);
            const float xbf = xb - xb_ceil + 1.0F;
            const float am = 0.5F * s * xbf * xbf;
            row[ia] += d * a0;
            if (ib == ia + 2) {
                row[ia + 1] += d * (1.0F - a0 - am);
            } else {
                const float a1 = s * (1.5F - xaf);
                row[ia + 1] += d * (a1 - a0);
                for (int i = ia + 2; i < ib - 1; ++i) {
                    row[i] += d * s;
                }
                const float a2 = a1 + static_cast<float>(ib - ia - 3) * s;
                row[ib - 1] += d * (1.0F - a2 - am);
            }
            row[ib] += d * am;
        }
        x = xnext;
    }
}

// An edge in box coordinates: the parts left of the box act as a vertical edge on its left
// side (they cover everything to their right), the parts right of it as one on the right side
// (covering nothing inside).
void add_edge(float* acc, int cells, int height, polyline::Point a, polyline::Point b) {
    const float right = static_cast<float>(cells - 2);
    if (a.x >= 0.0F && a.x <= right && b.x >= 0.0F && b.x <= right) {
        // Inside the box, as nearly every edge is: nothing to cut or clamp.
        accumulate(acc, cells, height, a.x, a.y, b.x, b.y);
        return;
    }
    std::array<float, 2> cuts{};
    std::size_t count = 0;
    for (const float edge : {0.0F, right}) {
        if ((a.x < edge) != (b.x < edge) && a.x != b.x) {
            const float t = (edge - a.x) / (b.x - a.x);
            if (t > 0.0F && t < 1.0F) {
                cuts[count++] = t;
            }
        }
    }
    if (count == 2 && cuts[0] > cuts[1]) {
        std::swap(cuts[0], cuts[1]);
    }
    polyline::Point from = a;
    const auto piece = [&](polyline::Point to) {
        accumulate(acc, cells, height, std::clamp(from.x, 0.0F, right), from.y,
                   std::clamp(to.x, 0.0F, right), to.y);
        from = to;
    };
    for (std::size_t i = 0; i < count; ++i) {
        piece({a.x + (b.x - a.x) * cuts[i], a.y + (b.y - a.y) * cuts[i]});
    }
    piece(b);
}

// One row of summed areas into coverage added to `out`: the running sum along the row, its
// magnitude capped at full, in 0–255 (saturating).
void resolve_row(const float* row, int width, std::uint8_t* out, float sum = 0.0F, int from = 0) {
    for (int x = from; x < width; ++x) {
        sum += row[x];
        const float c = std::min(1.0F, std::fabs(sum));
        // Rounded as the vector path below rounds (add a half, truncate): the two match to the bit.
        // NOLINTNEXTLINE(bugprone-incorrect-roundings): never negative, so adding a half rounds
        const int value = out[x] + static_cast<int>(c * 255.0F + 0.5F);
        out[x] = static_cast<std::uint8_t>(std::min(255, value));
    }
}

#if defined(__SSE2__)

std::uint32_t load4(const std::uint8_t* p) {
    std::uint32_t v = 0;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Four rows at once, their running sums side by side: the rows are read four columns at a time
// and turned on their side, so each row's sum is formed in the order `resolve_row` forms it
// and comes out the same to the bit.
void resolve_four_rows(const float* acc, int cells, int width, std::uint8_t* out, int stride) {
    const float* r0 = acc;
    const float* r1 = acc + cells;
    const float* r2 = acc + 2 * static_cast<std::ptrdiff_t>(cells);
    const float* r3 = acc + 3 * static_cast<std::ptrdiff_t>(cells);
    const __m128 one = _mm_set1_ps(1.0F);
    const __m128 full = _mm_set1_ps(255.0F);
    const __m128 half = _mm_set1_ps(0.5F);
    const __m128 sign = _mm_set1_ps(-0.0F);
    __m128 sum = _mm_setzero_ps();
    const auto level = [&](__m128 column) {
        sum = _mm_add_ps(sum, column);
        const __m128 c = _mm_min_ps(_mm_andnot_ps(sign, sum), one);
        return _mm_castsi128_ps(_mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(c, full), half)));
    };
    int x = 0;
    for (; x + 4 <= width; x += 4) {
        __m128 c0 = _mm_loadu_ps(r0 + x);
        __m128 c1 = _mm_loadu_ps(r1 + x);
        __m128 c2 = _mm_loadu_ps(r2 + x);
        __m128 c3 = _mm_loadu_ps(r3 + x);
        _MM_TRANSPOSE4_PS(c0, c1, c2, c3);
        __m128 v0 = level(c0);
        __m128 v1 = level(c1);
        __m128 v2 = level(c2);
        __m128 v3 = level(c3);
        _MM_TRANSPOSE4_PS(v0, v1, v2, v3);
        const __m128i bytes =
            _mm_packus_epi16(_mm_packs_epi32(_mm_castps_si128(v0), _mm_castps_si128(v1)),
                             _mm_packs_epi32(_mm_castps_si128(v2), _mm_castps_si128(v3)));
        std::uint8_t* at[4];
        for (int j = 0; j < 4; ++j) {
            at[j] = out + static_cast<std::ptrdiff_t>(j) * stride + x;
        }
        const __m128i before =
            _mm_set_epi32(static_cast<int>(load4(at[3])), static_cast<int>(load4(at[2])),
                          static_cast<int>(load4(at[1])), static_cast<int>(load4(at[0])));
        alignas(16) std::uint32_t after[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(after), _mm_adds_epu8(before, bytes));
        for (int j = 0; j < 4; ++j) {
            std::memcpy(at[j], &after[j], sizeof after[j]);
        }
    }
    alignas(16) float sums[4];
    _mm_store_ps(sums, sum);
    const float* rows[4] = {r0, r1, r2, r3};
    for (int j = 0; j < 4; ++j) {
        resolve_row(rows[j], width, out + static_cast<std::ptrdiff_t>(j) * stride, sums[j], x);
    }
}

#endif

}  // namespace

void CoverageRasterizer::clear_strips(CoverageMask& mask) {
    for (std::size_t strip = 0; strip < mask.strip_top.size(); ++strip) {
        const int left = static_cast<int>(strip) * CoverageMask::strip_width;
        const int width = std::min(CoverageMask::strip_width, mask.box.width() - left);
        for (int y = mask.strip_top[strip]; y < mask.strip_bottom[strip]; ++y) {
            std::memset(mask.alpha.data() + static_cast<std::ptrdiff_t>(y) * mask.stride + left, 0,
                        static_cast<std::size_t>(width));
        }
    }
    mask.strip_top.clear();
    mask.strip_bottom.clear();
    mask.chunks.clear();
}

bool CoverageRasterizer::rasterize(std::span<const polyline::Point> vertices,
                                   std::span<const std::uint32_t> indices, PixelBox clip,
                                   CoverageMask& mask) {
    const std::size_t triangles = indices.size() / 3;
    const auto corner = [&](std::size_t t, std::size_t k) -> const polyline::Point* {
        const std::uint32_t i = indices[t * 3 + k];
        return i < vertices.size() ? &vertices[i] : nullptr;
    };
    const auto valid = [&](std::size_t t) {
        for (std::size_t k = 0; k < 3; ++k) {
            const polyline::Point* p = corner(t, k);
            if (p == nullptr || !usable(*p)) {
                return false;
            }
        }
        return true;
    };

    clear_strips(mask);
    // The mask: every usable triangle's box, inside the clip.
    bool any = false;
    Box all;
    for (std::size_t t = 0; t < triangles; ++t) {
        if (!valid(t)) {
            continue;
        }
        const Box b = triangle_box(*corner(t, 0), *corner(t, 1), *corner(t, 2));
        all = any ? united(all, b) : b;
        any = true;
    }
    if (!any) {
        return false;
    }
    mask.box = pixels_of(all, clip);
    if (mask.box.empty()) {
        return false;
    }
    mask.stride = (mask.box.width() + 3) / 4 * 4;
    const std::size_t bytes =
        static_cast<std::size_t>(mask.stride) * static_cast<std::size_t>(mask.box.height());
    if (mask.alpha.size() < bytes) {
        mask.alpha.resize(bytes, 0);
    }
    const auto strips = static_cast<std::size_t>(
        (mask.box.width() + CoverageMask::strip_width - 1) / CoverageMask::strip_width);
    mask.strip_top.assign(strips, mask.box.height());
    mask.strip_bottom.assign(strips, 0);

    // Chunks of consecutive triangles, each summed in its own small box.
    std::size_t first = 0;
    bool open = false;
    Box chunk;
    for (std::size_t t = 0; t < triangles; ++t) {
        if (!valid(t)) {
            continue;
        }
        const Box b = triangle_box(*corner(t, 0), *corner(t, 1), *corner(t, 2));
        if (!open) {
            first = t;
            chunk = b;
            open = true;
            continue;
        }
        const Box grown = united(chunk, b);
        const PixelBox p = pixels_of(grown, mask.box);
        if (!p.empty() && static_cast<long>(p.width()) * p.height() > chunk_area) {
            flush(vertices, indices, first, t, pixels_of(chunk, mask.box), mask);
            first = t;
            chunk = b;
        } else {
            chunk = grown;
        }
    }
    if (open) {
        flush(vertices, indices, first, triangles, pixels_of(chunk, mask.box), mask);
    }
    return true;
}

void CoverageRasterizer::flush(std::span<const polyline::Point> vertices,
                               std::span<const std::uint32_t> indices, std::size_t first,
                               std::size_t last, PixelBox box, CoverageMask& mask) {
    if (box.empty()) {
        return;
    }
    const int top = box.y0 - mask.box.y0;
    const int bottom = box.y1 - mask.box.y0;
    for (int strip = (box.x0 - mask.box.x0) / CoverageMask::strip_width;
         strip <= (box.x1 - 1 - mask.box.x0) / CoverageMask::strip_width; ++strip) {
        const auto i = static_cast<std::size_t>(strip);
        mask.strip_top[i] = std::min(mask.strip_top[i], top);
        mask.strip_bottom[i] = std::max(mask.strip_bottom[i], bottom);
    }
    mask.chunks.push_back({box.x0 - mask.box.x0, top, box.x1 - mask.box.x0, bottom});
    const int width = box.width();
    const int height = box.height();
    const int cells = width + 2;
    accumulation_.assign(static_cast<std::size_t>(cells) * static_cast<std::size_t>(height), 0.0F);
    float* acc = accumulation_.data();
    const auto local = [&](std::uint32_t i) {
        const polyline::Point p = vertices[i];
        return polyline::Point{p.x - static_cast<float>(box.x0), p.y - static_cast<float>(box.y0)};
    };
    // Edges of consecutive triangles, oriented alike: an edge met again reversed is shared by
    // two triangles and its two contributions cancel, so neither is summed (a stroke's strip
    // keeps only its outline, a third of its edges).
    edges_.clear();
    const auto push_edge = [&](std::uint32_t from, std::uint32_t to) {
        const std::size_t window = std::min<std::size_t>(edges_.size(), 8);
        for (std::size_t k = edges_.size() - window; k < edges_.size(); ++k) {
            if (edges_[k].from == to && edges_[k].to == from) {
                edges_[k].from = edges_[k].to;  // spent: summing an edge to itself adds nothing
                return;
            }
        }
        edges_.push_back({from, to});
    };
    for (std::size_t t = first; t < last; ++t) {
        const std::uint32_t ia = indices[t * 3];
        std::uint32_t ib = indices[t * 3 + 1];
        std::uint32_t ic = indices[t * 3 + 2];
        if (ia >= vertices.size() || ib >= vertices.size() || ic >= vertices.size() ||
            !usable(vertices[ia]) || !usable(vertices[ib]) || !usable(vertices[ic])) {
            continue;
        }
        const polyline::Point a = vertices[ia];
        const polyline::Point b = vertices[ib];
        const polyline::Point c = vertices[ic];
        // One orientation for all, so overlaps add up instead of cancelling.
        if ((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x) < 0.0F) {
            std::swap(ib, ic);
        }
        push_edge(ia, ib);
        push_edge(ib, ic);
        push_edge(ic, ia);
    }
    for (const Edge& e : edges_) {
        if (e.from != e.to) {
            add_edge(acc, cells, height, local(e.from), local(e.to));
        }
    }
    const auto out_row = [&](int y) {
        return mask.alpha.data() +
               static_cast<std::ptrdiff_t>(box.y0 - mask.box.y0 + y) * mask.stride +
               (box.x0 - mask.box.x0);
    };
    int y = 0;
#if defined(__SSE2__)
    for (; y + 4 <= height; y += 4) {
        resolve_four_rows(acc + static_cast<std::ptrdiff_t>(y) * cells, cells, width, out_row(y),
                          mask.stride);
    }
#endif
    for (; y < height; ++y) {
        resolve_row(acc + static_cast<std::ptrdiff_t>(y) * cells, width, out_row(y));
    }
}

}  // namespace ui::render
