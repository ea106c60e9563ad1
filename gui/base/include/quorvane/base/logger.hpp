#pragma once

#include <concepts>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include <quorvane/call_site.hpp>

// The process-wide structured logging facility: an event has a level, a target (the module path of
// the code that logs it, such as "quorvane::notes_store"), a whole-sentence message and named
// fields. Events go to the terminal and to a daily log file, each output with its own level filter.
namespace quorvane::log {

enum class Level : std::uint8_t { Trace, Debug, Info, Warn, Error };

// "trace", "debug", "info", "warn", "error".
std::string_view level_word(Level level);
std::optional<Level> level_from_word(std::string_view word);

// One named field. Text values are written in double quotes; numbers, booleans and display forms
// bare. Control characters in any value are escaped when the line is written.
struct Field {
    std::string_view name;
    std::string value;
    bool quoted;

    Field(std::string_view field_name, std::string_view text)
        : name(field_name), value(text), quoted(true) {}
    Field(std::string_view field_name, const std::string& text)
        : name(field_name), value(text), quoted(true) {}
    Field(std::string_view field_name, const char* text)
        : name(field_name), value(text), quoted(true) {}
    Field(std::string_view field_name, bool flag)
        : name(field_name), value(flag ? "true" : "false"), quoted(false) {}
    template <class Number>
    requires(std::integral<Number> || std::floating_point<Number>)
        Field(std::string_view field_name, Number number)
        : name(field_name), value(fmt::format("{}", number)), quoted(false) {}
    Field(std::string_view field_name, const std::filesystem::path& path)
        : name(field_name), value(path.string()), quoted(true) {}

    // A value written through its display form, unquoted (an enumeration's name, a level).
    template <class Value>
    static Field display(std::string_view field_name, const Value& value) {
        return Field(field_name, fmt::format("{}", value), false);
    }

    // A value written whole, however long (a failure's backtrace).
    static Field unbounded(std::string_view field_name, std::string text) {
        Field field(field_name, std::move(text), true);
        field.bounded = false;
        return field;
    }

    bool bounded = true;  // cut to the logger's value bound

  private:
    Field(std::string_view field_name, std::string text, bool is_quoted)
        : name(field_name), value(std::move(text)), quoted(is_quoted) {}
};

using Fields = std::initializer_list<Field>;

// True when an event of this level and target would reach at least one output.
bool enabled(Level level, std::string_view target);

void event(Level level, std::string_view target, std::string_view message, Fields fields = {},
           CallSite location = CallSite::here());

inline void trace(std::string_view target, std::string_view message, Fields fields = {},
                  CallSite location = CallSite::here()) {
    event(Level::Trace, target, message, fields, location);
}
inline void debug(std::string_view target, std::string_view message, Fields fields = {},
                  CallSite location = CallSite::here()) {
    event(Level::Debug, target, message, fields, location);
}
inline void info(std::string_view target, std::string_view message, Fields fields = {},
                 CallSite location = CallSite::here()) {
    event(Level::Info, target, message, fields, location);
}
inline void warn(std::string_view target, std::string_view message, Fields fields = {},
                 CallSite location = CallSite::here()) {
    event(Level::Warn, target, message, fields, location);
}
inline void error(std::string_view target, std::string_view message, Fields fields = {},
                  CallSite location = CallSite::here()) {
    event(Level::Error, target, message, fields, location);
}

// The plain, unstructured interface of components that log only a text (the device library's
// logging is routed here): the text is the message, the module path the target.
void plain(Level level, std::string_view target, std::string_view text, const char* file = "",
           unsigned line = 0);

}  // namespace quorvane::log

namespace quorvane {

// Returned by init_logging to main; destroying it flushes the log file (logger_shutdown).
class LoggingGuard {
  public:
    explicit LoggingGuard(std::optional<std::filesystem::path> log_dir)
        : log_dir_(std::move(log_dir)) {}
    LoggingGuard(LoggingGuard&& other) noexcept
        : log_dir_(std::move(other.log_dir_)), active_(std::exchange(other.active_, false)) {}
    LoggingGuard(const LoggingGuard&) = delete;
    LoggingGuard& operator=(const LoggingGuard&) = delete;
    LoggingGuard& operator=(LoggingGuard&&) = delete;
    ~LoggingGuard();

    // The folder of the daily log files; none when logging goes to the terminal only.
    const std::optional<std::filesystem::path>& log_dir() const { return log_dir_; }

  private:
    std::optional<std::filesystem::path> log_dir_;
    bool active_ = true;
};

// Installs logging once, on the main thread, before anything else logs: terminal output, the daily
// file under <local data>/Quorvane/logs (seven newest kept), the filters from QUORVANE_LOG and the
// failure hook. A second call stops the process.
[[nodiscard]] LoggingGuard init_logging();

// Applies the preference's level word to the application's and the device library's targets at
// once; none re-applies the environment's word.
void set_log_level(std::optional<std::string_view> level_word);

// Writes out every queued file line (bounded waits) and stops the file writer. Safe from any
// thread, before init_logging, and any number of times.
void logger_shutdown();

// The level word of QUORVANE_LOG ("warn" when absent or unusable).
std::string environment_level_word();
std::string environment_level_word(std::optional<std::string_view> variable_value);

// The filter directive texts for the application's level word.
std::string terminal_filter_text(std::string_view level_word);
std::string file_filter_text(std::string_view level_word);

// Names the calling thread for log lines and failure reports.
void set_current_thread_name(std::string_view name);

}  // namespace quorvane
