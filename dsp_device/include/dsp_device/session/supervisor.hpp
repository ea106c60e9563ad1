// The supervisor: admits arriving units, has them opened with retries, starts one device task
// per opened unit and reports arrivals, failures and departures.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include <dsp_device/session/hotplug.hpp>
#include <dsp_device/session/internal.hpp>
#include <dsp_device/session/registry.hpp>

namespace dsp_device::session {

struct SupervisorInputs {
    RetryPolicy policy;
    EventSender events;
    async::Receiver<SerialNumber> retry_requests;
    async::Receiver<HotplugEvent> hotplug;
    std::shared_ptr<Guarded<RequestQueues>> request_queues;
    std::shared_ptr<Guarded<TrustedUnits>> trusted_units;
    bool trust_device = false;
    std::optional<SerialNumber> serial_filter;
    std::optional<std::uint32_t> siggen_arm_guard;
    // Set when the supervisor ends: the watcher and the open tasks let go.
    std::shared_ptr<async::Flag> ended;
    // Where device tasks run, each on a strand of its own.
    asio::any_io_executor executor;
};

asio::awaitable<void> supervisor_run(SupervisorInputs inputs);

}  // namespace dsp_device::session
