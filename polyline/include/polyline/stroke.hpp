// Lines turned into triangles: split at non-finite points, optionally dashed, stroked with flat
// ends and mitred or bevelled joins; and the pointer's proximity to a line.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include <polyline/point.hpp>

namespace polyline {

struct StrokeOptions {
    // Lengths in pixels, alternately drawn and skipped, starting with drawn; empty: solid.
    std::span<const float> dash;
    float width = 1.0F;
    float miter_limit = 4.0F;
};

// Unit direction from one point to the next and the distance between them.
struct Segment {
    float ux = 0.0F;
    float uy = 0.0F;
    float length = 0.0F;
};

// Reused from call to call; every list is cleared, not freed, once used.
struct StrokeScratch {
    std::vector<Point> run;
    std::vector<Segment> run_segments;
    std::vector<Point> piece;
    std::vector<Segment> piece_segments;
};

// Appends the triangles of the stroked line (indices into the whole `vertices` list, three per
// triangle). Returns false, appending nothing, when the width is not a positive finite number.
// A dash pattern with a negative or non-finite entry, or summing to less than 0.001, draws solid.
bool polyline_stroke(StrokeScratch& scratch, std::span<const Point> points,
                     const StrokeOptions& options, std::vector<Point>& vertices,
                     std::vector<std::uint32_t>& indices);

// Strokes scratch.run (finite points, no repeats) solid when `dash` is empty, else along the
// drawn lengths of the pattern restarted at the run's first point; leaves the run empty.
void dash_run(StrokeScratch& scratch, std::span<const float> dash, float half_width, float q,
              std::vector<Point>& vertices, std::vector<std::uint32_t>& indices);

// Strokes one piece given its points and the segments between them; q = 1 / miter_limit².
void stroke_run(std::span<const Point> points, std::span<const Segment> segments, float half_width,
                float q, std::vector<Point>& vertices, std::vector<std::uint32_t>& indices);

// Whether `position` lies within 5 px of the line; the points are ordered by x.
bool polyline_hit_test(std::span<const Point> points, Point position);

}  // namespace polyline
