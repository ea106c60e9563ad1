#pragma once

#include <dsp_device/session/vocabulary.hpp>

// The one road by which the GUI sends a command to a unit.
namespace quorvane {

struct AppState;

// Without a session the command is dropped without a trace. Otherwise the session draws the
// request's id and enqueues the command without waiting (a missing unit or a full or closed
// queue comes back later as a `Rejected` event), and a pending-request record is kept under the
// id until its reply or rejection is routed.
void send_device_request(AppState& state, dsp_device::session::Command command,
                         const dsp_protocol::SerialNumber& serial_number);

// Called when a session starts, before its handle is kept: no older record may match its replies.
void clear_pending_requests(AppState& state);

}  // namespace quorvane
