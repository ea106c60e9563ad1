// The session's inner plumbing: how requests travel to a device task and how answers and
// events come back. Asio lives here; the GUI includes only handle.hpp and vocabulary.hpp.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>

#include <asio/awaitable.hpp>

#include <async/channel.hpp>
#include <async/oneshot.hpp>
#include <async/select.hpp>
#include <dsp_device/session/handle.hpp>

namespace dsp_device::session {

// What a one-shot responder receives.
using OneShotAnswer = tl::expected<CommandResult, RejectReason>;

struct Responder {
    struct Event {};
    struct OneShot {
        std::shared_ptr<async::OneshotSender<OneShotAnswer>> sender;
    };
    std::variant<Event, OneShot> value;

    static Responder event() { return {Event{}}; }
};

struct DeviceRequest {
    Responder responder;
    Command command;
    RequestId request;
};

// One answer to a request.
struct Delivery {
    struct Reply {
        Responder responder;
        RequestId request;
        CommandResult result;
    };
    struct Rejection {
        Responder responder;
        RequestId request;
        RejectReason reason{};
    };
    std::variant<Reply, Rejection> value;
};

// The sending end of the bounded event channel, with the flag that tells when its receiving
// side has gone (so that every waiting sender lets go, not only the first).
struct EventSender {
    async::Sender<SessionEvent> channel;
    std::shared_ptr<async::Flag> receiver_gone;

    // Waits for room; drops the event when the receiver is gone.
    asio::awaitable<void> post(SessionEvent event) const;
    asio::awaitable<void> post(const SerialNumber& serial, DeviceEvent event) const;
    // Never waits; false when the event was dropped (full or closed).
    bool post_lossy(const SerialNumber& serial, DeviceEvent event) const;
    bool gone() const { return receiver_gone->is_set(); }
};

asio::awaitable<void> send_reply(Delivery delivery, const EventSender& events,
                                 const SerialNumber& serial);

// For a one-shot, the reason goes there; otherwise a Rejected event on the GUI event channel.
void post_rejected_event(const async::Sender<SessionEvent>& gui_events, const SerialNumber& serial,
                         RequestId request, RejectReason reason, const Responder& responder);

using RequestQueues = std::map<SerialNumber, async::Sender<DeviceRequest>>;
using TrustedUnits = std::map<SerialNumber, TrustNote>;

template <class T>
struct Guarded {
    std::mutex mutex;
    T value;
};

namespace detail {

struct SessionShared {
    SessionShared(async::Sender<SessionEvent> gui, async::Sender<SerialNumber> retry)
        : gui_events(std::move(gui)), retry_requests(std::move(retry)) {}

    std::shared_ptr<Guarded<RequestQueues>> request_queues =
        std::make_shared<Guarded<RequestQueues>>();
    async::Sender<SessionEvent> gui_events;
    async::Sender<SerialNumber> retry_requests;
    std::atomic<std::uint64_t> request_counter{0};
    std::shared_ptr<Guarded<TrustedUnits>> trusted_units =
        std::make_shared<Guarded<TrustedUnits>>();
};

}  // namespace detail

// The request queue's capacity.
inline constexpr std::size_t request_queue_capacity = 16;

}  // namespace dsp_device::session
