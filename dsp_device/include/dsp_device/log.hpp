// Structured log events of the device library. The library only emits; the application installs
// the sink that filters and writes them (without a sink, events are dropped).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dsp_device::log {

enum class Level { Error, Warn, Info, Debug, Trace };

struct Field {
    std::string name;
    std::string value;
    friend bool operator==(const Field&, const Field&) = default;
};

struct Event {
    Level level;
    std::string target;
    std::string message;
    std::vector<Field> fields;
};

using Sink = std::function<void(const Event&)>;

// Replaces the sink; returns the previous one. Thread-safe.
Sink set_sink(Sink sink);

void emit(Level level, std::string_view target, std::string_view message,
          std::vector<Field> fields = {});

std::string_view to_string(Level level);

// A log field holding an optional text, printed as None or Some("...").
std::string optional_text(const std::string* text);

}  // namespace dsp_device::log
