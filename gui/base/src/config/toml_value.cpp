#include <sstream>

#include <fmt/format.h>

#include <unicode_text/utf8.hpp>

#include "toml_depth.hpp"
#include "toml_tree.hpp"
#include "toml_writer.hpp"

namespace quorvane::config {
namespace {

template <class T>
std::string toml_text(const T& value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

// Copies the parsed tree into our own; `depth` is the level of the values converted (the root
// table's own entries are at level 1).
class Converter {
  public:
    [[nodiscard]] bool too_deep() const { return too_deep_; }

    // `Table` is `const toml::table` (the strings are copied) or `toml::table` (moved).
    template <class Table>
    TomlTable table(Table& table, std::size_t depth) {
        TomlTable out;
        if (!table.empty() && !enter(depth)) {
            return out;
        }
        for (auto&& [key, node] : table) {
            // toml++ orders its keys as ours are ordered: each goes at the end.
            out.emplace_hint(out.end(), std::string(key.str()), value(node, depth));
            if (too_deep_) {
                break;
            }
        }
        return out;
    }

  private:
    bool enter(std::size_t depth) {
        too_deep_ = too_deep_ || depth > toml_depth_limit;
        return !too_deep_;
    }

    template <class Node>
    TomlValue value(Node& node, std::size_t depth) {
        if (auto* table_node = node.as_table()) {
            return TomlValue{table(*table_node, depth + 1)};
        }
        if (auto* array = node.as_array()) {
            TomlArray out;
            if (!array->empty() && !enter(depth + 1)) {
                return TomlValue{std::move(out)};
            }
            out.reserve(array->size());
            for (auto&& element : *array) {
                out.push_back(value(element, depth + 1));
                if (too_deep_) {
                    break;
                }
            }
            return TomlValue{std::move(out)};
        }
        if (auto* text = node.as_string()) {
            return TomlValue{std::string(std::move(text->get()))};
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
            return TomlValue{TomlDateTime{toml_text(date->get())}};
        }
        if (const auto* time = node.as_time()) {
            return TomlValue{TomlDateTime{toml_text(time->get())}};
        }
        if (const auto* date_time = node.as_date_time()) {
            return TomlValue{TomlDateTime{toml_text(date_time->get())}};
        }
        return TomlValue{std::string()};
    }

    bool too_deep_ = false;
};

template <class Table>
tl::expected<TomlTable, std::string> convert(Table& root) {
    Converter converter;
    TomlTable table = converter.table(root, 1);
    if (converter.too_deep()) {
        return tl::unexpected(fmt::format(
            "TOML parse error: keys and values nest deeper than {} levels", toml_depth_limit));
    }
    return table;
}

}  // namespace

std::string too_many_values_text(std::size_t value_limit) {
    return fmt::format("the document holds more than {} keys and array elements", value_limit);
}

tl::expected<TomlTable, std::string> convert_toml_tree(const toml::table& root) {
    return convert(root);
}

tl::expected<TomlTable, std::string> convert_toml_tree(toml::table&& root) {
    return convert(root);
}

std::optional<std::string> too_many_toml_values(std::string_view text) {
    return too_many_toml_values(text, toml_value_limit);
}

std::optional<std::string> too_many_toml_values(std::string_view text, std::size_t value_limit) {
    if (scan_toml(text, value_limit).values <= value_limit) {
        return std::nullopt;
    }
    return too_many_values_text(value_limit);
}

tl::expected<TomlTable, std::string> parse_toml(std::string_view text) {
    return parse_toml(text, toml_value_limit);
}

tl::expected<TomlTable, std::string> parse_toml(std::string_view text, std::size_t value_limit) {
    // Checked before parsing: the parser recurses once per level, its tree costs far more than
    // the text for small values, and some characters lead it astray instead of to an error.
    if (!unicode_text::is_valid_utf8(text)) {
        return tl::unexpected(std::string("TOML parse error: the text is not UTF-8"));
    }
    return parse_scanned_toml(text, scan_toml(text, value_limit), value_limit);
}

tl::expected<TomlTable, std::string> parse_scanned_toml(std::string_view text, const TomlScan& scan,
                                                        std::size_t value_limit) {
    if (scan.refused_character_line) {
        return tl::unexpected(fmt::format(
            "TOML parse error at line {}: a character that cannot stand there in a TOML document",
            *scan.refused_character_line));
    }
    if (scan.depth > toml_depth_limit) {
        return tl::unexpected(
            fmt::format("TOML parse error at line {}: keys and values nest deeper than {} levels",
                        scan.depth_line, toml_depth_limit));
    }
    if (scan.values > value_limit) {
        return tl::unexpected(
            fmt::format("TOML parse error: {}", too_many_values_text(value_limit)));
    }
    try {
        // The parsed tree is ours alone: its strings are moved into ours, not copied.
        return convert_toml_tree(toml::parse(text));
    } catch (const toml::parse_error& error) {
        const auto& where = error.source().begin;
        return tl::unexpected(fmt::format("TOML parse error at line {}, column {}: {}", where.line,
                                          where.column, error.description()));
    }
}

std::string describe_value(const TomlValue& value) {
    return std::visit(
        [](const auto& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, bool>) {
                return fmt::format("boolean `{}`", v ? "true" : "false");
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
                return fmt::format("integer `{}`", v);
            } else if constexpr (std::is_same_v<T, double>) {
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
    constexpr std::string_view names[] = {"string",   "integer", "float", "boolean",
                                          "datetime", "array",   "table"};
    return names[value.value.index()];
}

}  // namespace quorvane::config
