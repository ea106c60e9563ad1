/*
 * Builds a Config from a parsed TOML table and repairs window values that cannot be used.
 * build_config goes through the root once and gives the app and window tables to read_app and
 * read_window; a missing required key or a wrong type there rejects the document, and each level
 * adds its key to the error on the way out. Chart options and overview exclusions are more
 * lenient: their bad parts are logged and replaced or dropped. check_config_values is a separate,
 * later step, since reading checks the kind of a window value and not its range.
 */
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include <quorvane/base/logger.hpp>
#include <quorvane/config/chart_options.hpp>
#include <quorvane/config/config.hpp>
#include <ui/window.hpp>

#include "keys.hpp"

namespace quorvane::config {
namespace {

constexpr std::string_view target = "quorvane::config";

// A pair of the current layout: exactly two numbers.
template <class Pair>
tl::expected<Pair, ReadError> read_pair(const TomlValue& value, std::string_view name) {
    // Elements are read before the length is fully judged: `[1]` fails as length 1 when the second
    // is reached, `[1, 2, 3]` fails as length 3 after two good reads, and a bad first element is
    // reported ahead of either.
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
    if (array->size() > 2) {
        return tl::unexpected(ReadError{
            fmt::format("invalid length {}, expected fewer elements in array", array->size()), {}});
    }
    return Pair{parts[0], parts[1]};
}

tl::expected<bool, ReadError> read_flag(const TomlValue& value) {
    return read_bool(value);
}

// Three keys are required: the safety message flag, the update flag and the log level. Their has_
// flags record that the key was met, since the value alone cannot tell a stored false from an
// absent one. The other known keys are optional, and unknown keys are passed over.
tl::expected<App, ReadError> read_app(const TomlValue& value) {
    if (value.get_if<TomlDateTime>() != nullptr) {
        // A date-time reads as a table whose only key names no field.
        return tl::unexpected(missing_field(keys::app::show_safety_message_on_startup));
    }
    const auto* table = value.get_if<TomlTable>();
    if (table == nullptr) {
        return tl::unexpected(invalid_type(value, "struct App"));
    }
    App app;
    // This is what a missing chart_options key leaves in place. A key that holds something other
    // than a table leads to fallback_chart_options instead, through read_chart_options.
    app.chart_options = chart_options::default_chart_options_by_type();
    bool has_safety = false;
    bool has_updates = false;
    bool has_level = false;
    for (const auto& [key, field] : *table) {
        if (key == keys::app::show_safety_message_on_startup ||
            key == keys::app::check_for_updates_on_startup || key == keys::app::show_notes) {
            auto flag = read_flag(field);
            if (!flag) {
                return tl::unexpected(at_key(flag.error(), key));
            }
            if (key == keys::app::show_safety_message_on_startup) {
                app.show_safety_message_on_startup = *flag;
                has_safety = true;
            } else if (key == keys::app::check_for_updates_on_startup) {
                app.check_for_updates_on_startup = *flag;
                has_updates = true;
            } else {
                // No has_ flag here: without the key, show_notes keeps the value App starts with.
                app.show_notes = *flag;
            }
        } else if (key == keys::app::log_level) {
            const auto* word = field.get_if<std::string>();
            if (word == nullptr) {
                return tl::unexpected(at_key(invalid_type(field, "enum LogLevel"), key));
            }
            auto level = parse_log_level(*word);
            if (!level) {
                return tl::unexpected(at_key(level.error(), key));
            }
            app.log_level = *level;
            has_level = true;
        } else if (key == keys::app::chart_options) {
            // This reader and the one for overview exclusions return no error, so a wrong value
            // inside their tables does not reject the document.
            app.chart_options = read_chart_options(field);
        } else if (key == keys::app::overview_exclusions) {
            app.overview_exclusions = read_overview_exclusions(field);
        }
    }
    if (!has_safety) {
        return tl::unexpected(missing_field(keys::app::show_safety_message_on_startup));
    }
    if (!has_updates) {
        return tl::unexpected(missing_field(keys::app::check_for_updates_on_startup));
    }
    if (!has_level) {
        return tl::unexpected(missing_field(keys::app::log_level));
    }
    return app;
}

tl::expected<Window, ReadError> read_window(const TomlValue& value) {
    // A date-time gets the same error as a table with none of the keys, and position is the first
    // one tested below.
    if (value.get_if<TomlDateTime>() != nullptr) {
        return tl::unexpected(missing_field(keys::window::position));
    }
    const auto* table = value.get_if<TomlTable>();
    if (table == nullptr) {
        return tl::unexpected(invalid_type(value, "struct Window"));
    }
    Window window;
    window.fitted_once = true;  // a document without the key has been fitted already
    // Optionals keep "not in the table" apart from a stored zero, which reads as a normal number
    // and is judged later, in check_config_values.
    std::optional<PositionTuple> position, filter_editor_position, telemetry_position;
    std::optional<SizeTuple> size, filter_editor_size, telemetry_size;
    std::optional<float> scale;
    // Both helpers leave the key out of the error they return, so it is added in one place after
    // the chain of comparisons.
    const auto position_field =
        [](const TomlValue& v, std::optional<PositionTuple>& out) -> tl::expected<void, ReadError> {
        auto read = read_pair<PositionTuple>(v, "PositionTuple");
        if (!read) {
            return tl::unexpected(read.error());
        }
        out = *read;
        return {};
    };
    const auto size_field = [](const TomlValue& v,
                               std::optional<SizeTuple>& out) -> tl::expected<void, ReadError> {
        auto read = read_pair<SizeTuple>(v, "SizeTuple");
        if (!read) {
            return tl::unexpected(read.error());
        }
        out = *read;
        return {};
    };
    for (const auto& [key, field] : *table) {
        // Starts as success, so a key that matches no branch is ignored.
        tl::expected<void, ReadError> result;
        if (key == keys::window::position) {
            result = position_field(field, position);
        } else if (key == keys::window::filter_editor_position) {
            result = position_field(field, filter_editor_position);
        } else if (key == keys::window::telemetry_position) {
            result = position_field(field, telemetry_position);
        } else if (key == keys::window::size) {
            result = size_field(field, size);
        } else if (key == keys::window::filter_editor_size) {
            result = size_field(field, filter_editor_size);
        } else if (key == keys::window::telemetry_size) {
            result = size_field(field, telemetry_size);
        } else if (key == keys::window::scale_factor) {
            auto read = read_f32(field);
            if (!read) {
                result = tl::unexpected(read.error());
            } else {
                scale = *read;
            }
        } else if (key == keys::window::fitted_once) {
            auto read = read_flag(field);
            if (!read) {
                result = tl::unexpected(read.error());
            } else {
                window.fitted_once = *read;
            }
        }
        if (!result) {
            return tl::unexpected(at_key(result.error(), key));
        }
    }
    // The required keys are tested after the loop, as the table's order need not match this one.
    // fitted_once is the one known key that may be absent.
    if (!position)
        return tl::unexpected(missing_field(keys::window::position));
    if (!size)
        return tl::unexpected(missing_field(keys::window::size));
    if (!filter_editor_position)
        return tl::unexpected(missing_field(keys::window::filter_editor_position));
    if (!filter_editor_size)
        return tl::unexpected(missing_field(keys::window::filter_editor_size));
    if (!telemetry_position)
        return tl::unexpected(missing_field(keys::window::telemetry_position));
    if (!telemetry_size)
        return tl::unexpected(missing_field(keys::window::telemetry_size));
    if (!scale)
        return tl::unexpected(missing_field(keys::window::scale_factor));
    window.position = *position;
    window.size = *size;
    window.filter_editor_position = *filter_editor_position;
    window.filter_editor_size = *filter_editor_size;
    window.telemetry_position = *telemetry_position;
    window.telemetry_size = *telemetry_size;
    window.scale_factor = *scale;
    return window;
}

// Sizes are stored in device pixels; no window can have a side past the toolkit's limit, and
// asking for one would stop every start.
bool usable_size(const SizeTuple& size) {
    const auto usable_side = [](float side) {
        return std::isfinite(side) && side > 0 && side <= ui::window::max_side;
    };
    return usable_side(size.width) && usable_side(size.height);
}

// Negative coordinates are accepted, as a window can lie left of or above the main screen's
// origin.
bool usable_position(const PositionTuple& position) {
    return std::isfinite(position.x) && std::isfinite(position.y);
}

}  // namespace

// Starts from the per-type defaults and changes the crossover chart's range and magnitude. It is
// outside the unnamed namespace because read_chart_options, in another source file, returns it
// too.
chart_options::ChartOptionsByType fallback_chart_options() {
    auto options = chart_options::default_chart_options_by_type();
    options.crossover.range = chart_options::FrequencyRange::Low;
    options.crossover.magnitude = chart_options::MagnitudeRange::Standard;
    return options;
}

Config default_config() {
    Config config;
    config.app.chart_options = fallback_chart_options();
    return config;
}

// Version, app and window must each be present, although config starts out with defaults: those
// defaults do not stand in for a missing table. Errors gain their path from the inside out: a bad
// log level is marked with log_level in read_app and then with app here.
tl::expected<Config, ReadError> build_config(const TomlTable& root) {
    Config config = default_config();
    bool has_version = false;
    bool has_app = false;
    bool has_window = false;
    for (const auto& [key, value] : root) {
        if (key == keys::version) {
            auto version = read_u32(value);
            if (!version) {
                return tl::unexpected(at_key(version.error(), key));
            }
            config.version = *version;
            has_version = true;
        } else if (key == keys::app::table) {
            auto app = read_app(value);
            if (!app) {
                return tl::unexpected(at_key(app.error(), key));
            }
            config.app = std::move(*app);
            has_app = true;
        } else if (key == keys::window::table) {
            auto window = read_window(value);
            if (!window) {
                return tl::unexpected(at_key(window.error(), key));
            }
            config.window = *window;
            has_window = true;
        }
    }
    if (!has_version)
        return tl::unexpected(missing_field(keys::version));
    if (!has_app)
        return tl::unexpected(missing_field(keys::app::table));
    if (!has_window)
        return tl::unexpected(missing_field(keys::window::table));
    return config;
}

// Works on its own copy and returns it, so a caller has to use the result. It reports no error: an
// unusable value is logged and replaced.
Config check_config_values(Config config) {
    const Window defaults;
    float& scale = config.window.scale_factor;
    // This test has to come before the range test: NaN compares false with both bounds and would
    // slip through there, and infinity would be clamped to 3 instead of reset. So -2 becomes 1,
    // 0.05 becomes 0.1 and 5 becomes 3.
    if (!std::isfinite(scale) || scale <= 0) {
        log::warn(target, "Invalid scale factor in the configuration; using the default",
                  {{"key", "window.scale_factor"}, {"value", scale}, {"replacement", 1.0F}});
        scale = 1;
    } else if (scale < 0.1F || scale > 3.0F) {
        const float clamped = std::clamp(scale, 0.1F, 3.0F);
        // Logged before the assignment, because scale refers to the field itself and would
        // otherwise show the new value.
        log::warn(target,
                  "Scale factor in the configuration is outside the zoom range; clamping it",
                  {{"key", "window.scale_factor"}, {"value", scale}, {"replacement", clamped}});
        scale = clamped;
    }
    // The pointers lead into config, so writing through them changes the result. Entry i here and
    // entry i of default_sizes must describe the same window; a size added to one list has to be
    // added to the other at the same place.
    const std::pair<std::string_view, SizeTuple*> sizes[] = {
        {"window.size", &config.window.size},
        {"window.filter_editor_size", &config.window.filter_editor_size},
        {"window.telemetry_size", &config.window.telemetry_size}};
    const SizeTuple default_sizes[] = {defaults.size, defaults.filter_editor_size,
                                       defaults.telemetry_size};
    for (std::size_t i = 0; i < std::size(sizes); ++i) {
        SizeTuple& size = *sizes[i].second;
        // One bad side replaces both: a stored 800 by -1 becomes the default width and height.
        if (!usable_size(size)) {
            log::warn(target, "Invalid window size in the configuration; using the default",
                      {{"key", sizes[i].first}, {"width", size.width}, {"height", size.height}});
            size = default_sizes[i];
        }
    }
    const std::pair<std::string_view, PositionTuple*> positions[] = {
        {"window.position", &config.window.position},
        {"window.filter_editor_position", &config.window.filter_editor_position},
        {"window.telemetry_position", &config.window.telemetry_position}};
    const PositionTuple default_positions[] = {defaults.position, defaults.filter_editor_position,
                                               defaults.telemetry_position};
    for (std::size_t i = 0; i < std::size(positions); ++i) {
        PositionTuple& position = *positions[i].second;
        if (!usable_position(position)) {
            log::warn(target, "Invalid window position in the configuration; using the default",
                      {{"key", positions[i].first}, {"x", position.x}, {"y", position.y}});
            position = default_positions[i];
        }
    }
    return config;
}

// An absent key gives an empty set, while an empty optional means the value was there and
// unusable. One bad element, such as -1 or 2.0, rejects the whole array, and repeats merge, so
// `[3, 1, 3]` gives {1, 3}.
std::optional<std::set<std::uint64_t>> read_number_set(const TomlTable& entry,
                                                       std::string_view key) {
    const auto found = entry.find(key);
    if (found == entry.end()) {
        return std::set<std::uint64_t>{};
    }
    const auto* array = found->second.get_if<TomlArray>();
    if (array == nullptr) {
        return std::nullopt;
    }
    std::set<std::uint64_t> numbers;
    for (const auto& element : *array) {
        const auto* integer = element.get_if<std::int64_t>();
        if (integer == nullptr || *integer < 0) {
            return std::nullopt;
        }
        numbers.insert(static_cast<std::uint64_t>(*integer));
    }
    return numbers;
}

std::optional<OverviewExclusion> read_overview_exclusion(std::string_view key,
                                                         const TomlValue& value) {
    std::optional<OverviewExclusion> entry;
    if (const auto* table = value.get_if<TomlTable>()) {
        auto included = read_number_set(*table, keys::overview_exclusion::included);
        // Both sets must be usable; the second is not read once the first has failed. A table with
        // neither key still counts as an entry, with two empty sets.
        auto excluded =
            included ? read_number_set(*table, keys::overview_exclusion::excluded) : std::nullopt;
        if (included && excluded) {
            entry = OverviewExclusion{std::move(*included), std::move(*excluded)};
        }
    }
    if (!entry) {
        log::warn(target, "overview_exclusions entry is not a valid one; dropped", {{"key", key}});
    }
    return entry;
}

OverviewExclusions read_overview_exclusions(const TomlValue& value) {
    const auto* table = value.get_if<TomlTable>();
    if (table == nullptr) {
        log::warn(target, "overview_exclusions was not a table; using no overrides");
        return {};
    }
    OverviewExclusions exclusions;
    // One unusable entry is left out and the others are kept; its warning was already logged by
    // read_overview_exclusion.
    for (const auto& [key, entry] : *table) {
        if (auto exclusion = read_overview_exclusion(key, entry)) {
            exclusions.emplace(key, std::move(*exclusion));
        }
    }
    return exclusions;
}

}  // namespace quorvane::config
