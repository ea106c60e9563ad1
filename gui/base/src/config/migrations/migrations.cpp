/*
 * Each step edits a parsed settings document in place, taking the values it adds from the given
 * defaults. It looks up one top-level table and writes its keys straight into it; without that
 * table the document stays as it was. No step removes a key or reads what another step added.
 */
#include <quorvane/config/migrations/migrations.hpp>

#include "../keys.hpp"

namespace quorvane::config::migrations {
namespace {

// The step's table, or none when it is missing or not a table (the step then adds nothing).
TomlTable* entry_table(TomlTable& document, std::string_view key) {
    const auto found = document.find(key);
    return found == document.end() ? nullptr : found->second.get_if<TomlTable>();
}

// Replaces a value already stored under `key`, so the step's choice wins over what the file held.
void put(TomlTable& table, std::string_view key, TomlValue value) {
    table.insert_or_assign(std::string(key), std::move(value));
}

}  // namespace

// Widening a float to TOML's double is exact, so 0.1f is stored as about 0.100000001 and narrows
// back to the same float.
TomlValue pair_value(float first, float second) {
    return TomlValue{
        TomlArray{TomlValue{static_cast<double>(first)}, TomlValue{static_cast<double>(second)}}};
}

void v02(TomlTable& document, const Config& defaults) {
    if (TomlTable* window = entry_table(document, keys::window::table)) {
        const auto& w = defaults.window;
        put(*window, keys::window::filter_editor_position,
            pair_value(w.filter_editor_position.x, w.filter_editor_position.y));
        put(*window, keys::window::filter_editor_size,
            pair_value(w.filter_editor_size.width, w.filter_editor_size.height));
    }
}

void v03(TomlTable& document, const Config& defaults) {
    if (TomlTable* app = entry_table(document, keys::app::table)) {
        put(*app, keys::app::check_for_updates_on_startup,
            TomlValue{defaults.app.check_for_updates_on_startup});
        // The old key stays in the table and only its value is carried over: a stored false stays
        // false, and the default is used only when the key is absent.
        const auto old = app->find(keys::app::show_startup_message);
        // Copied whatever its kind: the build then judges it like any other value.
        TomlValue safety = old != app->end()
                               ? old->second
                               : TomlValue{defaults.app.show_safety_message_on_startup};
        put(*app, keys::app::show_safety_message_on_startup, std::move(safety));
    }
}

void v04(TomlTable& document, const Config& defaults) {
    if (TomlTable* window = entry_table(document, keys::window::table)) {
        const auto& w = defaults.window;
        put(*window, keys::window::telemetry_position,
            pair_value(w.telemetry_position.x, w.telemetry_position.y));
        put(*window, keys::window::telemetry_size,
            pair_value(w.telemetry_size.width, w.telemetry_size.height));
    }
}

void v05(TomlTable& document, const Config& defaults) {
    if (TomlTable* app = entry_table(document, keys::app::table)) {
        put(*app, keys::app::log_level,
            TomlValue{std::string(stored_word(defaults.app.log_level))});
    }
}

}  // namespace quorvane::config::migrations
