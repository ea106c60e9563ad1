// The path of a rectangle with rounded corners, each radius capped at half the shorter side, as
// the software renderer fills and strokes it (a plain rectangle when no corner is rounded).
#pragma once

#include <cairo.h>

#include <ui/geometry.hpp>

namespace ui::render {

void rounded_rectangle(cairo_t* cr, const Rectangle& r, const Radius& radius);

}  // namespace ui::render
