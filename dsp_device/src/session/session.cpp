/*
 * Starts a session as two detached coroutines on separate strands, one watching USB for units and
 * one supervising them, and presents their events as a single stream. Channels carry hotplug
 * events and retry requests to the supervisor, while two flags pass the shutdown along.
 * SessionEvents starts the session on the first call to next and then merges the handle's own
 * event channel with the supervisor's.
 */
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/strand.hpp>

#include <dsp_device/session/hotplug.hpp>
#include <dsp_device/session/session.hpp>
#include <dsp_device/session/supervisor.hpp>
#include <quorvane/stop.hpp>

namespace dsp_device::session {

SessionStart start_session(const asio::any_io_executor& executor, const SessionConfig& config,
                           std::shared_ptr<transport::UsbHost> host) {
    if (config.event_capacity == 0) {
        quorvane::stop_on_broken_invariant("mpsc bounded channel requires buffer > 0");
    }
    auto [event_tx, event_rx] =
        async::bounded_channel<SessionEvent>(executor, config.event_capacity);
    auto [gui_tx, gui_rx] = async::unbounded_channel<SessionEvent>(executor);
    auto [retry_tx, retry_rx] = async::bounded_channel<SerialNumber>(executor, 16);
    auto [hotplug_tx, hotplug_rx] = async::bounded_channel<HotplugEvent>(executor, 16);
    auto shared = std::make_shared<detail::SessionShared>(std::move(gui_tx), std::move(retry_tx));
    // Set when the SessionEvents is destroyed; the supervisor watches it to learn that nobody
    // reads events any more.
    auto events_gone = std::make_shared<async::Flag>();
    // Set by the supervisor on its way out and shared with the hotplug coroutine.
    auto supervisor_ended = std::make_shared<async::Flag>();

    asio::co_spawn(asio::make_strand(executor),
                   hotplug_run(std::move(host), config.hotplug_poll_period, std::move(hotplug_tx),
                               supervisor_ended),
                   asio::detached);
    SupervisorInputs inputs{
        RetryPolicy{config.retry_base_delay, config.retry_max_delay, config.retry_max_attempts},
        EventSender{std::move(event_tx), events_gone},
        std::move(retry_rx),
        std::move(hotplug_rx),
        shared->request_queues,
        shared->trusted_units,
        config.trust_device,
        config.serial_filter,
        config.siggen_arm_guard,
        supervisor_ended,
        executor};
    asio::co_spawn(asio::make_strand(executor), supervisor_run(std::move(inputs)), asio::detached);
    // shared is moved only here, after the inputs above have taken request_queues and
    // trusted_units from it.
    return SessionStart{SessionHandle(std::move(shared)), std::move(event_rx), std::move(gui_rx),
                        std::move(events_gone)};
}

SessionEvents::SessionEvents(asio::any_io_executor executor, SessionConfig config,
                             std::shared_ptr<transport::UsbHost> host)
    : executor_(std::move(executor)), config_(config), host_(std::move(host)) {}

// Without a first call to next there is no session to end. Otherwise the flag makes the supervisor
// leave its loop.
SessionEvents::~SessionEvents() {
    if (running_) {
        running_->events.close();
        running_->events_gone->set();
    }
}

// The first call starts the session and returns Started without waiting for a unit. Once a call
// has returned nothing, all later calls do the same.
asio::awaitable<std::optional<SessionEvent>> SessionEvents::next() {
    if (ended_) {
        co_return std::nullopt;
    }
    if (!running_) {
        running_.emplace(start_session(executor_, config_, host_));
        co_return SessionEvent{SessionEvent::Started{running_->handle}};
    }
    async::ChannelSource<SessionEvent> gui(running_->gui_events, false);
    async::ChannelSource<SessionEvent> events(running_->events, true);
    std::array<async::SelectSource*, 2> sources{&gui, &events};
    const std::size_t fired = co_await async::select_in_order(sources);
    // fired is an index into sources, so this test depends on gui being listed first.
    auto event = fired == 0 ? gui.take() : events.take();
    if (!event) {
        ended_ = true;
    }
    co_return event;
}

// Neither waits nor starts the session. An empty result may only mean that nothing is queued yet,
// so ended_ is left alone.
std::optional<SessionEvent> SessionEvents::next_ready() {
    if (ended_ || !running_) {
        return std::nullopt;
    }
    if (auto event = running_->gui_events.try_recv()) {
        return event;
    }
    return running_->events.try_recv();
}

}  // namespace dsp_device::session
