#pragma once
// What a TOML text would build, found before any parser sees it: how deeply it nests, how many
// values it holds, and whether it holds a character the parser must not be handed.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include <quorvane/config/toml_value.hpp>

namespace quorvane::config {

// Deeper documents are refused: both toml++ and our tree conversion recurse once per level.
inline constexpr std::size_t toml_depth_limit = 128;

// More values (keys and array elements) than this are refused before parsing: the parser's tree
// costs about 35 times the text for small values, so the count, not the file size, bounds the
// memory a document takes. The default, for the graphics state and the start marker (under 200);
// the configuration and the notes file have limits of their own, from what their writers make
// at their stated maxima.
inline constexpr std::size_t toml_value_limit = 150'000;

struct TomlScan {
    // The deepest nesting the text can build: table-header parts (with the element level of
    // each array of tables they may pass through) plus dotted-key parts plus the arrays and
    // inline tables around a value. An upper bound on the parsed tree's depth for any
    // text the parser accepts; counting stops past `toml_depth_limit`.
    std::size_t depth = 0;
    std::size_t depth_line = 1;  // where the deepest point was met (1-based)
    // An upper bound on the values the parser would create: every key part (headers, dotted
    // keys, inline tables) and every array element; counting stops past the value limit.
    std::size_t values = 0;
    // The line of a character toml++ 3.3.0 mishandles (it reaches an unreachable branch or a
    // failed assertion instead of reporting an error): outside strings and comments any byte
    // that is not printable ASCII, tab or a line break (the BOM at the start aside), a table
    // header whose key does not start right after its brackets, a `}` where an array expects a
    // value, a date-time's `T` without a digit after it, and a quote glued to a value (toml++
    // reads it as part of the value, not as a string); in a multi-line basic string a
    // non-ASCII character right after a backslash or after the whitespace a line-ending backslash
    // trims. No valid document holds any of these but the last, an escape no writer of ours
    // produces.
    std::optional<std::size_t> refused_character_line;
};

// Scans until the end or the first limit passed.
[[nodiscard]] TomlScan scan_toml(std::string_view text, std::size_t value_limit = toml_value_limit);

// The reason given for a text past `value_limit`.
[[nodiscard]] std::string too_many_values_text(std::size_t value_limit);

// `parse_toml` of a text already known to be UTF-8 and already scanned (`scan` is
// `scan_toml(text, value_limit)`): a reader that checked both before parsing does neither twice.
tl::expected<TomlTable, std::string> parse_scanned_toml(std::string_view text, const TomlScan& scan,
                                                        std::size_t value_limit);

}  // namespace quorvane::config
