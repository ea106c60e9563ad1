/*
 * Turns TOML text into a tree of TomlTable and TomlValue, and words such values for messages.
 * parse_toml() first bounds the nesting, then lets toml++ parse and copies its result node by
 * node; convert() and convert_table() call each other once per level, so that bound also limits
 * their recursion. Syntax errors come back as text with a position and not as exceptions.
 * describe_value() and kind_name() work on the converted values alone, each choosing its words by
 * the alternative the variant holds.
 */
#include <sstream>

#include <fmt/format.h>
#include <toml++/toml.h>

#include <quorvane/config/toml_value.hpp>

#include "toml_depth.hpp"
#include "toml_writer.hpp"

namespace quorvane::config {
namespace {

// Declared ahead because tables and values convert each other.
TomlValue convert(const toml::node& node);

TomlTable convert_table(const toml::table& table) {
    TomlTable out;
    for (const auto& [key, node] : table) {
        // Keys and values are copied out, as the toml++ table lives only until parse_toml()
        // returns. TOML forbids repeated keys and the parser refuses them, so emplace does not
        // meet one that is already there.
        out.emplace(std::string(key.str()), convert(node));
    }
    return out;
}

// Dates and times have stream output in toml++ that writes them in TOML form; this captures it as
// a string.
template <class T>
std::string toml_text(const T& value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

// Each as_ call returns null unless the node has exactly that type, so at most one branch applies
// and their order does not matter. An integer is not taken for a floating-point number, for
// example.
TomlValue convert(const toml::node& node) {
    if (const auto* table = node.as_table()) {
        return TomlValue{convert_table(*table)};
    }
    if (const auto* array = node.as_array()) {
        TomlArray out;
        for (const auto& element : *array) {
            out.push_back(convert(element));
        }
        return TomlValue{std::move(out)};
    }
    if (const auto* text = node.as_string()) {
        return TomlValue{std::string(text->get())};
    }
    if (const auto* integer = node.as_integer()) {
        return TomlValue{integer->get()};
    }
    if (const auto* number = node.as_floating_point()) {
        return TomlValue{number->get()};
    }
    if (const auto* flag = node.as_boolean()) {
        return TomlValue{flag->get()};
    }
    if (const auto* date = node.as_date()) {
        // Dates, times and date-times all become a TomlDateTime holding text; which of the three
        // it was can be told only from that text.
        return TomlValue{TomlDateTime{toml_text(date->get())}};
    }
    if (const auto* time = node.as_time()) {
        return TomlValue{TomlDateTime{toml_text(time->get())}};
    }
    if (const auto* date_time = node.as_date_time()) {
        return TomlValue{TomlDateTime{toml_text(date_time->get())}};
    }
    // A parsed document has no node beyond the types above; this return only gives the function a
    // value on every path.
    return TomlValue{std::string()};
}

}  // namespace

// Returns either the whole converted tree or one error message; a text that fails part-way yields
// no partial table.
tl::expected<TomlTable, std::string> parse_toml(std::string_view text) {
    // Checked before parsing: the parser and the conversion recurse once per level.
    if (const TomlDepth nesting = scan_toml_depth(text); nesting.depth > toml_depth_limit) {
        // A depth of exactly 128 still passes and 129 is refused. The line named is the one where
        // the deepest counted level was first met.
        return tl::unexpected(
            fmt::format("TOML parse error at line {}: keys and values nest deeper than {} levels",
                        nesting.line, toml_depth_limit));
    }
    try {
        const toml::table root = toml::parse(text);
        return convert_table(root);
    } catch (const toml::parse_error& error) {
        // Refers into the caught exception, so it is usable only inside this handler.
        const auto& where = error.source().begin;
        return tl::unexpected(fmt::format("TOML parse error at line {}, column {}: {}", where.line,
                                          where.column, error.description()));
    }
}

// The type is picked at compile time for each alternative. Scalars are shown with their value,
// arrays and tables only by kind, so the message stays short however large they are. A date or
// time takes the last branch too.
std::string describe_value(const TomlValue& value) {
    return std::visit(
        [](const auto& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, bool>) {
                return fmt::format("boolean `{}`", v ? "true" : "false");
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
                return fmt::format("integer `{}`", v);
            } else if constexpr (std::is_same_v<T, double>) {
                // Floats and strings go through the TOML writer's own formatting, so a message
                // spells them as the writer does.
                return fmt::format("floating point `{}`", toml_writer::float_text(v));
            } else if constexpr (std::is_same_v<T, std::string>) {
                return fmt::format("string {}", toml_writer::basic_string(v));
            } else if constexpr (std::is_same_v<T, TomlArray>) {
                return "sequence";
            } else {
                return "map";
            }
        },
        value.value);
}

std::string_view kind_name(const TomlValue& value) {
    // Indexed by the variant's position, so the order must match the alternatives of TomlValue. An
    // alternative added or moved there needs the same change here, or the names shift and the
    // index can run past the end.
    constexpr std::string_view names[] = {"string",   "integer", "float", "boolean",
                                          "datetime", "array",   "table"};
    return names[value.value.index()];
}

}  // namespace quorvane::config
