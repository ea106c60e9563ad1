/*
 * The constructor registers an observer that copies each event into a list, and the destructor
 * clears it by setting a null one, not by restoring an earlier observer. One mutex guards the
 * list, so events may arrive on one thread while a test reads or clears on another.
 */
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "base/src/logging/logger_internal.hpp"

// Collects the events logged while it lives, whatever the filters.
class LogCapture {
  public:
    struct Event {
        quorvane::log::Level level;
        std::string target;
        std::string message;
        std::vector<std::pair<std::string, std::string>> fields;

        // The first field of that name wins; the marker tells a missing field from an empty one.
        std::string field(std::string_view name) const {
            for (const auto& [key, value] : fields) {
                if (key == name) {
                    return value;
                }
            }
            return "<absent>";
        }
    };

    LogCapture() {
        quorvane::log::detail::set_event_observer(
            [this](quorvane::log::Level level, std::string_view target, std::string_view message,
                   std::span<const quorvane::log::Field> fields) {
                // Copied into owned strings, since the views need not outlive the call.
                Event event{level, std::string(target), std::string(message), {}};
                for (const auto& field : fields) {
                    event.fields.emplace_back(std::string(field.name), field.value);
                }
                std::lock_guard lock(mutex_);
                events_.push_back(std::move(event));
            });
    }
    // The observer holds this object's address, and a copy's destructor would unregister it early.
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
    ~LogCapture() { quorvane::log::detail::set_event_observer(nullptr); }

    std::vector<Event> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    std::vector<std::string> messages() const {
        std::vector<std::string> out;
        // Works on the copy from events(), which takes the lock itself.
        for (const auto& event : events()) {
            out.push_back(event.message);
        }
        return out;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        events_.clear();
    }

  private:
    mutable std::mutex mutex_;
    std::vector<Event> events_;
};
