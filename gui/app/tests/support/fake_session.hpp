// A session made of its plain channels, for tests of the request road without a unit.
#pragma once

#include <optional>

#include <asio/io_context.hpp>

#include <dsp_device/session/internal.hpp>

namespace quorvane::test {

namespace session = dsp_device::session;
using dsp_protocol::SerialNumber;

// The test reads what reaches the GUI and the supervisor.
struct FakeSession {
    asio::io_context io;
    std::optional<async::Receiver<session::SessionEvent>> events;
    std::optional<async::Receiver<SerialNumber>> retries;
    std::shared_ptr<session::detail::SessionShared> shared;

    FakeSession() {
        auto [gui_tx, gui_rx] = async::unbounded_channel<session::SessionEvent>(io.get_executor());
        auto [retry_tx, retry_rx] = async::bounded_channel<SerialNumber>(io.get_executor(), 16);
        events.emplace(std::move(gui_rx));
        retries.emplace(std::move(retry_rx));
        shared = std::make_shared<session::detail::SessionShared>(std::move(gui_tx),
                                                                  std::move(retry_tx));
    }
    // A unit's request queue; the receiver is returned so the test can close it.
    async::Receiver<session::DeviceRequest> add_unit(const SerialNumber& serial) {
        auto [tx, rx] = async::bounded_channel<session::DeviceRequest>(
            io.get_executor(), session::request_queue_capacity);
        std::scoped_lock lock(shared->request_queues->mutex);
        shared->request_queues->value.insert_or_assign(serial, std::move(tx));
        return std::move(rx);
    }
    std::optional<session::RejectReason> next_rejection() {
        auto event = events->try_recv();
        if (!event) {
            return std::nullopt;
        }
        auto& device = std::get<session::SessionEvent::Device>(event->value);
        return std::get<session::DeviceEvent::Rejected>(device.event.value).reason;
    }
};

// Gives `state` the fake's session for the scope. The session's channels belong to the fake's
// context, so the state lets go of them before the fake (declared first) ends.
template <class State>
class AttachedSession {
  public:
    AttachedSession(State& state, const FakeSession& fake) : state_(state) {
        state_.session.emplace(fake.shared);
    }
    AttachedSession(const AttachedSession&) = delete;
    AttachedSession& operator=(const AttachedSession&) = delete;
    ~AttachedSession() { state_.session.reset(); }

  private:
    State& state_;
};

}  // namespace quorvane::test
