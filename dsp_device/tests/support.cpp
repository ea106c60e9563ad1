#include "support.hpp"

namespace dsp_device::test {

LogCapture::LogCapture() {
    log::set_sink([this](const log::Event& event) {
        std::scoped_lock lock(mutex_);
        events_.push_back(event);
    });
}

LogCapture::~LogCapture() {
    log::set_sink(nullptr);
}

std::vector<log::Event> LogCapture::events() const {
    std::scoped_lock lock(mutex_);
    return events_;
}

std::vector<log::Event> LogCapture::find(const std::string& message) const {
    std::vector<log::Event> found;
    for (const auto& event : events()) {
        if (event.message == message) {
            found.push_back(event);
        }
    }
    return found;
}

std::string field(const log::Event& event, const std::string& name) {
    for (const auto& f : event.fields) {
        if (f.name == name) {
            return f.value;
        }
    }
    return "<absent>";
}

}  // namespace dsp_device::test
