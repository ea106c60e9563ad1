#include <asio/this_coro.hpp>
#include <fmt/format.h>

#include <async/blocking_pool.hpp>
#include <async/channel.hpp>
#include <dsp_device/session/session.hpp>
#include <quorvane/app/message.hpp>
#include <quorvane/app/session_stream.hpp>
#include <quorvane/app/telemetry_filter.hpp>
#include <ui/runtime/asio.hpp>

namespace quorvane {

namespace {

using dsp_device::session::SessionConfig;

// Waits for room in the output buffer on the blocking pool, so no runtime worker is held. The
// call sends through a copy of its own: it may go on after this frame has ended.
asio::awaitable<void> deliver(const ui::Sender& out, ui::Message message) {
    auto send = [sender = out, message = std::move(message)]() mutable {
        return sender.send(std::move(message));
    };
    // A message that cannot be delivered (the application has gone) is dropped.
    (void)co_await async::run_blocking(std::move(send));
}

asio::awaitable<void> session_stream(SessionConfig config,
                                     std::shared_ptr<dsp_device::transport::UsbHost> host,
                                     ui::Sender out) {
    const auto executor = co_await asio::this_coro::executor;
    auto [input_tx, input_rx] = async::unbounded_channel<bool>(executor);
    SessionInput input([tx = std::move(input_tx)](bool open) { (void)tx.try_send(open); });
    Message first{Message::SessionInput{std::move(input)}};
    co_await deliver(out, ui::Message::make(std::move(first)));

    dsp_device::session::SessionEvents events(executor, config, std::move(host));
    telemetry_filter::TelemetryFilter filter;
    bool telemetry_window_open = false;
    for (;;) {
        auto event = co_await events.next();
        // A device's poll posts its health and its frame back to back: what is already waiting
        // is taken in the same turn, and reaches the application's loop with one wake-up.
        for (; event; event = events.next_ready()) {
            // The input comes first: whatever the application sent before this event applies to
            // it.
            while (auto open = input_rx.try_recv()) {
                telemetry_window_open = *open;
            }
            if (!filter.forward(*event, telemetry_window_open)) {
                continue;
            }
            auto forwarded = ui::Message::make(
                Message{Message::Session{std::make_shared<SessionEvent>(std::move(*event))}});
            // A steady unit's frame, the same at every poll, reaches the open window with the
            // next poll's health rather than waking the application's loop for nothing new.
            if (filter.repeated_last_frame() && out.offer_without_wake(forwarded)) {
                continue;
            }
            // Room in the buffer (the usual case): straight from this worker, with no hop to the
            // blocking pool and back for each of the telemetry window's frames.
            if (!out.offer(forwarded)) {
                co_await deliver(out, std::move(forwarded));
            }
        }
        if (events.ended()) {
            co_return;
        }
    }
}

}  // namespace

ui::Subscription session_subscription(const SessionConfig& config,
                                      std::shared_ptr<dsp_device::transport::UsbHost> host,
                                      std::size_t capacity) {
    const std::string id =
        config.serial_filter
            ? fmt::format("quorvane::session_stream/{}",
                          dsp_protocol::format_serial_number(*config.serial_filter))
            : std::string("quorvane::session_stream");
    return ui::runtime::subscription_from_awaitable(
        id,
        [config, host = std::move(host)](ui::Sender out) {
            return session_stream(config, host, std::move(out));
        },
        capacity);
}

}  // namespace quorvane
