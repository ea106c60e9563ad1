// Thinning of a line to the points that change what is drawn, within 0.125 px.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include <polyline/point.hpp>

namespace polyline {

// Reused from call to call; cleared, never freed, by every call.
struct SimplifyScratch {
    std::vector<std::uint8_t> keep;
    std::vector<Point> points;
};

// The points (xs[i], ys[i]) for i below min(|xs|, |ys|), thinned: a subsequence in input order
// that keeps both ends, the forced indices below n, every peak and valley of 0.125 px or more,
// the extremes, every non-finite point and the one after it, and drops points that lie within a
// corridor 0.125 px wide on either side of the segments that replace them.
std::vector<Point> simplify_polyline(SimplifyScratch& scratch, std::span<const float> xs,
                                     std::span<const float> ys,
                                     std::span<const std::size_t> forced);

// The same into `out` (cleared, storage reused).
void simplify_polyline_into(SimplifyScratch& scratch, std::span<const float> xs,
                            std::span<const float> ys, std::span<const std::size_t> forced,
                            std::vector<Point>& out);

}  // namespace polyline
