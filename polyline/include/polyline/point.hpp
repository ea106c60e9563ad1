// A point of a line in pixels.
#pragma once

namespace polyline {

struct Point {
    float x = 0.0F;
    float y = 0.0F;

    friend constexpr bool operator==(const Point&, const Point&) = default;
};

}  // namespace polyline
