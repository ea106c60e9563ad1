/*
 * Thins a line in two passes over a scratch copy of its points, which share one mark per point.
 * The ends and the forced points are marked first, then a scan adds turning points, extremes and
 * the surroundings of non-finite points. The second pass walks from an anchor, the last point
 * emitted, and drops points while one straight segment can stand for them; a marked point or a
 * misfit ends the segment and gives the next anchor. All marks must be set before that walk, which
 * needs the last point marked to come to an end.
 */
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <polyline/simplify.hpp>

namespace polyline {
namespace {

constexpr double tolerance = 0.125;
// The square of the tolerance, 0.125 * 0.125; the two must change together.
constexpr double tolerance_squared = 0.015625;

bool is_finite(Point p) {
    return std::isfinite(p.x) && std::isfinite(p.y);
}

// Differences are taken in double because the square of a large float difference would overflow a
// float.
double widen(float v) {
    return static_cast<double>(v);
}

// a / d and b / d, both at once where the processor divides two doubles in one go (the same
// correctly rounded quotients).
std::pair<double, double> divided(double a, double b, double d) {
#if defined(__SSE2__)
    alignas(16) double q[2];
    // _mm_set_pd takes the high half first, so a lands in q[0] and b in q[1]. The aligned store
    // needs the 16-byte alignment of q.
    _mm_store_pd(q, _mm_div_pd(_mm_set_pd(b, a), _mm_set1_pd(d)));
    return {q[0], q[1]};
#else
    return {a / d, b / d};
#endif
}

enum class Trend : std::uint8_t { Undecided, Rising, Falling };

// Marks the extremes and every peak and valley of at least the tolerance; a non-finite point
// and its successor are marked and take no part otherwise.
void mark_turning_points(std::span<const Point> points, std::vector<std::uint8_t>& keep) {
    const std::size_t n = points.size();
    std::size_t greatest = 0;
    std::size_t least = 0;
    std::size_t running_max = 0;
    std::size_t running_min = 0;
    Trend trend = Trend::Undecided;
    const auto y = [&](std::size_t i) { return points[i].y; };
    // Until the first finite point the four start on a point that is not; after it they only
    // ever name finite points.
    bool settled = false;
    for (std::size_t i = 0; i < n; ++i) {
        if (!is_finite(points[i])) {
            keep[i] = 1;
            // The successor starts the line again after the gap, so it must not be thinned away.
            if (i + 1 < n) {
                keep[i + 1] = 1;
            }
            continue;
        }
        if (!settled) {
            for (std::size_t* index : {&greatest, &least, &running_max, &running_min}) {
                if (!std::isfinite(y(*index))) {
                    *index = i;
                }
            }
            settled = true;
        }
        if (y(i) > y(greatest)) {
            greatest = i;
        }
        if (y(i) < y(least)) {
            least = i;
        }
        if (y(i) > y(running_max)) {
            running_max = i;
        }
        if (y(i) < y(running_min)) {
            running_min = i;
        }
        // Rise and fall are measured from the lowest and highest point since the last turn, not
        // from the neighbour, so a slow climb in tiny steps still counts.
        const double rise = widen(y(i)) - widen(y(running_min));
        const double fall = widen(y(running_max)) - widen(y(i));
        switch (trend) {
            case Trend::Undecided:
                if (rise >= tolerance) {
                    keep[running_min] = 1;
                    trend = Trend::Rising;
                    running_max = i;
                } else if (fall >= tolerance) {
                    keep[running_max] = 1;
                    trend = Trend::Falling;
                    running_min = i;
                }
                break;
            case Trend::Rising:
                if (fall >= tolerance) {
                    // The peak is marked only once the line has fallen far enough below it. For y
                    // = 0, 0.1, 0.3, 0.25, 0.1 the third point marks index 0 as a valley, and the
                    // last, 0.2 below the top, marks index 2.
                    keep[running_max] = 1;
                    trend = Trend::Falling;
                    // The search for the next valley starts here; the old minimum lies before the
                    // peak and would give a false rise.
                    running_min = i;
                }
                break;
            case Trend::Falling:
                if (rise >= tolerance) {
                    keep[running_min] = 1;
                    trend = Trend::Rising;
                    running_max = i;
                }
                break;
        }
    }
    // The highest and lowest points may never see a turn after them, as on a line that only
    // climbs. Without a finite point both are 0, which the caller has marked.
    keep[greatest] = 1;
    keep[least] = 1;
}

// Emits the marked points and the ends of the corridors between them.
void emit(std::span<const Point> points, std::span<const std::uint8_t> keep,
          std::vector<Point>& out) {
    const std::size_t n = points.size();
    out.push_back(points[0]);
    std::size_t anchor = 0;
    std::size_t i = 1;
    // Emits a point, makes it the anchor and goes on behind it, so i always stays ahead of the
    // anchor.
    const auto take = [&](std::size_t index) {
        out.push_back(points[index]);
        anchor = index;
        i = index + 1;
    };
    while (i < n) {
        const Point a = points[anchor];
        if (!is_finite(a) || keep[i] != 0) {
            take(i);
            continue;
        }
        const double px = widen(points[i].x) - widen(a.x);
        const double py = widen(points[i].y) - widen(a.y);
        const double distance_squared = px * px + py * py;
        // A point this close to the anchor is dropped, as it gives no reliable direction for a
        // corridor.
        if (distance_squared <= tolerance_squared) {
            ++i;
            continue;
        }
        const double length = std::sqrt(distance_squared);
        const double ux = px / length;
        const double uy = py / length;
        // The range of slopes, relative to the direction of point i, at which a segment from the
        // anchor passes within the tolerance of all points so far. With point i at distance 1 it
        // is -0.125 to 0.125. A point 2 along and 0.2 across has slope 0.1 and reach 0.0625, which
        // narrows it to 0.0375 to 0.125; a next point straight ahead, at slope 0, no longer fits.
        double lo = -tolerance / length;
        double hi = tolerance / length;
        double previous_along = length;
        // The last point is marked, so every corridor ends at a marked point or a misfit.
        for (std::size_t j = i + 1; j < n; ++j) {
            const double dx = widen(points[j].x) - widen(a.x);
            const double dy = widen(points[j].y) - widen(a.y);
            const double along = ux * dx + uy * dy;
            const double across = ux * dy - uy * dx;
            const auto [slope, reach] = divided(across, tolerance, along);
            // Written as a negation so that a NaN slope counts as a misfit. A point that runs back
            // along the direction ends the corridor too, since the segment would miss the
            // reversal.
            if (!(lo <= slope && slope <= hi && along >= previous_along)) {
                // The last point that fitted is emitted, and j is looked at again from there.
                take(j - 1);
                break;
            }
            lo = std::max(lo, slope - reach);
            hi = std::min(hi, slope + reach);
            previous_along = along;
            if (keep[j] != 0) {
                take(j);
                break;
            }
        }
    }
}

}  // namespace

void simplify_polyline_into(SimplifyScratch& scratch, std::span<const float> xs,
                            std::span<const float> ys, std::span<const std::size_t> forced,
                            std::vector<Point>& out) {
    out.clear();
    const std::size_t n = std::min(xs.size(), ys.size());
    scratch.points.clear();
    for (std::size_t i = 0; i < n; ++i) {
        scratch.points.push_back({xs[i], ys[i]});
    }
    // With fewer than three points each one is an end, and emit needs at least one point.
    if (n < 3) {
        out.assign(scratch.points.begin(), scratch.points.end());
        return;
    }
    scratch.keep.assign(n, 0);
    scratch.keep.front() = 1;
    scratch.keep.back() = 1;
    for (const std::size_t index : forced) {
        // Indices past the end are ignored, and a repeated one just sets the same mark again.
        if (index < n) {
            scratch.keep[index] = 1;
        }
    }
    mark_turning_points(scratch.points, scratch.keep);
    emit(scratch.points, scratch.keep, out);
}

std::vector<Point> simplify_polyline(SimplifyScratch& scratch, std::span<const float> xs,
                                     std::span<const float> ys,
                                     std::span<const std::size_t> forced) {
    std::vector<Point> out;
    simplify_polyline_into(scratch, xs, ys, forced, out);
    return out;
}

}  // namespace polyline
