#pragma once

#include <functional>
#include <memory>

// The application's end of the session-input channel: whether the telemetry window is open.
// Sending never blocks; once the bridge has gone, values are dropped without notice. The last
// copy gone closes the channel.
namespace quorvane {

class SessionInput {
  public:
    explicit SessionInput(std::function<void(bool)> send)
        : send_(std::make_shared<const std::function<void(bool)>>(std::move(send))) {}
    void send(bool telemetry_window_open) const { (*send_)(telemetry_window_open); }

  private:
    std::shared_ptr<const std::function<void(bool)>> send_;
};

}  // namespace quorvane
