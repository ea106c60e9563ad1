// Fuzzes simplification and stroking with arbitrary floats: the simplified line is a subsequence
// of the input, and every stroke index lies inside the vertex list.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <polyline/simplify.hpp>
#include <polyline/stroke.hpp>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<float> floats(size / sizeof(float));
    // An empty vector may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!floats.empty()) {
        std::memcpy(floats.data(), data, floats.size() * sizeof(float));
    }
    // With an odd count ys is one longer, such as 2 and 3 out of 5 floats, so lists of unequal
    // length are tried too.
    const std::size_t half = floats.size() / 2;
    const std::vector<float> xs(floats.begin(), floats.begin() + static_cast<std::ptrdiff_t>(half));
    const std::vector<float> ys(floats.begin() + static_cast<std::ptrdiff_t>(half), floats.end());
    // The first index can fall within the line; the second never does, since size is at least
    // eight times half.
    const std::size_t forced[] = {size % 7, size};
    polyline::SimplifyScratch scratch;
    const auto out = polyline::simplify_polyline(scratch, xs, ys, forced);
    // Bits are compared, because a NaN is unequal to itself and would seem missing from the input.
    const auto same = [](float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    std::size_t next = 0;
    for (const auto p : out) {
        while (next < half && !(same(xs[next], p.x) && same(ys[next], p.y))) {
            ++next;
        }
        if (next == half) {
            std::abort();
        }
        // Stepping past the match keeps one input point from standing for two output points.
        ++next;
    }
    std::vector<polyline::Point> points;
    for (std::size_t i = 0; i < half; ++i) {
        points.push_back({xs[i], ys[i]});
    }
    polyline::StrokeScratch stroke;
    std::vector<polyline::Point> vertices;
    std::vector<std::uint32_t> indices;
    const float dash[] = {floats.empty() ? 1.0F : floats[0], 3.0F, 0.5F};
    // All four calls append to the same lists, so the checks below also cover indices that must
    // start after earlier vertices.
    for (const float width : {2.5F, floats.empty() ? 1.0F : floats.back()}) {
        (void)polyline::polyline_stroke(stroke, points, {.dash = dash, .width = width}, vertices,
                                        indices);
        (void)polyline::polyline_stroke(
            stroke, points, {.dash = {}, .width = width, .miter_limit = 4.0F}, vertices, indices);
    }
    if (indices.size() % 3 != 0) {
        std::abort();
    }
    for (const auto index : indices) {
        if (index >= vertices.size()) {
            std::abort();
        }
    }
    if (!points.empty()) {
        (void)polyline::polyline_hit_test(points, points.front());
    }
    return 0;
}
