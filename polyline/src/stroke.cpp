/*
 * Turns a polyline into an indexed triangle mesh, solid or dashed, and tests whether a position
 * lies near a polyline. polyline_stroke checks the width and gathers finite, distinct points into
 * a run; dash_run computes the run's directions and cuts it into pieces; stroke_run appends the
 * triangles of one piece. They share the buffers in StrokeScratch, and dash_run leaves the run
 * empty for the next one. The hit test is independent of this path.
 */
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include <polyline/stroke.hpp>

namespace polyline {
namespace {

// A distance of 1e-5, squared. Kept neighbours lie further apart, so dash_run does not divide by a
// zero length.
constexpr float repeat_distance_squared = 1e-10F;
constexpr float hit_distance = 5.0F;
constexpr std::size_t max_dash_entries = 65536;

bool is_finite(Point p) {
    return std::isfinite(p.x) && std::isfinite(p.y);
}

std::uint32_t index_of(std::size_t i) {
    return static_cast<std::uint32_t>(i);
}

Point offset(Point p, float dx, float dy, float s) {
    return {p.x + dx * s, p.y + dy * s};
}

void push_triangle(std::vector<std::uint32_t>& indices, std::size_t a, std::size_t b,
                   std::size_t c) {
    indices.push_back(index_of(a));
    indices.push_back(index_of(b));
    indices.push_back(index_of(c));
}

// Appends the pair p ± hw·n(u) with n(u) = (−uy, ux); returns the index of its first vertex.
std::size_t push_pair(std::vector<Point>& vertices, Point p, float nx, float ny, float hw) {
    const std::size_t first = vertices.size();
    vertices.push_back(offset(p, nx, ny, hw));
    vertices.push_back(offset(p, nx, ny, -hw));
    return first;
}

// Room for `extra` more, growing geometrically: many short pieces stay linear in time.
template <class T>
void reserve_more(std::vector<T>& list, std::size_t extra) {
    const std::size_t needed = list.size() + extra;
    if (needed > list.capacity()) {
        list.reserve(std::max(needed, 2 * list.capacity()));
    }
}

// Single zeros pass, as in {0, 4}, but {0, 0} fails: a pattern without length would never advance
// along the line.
bool usable_dash(std::span<const float> dash) {
    if (dash.empty()) {
        return false;
    }
    float sum = 0.0F;
    for (const float entry : dash) {
        if (!std::isfinite(entry) || entry < 0.0F) {
            return false;
        }
        sum += entry;
    }
    return sum >= 0.001F;
}

}  // namespace

// segments[i] must hold the unit direction and length from points[i] to points[i + 1]. Each
// stretch becomes a quad from the pair at `previous` to the next pair, so a join must leave
// `previous` at the pair where the following quad starts.
void stroke_run(std::span<const Point> points, std::span<const Segment> segments, float half_width,
                float q, std::vector<Point>& vertices, std::vector<std::uint32_t>& indices) {
    if (points.size() < 2 || segments.size() + 1 < points.size()) {
        return;
    }
    const float hw = half_width;
    reserve_more(vertices, 2 * points.size());
    reserve_more(indices, 6 * points.size());
    std::size_t previous = push_pair(vertices, points[0], -segments[0].uy, segments[0].ux, hw);
    for (std::size_t i = 1; i + 1 < points.size(); ++i) {
        const Point p = points[i];
        const Segment& in = segments[i - 1];
        const Segment& out = segments[i];
        const float sx = in.ux + out.ux;
        const float sy = in.uy + out.uy;
        // For a turn by angle t, g = 2 + 2·cos t and k = sin t: straight on gives g = 4, a right
        // angle 2, a reversal 0. k > 0 means a turn towards n(u).
        const float g = sx * sx + sy * sy;
        const float k = in.ux * out.uy - in.uy * out.ux;
        // The mitre vector is 2/√g long, √2 for a right angle. At g = 0 the quotient is not
        // finite, but q > 0 keeps it from being used.
        const float mx = 2.0F * -sy / g;
        const float my = 2.0F * sx / g;
        const float shorter = std::fmin(in.length, out.length);
        // |k| / (g/2) is tan(t/2), so the shorter neighbour must be at least hw·tan(t/2) long;
        // otherwise the inner mitre corner would fall beyond that segment's far end.
        if (g >= q && shorter * g * 0.5F >= std::fabs(k) * hw) {
            const std::size_t b = push_pair(vertices, p, mx, my, hw);
            push_triangle(indices, previous, previous + 1, b);
            push_triangle(indices, previous + 1, b + 1, b);
            previous = b;
            continue;
        }
        const std::size_t b = push_pair(vertices, p, -in.uy, in.ux, hw);
        push_triangle(indices, previous, previous + 1, b);
        push_triangle(indices, previous + 1, b + 1, b);
        push_pair(vertices, p, -out.uy, out.ux, hw);
        // The gap opens on the outer side of the turn: the second vertex of both pairs for k > 0,
        // else the first.
        const std::size_t f = k > 0.0F ? 1 : 0;
        push_triangle(indices, b + f, b + 2 + f, b + 1 - f);
        // The tip goes after both pairs, at b + 4, so that b + 2 and b + 3 stay adjacent for the
        // next quad.
        if (g >= q) {
            const float s = k > 0.0F ? -hw : hw;
            vertices.push_back(offset(p, mx, my, s));
            push_triangle(indices, b + f, b + 4, b + 2 + f);
        }
        previous = b + 2;
    }
    const Segment& last = segments[points.size() - 2];
    const std::size_t b = push_pair(vertices, points.back(), -last.uy, last.ux, hw);
    push_triangle(indices, previous, previous + 1, b);
    push_triangle(indices, previous + 1, b + 1, b);
}

// Consumes scratch.run and empties it on every way out. The pattern starts with a drawn entry and
// carries on across vertices, so a dash can bend round a corner. With {9, 4} a line of length 30
// is drawn at 0–9, 13–22 and 26–30.
void dash_run(StrokeScratch& scratch, std::span<const float> dash, float half_width, float q,
              std::vector<Point>& vertices, std::vector<std::uint32_t>& indices) {
    auto& run = scratch.run;
    auto& segments = scratch.run_segments;
    segments.clear();
    for (std::size_t i = 0; i + 1 < run.size(); ++i) {
        const float dx = run[i + 1].x - run[i].x;
        const float dy = run[i + 1].y - run[i].y;
        const float length = std::sqrt(dx * dx + dy * dy);
        segments.push_back({dx / length, dy / length, length});
    }
    if (dash.empty()) {
        stroke_run(run, segments, half_width, q, vertices, indices);
        run.clear();
        return;
    }
    auto& piece = scratch.piece;
    auto& piece_segments = scratch.piece_segments;
    piece.clear();
    piece_segments.clear();
    if (run.size() < 2) {
        run.clear();
        return;
    }
    const auto stroke_piece = [&] {
        if (piece.size() >= 2) {
            stroke_run(piece, piece_segments, half_width, q, vertices, indices);
        }
        piece.clear();
        piece_segments.clear();
    };
    std::size_t entry = 0;
    std::size_t steps = 0;
    bool drawing = true;
    float remaining = dash[0];
    piece.push_back(run[0]);
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const Segment& segment = segments[i];
        const Point start = run[i];
        float position = 0.0F;
        while (true) {
            const float left = segment.length - position;
            // Far along a very long segment a short entry no longer moves the position in
            // single precision: the rest of the segment keeps the current state instead of
            // looping for ever.
            const bool stuck = remaining > 0.0F && !(position + remaining > position);
            if (remaining > left || stuck) {
                // When an entry ended exactly on this vertex, left is 0 and the piece already
                // holds the point; adding it again would make an empty segment.
                if (drawing && left > 0.0F) {
                    piece.push_back(run[i + 1]);
                    piece_segments.push_back({segment.ux, segment.uy, left});
                }
                remaining = stuck ? remaining : remaining - left;
                break;
            }
            const float distance = position + remaining;
            const Point boundary = remaining == left ? run[i + 1]
                                                     : Point{start.x + segment.ux * distance,
                                                             start.y + segment.uy * distance};
            if (drawing) {
                if (remaining > 0.0F) {
                    piece.push_back(boundary);
                    piece_segments.push_back({segment.ux, segment.uy, remaining});
                }
                stroke_piece();
            } else {
                piece.clear();
                piece_segments.clear();
                piece.push_back(boundary);
            }
            position = distance;
            entry = (entry + 1) % dash.size();
            drawing = !drawing;
            remaining = dash[entry];
            // A pattern far too fine for its line would take for ever: the rest is solid.
            if (++steps >= max_dash_entries) {
                // A gap has no open piece, so one starts here. The infinite remainder then
                // outlasts the segments still to come, which ends the stepping.
                if (!drawing) {
                    drawing = true;
                    piece.push_back(boundary);
                }
                remaining = std::numeric_limits<float>::infinity();
            }
        }
    }
    if (drawing) {
        stroke_piece();
    }
    piece.clear();
    piece_segments.clear();
    run.clear();
}

