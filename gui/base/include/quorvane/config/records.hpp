#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <tl/expected.hpp>

#include <quorvane/config/toml_value.hpp>

// The records that configuration documents are read into, and their reading rules. A read gives
// the whole record or a read error; it never fills in defaults and logs nothing.
namespace quorvane::config {

struct ReadError {
    std::string message;
    std::vector<std::string> key_path;  // root first
    friend bool operator==(const ReadError&, const ReadError&) = default;
};

// The message, then "for key `app.show_notes`" when the error sits below the root.
std::string error_text(const ReadError& error);

// The logging-level preference; 0 is "default", no level chosen.
enum class LogLevel : std::uint8_t { Default = 0, Trace, Debug, Info, Warn, Error };

std::string_view stored_word(LogLevel level);  // "default", "trace", …
std::string_view to_string(LogLevel level);    // diagnostic form: "Default", "Trace", …
// The word set_log_level takes: none for Default.
std::optional<std::string_view> filter_word(LogLevel level);

// "unknown variant `Warn`, expected one of `default`, `trace`, `debug`, `info`, `warn`, `error`"
tl::expected<LogLevel, ReadError> parse_log_level(std::string_view word);

struct PositionTuple {
    float x = 0;
    float y = 0;
    friend bool operator==(const PositionTuple&, const PositionTuple&) = default;
};

struct SizeTuple {
    float width = 0;
    float height = 0;
    friend bool operator==(const SizeTuple&, const SizeTuple&) = default;
};

// The errors every record reader raises: "invalid type: …, expected …", "missing field `…`",
// and an error moved one key further down the path.
ReadError invalid_type(const TomlValue& value, std::string_view expected);
ReadError missing_field(std::string_view name);
ReadError at_key(ReadError error, std::string_view key);

// Field rules shared by the configuration's records.
tl::expected<bool, ReadError> read_bool(const TomlValue& value);
tl::expected<std::uint32_t, ReadError> read_u32(const TomlValue& value);
tl::expected<float, ReadError> read_f32(const TomlValue& value);

// The root of every configuration document: its version and every other top-level entry.
struct RawConfig {
    std::uint32_t version = 0;
    TomlTable rest;
};

tl::expected<RawConfig, ReadError> read_raw_config(const TomlTable& root);

// The layout of a version-1 document, read only to be upgraded.
namespace v1 {

struct App {
    bool show_startup_message = true;
};

struct Window {
    PositionTuple position;
    SizeTuple size;
    float scale_factor = 1;
};

struct ConfigV1 {
    App app;
    Window window;
};

tl::expected<ConfigV1, ReadError> read_config_v1(const TomlTable& root);

}  // namespace v1

}  // namespace quorvane::config
