// The shapes and sources the software renderer hands Cairo, for the tests that compare its
// shortcuts with Cairo's own drawing of the same thing.
#pragma once

#include <cairo.h>

#include <ui/color.hpp>
#include <ui/geometry.hpp>

namespace ui::render {

// The path of a rectangle with rounded corners, each radius capped at half the shorter side, as
// the software renderer fills and strokes it (a plain rectangle when no corner is rounded).
void rounded_rectangle(cairo_t* cr, const Rectangle& r, const Radius& radius);

// `g` across `bounds` as Cairo's linear gradient, made the source.
void set_linear(cairo_t* cr, const Gradient& g, const Rectangle& bounds);

}  // namespace ui::render
