// Fuzzes the one TOML reading step that the configuration, the notes file, the graphics state
// and the start marker all go through: the pre-check (UTF-8, nesting, value count, characters
// the parser mishandles), toml++ and the conversion into our value tree. Any bytes give a tree
// or an error text, never a crash, an assertion or undefined behaviour inside the parser; and
// the pre-check's figures bound the tree that comes out, so a gap in it shows here first.
//
// Input: the file's bytes, as the readers hand them over.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <utility>
#include <vector>

#include <quorvane/config/toml_value.hpp>

#include "config/toml_depth.hpp"

namespace {

using quorvane::config::TomlArray;
using quorvane::config::TomlTable;
using quorvane::config::TomlValue;

[[noreturn]] void broken(const char* what) {
    std::fprintf(stderr, "TOML readers fuzz: %s\n", what);
    std::abort();
}

void check(bool condition, const char* what) {
    if (!condition) {
        broken(what);
    }
}

struct TreeFigures {
    std::size_t depth = 0;   // the root table's own entries are at level 1
    std::size_t values = 0;  // keys and array elements
};

// Walked with a stack of its own, whatever the tree's depth.
TreeFigures measure(const TomlTable& root) {
    TreeFigures figures;
    std::vector<std::pair<const TomlValue*, std::size_t>> pending;
    const auto push_table = [&](const TomlTable& table, std::size_t level) {
        for (const auto& [key, value] : table) {
            check(!quorvane::config::describe_value(value).empty(), "a value without a name");
            check(!quorvane::config::kind_name(value).empty(), "a value without a kind");
            pending.emplace_back(&value, level);
        }
    };
    push_table(root, 1);
    while (!pending.empty()) {
        const auto [value, level] = pending.back();
        pending.pop_back();
        ++figures.values;
        figures.depth = std::max(figures.depth, level);
        if (const auto* table = value->get_if<TomlTable>()) {
            push_table(*table, level + 1);
        } else if (const auto* array = value->get_if<TomlArray>()) {
            for (const TomlValue& element : *array) {
                pending.emplace_back(&element, level + 1);
            }
        }
    }
    return figures;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the bytes as text
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto scan = quorvane::config::scan_toml(text);
    const auto root = quorvane::config::parse_toml(text);
    if (!root) {
        check(!root.error().empty(), "an error without text");
        return 0;
    }
    check(!scan.refused_character_line.has_value(), "a refused character reached the parser");
    check(!quorvane::config::too_many_toml_values(text).has_value(),
          "a text over the value limit was parsed");
    const TreeFigures figures = measure(*root);
    check(figures.depth <= scan.depth, "the tree nests deeper than the pre-check found");
    check(figures.depth <= quorvane::config::toml_depth_limit, "the tree nests past the limit");
    check(figures.values <= scan.values, "the tree holds more values than the pre-check counted");
    return 0;
}
