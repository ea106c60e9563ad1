#include <quorvane/app/app_state.hpp>
#include <quorvane/app/device_requests.hpp>

namespace quorvane {

void send_device_request(AppState& state, dsp_device::session::Command command,
                         const dsp_protocol::SerialNumber& serial_number) {
    if (!state.session) {
        return;  // no session yet: no id is drawn and nothing is recorded
    }
    const auto kind = dsp_device::session::kind_of(command);
    // The session draws the id, enqueues without waiting, and answers a missing unit or a full
    // or closed queue with a Rejected event that arrives in a later update, like a reply.
    const auto id =
        dsp_device::session::enqueue_request(*state.session, serial_number, std::move(command));
    state.devices.pending_requests.insert_or_assign(id.value, PendingRequest{serial_number, kind});
}

void clear_pending_requests(AppState& state) {
    state.devices.pending_requests.clear();
}

}  // namespace quorvane
