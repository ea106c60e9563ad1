// Starting a device session and the stream of its events.
#pragma once

#include <memory>
#include <optional>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include <dsp_device/session/internal.hpp>
#include <dsp_device/transport/usb.hpp>

namespace dsp_device::session {

struct SessionStart {
    SessionHandle handle;
    async::Receiver<SessionEvent> events;
    async::Receiver<SessionEvent> gui_events;
    // Set when the event stream lets go of its receiving ends.
    std::shared_ptr<async::Flag> events_gone;
};

// Creates the channels and shared maps and starts the hotplug watcher and the supervisor on
// `executor`. `host` is the USB host the watcher lists and watches (none: no USB).
SessionStart start_session(const asio::any_io_executor& executor, const SessionConfig& config,
                           std::shared_ptr<transport::UsbHost> host);

// The session's events: `Started` first, then every event, rejections posted by the GUI before
// events already waiting; ends when the event channel closes. Dropping it ends the session.
class SessionEvents {
  public:
    SessionEvents(asio::any_io_executor executor, SessionConfig config,
                  std::shared_ptr<transport::UsbHost> host);
    ~SessionEvents();
    SessionEvents(const SessionEvents&) = delete;
    SessionEvents& operator=(const SessionEvents&) = delete;

    // The next event, or nothing once the stream has ended.
    asio::awaitable<std::optional<SessionEvent>> next();
    // An event that is already waiting, in the order `next` takes them; nothing when none is
    // (the end of the stream is reported by `next`). Lets the caller take a burst in one go.
    std::optional<SessionEvent> next_ready();
    // True once `next` has reported the end.
    [[nodiscard]] bool ended() const { return ended_; }

  private:
    asio::any_io_executor executor_;
    SessionConfig config_;
    std::shared_ptr<transport::UsbHost> host_;
    std::optional<SessionStart> running_;
    bool ended_ = false;
};

}  // namespace dsp_device::session
