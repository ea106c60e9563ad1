#pragma once
// The toolkit's own name, for the application's logs and its credits, and its badge's glyph.

#include <string_view>

namespace ui {

inline constexpr std::string_view toolkit_name = "ui";
// The badge glyph in the icon font (`icon_family`).
inline constexpr std::string_view toolkit_badge_glyph = "\uE801";

}  // namespace ui
