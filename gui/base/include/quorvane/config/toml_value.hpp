#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

namespace quorvane::config {

// A date, time or date-time kept in its TOML text form.
struct TomlDateTime {
    std::string text;
    friend bool operator==(const TomlDateTime&, const TomlDateTime&) = default;
};

// A free-standing TOML value tree. Tables are ordered by the bytes of their keys; comments,
// formatting and document order are not kept.
struct TomlValue {
    using Array = std::vector<TomlValue>;
    using Table = std::map<std::string, TomlValue, std::less<>>;
    std::variant<std::string, std::int64_t, double, bool, TomlDateTime, Array, Table> value;

    template <class T>
    const T* get_if() const {
        return std::get_if<T>(&value);
    }
    template <class T>
    T* get_if() {
        return std::get_if<T>(&value);
    }
    friend bool operator==(const TomlValue&, const TomlValue&) = default;
};

using TomlArray = TomlValue::Array;
using TomlTable = TomlValue::Table;

// Parses a whole TOML document into its root table; the error text names the place. Texts that
// are not UTF-8, nest too deeply, hold too many values or hold characters the parser mishandles
// are refused before the parser sees them. Without a value limit, the one for small files.
tl::expected<TomlTable, std::string> parse_toml(std::string_view text);
tl::expected<TomlTable, std::string> parse_toml(std::string_view text, std::size_t value_limit);

// The reason a text holds more keys and array elements than any file of ours could, so that a
// reader refuses it as unreadable before parsing; none when it is within the limit.
std::optional<std::string> too_many_toml_values(std::string_view text);
std::optional<std::string> too_many_toml_values(std::string_view text, std::size_t value_limit);

// The value met, as read errors name it: "boolean `true`", "integer `1`", "floating point `5.0`",
// "string \"x\"", "sequence" (arrays) or "map" (tables and date-times).
std::string describe_value(const TomlValue& value);

// The kind: "string", "integer", "float", "boolean", "datetime", "array" or "table".
std::string_view kind_name(const TomlValue& value);

}  // namespace quorvane::config
