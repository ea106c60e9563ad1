// The USB host as the device code sees it: listing, hotplug, open, claim, vendor control and
// bulk transfers with cancellation. Implemented on libusb/libudev (libusb_host.hpp) and by the
// simulated unit of the tests. Completions may arrive on any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <tl/expected.hpp>

namespace dsp_device::transport {

// Bus speed of an attached device, as the host library reports it.
enum class LinkSpeed : std::uint8_t { Low = 0, Full = 1, High = 2, Super = 3, SuperPlus = 4 };

std::string_view to_string(LinkSpeed speed);

// Low and Full are too slow for the image transfers; an unreported speed passes.
bool below_high_speed(std::optional<LinkSpeed> speed);

// How one host-library call or transfer ended.
enum class UsbStatus { Completed, TimedOut, Stalled, Disconnected, Cancelled, Busy, Error };

struct UsbFailure {
    UsbStatus status = UsbStatus::Error;
    std::string text;  // the host library's own message
};

struct SetupPacket {
    std::uint8_t request_type = 0;
    std::uint8_t request = 0;
    std::uint16_t value = 0;
    std::uint16_t index = 0;
    std::uint16_t length = 0;
};

struct TransferResult {
    UsbStatus status = UsbStatus::Completed;
    std::vector<std::uint8_t> data;  // IN: exactly the bytes received
    std::size_t transferred = 0;
    std::string error_text;  // for UsbStatus::Error and Busy
};

// Called exactly once per submitted transfer, from any thread.
using TransferCallback = std::function<void(TransferResult)>;

class Transfer {
  public:
    virtual ~Transfer() = default;
    // Asks for the transfer to end as Cancelled; harmless after it completed. Any thread.
    virtual void cancel() = 0;
};

struct EndpointInfo {
    std::uint8_t address = 0;
    std::uint16_t max_packet_size = 512;
    bool is_bulk = true;
};

// A claimed interface of an open device. Destroying the last holder releases the interface and
// closes the device.
class ClaimedInterface {
  public:
    virtual ~ClaimedInterface() = default;

    // OUT: `data` is the payload. IN: `data` is ignored and setup.length bytes are asked for.
    // The host library ends the transfer as TimedOut when `timeout` passes.
    virtual std::shared_ptr<Transfer> submit_control(const SetupPacket& setup,
                                                     std::vector<std::uint8_t> data,
                                                     std::chrono::milliseconds timeout,
                                                     TransferCallback done) = 0;

    // Looks the endpoint up on this interface (Error with the library's text when it is absent).
    virtual tl::expected<EndpointInfo, UsbFailure> endpoint(std::uint8_t address) = 0;

    // IN endpoints: `data.size()` bytes are asked for. OUT: `data` is sent. No time-out of its
    // own: the caller cancels.
    virtual std::shared_ptr<Transfer> submit_bulk(std::uint8_t endpoint,
                                                  std::vector<std::uint8_t> data,
                                                  TransferCallback done) = 0;

    // How fast this device's clock runs against real time (1 for real units; the simulated unit
    // compresses sleeps and deadlines).
    virtual double time_scale() const { return 1.0; }
};

// An opened device before its interface is claimed. Blocking calls.
class OpenedDevice {
  public:
    virtual ~OpenedDevice() = default;
    // Busy when another process holds the interface.
    virtual tl::expected<std::shared_ptr<ClaimedInterface>, UsbFailure> claim_interface(
        int number) = 0;
};

class UsbHost;

// What a listing or a hotplug arrival reports about a device.
struct DeviceInfo {
    std::uint16_t vendor_id = 0;
    std::uint16_t product_id = 0;
    std::uint16_t release = 0;  // bcdDevice
    std::optional<std::string> serial;
    std::optional<LinkSpeed> link_speed;
    std::uint8_t bus_number = 0;
    std::uint8_t device_address = 0;
    std::shared_ptr<UsbHost> host;  // what opens it

    // Identity for this attachment: changes when the device is plugged in again.
    std::uint32_t usb_id() const {
        return (static_cast<std::uint32_t>(bus_number) << 8) | device_address;
    }
};

enum class HotplugKind { Arrived, Left };

struct HotplugNotice {
    HotplugKind kind = HotplugKind::Arrived;
    DeviceInfo device;
};

// Notifications stop when this is destroyed.
class HotplugRegistration {
  public:
    virtual ~HotplugRegistration() = default;
};

class UsbHost : public std::enable_shared_from_this<UsbHost> {
  public:
    virtual ~UsbHost() = default;

    // Blocking.
    virtual tl::expected<std::vector<DeviceInfo>, UsbFailure> list_devices() = 0;
    // Blocking. Busy when the device is held elsewhere.
    virtual tl::expected<std::unique_ptr<OpenedDevice>, UsbFailure> open(
        const DeviceInfo& device) = 0;
    // The callback runs on a thread of the host; it must not block.
    virtual tl::expected<std::unique_ptr<HotplugRegistration>, UsbFailure> watch_hotplug(
        std::function<void(HotplugNotice)> callback) = 0;

    virtual double time_scale() const { return 1.0; }
};

}  // namespace dsp_device::transport
