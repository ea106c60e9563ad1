#pragma once
// A bound on how deeply a TOML text nests, found before any parser recurses into it.

#include <cstddef>
#include <string_view>

namespace quorvane::config {

// Deeper documents are refused: both toml++ and our tree conversion recurse once per level.
inline constexpr std::size_t toml_depth_limit = 128;

// The deepest nesting the text can build: table-header parts plus dotted-key parts plus the
// arrays and inline tables around a value. An upper bound on the parsed tree's depth for any
// text the parser accepts; it stops counting at `toml_depth_limit + 1`.
struct TomlDepth {
    std::size_t depth = 0;
    std::size_t line = 1;  // where the deepest point was met (1-based)
};
[[nodiscard]] TomlDepth scan_toml_depth(std::string_view text);

}  // namespace quorvane::config
