// The GUI's access to a running session, and the session's events. No Asio here: the GUI
// includes this.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <variant>

#include <dsp_device/session/vocabulary.hpp>

namespace dsp_device::session {

namespace detail {
struct SessionShared;
}

// Copies share the request queues, the GUI event sender, the retry-request sender, the request
// counter and the trusted units.
class SessionHandle {
  public:
    explicit SessionHandle(std::shared_ptr<detail::SessionShared> shared)
        : shared_(std::move(shared)) {}

    const std::shared_ptr<detail::SessionShared>& shared() const { return shared_; }

  private:
    std::shared_ptr<detail::SessionShared> shared_;
};

// Puts the command on the unit's queue without waiting. A unit without a queue, or with a full
// or closed one, is answered by a `Rejected` event through the event stream. The id is taken
// even then.
RequestId enqueue_request(const SessionHandle& handle, const SerialNumber& serial, Command command);

// Asks the supervisor to retry the unit's open now; nothing happens when it cannot take it.
void request_retry(const SessionHandle& handle, const SerialNumber& serial);

// The units admitted with firmware above this build's table.
std::map<SerialNumber, TrustNote> trusted_units(const SessionHandle& handle);

// Whether the unit's request queue is published.
bool has_request_queue(const SessionHandle& handle, const SerialNumber& serial);

struct SessionEvent {
    struct Device {
        SerialNumber serial;
        DeviceEvent event;
    };
    struct Started {
        SessionHandle handle;
    };
    struct HotplugUnavailable {
        WatchError watch_error;
    };
    struct OpenFailed {
        OpenError error;
        std::optional<Duration> retry_in;
        std::optional<SerialNumber> serial;
        DeviceModel model = DeviceModel::Ostrel;
    };
    std::variant<Device, Started, HotplugUnavailable, OpenFailed> value;
};

}  // namespace dsp_device::session
