#pragma once

#include <cstddef>
#include <memory>

#include <dsp_device/session/vocabulary.hpp>
#include <dsp_device/transport/usb.hpp>
#include <ui/subscription.hpp>

// The GUI bridge of the device session: a subscription that first hands the application the
// session-input sender (`Message::SessionInput`), then starts the session and delivers every
// event the telemetry filter lets through as `Message::Session`. It waits for room in its
// output buffer rather than drop an event.
namespace quorvane {

inline constexpr std::size_t session_bridge_capacity = 100;

// Identified by the serial filter alone, so it keeps running across every rebuild.
ui::Subscription session_subscription(const dsp_device::session::SessionConfig& config,
                                      std::shared_ptr<dsp_device::transport::UsbHost> host,
                                      std::size_t capacity = session_bridge_capacity);

}  // namespace quorvane
