#pragma once
// The conversion of a parsed toml++ tree into our value tree. Only the TOML reader and its tests
// include this: toml++ is a heavy header.

#include <string>

#include <tl/expected.hpp>
#include <toml++/toml.h>

#include <quorvane/config/toml_value.hpp>

namespace quorvane::config {

// Copies the tree; a tree nested deeper than `toml_depth_limit` is refused on its own, without
// recursing past the limit, whatever the pre-check let through.
tl::expected<TomlTable, std::string> convert_toml_tree(const toml::table& root);
// The same, moving the strings out of a tree no one needs after it.
tl::expected<TomlTable, std::string> convert_toml_tree(toml::table&& root);

}  // namespace quorvane::config
