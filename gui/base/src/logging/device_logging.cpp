/*
 * Feeds the device library's log events into this program's own dispatch, translating the level
 * and copying the fields into a list on the way.
 */
#include <dsp_device/log.hpp>

#include "logging/logger_internal.hpp"

namespace quorvane::log::detail {
namespace {

Level from_device_level(dsp_device::log::Level level) {
    switch (level) {
        case dsp_device::log::Level::Error:
            return Level::Error;
        case dsp_device::log::Level::Warn:
            return Level::Warn;
        case dsp_device::log::Level::Info:
            return Level::Info;
        case dsp_device::log::Level::Debug:
            return Level::Debug;
        case dsp_device::log::Level::Trace:
            return Level::Trace;
    }
    // Reached only by a value outside the named levels. With no default case, a compiler can warn
    // about an unhandled enumerator, and such an event still comes through, as an error.
    return Level::Error;
}

}  // namespace

void route_device_logging() {
    dsp_device::log::set_sink([](const dsp_device::log::Event& event) {
        std::vector<Field> fields;
        fields.reserve(event.fields.size());
        for (const auto& field : event.fields) {
            fields.emplace_back(field.name, field.value);
        }
        // The device library's events carry no source place: its targets name the module.
        dispatch(from_device_level(event.level), event.target, event.message, fields, {}, 0);
    });
}

}  // namespace quorvane::log::detail
