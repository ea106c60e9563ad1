#pragma once

#include <ui/canvas.hpp>

namespace ui::render {

// Whether the software renderer strokes the path from its own coverage mask (a long
// solid-colour polyline with butt caps and mitre joins, under the even scale every frame draws
// with). Such a stroke gives the same pixels whatever clip cuts it, unlike Cairo's stroker, so
// a partial frame may draw it cut.
[[nodiscard]] bool strokes_by_mask(const canvas::Path& path, const canvas::Stroke& stroke);

}  // namespace ui::render
