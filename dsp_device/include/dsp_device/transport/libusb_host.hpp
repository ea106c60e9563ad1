// The real USB host: libusb-1.0 for transfers (asynchronous, completed on an event thread),
// libudev for hotplug and for serial strings read without opening a device.
#pragma once

#include <memory>

#include <tl/expected.hpp>

#include <dsp_device/transport/usb.hpp>

namespace dsp_device::transport {

// Fails with the library's text when there is no USB subsystem to talk to.
tl::expected<std::shared_ptr<UsbHost>, UsbFailure> make_libusb_host();

}  // namespace dsp_device::transport
