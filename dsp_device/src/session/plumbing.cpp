/*
 * Carries events, replies and requests between the users of a session and its devices. The
 * coroutines wait for room in the event channel, while the plain functions only try to send and
 * drop or reject what does not fit. A finished request leaves through its responder, either a
 * one-shot sender or an event tagged with the serial number. Requests go the other way, through a
 * queue per unit that is looked up in a map shared under a mutex.
 */
#include <asio/experimental/awaitable_operators.hpp>

#include <dsp_device/session/internal.hpp>
#include <quorvane/overloaded.hpp>

namespace dsp_device::session {

asio::awaitable<void> EventSender::post(SessionEvent event) const {
    using namespace asio::experimental::awaitable_operators;
    // A receiver that is already gone ends the post at once. The race below covers one that goes
    // away while the send waits for room, which could otherwise leave this coroutine suspended.
    if (receiver_gone->is_set()) {
        co_return;
    }
    (void)co_await (channel.send(std::move(event)) || receiver_gone->wait());
}

asio::awaitable<void> EventSender::post(const SerialNumber& serial, DeviceEvent event) const {
    auto wrapped = SessionEvent{SessionEvent::Device{serial, std::move(event)}};
    co_await post(std::move(wrapped));
}

// False covers a full channel as well as a closed one, and the event is dropped in both cases.
bool EventSender::post_lossy(const SerialNumber& serial, DeviceEvent event) const {
    return channel.try_send(SessionEvent{SessionEvent::Device{serial, std::move(event)}}) ==
           async::TrySendResult::Sent;
}

namespace {

void answer_one_shot(const Responder::OneShot& one_shot, OneShotAnswer answer) {
    // Without a sender the answer is dropped, and a send that fails is ignored too.
    if (one_shot.sender) {
        (void)std::move(*one_shot.sender).send(std::move(answer));
    }
}

}  // namespace

asio::awaitable<void> send_reply(Delivery delivery, const EventSender& events,
                                 const SerialNumber& serial) {
    if (auto* reply = std::get_if<Delivery::Reply>(&delivery.value)) {
        if (auto* one_shot = std::get_if<Responder::OneShot>(&reply->responder.value)) {
            answer_one_shot(*one_shot, std::move(reply->result));
            co_return;
        }
        // The event names its request, unlike the one-shot answer, because one channel carries the
        // events of many requests.
        auto reply_event =
            DeviceEvent{DeviceEvent::Reply{reply->request, std::move(reply->result)}};
        co_await events.post(serial, std::move(reply_event));
        co_return;
    }
    // Whatever is not a Reply is taken to be a Rejection; std::get throws if the variant holds
    // anything else.
    auto& rejection = std::get<Delivery::Rejection>(delivery.value);
    if (auto* one_shot = std::get_if<Responder::OneShot>(&rejection.responder.value)) {
        answer_one_shot(*one_shot, tl::unexpected(rejection.reason));
        co_return;
    }
    auto rejected_event = DeviceEvent{DeviceEvent::Rejected{rejection.request, rejection.reason}};
    co_await events.post(serial, std::move(rejected_event));
}

// Does without waiting what send_reply does for a rejection, so the Rejected event is lost when
// the channel is full.
void post_rejected_event(const async::Sender<SessionEvent>& gui_events, const SerialNumber& serial,
                         RequestId request, RejectReason reason, const Responder& responder) {
    if (const auto* one_shot = std::get_if<Responder::OneShot>(&responder.value)) {
        answer_one_shot(*one_shot, tl::unexpected(reason));
        return;
    }
    (void)gui_events.try_send(SessionEvent{
        SessionEvent::Device{serial, DeviceEvent{DeviceEvent::Rejected{request, reason}}}});
}

RequestId enqueue_request(const SessionHandle& handle, const SerialNumber& serial,
                          Command command) {
    auto& shared = *handle.shared();
    // Taken before the lookup, so that a rejected request has an id as well and its event can be
    // matched to the returned value. With the counter at 7, this request gets 7 and the next one
    // 8.
    const RequestId id{shared.request_counter.fetch_add(1)};
    std::optional<async::Sender<DeviceRequest>> queue;
    {
        std::scoped_lock lock(shared.request_queues->mutex);
        if (auto found = shared.request_queues->value.find(serial);
            found != shared.request_queues->value.end()) {
            // Copying the sender lets the lock go before anything is sent, so neither try_send nor
            // a rejection runs with the map locked.
            queue = found->second;
        }
    }
    if (!queue) {
        // A Retry for a unit without a queue still passes its serial to the retry channel, yet the
        // request itself is rejected as Detached like any other.
        if (std::holds_alternative<Command::Retry>(command.value)) {
            (void)shared.retry_requests.try_send(serial);
        }
        post_rejected_event(shared.gui_events, serial, id, RejectReason::Detached,
                            Responder::event());
        return id;
    }
    switch (queue->try_send(DeviceRequest{Responder::event(), std::move(command), id})) {
        case async::TrySendResult::Sent:
            break;
        case async::TrySendResult::Full:
            post_rejected_event(shared.gui_events, serial, id, RejectReason::Backlogged,
                                Responder::event());
            break;
        case async::TrySendResult::Closed:
            post_rejected_event(shared.gui_events, serial, id, RejectReason::Detached,
                                Responder::event());
            break;
    }
    // The id does not mean that the request was queued: a failure shows only as a Rejected event.
    return id;
}

void request_retry(const SessionHandle& handle, const SerialNumber& serial) {
    (void)handle.shared()->retry_requests.try_send(serial);
}

std::map<SerialNumber, TrustNote> trusted_units(const SessionHandle& handle) {
    auto& trusted = *handle.shared()->trusted_units;
    std::scoped_lock lock(trusted.mutex);
    // The copy is made before the lock is released, so later changes to the shared map do not show
    // in it.
    return trusted.value;
}

// The answer holds only while the lock is held. A queue may be gone by the time the caller acts,
// so enqueue_request does its own lookup.
bool has_request_queue(const SessionHandle& handle, const SerialNumber& serial) {
    auto& queues = *handle.shared()->request_queues;
    std::scoped_lock lock(queues.mutex);
    return queues.value.contains(serial);
}

}  // namespace dsp_device::session
