/*
 * Collects log events through the library's sink and opens simulated units for the tests. A
 * capture installs itself as the sink when built and clears it when destroyed; its event list is
 * guarded by a mutex, and readers work on a copy. Opening a unit plugs it into a new host, runs
 * the open to its end and notes how many control requests that took, so that a test can look at
 * the later ones alone.
 */
#include "support.hpp"

#include <stdexcept>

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
    // Works on the copy from events(), which takes the lock itself; holding the mutex here as well
    // would lock it twice.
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

namespace dsp_device::test {

std::vector<std::uint8_t> OpenedSim::requests_since_open() const {
    // The offset counts entries of `controls`, so it fits only while requests() lists one entry
    // per control in the same order.
    auto all = sim->with([](testing::UnitState& s) { return s.requests(); });
    return {all.begin() + static_cast<std::ptrdiff_t>(open_requests), all.end()};
}

OpenedSim open_sim(testing::UnitConfig config,
                   const std::function<void(testing::UnitState&)>& setup, bool trust_device,
                   double time_scale) {
    OpenedSim opened;
    opened.host = testing::SimulatedHost::create(time_scale);
    opened.sim = std::make_shared<testing::SimulatedUnit>(std::move(config));
    // Runs before the plug and the open, so the open already meets the state the test prepared.
    if (setup) {
        opened.sim->with([&setup](testing::UnitState& s) { setup(s); });
    }
    auto unit = run(open_device(opened.host->plug(opened.sim), trust_device));
    if (!unit) {
        throw std::runtime_error("simulated unit did not open: " + to_string(unit.error()));
    }
    opened.unit = std::move(*unit);
    opened.open_requests =
        opened.sim->with([](testing::UnitState& s) { return s.controls.size(); });
    return opened;
}

}  // namespace dsp_device::test
