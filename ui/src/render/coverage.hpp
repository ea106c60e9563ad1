#pragma once

// Antialiased coverage of triangle meshes in an 8-bit mask: the software renderer's way to draw
// long polylines (chart traces), which Cairo's stroker and scan converter take milliseconds for.
#include <cstdint>
#include <span>
#include <vector>

#include <polyline/point.hpp>

namespace ui::render {

// Device-pixel box, half-open.
struct PixelBox {
    int x0 = 0;
    int y0 = 0;
    int x1 = 0;
    int y1 = 0;

    [[nodiscard]] bool empty() const { return x1 <= x0 || y1 <= y0; }
    [[nodiscard]] int width() const { return x1 - x0; }
    [[nodiscard]] int height() const { return y1 - y0; }
};

// Coverage 0–255 per pixel of `box`, rows `stride` bytes apart (Cairo's A8 layout). The storage
// is the rasterizer's between calls: it keeps `alpha` zero but for the strips' rows.
struct CoverageMask {
    PixelBox box;
    int stride = 0;
    std::vector<std::uint8_t> alpha;
    // Per column strip of `strip_width` pixels from the box's left, the rows [top, bottom) of
    // the box outside which the strip holds no coverage (empty when top >= bottom): a thin trace
    // across a tall box is painted where it is, not over the whole box.
    static constexpr int strip_width = 16;
    std::vector<int> strip_top;
    std::vector<int> strip_bottom;
    // The boxes (mask pixels) the coverage was summed in, in order; they may overlap.
    std::vector<PixelBox> chunks;

    // Forgets the ink of a mask whose every pixel has been set back to zero.
    void forget_ink() {
        strip_top.clear();
        strip_bottom.clear();
        chunks.clear();
    }
};

// Sums the exact area coverage of every triangle (each counted with positive orientation) and
// clamps it to full: triangles sharing an edge join without a seam, overlapping ones (the joins
// of a stroke) cover once. The storage is kept between calls.
class CoverageRasterizer {
  public:
    // Fills `mask` with the triangles' coverage inside `clip`; false when nothing is covered.
    bool rasterize(std::span<const polyline::Point> vertices,
                   std::span<const std::uint32_t> indices, PixelBox clip, CoverageMask& mask);

  private:
    // Zeroes what the last call inked, so a mask need not be cleared whole.
    static void clear_strips(CoverageMask& mask);
    void flush(std::span<const polyline::Point> vertices, std::span<const std::uint32_t> indices,
               std::size_t first, std::size_t last, PixelBox box, CoverageMask& mask);

    struct Edge {
        std::uint32_t from = 0;
        std::uint32_t to = 0;
    };
    std::vector<float> accumulation_;
    std::vector<Edge> edges_;
};

}  // namespace ui::render
