/*
 * Writes the settings as TOML text and saves them from a background task. `treat_found_file`
 * applies what start-up learned about the existing file: it turns saving off or on and tells the
 * shared save lock whether to keep the old file aside, so it has to run before the first save is
 * spawned. `spawn_config_save` then checks that flag, finds the path and takes a sequence number.
 * The task it returns builds the text first and writes it through the same lock.
 */
#include <atomic>
#include <limits>

#include <fmt/format.h>

#include <quorvane/base/async.hpp>
#include <quorvane/base/logger.hpp>
#include <quorvane/config/config.hpp>

#include "found_file.hpp"
#include "keys.hpp"
#include "toml_writer.hpp"

namespace quorvane::config {
namespace {

namespace writer = toml_writer;
constexpr std::string_view target = "quorvane::config";

// Set when start-up found a configuration of a newer build, which this session never replaces.
std::atomic<bool> saves_disabled{false};

// Gives the two-element array form that `read_v1_pair` reads, with the first number being x or the
// width.
std::string pair_text(float first, float second) {
    return fmt::format("[{}, {}]", writer::float_text(static_cast<double>(first)),
                       writer::float_text(static_cast<double>(second)));
}

// TOML integers are signed 64-bit here, so a number above 9223372036854775807 is an error rather
// than being written as something a reader could not take back.
tl::expected<std::string, std::string> number_set_text(const std::set<std::uint64_t>& numbers) {
    std::string text = "[";
    for (const std::uint64_t number : numbers) {
        if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return tl::unexpected(
                fmt::format("out-of-range value: {} does not fit a TOML integer (at most {})",
                            number, std::numeric_limits<std::int64_t>::max()));
        }
        // The text is longer than one character once a number follows the bracket, so only later
        // numbers get a comma: 3 and 7 give `[3, 7]`, and an empty set gives `[]`.
        text += fmt::format("{}{}", text.size() > 1 ? ", " : "", number);
    }
    text += ']';
    return text;
}

void write_chart_type_options(writer::Document& document, std::string_view key,
                              const chart_options::ChartOptions& options) {
    document.header({keys::app::table, keys::app::chart_options, std::string(key)});
    document.value(keys::chart_options::show_phase, writer::boolean(options.show_phase));
    document.value(keys::chart_options::show_all_traces, writer::boolean(options.show_all_traces));
    document.value(keys::chart_options::range,
                   writer::basic_string(chart_options::stored_word(options.range)));
    document.value(keys::chart_options::magnitude,
                   writer::basic_string(chart_options::stored_word(options.magnitude)));
}

// The parameters are taken by value so that the coroutine owns them while it is suspended;
// references could dangle by the time the write resumes.
asio::awaitable<void> save_config(std::filesystem::path path, Config config,
                                  std::uint64_t sequence) {
    const auto text = write_config_document(config);
    if (!text) {
        // Nothing has been written at this point, so a configuration that cannot be serialised
        // leaves the file on disk as it was.
        log::warn(target, "Failed to serialise config to TOML format", {{"error", text.error()}});
        co_return;
    }
    const auto written =
        co_await write_file_locked(config_save_lock(), path, as_bytes(*text), sequence);
    if (!written) {
        log::warn(target, "Failed to save config file to disk",
                  {{"error", error_text(written.error())}});
    }
}

}  // namespace

void treat_found_file(FoundFile found, const std::filesystem::path& path) {
    // Assigned on each call, not just set, so a later call with another result allows saving
    // again.
    saves_disabled = found == FoundFile::NewerVersion;
    if (found == FoundFile::NewerVersion) {
        log::warn(target,
                  "Settings changed in this session will not be saved, so as not to replace the "
                  "configuration of a newer Quorvane",
                  {{"path", path}});
    }
    // Stays empty unless the file is to be kept aside, and is handed to the lock in either case.
    SaveLock::KeptAside kept;
    if (found == FoundFile::KeepAside) {
        kept = [](const std::filesystem::path& moved_to) {
            log::warn(target,
                      "The configuration file could not be used; keeping it aside before saving "
                      "over it",
                      {{"moved_to", moved_to}});
        };
    }
    config_save_lock().keep_aside_before_first_write(std::move(kept));
}

