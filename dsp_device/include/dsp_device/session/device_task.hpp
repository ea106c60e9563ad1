// One task per opened unit: settles an update found at connect, loads the unit, answers its
// requests, reads its profiles in the background and polls its telemetry.
#pragma once

#include <chrono>
#include <deque>
#include <optional>

#include <asio/awaitable.hpp>
#include <tl/expected.hpp>

#include <dsp_device/connected_unit.hpp>
#include <dsp_device/session/internal.hpp>
#include <dsp_device/session/registry.hpp>

namespace dsp_device::session {

inline constexpr auto poll_period = std::chrono::milliseconds(100);
inline constexpr auto stall_retry_wait = std::chrono::seconds(6);

// The task body; ends when the unit's queue is closed and empty, or nobody receives events.
// Without `siggen_arm_guard` every signal generator request is rejected as unsupported.
asio::awaitable<void> device_task_run(ConnectedUnit unit, SerialNumber serial,
                                      async::Receiver<DeviceRequest> requests, EventSender events,
                                      std::optional<std::uint32_t> siggen_arm_guard);

// The background profile reads still to do.
struct ReadQueue {
    std::deque<ProfileId> slots;
    std::optional<Instant> retry_at;
    bool stall_retry_used = false;
};

// The active slot first when valid, then the other valid slots in ascending order.
ReadQueue background_read_order(const dsp_protocol::ConnectSummary& summary);

// What a unit shows at connect (or on a reload): its state in normal mode, its flash in
// recovery mode.
asio::awaitable<tl::expected<LoadResult, DeviceError>> probe_capabilities(
    const ConnectedUnit& unit);

// Waits for an update found in progress at open to settle, then posts StatusChanged.
asio::awaitable<void> settle_update_at_connect(ConnectedUnit& unit, const SerialNumber& serial,
                                               const EventSender& events);

}  // namespace dsp_device::session
