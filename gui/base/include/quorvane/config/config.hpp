#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>

#include <tl/expected.hpp>

#include <dsp_protocol/types.hpp>
#include <quorvane/base/background_task.hpp>
#include <quorvane/base/chart_options.hpp>
#include <quorvane/config/records.hpp>

// The application's configuration, `Quorvane.toml` in the roaming data folder: read once at start
// (older versions migrated, unusable values replaced), written back whole by every save.
namespace quorvane::config {

inline constexpr std::uint32_t CURRENT_VERSION = 5;

// The most outputs any model has.
inline constexpr std::size_t max_output_count =
    std::max(dsp_protocol::output_count(dsp_protocol::DeviceModel::Ostrel),
             dsp_protocol::output_count(dsp_protocol::DeviceModel::Pellow));

// The most `overview_exclusions` entries kept (a choice of outputs per device profile); a choice
// for a profile beyond them is refused, so the file stays one the reader takes.
inline constexpr std::size_t max_overview_exclusions = 20'000;
// The keys and array elements the writer makes at that many entries: per entry its header's
// three key parts, `included` and `excluded`, and at most one number per output; the rest of the
// file holds under 1,000.
inline constexpr std::size_t config_value_limit =
    1'000 + max_overview_exclusions * (3 + 2 + max_output_count);

struct OverviewExclusion {
    std::set<std::uint64_t> included;
    std::set<std::uint64_t> excluded;
    friend bool operator==(const OverviewExclusion&, const OverviewExclusion&) = default;
};

using OverviewExclusions = std::map<std::string, OverviewExclusion, std::less<>>;

struct App {
    bool show_safety_message_on_startup = true;
    bool check_for_updates_on_startup = true;
    LogLevel log_level = LogLevel::Default;
    bool show_notes = false;
    chart_options::ChartOptionsByType chart_options;
    OverviewExclusions overview_exclusions;
    friend bool operator==(const App&, const App&) = default;
};

struct Window {
    PositionTuple position{25, 100};
    SizeTuple size{1883, 849};
    PositionTuple filter_editor_position{200, 200};
    SizeTuple filter_editor_size{1024, 768};
    PositionTuple telemetry_position{250, 250};
    SizeTuple telemetry_size{900, 700};
    float scale_factor = 1;
    bool fitted_once = false;
    friend bool operator==(const Window&, const Window&) = default;
};

struct Config {
    std::uint32_t version = CURRENT_VERSION;
    App app;
    Window window;
    friend bool operator==(const Config&, const Config&) = default;
};

// The chart options of the whole default (and of no usable document): the crossover chart's range
// is low and its magnitude standard.
chart_options::ChartOptionsByType fallback_chart_options();

// The configuration used when there is no usable document; also what the first save writes.
Config default_config();

// Maps the upgraded root table (version already 5) onto Config; the first bad value (keys in byte
// order) ends the build.
tl::expected<Config, ReadError> build_config(const TomlTable& root);

// Replaces each unusable scale factor, window size and position by its default, warning per value.
Config check_config_values(Config config);

// Reading of the `overview_exclusions` table; bad entries are dropped with a warning.
OverviewExclusions read_overview_exclusions(const TomlValue& value);
std::optional<OverviewExclusion> read_overview_exclusion(std::string_view key,
                                                         const TomlValue& value);
std::optional<std::set<std::uint64_t>> read_number_set(const TomlTable& entry,
                                                       std::string_view key);

// Document text to Config: never fails; every problem ends in defaults with the reason logged.
Config load_config(std::string_view text);
// Finds, reads and loads the configuration file (start-up, main thread).
Config read_config_file();

// The written form of the configuration; fails only for an overview number above the largest
// TOML integer.
tl::expected<std::string, std::string> write_config_document(const Config& config);

// A save of this copy in the background, numbered so an older copy never overwrites a newer one.
// Empty when the configuration path cannot be had. Failures are only logged.
BackgroundTask spawn_config_save(Config config);
// The same save for a given path and number (the body of the task).
BackgroundTask config_save_task(std::filesystem::path path, Config config, std::uint64_t sequence);

}  // namespace quorvane::config