tl::expected<std::string, std::string> write_config_document(const Config& config) {
    writer::Document document;
    // The version has to come before the first header, because in TOML a key after a header
    // belongs to that table.
    document.value(keys::version, fmt::format("{}", CURRENT_VERSION));
    const App& app = config.app;
    document.header({keys::app::table});
    document.value(keys::app::show_safety_message_on_startup,
                   writer::boolean(app.show_safety_message_on_startup));
    document.value(keys::app::check_for_updates_on_startup,
                   writer::boolean(app.check_for_updates_on_startup));
    document.value(keys::app::log_level, writer::basic_string(stored_word(app.log_level)));
    document.value(keys::app::show_notes, writer::boolean(app.show_notes));
    document.header({keys::app::table, keys::app::chart_options});
    document.value(keys::chart_options::show_chain, writer::boolean(app.chart_options.show_chain));
    write_chart_type_options(document, keys::chart_options::eq, app.chart_options.eq);
    write_chart_type_options(document, keys::chart_options::crossover, app.chart_options.crossover);
    write_chart_type_options(document, keys::chart_options::fir, app.chart_options.fir);
    // Each exclusion gets a table of its own under its key. Both sets are converted before the
    // header is written, and one number out of range fails the whole document, not just this
    // entry. If both sets fail, the error of `included` is returned.
    for (const auto& [key, exclusion] : app.overview_exclusions) {
        const auto included = number_set_text(exclusion.included);
        const auto excluded = number_set_text(exclusion.excluded);
        if (!included || !excluded) {
            return tl::unexpected(included ? excluded.error() : included.error());
        }
        document.header({keys::app::table, keys::app::overview_exclusions, key});
        document.value(keys::overview_exclusion::included, *included);
        document.value(keys::overview_exclusion::excluded, *excluded);
    }
    const Window& window = config.window;
    // This header ends the last `app` subtable; without it the window values would land in that
    // table.
    document.header({keys::window::table});
    document.value(keys::window::position, pair_text(window.position.x, window.position.y));
    document.value(keys::window::size, pair_text(window.size.width, window.size.height));
    document.value(keys::window::filter_editor_position,
                   pair_text(window.filter_editor_position.x, window.filter_editor_position.y));
    document.value(keys::window::filter_editor_size,
                   pair_text(window.filter_editor_size.width, window.filter_editor_size.height));
    document.value(keys::window::telemetry_position,
                   pair_text(window.telemetry_position.x, window.telemetry_position.y));
    document.value(keys::window::telemetry_size,
                   pair_text(window.telemetry_size.width, window.telemetry_size.height));
    document.value(keys::window::scale_factor,
                   writer::float_text(static_cast<double>(window.scale_factor)));
    document.value(keys::window::fitted_once, writer::boolean(window.fitted_once));
    return std::move(document).finish();
}

// The lambda is not a coroutine itself: it passes its captures to `save_config`, whose by-value
// parameters hold their own copies. The running save therefore does not depend on the lambda
// staying alive.
BackgroundTask config_save_task(std::filesystem::path path, Config config, std::uint64_t sequence) {
    return make_background_task([path = std::move(path), config = std::move(config), sequence] {
        return save_config(path, config, sequence);
    });
}

// Returns an empty task when saving is disabled or no path is available, and logs nothing in
// either case.
BackgroundTask spawn_config_save(Config config) {
    if (saves_disabled) {
        return {};
    }
    auto path = config_dir();
    if (!path) {
        return {};
    }
    // The number is taken at the time of this call, not when the task runs, and only after both
    // checks, so a skipped save uses none.
    return config_save_task(std::move(*path), std::move(config), take_config_save_number());
}

}  // namespace quorvane::config
