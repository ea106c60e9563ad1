/*
 * Routes log events to one process-wide sink that can be swapped at run time. The sink sits behind
 * a mutex as a shared pointer: set_sink replaces it, while emit takes its own reference and calls
 * it after unlocking. With no sink set, events are dropped.
 */
#include <memory>
#include <mutex>

#include <dsp_device/log.hpp>

namespace dsp_device::log {
namespace {

std::mutex& sink_mutex() {
    static std::mutex mutex;
    return mutex;
}

// Hold sink_mutex() while touching the returned reference.
std::shared_ptr<Sink>& current_sink() {
    static std::shared_ptr<Sink> sink;
    return sink;
}

}  // namespace

Sink set_sink(Sink sink) {
    std::scoped_lock lock(sink_mutex());
    auto previous = std::move(current_sink());
    // An empty Sink is stored as null, which emit tests before calling.
    current_sink() = sink ? std::make_shared<Sink>(std::move(sink)) : nullptr;
    return previous ? *previous : Sink{};
}

void emit(Level level, std::string_view target, std::string_view message,
          std::vector<Field> fields) {
    std::shared_ptr<Sink> sink;
    {
        // The lock covers just the pointer copy, so a sink may itself log or call set_sink without
        // deadlock. A replaced sink can still receive an event already under way.
        std::scoped_lock lock(sink_mutex());
        sink = current_sink();
    }
    if (sink) {
        (*sink)(Event{level, std::string(target), std::string(message), std::move(fields)});
    }
}

std::string_view to_string(Level level) {
    switch (level) {
        case Level::Error:
            return "error";
        case Level::Warn:
            return "warn";
        case Level::Info:
            return "info";
        case Level::Debug:
            return "debug";
        case Level::Trace:
            return "trace";
    }
    return "trace";
}

// Quotes and backslashes are escaped: a"b becomes Some("a\"b"), and null becomes None.
std::string optional_text(const std::string* text) {
    if (text == nullptr) {
        return "None";
    }
    std::string out = "Some(\"";
    for (char c : *text) {
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    out += "\")";
    return out;
}

}  // namespace dsp_device::log