bool polyline_stroke(StrokeScratch& scratch, std::span<const Point> points,
                     const StrokeOptions& options, std::vector<Point>& vertices,
                     std::vector<std::uint32_t>& indices) {
    if (!(std::isfinite(options.width) && options.width > 0.0F)) {
        return false;
    }
    const float hw = options.width * 0.5F;
    float q = 0.0625F;
    if (!std::isnan(options.miter_limit)) {
        const float limit = std::max(options.miter_limit, 0.5F);
        // g >= q means 1/√g <= limit, so the tip lies at most limit full widths from its point. A
        // limit of 4 gives q = 0.0625, the value used for NaN too; at 0.5, q is 4 and just
        // straight joins pass.
        q = std::max(1.0F / (limit * limit), 0.000001F);
    }
    const std::span<const float> dash =
        usable_dash(options.dash) ? options.dash : std::span<const float>{};
    scratch.run.clear();
    for (const Point p : points) {
        if (!is_finite(p)) {
            // Strokes what has been gathered, so the line breaks here and the pattern restarts
            // after it.
            dash_run(scratch, dash, hw, q, vertices, indices);
            continue;
        }
        if (!scratch.run.empty()) {
            // Measured from the last kept point, so tiny steps count once they add up. A point
            // whose squared distance overflows is dropped as well.
            const float dx = p.x - scratch.run.back().x;
            const float dy = p.y - scratch.run.back().y;
            const float d2 = dx * dx + dy * dy;
            if (!std::isfinite(d2) || d2 <= repeat_distance_squared) {
                continue;
            }
        }
        scratch.run.push_back(p);
    }
    dash_run(scratch, dash, hw, q, vertices, indices);
    return true;
}

// x must not decrease along the points: both the binary search and the early break rely on that
// order.
bool polyline_hit_test(std::span<const Point> points, Point position) {
    if (points.size() < 2) {
        return false;
    }
    // The first segment whose end point reaches position.x − 5.
    const auto first_end =
        std::partition_point(points.begin() + 1, points.end(),
                             [&](const Point& p) { return p.x < position.x - hit_distance; });
    for (auto end = first_end; end != points.end(); ++end) {
        const Point a = *(end - 1);
        if (a.x > position.x + hit_distance) {
            break;
        }
        const float dx = end->x - a.x;
        const float dy = end->y - a.y;
        const float d2 = dx * dx + dy * dy;
        const float px = position.x - a.x;
        const float py = position.y - a.y;
        float t = 0.0F;
        if (d2 > 0.0F) {
            // Past either end the distance is taken to the end point itself. Two equal points
            // leave t at 0.
            t = std::clamp((px * dx + py * dy) / d2, 0.0F, 1.0F);
        }
        const float ex = px - t * dx;
        const float ey = py - t * dy;
        if (ex * ex + ey * ey <= hit_distance * hit_distance) {
            return true;
        }
    }
    return false;
}

}  // namespace polyline
