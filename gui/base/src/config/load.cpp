/*
 * Loads the configuration from text or from disk and falls back to defaults when it cannot be
 * used. load_document finds the version through read_versioned, runs the migrations needed to
 * reach the current layout, then has the table built into a Config and its values checked.
 * read_config_file wraps this with the file read and, before it returns, reports through
 * treat_found_file what later saves may do with the file. load_config takes text alone and leaves
 * that setting untouched.
 */
#include <fmt/format.h>

#include <quorvane/base/file_ops.hpp>
#include <quorvane/base/logger.hpp>
#include <quorvane/config/config.hpp>
#include <quorvane/config/migrations/migrations.hpp>

#include "found_file.hpp"
#include "keys.hpp"
#include "read_text_file.hpp"

namespace quorvane::config {
namespace {

constexpr std::string_view target = "quorvane::config";
constexpr std::size_t config_size_limit = std::size_t{16} * 1024 * 1024;

// The version travels beside the table, which need not hold it as a key; load_document writes the
// key in before building.
struct Versioned {
    std::uint32_t version;
    TomlTable document;
};

// The document's version and table, from its own `version` or read in the version-1 layout.
std::optional<Versioned> read_versioned(std::string_view text) {
    const auto root = parse_toml(text, config_value_limit);
    if (!root) {
        return std::nullopt;
    }
    if (auto raw = read_raw_config(*root)) {
        return Versioned{raw->version, std::move(raw->rest)};
    }
    const auto old = v1::read_config_v1(*root);
    if (!old) {
        return std::nullopt;
    }
    // Rebuilds the old settings as a table under the current table names, so that they can enter
    // the migrations like other documents. The flag keeps its old key, which a migration renames.
    TomlTable app{{keys::app::show_startup_message, TomlValue{old->app.show_startup_message}}};
    TomlTable window{
        {keys::window::position,
         migrations::pair_value(old->window.position.x, old->window.position.y)},
        {keys::window::size,
         migrations::pair_value(old->window.size.width, old->window.size.height)},
        {keys::window::scale_factor, TomlValue{static_cast<double>(old->window.scale_factor)}}};
    TomlTable document{{keys::app::table, TomlValue{std::move(app)}},
                       {keys::window::table, TomlValue{std::move(window)}}};
    return Versioned{1, std::move(document)};
}

struct Loaded {
    Config config;
    FoundFile found;  // whether the document was used
};

Loaded load_document(std::string_view text) {
    auto versioned = read_versioned(text);
    if (!versioned) {
        return {default_config(), FoundFile::KeepAside};
    }
    const std::uint32_t version = versioned->version;
    // Besides being invalid, 0 would make the first index below, v - 1, wrap round to 4294967295.
    if (version == 0) {
        log::warn(target, "Invalid configuration; version 0 does not exist");
        return {default_config(), FoundFile::KeepAside};
    }
    // Version 6 has no layout of its own and is read like version 5.
    if (version > 6) {
        log::warn(target, "Invalid configuration; version greater than maximum supported",
                  {{"version", version}, {"max_supported", CURRENT_VERSION}});
        return {default_config(), FoundFile::NewerVersion};
    }
    TomlTable& document = versioned->document;
    if (version < CURRENT_VERSION) {
        log::info("quorvane::config::migrations",
                  fmt::format("Migrating app configuration settings from v{} to v{}", version,
                              CURRENT_VERSION));
        const Config defaults = default_config();
        // Each step raises the document by one version and builds on the steps before it: version
        // 3 starts at MIGRATIONS[2], and a document already current runs none.
        for (std::uint32_t v = version; v < CURRENT_VERSION; ++v) {
            migrations::MIGRATIONS[v - 1](document, defaults);
        }
    }
    // Overwrites the number that was read, so version 6 is also labelled as the current one, and
    // supplies the key that build_config requires.
    document.insert_or_assign(keys::version, TomlValue{std::int64_t{CURRENT_VERSION}});
    auto config = build_config(document);
    if (!config) {
        log::warn(target, "Failed to parse raw configuration",
                  {{"error", error_text(config.error())}});
        return {check_config_values(default_config()), FoundFile::KeepAside};
    }
    return {check_config_values(std::move(*config)), FoundFile::Replaceable};
}

}  // namespace

Config load_config(std::string_view text) {
    return load_document(text).config;
}

Config read_config_file() {
    const auto path = config_dir();
    if (!path) {
        treat_found_file(FoundFile::Replaceable, {});  // no save happens without a path anyway
        log::warn(target, "Couldn't get config filepath; creating new default configuration",
                  {{"error", path.error()}});
        return default_config();
    }
    auto text = read_toml_file(*path, config_size_limit, config_value_limit);
    // A missing file is the normal first start, so it is told apart from the failures below and
    // logged as information.
    if (!text && text.error().kind == TextReadFailure::NotFound) {
        treat_found_file(FoundFile::Replaceable, *path);
        log::info(target, "No configuration file found; creating a new default configuration");
        return default_config();
    }
    if (!text) {
        // A file that is there and cannot be read is the user's all the same: it is kept. A
        // FIFO, device or folder is no file to move aside (and the writer refuses it).
        treat_found_file(text.error().text == "not a regular file" ? FoundFile::Replaceable
                                                                   : FoundFile::KeepAside,
                         *path);
        log::warn(target,
                  fmt::format("Failed to read configuration file at '{}'; creating a new default "
                              "configuration instead",
                              path->string()),
                  {{"error", text.error().text}});
        return default_config();
    }
    log::info(target, "Configuration file found", {{"config_path", *path}});
    Loaded loaded = load_document(*text);
    treat_found_file(loaded.found, *path);
    // A member of a local is not moved by a plain return, so without std::move the whole Config
    // would be copied.
    return std::move(loaded.config);
}

}  // namespace quorvane::config
