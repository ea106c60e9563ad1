/*
 * Turns parsed TOML values into typed settings and reports the first problem as a `ReadError`.
 * Small readers check one value each; the record readers call them and return early on failure. An
 * error starts with an empty key path, and each enclosing table reader adds its own key on the way
 * out, so `error_text` can name the full path. The log level conversions share one word table,
 * used for both writing and parsing.
 */
#include <limits>

#include <fmt/format.h>

#include <quorvane/config/records.hpp>

#include "keys.hpp"

namespace quorvane::config {

ReadError invalid_type(const TomlValue& value, std::string_view expected) {
    return {fmt::format("invalid type: {}, expected {}", describe_value(value), expected), {}};
}

ReadError missing_field(std::string_view name) {
    return {fmt::format("missing field `{}`", name), {}};
}

// Inserts at the front because errors travel from the inside out. For a bad scale factor,
// `read_v1_window` adds the field's key first and `read_config_v1` then puts the window table's
// key before it, which gives the outermost key first.
ReadError at_key(ReadError error, std::string_view key) {
    error.key_path.insert(error.key_path.begin(), std::string(key));
    return error;
}

namespace {

// Both tables are indexed by the numeric value of `LogLevel`, and `parse_log_level` casts an index
// back to the enum. Their order must therefore match the enumerators, and a new level needs an
// entry in both.
constexpr std::string_view level_words[] = {"default", "trace", "debug", "info", "warn", "error"};
constexpr std::string_view level_names[] = {"Default", "Trace", "Debug", "Info", "Warn", "Error"};

// The length is checked element by element, so a bad first element is reported before a missing
// second one: `["a"]` fails as an invalid type, while `[1.0]` fails as invalid length 1.
template <class Pair>
tl::expected<Pair, ReadError> read_v1_pair(const TomlValue& value, std::string_view name) {
    const auto* array = value.get_if<TomlArray>();
    if (array == nullptr) {
        return tl::unexpected(invalid_type(value, fmt::format("tuple struct {}", name)));
    }
    float parts[2] = {0, 0};
    for (std::size_t i = 0; i < 2; ++i) {
        if (i >= array->size()) {
            return tl::unexpected(
                ReadError{fmt::format("invalid length {}, expected tuple struct {} with 2 elements",
                                      array->size(), name),
                          {}});
        }
        auto part = read_f32((*array)[i]);
        if (!part) {
            return tl::unexpected(part.error());
        }
        parts[i] = *part;
    }
    return Pair{parts[0], parts[1]};  // elements after the second are ignored
}

// Accepts the record as a table or as an array whose first element is the flag. Further array
// elements and unknown table keys are ignored.
tl::expected<v1::App, ReadError> read_v1_app(const TomlValue& value) {
    constexpr std::string_view field = keys::app::show_startup_message;
    if (const auto* array = value.get_if<TomlArray>()) {
        if (array->empty()) {
            return tl::unexpected(
                ReadError{"invalid length 0, expected struct App with 1 element", {}});
        }
        auto flag = read_bool((*array)[0]);
        if (!flag) {
            return tl::unexpected(flag.error());
        }
        return v1::App{*flag};
    }
    // A date-time gets the same error as a table without the field, not the invalid type error
    // other kinds get.
    if (value.get_if<TomlDateTime>() != nullptr) {
        return tl::unexpected(missing_field(field));
    }
    const auto* table = value.get_if<TomlTable>();
    if (table == nullptr) {
        return tl::unexpected(invalid_type(value, "struct App"));
    }
    const auto found = table->find(field);
    if (found == table->end()) {
        return tl::unexpected(missing_field(field));
    }
    auto flag = read_bool(found->second);
    if (!flag) {
        // Only the table form adds the field's key. An error from the array form leaves here with
        // no key of its own, since its elements have only a position.
        return tl::unexpected(at_key(flag.error(), field));
    }
    return v1::App{*flag};
}

// The array form is position, size, scale factor, in that order. Unlike in `read_v1_pair`, its
// length is checked before any element is read, so a short array fails on length even if its
// elements are bad too.
tl::expected<v1::Window, ReadError> read_v1_window(const TomlValue& value) {
    if (const auto* array = value.get_if<TomlArray>()) {
        if (array->size() < 3) {
            return tl::unexpected(
                ReadError{fmt::format("invalid length {}, expected struct Window with 3 elements",
                                      array->size()),
                          {}});
        }
        auto position = read_v1_pair<PositionTuple>((*array)[0], "PositionTuple");
        if (!position) {
            return tl::unexpected(position.error());
        }
        auto size = read_v1_pair<SizeTuple>((*array)[1], "SizeTuple");
        if (!size) {
            return tl::unexpected(size.error());
        }
        auto scale = read_f32((*array)[2]);
        if (!scale) {
            return tl::unexpected(scale.error());
        }
        return v1::Window{*position, *size, *scale};
    }
    if (value.get_if<TomlDateTime>() != nullptr) {
        return tl::unexpected(missing_field(keys::window::position));
    }
    const auto* table = value.get_if<TomlTable>();
    if (table == nullptr) {
        return tl::unexpected(invalid_type(value, "struct Window"));
    }
    std::optional<PositionTuple> position;
    std::optional<SizeTuple> size;
    std::optional<float> scale;
    // Fields are read in the table's own order and the missing ones are looked for only
    // afterwards. A field of the wrong type is therefore reported ahead of an absent one, and
    // unknown keys are passed over.
    for (const auto& [key, field] : *table) {
        if (key == keys::window::position) {
            auto read = read_v1_pair<PositionTuple>(field, "PositionTuple");
            if (!read) {
                return tl::unexpected(at_key(read.error(), key));
            }
            position = *read;
        } else if (key == keys::window::size) {
            auto read = read_v1_pair<SizeTuple>(field, "SizeTuple");
            if (!read) {
                return tl::unexpected(at_key(read.error(), key));
            }
            size = *read;
        } else if (key == keys::window::scale_factor) {
            auto read = read_f32(field);
            if (!read) {
                return tl::unexpected(at_key(read.error(), key));
            }
            scale = *read;
        }
    }
    if (!position) {
        return tl::unexpected(missing_field(keys::window::position));
    }
    if (!size) {
        return tl::unexpected(missing_field(keys::window::size));
    }
    if (!scale) {
        return tl::unexpected(missing_field(keys::window::scale_factor));
    }
    return v1::Window{*position, *size, *scale};
}

}  // namespace

// Without a key path the message stands alone; otherwise the keys are joined with dots, as in
// `a.b`.
std::string error_text(const ReadError& error) {
    if (error.key_path.empty()) {
        return error.message;
    }
    return fmt::format("{} for key `{}`", error.message, fmt::join(error.key_path, "."));
}

std::string_view stored_word(LogLevel level) {
    return level_words[static_cast<std::size_t>(level)];
}

std::string_view to_string(LogLevel level) {
    return level_names[static_cast<std::size_t>(level)];
}

// `Default` yields no word, so a caller has to handle that level itself; the others yield their
// stored word.
std::optional<std::string_view> filter_word(LogLevel level) {
    if (level == LogLevel::Default) {
        return std::nullopt;
    }
    return stored_word(level);
}

// Matches the whole word and its case: "info" is found at index 3, while "Info" is refused.
tl::expected<LogLevel, ReadError> parse_log_level(std::string_view word) {
    for (std::size_t i = 0; i < std::size(level_words); ++i) {
        if (level_words[i] == word) {
            return static_cast<LogLevel>(i);
        }
    }
    return tl::unexpected(ReadError{
        fmt::format("unknown variant `{}`, expected one of `default`, `trace`, `debug`, `info`, "
                    "`warn`, `error`",
                    word),
        {}});
}

tl::expected<bool, ReadError> read_bool(const TomlValue& value) {
    if (const auto* flag = value.get_if<bool>()) {
        return *flag;
    }
    return tl::unexpected(invalid_type(value, "a boolean"));
}

tl::expected<std::uint32_t, ReadError> read_u32(const TomlValue& value) {
    const auto* integer = value.get_if<std::int64_t>();
    if (integer == nullptr) {
        return tl::unexpected(invalid_type(value, "u32"));
    }
    // The limit is widened to a signed 64-bit number for the comparison, so negative input is
    // caught as well. 4294967295 passes, while -1 and 4294967296 are refused instead of wrapping
    // in the cast below.
    if (*integer < 0 || *integer > std::numeric_limits<std::uint32_t>::max()) {
        return tl::unexpected(
            ReadError{fmt::format("invalid value: integer `{}`, expected u32", *integer), {}});
    }
    return static_cast<std::uint32_t>(*integer);
}

// Whole numbers are accepted too, so a scale written as `1` reads as 1.0. Integers beyond 24 bits
// may be rounded: 16777217 becomes 16777216.
tl::expected<float, ReadError> read_f32(const TomlValue& value) {
    if (const auto* integer = value.get_if<std::int64_t>()) {
        return static_cast<float>(*integer);
    }
    if (const auto* number = value.get_if<double>()) {
        return static_cast<float>(*number);
    }
    return tl::unexpected(invalid_type(value, "f32"));
}

// Splits off the version and copies the other entries unread into `rest`, so problems in them do
// not surface here.
tl::expected<RawConfig, ReadError> read_raw_config(const TomlTable& root) {
    RawConfig raw;
    // A separate flag, because a stored version of 0 is a valid number and must not look like a
    // missing key.
    bool has_version = false;
    for (const auto& [key, value] : root) {
        if (key == keys::version) {
            auto version = read_u32(value);
            if (!version) {
                return tl::unexpected(at_key(version.error(), key));
            }
            raw.version = *version;
            has_version = true;
        } else {
            raw.rest.emplace(key, value);
        }
    }
    if (!has_version) {
        return tl::unexpected(missing_field(keys::version));
    }
    return raw;
}

namespace v1 {

// Root keys other than the two tables are ignored. Both tables are required, but a fault inside a
// table that is present is reported before the absence of the other.
tl::expected<ConfigV1, ReadError> read_config_v1(const TomlTable& root) {
    std::optional<App> app;
    std::optional<Window> window;
    for (const auto& [key, value] : root) {
        if (key == keys::app::table) {
            auto read = read_v1_app(value);
            if (!read) {
                return tl::unexpected(at_key(read.error(), key));
            }
            app = *read;
        } else if (key == keys::window::table) {
            auto read = read_v1_window(value);
            if (!read) {
                return tl::unexpected(at_key(read.error(), key));
            }
            window = *read;
        }
    }
    if (!app) {
        return tl::unexpected(missing_field(keys::app::table));
    }
    if (!window) {
        return tl::unexpected(missing_field(keys::window::table));
    }
    return ConfigV1{*app, *window};
}

}  // namespace v1

}  // namespace quorvane::config
