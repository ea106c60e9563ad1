// Test helpers: run a coroutine to its end, capture the library's log events.
#pragma once

#include <future>
#include <mutex>
#include <string>
#include <vector>

#include <async/testing/run.hpp>
#include <dsp_device/log.hpp>

namespace dsp_device::test {

using async::testing::run;

class LogCapture {
  public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<log::Event> events() const;
    // Events with this message.
    std::vector<log::Event> find(const std::string& message) const;

  private:
    mutable std::mutex mutex_;
    std::vector<log::Event> events_;
};

std::string field(const log::Event& event, const std::string& name);

}  // namespace dsp_device::test

#include <functional>

#include <dsp_device/device.hpp>
#include <dsp_device/testing/simulated_unit.hpp>

namespace dsp_device::test {

// A simulated unit opened through the same open and transport code the real backend uses.
struct OpenedSim {
    std::shared_ptr<testing::SimulatedHost> host;
    std::shared_ptr<testing::SimulatedUnit> sim;
    ConnectedUnit unit;

    // Requests the unit saw after the open.
    std::vector<std::uint8_t> requests_since_open() const;
    std::size_t open_requests = 0;
};

// `time_scale`: the simulated host's clock (see `SimulatedHost::create`).
OpenedSim open_sim(testing::UnitConfig config = {},
                   const std::function<void(testing::UnitState&)>& setup = {},
                   bool trust_device = false, double time_scale = 0.001);

}  // namespace dsp_device::test
